#include "sim/SimLog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace {

// The call log's path, when there is one. Read at every call, through the
// process environment rather than the C runtime's copy, so a caller may set
// the variable after loading us.
bool LogPath(char (&path)[MAX_PATH]) {
    DWORD len = GetEnvironmentVariableA("LUMVEX_SIM_LOG", path, sizeof(path));
    return len != 0 && len < sizeof(path);
}

// Appends `line` and a line end to the call log at `path`.
void WriteLogLine(const char* path, char* line, size_t size, int n) {
    if (n < 0)
        return;
    size_t used = static_cast<size_t>(n) < size - 2 ? static_cast<size_t>(n) : size - 3;
    line[used++] = '\r';
    line[used++] = '\n';

    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, line, static_cast<DWORD>(used), &written, nullptr);
    CloseHandle(file);
}

} // namespace

void SimLog(const char* format, ...) {
    // Without a log, nothing more: asking for the cursor is a trip to the
    // window server under Wine, and a read makes some fifty calls.
    char path[MAX_PATH];
    if (!LogPath(path))
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof(line) - 2, format, args);
    va_end(args);
    // The cursor the caller shows while it waits for us: its own thread's.
    if (n >= 0 && static_cast<size_t>(n) < sizeof(line) - 2) {
        bool wait = GetCursor() == LoadCursor(nullptr, IDC_WAIT);
        int more = snprintf(line + n, sizeof(line) - 2 - static_cast<size_t>(n), " cursor=%s",
                            wait ? "wait" : "other");
        if (more > 0)
            n += more;
    }
    WriteLogLine(path, line, sizeof(line), n);
}

void SimComplain(const char* format, ...) {
    char text[900];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0)
        return;
    // A line of its own, not a call: no cursor.
    char path[MAX_PATH];
    if (LogPath(path)) {
        char logLine[1024];
        WriteLogLine(path, logLine, sizeof(logLine),
                     snprintf(logLine, sizeof(logLine) - 2, "Setting %s", text));
    }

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
