#include "fuzz/CardTextChecks.h"

#include "card/CardTexts.h"
#include "fuzz/FuzzCheck.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr char kLongTerm[] = "长期";

std::string_view SlotString(const char* slot, size_t width) {
    return std::string_view(slot, strnlen(slot, width));
}

// The text held in a FixedText, which must end inside its storage.
template <size_t N> std::string_view Text(const FixedText<N>& out, const char* what) {
    const void* nul = memchr(out.text, 0, N);
    Require(nul != nullptr, "NUL inside the text's storage", what);
    return std::string_view(out.text, static_cast<const char*>(nul) - out.text);
}

// What storage of `capacity` bytes keeps of `whole` when it cuts at its end.
std::string_view Kept(std::string_view whole, size_t capacity) {
    return whole.substr(0, capacity - 1);
}

// Bytes [pos, pos + count) of a date slot, ending early at a NUL.
std::string Piece(const char* date, size_t pos, size_t count) {
    std::string out;
    for (size_t i = pos; i < pos + count && date[i] != '\0'; i++)
        out += date[i];
    return out;
}

std::string Dotted(const char* date) {
    return Piece(date, 0, 4) + "." + Piece(date, 4, 2) + "." + Piece(date, 6, 2);
}

// A date slot copied to a heap block of exactly its width, so that a read
// past the slot is AddressSanitizer's to report.
struct HeapDate {
    char bytes[kGetterWidth];
};

std::unique_ptr<HeapDate> HeapCopy(const char (&slot)[kGetterWidth]) {
    auto copy = std::make_unique<HeapDate>();
    memcpy(copy->bytes, slot, kGetterWidth);
    return copy;
}

void CheckBirthDate(const CardRecord& record) {
    std::unique_ptr<HeapDate> birth = HeapCopy(record.birth);
    BirthText out = FormatBirthDate(birth->bytes);
    std::string expected = Piece(record.birth, 0, 4) + " 年 " + Piece(record.birth, 4, 2) + " 月 " +
                           Piece(record.birth, 6, 2) + " 日";
    RequireEqual(Kept(expected, BirthText::kCapacity), Text(out, "birth date"), "birth date");
}

void CheckValidity(const CardRecord& record) {
    std::unique_ptr<HeapDate> from = HeapCopy(record.validFrom);
    std::unique_ptr<HeapDate> until = HeapCopy(record.validUntil);
    ValidityText out = FormatValidity(from->bytes, until->bytes);
    std::string_view text = Text(out, "validity");

    // Long-term for the word and its NUL only: a longer text is cut as a date.
    bool longTerm = memcmp(record.validUntil, kLongTerm, sizeof(kLongTerm)) == 0;
    std::string suffix = std::string(" - ") + kLongTerm;
    bool shownLongTerm =
        text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
    RequireEqual(longTerm, shownLongTerm, "long-term shown exactly when the end is the word");

    std::string expected =
        Dotted(record.validFrom) + " - " + (longTerm ? kLongTerm : Dotted(record.validUntil));
    RequireEqual(Kept(expected, ValidityText::kCapacity), text, "validity");
}

// The slots each kind's summary shows, in order.
struct InfoArgs {
    const CardSlot* slots;
    size_t count;
};

InfoArgs CardInfoArgs(CardKind kind) {
    static const CardSlot resident[] = {CardSlot::cardType};
    static const CardSlot foreign[] = {CardSlot::cardType, CardSlot::englishName,
                                       CardSlot::cardVersion, CardSlot::relatedItem,
                                       CardSlot::oldIdNumber};
    static const CardSlot permit[] = {CardSlot::cardType, CardSlot::passNumber,
                                      CardSlot::issueCount};
    switch (kind) {
    case CardKind::ResidentId:
    case CardKind::ResidentIdFingerprint:
        return {resident, 1};
    case CardKind::ForeignPermanentResident:
        return {foreign, 5};
    case CardKind::HmtResidencePermit:
        return {permit, 3};
    }
    return {nullptr, 0};
}

