// Runs the photo file's parser over any bytes as a whole file, as the
// decoder does: given the file's head and size. Whatever it accepts, the
// decoder then reads in full (the colour table from the head, the pixels
// from the file), so a bound off by one byte reads past the input, which
// AddressSanitizer reports. The layout's figures are checked against the
// bytes themselves.
//
// Input: the file's bytes.

#include "card/PhotoBitmap.h"
#include "fuzz/FuzzCheck.h"

#include <cstring>
#include <memory>

namespace {

volatile uint8_t g_sink;

// Every byte, as a decoder copying them would read it.
void ReadAll(const uint8_t* bytes, size_t size) {
    uint8_t sum = 0;
    for (size_t i = 0; i < size; i++)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    g_sink = sum;
}

int32_t Int32At(const uint8_t* p) {
    uint32_t value;
    memcpy(&value, p, sizeof(value));
    return static_cast<int32_t>(value);
}

void CheckLayout(const PhotoLayout& layout, const uint8_t* data, size_t size) {
    Require(size >= 2 && data[0] == 'B' && data[1] == 'M', "accepted only a BM file");
    Require(layout.width > 0, "width above 0");
    Require(layout.height != 0 && layout.height != INT32_MIN, "height with a magnitude");
    RequireEqual(Int32At(data + 18), layout.width, "width as in the header");
    RequireEqual(Int32At(data + 22), layout.height, "height as in the header");
    const uint16_t bits = layout.bitCount;
    Require(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32,
            "a bit count a DIB section takes");
    const uint64_t rows = layout.height < 0 ? -static_cast<int64_t>(layout.height) : layout.height;
    Require(static_cast<uint64_t>(layout.width) * rows <= kMaxPhotoPixels, "pixels within the cap");
    const uint64_t stride = (static_cast<uint64_t>(layout.width) * bits + 31) / 32 * 4;
    RequireEqual(static_cast<int64_t>(stride * rows), layout.pixelsSize, "pixels size");
    Require(layout.colourCount <= (bits <= 8 ? 1u << bits : 0u), "colours the bits can index");
    RequireEqual(14 + layout.infoSize, layout.colourOffset, "colour table after the info header");
    Require(layout.colourOffset + uint64_t{layout.colourCount} * 4 <= layout.pixelsOffset,
            "pixels after the colour table");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The head alone in storage of its own size, as the decoder holds it:
    // reading past it is caught even where the file goes on.
    const size_t headSize = size < kPhotoHeadBytes ? size : kPhotoHeadBytes;
    std::unique_ptr<uint8_t[]> head(new uint8_t[headSize]);
    if (headSize)
        memcpy(head.get(), data, headSize);

    std::optional<PhotoLayout> layout = ParsePhotoBitmap(head.get(), headSize, size);
    std::optional<PhotoLayout> whole = ParsePhotoBitmap(data, size, size);
    Require(layout.has_value() == whole.has_value(), "the same answer from the head as the whole");
    if (!layout)
        return 0;
    Require(memcmp(&*layout, &*whole, sizeof(PhotoLayout)) == 0,
            "the same layout from the head as the whole");
    CheckLayout(*layout, data, size);
    ReadAll(head.get() + layout->colourOffset, layout->colourCount * 4);
    ReadAll(data + layout->pixelsOffset, layout->pixelsSize);
    return 0;
}
