// ReadCard against the real simulated library: the calls the library sees
// (from its call log), the outcome, and the record it fills.

#include "card/ReadCard.h"
#include "sim/SampleCards.h"
#include "sim/tests/SimFixture.h"

#include <cstdio>

namespace {

std::string CommandCall(ReaderCommand command) {
    char text[32];
    snprintf(text, sizeof(text), "UCommand1 0x%02X", static_cast<unsigned>(command));
    return text;
}

// The calls a read with this outcome must make, in order.
std::vector<std::string> ExpectedCalls(ReadOutcome outcome, CardKind kind) {
    std::vector<std::string> calls = {CommandCall(ReaderCommand::Open)};
    if (outcome == ReadOutcome::DeviceNotConnected)
        return calls;
    calls.push_back(CommandCall(ReaderCommand::PreRead));
    calls.push_back(CommandCall(ReaderCommand::Read));
    if (outcome == ReadOutcome::ReadFailed)
        return calls;
    for (const GetterStep& step : kCommonSteps)
        calls.push_back(EntryInfo(step.entry).name);
    for (const GetterStep& step : KindSteps(kind))
        calls.push_back(EntryInfo(step.entry).name);
    calls.push_back(CommandCall(ReaderCommand::Close));
    return calls;
}

const char* SlotName(CardSlot slot) {
    static const char* const kNames[] = {
#define X(name, width, field) #name,
        CARD_SLOTS(X)
#undef X
    };
    return kNames[static_cast<int>(slot)];
}

const char* OutcomeName(ReadOutcome outcome) {
    switch (outcome) {
    case ReadOutcome::CardRead:
        return "CardRead";
    case ReadOutcome::DeviceNotConnected:
        return "DeviceNotConnected";
    case ReadOutcome::ReadFailed:
        return "ReadFailed";
    case ReadOutcome::LibraryNotBound:
        return "LibraryNotBound";
    }
    return "?";
}

using ReadSequence = SimFixture;

TEST_F(ReadSequence, EachOutcomeSendsExactlyItsCalls) {
    struct Case {
        const char* control;
        ReadOutcome outcome;
        CardKind kind; // for CardRead
        bool photo;
    };
    const Case cases[] = {
        {"card=resident", ReadOutcome::CardRead, CardKind::ResidentId, true},
        {"card=fingerprint", ReadOutcome::CardRead, CardKind::ResidentIdFingerprint, true},
        {"card=foreign", ReadOutcome::CardRead, CardKind::ForeignPermanentResident, true},
        {"card=permit", ReadOutcome::CardRead, CardKind::HmtResidencePermit, true},
        {"card=permit fault=nophoto", ReadOutcome::CardRead, CardKind::HmtResidencePermit, false},
        {"card=resident fault=nocard", ReadOutcome::ReadFailed, CardKind::ResidentId, false},
        {"card=resident fault=nodevice", ReadOutcome::DeviceNotConnected, CardKind::ResidentId,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        WriteControl(c.control);
        RemovePhoto();
        TakeLog();

        ReadResult result = ReadCard(Api());

        EXPECT_STREQ(OutcomeName(c.outcome), OutcomeName(result.outcome));
        if (c.outcome == ReadOutcome::CardRead) {
            EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(result.kind));
        }
        EXPECT_EQ(ExpectedCalls(c.outcome, c.kind), CallNames(TakeLog()));
        EXPECT_EQ(c.photo, PhotoExists()) << "zp.bmp in " << Folder();
    }
}

TEST_F(ReadSequence, CommandsShareTheirIntegersSetOnceBeforeOpen) {
    WriteControl("card=foreign");
    TakeLog();
    ReadCard(Api());

    std::vector<LoggedCall> commands;
    for (const LoggedCall& call : TakeLog()) {
        if (call.call.rfind("UCommand1", 0) == 0)
            commands.push_back(call);
    }
    ASSERT_EQ(4u, commands.size());
    EXPECT_EQ(kCommandArg1, commands[0].args[0]) << "first integer at Open";
    EXPECT_EQ(kCommandArg2, commands[0].args[1]) << "second integer at Open";
    EXPECT_EQ(kCommandArg3, commands[0].args[2]) << "third integer at Open";
    for (size_t i = 1; i < commands.size(); i++) {
        SCOPED_TRACE(commands[i].call);
        for (int arg = 0; arg < 3; arg++) {
            EXPECT_EQ(commands[0].addresses[arg], commands[i].addresses[arg])
                << "address of integer " << arg + 1 << " differs from Open's";
        }
        // The library leaves the previous command's code in the first
        // integer; the caller passes it on untouched.
        unsigned previousCode = 0;
        sscanf(commands[i - 1].call.c_str(), "UCommand1 0x%X", &previousCode);
        EXPECT_EQ(static_cast<int32_t>(previousCode), commands[i].args[0]);
        EXPECT_EQ(kCommandArg2, commands[i].args[1]);
        EXPECT_EQ(kCommandArg3, commands[i].args[2]);
    }
}

TEST_F(ReadSequence, RecordHoldsTheSampleCardsBytes) {
    for (const SampleCard* card :
         {&kResidentCard, &kFingerprintCard, &kForeignCard, &kPermitCard}) {
        SCOPED_TRACE(static_cast<int>(card->kind));
        InsertCard(card->kind);
        TakeLog();

        ReadResult result = ReadCard(Api());
        ASSERT_EQ(ReadOutcome::CardRead, result.outcome);
        ASSERT_EQ(static_cast<int>(card->kind), static_cast<int>(result.kind));

        for (int i = 0; i < kCardSlotCount; i++) {
            CardSlot slot = static_cast<CardSlot>(i);
            std::string expected =
                slot == CardSlot::photoPath ? PhotoPath() : SampleText(*card, slot);
            EXPECT_EQ(expected, SlotText(result.record, slot)) << SlotName(slot);
        }

        // Each getter's status lands beside the slot it filled.
        std::vector<LoggedCall> calls = TakeLog();
        for (const GetterStep& step : KindSteps(card->kind)) {
            SCOPED_TRACE(EntryInfo(step.entry).name);
            int32_t logged = -12345;
            for (const LoggedCall& call : calls) {
                if (call.call == EntryInfo(step.entry).name)
                    logged = call.status;
            }
            EXPECT_EQ(logged, result.record.status[static_cast<int>(step.slot)]);
        }
    }
}

} // namespace
