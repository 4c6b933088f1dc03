#include "console/tests/ReaderRun.h"

#include "card/CardRecord.h"
#include "sim/SampleCards.h"
#include "sim/SimPhoto.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/RemoveFolder.h"
#include "serve/StartProcess.h"
#include "tests/common/TempFolder.h"
#include "tests/common/TestText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Wine tells of a process's end a moment before it closes the handles the
// process held, such as its standard error's file.
void DeleteWhenClosed(const std::string& path) {
    for (int i = 0; i < 100; i++) {
        if (DeleteFileA(path.c_str()) || GetLastError() != ERROR_SHARING_VIOLATION)
            return;
        Sleep(20);
    }
}

// With LUMVEX_ANSWER_DIR set, every answer the program wrote is kept there
// as it came, for the check against the schema (web/schema/check_answers.py):
// one file per answer, named after the test that got it, numbered so that
// no run of the same test overwrites another's.
void KeepAnswer(const std::string& out) {
    char folder[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("LUMVEX_ANSWER_DIR", folder, sizeof(folder));
    if (n == 0 || n >= sizeof(folder) || out.empty() || out[0] != '{')
        return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        test ? std::string(test->test_suite_name()) + "." + test->name() : "console_tests";
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    std::string base = WindowsPath(folder) + "\\" + name + "-";
    for (int i = 1; i < 10000; i++) {
        std::string path = base + std::to_string(i) + ".json";
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
            continue;
        if (file == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot keep the answer as " << path << ": error " << GetLastError();
            return;
        }
        DWORD written = 0;
        EXPECT_TRUE(
            WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr) &&
            written == out.size())
            << path << ": error " << GetLastError();
        CloseHandle(file);
        return;
    }
    ADD_FAILURE() << "no free name for " << base;
}

