#include "sim/SimPhoto.h"

#include <windows.h>

#include <cstring>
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
