#include "console/ConsoleEnd.h"

#include <windows.h>

namespace {

volatile LONG g_event = -1;

BOOL WINAPI OnConsoleEnd(DWORD event) {
    InterlockedCompareExchange(&g_event, static_cast<LONG>(event), -1);
    // The read's thread ends the process; this thread waits for it.
    Sleep(INFINITE);
    return TRUE;
}

} // namespace

void WatchConsoleEnd() {
    SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
}

long ConsoleEndEvent() {
    return InterlockedCompareExchange(&g_event, -1, -1);
}

const char* ConsoleEndName(long event) {
    switch (event) {
    case CTRL_C_EVENT:
        return "Ctrl+C";
    case CTRL_BREAK_EVENT:
        return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
        return "the console's closing";
    case CTRL_LOGOFF_EVENT:
        return "logoff";
    case CTRL_SHUTDOWN_EVENT:
        return "shutdown";
    }
    return "a console event";
}