std::string FileText(const std::string& path) {
    std::vector<unsigned char> bytes = FileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

ReaderRun::ReaderRun(Library library) : folder_(NewTempFolder("lumvex_read_")) {
    EXPECT_FALSE(folder_.empty()) << "no temporary folder: error " << GetLastError();
    EXPECT_TRUE(CopyFileA(WindowsPath(LUMVEX_READ_EXE).c_str(),
                          PathInFolder("Lumvex_Read.exe").c_str(), FALSE))
        << "cannot copy " << LUMVEX_READ_EXE << ": error " << GetLastError();
    if (library != Library::None) {
        EXPECT_TRUE(CopyFileA(WindowsPath(LibrarySource(library)).c_str(),
                              PathInFolder("Lumvex.dll").c_str(), FALSE))
            << "cannot copy " << LibrarySource(library) << ": error " << GetLastError();
    }
}

ReaderRun::~ReaderRun() {
    RemoveFolder(folder_);
}

void ReaderRun::SetSim(const char* card, const char* fault) {
    card_ = card;
    fault_ = fault;
}

bool ReaderRun::Run(const std::wstring& args, Output output) {
    return Launch(args, output, false);
}

bool ReaderRun::RunEndedByCtrlC(const std::wstring& args) {
    return Launch(args, Output::Pipe, true);
}

bool ReaderRun::Launch(const std::wstring& args, Output output, bool ctrlC) {
    out_.clear();
    err_.clear();
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr;
    std::string outPath = PathInFolder("stdout.json");
    switch (output) {
    case Output::Pipe:
    case Output::ClosedPipe:
        if (!CreateOutputPipe(&outRead, &outWrite))
            return false;
        if (output == Output::ClosedPipe) {
            CloseHandle(outRead);
            outRead = nullptr;
        }
        break;
    case Output::File:
        outWrite = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        break;
    case Output::FullDevice:
        outWrite = CreateFileA("Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, OPEN_EXISTING, 0, nullptr);
        if (outWrite == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "no Z:\\dev\\full: error " << GetLastError();
            return false;
        }
        break;
    }
    std::string errPath = PathInFolder("stderr.txt");
    HANDLE errWrite = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);

    // The simulator reads its settings from the environment the program inherits.
    SetEnvironmentVariableA("LUMVEX_SIM_CARD", card_.c_str());
    SetEnvironmentVariableA("LUMVEX_SIM_FAULT", fault_.c_str());
    SetEnvironmentVariableA("LUMVEX_SIM_CONTROL", nullptr);
    SetEnvironmentVariableA("LUMVEX_SIM_DELAY", delay_.c_str());

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    std::wstring exe = WideFrom(CP_ACP, PathInFolder("Lumvex_Read.exe"));
    std::wstring commandLine = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    PROCESS_INFORMATION process = {};
    // A console of its own for Ctrl+C: this process attaches to it to press
    // the keys and ignores them itself. The child inherits that, so it is
    // undone first, with this process attached to no console.
    if (ctrlC) {
        FreeConsole();
        SetConsoleCtrlHandler(nullptr, FALSE);
    }
    BOOL started = StartProcess(exe.c_str(), commandLine.data(), TRUE,
                                ctrlC ? CREATE_NEW_CONSOLE : CREATE_NO_WINDOW,
                                WideFrom(CP_ACP, folder_).c_str(), &startup, &process);
    DWORD startError = GetLastError();
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(in);
    if (!started) {
        ADD_FAILURE() << "cannot start Lumvex_Read.exe: error " << startError;
        if (outRead)
            CloseHandle(outRead);
        return false;
    }
    if (ctrlC) {
        for (int i = 0; i < 1000 && !Exists("zp.bmp"); i++)
            Sleep(20);
        EXPECT_TRUE(AttachConsole(process.dwProcessId)) << "error " << GetLastError();
        SetConsoleCtrlHandler(nullptr, TRUE);
        EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << GetLastError();
        FreeConsole();
    }
    // The pipe is drained while the program writes: a photo's base64 is larger
    // than the pipe holds.
    if (outRead) {
        out_ = ReadToEnd(outRead);
        CloseHandle(outRead);
    }
    bool ended = WaitForChild(process, 60000, &exitCode_);
    if (!ended)
        ADD_FAILURE() << "Lumvex_Read.exe did not end within a minute";
    if (output == Output::File)
        out_ = FileText(outPath);
    err_ = FileText(errPath);
    KeepAnswer(out_);
    DeleteWhenClosed(outPath);
    DeleteWhenClosed(errPath);
    return ended;
}

nlohmann::ordered_json ReaderRun::Json() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(out_, nullptr, false);
    if (json.is_discarded()) {
        ADD_FAILURE() << "standard output is not JSON: " << out_.substr(0, 400);
        return nlohmann::ordered_json::object();
    }
    return json;
}

bool ReaderRun::Exists(const char* name) const {
    return GetFileAttributesA(PathInFolder(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<unsigned char> SimulatorPhoto(const char* card, PhotoForm form) {
    const struct {
        const char* name;
        const SampleCard* card;
    } cards[] = {{"resident", &kResidentCard},
                 {"fingerprint", &kFingerprintCard},
                 {"foreign", &kForeignCard},
                 {"permit", &kPermitCard}};
    for (const auto& row : cards) {
        if (strcmp(row.name, card) != 0)
            continue;
        std::string folder = NewTempFolder("lumvex_photo_");
        std::string path = folder + "\\expected.bmp";
        EXPECT_TRUE(WritePhoto(path.c_str(), form, row.card->photoBackground));
        std::vector<unsigned char> bytes = FileBytes(path);
        DeleteFileA(path.c_str());
        RemoveDirectoryA(folder.c_str());
        return bytes;
    }
    ADD_FAILURE() << "no sample card " << card;
    return {};
}

std::string Utf8(const char* gbk) {
    if (*gbk == '\0')
        return {};
    EXPECT_FALSE(WideFrom(936, gbk, MB_ERR_INVALID_CHARS).empty()) << "not GBK: " << gbk;
    return Utf8(std::string(gbk));
}
