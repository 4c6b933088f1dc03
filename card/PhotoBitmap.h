#pragma once
// The one reading of the photo file's headers: whether the bytes are a whole,
// plain bitmap of a photo's size, and where its colour table and pixels lie.
// No window header here, so that it builds for the host and is fuzzed.

#include <cstddef>
#include <cstdint>
#include <optional>

// The most of a file's start the headers and colour table can take: file
// header, the largest info header (124 bytes) and 256 colours.
constexpr size_t kPhotoHeadBytes = 14 + 124 + 256 * 4;

// No photo needs more; a header may claim gigabytes. The decoded bitmap is
// as large as the file's pixels, so this also bounds what a read allocates.
constexpr uint64_t kMaxPhotoPixels = 16u << 20;

// What a decoder needs to put the pixels into a device-independent bitmap of
// the same layout as the file.
struct PhotoLayout {
    int32_t width;         // > 0
    int32_t height;        // as stored: negative when the top row comes first
    uint16_t bitCount;     // 1, 4, 8, 16, 24 or 32
    uint32_t infoSize;     // 40, 108 or 124
    uint32_t colourOffset; // the colour table, inside the head
    uint32_t colourCount;  // 4 bytes each; 0 above 8 bits a pixel
    uint32_t pixelsOffset; // rows padded to four bytes, as in a DIB section
    uint32_t pixelsSize;
};

// `head` holds the file's first bytes: all of them, or at least
// kPhotoHeadBytes; `fileSize` is the whole file's. A layout only for a "BM"
// file, uncompressed, with a Windows info header, one plane, a colour table
// inside the head, at most kMaxPhotoPixels pixels and all its pixels inside
// the file. Everything else is refused: the library's photo is a bitmap, so
// no other image format reaches any decoder.
std::optional<PhotoLayout> ParsePhotoBitmap(const uint8_t* head, size_t headSize,
                                            uint64_t fileSize);

// Whether a whole photo file may be handed over, as the dialog would show
// it: null when ParsePhotoBitmap accepts it, otherwise a word that says why
// not: "empty", "not_bitmap" (another format, or no picture at all),
// "unusable_bitmap" (a bitmap the parser refuses: cut, compressed, too many
// pixels, an unknown header).
const char* PhotoRefusal(const uint8_t* bytes, size_t size);
