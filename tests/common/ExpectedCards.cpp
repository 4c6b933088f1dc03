#include "tests/common/ExpectedCards.h"

#include <cstdio>
#include <cstring>

const ExpectedCard kExpectedCards[4] = {
    {"resident",
     "card=resident fault=none",
     {"李明轩", "男", "汉", "1987 年 04 月 22 日", "北京市海淀区学院路37号院5号楼2单元301室",
      "110108198704220318", "北京市公安局海淀分局", "2015.06.10 - 2035.06.10"},
     "身份证--类型标识：0 \r\n无指纹数据",
     {{ReaderEntry::GetName, "李明轩"},
      {ReaderEntry::GetSex, "1"},
      {ReaderEntry::GetFolk, "01"},
      {ReaderEntry::GetSexGB, "男"},
      {ReaderEntry::GetFolkGB, "汉"},
      {ReaderEntry::GetBirth, "19870422"},
      {ReaderEntry::GetAddr, "北京市海淀区学院路37号院5号楼2单元301室"},
      {ReaderEntry::GetIDNum, "110108198704220318"},
      {ReaderEntry::GetDep, "北京市公安局海淀分局"},
      {ReaderEntry::GetBegin, "20150610"},
      {ReaderEntry::GetEnd, "20350610"},
      {ReaderEntry::GetNewAddr, ""}},
     "0",
     RGB(0x6F, 0xA8, 0xDC)},
    {"fingerprint",
     "card=fingerprint fault=none",
     {"王秀兰", "女", "壮", "1958 年 09 月 12 日", "广西壮族自治区南宁市青秀区民族大道100号",
      "450103195809120025", "南宁市公安局青秀分局", "2016.03.01 - 长期"},
     "身份证--类型标识：0 \r\n有指纹数据",
     {{ReaderEntry::GetName, "王秀兰"},
      {ReaderEntry::GetSex, "2"},
      {ReaderEntry::GetFolk, "08"},
      {ReaderEntry::GetSexGB, "女"},
      {ReaderEntry::GetFolkGB, "壮"},
      {ReaderEntry::GetBirth, "19580912"},
      {ReaderEntry::GetAddr, "广西壮族自治区南宁市青秀区民族大道100号"},
      {ReaderEntry::GetIDNum, "450103195809120025"},
      {ReaderEntry::GetDep, "南宁市公安局青秀分局"},
      {ReaderEntry::GetBegin, "20160301"},
      {ReaderEntry::GetEnd, "长期"},
      {ReaderEntry::GetNewAddr, "广西壮族自治区南宁市兴宁区朝阳路35号"}},
     "0",
     RGB(0xE0, 0x66, 0x66)},
    {"foreign",
     "card=foreign fault=none",
     {"郝诺拉", "女", "加拿大", "1985 年 03 月 14 日", "", "931124198503140024",
      "中华人民共和国国家移民管理局", "2023.06.01 - 2033.05.31"},
     "外国人永居证--类型标识：I \r\n英文姓名：HARTLEY NORA ELIZABETH \r\n证件版本号：02   "
     "关联项：1 \r\n旧证件号：CAN310085031421",
     {{ReaderEntry::FID_GetEnName, "HARTLEY NORA ELIZABETH"},
      {ReaderEntry::FID_GetChName, "郝诺拉"},
      {ReaderEntry::FID_GetNationality, "CAN"},
      {ReaderEntry::FID_GetChNationality, "加拿大"},
      {ReaderEntry::FID_GetSex, "2"},
      {ReaderEntry::FID_GetSexGB, "女"},
      {ReaderEntry::FID_GetBirth, "19850314"},
      {ReaderEntry::FID_GetIDNum, "931124198503140024"},
      {ReaderEntry::FID_GetDep, "中华人民共和国国家移民管理局"},
      {ReaderEntry::FID_GetBegin, "20230601"},
      {ReaderEntry::FID_GetEnd, "20330531"},
      {ReaderEntry::FID_GetVersion, "02"},
      {ReaderEntry::FID_GetAuthDep, "3100"},
      {ReaderEntry::FID_GetOldVerRele, "1"},
      {ReaderEntry::FID_GetIDNumOld, "CAN310085031421"}},
     "I",
     RGB(0x93, 0xC4, 0x7D)},
    {"permit",
     "card=permit fault=none",
     {"陈嘉欣", "女", "", "1992 年 06 月 07 日", "广东省深圳市福田区福华三路168号",
      "810000199206070349", "深圳市公安局", "2024.09.15 - 2029.09.15"},
     "港澳台证--类型标识：J \r\n通行证号码：H60318472 \r\n签发次数：01",
     {{ReaderEntry::GID_GetName, "陈嘉欣"},
      {ReaderEntry::GID_GetSex, "2"},
      {ReaderEntry::GID_GetSexGB, "女"},
      {ReaderEntry::GID_GetBirth, "19920607"},
      {ReaderEntry::GID_GetAddr, "广东省深圳市福田区福华三路168号"},
      {ReaderEntry::GID_GetIDNum, "810000199206070349"},
      {ReaderEntry::GID_GetDep, "深圳市公安局"},
      {ReaderEntry::GID_GetBegin, "20240915"},
      {ReaderEntry::GID_GetEnd, "20290915"},
      {ReaderEntry::GID_GetPassPortId, "H60318472"},
      {ReaderEntry::GID_SignCount, "01"}},
     "J",
     RGB(0xF6, 0xB2, 0x6B)},
};

namespace {

void AppendLine(std::string& dump, ReaderEntry entry, const std::string& text) {
    char line[1024];
    snprintf(line, sizeof(line), "  %s return=%d,pbuf=%s\r\n", EntryInfo(entry).name,
             text.empty() ? 0 : 1, text.c_str());
    dump += line;
}

} // namespace

std::string ExpectedDump(const ExpectedCard& card, const std::string& folder) {
    std::string dump;
    AppendLine(dump, ReaderEntry::GetCardType, card.cardType);
    AppendLine(dump, ReaderEntry::GetBmpPath, folder + "\\zp.bmp");
    for (const DumpLine& line : card.dump)
        AppendLine(dump, line.entry, line.text);
    return dump;
}

const ExpectedCard& ExpectedCardNamed(const char* name) {
    for (const ExpectedCard& card : kExpectedCards) {
        if (strcmp(card.name, name) == 0)
            return card;
    }
    return kExpectedCards[0];
}
