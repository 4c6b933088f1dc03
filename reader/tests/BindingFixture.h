#pragma once
// BindReaderLibrary fills a process-wide table once, so every case runs the
// probe in a fresh process, from a fresh folder holding just what the case
// needs.

#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

// The simulated libraries the build provides, by their file names.
extern const char* const kSimComplete;
extern const char* const kSimNoOptional;
extern const char* const kSimNoSamId;
extern const char* const kSimNoGidCardType;
// A complete library that imports lumvex_helper.dll, and that helper.
extern const char* const kSimWithHelper;
extern const char* const kSimHelper;
// The complete library built as a 32-bit DLL.
extern const char* const kSim32Bit;

// "1" per entry point expected bound, "0" per one expected null, in table order.
std::string AllExcept(std::initializer_list<const char*> names);
std::string AllNull();

struct ProbeOutput {
    std::string result;
    std::string cause;
    std::wstring path;
    std::string error;
    std::string entries;
};

class BindingFixture : public ::testing::Test {
  protected:
    void TearDown() override;

    // A new empty folder under the temporary folder; `tag` goes into its name.
    std::wstring NewFolder(const std::wstring& tag);
    void PlaceProbe(const std::wstring& dir);
    // Copies a simulated library into `dir` as Lumvex.dll.
    void PlaceLibrary(const char* simFile, const std::wstring& dir);
    // Makes a folder named Lumvex.dll in `dir`: something there that no
    // loader takes.
    void PlaceLibraryFolder(const std::wstring& dir);
    // Copies the helper DLL into `dir` under its own name; returns the file
    // its code writes when it runs in a process.
    std::wstring PlaceHelper(const std::wstring& dir);
    static std::wstring SimFile(const char* name);

    // Runs bind_probe.exe of `dir` with `cwd` as its current directory and
    // the environment of this process.
    ProbeOutput RunProbe(const std::wstring& dir, const std::wstring& cwd);

  private:
    std::vector<std::wstring> files_;
    std::vector<std::wstring> dirs_;
};
