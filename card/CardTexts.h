#pragma once
// The texts the main dialog shows for a record, as GBK bytes.

#include "card/ByteText.h"
#include "card/CardRecord.h"

#include <string>

namespace card_texts_detail {

constexpr size_t kStatusDigits = 11; // "-2147483648"

constexpr size_t DumpLineMax(const GetterStep& step) {
    // "  %s return=%d,pbuf=%s\r\n"
    return 2 + std::char_traits<char>::length(EntryInfo(step.entry).name) + 8 + kStatusDigits + 6 +
           (SlotWidth(step.slot) - 1) + 2;
}

constexpr size_t DumpMax(std::span<const GetterStep> steps) {
    size_t total = 0;
    for (const GetterStep& step : kCommonSteps)
        total += DumpLineMax(step);
    for (const GetterStep& step : steps)
        total += DumpLineMax(step);
    return total;
}

constexpr size_t Max(size_t a, size_t b) {
    return a > b ? a : b;
}

} // namespace card_texts_detail

// Room for the whole dump of any kind with every slot full: a cut dump would
// drop the lines that matter most when something goes wrong.
constexpr size_t kDumpCapacity =
    card_texts_detail::Max(card_texts_detail::Max(card_texts_detail::DumpMax(kResidentSteps),
                                                  card_texts_detail::DumpMax(kForeignSteps)),
                           card_texts_detail::DumpMax(kPermitSteps)) +
    1;

// The foreign card's summary is the longest: its template plus four full
// slots and the version.
constexpr size_t kCardInfoCapacity = 128 + 4 * (kGetterWidth - 1) + (kVersionWidth - 1) + 1;

using BirthText = FixedText<256>;
using ValidityText = FixedText<50>;
using CardInfoText = FixedText<kCardInfoCapacity>;
using DumpText = FixedText<kDumpCapacity>;

// "YYYY 年 MM 月 DD 日" from the date's byte positions.
BirthText FormatBirthDate(const char (&birth)[kGetterWidth]);

// "YYYY.MM.DD - YYYY.MM.DD", or "YYYY.MM.DD - 长期" for a long-term card.
ValidityText FormatValidity(const char (&validFrom)[kGetterWidth],
                            const char (&validUntil)[kGetterWidth]);

// Card type, fingerprint data and the fields only foreign cards and permits carry.
CardInfoText FormatCardInfo(CardKind kind, const CardRecord& record);

// One line per getter the read called: its name, status and text.
DumpText FormatDump(CardKind kind, const CardRecord& record);
