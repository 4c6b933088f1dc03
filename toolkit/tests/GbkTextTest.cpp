#include "toolkit/GbkText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct GbkCase {
    const char* name;
    const char* gbk; // narrow literals are GBK
    const wchar_t* shown;
};

// Code page 936 whatever the system's: CTest runs this under an English
// system locale as well, where the ANSI code page would show 李明轩 as
// "ÀîÃ÷Ðù".
TEST(WideFromGbk, ShowsTheCharactersOfCodePage936AndLeavesOutAHalfCharacterAtTheEnd) {
    const GbkCase cases[] = {
        {"empty", "", L""},
        {"ASCII", "Lumvex.dll", L"Lumvex.dll"},
        {"a name", "李明轩", L"李明轩"},
        {"lines of the card info", "身份证--类型标识：0 \r\n无指纹数据",
         L"身份证--类型标识：0 \r\n无指纹数据"},
        {"a lead byte before the NUL", "北京\xB1", L"北京"},
        {"nothing but a lead byte", "\xB1", L""},
    };
    for (const GbkCase& c : cases) {
        SCOPED_TRACE(c.name);
        WideText shown = WideFromGbk(c.gbk);
        EXPECT_EQ(std::wstring(c.shown), std::wstring(shown.c_str(), shown.size()))
            << "length " << shown.size();
    }
}

} // namespace
