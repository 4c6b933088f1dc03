#pragma once
// The console reader's exit codes, one per outcome, and the outcome names its
// JSON carries. Declared once: the usage text and the JSON both read it.

enum class ReadExit : int {
    CardRead = 0,
    OutputFailed = 1,
    Usage = 2,
    NoDevice = 3,
    NoCard = 4,
    LibraryNotFound = 5,
    EntryPointsMissing = 6,
};

struct ReadExitInfo {
    ReadExit code;
    const char* outcome; // the JSON "outcome"; null where no JSON is written
    const char* meaning; // a line of the usage text
};

inline constexpr ReadExitInfo kReadExits[] = {
    {ReadExit::CardRead, "card_read", "a card was read"},
    {ReadExit::OutputFailed, nullptr, "card read; the --photo file or output not written"},
    {ReadExit::Usage, nullptr, "wrong arguments; error and usage on standard error"},
    {ReadExit::NoDevice, "no_device", "the reader did not open (no device)"},
    {ReadExit::NoCard, "no_card", "the reader opened but read no card"},
    {ReadExit::LibraryNotFound, "library_not_found",
     "Lumvex.dll did not load: load_failure says why"},
    {ReadExit::EntryPointsMissing, "entry_points_missing",
     "Lumvex.dll lacks entry points the read needs"},
};

constexpr const ReadExitInfo& ExitInfo(ReadExit code) {
    for (const ReadExitInfo& info : kReadExits) {
        if (info.code == code)
            return info;
    }
    return kReadExits[0];
}
