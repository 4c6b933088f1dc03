#include "tests/window/UserObjectCount.h"

namespace {

struct WindowTally {
    DWORD processId;
    int count;
};

BOOL CALLBACK CountChild(HWND, LPARAM param) {
    reinterpret_cast<WindowTally*>(param)->count++;
    return TRUE;
}

// EnumChildWindows walks every descendant, not only direct children.
BOOL CALLBACK CountTopLevel(HWND hwnd, LPARAM param) {
    auto* tally = reinterpret_cast<WindowTally*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != tally->processId)
        return TRUE;
    tally->count++;
    EnumChildWindows(hwnd, CountChild, param);
    return TRUE;
}

} // namespace

// Wine answers GetGuiResources with 0 and keeps its USER handles in the
// server, out of a process's reach; windows are the USER objects a read
// could leave behind (a box never destroyed), and they can be counted.
int UserObjectCount(HANDLE process) {
    DWORD count = GetGuiResources(process, GR_USEROBJECTS);
    if (count)
        return static_cast<int>(count);
    WindowTally tally{GetProcessId(process), 0};
    if (!tally.processId)
        return -1;
    EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&tally));
    return tally.count;
}
