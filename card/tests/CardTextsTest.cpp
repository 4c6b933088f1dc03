#include "card/CardTexts.h"

#include "card/tests/SlotBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using Date = char[kGetterWidth];

TEST(FormatBirthDate, CutsPiecesByBytePosition) {
    struct Case {
        const char* label;
        std::string birth;
        std::string expected;
    } cases[] = {
        {"full date", "19900307", "1990 年 03 月 07 日"},
        {"empty", "", " 年  月  日"},
        {"year only", "1990", "1990 年  月  日"},
        {"year and month", "199003", "1990 年 03 月  日"},
        {"longer text", "1990030799", "1990 年 03 月 07 日"},
        {"NUL inside the year",
         std::string("19\0\0"
                     "0307",
                     8),
         "19 年 03 月 07 日"},
        {"full slot", std::string(kGetterWidth - 1, '9'), "9999 年 99 月 99 日"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Date birth;
        SetSlot(birth, c.birth);
        EXPECT_EQ(Hex(FormatBirthDate(birth).text), Hex(c.expected));
    }
}

TEST(FormatBirthDate, EmptyTemplateBytes) {
    Date birth = {};
    // A space, 年, two spaces, 月, two spaces, 日.
    EXPECT_EQ(Hex(FormatBirthDate(birth).text), Hex(" \xC4\xEA  \xD4\xC2  \xC8\xD5"));
}

TEST(FormatValidity, DatesAndLongTerm) {
    struct Case {
        const char* label;
        std::string from, until;
        std::string expected;
    } cases[] = {
        {"two dates", "20200101", "20400101", "2020.01.01 - 2040.01.01"},
        {"long term", "20200101", "长期", "2020.01.01 - 长期"},
        {"long term bytes", "20200101", "\xB3\xA4\xC6\xDA", "2020.01.01 - \xB3\xA4\xC6\xDA"},
        {"both empty", "", "", ".. - .."},
        {"long term word goes on: cut like a date", "20200101", "长期XYZW",
         "2020.01.01 - 长期.XY.ZW"},
        {"first half of the word only", "20200101", "长", "2020.01.01 - 长.."},
        {"long term then NUL then bytes is still long term", "20200101",
         std::string("长期\0"
                     "123",
                     8),
         "2020.01.01 - 长期"},
        {"short start date", "2020", "20400101", "2020.. - 2040.01.01"},
        {"full slots", std::string(kGetterWidth - 1, '1'), std::string(kGetterWidth - 1, '2'),
         "1111.11.11 - 2222.22.22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Date from, until;
        SetSlot(from, c.from);
        SetSlot(until, c.until);
        EXPECT_EQ(Hex(FormatValidity(from, until).text), Hex(c.expected));
    }
}

CardRecord SampleRecord() {
    CardRecord r = {};
    SetSlot(r.cardType, "J");
    SetSlot(r.photoPath, "C:\\cards\\zp.bmp");
    SetSlot(r.name, "张三");
    SetSlot(r.englishName, "SMITH JOHN");
    SetSlot(r.sex, "1");
    SetSlot(r.sexGB, "男");
    SetSlot(r.nation, "01");
    SetSlot(r.nationGB, "汉");
    SetSlot(r.birth, "19900307");
    SetSlot(r.address, "北京市东城区");
    SetSlot(r.idNumber, "110101199003070011");
    SetSlot(r.authority, "北京市公安局");
    SetSlot(r.validFrom, "20200101");
    SetSlot(r.validUntil, "长期");
    SetSlot(r.newAddress, "");
    SetSlot(r.cardVersion, "02");
    SetSlot(r.authDep, "1100");
    SetSlot(r.relatedItem, "0");
    SetSlot(r.oldIdNumber, "USA110090030701");
    SetSlot(r.passNumber, "H01234567");
    SetSlot(r.issueCount, "3");
    for (int i = 0; i < kCardSlotCount; i++)
        r.status[i] = i * 10 - 5;
    return r;
}

TEST(FormatCardInfo, EachKind) {
    const CardRecord r = SampleRecord();
    struct Case {
        CardKind kind;
        std::string expected;
    } cases[] = {
        {CardKind::ResidentId, "身份证--类型标识：J \r\n无指纹数据"},
        {CardKind::ResidentIdFingerprint, "身份证--类型标识：J \r\n有指纹数据"},
        {CardKind::ForeignPermanentResident,
         "外国人永居证--类型标识：J \r\n英文姓名：SMITH JOHN \r\n证件版本号：02   关联项：0 "
         "\r\n旧证件号：USA110090030701"},
        {CardKind::HmtResidencePermit,
         "港澳台证--类型标识：J \r\n通行证号码：H01234567 \r\n签发次数：3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(Hex(FormatCardInfo(c.kind, r).text), Hex(c.expected));
    }
}

TEST(FormatCardInfo, FullSlotsAreNotCut) {
    CardRecord r = {};
    SetSlot(r.cardType, std::string(kGetterWidth - 1, 'T'));
    SetSlot(r.englishName, std::string(kGetterWidth - 1, 'E'));
    SetSlot(r.cardVersion, std::string(kVersionWidth - 1, 'V'));
    SetSlot(r.relatedItem, std::string(kGetterWidth - 1, 'R'));
    SetSlot(r.oldIdNumber, std::string(kGetterWidth - 1, 'O'));
    std::string text = FormatCardInfo(CardKind::ForeignPermanentResident, r).text;
    std::string tail = "旧证件号：" + std::string(kGetterWidth - 1, 'O');
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find(std::string(kVersionWidth - 1, 'V') + "   关联项："), std::string::npos);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, text.size()) << "text after the last line: " << Hex(text.substr(start));
    return lines;
}

TEST(FormatDump, ResidentCardExactBytes) {
    const CardRecord r = SampleRecord();
    const std::string expected = "  GetCardType return=-5,pbuf=J\r\n"
                                 "  GetBmpPath return=5,pbuf=C:\\cards\\zp.bmp\r\n"
                                 "  GetName return=15,pbuf=张三\r\n"
                                 "  GetSex return=35,pbuf=1\r\n"
                                 "  GetFolk return=55,pbuf=01\r\n"
                                 "  GetSexGB return=45,pbuf=男\r\n"
                                 "  GetFolkGB return=65,pbuf=汉\r\n"
                                 "  GetBirth return=75,pbuf=19900307\r\n"
                                 "  GetAddr return=85,pbuf=北京市东城区\r\n"
                                 "  GetIDNum return=95,pbuf=110101199003070011\r\n"
                                 "  GetDep return=105,pbuf=北京市公安局\r\n"
                                 "  GetBegin return=115,pbuf=20200101\r\n"
                                 "  GetEnd return=125,pbuf=长期\r\n"
                                 "  GetNewAddr return=135,pbuf=\r\n";
    EXPECT_EQ(Hex(FormatDump(CardKind::ResidentId, r).text), Hex(expected));
    EXPECT_EQ(Hex(FormatDump(CardKind::ResidentIdFingerprint, r).text), Hex(expected));
}

TEST(FormatDump, PermitEndsWithIssueCount) {
    const CardRecord r = SampleRecord();
    std::vector<std::string> lines = Lines(FormatDump(CardKind::HmtResidencePermit, r).text);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines.back(), "  GID_SignCount return=195,pbuf=3");
    EXPECT_EQ(lines[2], "  GID_GetName return=15,pbuf=张三");
}

