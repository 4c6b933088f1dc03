#include "card/ReadCard.h"

#include "card/CardTexts.h"
#include "card/tests/SlotBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// An in-process stand-in for the library: every entry point records its call
// and answers as the test sets it up. Entry points are plain functions, so
// the one active fake is reached through a global.
struct FakeLibrary {
    int32_t openStatus = kOpenConnected;
    int32_t readStatus = static_cast<int32_t>(CardKind::ResidentId);
    // What a getter writes into its buffer (width given) and returns.
    std::function<int32_t(ReaderEntry, char*, size_t)> getter = [](ReaderEntry entry, char* buf,
                                                                   size_t) {
        const char* name = EntryInfo(entry).name;
        memcpy(buf, name, strlen(name));
        return static_cast<int32_t>(entry);
    };
    std::vector<std::string> calls;
    struct Args {
        int32_t *p1, *p2, *p3;
        int32_t v1, v2, v3;
    };
    std::vector<Args> commandArgs;
};

FakeLibrary* g_fake;

int32_t FakeCommand(uint8_t* command, int32_t* a1, int32_t* a2, int32_t* a3) {
    static const std::map<uint8_t, std::string> names = {
        {0x41, "Open"}, {0x42, "Close"}, {0x43, "PreRead"}, {0x49, "Read"}};
    auto it = names.find(*command);
    g_fake->calls.push_back(it == names.end() ? "?" : it->second);
    g_fake->commandArgs.push_back({a1, a2, a3, *a1, *a2, *a3});
    // The library may leave anything in the integers; the next command gets it back.
    *a2 += 1;
    switch (*command) {
    case 0x41:
        return g_fake->openStatus;
    case 0x49:
        return g_fake->readStatus;
    default:
        return -1;
    }
}

template <int I> int32_t FakeGetter(char* buffer) {
    constexpr ReaderEntry entry = static_cast<ReaderEntry>(I);
    g_fake->calls.push_back(EntryInfo(entry).name);
    return g_fake->getter(entry, buffer, EntryInfo(entry).width);
}

template <int... I> ReaderApi MakeApi(std::integer_sequence<int, I...>) {
    ReaderApi api;
    ((api.entries[I] = reinterpret_cast<ReaderProc>(&FakeGetter<I>)), ...);
    api.entries[static_cast<int>(ReaderEntry::UCommand1)] =
        reinterpret_cast<ReaderProc>(&FakeCommand);
    return api;
}

class ReadCardTest : public ::testing::Test {
  protected:
    void SetUp() override { g_fake = &fake; }
    void TearDown() override { g_fake = nullptr; }

    ReadResult Read() { return ReadCard(api); }

    FakeLibrary fake;
    ReaderApi api = MakeApi(std::make_integer_sequence<int, kReaderEntryCount>());
};

std::vector<std::string> ExpectedCalls(CardKind kind) {
    std::vector<std::string> calls = {"Open", "PreRead", "Read"};
    for (const GetterStep& step : kCommonSteps)
        calls.push_back(EntryInfo(step.entry).name);
    for (const GetterStep& step : KindSteps(kind))
        calls.push_back(EntryInfo(step.entry).name);
    calls.push_back("Close");
    return calls;
}

TEST_F(ReadCardTest, SuccessfulReadCallsTheKindsGettersInOrder) {
    const CardKind kinds[] = {CardKind::ResidentId, CardKind::ResidentIdFingerprint,
                              CardKind::ForeignPermanentResident, CardKind::HmtResidencePermit};
    for (CardKind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        fake.calls.clear();
        fake.commandArgs.clear();
        fake.readStatus = static_cast<int32_t>(kind);
        ReadResult result = Read();
        EXPECT_EQ(result.outcome, ReadOutcome::CardRead);
        EXPECT_EQ(result.kind, kind);
        EXPECT_EQ(fake.calls, ExpectedCalls(kind));

        // One set of integers for the whole read, set once and never reset.
        ASSERT_EQ(fake.commandArgs.size(), 4u);
        const FakeLibrary::Args& open = fake.commandArgs[0];
        EXPECT_EQ(open.v1, kCommandArg1);
        EXPECT_EQ(open.v2, kCommandArg2);
        EXPECT_EQ(open.v3, kCommandArg3);
        for (size_t i = 1; i < fake.commandArgs.size(); i++) {
            const FakeLibrary::Args& a = fake.commandArgs[i];
            EXPECT_EQ(a.p1, open.p1);
            EXPECT_EQ(a.p2, open.p2);
            EXPECT_EQ(a.p3, open.p3);
            EXPECT_EQ(a.v2, kCommandArg2 + static_cast<int32_t>(i)) << "command " << i;
        }
    }
}

