// The console reader's pieces in-process: GBK to UTF-8, base64, the JSON's
// escaping through a strict parser, and the photo's size limit.

#include "console/Base64.h"
#include "console/GbkUtf8.h"
#include "console/ReadJson.h"
#include "console/ReadPhoto.h"
#include "console/tests/ReaderRun.h"
#include "tests/common/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

std::string Bytes(const std::u8string& text) {
    return std::string(text.begin(), text.end());
}

TEST(GbkUtf8Test, DecodesCodePage936AndReplacesWhatIsNot) {
    struct Case {
        const char* label;
        std::string gbk;
        std::u8string utf8;
        bool valid;
    } cases[] = {
        {"empty", "", u8"", true},
        {"ASCII and control bytes", "A z\x01\x1B\x7F", u8"A z\u0001\u001B\u007F", true},
        {"Chinese", "\xC0\xEE\xC3\xF7\xD0\xF9", u8"李明轩", true},
        {"euro sign, one byte in 936", "\x80", u8"\u20AC", true},
        {"0xFF begins nothing", "\xFF", u8"\uFFFD", false},
        {"lone lead byte at the end", "A\xB0", u8"A\uFFFD", false},
        {"lead byte before a space", "\xB0 \xB0\xA1", u8"\uFFFD \u554A", false},
        {"lead byte before a digit", "\x81\x30", u8"\uFFFD0", false},
        {"embedded NUL is a character", std::string("a\0b", 3), std::u8string(u8"a\0b", 3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Utf8Text text = Utf8FromGbk({c.gbk.data(), c.gbk.size()});
        EXPECT_EQ(text.text, Bytes(c.utf8));
        EXPECT_EQ(text.validGbk, c.valid);
    }
}

TEST(GbkUtf8Test, HexBytes) {
    const char bytes[] = "\x80\xFF\x01\x0A";
    EXPECT_EQ(HexBytes({bytes, 4}), "80ff010a");
    EXPECT_EQ(HexBytes({bytes, 0}), "");
}

// RFC 4648's vectors, and the two characters beyond letters and digits.
TEST(Base64Test, StandardVectors) {
    struct Case {
        std::string bytes;
        const char* base64;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base64);
        EXPECT_EQ(Base64(std::vector<unsigned char>(c.bytes.begin(), c.bytes.end())), c.base64);
    }
}

// Every byte a slot may hold goes through the writer and back through a
// strict parser unchanged: quotes, backslashes, every control byte.
TEST(ReadJsonTest, AnyTextSurvivesTheWriterAndAStrictParser) {
    auto result = std::make_unique<ReadResult>();
    result->outcome = ReadOutcome::CardRead;
    result->kind = CardKind::ResidentId;
    std::string awkward = "\"quoted\" back\\slash /";
    for (char c = 1; c < 0x20; c++)
        awkward += c;
    awkward += "\x7F\xC0\xEE";
    memcpy(result->record.name, awkward.data(), awkward.size());
    Json written = ReadResultJson(*result);
    nlohmann::json parsed = nlohmann::json::parse(JsonText(written), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << JsonText(written);
    std::string expected = awkward.substr(0, awkward.size() - 2) + Bytes(u8"李");
    EXPECT_EQ(parsed["fields"]["name"], expected);
    EXPECT_EQ(parsed["invalid_gbk"], nlohmann::json::object());
}

class ReadPhotoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = NewTempFolder("lumvex_photo_");
        ASSERT_FALSE(folder_.empty());
        path_ = folder_ + "\\zp.bmp";
    }
    void TearDown() override {
        DeleteFileA(path_.c_str());
        RemoveDirectoryA(path_.c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    // A file of `size` bytes: the simulator's photo, then padding (a bitmap
    // may be followed by bytes it does not use); or `filler` alone.
    void WriteFileOf(size_t size, char filler = 0) {
        HANDLE file = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        std::vector<char> bytes(size, filler ? filler : 'p');
        if (!filler) {
            std::vector<unsigned char> photo = SimulatorPhoto("resident", PhotoForm::Normal);
            std::copy_n(photo.begin(), std::min(size, photo.size()), bytes.begin());
        }
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written, nullptr);
        CloseHandle(file);
        ASSERT_EQ(written, size);
    }
    bool Exists() const { return GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }

    std::string folder_;
    std::string path_;
};

TEST_F(ReadPhotoTest, ReadsUpToTheLimitAndNoFurther) {
    struct Case {
        size_t size;
        PhotoState state;
    } cases[] = {{kPhotoLimit, PhotoState::Taken}, {kPhotoLimit + 1, PhotoState::TooLarge}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        WriteFileOf(c.size);
        ReadPhoto photo(path_.c_str());
        PhotoBytes taken = photo.Take();
        EXPECT_EQ(taken.state, c.state);
        EXPECT_EQ(taken.size, c.size);
        EXPECT_EQ(taken.bytes.size(), c.state == PhotoState::Taken ? c.size : 0u);
        EXPECT_FALSE(Exists()) << "a photo over the limit stays";
    }
}

// The dialog's parser decides: bytes it refuses are not handed over, and the
// file goes all the same.
TEST_F(ReadPhotoTest, BytesThatAreNoPhotoAreRefused) {
    WriteFileOf(5000, 'p');
    ReadPhoto photo(path_.c_str());
    PhotoBytes taken = photo.Take();
    EXPECT_EQ(taken.state, PhotoState::Refused);
    EXPECT_STREQ(taken.reason, "not_bitmap");
    EXPECT_EQ(taken.size, 5000u);
    EXPECT_TRUE(taken.bytes.empty());
    EXPECT_FALSE(Exists());
}

TEST_F(ReadPhotoTest, NothingOrAFolderIsNoPhoto) {
    ReadPhoto photo(path_.c_str());
    EXPECT_EQ(photo.Take().state, PhotoState::Missing);
    ASSERT_TRUE(CreateDirectoryA(path_.c_str(), nullptr));
    EXPECT_EQ(photo.Take().state, PhotoState::Unreadable);
}

TEST_F(ReadPhotoTest, FileThatCouldNotBeClearedIsStale) {
    WriteFileOf(100);
    HANDLE held = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ReadPhoto photo(path_.c_str());
    photo.Clear();
    CloseHandle(held);
    PhotoBytes taken = photo.Take();
    EXPECT_EQ(taken.state, PhotoState::Stale);
    EXPECT_TRUE(taken.bytes.empty());
    EXPECT_FALSE(Exists()) << "deleted after the read, once it can be";
}

} // namespace
