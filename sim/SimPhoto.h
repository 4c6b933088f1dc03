#pragma once
// The card photo the simulated reader leaves behind a read: a head and
// shoulders drawn in code on the card's own background colour, or one of the
// broken files a faulty reader might leave under that name instead.

#include <cstdint>

constexpr int kPhotoWidth = 102;
constexpr int kPhotoHeight = 126;

// A real bitmap far wider than any photo, small enough on disk.
constexpr int kWidePhotoWidth = 30000;
constexpr int kWidePhotoHeight = 8;
// What the huge photo's header claims; the file holds one row of it.
constexpr int kHugePhotoSide = 40000;
// What the other image formats' headers claim.
constexpr int kForeignPhotoSide = 20000;

enum class PhotoForm {
    Normal, // the 102 x 126 photo
    Empty,  // a file of no bytes
    Cut,    // the photo's headers and half its pixels
    Text,   // a few lines of text
    Wide,   // 30000 x 8 pixels of the background colour
    Huge,   // headers of 40000 x 40000 pixels over a single row of them
    Folder, // a folder of that name
    Png,    // a PNG file's headers, 20000 x 20000 pixels, and no pixels
    Gif,    // the same as a GIF file
    Tiff,   // the same as a TIFF file
};

// Writes `form` at `path`; bitmaps are 24-bit bottom-up BMP files.
// `background` is 0xRRGGBB.
bool WritePhoto(const char* path, PhotoForm form, uint32_t background);
