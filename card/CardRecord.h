#pragma once
// One read's worth of card data: fixed-width GBK text slots, each filled by
// one library getter, with the status that getter returned.

#include "reader/ReaderEntryPoints.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The Read command's answer names the kind of card.
enum class CardKind : int32_t {
    ResidentId = 62171,
    ResidentIdFingerprint = 62172,
    ForeignPermanentResident = 62173,
    HmtResidencePermit = 62174,
};

// X(slot, width, field)
//   field: the slot's stable English name for programs that read a card
//          (the console reader's JSON); never renamed once shipped
#define CARD_SLOTS(X)                                                                              \
    X(cardType, kGetterWidth, "card_type")                                                         \
    X(photoPath, kGetterWidth, "photo_path")                                                       \
    X(name, kGetterWidth, "name")                                                                  \
    X(englishName, kGetterWidth, "english_name")                                                   \
    X(sex, kGetterWidth, "sex_code")                                                               \
    X(sexGB, kGetterWidth, "sex")                                                                  \
    X(nation, kGetterWidth, "nation_code")                                                         \
    X(nationGB, kGetterWidth, "nation")                                                            \
    X(birth, kGetterWidth, "birth_date")                                                           \
    X(address, kGetterWidth, "address")                                                            \
    X(idNumber, kGetterWidth, "id_number")                                                         \
    X(authority, kGetterWidth, "issuing_authority")                                                \
    X(validFrom, kGetterWidth, "valid_from")                                                       \
    X(validUntil, kGetterWidth, "valid_until")                                                     \
    X(newAddress, kGetterWidth, "new_address")                                                     \
    X(cardVersion, kVersionWidth, "card_version")                                                  \
    X(authDep, kAuthDepWidth, "authority_code")                                                    \
    X(relatedItem, kGetterWidth, "related_item")                                                   \
    X(oldIdNumber, kGetterWidth, "old_id_number")                                                  \
    X(passNumber, kGetterWidth, "pass_number")                                                     \
    X(issueCount, kGetterWidth, "issue_count")

enum class CardSlot : int {
#define X(slot, width, field) slot,
    CARD_SLOTS(X)
#undef X
        Count
};

constexpr int kCardSlotCount = static_cast<int>(CardSlot::Count);

struct CardRecord {
#define X(slot, width, field) char slot[width];
    CARD_SLOTS(X)
#undef X
    int32_t status[kCardSlotCount]; // indexed by CardSlot
};

// A slot seen from outside: its storage and width.
struct SlotView {
    char* text;
    size_t width;
};
SlotView Slot(CardRecord& record, CardSlot slot);
const char* SlotText(const CardRecord& record, CardSlot slot);

constexpr size_t SlotWidth(CardSlot slot) {
    switch (slot) {
#define X(name, width, field)                                                                      \
    case CardSlot::name:                                                                           \
        return width;
        CARD_SLOTS(X)
#undef X
    case CardSlot::Count:
        break;
    }
    return 0;
}

// The slot's stable English name (CARD_SLOTS' field column).
constexpr const char* SlotField(CardSlot slot) {
    switch (slot) {
#define X(name, width, field)                                                                      \
    case CardSlot::name:                                                                           \
        return field;
        CARD_SLOTS(X)
#undef X
    case CardSlot::Count:
        break;
    }
    return "";
}

namespace card_record_detail {

constexpr bool SameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// A program reading the fields by name must never find two under one name.
constexpr bool FieldNamesDistinct() {
    for (int i = 0; i < kCardSlotCount; i++) {
        for (int j = i + 1; j < kCardSlotCount; j++) {
            if (SameText(SlotField(static_cast<CardSlot>(i)), SlotField(static_cast<CardSlot>(j))))
                return false;
        }
    }
    return true;
}
static_assert(FieldNamesDistinct());

} // namespace card_record_detail

// One getter call of a read: which entry point fills which slot.
struct GetterStep {
    ReaderEntry entry;
    CardSlot slot;
};

// Every kind starts with these two, then calls its own getters in its order.
inline constexpr GetterStep kCommonSteps[] = {
    {ReaderEntry::GetCardType, CardSlot::cardType},
    {ReaderEntry::GetBmpPath, CardSlot::photoPath},
};

