#include "sim/SampleCards.h"

namespace {

enum class Family { Every, Resident, Foreign, Permit };

struct GetterField {
    ReaderEntry entry;
    Family family;
    CardSlot slot;
};

// Which field each getter reads, as the library sees it. Written apart from
// the program's step tables on purpose: a read through those tables is then
// checked against an independent answer.
constexpr GetterField kGetterFields[] = {
    {ReaderEntry::GetCardType, Family::Every, CardSlot::cardType},
    {ReaderEntry::GetName, Family::Resident, CardSlot::name},
    {ReaderEntry::GetSex, Family::Resident, CardSlot::sex},
    {ReaderEntry::GetSexGB, Family::Resident, CardSlot::sexGB},
    {ReaderEntry::GetFolk, Family::Resident, CardSlot::nation},
    {ReaderEntry::GetFolkGB, Family::Resident, CardSlot::nationGB},
    {ReaderEntry::GetBirth, Family::Resident, CardSlot::birth},
    {ReaderEntry::GetAddr, Family::Resident, CardSlot::address},
    {ReaderEntry::GetIDNum, Family::Resident, CardSlot::idNumber},
    {ReaderEntry::GetDep, Family::Resident, CardSlot::authority},
    {ReaderEntry::GetBegin, Family::Resident, CardSlot::validFrom},
    {ReaderEntry::GetEnd, Family::Resident, CardSlot::validUntil},
    {ReaderEntry::GetNewAddr, Family::Resident, CardSlot::newAddress},
    {ReaderEntry::FID_GetEnName, Family::Foreign, CardSlot::englishName},
    {ReaderEntry::FID_GetChName, Family::Foreign, CardSlot::name},
    {ReaderEntry::FID_GetSex, Family::Foreign, CardSlot::sex},
    {ReaderEntry::FID_GetSexGB, Family::Foreign, CardSlot::sexGB},
    {ReaderEntry::FID_GetNationality, Family::Foreign, CardSlot::nation},
    {ReaderEntry::FID_GetChNationality, Family::Foreign, CardSlot::nationGB},
    {ReaderEntry::FID_GetBirth, Family::Foreign, CardSlot::birth},
    {ReaderEntry::FID_GetIDNum, Family::Foreign, CardSlot::idNumber},
    {ReaderEntry::FID_GetDep, Family::Foreign, CardSlot::authority},
    {ReaderEntry::FID_GetBegin, Family::Foreign, CardSlot::validFrom},
    {ReaderEntry::FID_GetEnd, Family::Foreign, CardSlot::validUntil},
    {ReaderEntry::FID_GetVersion, Family::Foreign, CardSlot::cardVersion},
    {ReaderEntry::FID_GetAuthDep, Family::Foreign, CardSlot::authDep},
    {ReaderEntry::FID_GetOldVerRele, Family::Foreign, CardSlot::relatedItem},
    {ReaderEntry::FID_GetIDNumOld, Family::Foreign, CardSlot::oldIdNumber},
    {ReaderEntry::GID_GetName, Family::Permit, CardSlot::name},
    {ReaderEntry::GID_GetSex, Family::Permit, CardSlot::sex},
    {ReaderEntry::GID_GetSexGB, Family::Permit, CardSlot::sexGB},
    {ReaderEntry::GID_GetBirth, Family::Permit, CardSlot::birth},
    {ReaderEntry::GID_GetAddr, Family::Permit, CardSlot::address},
    {ReaderEntry::GID_GetIDNum, Family::Permit, CardSlot::idNumber},
    {ReaderEntry::GID_GetDep, Family::Permit, CardSlot::authority},
    {ReaderEntry::GID_GetBegin, Family::Permit, CardSlot::validFrom},
    {ReaderEntry::GID_GetEnd, Family::Permit, CardSlot::validUntil},
    {ReaderEntry::GID_GetPassPortId, Family::Permit, CardSlot::passNumber},
    {ReaderEntry::GID_SignCount, Family::Permit, CardSlot::issueCount},
};

Family FamilyOf(CardKind kind) {
    switch (kind) {
    case CardKind::ResidentId:
    case CardKind::ResidentIdFingerprint:
        return Family::Resident;
    case CardKind::ForeignPermanentResident:
        return Family::Foreign;
    case CardKind::HmtResidencePermit:
        return Family::Permit;
    }
    return Family::Every;
}

} // namespace

