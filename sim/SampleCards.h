#pragma once
// The fictional cards the simulated reader finds, one per kind. Every field is
// a GBK text named after the record slot it ends up in; a field the kind does
// not carry is null.

#include "card/CardRecord.h"

#include <cstdint>

struct SampleCard {
    CardKind kind;
#define X(slot, width, field) const char* slot = nullptr;
    CARD_SLOTS(X)
#undef X
    // Background of the card's photo, 0xRRGGBB: each kind's picture differs.
    uint32_t photoBackground;
};

extern const SampleCard kResidentCard;
extern const SampleCard kFingerprintCard;
extern const SampleCard kForeignCard;
extern const SampleCard kPermitCard;

const SampleCard& SampleCardOf(CardKind kind);

// The card's text for a slot; empty when the card does not carry it.
const char* SampleText(const SampleCard& card, CardSlot slot);

// What the library's getter `entry` writes while `card` is in the reader:
// the field it reads, or empty when the getter belongs to another kind.
// The photo path is not card data: GetBmpPath answers where the photo goes.
const char* SampleAnswer(const SampleCard& card, ReaderEntry entry);
