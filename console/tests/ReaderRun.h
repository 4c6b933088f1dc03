#pragma once
// One run of the real Lumvex_Read.exe in a fresh folder of its own, beside
// the simulated reader library (or a variant of it, or none), with the
// simulator set through its environment variables. Its standard output is
// kept as the bytes it wrote, through a pipe or a file.

#include "sim/SimPhoto.h"
#include "tests/common/FileBytes.h"
#include "tests/common/SimLibrary.h"
#include "tests/common/WindowsPath.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

enum class Output {
    Pipe,
    File,
    ClosedPipe, // a pipe whose reader has gone: every write fails
    FullDevice, // Linux's /dev/full through Wine's Z: drive: no space for a byte
};

class ReaderRun {
  public:
    explicit ReaderRun(Library library = Library::Simulated);
    // Runs the program a caller laid out in `folder`, which goes with this object.
    explicit ReaderRun(const std::string& folder) : folder_(folder) {}
    // Deletes the folder and what it holds.
    ~ReaderRun();
    ReaderRun(const ReaderRun&) = delete;
    ReaderRun& operator=(const ReaderRun&) = delete;

    // The simulator's card and fault for the next Run ("permit", "badbytes").
    void SetSim(const char* card, const char* fault);
    // How long the simulator's Read takes, from the next Run on.
    void SetDelay(unsigned ms) { delay_ = std::to_string(ms); }

    // Runs the program with `args` (already quoted as needed) and waits for
    // it; false when it could not be started or did not end within a minute.
    bool Run(const std::wstring& args = L"", Output output = Output::Pipe);
    // The same in a console of its own, ended by Ctrl+C pressed at that
    // console once zp.bmp is in the folder (or after 20 seconds without).
    bool RunEndedByCtrlC(const std::wstring& args);

    DWORD ExitCode() const { return exitCode_; }
    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }
    // Standard output through a strict parser, members in the order written;
    // a parse error fails the test that asked and gives an empty object.
    nlohmann::ordered_json Json() const;

    const std::string& Folder() const { return folder_; }
    std::string PathInFolder(const char* name) const { return folder_ + "\\" + name; }
    bool Exists(const char* name) const;

  private:
    bool Launch(const std::wstring& args, Output output, bool ctrlC);

    std::string folder_;
    std::string card_ = "resident";
    std::string fault_ = "none";
    std::string delay_ = "0";
    DWORD exitCode_ = 0;
    std::string out_;
    std::string err_;
};

// The bytes the simulator writes as the photo of `card` ("resident" ...).
std::vector<unsigned char> SimulatorPhoto(const char* card, PhotoForm form);

// A GBK text (as the tests' literals are) in UTF-8, as the JSON holds it.
std::string Utf8(const char* gbk);
