#pragma once
// The call log: one line per entry-point call, appended to the file named by
// LUMVEX_SIM_LOG when that variable is set.

// Formats one line (without its line end), adds the calling thread's cursor
// (` cursor=wait` for the wait cursor, ` cursor=other` for any other or none)
// and appends it. The file is opened and closed for every line, so the log is
// complete up to the last call even when the caller crashes right after it.
void SimLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A setting the library did not understand: one line on the standard error
// output and one in the call log starting "Setting ", so it shows wherever
// the person running the caller looks.
void SimComplain(const char* format, ...) __attribute__((format(printf, 1, 2)));
