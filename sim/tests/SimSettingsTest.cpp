// How the simulated library picks its card and fault: environment variables,
// the control file that overrides them word by word, and the rotation.

#include "card/ReadCard.h"
#include "sim/tests/SimFixture.h"

namespace {

const CardKind kRotation[] = {CardKind::ResidentId, CardKind::ResidentIdFingerprint,
                              CardKind::ForeignPermanentResident, CardKind::HmtResidencePermit};

CardKind NextInRotation(CardKind kind) {
    for (size_t i = 0; i < 4; i++) {
        if (kRotation[i] == kind)
            return kRotation[(i + 1) % 4];
    }
    return kind;
}

// The kind read, or 0 for a read that found none, or -outcome.
int ReadKind(const ReaderApi& api) {
    ReadResult result = ReadCard(api);
    switch (result.outcome) {
    case ReadOutcome::CardRead:
        return static_cast<int>(result.kind);
    case ReadOutcome::ReadFailed:
        return 0;
    case ReadOutcome::DeviceNotConnected:
        return -1;
    case ReadOutcome::LibraryNotBound:
        break;
    }
    return -2;
}

using SimSettingsTest = SimFixture;

TEST_F(SimSettingsTest, ControlFileOverridesTheVariablesWordByWord) {
    struct Case {
        const char* name;
        const char* cardVariable; // null: unset
        const char* faultVariable;
        const char* control; // null: no control file
        int expected;        // kind read; 0 no card; -1 no device
    };
    const Case cases[] = {
        {"card variable alone", "permit", nullptr, nullptr, 62174},
        {"fault variable alone", nullptr, "nodevice", nullptr, -1},
        {"file card beats variable", "permit", nullptr, "card=foreign", 62173},
        {"file fault beats variable", "resident", "nocard", "fault=none", 62171},
        {"variable kept for a word the file lacks", "fingerprint", nullptr, "fault=nophoto", 62172},
        {"file fault with variable card", "foreign", nullptr, "fault=nocard", 0},
        {"words apart by any blanks", nullptr, nullptr, "\r\n  fault=none\t\tcard=permit\r\n",
         62174},
        {"unknown value ignored", "resident", nullptr, "card=passport", 62171},
        {"unknown word ignored", "foreign", nullptr, "colour=red", 62173},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetEnvironmentVariableA("LUMVEX_SIM_CARD", c.cardVariable);
        SetEnvironmentVariableA("LUMVEX_SIM_FAULT", c.faultVariable);
        if (c.control)
            WriteControl(c.control);
        else
            RemoveControl();
        EXPECT_EQ(c.expected, ReadKind(Api()));
    }
}

TEST_F(SimSettingsTest, ControlFileIsReadAgainAtEveryOpen) {
    const struct {
        const char* control;
        int expected;
    } steps[] = {
        {"card=foreign", 62173}, {"card=resident", 62171}, {"card=resident fault=nodevice", -1},
        {"card=permit", 62174},  {"fault=nocard", 0},      {"card=fingerprint", 62172},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.control);
        WriteControl(step.control);
        EXPECT_EQ(step.expected, ReadKind(Api()));
    }
}

TEST_F(SimSettingsTest, RotationHandsOutEachKindInTurn) {
    // Without any setting the library rotates; where the cycle stands depends
    // on earlier reads of this process, so only the order is checked.
    RemoveControl();
    int first = ReadKind(Api());
    ASSERT_TRUE(IsCardKind(first)) << "read gave " << first;
    CardKind previous = static_cast<CardKind>(first);
    for (int i = 0; i < 4; i++) {
        int kind = ReadKind(Api());
        EXPECT_EQ(static_cast<int>(NextInRotation(previous)), kind) << "read " << i + 2;
        previous = static_cast<CardKind>(kind);
    }

    // A failed read and a read of a chosen card leave the rotation where it was.
    WriteControl("card=rotate fault=nocard");
    EXPECT_EQ(0, ReadKind(Api()));
    WriteControl("card=foreign");
    EXPECT_EQ(62173, ReadKind(Api()));
    WriteControl("card=rotate");
    EXPECT_EQ(static_cast<int>(NextInRotation(previous)), ReadKind(Api()));
}

// Each read holds its caller for the delay asked for, as a device would;
// what a setting does not name leaves the variable in charge. Only lower
// bounds are checked, and a delay that should not be taken is one no read
// could hide.
TEST_F(SimSettingsTest, DelayHoldsEveryReadForItsMilliseconds) {
    struct Case {
        const char* name;
        const char* delayVariable; // null: unset
        const char* control;       // null: no control file
        ULONGLONG atLeastMs;
        ULONGLONG underMs; // 0: no upper bound
    };
    const Case cases[] = {
        {"variable", "300", nullptr, 300, 0},
        {"control file", nullptr, "delay=300", 300, 0},
        {"no card found takes as long", nullptr, "delay=300 fault=nocard", 300, 0},
        {"file beats variable", "30000", "delay=0", 0, 30000},
        {"variable kept for a word the file lacks", "300", "card=permit", 300, 0},
        {"not a number ignored", "300", "delay=3s", 300, 0},
        {"over a minute ignored", "300", "delay=60001", 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetEnvironmentVariableA("LUMVEX_SIM_DELAY", c.delayVariable);
        if (c.control)
            WriteControl(c.control);
        else
            RemoveControl();
        ULONGLONG begin = GetTickCount64();
        ReadCard(Api());
        ULONGLONG elapsed = GetTickCount64() - begin;
        // The tick count moves in steps of up to 16 ms.
        EXPECT_GE(elapsed + 16, c.atLeastMs);
        if (c.underMs) {
            EXPECT_LT(elapsed, c.underMs);
        }
    }
}

} // namespace
