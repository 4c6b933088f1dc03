#include "card/PhotoBitmap.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCompressionNone = 0;

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Read32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool KnownInfoSize(uint32_t size) {
    // The plain info header and its two later extensions; the extensions add
    // colour-space fields, which change nothing for uncompressed pixels.
    return size == 40 || size == 108 || size == 124;
}

bool KnownBitCount(uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

} // namespace

std::optional<PhotoLayout> ParsePhotoBitmap(const uint8_t* head, size_t headSize,
                                            uint64_t fileSize) {
    if (headSize > fileSize || headSize < kFileHeaderSize + 4 || head[0] != 'B' || head[1] != 'M')
        return std::nullopt;
    PhotoLayout layout = {};
    layout.infoSize = Read32(head + kFileHeaderSize);
    if (!KnownInfoSize(layout.infoSize) || headSize < kFileHeaderSize + layout.infoSize)
        return std::nullopt;
    const uint8_t* info = head + kFileHeaderSize;
    layout.width = static_cast<int32_t>(Read32(info + 4));
    layout.height = static_cast<int32_t>(Read32(info + 8));
    const uint16_t planes = Read16(info + 12);
    layout.bitCount = Read16(info + 14);
    const uint32_t compression = Read32(info + 16);
    const uint32_t coloursUsed = Read32(info + 32);
    if (planes != 1 || !KnownBitCount(layout.bitCount) || compression != kCompressionNone ||
        layout.width <= 0 || layout.height == 0 || layout.height == INT32_MIN)
        return std::nullopt;

    const uint64_t rows = layout.height < 0 ? -static_cast<int64_t>(layout.height) : layout.height;
    if (static_cast<uint64_t>(layout.width) * rows > kMaxPhotoPixels)
        return std::nullopt;

    // Up to 8 bits a pixel is an index into the colour table, which holds
    // every colour unless the header says fewer. Above, a table is only a
    // hint for palette screens and is passed over.
    if (layout.bitCount <= 8) {
        const uint32_t most = 1u << layout.bitCount;
        if (coloursUsed > most)
            return std::nullopt;
        layout.colourCount = coloursUsed ? coloursUsed : most;
    }
    layout.colourOffset = kFileHeaderSize + layout.infoSize;
    const uint64_t coloursEnd = layout.colourOffset + uint64_t{layout.colourCount} * 4;
    if (coloursEnd > headSize)
        return std::nullopt;

    const uint64_t stride = (static_cast<uint64_t>(layout.width) * layout.bitCount + 31) / 32 * 4;
    const uint64_t pixelsSize = stride * rows;
    layout.pixelsOffset = Read32(head + 10);
    if (layout.pixelsOffset < coloursEnd || layout.pixelsOffset + pixelsSize > fileSize)
        return std::nullopt;
    layout.pixelsSize = static_cast<uint32_t>(pixelsSize);
    return layout;
}

const char* PhotoRefusal(const uint8_t* bytes, size_t size) {
    if (size == 0)
        return "empty";
    if (size < 2 || bytes[0] != 'B' || bytes[1] != 'M')
        return "not_bitmap";
    if (!ParsePhotoBitmap(bytes, size, size))
        return "unusable_bitmap";
    return nullptr;
}
