// BindReaderLibrary fills a process-wide table once, so every case runs the
// probe in a fresh process, from a fresh folder holding just what the case
// needs.

#include "reader/ReaderEntryPoints.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

std::wstring SimFile(const char* name) {
    return ExeDirectory() + Widen(SIM_DIR) + L"\\" + Widen(name);
}

// "1" per entry point expected bound, "0" per one expected null, in table order.
std::string ExpectedEntries(const std::set<std::string>& absent) {
    std::string entries;
    for (const ReaderEntryInfo& info : kReaderEntries)
        entries += absent.count(info.name) ? '0' : '1';
    return entries;
}

std::string AllNull() {
    return std::string(kReaderEntryCount, '0');
}

std::string AllExcept(std::initializer_list<const char*> names) {
    return ExpectedEntries(std::set<std::string>(names.begin(), names.end()));
}

struct ProbeOutput {
    std::string result;
    std::string entries;
};

class BindingTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (auto it = files_.rbegin(); it != files_.rend(); ++it)
            DeleteFileW(it->c_str());
        for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it)
            RemoveDirectoryW(it->c_str());
    }

    // A new empty folder under the temporary folder; `tag` goes into its name.
    std::wstring NewFolder(const std::wstring& tag) {
        static int counter = 0;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::wstring dir = std::wstring(temp) + L"lumvex_bind_" +
                           std::to_wstring(GetCurrentProcessId()) + L"_" +
                           std::to_wstring(++counter) + tag;
        EXPECT_TRUE(CreateDirectoryW(dir.c_str(), nullptr))
            << "cannot create the case folder, error " << GetLastError();
        dirs_.push_back(dir);
        return dir;
    }

    void Copy(const std::wstring& from, const std::wstring& dir, const wchar_t* name) {
        std::wstring to = dir + L"\\" + name;
        ASSERT_TRUE(CopyFileW(from.c_str(), to.c_str(), TRUE))
            << "cannot copy a test file, error " << GetLastError();
        files_.push_back(to);
    }

    void PlaceProbe(const std::wstring& dir) {
        Copy(ExeDirectory() + Widen(BIND_PROBE_FILE), dir, L"bind_probe.exe");
    }

    void PlaceLibrary(const char* simFile, const std::wstring& dir) {
        Copy(SimFile(simFile), dir, L"Lumvex.dll");
    }

    // Runs bind_probe.exe of `dir` with `cwd` as its current directory.
    ProbeOutput RunProbe(const std::wstring& dir, const std::wstring& cwd) {
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        HANDLE readEnd, writeEnd;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            ADD_FAILURE() << "CreatePipe failed, error " << GetLastError();
            return {};
        }
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = writeEnd;
        si.hStdError = writeEnd;
        PROCESS_INFORMATION pi = {};
        std::wstring exe = dir + L"\\bind_probe.exe";
        std::wstring commandLine = L"\"" + exe + L"\"";
        BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, cwd.c_str(), &si, &pi);
        DWORD startError = GetLastError();
        CloseHandle(writeEnd);
        if (!started) {
            CloseHandle(readEnd);
            ADD_FAILURE() << "cannot start the probe, error " << startError;
            return {};
        }

        std::string text;
        char chunk[256];
        DWORD got;
        while (ReadFile(readEnd, chunk, sizeof(chunk), &got, nullptr) && got > 0)
            text.append(chunk, got);
        CloseHandle(readEnd);
        // A guard against a hung probe, not a check of its speed.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 60000)) << "probe did not end";
        DWORD exitCode = 0;
        GetExitCodeProcess(pi.hProcess, &exitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        EXPECT_EQ(0u, exitCode) << "probe output:\n" << text;
        return Parse(text);
    }

    static ProbeOutput Parse(const std::string& text) {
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
            else if (line.rfind("entries=", 0) == 0)
                out.entries = line.substr(8);
            pos = end + 1;
        }
        return out;
    }

  private:
    std::vector<std::wstring> files_;
    std::vector<std::wstring> dirs_;
};

struct BindCase {
    const char* name;
    const char* library; // placed beside the probe as Lumvex.dll; null: no library
    const char* result;
    std::string entries;
};

TEST_F(BindingTest, LibraryBesideTheProgram) {
    const BindCase cases[] = {
        {"complete library", SIM_COMPLETE_FILE, "Bound", AllExcept({})},
        {"lacking the three optional", SIM_NO_OPTIONAL_FILE, "Bound",
         AllExcept({"FID_GetKlx", "FID_GetGlx", "FID_GetHzcx"})},
        {"lacking GetSAMIDToStr", SIM_NO_SAMID_FILE, "EntryPointsMissing",
         AllExcept({"GetSAMIDToStr"})},
        {"lacking GID_GetCardType", SIM_NO_GID_CARDTYPE_FILE, "EntryPointsMissing",
         AllExcept({"GID_GetCardType"})},
        {"no library", nullptr, "LoadFailed", AllNull()},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring dir = NewFolder(L"");
        PlaceProbe(dir);
        if (c.library)
            PlaceLibrary(c.library, dir);
        ProbeOutput out = RunProbe(dir, dir);
        EXPECT_EQ(c.result, out.result);
        EXPECT_EQ(c.entries, out.entries) << "1 = address found, 0 = null, in table order";
    }
}

TEST_F(BindingTest, LibraryOnlyInTheCurrentDirectoryIsNotLoaded) {
    std::wstring programDir = NewFolder(L"_program");
    std::wstring currentDir = NewFolder(L"_current");
    PlaceProbe(programDir);
    PlaceLibrary(SIM_COMPLETE_FILE, currentDir);
    ProbeOutput out = RunProbe(programDir, currentDir);
    EXPECT_EQ("LoadFailed", out.result);
    EXPECT_EQ(AllNull(), out.entries);
}

TEST_F(BindingTest, FolderNameOutsideTheAnsiCodePage) {
    const std::wstring tag = L"_\u8bfb\u5361\u0103\u0151\u0e01";
    BOOL usedDefault = FALSE;
    char ansi[64];
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, tag.c_str(), -1, ansi, sizeof(ansi), nullptr,
                        &usedDefault);
    ASSERT_TRUE(usedDefault) << "the folder name must not be spellable in code page " << GetACP();

    std::wstring dir = NewFolder(tag);
    PlaceProbe(dir);
    PlaceLibrary(SIM_COMPLETE_FILE, dir);
    ProbeOutput out = RunProbe(dir, dir);
    EXPECT_EQ("Bound", out.result);
    EXPECT_EQ(AllExcept({}), out.entries);
}

} // namespace
