#include "ui/PhotoFile.h"

#include "tests/common/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A 24-bit bitmap file of `width` x `height` pixels, all one colour; a
// negative height puts the top row first.
std::vector<uint8_t> Bitmap(int width, int height, int bitCount = 24) {
    const int rows = height < 0 ? -height : height;
    const size_t stride = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
    std::vector<uint8_t> bytes(54 + stride * rows, 0x66);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfSize = static_cast<DWORD>(bytes.size());
    file.bfOffBits = 54;
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = static_cast<WORD>(bitCount);
    memcpy(bytes.data(), &file, sizeof(file));
    memcpy(bytes.data() + sizeof(file), &info, sizeof(info));
    return bytes;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// The same file with headers that claim other dimensions.
std::vector<uint8_t> Claiming(std::vector<uint8_t> bytes, int32_t width, int32_t height) {
    memcpy(bytes.data() + 18, &width, sizeof(width));
    memcpy(bytes.data() + 22, &height, sizeof(height));
    return bytes;
}

class PhotoFileTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = NewTempFolder("photo_file_");
        ASSERT_FALSE(folder_.empty()) << "cannot create a folder, error " << GetLastError();
        path_ = folder_ + "\\zp.bmp";
    }
    void TearDown() override {
        SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path_.c_str());
        RemoveDirectoryA(path_.c_str());
        RemoveDirectoryA(folder_.c_str());
    }

    void Write(const std::vector<uint8_t>& bytes) {
        HANDLE file = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file)
            << "cannot write " << path_ << ", error " << GetLastError();
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        ASSERT_EQ(bytes.size(), written);
    }

    // The size of what Load gives, 0 x 0 for no bitmap.
    SIZE Loaded(const PhotoFile& photo) {
        HBITMAP bitmap = photo.Load();
        BITMAP info = {};
        if (bitmap) {
            GetObjectA(bitmap, sizeof(info), &info);
            DeleteObject(bitmap);
        }
        return SIZE{info.bmWidth, info.bmHeight};
    }

    std::string folder_;
    std::string path_;
};

// After a delete that worked, what the library writes is loaded if it is a
// whole bitmap of a photo's size; one whose pixels are not all there, one that
// would decode to gigabytes and any other image format give no bitmap, and
// leave the file free to delete.
TEST_F(PhotoFileTest, LoadsOnlyWholeBitmapsOfAPhotosSize) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool folder;
        SIZE expected;
    } cases[] = {
        {"a photo", Bitmap(102, 126), false, {102, 126}},
        {"top row first", Bitmap(102, -126), false, {102, 126}},
        {"30000 x 8", Bitmap(30000, 8), false, {30000, 8}},
        {"one byte short", Cut(Bitmap(102, 126), Bitmap(102, 126).size() - 1), false, {0, 0}},
        {"headers only", Cut(Bitmap(102, 126), 54), false, {0, 0}},
        {"headers cut", Cut(Bitmap(102, 126), 30), false, {0, 0}},
        {"40000 x 40000 over one row", Claiming(Bitmap(40000, 1), 40000, 40000), false, {0, 0}},
        {"1-bit 5000 x 4000, over 16 M pixels", Bitmap(5000, 4000, 1), false, {0, 0}},
        {"no width", Bitmap(0, 126), false, {0, 0}},
        {"text", {'n', 'o', ' ', 'p', 'h', 'o', 't', 'o'}, false, {0, 0}},
        {"a PNG file's start",
         {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13},
         false,
         {0, 0}},
        {"empty", {}, false, {0, 0}},
        {"a folder", {}, true, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PhotoFile photo(path_.c_str());
        photo.Delete();
        if (c.folder) {
            ASSERT_TRUE(CreateDirectoryA(path_.c_str(), nullptr));
        } else {
            ASSERT_NO_FATAL_FAILURE(Write(c.bytes));
        }

        SIZE size = Loaded(photo);
        EXPECT_EQ(c.expected.cx, size.cx) << "width; height " << size.cy;
        EXPECT_EQ(c.expected.cy, size.cy) << "height";
        // The next read must be able to delete it: nothing may hold it open.
        if (c.folder)
            EXPECT_TRUE(RemoveDirectoryA(path_.c_str())) << "error " << GetLastError();
        else
            EXPECT_TRUE(DeleteFileA(path_.c_str())) << "still held open, error " << GetLastError();
    }
}

// What a failed delete leaves is the earlier read's photo until the file
// changes: only then has the library written this read's.
TEST_F(PhotoFileTest, TrustsAFileLeftByAFailedDeleteOnlyOnceItChanged) {
    const struct {
        const char* what;
        DWORD share; // of the handle that keeps the file from being deleted
        bool rewrite;
        SIZE expected;
    } cases[] = {
        {"held, left as it was", FILE_SHARE_READ, false, {0, 0}},
        {"held, written again", FILE_SHARE_READ | FILE_SHARE_WRITE, true, {51, 63}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Write(Bitmap(102, 126)));
        HANDLE held = CreateFileA(path_.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        PhotoFile photo(path_.c_str());
        photo.Delete();
        if (c.rewrite) {
            ASSERT_NO_FATAL_FAILURE(Write(Bitmap(51, 63)));
        }

        SIZE size = Loaded(photo);
        EXPECT_EQ(c.expected.cx, size.cx) << "width; height " << size.cy;
        EXPECT_EQ(c.expected.cy, size.cy) << "height";
        CloseHandle(held);
        DeleteFileA(path_.c_str());
    }
}

TEST_F(PhotoFileTest, AReadOnlyFileLeftBehindIsNotLoaded) {
    ASSERT_NO_FATAL_FAILURE(Write(Bitmap(102, 126)));
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY);
    PhotoFile photo(path_.c_str());
    photo.Delete();
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path_.c_str()))
        << "the delete did not fail";
    SIZE size = Loaded(photo);
    EXPECT_EQ(0, size.cx) << "a " << size.cx << " x " << size.cy << " bitmap was loaded";
}

} // namespace
