// Drives ReadCard through an in-process fake library whose every answer
// comes from the fuzzer's bytes, checks the record it returns, then builds
// the four texts for the kind read.
//
// Input: the int32 statuses of Open, PreRead, Read and Close, then one getter
// answer per getter call, in call order (see FuzzInput).

#include "card/ReadCard.h"
#include "fuzz/CardTextChecks.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr const char* kSlotNames[] = {
#define X(slot, width, field) #slot,
    CARD_SLOTS(X)
#undef X
};

constexpr size_t MaxGetterWidth() {
    size_t widest = 0;
    for (const ReaderEntryInfo& info : kReaderEntries)
        widest = info.width > widest ? info.width : widest;
    return widest;
}

// One call the library saw: a getter, or UCommand1 with its command code.
struct Call {
    ReaderEntry entry;
    uint8_t command;
    bool operator==(const Call&) const = default;
};

struct FakeLibrary {
    FuzzInput* input;
    int32_t open, preRead, read, close;
    std::vector<Call> calls;
    GetterAnswer answers[kReaderEntryCount];
};

// Entry points are plain functions, so they reach the one fake through a global.
FakeLibrary* g_fake;

int32_t FakeCommand(uint8_t* command, int32_t*, int32_t*, int32_t*) {
    g_fake->calls.push_back({ReaderEntry::UCommand1, *command});
    switch (static_cast<ReaderCommand>(*command)) {
    case ReaderCommand::Open:
        return g_fake->open;
    case ReaderCommand::PreRead:
        return g_fake->preRead;
    case ReaderCommand::Read:
        return g_fake->read;
    case ReaderCommand::Close:
        return g_fake->close;
    }
    // An unknown code shows up when the calls are compared.
    return 0;
}

template <int I> int32_t FakeGetter(char* buffer) {
    constexpr ReaderEntry entry = static_cast<ReaderEntry>(I);
    constexpr ReaderEntryInfo info = kReaderEntries[I];
    static const char zeros[MaxGetterWidth()] = {};
    Require(info.shape == EntryShape::Getter, "only getters are called as getters", info.name);
    Require(memcmp(buffer, zeros, info.width) == 0, "getter buffer zero-filled", info.name);
    g_fake->calls.push_back({entry, 0});

    GetterAnswer answer = g_fake->input->TakeGetterAnswer(info.width);
    memcpy(buffer, answer.bytes.data(), answer.bytes.size());
    g_fake->answers[I] = answer;
    return answer.status;
}

template <int... I> ReaderApi MakeApi(std::integer_sequence<int, I...>) {
    ReaderApi api;
    ((api.entries[I] = reinterpret_cast<ReaderProc>(&FakeGetter<I>)), ...);
    api.entries[static_cast<int>(ReaderEntry::UCommand1)] =
        reinterpret_cast<ReaderProc>(&FakeCommand);
    return api;
}

const ReaderApi kFakeApi = MakeApi(std::make_integer_sequence<int, kReaderEntryCount>());

ReadOutcome ExpectedOutcome(int32_t open, int32_t read) {
    if (open != 62171)
        return ReadOutcome::DeviceNotConnected;
    if (read < 62171 || read > 62174)
        return ReadOutcome::ReadFailed;
    return ReadOutcome::CardRead;
}

std::vector<Call> ExpectedCalls(ReadOutcome outcome, CardKind kind) {
    std::vector<Call> calls = {{ReaderEntry::UCommand1, 0x41}};
    if (outcome == ReadOutcome::DeviceNotConnected)
        return calls;
    calls.push_back({ReaderEntry::UCommand1, 0x43});
    calls.push_back({ReaderEntry::UCommand1, 0x49});
    if (outcome == ReadOutcome::ReadFailed)
        return calls;
    for (const GetterStep& step : kCommonSteps)
        calls.push_back({step.entry, 0});
    for (const GetterStep& step : KindSteps(kind))
        calls.push_back({step.entry, 0});
    calls.push_back({ReaderEntry::UCommand1, 0x42});
    return calls;
}

void CheckCalls(const std::vector<Call>& expected, const std::vector<Call>& actual) {
    RequireEqual(expected.size(), actual.size(), "number of library calls");
    for (size_t i = 0; i < expected.size(); i++) {
        const char* name = EntryInfo(expected[i].entry).name;
        RequireEqual(static_cast<int>(expected[i].entry), static_cast<int>(actual[i].entry),
                     "entry point called in order, expected", name);
        RequireEqual(expected[i].command, actual[i].command, "command code", name);
    }
}

