#include "BindingFixture.h"

#include "reader/ReaderEntryPoints.h"
#include "tests/common/ChildProcess.h"
#include "serve/StartProcess.h"
#include "tests/common/TempFolder.h"
#include "tests/common/TestText.h"

#include <set>

const char* const kSimComplete = SIM_COMPLETE_FILE;
const char* const kSimNoOptional = SIM_NO_OPTIONAL_FILE;
const char* const kSimNoSamId = SIM_NO_SAMID_FILE;
const char* const kSimNoGidCardType = SIM_NO_GID_CARDTYPE_FILE;
const char* const kSimWithHelper = SIM_WITH_HELPER_FILE;
const char* const kSimHelper = SIM_HELPER_FILE;
const char* const kSim32Bit = SIM_32BIT_FILE;

namespace {

std::wstring Widen(const char* text) {
    return std::wstring(text, text + strlen(text));
}

std::wstring ExeDirectory() {
    wchar_t path[MAX_PATH];
    DWORD len = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, len);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

ProbeOutput Parse(const std::string& text) {
    ProbeOutput out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("result=", 0) == 0)
            out.result = line.substr(7);
        else if (line.rfind("cause=", 0) == 0)
            out.cause = line.substr(6);
        else if (line.rfind("path=", 0) == 0)
            out.path = WideFrom(CP_UTF8, line.substr(5));
        else if (line.rfind("error=", 0) == 0)
            out.error = line.substr(6);
        else if (line.rfind("entries=", 0) == 0)
            out.entries = line.substr(8);
        pos = end + 1;
    }
    return out;
}

} // namespace

std::string AllExcept(std::initializer_list<const char*> names) {
    std::set<std::string> absent(names.begin(), names.end());
    std::string entries;
    for (const ReaderEntryInfo& info : kReaderEntries)
        entries += absent.count(info.name) ? '0' : '1';
    return entries;
}

std::string AllNull() {
    return std::string(kReaderEntryCount, '0');
}

void BindingFixture::TearDown() {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it)
        DeleteFileW(it->c_str());
    for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it)
        RemoveDirectoryW(it->c_str());
}

std::wstring BindingFixture::NewFolder(const std::wstring& tag) {
    std::wstring dir = NewTempFolder(L"lumvex_bind_", tag.c_str());
    EXPECT_FALSE(dir.empty()) << "cannot create the case folder, error " << GetLastError();
    if (!dir.empty())
        dirs_.push_back(dir);
    return dir;
}

std::wstring BindingFixture::SimFile(const char* name) {
    return ExeDirectory() + Widen(SIM_DIR) + L"\\" + Widen(name);
}

void BindingFixture::PlaceProbe(const std::wstring& dir) {
    std::wstring to = dir + L"\\bind_probe.exe";
    ASSERT_TRUE(CopyFileW((ExeDirectory() + Widen(BIND_PROBE_FILE)).c_str(), to.c_str(), TRUE))
        << "cannot copy the probe, error " << GetLastError();
    files_.push_back(to);
}

void BindingFixture::PlaceLibrary(const char* simFile, const std::wstring& dir) {
    std::wstring to = dir + L"\\Lumvex.dll";
    ASSERT_TRUE(CopyFileW(SimFile(simFile).c_str(), to.c_str(), TRUE))
        << "cannot copy the library, error " << GetLastError();
    files_.push_back(to);
}

void BindingFixture::PlaceLibraryFolder(const std::wstring& dir) {
    std::wstring folder = dir + L"\\Lumvex.dll";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr))
        << "cannot create the folder, error " << GetLastError();
    dirs_.push_back(folder);
}

std::wstring BindingFixture::PlaceHelper(const std::wstring& dir) {
    std::wstring to = dir + L"\\" + Widen(kSimHelper);
    std::wstring marker = to + L".ran";
    files_.push_back(to);
    files_.push_back(marker);
    EXPECT_TRUE(CopyFileW(SimFile(kSimHelper).c_str(), to.c_str(), TRUE))
        << "cannot copy the helper, error " << GetLastError();
    return marker;
}

ProbeOutput BindingFixture::RunProbe(const std::wstring& dir, const std::wstring& cwd) {
    HANDLE readEnd, writeEnd;
    if (!CreateOutputPipe(&readEnd, &writeEnd)) {
        ADD_FAILURE() << "CreatePipe failed, error " << GetLastError();
        return {};
    }

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi = {};
    std::wstring exe = dir + L"\\bind_probe.exe";
    std::wstring commandLine = L"\"" + exe + L"\"";
    BOOL started = StartProcess(exe.c_str(), commandLine.data(), TRUE, 0, cwd.c_str(), &si, &pi);
    DWORD startError = GetLastError();
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        ADD_FAILURE() << "cannot start the probe, error " << startError;
        return {};
    }

    std::string text = ReadToEnd(readEnd);
    CloseHandle(readEnd);
    DWORD exitCode = 0;
    EXPECT_TRUE(WaitForChild(pi, 60000, &exitCode)) << "probe did not end";
    EXPECT_EQ(0u, exitCode) << "probe output:\n" << text;
    return Parse(text);
}
