#include "sim/tests/SimFixture.h"

#include "tests/common/TempFolder.h"

#include <windows.h>

#include <cstdio>
#include <sstream>

namespace {

const char kControlFile[] = "control.txt";
const char kLogFile[] = "calls.log";
const char kSharedFolder[] = "LUMVEX_SIM_TEST_SHARED_FOLDER";

std::wstring LibraryPath() {
    wchar_t exe[MAX_PATH];
    DWORD len = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, len);
    path.resize(path.find_last_of(L"\\/") + 1);
    for (const char* p = SIM_LIBRARY_DIR "\\" SIM_LIBRARY_FILE; *p; p++)
        path += static_cast<wchar_t>(*p);
    return path;
}

bool ParseLine(const std::string& line, LoggedCall& call) {
    std::istringstream words(line);
    std::string name;
    if (!(words >> name))
        return false;
    call = {};
    // Every line ends in the caller's cursor.
    static const char kCursor[] = " cursor=";
    size_t cursor = line.rfind(kCursor);
    if (cursor == std::string::npos)
        return false;
    call.cursor = line.substr(cursor + sizeof(kCursor) - 1);
    if (name == "UCommand1") {
        unsigned code = 0;
        int n = sscanf(line.c_str(),
                       "UCommand1 0x%X a1=%d a2=%d a3=%d p1=0x%llx p2=0x%llx p3=0x%llx ret=%d",
                       &code, &call.args[0], &call.args[1], &call.args[2], &call.addresses[0],
                       &call.addresses[1], &call.addresses[2], &call.status);
        if (n != 8)
            return false;
        char text[32];
        snprintf(text, sizeof(text), "UCommand1 0x%02X", code);
        call.call = text;
        return true;
    }
    call.call = name;
    std::string rest;
    std::getline(words, rest);
    sscanf(rest.c_str(), " buf=0x%llx ret=%d", &call.addresses[0], &call.status);
    return true;
}

} // namespace

const ReaderApi& SimFixture::Api() {
    static ReaderApi api;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        HMODULE library =
            LoadLibraryExW(LibraryPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        for (int i = 0; library && i < kReaderEntryCount; i++) {
            api.entries[i] =
                reinterpret_cast<ReaderProc>(GetProcAddress(library, kReaderEntries[i].name));
        }
    }
    return api;
}

void SimFixture::SetUp() {
    folder_ = NewTempFolder("lumvex_sim_");
    ASSERT_FALSE(folder_.empty()) << "cannot create a folder, error " << GetLastError();
    GetCurrentDirectoryA(MAX_PATH, previousDirectory_);
    ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));

    SetEnvironmentVariableA("LUMVEX_SIM_CARD", nullptr);
    SetEnvironmentVariableA("LUMVEX_SIM_FAULT", nullptr);
    SetEnvironmentVariableA("LUMVEX_SIM_DELAY", nullptr);
    SetEnvironmentVariableA("LUMVEX_SIM_CONTROL", FileInFolder(kControlFile).c_str());
    SetEnvironmentVariableA("LUMVEX_SIM_LOG", FileInFolder(kLogFile).c_str());

    ASSERT_TRUE(Api().HasRequired()) << "cannot load the simulated library from the build tree";
}

void SimFixture::TearDown() {
    SetEnvironmentVariableA(kSharedFolder, nullptr);
    SetEnvironmentVariableA("LUMVEX_SIM_CARD", nullptr);
    SetEnvironmentVariableA("LUMVEX_SIM_FAULT", nullptr);
    SetEnvironmentVariableA("LUMVEX_SIM_DELAY", nullptr);
    SetEnvironmentVariableA("LUMVEX_SIM_CONTROL", nullptr);
    SetEnvironmentVariableA("LUMVEX_SIM_LOG", nullptr);
    if (previousDirectory_[0])
        SetCurrentDirectoryA(previousDirectory_);
    for (const char* name : {kControlFile, kLogFile, "zp.bmp"})
        DeleteFileA(FileInFolder(name).c_str());
    RemoveDirectoryA(folder_.c_str());
}

void SimFixture::ShareFolderWithChild() {
    // The child inherits the parent's value and keeps it.
    if (GetEnvironmentVariableA(kSharedFolder, nullptr, 0) == 0)
        SetEnvironmentVariableA(kSharedFolder, folder_.c_str());
}

void SimFixture::UseSharedFolder() {
    char shared[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA(kSharedFolder, shared, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || folder_ == shared)
        return;
    SetCurrentDirectoryA(shared);
    for (const char* name : {kControlFile, kLogFile, "zp.bmp"})
        DeleteFileA(FileInFolder(name).c_str());
    RemoveDirectoryA(folder_.c_str());
    folder_ = shared;
    SetEnvironmentVariableA("LUMVEX_SIM_CONTROL", FileInFolder(kControlFile).c_str());
    SetEnvironmentVariableA("LUMVEX_SIM_LOG", FileInFolder(kLogFile).c_str());
}

void SimFixture::WriteControl(const char* words) {
    FILE* file = fopen(FileInFolder(kControlFile).c_str(), "wb");
    ASSERT_NE(nullptr, file) << "cannot write the control file";
    fputs(words, file);
    fclose(file);
}

void SimFixture::InsertCard(CardKind kind) {
    switch (kind) {
    case CardKind::ResidentId:
        WriteControl("card=resident");
        return;
    case CardKind::ResidentIdFingerprint:
        WriteControl("card=fingerprint");
        return;
    case CardKind::ForeignPermanentResident:
        WriteControl("card=foreign");
        return;
    case CardKind::HmtResidencePermit:
        WriteControl("card=permit");
        return;
    }
    ADD_FAILURE() << "no sample card of kind " << static_cast<int>(kind);
}

void SimFixture::RemoveControl() {
    DeleteFileA(FileInFolder(kControlFile).c_str());
}

std::vector<LoggedCall> SimFixture::TakeLog() {
    std::vector<LoggedCall> calls;
    std::string path = FileInFolder(kLogFile);
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return calls;
    char line[600];
    while (fgets(line, sizeof(line), file)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        LoggedCall call;
        if (ParseLine(text, call))
            calls.push_back(call);
        else
            ADD_FAILURE() << "unreadable log line: " << text;
    }
    fclose(file);
    DeleteFileA(path.c_str());
    return calls;
}

std::string SimFixture::TakeLogText() {
    std::string path = FileInFolder(kLogFile);
    std::vector<unsigned char> bytes = FileBytes(path);
    DeleteFileA(path.c_str());
    return std::string(bytes.begin(), bytes.end());
}

bool SimFixture::PhotoExists() const {
    return GetFileAttributesA(PhotoPath().c_str()) != INVALID_FILE_ATTRIBUTES;
}

void SimFixture::RemovePhoto() {
    DeleteFileA(PhotoPath().c_str());
}

std::vector<std::string> CallNames(const std::vector<LoggedCall>& calls) {
    std::vector<std::string> names;
    for (const LoggedCall& call : calls)
        names.push_back(call.call);
    return names;
}

uint32_t Read32(const std::vector<unsigned char>& bytes, size_t pos) {
    return bytes[pos] | bytes[pos + 1] << 8 | bytes[pos + 2] << 16 |
           static_cast<uint32_t>(bytes[pos + 3]) << 24;
}

uint16_t Read16(const std::vector<unsigned char>& bytes, size_t pos) {
    return static_cast<uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
}
