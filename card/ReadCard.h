#pragma once
// One complete conversation with the reader library for one press of the
// read button: connect, read, fetch the fields of the card found, disconnect.

#include "card/CardRecord.h"
#include "reader/ReaderApi.h"

enum class ReadOutcome {
    CardRead,
    DeviceNotConnected,
    ReadFailed,
    // The table lacks a required entry point (binding failed): nothing was called.
    LibraryNotBound,
};

// One command sent through UCommand1 and the status it answered.
struct CommandCall {
    ReaderCommand command;
    int32_t status;
};

struct ReadResult {
    ReadOutcome outcome;
    CardKind kind;     // meaningful only for CardRead
    CardRecord record; // meaningful only for CardRead
    // The commands sent, in order: Open alone, up to Read, or all four.
    CommandCall commands[4];
    int commandCount;
};

// Blocks until the library has answered every call.
ReadResult ReadCard(const ReaderApi& api);
