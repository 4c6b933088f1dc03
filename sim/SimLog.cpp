#include "sim/SimLog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

void SimLog(const char* format, ...) {
    // Read at every call, through the process environment rather than the C
    // runtime's copy, so a caller may set the variable after loading us.
    char path[MAX_PATH];
    DWORD len = GetEnvironmentVariableA("LUMVEX_SIM_LOG", path, sizeof(path));
    if (len == 0 || len >= sizeof(path))
        return;

    char line[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof(line) - 2, format, args);
    va_end(args);
    if (n < 0)
        return;
    // The cursor the caller shows while it waits for us: its own thread's.
    if (static_cast<size_t>(n) < sizeof(line) - 2) {
        bool wait = GetCursor() == LoadCursor(nullptr, IDC_WAIT);
        int more = snprintf(line + n, sizeof(line) - 2 - static_cast<size_t>(n), " cursor=%s",
                            wait ? "wait" : "other");
        if (more > 0)
            n += more;
    }
    size_t size =
        static_cast<size_t>(n) < sizeof(line) - 2 ? static_cast<size_t>(n) : sizeof(line) - 3;
    line[size++] = '\r';
    line[size++] = '\n';

    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
}

void SimComplain(const char* format, ...) {
    char text[900];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0)
        return;
    SimLog("Setting %s", text);

    // The handle the process holds now, not the C runtime's stream: a caller
    // may redirect it between reads.
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (!error || error == INVALID_HANDLE_VALUE)
        return;
    char line[1024];
    n = snprintf(line, sizeof(line), "Lumvex.dll (simulated): setting %s\n", text);
    if (n < 0)
        return;
    size_t size = static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1;
    DWORD written;
    WriteFile(error, line, static_cast<DWORD>(size), &written, nullptr);
}