TEST(FormatDump, LineNamesFollowEachKindsCallOrder) {
    const CardRecord r = SampleRecord();
    struct Case {
        CardKind kind;
        std::vector<std::string> names;
    } cases[] = {
        {CardKind::ResidentId,
         {"GetCardType", "GetBmpPath", "GetName", "GetSex", "GetFolk", "GetSexGB", "GetFolkGB",
          "GetBirth", "GetAddr", "GetIDNum", "GetDep", "GetBegin", "GetEnd", "GetNewAddr"}},
        {CardKind::ForeignPermanentResident,
         {"GetCardType", "GetBmpPath", "FID_GetEnName", "FID_GetChName", "FID_GetNationality",
          "FID_GetChNationality", "FID_GetSex", "FID_GetSexGB", "FID_GetBirth", "FID_GetIDNum",
          "FID_GetDep", "FID_GetBegin", "FID_GetEnd", "FID_GetVersion", "FID_GetAuthDep",
          "FID_GetOldVerRele", "FID_GetIDNumOld"}},
        {CardKind::HmtResidencePermit,
         {"GetCardType", "GetBmpPath", "GID_GetName", "GID_GetSex", "GID_GetSexGB", "GID_GetBirth",
          "GID_GetAddr", "GID_GetIDNum", "GID_GetDep", "GID_GetBegin", "GID_GetEnd",
          "GID_GetPassPortId", "GID_SignCount"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        std::vector<std::string> lines = Lines(FormatDump(c.kind, r).text);
        ASSERT_EQ(lines.size(), c.names.size());
        for (size_t i = 0; i < lines.size(); i++)
            EXPECT_EQ(lines[i].substr(0, 2 + c.names[i].size() + 8),
                      "  " + c.names[i] + " return=");
    }
}

TEST(FormatDump, ForeignWithFullSlotsAndExtremeStatusesIsWhole) {
    CardRecord r = {};
    for (int i = 0; i < kCardSlotCount; i++) {
        SlotView slot = Slot(r, static_cast<CardSlot>(i));
        memset(slot.text, 'x', slot.width - 1);
        r.status[i] = i % 2 ? INT_MAX : INT_MIN;
    }
    SetSlot(r.authDep, std::string(kAuthDepWidth - 1, 'A'));
    std::string text = FormatDump(CardKind::ForeignPermanentResident, r).text;
    EXPECT_GT(text.size(), 1023u);
    std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0],
              "  GetCardType return=-2147483648,pbuf=" + std::string(kGetterWidth - 1, 'x'));
    EXPECT_EQ(lines[2],
              "  FID_GetEnName return=2147483647,pbuf=" + std::string(kGetterWidth - 1, 'x'));
    EXPECT_EQ(lines[14],
              "  FID_GetAuthDep return=-2147483648,pbuf=" + std::string(kAuthDepWidth - 1, 'A'));
    EXPECT_EQ(lines[16],
              "  FID_GetIDNumOld return=-2147483648,pbuf=" + std::string(kGetterWidth - 1, 'x'));
}

TEST(FormatDump, SlotWithoutNulIsReadOnlyToItsEnd) {
    // A record built by hand may hold a slot with no NUL: the text stops at the slot's end.
    CardRecord r = SampleRecord();
    memset(r.cardVersion, 'V', sizeof(r.cardVersion));
    std::vector<std::string> lines = Lines(FormatDump(CardKind::ForeignPermanentResident, r).text);
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[13], "  FID_GetVersion return=145,pbuf=" + std::string(kVersionWidth, 'V'));
    EXPECT_EQ(lines[14], "  FID_GetAuthDep return=155,pbuf=1100");
}

} // namespace
