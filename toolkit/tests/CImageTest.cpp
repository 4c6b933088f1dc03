#include "toolkit/CImage.h"

#include "tests/common/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A 3 x 2 picture with a different colour in every pixel, so that a flipped
// or shifted bitmap shows.
const COLORREF kPixels[2][3] = {
    {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
    {RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 0, 255)},
};

// A 24-bit bottom-up BMP file of kPixels.
std::vector<uint8_t> BmpBytes() {
    const int width = 3, height = 2;
    const int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> bytes(54 + stride * height);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfSize = static_cast<DWORD>(bytes.size());
    file.bfOffBits = 54;
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    memcpy(bytes.data(), &file, 14);
    memcpy(bytes.data() + 14, &info, 40);
    for (int y = 0; y < height; y++) {
        uint8_t* row = bytes.data() + 54 + stride * (height - 1 - y);
        for (int x = 0; x < width; x++) {
            row[3 * x] = GetBValue(kPixels[y][x]);
            row[3 * x + 1] = GetGValue(kPixels[y][x]);
            row[3 * x + 2] = GetRValue(kPixels[y][x]);
        }
    }
    return bytes;
}

// One form of bitmap file: a negative height puts the top row first.
struct BmpForm {
    const char* what;
    int width;
    int height;
    int bitCount; // 24 and 32 hold colours; 8 holds indexes into a palette
};

// A different colour for every pixel of a small picture, from a table of 256.
COLORREF PaletteColour(int index) {
    return RGB(index * 3 + 1, 255 - index, index * 7 + 5);
}
int ColourIndex(int x, int y) {
    return (x * 5 + y * 31 + 1) & 0xFF;
}

// The file of `form`, whose pixel (x, y) from the top left is
// PaletteColour(ColourIndex(x, y)). A 32-bit pixel's fourth byte holds
// nothing and varies, as it may in a file: only the colour counts.
std::vector<uint8_t> FormBytes(const BmpForm& form) {
    const int rows = form.height < 0 ? -form.height : form.height;
    const int stride = (form.width * form.bitCount + 31) / 32 * 4;
    const int paletteSize = form.bitCount == 8 ? 256 * 4 : 0;
    const int offset = 54 + paletteSize;
    std::vector<uint8_t> bytes(offset + stride * rows, 0xEE); // padding shows if it is read
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfSize = static_cast<DWORD>(bytes.size());
    file.bfOffBits = offset;
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = form.width;
    info.biHeight = form.height;
    info.biPlanes = 1;
    info.biBitCount = static_cast<WORD>(form.bitCount);
    memcpy(bytes.data(), &file, 14);
    memcpy(bytes.data() + 14, &info, 40);
    for (int i = 0; i < paletteSize / 4; i++) {
        uint8_t* entry = bytes.data() + 54 + 4 * i;
        entry[0] = GetBValue(PaletteColour(i));
        entry[1] = GetGValue(PaletteColour(i));
        entry[2] = GetRValue(PaletteColour(i));
        entry[3] = 0;
    }
    for (int y = 0; y < rows; y++) {
        uint8_t* row = bytes.data() + offset + stride * (form.height < 0 ? y : rows - 1 - y);
        for (int x = 0; x < form.width; x++) {
            COLORREF colour = PaletteColour(ColourIndex(x, y));
            uint8_t* pixel = row + x * form.bitCount / 8;
            if (form.bitCount == 8) {
                pixel[0] = static_cast<uint8_t>(ColourIndex(x, y));
                continue;
            }
            pixel[0] = GetBValue(colour);
            pixel[1] = GetGValue(colour);
            pixel[2] = GetRValue(colour);
            if (form.bitCount == 32)
                pixel[3] = static_cast<uint8_t>(x * 97 + y * 13);
        }
    }
    return bytes;
}

class CImageTest : public testing::Test {
  protected:
    void SetUp() override {
        // A folder name outside ASCII: the path is turned from the ANSI code
        // page before the file is opened. One folder per test, so no test
        // sees another's files.
        m_folder = NewTempFolder("照片");
        ASSERT_FALSE(m_folder.empty()) << "cannot create a folder, error " << GetLastError();
    }
    void TearDown() override {
        for (const std::string& file : m_files)
            DeleteFileA(file.c_str());
        RemoveDirectoryA(m_folder.c_str());
    }

    std::string WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
        std::string path = m_folder + "\\" + name;
        m_files.push_back(path);
        FILE* file = fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, file) << "cannot write " << path;
        if (file) {
            fwrite(bytes.data(), 1, bytes.size(), file);
            fclose(file);
        }
        return path;
    }

    std::string m_folder;
    std::vector<std::string> m_files;
};

