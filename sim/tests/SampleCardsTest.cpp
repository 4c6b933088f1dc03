// The sample cards themselves: numbers a real card could carry, texts that
// fit their slots, and kinds told apart.

#include "sim/SampleCards.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

const SampleCard* const kCards[] = {&kResidentCard, &kFingerprintCard, &kForeignCard, &kPermitCard};

// ISO 7064 MOD 11-2 over the first 17 digits: the character the 18th must be.
char CheckCharacter(const char* id) {
    static const int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; i++)
        sum += (id[i] - '0') * kWeights[i];
    int check = (12 - sum % 11) % 11;
    return check == 10 ? 'X' : static_cast<char>('0' + check);
}

bool IsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(SampleCards, IdNumbersCarryAValidCheckCharacter) {
    for (const SampleCard* card : kCards) {
        std::string id = SampleText(*card, CardSlot::idNumber);
        SCOPED_TRACE(id);
        ASSERT_EQ(18u, id.size());
        EXPECT_TRUE(IsDigits(id.substr(0, 17))) << "first 17 are digits";
        EXPECT_EQ(CheckCharacter(id.c_str()), id[17]);
        EXPECT_EQ(std::string(SampleText(*card, CardSlot::birth)), id.substr(6, 8))
            << "birth date inside the number";
    }
}

TEST(SampleCards, CheckCharacterCatchesAnyChangedDigit) {
    // The checker above must reject a number with one digit off, or the test
    // before it proves nothing.
    for (const SampleCard* card : kCards) {
        std::string id = SampleText(*card, CardSlot::idNumber);
        for (size_t i = 0; i < 17; i++) {
            std::string changed = id;
            changed[i] = changed[i] == '9' ? '0' : static_cast<char>(changed[i] + 1);
            EXPECT_NE(CheckCharacter(changed.c_str()), id[17]) << changed;
        }
    }
}

TEST(SampleCards, DatesAndLongTermValidity) {
    const char kLongTerm[] = "长期";
    int longTerm = 0;
    for (const SampleCard* card : kCards) {
        SCOPED_TRACE(static_cast<int>(card->kind));
        std::string birth = SampleText(*card, CardSlot::birth);
        std::string from = SampleText(*card, CardSlot::validFrom);
        std::string until = SampleText(*card, CardSlot::validUntil);
        EXPECT_TRUE(IsDigits(birth) && birth.size() == 8) << birth;
        EXPECT_TRUE(IsDigits(from) && from.size() == 8) << from;
        EXPECT_LT(birth, from);
        if (until == kLongTerm) {
            longTerm++;
            continue;
        }
        EXPECT_TRUE(IsDigits(until) && until.size() == 8) << until;
        EXPECT_LT(from, until);
    }
    EXPECT_EQ(1, longTerm) << "cards valid long-term";
    EXPECT_EQ(0, memcmp("\xB3\xA4\xC6\xDA", kLongTerm, sizeof(kLongTerm))) << "GBK bytes";
}

TEST(SampleCards, TextsFitTheirSlotsAndKindsDiffer) {
    std::set<int> kinds;
    std::set<uint32_t> backgrounds;
    for (const SampleCard* card : kCards) {
        SCOPED_TRACE(static_cast<int>(card->kind));
        kinds.insert(static_cast<int>(card->kind));
        backgrounds.insert(card->photoBackground);
        EXPECT_EQ(card, &SampleCardOf(card->kind));
        for (int i = 0; i < kCardSlotCount; i++) {
            CardSlot slot = static_cast<CardSlot>(i);
            EXPECT_LT(strlen(SampleText(*card, slot)), SlotWidth(slot)) << "slot " << i;
        }
    }
    EXPECT_EQ(4u, kinds.size());
    EXPECT_EQ(4u, backgrounds.size()) << "each kind's photo has its own background";
}

} // namespace
