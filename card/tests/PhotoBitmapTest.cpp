#include "card/PhotoBitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    memcpy(bytes.data() + at, &value, sizeof(value));
}
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    memcpy(bytes.data() + at, &value, sizeof(value));
}

struct Form {
    int32_t width;
    int32_t height; // negative: top row first
    uint16_t bitCount;
    uint32_t infoSize = 40;
    uint32_t coloursUsed = 0;
};

// A whole bitmap file of `form`: headers, a full colour table up to 8 bits a
// pixel (or the one the header names), then the pixels.
std::vector<uint8_t> File(const Form& form) {
    const uint64_t rows = form.height < 0 ? -static_cast<int64_t>(form.height) : form.height;
    const uint64_t stride = (static_cast<uint64_t>(form.width) * form.bitCount + 31) / 32 * 4;
    const uint32_t colours =
        form.bitCount <= 8 ? (form.coloursUsed ? form.coloursUsed : 1u << form.bitCount) : 0;
    const uint32_t offset = 14 + form.infoSize + colours * 4;
    std::vector<uint8_t> bytes(offset + stride * rows, 0x5A);
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    Put32(bytes, 10, offset);
    Put32(bytes, 14, form.infoSize);
    Put32(bytes, 18, static_cast<uint32_t>(form.width));
    Put32(bytes, 22, static_cast<uint32_t>(form.height));
    Put16(bytes, 26, 1);
    Put16(bytes, 28, form.bitCount);
    Put32(bytes, 30, 0);
    Put32(bytes, 46, form.coloursUsed);
    return bytes;
}

std::optional<PhotoLayout> Parse(const std::vector<uint8_t>& bytes) {
    return ParsePhotoBitmap(bytes.data(), bytes.size(), bytes.size());
}

