#include "card/CardTexts.h"

#include "card/CardValues.h"

#include <cstring>

namespace {

constexpr char kResidentInfo[] = "身份证--类型标识：%.*s \r\n无指纹数据";
constexpr char kResidentFingerprintInfo[] = "身份证--类型标识：%.*s \r\n有指纹数据";
constexpr char kForeignInfo[] = "外国人永居证--类型标识：%.*s \r\n英文姓名：%.*s "
                                "\r\n证件版本号：%.*s   关联项：%.*s \r\n旧证件号：%.*s";
constexpr char kPermitInfo[] = "港澳台证--类型标识：%.*s \r\n通行证号码：%.*s \r\n签发次数：%.*s";
static_assert(sizeof(kForeignInfo) <= 128 && sizeof(kPermitInfo) <= 128 &&
              sizeof(kResidentInfo) <= 128);

// Date pieces are cut by byte position, whatever the text's length.
ByteRun Year(const char (&date)[kGetterWidth]) {
    return SlotPiece(date, kGetterWidth, 0, 4);
}
ByteRun Month(const char (&date)[kGetterWidth]) {
    return SlotPiece(date, kGetterWidth, 4, 2);
}
ByteRun Day(const char (&date)[kGetterWidth]) {
    return SlotPiece(date, kGetterWidth, 6, 2);
}

int Len(ByteRun run) {
    return static_cast<int>(run.length);
}

void AppendDate(ValidityText& out, const char (&date)[kGetterWidth]) {
    AppendRun(out, Year(date));
    AppendText(out, ".");
    AppendRun(out, Month(date));
    AppendText(out, ".");
    AppendRun(out, Day(date));
}

// A slot's text as the two arguments of a "%.*s".
#define SLOT_ARG(record, slot) Len(SlotRun(record.slot, sizeof(record.slot))), record.slot

} // namespace

BirthText FormatBirthDate(const char (&birth)[kGetterWidth]) {
    BirthText out;
    ByteRun y = Year(birth), m = Month(birth), d = Day(birth);
    FormatInto(out.text, sizeof(out.text), "%.*s 年 %.*s 月 %.*s 日", Len(y), y.bytes, Len(m),
               m.bytes, Len(d), d.bytes);
    return out;
}

ValidityText FormatValidity(const char (&validFrom)[kGetterWidth],
                            const char (&validUntil)[kGetterWidth]) {
    ValidityText out;
    AppendDate(out, validFrom);
    if (IsLongTerm(validUntil)) {
        AppendText(out, " - ");
        AppendText(out, kLongTerm);
        return out;
    }
    AppendText(out, " - ");
    AppendDate(out, validUntil);
    return out;
}

CardInfoText FormatCardInfo(CardKind kind, const CardRecord& r) {
    CardInfoText out;
    switch (kind) {
    case CardKind::ResidentId:
        FormatInto(out.text, sizeof(out.text), kResidentInfo, SLOT_ARG(r, cardType));
        break;
    case CardKind::ResidentIdFingerprint:
        FormatInto(out.text, sizeof(out.text), kResidentFingerprintInfo, SLOT_ARG(r, cardType));
        break;
    case CardKind::ForeignPermanentResident:
        FormatInto(out.text, sizeof(out.text), kForeignInfo, SLOT_ARG(r, cardType),
                   SLOT_ARG(r, englishName), SLOT_ARG(r, cardVersion), SLOT_ARG(r, relatedItem),
                   SLOT_ARG(r, oldIdNumber));
        break;
    case CardKind::HmtResidencePermit:
        FormatInto(out.text, sizeof(out.text), kPermitInfo, SLOT_ARG(r, cardType),
                   SLOT_ARG(r, passNumber), SLOT_ARG(r, issueCount));
        break;
    }
    return out;
}

namespace {

void AppendDumpLines(DumpText& out, const CardRecord& record, std::span<const GetterStep> steps) {
    for (const GetterStep& step : steps) {
        size_t used = strlen(out.text);
        const char* text = SlotText(record, step.slot);
        ByteRun run = SlotRun(text, SlotWidth(step.slot));
        FormatInto(out.text + used, sizeof(out.text) - used, "  %s return=%d,pbuf=%.*s\r\n",
                   EntryInfo(step.entry).name, record.status[static_cast<int>(step.slot)], Len(run),
                   run.bytes);
    }
}

} // namespace

DumpText FormatDump(CardKind kind, const CardRecord& record) {
    DumpText out;
    AppendDumpLines(out, record, kCommonSteps);
    AppendDumpLines(out, record, KindSteps(kind));
    return out;
}
