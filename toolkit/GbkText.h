#pragma once
// Where the program's texts meet the windows. Texts are GBK byte strings
// (code page 936) everywhere in the program, whatever the system's ANSI code
// page; windows, message boxes and menus are handed UTF-16 made here.

#include <cstddef>

// A UTF-16 text of its own, on the heap. The program is built without
// exceptions, so running out of memory gives an empty text, not a throw.
class WideText {
  public:
    WideText() = default;
    // `length` characters, all NUL, for the caller to fill; empty without memory.
    explicit WideText(size_t length);
    // A copy of `length` characters of `text`.
    WideText(const wchar_t* text, size_t length);
    ~WideText();
    WideText(WideText&& other) noexcept;
    WideText& operator=(WideText&& other) noexcept;
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    const wchar_t* c_str() const { return m_text ? m_text : L""; }
    wchar_t* data() { return m_text; }
    size_t size() const { return m_size; }

  private:
    wchar_t* m_text = nullptr;
    size_t m_size = 0;
};

// The characters of a NUL-terminated GBK text. A lead byte right before the
// NUL is half a character and is left out.
WideText WideFromGbk(const char* text);
