#pragma once
// One run of the real Lumvex_Demo.exe in a fresh folder of its own, beside the
// simulated reader library (or a variant of it, or none), driven through its
// live windows. The destructor closes the program, killing it if it hangs.

#include "tests/common/SimLibrary.h"
#include "tests/common/WindowsPath.h"

#include <windows.h>

#include <string>
#include <vector>

// The main dialog's controls, by the ids its users know.
enum : int {
    kIdcReadCard = 1000,
    kIdcName = 1001,
    kIdcSex = 1002,
    kIdcNation = 1003,
    kIdcBirth = 1004,
    kIdcAddress = 1005,
    kIdcIdNumber = 1006,
    kIdcAuthority = 1007,
    kIdcValidity = 1008,
    kIdcCardInfo = 1009,
    kIdcPhoto = 1010,
    kIdcRawDump = 1011,
};

class AppUnderTest {
  public:
    // The program runs as `exeName`, which may hold any character.
    explicit AppUnderTest(Library library = Library::Simulated,
                          const wchar_t* exeName = L"Lumvex_Demo.exe");
    // Runs the program a caller laid out in `folder`, which goes with this object.
    AppUnderTest(const std::string& folder, const wchar_t* exeName);
    ~AppUnderTest();
    AppUnderTest(const AppUnderTest&) = delete;
    AppUnderTest& operator=(const AppUnderTest&) = delete;

    // False when this build has no such library file to lay out.
    static bool Available(Library library);

    // Rewrites the simulator's control file, which it reads at every Open:
    // e.g. "card=permit fault=none".
    void SetSim(const char* words);

    // Has the simulator keep its call log (CallLog()) from the next Start.
    void KeepCallLog() { logPath_ = folder_ + "\\calls.log"; }
    const std::string& CallLog() const { return logPath_; }

    // Starts the program; true once its main dialog exists. The dialog may
    // still be hidden behind a start-up message box.
    bool Start();
    bool WaitUntilShown();
    // Returns once the program's window thread has handled what was sent before.
    bool Sync();
    // Once a read's outcome shows: returns when the program has also taken the
    // time it showed at and the clock that stamps input has moved on from it.
    // A press stamped in the tick the outcome showed in counts as made during
    // the read and is dropped; the tick moves in steps of 10 to 16 ms.
    bool SyncAfterRead();
    // Presses the read button without waiting for a message box it may raise.
    bool ClickRead();

    // The visible dialogs the program shows besides its main dialog.
    std::vector<HWND> OtherDialogs() const;
    // Whether any other dialog exists, shown yet or not.
    bool AnyOtherDialog() const;
    // Waits for exactly one other dialog; null when none came.
    HWND WaitForOtherDialog();
    // Presses OK and waits until the box is gone.
    bool PressOk(HWND box);

    HWND Dialog() const { return dialog_; }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    // What a control shows.
    std::wstring Text(int id) const;
    HWND Focus() const;
    HANDLE Process() const { return process_.hProcess; }
    DWORD ProcessId() const { return process_.dwProcessId; }
    const std::string& Folder() const { return folder_; }

    // Closes every box and the main dialog; true when the program then ended by itself.
    bool Close();

  private:
    std::string folder_;
    std::wstring exePath_;
    std::string controlPath_;
    std::string logPath_;
    PROCESS_INFORMATION process_ = {};
    HWND dialog_ = nullptr;
};
