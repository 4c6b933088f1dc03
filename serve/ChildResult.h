#pragma once
// How one run of the console reader ended, and what it wrote: what the read
// queue turns into an answer, whoever ran it (a child process on Windows, a
// stand-in in the native tests).

#include <cstddef>
#include <string>

enum class ChildEnd {
    Exited,     // ended by itself; exitCode and output hold what it left
    TimedOut,   // overran its time and was ended
    Cancelled,  // the cancel event was set and it was ended
    NotStarted, // could not be started; error holds why
    NoFolder,   // no working folder could be made for it; error holds why
};

struct ChildResult {
    ChildEnd end = ChildEnd::NotStarted;
    unsigned long exitCode = 0; // a DWORD on Windows
    unsigned long error = 0;    // a Win32 error code
    bool outputCut = false;     // it wrote more than the output limit
    std::string output;         // its standard output
};

// The most standard output taken from a child: a read's JSON with a photo at
// the console reader's largest is under 6 MB.
constexpr size_t kChildOutputLimit = 16u << 20;
