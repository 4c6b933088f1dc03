#include "card/CardRecord.h"

#include <cstddef>

namespace {

constexpr size_t kSlotOffsets[] = {
#define X(slot, width, field) offsetof(CardRecord, slot),
    CARD_SLOTS(X)
#undef X
};

} // namespace

SlotView Slot(CardRecord& record, CardSlot slot) {
    char* base = reinterpret_cast<char*>(&record);
    return {base + kSlotOffsets[static_cast<int>(slot)], SlotWidth(slot)};
}

const char* SlotText(const CardRecord& record, CardSlot slot) {
    const char* base = reinterpret_cast<const char*>(&record);
    return base + kSlotOffsets[static_cast<int>(slot)];
}