// The result keeps every command sent, in order, with the status it answered.
void CheckCommands(const ReadResult& result) {
    std::vector<uint8_t> sent;
    for (const Call& call : g_fake->calls) {
        if (call.entry == ReaderEntry::UCommand1)
            sent.push_back(call.command);
    }
    RequireEqual(static_cast<int64_t>(sent.size()), result.commandCount, "commands kept");
    for (size_t i = 0; i < sent.size() && i < 4; i++) {
        const CommandCall& kept = result.commands[i];
        RequireEqual(sent[i], static_cast<uint8_t>(kept.command), "command kept in order");
        int32_t status = 0;
        switch (kept.command) {
        case ReaderCommand::Open:
            status = g_fake->open;
            break;
        case ReaderCommand::PreRead:
            status = g_fake->preRead;
            break;
        case ReaderCommand::Read:
            status = g_fake->read;
            break;
        case ReaderCommand::Close:
            status = g_fake->close;
            break;
        }
        RequireEqual(status, kept.status, "command's status kept");
    }
}

bool IsGbkLeadByte(char c) {
    return static_cast<unsigned char>(c) >= 0x81 && static_cast<unsigned char>(c) != 0xFF;
}

// The slot keeps what its getter wrote when that ended with a NUL inside the
// buffer; a buffer filled to the last byte is cut to whole characters instead.
void CheckFilledSlot(const GetterAnswer& wrote, const char* slot, size_t width, const char* name) {
    std::string_view written = wrote.bytes;
    bool terminated = written.size() < width || memchr(written.data(), 0, written.size());
    size_t kept = terminated ? written.size() : strnlen(slot, width);
    RequireEqual(written.substr(0, kept), std::string_view(slot, kept), "slot holds its text",
                 name);
    for (size_t i = kept; i < width; i++)
        RequireEqual(0, slot[i], "slot zero after its text", name);
    if (terminated)
        return;

    Require(kept == width - 1 || kept == width - 2, "full slot cut by at most one character", name);
    size_t end = 0;
    while (end < kept)
        end += IsGbkLeadByte(slot[end]) ? 2 : 1;
    RequireEqual(kept, end, "full slot cut between characters", name);
    Require(kept == width - 1 || IsGbkLeadByte(written[width - 2]),
            "a full slot drops its last byte only for a double-byte character", name);
}

void CheckRecord(const ReadResult& result) {
    bool filled[kCardSlotCount] = {};
    auto checkSteps = [&](std::span<const GetterStep> steps) {
        for (const GetterStep& step : steps) {
            int slot = static_cast<int>(step.slot);
            const GetterAnswer& wrote = g_fake->answers[static_cast<int>(step.entry)];
            CheckFilledSlot(wrote, SlotText(result.record, step.slot), SlotWidth(step.slot),
                            kSlotNames[slot]);
            RequireEqual(wrote.status, result.record.status[slot], "slot keeps its status",
                         kSlotNames[slot]);
            filled[slot] = true;
        }
    };
    checkSteps(kCommonSteps);
    checkSteps(KindSteps(result.kind));

    for (int i = 0; i < kCardSlotCount; i++) {
        const char* slot = SlotText(result.record, static_cast<CardSlot>(i));
        size_t width = SlotWidth(static_cast<CardSlot>(i));
        Require(memchr(slot, 0, width) != nullptr, "slot ends with a NUL", kSlotNames[i]);
        if (filled[i])
            continue;
        for (size_t b = 0; b < width; b++)
            RequireEqual(0, slot[b], "slot the kind does not fill stays empty", kSlotNames[i]);
        RequireEqual(0, result.record.status[i], "status of a slot not filled", kSlotNames[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    FakeLibrary fake{};
    fake.input = &input;
    fake.open = input.TakeInt32();
    fake.preRead = input.TakeInt32();
    fake.read = input.TakeInt32();
    fake.close = input.TakeInt32();
    g_fake = &fake;

    ReadResult result = ReadCard(kFakeApi);
    ReadOutcome outcome = ExpectedOutcome(fake.open, fake.read);
    RequireEqual(static_cast<int>(outcome), static_cast<int>(result.outcome), "outcome");
    CheckCalls(ExpectedCalls(outcome, static_cast<CardKind>(fake.read)), fake.calls);
    CheckCommands(result);
    if (outcome == ReadOutcome::CardRead) {
        RequireEqual(fake.read, static_cast<int32_t>(result.kind), "kind");
        CheckRecord(result);
        CheckCardTexts(result.kind, result.record, true);
    }
    g_fake = nullptr;
    return 0;
}