// The template is ours, so it is measured with every slot empty; the summary
// of a real record must be that plus exactly the slot texts, in order.
void CheckCardInfo(CardKind kind, const CardRecord& record, bool fromReadCard) {
    static const CardRecord empty{};
    CardInfoText bare = FormatCardInfo(kind, empty);
    CardInfoText out = FormatCardInfo(kind, record);
    std::string_view text = Text(out, "card info");

    InfoArgs args = CardInfoArgs(kind);
    size_t whole = Text(bare, "card info of an empty record").size();
    for (size_t i = 0; i < args.count; i++)
        whole += strnlen(SlotText(record, args.slots[i]), SlotWidth(args.slots[i]));
    if (fromReadCard)
        Require(whole < CardInfoText::kCapacity, "card info fits its storage");
    size_t kept = whole < CardInfoText::kCapacity ? whole : CardInfoText::kCapacity - 1;
    RequireEqual(kept, text.size(), "card info length");
    if (kept < whole)
        return;

    size_t pos = 0;
    for (size_t i = 0; i < args.count; i++) {
        std::string_view arg =
            SlotString(SlotText(record, args.slots[i]), SlotWidth(args.slots[i]));
        size_t found = text.find(arg, pos);
        Require(found != std::string_view::npos, "card info holds its slots in order");
        pos = found + arg.size();
    }

    // Both resident codes share every slot; only this line tells them apart.
    if (kind == CardKind::ResidentId || kind == CardKind::ResidentIdFingerprint) {
        std::string_view line = kind == CardKind::ResidentId ? "无指纹数据" : "有指纹数据";
        Require(text.size() >= line.size() && text.substr(text.size() - line.size()) == line,
                "resident card info ends with its fingerprint line");
    }
}

// Lines in a dump: the two common getters plus the kind's own.
size_t DumpLineCount(CardKind kind) {
    switch (kind) {
    case CardKind::ResidentId:
    case CardKind::ResidentIdFingerprint:
        return 14;
    case CardKind::ForeignPermanentResident:
        return 17;
    case CardKind::HmtResidencePermit:
        return 13;
    }
    return 2;
}

std::string DumpLine(const CardRecord& record, const GetterStep& step) {
    return std::string("  ") + EntryInfo(step.entry).name +
           " return=" + std::to_string(record.status[static_cast<int>(step.slot)]) +
           ",pbuf=" + std::string(SlotString(SlotText(record, step.slot), SlotWidth(step.slot))) +
           "\r\n";
}

void CheckDump(CardKind kind, const CardRecord& record, bool fromReadCard) {
    DumpText out = FormatDump(kind, record);
    std::string_view text = Text(out, "dump");

    std::span<const GetterStep> kindSteps = KindSteps(kind);
    RequireEqual(DumpLineCount(kind), std::size(kCommonSteps) + kindSteps.size(),
                 "dump lines for the kind");
    size_t whole = 0;
    std::string_view rest = text;
    auto checkLine = [&](const GetterStep& step) {
        std::string line = DumpLine(record, step);
        whole += line.size();
        // A cut dump ends inside a line, and nothing follows.
        std::string_view expected = std::string_view(line).substr(0, rest.size());
        RequireEqual(expected, rest.substr(0, expected.size()), "dump line",
                     EntryInfo(step.entry).name);
        rest.remove_prefix(expected.size());
    };
    for (const GetterStep& step : kCommonSteps)
        checkLine(step);
    for (const GetterStep& step : kindSteps)
        checkLine(step);
    RequireEqual(std::string_view(), rest, "nothing after the last getter's line");
    if (fromReadCard)
        Require(whole < DumpText::kCapacity, "dump fits its storage");
    RequireEqual(whole < DumpText::kCapacity ? whole : DumpText::kCapacity - 1, text.size(),
                 "dump length");
}

} // namespace

void CheckCardTexts(CardKind kind, const CardRecord& record, bool fromReadCard) {
    CheckBirthDate(record);
    CheckValidity(record);
    CheckCardInfo(kind, record, fromReadCard);
    CheckDump(kind, record, fromReadCard);
}