TEST_F(ReadCardTest, EachSlotHoldsItsGettersTextAndStatus) {
    fake.readStatus = static_cast<int32_t>(CardKind::ForeignPermanentResident);
    ReadResult result = Read();
    ASSERT_EQ(result.outcome, ReadOutcome::CardRead);
    for (const GetterStep& step : KindSteps(result.kind)) {
        SCOPED_TRACE(EntryInfo(step.entry).name);
        EXPECT_STREQ(SlotText(result.record, step.slot), EntryInfo(step.entry).name);
        EXPECT_EQ(result.record.status[static_cast<int>(step.slot)],
                  static_cast<int32_t>(step.entry));
    }
    // Slots the foreign card does not have stay empty.
    EXPECT_STREQ(result.record.address, "");
    EXPECT_STREQ(result.record.newAddress, "");
    EXPECT_STREQ(result.record.passNumber, "");
}

TEST_F(ReadCardTest, PermitLeavesNationAndEnglishNameEmpty) {
    fake.readStatus = static_cast<int32_t>(CardKind::HmtResidencePermit);
    ReadResult result = Read();
    ASSERT_EQ(result.outcome, ReadOutcome::CardRead);
    EXPECT_STREQ(result.record.nation, "");
    EXPECT_STREQ(result.record.nationGB, "");
    EXPECT_STREQ(result.record.englishName, "");
    EXPECT_STREQ(result.record.issueCount, "GID_SignCount");
}

TEST_F(ReadCardTest, BothResidentCodesFetchTheSameRecord) {
    fake.readStatus = static_cast<int32_t>(CardKind::ResidentId);
    ReadResult plain = Read();
    fake.readStatus = static_cast<int32_t>(CardKind::ResidentIdFingerprint);
    ReadResult fingerprint = Read();
    ASSERT_EQ(plain.outcome, ReadOutcome::CardRead);
    ASSERT_EQ(fingerprint.outcome, ReadOutcome::CardRead);
    EXPECT_NE(plain.kind, fingerprint.kind);
    EXPECT_EQ(memcmp(&plain.record, &fingerprint.record, sizeof(CardRecord)), 0);
}

