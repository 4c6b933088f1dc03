// Lumvex_Read.exe writing to a real console: the test takes a console of its
// own, with an output code page that has no Chinese, starts the program on it
// and reads the characters back from the console's screen buffer.

#include "console/tests/ReaderRun.h"
#include "serve/StartProcess.h"
#include "tests/common/TestText.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The screen buffer's characters, row after row.
std::wstring ScreenText(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (!GetConsoleScreenBufferInfo(console, &info)) {
        ADD_FAILURE() << "no screen buffer: error " << GetLastError();
        return {};
    }
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    std::wstring text(cells, L' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(console, text.data(), cells, {0, 0}, &got);
    text.resize(got);
    return text;
}

TEST(ConsoleBufferTest, ChineseNameShowsOnAConsole) {
    ReaderRun run;
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << "error " << GetLastError();
    HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    // US English: a byte-oriented write of UTF-8 or GBK would show no Chinese.
    SetConsoleOutputCP(437);
    // Room for the whole object, so nothing scrolls out.
    SetConsoleScreenBufferSize(console, {120, 2000});

    SetEnvironmentVariableA("LUMVEX_SIM_CARD", "fingerprint");
    SetEnvironmentVariableA("LUMVEX_SIM_FAULT", "none");
    std::wstring exe = WideFrom(CP_ACP, run.PathInFolder("Lumvex_Read.exe"));
    std::wstring commandLine = L"\"" + exe + L"\" --no-photo";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // No handles of ours: the program's standard output is this console.
    ASSERT_TRUE(StartProcess(exe.c_str(), commandLine.data(), FALSE, 0,
                             WideFrom(CP_ACP, run.Folder()).c_str(), &startup, &process))
        << "error " << GetLastError();
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exitCode = 99;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 0u);

    std::wstring screen = ScreenText(console);
    CloseHandle(console);
    FreeConsole();
    EXPECT_NE(screen.find(L"\"outcome\": \"card_read\""), std::wstring::npos);
    std::wstring name = FromGbk("王秀兰");
    EXPECT_NE(screen.find(L"\"name\": \"" + name + L"\""), std::wstring::npos)
        << "the console shows no " << Utf8("王秀兰");
    EXPECT_EQ(screen.find(L'\xFEFF'), std::wstring::npos) << "a byte order mark";

    // What the console shows there, for the test's log.
    size_t at = screen.find(L"\"name\": ");
    if (at != std::wstring::npos) {
        size_t end = screen.find(L',', at);
        printf("console shows: %s\n", Utf8(screen.substr(at, end - at + 1)).c_str());
    }
}

} // namespace
