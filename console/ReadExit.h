#pragma once
// The console reader's exit codes and the outcome words of every JSON answer,
// the console reader's and the service's. Declared once: the usage text, the
// JSON and the service's answer (serve/core/ReadAnswer.h) all read it. A
// run ends with one of the exit codes, decided last (ExitOf(RunOutcome) in
// ReadJson.h). No Windows header: the service's pure code builds it natively.

// The version of the answers' shape: the first member of every JSON object
// the console reader writes and the service composes.
inline constexpr int kSchemaVersion = 1;

// Every outcome word, one vocabulary for the console reader and the service.
enum class AnswerOutcome {
    CardRead,
    NoDevice,
    NoCard,
    LibraryNotFound,
    EntryPointsMissing,
    LibraryBound,
    // The service's own: what it answers when the console reader gave none.
    LibraryFailed,
    LibraryTimedOut,
    ReaderNotStarted,
    Busy,
};

struct OutcomeInfo {
    AnswerOutcome outcome;
    const char* word;
    bool service; // the service's own word, never in the console reader's JSON
};

inline constexpr OutcomeInfo kOutcomes[] = {
    {AnswerOutcome::CardRead, "card_read", false},
    {AnswerOutcome::NoDevice, "no_device", false},
    {AnswerOutcome::NoCard, "no_card", false},
    {AnswerOutcome::LibraryNotFound, "library_not_found", false},
    {AnswerOutcome::EntryPointsMissing, "entry_points_missing", false},
    {AnswerOutcome::LibraryBound, "library_bound", false},
    {AnswerOutcome::LibraryFailed, "library_failed", true},
    {AnswerOutcome::LibraryTimedOut, "library_timed_out", true},
    {AnswerOutcome::ReaderNotStarted, "reader_not_started", true},
    {AnswerOutcome::Busy, "busy", true},
};

constexpr const char* OutcomeWord(AnswerOutcome outcome) {
    for (const OutcomeInfo& info : kOutcomes) {
        if (info.outcome == outcome)
            return info.word;
    }
    return "";
}

enum class ReadExit : int {
    CardRead = 0,
    PhotoNotWritten = 1,
    Usage = 2,
    NoDevice = 3,
    NoCard = 4,
    LibraryNotFound = 5,
    EntryPointsMissing = 6,
    PhotoLeft = 7,
    OutputFailed = 8,
    Interrupted = 9,
    Unexpected = 10,
};

struct ReadExitInfo {
    ReadExit code;
    const char* outcome; // the JSON "outcome"; null where it is another code's
    bool json;           // the run wrote its JSON, whose "exit_code" is this code
    const char* meaning; // a line of the usage text
};

inline constexpr ReadExitInfo kReadExits[] = {
    {ReadExit::CardRead, OutcomeWord(AnswerOutcome::CardRead), true,
     "a card was read, its photo given as asked"},
    {ReadExit::PhotoNotWritten, nullptr, true, "card read; no --photo file written, none exists"},
    {ReadExit::Usage, nullptr, false, "wrong arguments, or --photo FILE cannot be deleted"},
    {ReadExit::NoDevice, OutcomeWord(AnswerOutcome::NoDevice), true,
     "the reader did not open (no device)"},
    {ReadExit::NoCard, OutcomeWord(AnswerOutcome::NoCard), true,
     "the reader opened but read no card"},
    {ReadExit::LibraryNotFound, OutcomeWord(AnswerOutcome::LibraryNotFound), true,
     "Lumvex.dll did not load: load_failure says why"},
    {ReadExit::EntryPointsMissing, OutcomeWord(AnswerOutcome::EntryPointsMissing), true,
     "Lumvex.dll lacks entry points the read needs"},
    {ReadExit::PhotoLeft, nullptr, true, "card read; zp.bmp could not be deleted and stays"},
    {ReadExit::OutputFailed, nullptr, false, "the JSON could not be written, whatever the read"},
    {ReadExit::Interrupted, nullptr, false, "ended: Ctrl+C, Ctrl+Break, close, logoff, shutdown"},
    {ReadExit::Unexpected, nullptr, false, "unexpected failure (out of memory); no JSON"},
};

constexpr const ReadExitInfo& ExitInfo(ReadExit code) {
    for (const ReadExitInfo& info : kReadExits) {
        if (info.code == code)
            return info;
    }
    return kReadExits[0];
}
