#include "tests/window/AppUnderTest.h"

#include "serve/StartProcess.h"
#include "tests/common/RemoveFolder.h"
#include "tests/common/TempFolder.h"
#include "tests/common/TestText.h"
#include "tests/window/FailureEvidence.h"
#include "tests/window/LiveWindow.h"

namespace {

// How long a start may take before the program counts as hung.
constexpr DWORD kStartGuardMs = 120000;

// Now, by the clock that stamps queued messages and input: the time of a
// message posted to this thread.
DWORD MessageClockNow() {
    MSG message = {};
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
    PeekMessageA(&message, reinterpret_cast<HWND>(-1), WM_NULL, WM_NULL, PM_REMOVE);
    return message.time;
}

struct MainDialogSearch {
    DWORD processId;
    HWND found;
};

// The main dialog is the program's top-level window that holds the read button.
BOOL CALLBACK FindMainDialog(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<MainDialogSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != search->processId || !GetDlgItem(hwnd, kIdcReadCard))
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

} // namespace

AppUnderTest::AppUnderTest(Library library, const wchar_t* exeName)
    : folder_(NewTempFolder("lumvex_window_")) {
    // With no folder of its own, Start fails rather than run elsewhere.
    if (folder_.empty())
        return;
    exePath_ = WideFrom(CP_ACP, folder_) + L"\\" + exeName;
    controlPath_ = folder_ + "\\sim.txt";
    CopyFileW(WideFrom(CP_ACP, WindowsPath(LUMVEX_DEMO_EXE)).c_str(), exePath_.c_str(), FALSE);
    if (library != Library::None)
        CopyFileA(WindowsPath(LibrarySource(library)).c_str(), (folder_ + "\\Lumvex.dll").c_str(),
                  FALSE);
    SetSim("card=resident fault=none");
}

AppUnderTest::AppUnderTest(const std::string& folder, const wchar_t* exeName)
    : folder_(folder), exePath_(WideFrom(CP_ACP, folder) + L"\\" + exeName),
      controlPath_(folder + "\\sim.txt") {
    SetSim("card=resident fault=none");
}

AppUnderTest::~AppUnderTest() {
    SaveFailureEvidence(logPath_);
    Close();
    RemoveFolder(folder_);
}

bool AppUnderTest::Available(Library library) {
    return library == Library::None || LibrarySource(library)[0] != '\0';
}

void AppUnderTest::SetSim(const char* words) {
    HANDLE file = CreateFileA(controlPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, words, lstrlenA(words), &written, nullptr);
    CloseHandle(file);
}

bool AppUnderTest::Start() {
    if (folder_.empty())
        return false;
    // The child inherits these; the control file overrides the other settings.
    SetEnvironmentVariableA("LUMVEX_SIM_CONTROL", controlPath_.c_str());
    SetEnvironmentVariableA("LUMVEX_SIM_CARD", nullptr);
    SetEnvironmentVariableA("LUMVEX_SIM_FAULT", nullptr);
    SetEnvironmentVariableA("LUMVEX_SIM_DELAY", nullptr);
    SetEnvironmentVariableA("LUMVEX_SIM_LOG", logPath_.empty() ? nullptr : logPath_.c_str());

    std::wstring commandLine = L"\"" + exePath_ + L"\"";
    std::wstring folder = WideFrom(CP_ACP, folder_);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (!StartProcess(exePath_.c_str(), commandLine.data(), FALSE, 0, folder.c_str(), &startup,
                      &process_))
        return false;
    // Until the dialog is there or the program has ended: on a loaded
    // machine a start under Wine has taken over 20 seconds. The bound is a
    // guard against a program that hangs, not a measure of its start.
    WaitForInputIdle(process_.hProcess, kStartGuardMs);
    WaitUntil(
        [this] {
            MainDialogSearch search{process_.dwProcessId, nullptr};
            EnumWindows(FindMainDialog, reinterpret_cast<LPARAM>(&search));
            dialog_ = search.found;
            return dialog_ != nullptr || WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
        },
        kStartGuardMs);
    return dialog_ != nullptr;
}

bool AppUnderTest::WaitUntilShown() {
    WaitUntil(
        [this] {
            return IsWindowVisible(dialog_) ||
                   WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
        },
        kStartGuardMs);
    return IsWindowVisible(dialog_) && Sync();
}

bool AppUnderTest::Sync() {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(dialog_, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result) != 0;
}

bool AppUnderTest::SyncAfterRead() {
    if (!Sync())
        return false;
    const DWORD synced = MessageClockNow();
    while (MessageClockNow() == synced)
        Sleep(1);
    return true;
}

namespace {

// The click, sent from a thread of its own: the send returns once the
// click's handler has, which may be only after the message box it opened.
DWORD WINAPI SendClick(void* button) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(static_cast<HWND>(button), BM_CLICK, 0, 0, SMTO_NORMAL, kStartGuardMs,
                        &result);
    return 0;
}

} // namespace

bool AppUnderTest::ClickRead() {
    // Waited for until its handler has returned, or has opened a message box:
    // a null message sent after the click is not enough, as the program's
    // thread may answer it inside the read, while a call of the read waits on
    // another thread (seen under Wine on a loaded machine), and the next press
    // would then come during this read and be ignored.
    HANDLE click = CreateThread(nullptr, 0, SendClick, Item(kIdcReadCard), 0, nullptr);
    if (!click)
        return false;
    // The send's end is waited on, so that a read without a box costs no
    // more than its own time; a box is looked for between the waits.
    bool handled = WaitUntil(
        [this, click] {
            return WaitForSingleObject(click, 20) == WAIT_OBJECT_0 || AnyOtherDialog() ||
                   WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
        },
        kStartGuardMs);
    CloseHandle(click);
    return handled && Sync();
}

std::vector<HWND> AppUnderTest::OtherDialogs() const {
    return ProcessDialogs(process_.dwProcessId, dialog_);
}

bool AppUnderTest::AnyOtherDialog() const {
    return !ProcessDialogs(process_.dwProcessId, dialog_, false).empty();
}

HWND AppUnderTest::WaitForOtherDialog() {
    HWND box = nullptr;
    WaitUntil([this, &box] {
        std::vector<HWND> dialogs = OtherDialogs();
        box = dialogs.size() == 1 ? dialogs[0] : nullptr;
        return box != nullptr;
    });
    return box;
}

bool AppUnderTest::PressOk(HWND box) {
    HWND ok = GetDlgItem(box, IDOK);
    if (!ok)
        return false;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    return WaitUntil([box] { return !IsWindow(box); }) && Sync();
}

std::wstring AppUnderTest::Text(int id) const {
    return WindowText(Item(id));
}

HWND AppUnderTest::Focus() const {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(process_.dwThreadId, &info))
        return nullptr;
    return info.hwndFocus;
}

bool AppUnderTest::Close() {
    if (!process_.hProcess)
        return true;
    for (HWND box : OtherDialogs())
        PostMessageA(box, WM_CLOSE, 0, 0);
    WaitUntil([this] { return OtherDialogs().empty(); }, 5000);
    if (dialog_)
        PostMessageA(dialog_, WM_CLOSE, 0, 0);
    bool ended = WaitForSingleObject(process_.hProcess, 10000) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    process_ = {};
    dialog_ = nullptr;
    return ended;
}
