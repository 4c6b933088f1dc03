#include "card/ByteText.h"

#include "card/tests/SlotBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Bytes(ByteRun run) {
    return std::string(run.bytes, run.length);
}

TEST(ByteText, LiteralsAreGbk) {
    // The build must store narrow literals as GBK: the long-term test compares these bytes.
    EXPECT_EQ(Hex("长期"), Hex("\xB3\xA4\xC6\xDA"));
}

TEST(ByteText, SlotPieceIsCutByPosition) {
    struct Case {
        const char* label;
        std::string bytes;
        size_t pos, count;
        std::string expected;
    } cases[] = {
        {"whole date, year", "19900307", 0, 4, "1990"},
        {"whole date, day", "19900307", 6, 2, "07"},
        {"short text, month", "1990", 4, 2, ""},
        {"NUL inside the year, month read from its own start",
         std::string("19\0\0"
                     "0307",
                     8),
         4, 2, "03"},
        {"NUL inside the year, year ends early",
         std::string("19\0\0"
                     "0307",
                     8),
         0, 4, "19"},
        {"longer text, day takes two bytes", "1990030799", 6, 2, "07"},
        {"position past the slot", "12345678", 20, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char slot[16];
        SetSlot(slot, c.bytes);
        EXPECT_EQ(Bytes(SlotPiece(slot, sizeof(slot), c.pos, c.count)), c.expected);
    }
}

TEST(ByteText, SlotPieceStopsAtSlotEnd) {
    char slot[6] = {'1', '9', '9', '0', '0', '3'}; // no NUL at all
    EXPECT_EQ(Bytes(SlotPiece(slot, sizeof(slot), 4, 2)), "03");
    EXPECT_EQ(Bytes(SlotPiece(slot, sizeof(slot), 6, 2)), "");
    EXPECT_EQ(Bytes(SlotRun(slot, sizeof(slot))), "199003");
}

TEST(ByteText, TerminateSlotCutsOnCharacterBoundary) {
    struct Case {
        const char* label;
        std::string fill; // repeated over the whole slot, no NUL
        std::string expected;
    } cases[] = {
        {"single bytes lose the last one", "A", std::string(9, 'A')},
        // 长 is B3 A4: four whole characters fit before the NUL, a fifth would not.
        {"double bytes keep whole characters", "长", std::string("长长长长")},
        {"lead byte at the cut is dropped", "AAA长", std::string("AAA长AAA")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        char slot[10];
        for (size_t i = 0; i < sizeof(slot); i++)
            slot[i] = c.fill[i % c.fill.size()];
        TerminateSlot(slot, sizeof(slot));
        EXPECT_EQ(Hex(SlotString(slot)), Hex(c.expected));
        EXPECT_EQ(slot[sizeof(slot) - 1], '\0');
    }
}

TEST(ByteText, TerminateSlotLeavesTerminatedTextAlone) {
    char slot[8];
    SetSlot(slot, std::string("AB\0\xFF\xFF\xFF\xFF\xFF", 8));
    TerminateSlot(slot, sizeof(slot));
    EXPECT_EQ(Hex(std::string(slot, 8)), Hex(std::string("AB\0\xFF\xFF\xFF\xFF\xFF", 8)));
}

TEST(ByteText, CutSlotToFileNameKeepsTheLastComponent) {
    const struct {
        const char* label;
        std::string path;
        std::string expected;
    } cases[] = {
        {"full Windows path", "C:\\Users\\\xD5\xC5\xC8\xFD\\AppData\\Local\\Temp\\zp.bmp",
         "zp.bmp"},
        {"forward slashes", "C:/work/zp.bmp", "zp.bmp"},
        {"drive-relative", "C:zp.bmp", "zp.bmp"},
        {"file name alone", "zp.bmp", "zp.bmp"},
        {"empty", "", ""},
        {"folder with a slash at the end", "C:\\work\\", ""},
        // 81 5C is one GBK character whose second byte is a backslash.
        {"backslash as a second byte in the file name", "C:\\work\\\x81\x5C.bmp", "\x81\x5C.bmp"},
        {"backslash as a second byte in a folder", "C:\\\x81\x5C\\zp.bmp", "zp.bmp"},
        {"lone lead byte at the end", "C:\\a\\b\xB3", "b\xB3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        char slot[64];
        SetSlot(slot, c.path);
        CutSlotToFileName(slot, sizeof(slot));
        std::string whole(slot, sizeof(slot));
        EXPECT_EQ(Hex(whole),
                  Hex(c.expected + std::string(sizeof(slot) - c.expected.size(), '\0')));
    }
}

TEST(ByteText, CutSlotToFileNameOfAFullSlot) {
    char slot[10] = {'a', 'b', '\\', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}; // no NUL at all
    CutSlotToFileName(slot, sizeof(slot));
    EXPECT_EQ(Hex(std::string(slot, sizeof(slot))), Hex(std::string("cdefghi\0\0\0", 10)));
    char name[4] = {'z', 'p', '.', 'b'};
    CutSlotToFileName(name, sizeof(name));
    EXPECT_EQ(std::string(name, sizeof(name)), "zp.b");
}

TEST(ByteText, WholeCharactersLengthLeavesOutALeadByteBeforeTheNul) {
    const struct {
        const char* label;
        const char* text;
        size_t expected;
    } cases[] = {
        {"empty", "", 0},
        {"single bytes", "AB\x7F", 3},
        {"whole double bytes", "\xB3\xA4\xC6\xDA", 4},
        {"lone lead byte at the end", "AB\xB0", 2},
        {"lead byte after a whole character", "\xB3\xA4\xB0", 2},
        // B0 20 is no character, but the space is taken with its lead byte.
        {"lead byte before an invalid second byte", "\xB0\x20\xB0", 2},
        // 0x80 and 0xFF lead nothing.
        {"bytes outside the lead range", "\x80\xFF", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.expected, WholeCharactersLength(c.text)) << "of " << Hex(c.text);
    }
}

TEST(ByteText, AppendAndFormatNeverWritePastStorage) {
    struct Guarded {
        char text[8];
        char guard[8];
    } g;
    memset(&g, 0x5A, sizeof(g));
    g.text[0] = '\0';
    EXPECT_TRUE(AppendText(g.text, sizeof(g.text), "abc"));
    EXPECT_FALSE(AppendText(g.text, sizeof(g.text), "defghij"));
    EXPECT_STREQ(g.text, "abcdefg");
    EXPECT_FALSE(FormatInto(g.text, sizeof(g.text), "%s-%d", "0123456", 42));
    EXPECT_STREQ(g.text, "0123456");
    EXPECT_TRUE(FormatInto(g.text, sizeof(g.text), "%d", -7));
    EXPECT_STREQ(g.text, "-7");
    for (char c : g.guard)
        EXPECT_EQ(c, 0x5A);
}

} // namespace