TEST(PhotoBitmapTest, TakesEveryPlainFormWithItsLayout) {
    const struct {
        const char* what;
        Form form;
        uint32_t colourOffset, colourCount, pixelsOffset, pixelsSize;
    } cases[] = {
        {"24-bit photo", {102, 126, 24}, 54, 0, 54, 308 * 126},
        {"24-bit top row first", {102, -126, 24}, 54, 0, 54, 308 * 126},
        {"24-bit, 1 wide: 3 bytes padded to 4", {1, 3, 24}, 54, 0, 54, 4 * 3},
        {"32-bit", {5, 3, 32}, 54, 0, 54, 20 * 3},
        {"16-bit", {3, 2, 16}, 54, 0, 54, 8 * 2},
        {"8-bit, full colour table", {7, -2, 8}, 54, 256, 54 + 1024, 8 * 2},
        {"8-bit, 16 colours named", {5, 3, 8, 40, 16}, 54, 16, 54 + 64, 8 * 3},
        {"4-bit", {9, 2, 4}, 54, 16, 54 + 64, 8 * 2},
        {"1-bit", {33, 1, 1}, 54, 2, 54 + 8, 8},
        {"version 4 info header", {2, 2, 24, 108}, 122, 0, 122, 8 * 2},
        {"version 5 info header, 8-bit", {2, 2, 8, 124}, 138, 256, 138 + 1024, 4 * 2},
        {"4096 x 4096, the most pixels", {4096, 4096, 1}, 54, 2, 62, 512 * 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = File(c.form);
        std::optional<PhotoLayout> layout = Parse(bytes);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(c.form.width, layout->width);
        EXPECT_EQ(c.form.height, layout->height);
        EXPECT_EQ(c.form.bitCount, layout->bitCount);
        EXPECT_EQ(c.form.infoSize, layout->infoSize);
        EXPECT_EQ(c.colourOffset, layout->colourOffset);
        EXPECT_EQ(c.colourCount, layout->colourCount);
        EXPECT_EQ(c.pixelsOffset, layout->pixelsOffset);
        EXPECT_EQ(c.pixelsSize, layout->pixelsSize);
        EXPECT_EQ(bytes.size(), layout->pixelsOffset + layout->pixelsSize) << "the file's end";
    }
}

// The decoder reads only the start of a large file into memory; the pixels
// after it are the file's.
TEST(PhotoBitmapTest, NeedsOnlyTheHeadOfALargeFile) {
    std::vector<uint8_t> bytes = File({1000, 1000, 24});
    ASSERT_GT(bytes.size(), kPhotoHeadBytes);
    std::optional<PhotoLayout> layout =
        ParsePhotoBitmap(bytes.data(), kPhotoHeadBytes, bytes.size());
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(3000u * 1000, layout->pixelsSize);
    EXPECT_FALSE(ParsePhotoBitmap(bytes.data(), kPhotoHeadBytes, bytes.size() - 1).has_value())
        << "one byte short of the pixels";
}

std::vector<uint8_t> With(std::vector<uint8_t> bytes, size_t at, uint32_t value, int width = 4) {
    if (width == 2)
        Put16(bytes, at, static_cast<uint16_t>(value));
    else
        Put32(bytes, at, value);
    return bytes;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST(PhotoBitmapTest, RefusesAnythingElse) {
    const std::vector<uint8_t> photo = File({102, 126, 24});
    const std::vector<uint8_t> paletted = File({5, 3, 8});
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"one byte short", Cut(photo, photo.size() - 1)},
        {"headers only", Cut(photo, 54)},
        {"cut in the info header", Cut(photo, 30)},
        {"file header only", Cut(photo, 14)},
        {"empty", {}},
        {"not BM", With(photo, 0, 'M' | 'B' << 8, 2)},
        {"a PNG header",
         {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1A, '\n', 0,    0, 0, 13, 'I', 'H', 'D',
          'R',  0,   0,   0x4E, 0x20, 0,    0,    0x4E, 0x20, 8, 2, 0,  0,   0}},
        {"a GIF header", {'G', 'I', 'F', '8', '9', 'a', 0x20, 0x4E, 0x20, 0x4E, 0, 0, 0, 0x3B}},
        {"a TIFF header", {'I', 'I', '*', 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"core header (12 bytes)", With(photo, 14, 12)},
        {"info header of 64 bytes", With(photo, 14, 64)},
        {"two planes", With(photo, 26, 2, 2)},
        {"2 bits a pixel", With(photo, 28, 2, 2)},
        {"run-length compressed", With(paletted, 30, 1)},
        {"bit fields", With(photo, 30, 3)},
        {"no width", With(photo, 18, 0)},
        {"negative width", With(photo, 18, static_cast<uint32_t>(-102))},
        {"no height", With(photo, 22, 0)},
        {"the lowest height", With(photo, 22, 0x80000000u)},
        {"40000 x 40000 over one row", With(With(File({40000, 1, 24}), 18, 40000), 22, 40000)},
        {"1-bit 5000 x 4000, over 16 M pixels", File({5000, 4000, 1})},
        {"4097 x 4096, one row over", File({4097, 4096, 1})},
        {"257 colours named for 8 bits", With(paletted, 46, 257)},
        {"pixels inside the headers", With(photo, 10, 40)},
        {"pixels inside the colour table", With(paletted, 10, 54 + 1020)},
        {"pixels offset far past the end", With(photo, 10, 0xFFFFFFF0u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Parse(c.bytes).has_value());
    }
}

TEST(PhotoBitmapTest, RefusesAHeadLargerThanTheFile) {
    const std::vector<uint8_t> photo = File({102, 126, 24});
    EXPECT_FALSE(ParsePhotoBitmap(photo.data(), photo.size(), photo.size() - 1).has_value());
}

} // namespace

TEST(PhotoBitmapTest, RefusalWordSaysWhy) {
    std::vector<uint8_t> photo = File({102, 126, 24});
    std::vector<uint8_t> cut(photo.begin(), photo.begin() + photo.size() / 2);
    std::vector<uint8_t> compressed = photo;
    Put32(compressed, 30, 1);
    const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* reason; // null: handed over
    } cases[] = {
        {"a card photo", photo, nullptr},
        {"no bytes", {}, "empty"},
        {"one byte", {'B'}, "not_bitmap"},
        {"PNG signature", std::vector<uint8_t>(png, png + sizeof(png)), "not_bitmap"},
        {"a line of text", {'n', 'o', ' ', 'p', 'h', 'o', 't', 'o', '\n'}, "not_bitmap"},
        {"BM and nothing else", {'B', 'M'}, "unusable_bitmap"},
        {"half the pixels", cut, "unusable_bitmap"},
        {"compressed", compressed, "unusable_bitmap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const char* reason = PhotoRefusal(c.bytes.data(), c.bytes.size());
        EXPECT_STREQ(reason, c.reason);
    }
}
