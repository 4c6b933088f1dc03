#pragma once
// One run of the console reader as a child process, in a job object so that
// nothing it starts outlives it, ended when it overruns its time or when the
// caller gives up.

#include <windows.h>

#include <string>

enum class ChildEnd {
    Exited,     // ended by itself; exitCode and output hold what it left
    TimedOut,   // overran its time and was ended
    Cancelled,  // the cancel event was set and it was ended
    NotStarted, // could not be started; error holds why
};

struct ChildResult {
    ChildEnd end = ChildEnd::NotStarted;
    DWORD exitCode = 0;
    DWORD error = ERROR_SUCCESS;
    bool outputCut = false; // it wrote more than the output limit
    std::string output;     // its standard output
};

// The most standard output taken from a child: a read's JSON with a photo at
// the console reader's largest is under 6 MB.
constexpr size_t kChildOutputLimit = 16u << 20;

// Runs `exe` with `arguments` (a command line tail, already quoted) in
// `folder`, and waits for it at most `timeoutMs`, or until `cancel` is set.
// Its errors go to the service's standard error; it inherits the
// environment.
ChildResult RunReaderChild(const std::wstring& exe, const std::wstring& arguments,
                           const std::wstring& folder, DWORD timeoutMs, HANDLE cancel);
