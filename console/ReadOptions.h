#pragma once
// The console reader's command line.

#include <string>

enum class PhotoMode {
    Base64, // the default: the photo's bytes in the JSON
    File,   // --photo FILE
    None,   // --no-photo
};

class ReadOptions {
  public:
    // False on a wrong argument; Error() then says which, on one line.
    bool Parse(int argc, const wchar_t* const* argv);

    bool Help() const { return m_help; }
    // --check-library: bind the library and read nothing.
    bool CheckLibrary() const { return m_checkLibrary; }
    // --wait-for-go: bind the library, say so on one line, and read only once
    // a line arrives on standard input (a service prepares its next read so).
    bool WaitForGo() const { return m_waitForGo; }
    PhotoMode Photo() const { return m_photo; }
    const std::wstring& PhotoPath() const { return m_photoPath; }
    // --no-paths: every local path in the JSON cut to its file name.
    bool NoPaths() const { return m_noPaths; }
    const std::string& Error() const { return m_error; }

  private:
    bool Fail(const std::string& error);

    bool m_help = false;
    bool m_checkLibrary = false;
    bool m_noPaths = false;
    bool m_waitForGo = false;
    PhotoMode m_photo = PhotoMode::Base64;
    std::wstring m_photoPath;
    std::string m_error;
};

// The usage text: the options and every exit code.
std::string UsageText();
