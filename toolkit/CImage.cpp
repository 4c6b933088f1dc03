#include "toolkit/CImage.h"

#include "card/PhotoBitmap.h"

#include <cstring>

namespace {

// BITMAPINFO with room for the largest colour table.
struct DibLayout {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

bool ReadAt(HANDLE file, uint64_t offset, void* into, DWORD size) {
    LARGE_INTEGER at = {};
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
           ReadFile(file, into, size, &got, nullptr) && got == size;
}

// A DIB section of the file's own layout, its pixels read straight in, so
// that memory follows the file's pixels and nothing is converted.
HBITMAP ReadBitmap(HANDLE file) {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0)
        return nullptr;
    uint8_t head[kPhotoHeadBytes];
    const DWORD headSize = static_cast<DWORD>(
        size.QuadPart < static_cast<LONGLONG>(sizeof(head)) ? size.QuadPart : sizeof(head));
    if (!ReadAt(file, 0, head, headSize))
        return nullptr;
    std::optional<PhotoLayout> layout =
        ParsePhotoBitmap(head, headSize, static_cast<uint64_t>(size.QuadPart));
    if (!layout)
        return nullptr;

    DibLayout dib = {};
    dib.header.biSize = sizeof(dib.header);
    dib.header.biWidth = layout->width;
    dib.header.biHeight = layout->height;
    dib.header.biPlanes = 1;
    dib.header.biBitCount = layout->bitCount;
    dib.header.biCompression = BI_RGB;
    dib.header.biClrUsed = layout->colourCount;
    memcpy(dib.colours, head + layout->colourOffset, layout->colourCount * sizeof(RGBQUAD));
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&dib), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    if (!ReadAt(file, layout->pixelsOffset, bits, layout->pixelsSize)) {
        DeleteObject(bitmap);
        return nullptr;
    }
    // The fourth byte of a 32-bit pixel is unused; a control drawing the
    // bitmap must not take it for alpha.
    if (layout->bitCount == 32) {
        auto* pixels = static_cast<BYTE*>(bits);
        for (DWORD i = 3; i < layout->pixelsSize; i += 4)
            pixels[i] = 0;
    }
    return bitmap;
}

} // namespace

CImage::~CImage() {
    Destroy();
}

HRESULT CImage::Load(const char* path) {
    Destroy();
    wchar_t widePath[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) <= 0)
        return E_FAIL;
    // Others may delete the file meanwhile: the next read deletes it first thing.
    HANDLE file =
        CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return E_FAIL;
    m_hBitmap = ReadBitmap(file);
    CloseHandle(file);
    return m_hBitmap ? S_OK : E_FAIL;
}

HBITMAP CImage::Detach() {
    HBITMAP bitmap = m_hBitmap;
    m_hBitmap = nullptr;
    return bitmap;
}

void CImage::Destroy() {
    if (m_hBitmap)
        DeleteObject(m_hBitmap);
    m_hBitmap = nullptr;
}
