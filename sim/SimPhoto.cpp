#include "sim/SimPhoto.h"

#include <windows.h>

#include <vector>

namespace {

constexpr uint32_t kSkin = 0xF1C9A5;
constexpr uint32_t kHair = 0x3B2A20;
constexpr uint32_t kCoat = 0x2F3A4F;

bool InEllipse(int x, int y, int cx, int cy, int rx, int ry) {
    int dx = x - cx;
    int dy = y - cy;
    return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
}

// x from the left, y from the top.
uint32_t PixelAt(int x, int y, uint32_t background) {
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

} // namespace

bool WritePhoto(const char* path, uint32_t background) {
    // Each row is padded to a multiple of four bytes.
    const DWORD rowSize = (kPhotoWidth * 3 + 3) & ~3u;
    const DWORD pixelsOffset = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    const DWORD fileSize = pixelsOffset + rowSize * kPhotoHeight;
    std::vector<BYTE> data(fileSize, 0);

    BITMAPFILEHEADER fileHeader = {};
    fileHeader.bfType = 0x4D42; // "BM"
    fileHeader.bfSize = fileSize;
    fileHeader.bfOffBits = pixelsOffset;
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = kPhotoWidth;
    info.biHeight = kPhotoHeight; // positive: the bottom row comes first
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = rowSize * kPhotoHeight;
    memcpy(data.data(), &fileHeader, sizeof(fileHeader));
    memcpy(data.data() + sizeof(fileHeader), &info, sizeof(info));

    for (int row = 0; row < kPhotoHeight; row++) {
        BYTE* out = data.data() + pixelsOffset + row * rowSize;
        int y = kPhotoHeight - 1 - row;
        for (int x = 0; x < kPhotoWidth; x++) {
            uint32_t rgb = PixelAt(x, y, background);
            *out++ = static_cast<BYTE>(rgb);       // blue
            *out++ = static_cast<BYTE>(rgb >> 8);  // green
            *out++ = static_cast<BYTE>(rgb >> 16); // red
        }
    }

    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, data.data(), fileSize, &written, nullptr);
    CloseHandle(file);
    return ok && written == fileSize;
}
