#pragma once
// The console reader's exit codes and the outcome names its JSON carries.
// Declared once: the usage text and the JSON both read it. A run ends with
// one of them, decided last (ExitOf(RunOutcome) in ReadJson.h).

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
    const char* meaning; // a line of the usage text
};

inline constexpr ReadExitInfo kReadExits[] = {
    {ReadExit::CardRead, "card_read", "a card was read, its photo given as asked"},
    {ReadExit::PhotoNotWritten, nullptr, "card read; no --photo file written, none exists"},
    {ReadExit::Usage, nullptr, "wrong arguments, or --photo FILE cannot be deleted"},
    {ReadExit::NoDevice, "no_device", "the reader did not open (no device)"},
    {ReadExit::NoCard, "no_card", "the reader opened but read no card"},
    {ReadExit::LibraryNotFound, "library_not_found",
     "Lumvex.dll did not load: load_failure says why"},
    {ReadExit::EntryPointsMissing, "entry_points_missing",
     "Lumvex.dll lacks entry points the read needs"},
    {ReadExit::PhotoLeft, nullptr, "card read; zp.bmp could not be deleted and stays"},
    {ReadExit::OutputFailed, nullptr, "the JSON could not be written, whatever the read"},
    {ReadExit::Interrupted, nullptr, "ended: Ctrl+C, Ctrl+Break, close, logoff, shutdown"},
    {ReadExit::Unexpected, nullptr, "unexpected failure (out of memory); no JSON"},
};

constexpr const ReadExitInfo& ExitInfo(ReadExit code) {
    for (const ReadExitInfo& info : kReadExits) {
        if (info.code == code)
            return info;
    }
    return kReadExits[0];
}
