#pragma once
// One run of the console reader as a child process, in a job object so that
// nothing it starts outlives it, ended when it overruns its time or when the
// caller gives up.

#include "serve/ChildResult.h"

#include <windows.h>

#include <string>

// Runs `exe` with `arguments` (a command line tail, already quoted) in
// `folder`, and waits for it at most `timeoutMs`, or until `cancel` is set.
// Its errors go to the service's standard error; it inherits the
// environment.
ChildResult RunReaderChild(const std::wstring& exe, const std::wstring& arguments,
                           const std::wstring& folder, DWORD timeoutMs, HANDLE cancel);