TEST_F(ReadCardTest, FailedOpenOrReadStopsTheConversation) {
    struct Case {
        const char* label;
        int32_t open, read;
        ReadOutcome outcome;
        std::vector<std::string> calls;
    } cases[] = {
        {"no device", 0, 62171, ReadOutcome::DeviceNotConnected, {"Open"}},
        {"open answers a card code", 62172, 62171, ReadOutcome::DeviceNotConnected, {"Open"}},
        {"open answers -1", -1, 62171, ReadOutcome::DeviceNotConnected, {"Open"}},
        {"no card", 62171, 0, ReadOutcome::ReadFailed, {"Open", "PreRead", "Read"}},
        {"code below the kinds",
         62171,
         62170,
         ReadOutcome::ReadFailed,
         {"Open", "PreRead", "Read"}},
        {"code above the kinds",
         62171,
         62175,
         ReadOutcome::ReadFailed,
         {"Open", "PreRead", "Read"}},
        {"most negative", 62171, INT_MIN, ReadOutcome::ReadFailed, {"Open", "PreRead", "Read"}},
        {"largest", 62171, INT_MAX, ReadOutcome::ReadFailed, {"Open", "PreRead", "Read"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fake.calls.clear();
        fake.openStatus = c.open;
        fake.readStatus = c.read;
        EXPECT_EQ(Read().outcome, c.outcome);
        EXPECT_EQ(fake.calls, c.calls);
    }
}

// The statuses a caller reports: each command sent, in order, with its answer
// (the fake answers -1 to PreRead and Close).
TEST_F(ReadCardTest, KeepsEveryCommandsStatusInOrder) {
    using C = ReaderCommand;
    struct Case {
        const char* label;
        int32_t open, read;
        std::vector<std::pair<ReaderCommand, int32_t>> commands;
    } cases[] = {
        {"no device", -1, 62171, {{C::Open, -1}}},
        {"no card", 62171, INT_MIN, {{C::Open, 62171}, {C::PreRead, -1}, {C::Read, INT_MIN}}},
        {"card read",
         62171,
         62174,
         {{C::Open, 62171}, {C::PreRead, -1}, {C::Read, 62174}, {C::Close, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fake.openStatus = c.open;
        fake.readStatus = c.read;
        ReadResult result = Read();
        std::vector<std::pair<ReaderCommand, int32_t>> seen;
        for (int i = 0; i < result.commandCount; i++)
            seen.emplace_back(result.commands[i].command, result.commands[i].status);
        EXPECT_EQ(seen, c.commands);
    }
}

TEST_F(ReadCardTest, IncompleteTableCallsNothing) {
    struct Case {
        const char* label;
        std::vector<ReaderEntry> missing;
        ReadOutcome outcome;
    } cases[] = {
        {"nothing bound", {}, ReadOutcome::LibraryNotBound},
        {"no UCommand1", {ReaderEntry::UCommand1}, ReadOutcome::LibraryNotBound},
        {"no GetSAMIDToStr (never called)",
         {ReaderEntry::GetSAMIDToStr},
         ReadOutcome::LibraryNotBound},
        {"no optional entries",
         {ReaderEntry::FID_GetKlx, ReaderEntry::FID_GetGlx, ReaderEntry::FID_GetHzcx},
         ReadOutcome::CardRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fake.calls.clear();
        ReaderApi table = api;
        if (c.missing.empty())
            table = ReaderApi{};
        for (ReaderEntry entry : c.missing)
            table.entries[static_cast<int>(entry)] = nullptr;
        EXPECT_EQ(ReadCard(table).outcome, c.outcome);
        if (c.outcome == ReadOutcome::LibraryNotBound) {
            EXPECT_TRUE(fake.calls.empty()) << fake.calls.size() << " calls";
        }
    }
}

std::string Repeat(const std::string& unit, size_t length) {
    std::string out;
    while (out.size() < length)
        out += unit;
    return out.substr(0, length);
}

// Getters that break the contract: the stored text always ends inside its slot.
TEST_F(ReadCardTest, MisbehavingGettersAreCutInsideTheirSlots) {
    struct Case {
        const char* label;
        std::string fill;        // repeated over the whole buffer, no NUL
        std::string versionText; // expected in the 32-byte slot
    } cases[] = {
        {"ASCII with no NUL", "9", Repeat("9", kVersionWidth - 1)},
        {"double-byte text with no NUL", "长", Repeat("长", kVersionWidth - 2)},
        // 0x80 stands alone, 0xFF leads a pair: whole units up to byte 31.
        {"bytes that are not GBK", "\x80\xFF\x01", Repeat("\x80\xFF\x01", 31)},
    };
    fake.readStatus = static_cast<int32_t>(CardKind::ForeignPermanentResident);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fake.getter = [&](ReaderEntry, char* buf, size_t width) {
            for (size_t i = 0; i < width; i++)
                buf[i] = c.fill[i % c.fill.size()];
            return INT_MIN;
        };
        ReadResult result = Read();
        ASSERT_EQ(result.outcome, ReadOutcome::CardRead);
        EXPECT_EQ(Hex(SlotString(result.record.cardVersion)), Hex(c.versionText));
        for (int i = 0; i < kCardSlotCount; i++) {
            SlotView slot = Slot(result.record, static_cast<CardSlot>(i));
            EXPECT_EQ(slot.text[slot.width - 1], '\0') << "slot " << i;
        }
        // Every text built from the record stays whole and terminated.
        std::string dump = FormatDump(result.kind, result.record).text;
        EXPECT_NE(dump.find("  FID_GetIDNumOld return=-2147483648,pbuf="), std::string::npos);
        EXPECT_EQ(dump.substr(dump.size() - 2), "\r\n");
        FormatCardInfo(result.kind, result.record);
        FormatBirthDate(result.record.birth);
        FormatValidity(result.record.validFrom, result.record.validUntil);
    }
}

} // namespace
