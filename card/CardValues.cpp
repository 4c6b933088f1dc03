#include "card/CardValues.h"

#include <cstring>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

// The number of `count` digits at `text`.
int Number(const char* text, int count) {
    int value = 0;
    for (int i = 0; i < count; i++)
        value = value * 10 + (text[i] - '0');
    return value;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The text of `width` bytes is exactly `length` bytes long: its NUL follows.
bool HasLength(const char* text, size_t width, size_t length) {
    return length < width && strnlen(text, width) == length;
}

std::optional<CountryCode> CountryOf(const char (&code)[kGetterWidth]) {
    if (!HasLength(code, kGetterWidth, 3) || !IsUpper(code[0]) || !IsUpper(code[1]) ||
        !IsUpper(code[2]))
        return std::nullopt;
    CountryCode country = {};
    memcpy(country.text, code, 3);
    return country;
}

// Up to nine digits, so that it fits; a leading zero as the card writes it ("01").
std::optional<uint32_t> CountOf(const char (&text)[kGetterWidth]) {
    size_t length = strnlen(text, kGetterWidth);
    if (length == 0 || length > 9 || length == kGetterWidth)
        return std::nullopt;
    for (size_t i = 0; i < length; i++) {
        if (!IsDigit(text[i]))
            return std::nullopt;
    }
    return static_cast<uint32_t>(Number(text, static_cast<int>(length)));
}

bool IsResident(CardKind kind) {
    return kind == CardKind::ResidentId || kind == CardKind::ResidentIdFingerprint;
}

} // namespace

bool KindCarries(CardKind kind, CardSlot slot) {
    for (const GetterStep& step : KindSteps(kind)) {
        if (step.slot == slot)
            return true;
    }
    return false;
}

const char* KindWord(CardKind kind) {
    switch (kind) {
    case CardKind::ResidentId:
        return "resident_id";
    case CardKind::ResidentIdFingerprint:
        return "resident_id_fingerprint";
    case CardKind::ForeignPermanentResident:
        return "foreign_permanent_resident";
    case CardKind::HmtResidencePermit:
        return "hmt_residence_permit";
    }
    return "";
}

const char* SexWord(const char (&code)[kGetterWidth]) {
    if (!HasLength(code, kGetterWidth, 1))
        return nullptr;
    switch (code[0]) {
    case '1':
        return "male";
    case '2':
        return "female";
    case '0':
        return "unknown";
    case '9':
        return "unstated";
    }
    return nullptr;
}

std::optional<IsoDate> IsoDateOf(const char (&date)[kGetterWidth]) {
    if (!HasLength(date, kGetterWidth, 8))
        return std::nullopt;
    for (int i = 0; i < 8; i++) {
        if (!IsDigit(date[i]))
            return std::nullopt;
    }
    int year = Number(date, 4), month = Number(date + 4, 2), day = Number(date + 6, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    IsoDate iso = {};
    memcpy(iso.text, date, 4);
    iso.text[4] = '-';
    memcpy(iso.text + 5, date + 4, 2);
    iso.text[7] = '-';
    memcpy(iso.text + 8, date + 6, 2);
    return iso;
}

// The word and its NUL, five bytes: a word that goes on is no mark.
bool IsLongTerm(const char (&validUntil)[kGetterWidth]) {
    return memcmp(validUntil, kLongTerm, sizeof(kLongTerm)) == 0;
}

CardValues CardValuesOf(CardKind kind, const CardRecord& record) {
    CardValues values = {};
    values.kind = KindWord(kind);
    values.sex = SexWord(record.sex);
    values.birthDate = IsoDateOf(record.birth);
    values.validFrom = IsoDateOf(record.validFrom);
    values.longTerm = IsLongTerm(record.validUntil);
    if (!values.longTerm)
        values.validUntil = IsoDateOf(record.validUntil);
    values.ethnicGroup = IsResident(kind);
    // The foreign card's nation slot holds its country; no other kind's does.
    if (kind == CardKind::ForeignPermanentResident)
        values.nationality = CountryOf(record.nation);
    if (KindCarries(kind, CardSlot::issueCount))
        values.issueCount = CountOf(record.issueCount);
    return values;
}
