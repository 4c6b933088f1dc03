// Builds the four texts from a record filled straight from the fuzzer's
// bytes: any kind code, and slots that may run to their last byte with no
// NUL, which ReadCard never hands over.
//
// Input: the int32 kind, then one getter answer (see FuzzInput) per slot the
// kind's read would fill, in call order; every other slot stays empty.

#include "card/CardRecord.h"
#include "fuzz/CardTextChecks.h"
#include "fuzz/FuzzInput.h"

#include <cstring>

namespace {

void Fill(CardRecord& record, FuzzInput& input, std::span<const GetterStep> steps) {
    for (const GetterStep& step : steps) {
        SlotView slot = Slot(record, step.slot);
        GetterAnswer answer = input.TakeGetterAnswer(slot.width);
        memcpy(slot.text, answer.bytes.data(), answer.bytes.size());
        record.status[static_cast<int>(step.slot)] = answer.status;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    CardKind kind = static_cast<CardKind>(input.TakeInt32());
    CardRecord record{};
    Fill(record, input, kCommonSteps);
    Fill(record, input, KindSteps(kind));
    CheckCardTexts(kind, record, false);
    return 0;
}
