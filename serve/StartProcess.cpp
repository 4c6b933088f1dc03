#include "serve/StartProcess.h"

BOOL StartProcess(const wchar_t* exe, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                  const wchar_t* folder, STARTUPINFOW* startup, PROCESS_INFORMATION* process) {
    for (int attempt = 0;; attempt++) {
        if (CreateProcessW(exe, commandLine, nullptr, nullptr, inheritHandles, flags, nullptr,
                           folder, startup, process))
            return TRUE;
        DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == 2)
            return FALSE;
        Sleep(500);
        SetLastError(error);
    }
}
