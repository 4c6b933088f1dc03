#include "toolkit/CImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

class CImageTest : public testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // A folder name outside ASCII: the path reaches GDI+ through the ANSI
        // code page. One folder per test, so no test sees another's files.
        static int folders;
        m_folder = std::string(temp) + "照片" + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(++folders);
        ASSERT_TRUE(CreateDirectoryA(m_folder.c_str(), nullptr))
            << "cannot create " << m_folder << ", error " << GetLastError();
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