const SampleCard kResidentCard = {
    .kind = CardKind::ResidentId,
    .cardType = "0",
    .name = "李明轩",
    .sex = "1",
    .sexGB = "男",
    .nation = "01",
    .nationGB = "汉",
    .birth = "19870422",
    .address = "北京市海淀区学院路37号院5号楼2单元301室",
    .idNumber = "110108198704220318",
    .authority = "北京市公安局海淀分局",
    .validFrom = "20150610",
    .validUntil = "20350610",
    .photoBackground = 0x6FA8DC,
};

const SampleCard kFingerprintCard = {
    .kind = CardKind::ResidentIdFingerprint,
    .cardType = "0",
    .name = "王秀兰",
    .sex = "2",
    .sexGB = "女",
    .nation = "08",
    .nationGB = "壮",
    .birth = "19580912",
    .address = "广西壮族自治区南宁市青秀区民族大道100号",
    .idNumber = "450103195809120025",
    .authority = "南宁市公安局青秀分局",
    .validFrom = "20160301",
    .validUntil = "长期",
    .newAddress = "广西壮族自治区南宁市兴宁区朝阳路35号",
    .photoBackground = 0xE06666,
};

const SampleCard kForeignCard = {
    .kind = CardKind::ForeignPermanentResident,
    .cardType = "I",
    .name = "郝诺拉",
    .englishName = "HARTLEY NORA ELIZABETH",
    .sex = "2",
    .sexGB = "女",
    .nation = "CAN",
    .nationGB = "加拿大",
    .birth = "19850314",
    .idNumber = "931124198503140024",
    .authority = "中华人民共和国国家移民管理局",
    .validFrom = "20230601",
    .validUntil = "20330531",
    .cardVersion = "02",
    .authDep = "3100",
    .relatedItem = "1",
    .oldIdNumber = "CAN310085031421",
    .photoBackground = 0x93C47D,
};

const SampleCard kPermitCard = {
    .kind = CardKind::HmtResidencePermit,
    .cardType = "J",
    .name = "陈嘉欣",
    .sex = "2",
    .sexGB = "女",
    .birth = "19920607",
    .address = "广东省深圳市福田区福华三路168号",
    .idNumber = "810000199206070349",
    .authority = "深圳市公安局",
    .validFrom = "20240915",
    .validUntil = "20290915",
    .passNumber = "H60318472",
    .issueCount = "01",
    .photoBackground = 0xF6B26B,
};

const SampleCard& SampleCardOf(CardKind kind) {
    switch (kind) {
    case CardKind::ResidentId:
        return kResidentCard;
    case CardKind::ResidentIdFingerprint:
        return kFingerprintCard;
    case CardKind::ForeignPermanentResident:
        return kForeignCard;
    case CardKind::HmtResidencePermit:
        return kPermitCard;
    }
    return kResidentCard;
}

const char* SampleText(const SampleCard& card, CardSlot slot) {
    const char* text = nullptr;
    switch (slot) {
#define X(name, width, field)                                                                      \
    case CardSlot::name:                                                                           \
        text = card.name;                                                                          \
        break;
        CARD_SLOTS(X)
#undef X
    case CardSlot::Count:
        break;
    }
    return text ? text : "";
}

const char* SampleAnswer(const SampleCard& card, ReaderEntry entry) {
    Family family = FamilyOf(card.kind);
    for (const GetterField& field : kGetterFields) {
        if (field.entry != entry)
            continue;
        if (field.family != Family::Every && field.family != family)
            return "";
        return SampleText(card, field.slot);
    }
    return "";
}
