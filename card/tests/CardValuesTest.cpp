#include "card/CardValues.h"

#include "card/tests/SlotBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Text = char[kGetterWidth];

std::string DateOrNull(const std::optional<IsoDate>& date) {
    return date ? date->text : "null";
}

TEST(CardValuesTest, IsoDates) {
    const struct Case {
        const char* label;
        std::string text;
        const char* expected; // "null": no date
    } cases[] = {
        {"ordinary", "19870422", "1987-04-22"},
        {"first day of the year", "20000101", "2000-01-01"},
        {"last day of the year", "20351231", "2035-12-31"},
        {"Feb 29 of a leap year", "20240229", "2024-02-29"},
        {"Feb 29 of a year divisible by 400", "20000229", "2000-02-29"},
        {"Feb 29 of a non-leap year", "20230229", "null"},
        {"Feb 29 of a century not divisible by 400", "19000229", "null"},
        {"April 31", "20230431", "null"},
        {"month 13", "20231301", "null"},
        {"month 00", "20230001", "null"},
        {"day 00", "20230100", "null"},
        {"year 0000", "00000101", "null"},
        {"year 0001", "00010101", "0001-01-01"},
        {"long-term mark", "长期", "null"},
        {"empty", "", "null"},
        {"seven digits", "1987042", "null"},
        {"nine digits", "198704221", "null"},
        {"a date and text after it", "19870422X", "null"},
        {"a letter inside", "1987O422", "null"},
        {"separators", "1987-4-22", "null"},
        {"spaces around", " 19870422", "null"},
        {"NUL inside, digits after",
         std::string("1987\0"
                     "0422",
                     9),
         "null"},
        {"the whole slot digits", std::string(kGetterWidth, '1'), "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Text text;
        SetSlot(text, c.text);
        EXPECT_EQ(DateOrNull(IsoDateOf(text)), c.expected);
    }
}

TEST(CardValuesTest, LongTermOnlyForTheExactMark) {
    const struct Case {
        const char* label;
        std::string text;
        bool longTerm;
    } cases[] = {
        {"the mark", "长期", true},     {"the mark's bytes", "\xB3\xA4\xC6\xDA", true},
        {"a date", "20350610", false},  {"the mark and more", "长期有效", false},
        {"half the mark", "长", false}, {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Text text;
        SetSlot(text, c.text);
        EXPECT_EQ(IsLongTerm(text), c.longTerm);
    }
}

TEST(CardValuesTest, SexWords) {
    const struct Case {
        std::string code;
        const char* word; // null: no word
    } cases[] = {
        {"1", "male"}, {"2", "female"}, {"0", "unknown"}, {"9", "unstated"}, {"3", nullptr},
        {"", nullptr}, {"12", nullptr}, {"男", nullptr},  {"M", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Text text;
        SetSlot(text, c.code);
        EXPECT_STREQ(SexWord(text), c.word);
    }
}

// One card of each kind as the simulated library fills it (sim/SampleCards.cpp),
// with the values a form gets from it.
struct KindCase {
    CardKind kind;
    const char* sex;
    const char* birth;
    const char* until;
    const char* nation;
    const char* issueCount;
    const char* kindWord;
    const char* sexWord;
    const char* birthDate;
    const char* validUntil;
    bool longTerm;
    bool ethnicGroup;
    const char* nationality; // "null": none
    long issueCountValue;    // -1: none
};

const KindCase kKindCases[] = {
    {CardKind::ResidentId, "1", "19870422", "20350610", "01", "", "resident_id", "male",
     "1987-04-22", "2035-06-10", false, true, "null", -1},
    {CardKind::ResidentIdFingerprint, "2", "19580912", "长期", "08", "", "resident_id_fingerprint",
     "female", "1958-09-12", "null", true, true, "null", -1},
    {CardKind::ForeignPermanentResident, "2", "19850314", "20330531", "CAN", "",
     "foreign_permanent_resident", "female", "1985-03-14", "2033-05-31", false, false, "CAN", -1},
    {CardKind::HmtResidencePermit, "9", "19920607", "20290915", "", "01", "hmt_residence_permit",
     "unstated", "1992-06-07", "2029-09-15", false, false, "null", 1},
};

TEST(CardValuesTest, EachKind) {
    for (const KindCase& c : kKindCases) {
        SCOPED_TRACE(c.kindWord);
        CardRecord record = {};
        SetSlot(record.sex, c.sex);
        SetSlot(record.birth, c.birth);
        SetSlot(record.validFrom, "20150610");
        SetSlot(record.validUntil, c.until);
        SetSlot(record.nation, c.nation);
        SetSlot(record.issueCount, c.issueCount);
        CardValues values = CardValuesOf(c.kind, record);
        EXPECT_STREQ(values.kind, c.kindWord);
        EXPECT_STREQ(values.sex, c.sexWord);
        EXPECT_EQ(DateOrNull(values.birthDate), c.birthDate);
        EXPECT_EQ(DateOrNull(values.validFrom), "2015-06-10");
        EXPECT_EQ(DateOrNull(values.validUntil), c.validUntil);
        EXPECT_EQ(values.longTerm, c.longTerm);
        EXPECT_EQ(values.ethnicGroup, c.ethnicGroup);
        EXPECT_EQ(values.nationality ? values.nationality->text : "null",
                  std::string(c.nationality));
        EXPECT_EQ(values.issueCount ? static_cast<long>(*values.issueCount) : -1,
                  c.issueCountValue);
    }
}

// The nationality only from the foreign card, and only a code of three
// capital letters; the count only from the permit, and only a plain number.
TEST(CardValuesTest, NothingGuessed) {
    const struct Case {
        const char* label;
        CardKind kind;
        std::string nation, issueCount;
        const char* nationality;
        long count;
    } cases[] = {
        {"resident's ethnic code is no country", CardKind::ResidentId, "CAN", "01", "null", -1},
        {"lower case", CardKind::ForeignPermanentResident, "can", "", "null", -1},
        {"two letters", CardKind::ForeignPermanentResident, "CA", "", "null", -1},
        {"four letters", CardKind::ForeignPermanentResident, "CANA", "", "null", -1},
        {"the Chinese name", CardKind::ForeignPermanentResident, "加拿大", "", "null", -1},
        {"digits", CardKind::ForeignPermanentResident, "124", "", "null", -1},
        {"count with a sign", CardKind::HmtResidencePermit, "", "+1", "null", -1},
        {"empty count", CardKind::HmtResidencePermit, "", "", "null", -1},
        {"count of nine digits", CardKind::HmtResidencePermit, "", "999999999", "null", 999999999},
        {"count of ten digits", CardKind::HmtResidencePermit, "", "1234567890", "null", -1},
        {"count 00", CardKind::HmtResidencePermit, "", "00", "null", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CardRecord record = {};
        SetSlot(record.nation, c.nation);
        SetSlot(record.issueCount, c.issueCount);
        CardValues values = CardValuesOf(c.kind, record);
        EXPECT_EQ(values.nationality ? values.nationality->text : "null",
                  std::string(c.nationality));
        EXPECT_EQ(values.issueCount ? static_cast<long>(*values.issueCount) : -1, c.count);
    }
}

TEST(CardValuesTest, KindCarriesFollowsTheGetterSteps) {
    EXPECT_TRUE(KindCarries(CardKind::ForeignPermanentResident, CardSlot::englishName));
    EXPECT_FALSE(KindCarries(CardKind::ResidentId, CardSlot::englishName));
    EXPECT_TRUE(KindCarries(CardKind::HmtResidencePermit, CardSlot::passNumber));
    EXPECT_FALSE(KindCarries(CardKind::ForeignPermanentResident, CardSlot::address));
    EXPECT_TRUE(KindCarries(CardKind::ResidentIdFingerprint, CardSlot::address));
    EXPECT_FALSE(KindCarries(static_cast<CardKind>(0), CardSlot::name));
}

} // namespace
