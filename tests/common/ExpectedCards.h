#pragma once
// What the main dialog must show after reading each of the simulated
// reader's sample cards, written out as the bytes we expect.

#include "reader/ReaderEntryPoints.h"

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

// One line of the call dump: the getter and the text it returned.
struct DumpLine {
    ReaderEntry entry;
    const char* text;
};

struct ExpectedCard {
    const char* name;
    const char* simWords;  // the simulator's control-file content
    const char* fields[8]; // IDC_NAME .. IDC_VALIDITY, in id order
    const char* cardInfo;
    std::vector<DumpLine> dump; // after GetCardType and GetBmpPath
    const char* cardType;
    COLORREF photoBackground;
};

extern const ExpectedCard kExpectedCards[4];

// The row of that name ("resident", "fingerprint", "foreign", "permit").
const ExpectedCard& ExpectedCardNamed(const char* name);

// Names a row in a test's name and failure messages.
inline void PrintTo(const ExpectedCard& card, std::ostream* out) {
    *out << card.name;
}

// The whole dump for a read of `card` in `folder`, where the simulator says
// its photo goes. The simulator answers 1 for a getter that wrote text, 0 for
// one that wrote none.
std::string ExpectedDump(const ExpectedCard& card, const std::string& folder);