TEST_F(CImageTest, LoadsABmpFileAsABitmapOfItsSizeAndPixels) {
    std::string path = WriteFile("zp.bmp", BmpBytes());
    CImage image;
    ASSERT_EQ(S_OK, image.Load(path.c_str())) << "path " << path;
    HBITMAP bitmap = image.Detach();
    ASSERT_NE(nullptr, bitmap);
    EXPECT_TRUE(image.IsNull()) << "the image still holds the bitmap it handed over";
    EXPECT_EQ(nullptr, image.Detach()) << "a second Detach handed out the bitmap again";

    BITMAP info = {};
    ASSERT_EQ(static_cast<int>(sizeof(info)), GetObjectW(bitmap, sizeof(info), &info));
    EXPECT_EQ(3, info.bmWidth);
    EXPECT_EQ(2, info.bmHeight);

    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 3; x++) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            EXPECT_EQ(kPixels[y][x], GetPixel(dc, x, y) & 0xFFFFFF);
        }
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

// Every row padding a 24-bit row can have (widths 1, 2, 3 and 5 pad 1, 2,
// 3 and 1 bytes), both row orders, 32-bit pixels, and a palette.
TEST_F(CImageTest, LoadsEveryBitmapFormWithItsExactPixels) {
    const BmpForm forms[] = {
        {"24-bit bottom-up, 1 wide", 1, 3, 24}, {"24-bit bottom-up, 2 wide", 2, 3, 24},
        {"24-bit bottom-up, 3 wide", 3, 3, 24}, {"24-bit bottom-up, 5 wide", 5, 3, 24},
        {"24-bit top-down, 1 wide", 1, -3, 24}, {"24-bit top-down, 5 wide", 5, -4, 24},
        {"24-bit photo size", 102, 126, 24},    {"24-bit photo size top-down", 102, -126, 24},
        {"32-bit bottom-up, 3 wide", 3, 4, 32}, {"32-bit top-down, 5 wide", 5, -3, 32},
        {"8-bit palette, 5 wide", 5, 3, 8},     {"8-bit palette top-down, 7 wide", 7, -2, 8},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(nullptr, dc);
    for (const BmpForm& form : forms) {
        SCOPED_TRACE(form.what);
        std::string path = WriteFile("form.bmp", FormBytes(form));
        CImage image;
        ASSERT_EQ(S_OK, image.Load(path.c_str()));
        HBITMAP bitmap = image.Detach();
        BITMAP info = {};
        ASSERT_EQ(static_cast<int>(sizeof(info)), GetObjectW(bitmap, sizeof(info), &info));
        const int rows = form.height < 0 ? -form.height : form.height;
        EXPECT_EQ(form.width, info.bmWidth);
        EXPECT_EQ(rows, info.bmHeight);

        HGDIOBJ old = SelectObject(dc, bitmap);
        int wrong = 0;
        for (int y = 0; y < rows; y++) {
            for (int x = 0; x < form.width; x++) {
                COLORREF expected = PaletteColour(ColourIndex(x, y));
                COLORREF shown = GetPixel(dc, x, y) & 0xFFFFFF;
                if (shown != expected && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": expected 0x" << std::hex
                                  << expected << ", got 0x" << shown;
            }
        }
        EXPECT_EQ(0, wrong) << "pixels unlike the file's";
        SelectObject(dc, old);
        DeleteObject(bitmap);
        EXPECT_EQ(0, remove(path.c_str())) << "the loaded file is still held open";
    }
    DeleteDC(dc);
}

// The next read deletes the photo file before the library writes a new one.
TEST_F(CImageTest, LeavesTheFileFreeToDelete) {
    std::string path = WriteFile("zp.bmp", BmpBytes());
    CImage image;
    ASSERT_EQ(S_OK, image.Load(path.c_str()));
    EXPECT_EQ(0, remove(path.c_str())) << "the loaded file is still held open: " << path;
}

TEST_F(CImageTest, FailsWithoutABitmapForAMissingOrBrokenFile) {
    std::vector<uint8_t> truncated = BmpBytes();
    truncated.resize(20);
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing file", m_folder + "\\absent.bmp"},
        {"truncated file", WriteFile("truncated.bmp", truncated)},
        {"text file", WriteFile("text.bmp", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CImage image;
        EXPECT_EQ(E_FAIL, image.Load(c.path.c_str()));
        EXPECT_TRUE(image.IsNull());
        EXPECT_EQ(nullptr, image.Detach());
    }
}

// Loading again replaces the earlier bitmap rather than keeping both.
TEST_F(CImageTest, AFailedLoadDropsTheEarlierBitmap) {
    std::string path = WriteFile("zp.bmp", BmpBytes());
    CImage image;
    ASSERT_EQ(S_OK, image.Load(path.c_str()));
    EXPECT_EQ(E_FAIL, image.Load((m_folder + "\\absent.bmp").c_str()));
    EXPECT_TRUE(image.IsNull()) << "the earlier bitmap survived a failed load";
}

} // namespace
