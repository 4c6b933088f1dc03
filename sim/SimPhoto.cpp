#include "sim/SimPhoto.h"

#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

constexpr uint32_t kSkin = 0xF1C9A5;
constexpr uint32_t kHair = 0x3B2A20;
constexpr uint32_t kCoat = 0x2F3A4F;

constexpr DWORD kHeadersSize = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);

bool InEllipse(int x, int y, int cx, int cy, int rx, int ry) {
    int dx = x - cx;
    int dy = y - cy;
    return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
}

// x from the left, y from the top.
uint32_t PortraitAt(int x, int y, uint32_t background) {
    if (y >= 36 && InEllipse(x, y, 51, 50, 18, 23))
        return kSkin;
    if (InEllipse(x, y, 51, 46, 21, 26))
        return kHair;
    if (x >= 44 && x <= 58 && y >= 68 && y <= 90)
        return kSkin;
    if (InEllipse(x, y, 51, kPhotoHeight + 12, 48, 52))
        return kCoat;
    return background;
}

uint32_t PlainAt(int, int, uint32_t background) {
    return background;
}

// Each row is padded to a multiple of four bytes.
DWORD RowSize(int width) {
    return (static_cast<DWORD>(width) * 3 + 3) & ~3u;
}

// Headers of a width x height bitmap over `rows` rows of pixels; the size
// fields tell the truth about the file, whatever the dimensions claim.
std::vector<BYTE> Headers(int width, int height, int rows) {
    const DWORD pixelsSize = RowSize(width) * rows;
    std::vector<BYTE> data(kHeadersSize + pixelsSize, 0);
    BITMAPFILEHEADER fileHeader = {};
    fileHeader.bfType = 0x4D42; // "BM"
    fileHeader.bfSize = kHeadersSize + pixelsSize;
    fileHeader.bfOffBits = kHeadersSize;
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height; // positive: the bottom row comes first
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = pixelsSize;
    memcpy(data.data(), &fileHeader, sizeof(fileHeader));
    memcpy(data.data() + sizeof(fileHeader), &info, sizeof(info));
    return data;
}

std::vector<BYTE> Bitmap(int width, int height, uint32_t (*pixelAt)(int, int, uint32_t),
                         uint32_t background) {
    std::vector<BYTE> data = Headers(width, height, height);
    const DWORD rowSize = RowSize(width);
    for (int row = 0; row < height; row++) {
        BYTE* out = data.data() + kHeadersSize + row * rowSize;
        int y = height - 1 - row;
        for (int x = 0; x < width; x++) {
            uint32_t rgb = pixelAt(x, y, background);
            *out++ = static_cast<BYTE>(rgb);       // blue
            *out++ = static_cast<BYTE>(rgb >> 8);  // green
            *out++ = static_cast<BYTE>(rgb >> 16); // red
        }
    }
    return data;
}

void Put(std::vector<BYTE>& data, std::initializer_list<uint32_t> values, int width,
         bool bigEndian = false) {
    for (uint32_t value : values) {
        for (int i = 0; i < width; i++) {
            int shift = 8 * (bigEndian ? width - 1 - i : i);
            data.push_back(static_cast<BYTE>(value >> shift));
        }
    }
}

uint32_t Crc32(const BYTE* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// A PNG chunk: length, type, data, and the checksum of type and data.
void PngChunk(std::vector<BYTE>& data, const char* type, const std::vector<BYTE>& body) {
    Put(data, {static_cast<uint32_t>(body.size())}, 4, true);
    const size_t start = data.size();
    data.insert(data.end(), type, type + 4);
    data.insert(data.end(), body.begin(), body.end());
    Put(data, {Crc32(data.data() + start, data.size() - start)}, 4, true);
}

// Well-formed headers of a 20000 x 20000 picture in another format than a
// bitmap, as a reader's library might leave under the photo's name.
std::vector<BYTE> ForeignImage(PhotoForm form) {
    std::vector<BYTE> data;
    const uint32_t side = kForeignPhotoSide;
    switch (form) {
    case PhotoForm::Png: {
        data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::vector<BYTE> header;
        Put(header, {side, side}, 4, true);
        header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, not interlaced
        PngChunk(data, "IHDR", header);
        PngChunk(data, "IEND", {});
        break;
    }
    case PhotoForm::Gif:
        data = {'G', 'I', 'F', '8', '9', 'a'};
        Put(data, {side, side}, 2);
        data.insert(data.end(), {0, 0, 0, 0x2C}); // no colour table; an image follows
        Put(data, {0, 0, side, side}, 2);
        data.insert(data.end(), {0, 2, 0, 0x3B}); // no pixels, then the trailer
        break;
    case PhotoForm::Tiff: {
        data = {'I', 'I', 42, 0};
        Put(data, {8}, 4); // the first directory follows
        // Tag, type (3 short, 4 long), count, value: an uncompressed grey
        // picture in one strip that would start past the file's end.
        const uint32_t entries[][4] = {
            {256, 4, 1, side}, {257, 4, 1, side}, {258, 3, 1, 8},    {259, 3, 1, 1},
            {262, 3, 1, 1},    {273, 4, 1, 4096}, {278, 4, 1, side}, {279, 4, 1, side * side},
        };
        Put(data, {static_cast<uint32_t>(sizeof(entries) / sizeof(entries[0]))}, 2);
        for (const auto& entry : entries) {
            Put(data, {entry[0], entry[1]}, 2);
            Put(data, {entry[2], entry[3]}, 4);
        }
        Put(data, {0}, 4); // no further directory
        break;
    }
    default:
        break;
    }
    return data;
}

std::vector<BYTE> Contents(PhotoForm form, uint32_t background) {
    switch (form) {
    case PhotoForm::Normal:
        return Bitmap(kPhotoWidth, kPhotoHeight, PortraitAt, background);
    case PhotoForm::Cut: {
        std::vector<BYTE> data = Bitmap(kPhotoWidth, kPhotoHeight, PortraitAt, background);
        data.resize(kHeadersSize + (data.size() - kHeadersSize) / 2);
        return data;
    }
    case PhotoForm::Text: {
        static const char kText[] = "Simulated reader: no picture here.\r\n";
        return std::vector<BYTE>(kText, kText + sizeof(kText) - 1);
    }
    case PhotoForm::Wide:
        return Bitmap(kWidePhotoWidth, kWidePhotoHeight, PlainAt, background);
    case PhotoForm::Huge: {
        std::vector<BYTE> data = Headers(kHugePhotoSide, kHugePhotoSide, 1);
        for (size_t pos = kHeadersSize; pos + 3 <= data.size(); pos += 3) {
            data[pos] = static_cast<BYTE>(background);
            data[pos + 1] = static_cast<BYTE>(background >> 8);
            data[pos + 2] = static_cast<BYTE>(background >> 16);
        }
        return data;
    }
    case PhotoForm::Png:
    case PhotoForm::Gif:
    case PhotoForm::Tiff:
        return ForeignImage(form);
    case PhotoForm::Empty:
    case PhotoForm::Folder:
        break;
    }
    return {};
}

} // namespace

bool WritePhoto(const char* path, PhotoForm form, uint32_t background) {
    if (form == PhotoForm::Folder)
        return CreateDirectoryA(path, nullptr) != FALSE;

    std::vector<BYTE> data = Contents(form, background);
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = data.empty() ||
              WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == data.size();
}
