#pragma once
// Standard output or standard error, written as UTF-8 text wherever it goes.
// A console gets the characters through the console's own UTF-16 interface,
// so Chinese shows whatever its code page; a pipe or a file gets the UTF-8
// bytes as they are, without a byte order mark.

#include <windows.h>

#include <string_view>

class OutputStream {
  public:
    // STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
    explicit OutputStream(DWORD which);

    // False when not everything could be written.
    bool Write(std::string_view utf8);

  private:
    bool WriteConsole(std::string_view utf8);
    bool WriteBytes(std::string_view utf8);

    HANDLE m_handle;
    bool m_console;
};
