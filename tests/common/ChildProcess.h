#pragma once
// The pieces of running a test's child process and reading its output,
// around StartProcess.

#include <windows.h>

#include <string>

// A pipe for a child's output: `writeEnd` is inherited, `readEnd` stays
// with this process. False when there is none; GetLastError tells why.
bool CreateOutputPipe(HANDLE* readEnd, HANDLE* writeEnd);
// Everything written to the pipe until its last writer closes it. Drained
// while the child writes: its output may be larger than a pipe holds.
std::string ReadToEnd(HANDLE pipe);
// Waits up to `ms` for the child to end (a guard against a hung child, not a
// check of its speed), kills it if it has not, takes its exit code and
// closes its handles. False when it had to be killed.
bool WaitForChild(PROCESS_INFORMATION& process, DWORD ms, DWORD* exitCode);
