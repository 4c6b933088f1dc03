#include "card/ReadCard.h"

#include "card/ByteText.h"

#include <cstring>

namespace {

// A getter is not trusted to terminate its text: it is cut inside its slot.
void RunSteps(const ReaderApi& api, CardRecord& record, std::span<const GetterStep> steps) {
    for (const GetterStep& step : steps) {
        SlotView slot = Slot(record, step.slot);
        record.status[static_cast<int>(step.slot)] = api.Getter(step.entry)(slot.text);
        TerminateSlot(slot.text, slot.width);
    }
}

void ZeroSlot(CardRecord& record, CardSlot slot) {
    SlotView view = Slot(record, slot);
    memset(view.text, 0, view.width);
    record.status[static_cast<int>(slot)] = 0;
}

} // namespace

ReadResult ReadCard(const ReaderApi& api) {
    ReadResult result{};
    if (!api.HasRequired()) {
        result.outcome = ReadOutcome::LibraryNotBound;
        return result;
    }

    // Set once; the library may change them and sees its own values again.
    uint8_t command = 0;
    int32_t arg1 = kCommandArg1;
    int32_t arg2 = kCommandArg2;
    int32_t arg3 = kCommandArg3;
    ReaderCommandFn send = api.Command();
    auto Send = [&](ReaderCommand code) {
        command = static_cast<uint8_t>(code);
        int32_t status = send(&command, &arg1, &arg2, &arg3);
        result.commands[result.commandCount++] = {code, status};
        return status;
    };

    if (Send(ReaderCommand::Open) != kOpenConnected) {
        result.outcome = ReadOutcome::DeviceNotConnected;
        return result;
    }
    Send(ReaderCommand::PreRead);
    int32_t code = Send(ReaderCommand::Read);
    if (!IsCardKind(code)) {
        result.outcome = ReadOutcome::ReadFailed;
        return result;
    }

    result.kind = static_cast<CardKind>(code);
    for (const GetterStep& step : kCommonSteps)
        ZeroSlot(result.record, step.slot);
    RunSteps(api, result.record, kCommonSteps);
    for (int i = 0; i < kCardSlotCount; i++) {
        CardSlot slot = static_cast<CardSlot>(i);
        if (slot != CardSlot::cardType && slot != CardSlot::photoPath)
            ZeroSlot(result.record, slot);
    }
    RunSteps(api, result.record, KindSteps(result.kind));

    Send(ReaderCommand::Close);
    result.outcome = ReadOutcome::CardRead;
    return result;
}