// Both resident codes fetch the same slots.
inline constexpr GetterStep kResidentSteps[] = {
    {ReaderEntry::GetName, CardSlot::name},       {ReaderEntry::GetSex, CardSlot::sex},
    {ReaderEntry::GetFolk, CardSlot::nation},     {ReaderEntry::GetSexGB, CardSlot::sexGB},
    {ReaderEntry::GetFolkGB, CardSlot::nationGB}, {ReaderEntry::GetBirth, CardSlot::birth},
    {ReaderEntry::GetAddr, CardSlot::address},    {ReaderEntry::GetIDNum, CardSlot::idNumber},
    {ReaderEntry::GetDep, CardSlot::authority},   {ReaderEntry::GetBegin, CardSlot::validFrom},
    {ReaderEntry::GetEnd, CardSlot::validUntil},  {ReaderEntry::GetNewAddr, CardSlot::newAddress},
};

inline constexpr GetterStep kForeignSteps[] = {
    {ReaderEntry::FID_GetEnName, CardSlot::englishName},
    {ReaderEntry::FID_GetChName, CardSlot::name},
    {ReaderEntry::FID_GetNationality, CardSlot::nation},
    {ReaderEntry::FID_GetChNationality, CardSlot::nationGB},
    {ReaderEntry::FID_GetSex, CardSlot::sex},
    {ReaderEntry::FID_GetSexGB, CardSlot::sexGB},
    {ReaderEntry::FID_GetBirth, CardSlot::birth},
    {ReaderEntry::FID_GetIDNum, CardSlot::idNumber},
    {ReaderEntry::FID_GetDep, CardSlot::authority},
    {ReaderEntry::FID_GetBegin, CardSlot::validFrom},
    {ReaderEntry::FID_GetEnd, CardSlot::validUntil},
    {ReaderEntry::FID_GetVersion, CardSlot::cardVersion},
    {ReaderEntry::FID_GetAuthDep, CardSlot::authDep},
    {ReaderEntry::FID_GetOldVerRele, CardSlot::relatedItem},
    {ReaderEntry::FID_GetIDNumOld, CardSlot::oldIdNumber},
};

inline constexpr GetterStep kPermitSteps[] = {
    {ReaderEntry::GID_GetName, CardSlot::name},
    {ReaderEntry::GID_GetSex, CardSlot::sex},
    {ReaderEntry::GID_GetSexGB, CardSlot::sexGB},
    {ReaderEntry::GID_GetBirth, CardSlot::birth},
    {ReaderEntry::GID_GetAddr, CardSlot::address},
    {ReaderEntry::GID_GetIDNum, CardSlot::idNumber},
    {ReaderEntry::GID_GetDep, CardSlot::authority},
    {ReaderEntry::GID_GetBegin, CardSlot::validFrom},
    {ReaderEntry::GID_GetEnd, CardSlot::validUntil},
    {ReaderEntry::GID_GetPassPortId, CardSlot::passNumber},
    {ReaderEntry::GID_SignCount, CardSlot::issueCount},
};

// The kind's own getters; empty for a code that names no kind.
constexpr std::span<const GetterStep> KindSteps(CardKind kind) {
    switch (kind) {
    case CardKind::ResidentId:
    case CardKind::ResidentIdFingerprint:
        return kResidentSteps;
    case CardKind::ForeignPermanentResident:
        return kForeignSteps;
    case CardKind::HmtResidencePermit:
        return kPermitSteps;
    }
    return {};
}

constexpr bool IsCardKind(int32_t code) {
    return code >= static_cast<int32_t>(CardKind::ResidentId) &&
           code <= static_cast<int32_t>(CardKind::HmtResidencePermit);
}

// Every getter receives a buffer of the width the library contract gives it.
constexpr bool StepsMatchWidths(std::span<const GetterStep> steps) {
    for (const GetterStep& step : steps) {
        if (EntryInfo(step.entry).shape != EntryShape::Getter ||
            EntryInfo(step.entry).width != SlotWidth(step.slot))
            return false;
    }
    return true;
}
static_assert(StepsMatchWidths(kCommonSteps) && StepsMatchWidths(kResidentSteps) &&
              StepsMatchWidths(kForeignSteps) && StepsMatchWidths(kPermitSteps));
