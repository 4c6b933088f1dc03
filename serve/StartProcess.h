#pragma once
// CreateProcessW for the service's reader children, and the tests' children
// too. On a loaded machine Wine now and then fails a start with
// ERROR_INTERNAL_ERROR (1359) before the child exists; such a start is tried
// again a few times, so that a read (or a test) fails on what the child does
// rather than on the machine's load. Any other failure is returned at once,
// with GetLastError telling why.

#include <windows.h>

BOOL StartProcess(const wchar_t* exe, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                  const wchar_t* folder, STARTUPINFOW* startup, PROCESS_INFORMATION* process);
