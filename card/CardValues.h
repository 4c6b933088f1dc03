#pragma once
// A card's fields as values a program can use without knowing the library's
// texts: ISO 8601 dates, the long-term mark, the sex and the kind as words,
// the nationality code. Nothing is guessed: a text that is not what it
// should be gives no value, and stays as it was in the record.

#include "card/CardRecord.h"

#include <cstdint>
#include <optional>

// "YYYY-MM-DD" and its NUL.
struct IsoDate {
    char text[11];
};

// ISO 3166-1 alpha-3 ("CAN") and its NUL.
struct CountryCode {
    char text[4];
};

struct CardValues {
    const char* kind;                 // KindWord
    const char* sex;                  // SexWord; null for a code of no meaning
    std::optional<IsoDate> birthDate; // null when the text is no calendar date
    std::optional<IsoDate> validFrom;
    std::optional<IsoDate> validUntil;      // null when long-term, or no date
    bool longTerm;                          // valid until is the long-term mark 长期
    bool ethnicGroup;                       // the nation slots hold an ethnic group
    std::optional<CountryCode> nationality; // foreign card: the code it carries
    std::optional<uint32_t> issueCount;     // residence permit: a plain number
};

CardValues CardValuesOf(CardKind kind, const CardRecord& record);

// Whether a read of `kind` fills `slot`: one of the kind's getter steps
// (CardRecord.h) writes it.
bool KindCarries(CardKind kind, CardSlot slot);

// "resident_id", "resident_id_fingerprint", "foreign_permanent_resident",
// "hmt_residence_permit"; empty for a code that names no kind.
const char* KindWord(CardKind kind);

// The sex code's word: "1" male, "2" female, "0" unknown, "9" unstated
// (the national code of the sexes); null for any other text.
const char* SexWord(const char (&code)[kGetterWidth]);

// The library's YYYYMMDD as YYYY-MM-DD: eight digits and nothing after them,
// a day that the month of that year has (the Gregorian leap years), year
// 0001 on.
std::optional<IsoDate> IsoDateOf(const char (&date)[kGetterWidth]);

// The long-term mark a card that does not expire carries as its end of
// validity.
inline constexpr char kLongTerm[] = "长期";

// The exact text kLongTerm and its NUL.
bool IsLongTerm(const char (&validUntil)[kGetterWidth]);
