#pragma once
// The service's second decision: what the end of a reader child means for
// the caller's answer, whether a wait tries again, and the busy answer. No
// process and no Windows header: the worker carries the child's end here and
// the answer back, and the table tests drive it directly. The outcome words
// are the console reader's own table (console/ReadExit.h).

#include "console/ReadExit.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum class ChildEnd {
    Exited,     // ended by itself; exitCode and output hold what it left
    TimedOut,   // overran its time and was ended
    Cancelled,  // the cancel event was set and it was ended
    NotStarted, // could not be started; error holds why
    NoFolder,   // no working folder could be made for it; error holds why
};

// How one run of the console reader ended. The codes are DWORDs on Windows.
struct ChildResult {
    ChildEnd end = ChildEnd::NotStarted;
    unsigned long exitCode = 0;
    unsigned long error = 0; // the Win32 error of a child not started or a folder not made
    bool outputCut = false;  // it wrote more than the output limit
    std::string output;      // its standard output
};

// The most standard output taken from a child: a read's JSON with a photo at
// the console reader's largest is under 6 MB.
constexpr size_t kChildOutputLimit = 16u << 20;

// What a read answers: the HTTP status, the outcome word (for the log) and
// the JSON body. Status 0: the caller went away and nothing is to be sent.
struct ReadAnswer {
    unsigned status = 0;
    std::string outcome;
    std::string body;
};

// The seconds a caller turned away as busy is told to wait (Retry-After).
inline constexpr unsigned kBusyRetrySeconds = 2;

// A wait tries a read at this pace, start to start, in milliseconds: each
// attempt's reader is prepared during the pause before it, so an attempt
// costs only the read (a real device takes about a second per attempt, card
// or not).
inline constexpr uint64_t kWaitPaceMs = 250;

// The answer to the end of a child: its JSON as it wrote it (200) when it
// ended with an exit code the console reader writes its JSON with, and that
// JSON is whole, names the same exit code and a console reader's outcome;
// a child not started (or no folder for it) 500, one that overran `timeoutSeconds` 504, every
// other end 502 (a crash, no JSON, something that is not the reader's
// JSON, the reader's own unexpected failures); a cancelled one nothing.
ReadAnswer AnswerOfChild(const ChildResult& child, unsigned timeoutSeconds);

// 500 when the read's private folder could not be made (Win32 `error`).
ReadAnswer NoFolderAnswer(unsigned long error);

// 409: the reader is busy and the queue full.
ReadAnswer BusyAnswer();

// The wait's rule: after an attempt that found the reader open and no card,
// the next starts a pace after this one started, if that is before the wait
// ends. Times in milliseconds from the wait's start (no <chrono> here: its
// literals are not GBK, which this code is compiled as). False when the
// answer stands: any other answer, or the time is up.
bool NextAttempt(const ReadAnswer& answer, uint64_t attemptStartedMs, uint64_t waitMs,
                 uint64_t& nextMs);
