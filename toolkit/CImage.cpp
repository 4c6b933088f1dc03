#include "toolkit/CImage.h"

#include <gdiplus.h>

#include <cstdint>

namespace {

// GDI+ is loaded and started with the first load, not imported: an import
// would load it, and the DLLs it needs, before the main dialog can show.
// It stays loaded and shuts down when the program exits.
class GdiplusSession {
  public:
    GdiplusSession() {
        m_library = LoadLibraryExW(L"gdiplus.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!m_library)
            return;
        auto startup = Find<decltype(&Gdiplus::GdiplusStartup)>("GdiplusStartup");
        m_shutdown = Find<decltype(&Gdiplus::GdiplusShutdown)>("GdiplusShutdown");
        createBitmapFromFile = Find<decltype(&Gdiplus::DllExports::GdipCreateBitmapFromFile)>(
            "GdipCreateBitmapFromFile");
        createHBITMAPFromBitmap = Find<decltype(&Gdiplus::DllExports::GdipCreateHBITMAPFromBitmap)>(
            "GdipCreateHBITMAPFromBitmap");
        disposeImage = Find<decltype(&Gdiplus::DllExports::GdipDisposeImage)>("GdipDisposeImage");
        if (!startup || !m_shutdown || !createBitmapFromFile || !createHBITMAPFromBitmap ||
            !disposeImage)
            return;
        Gdiplus::GdiplusStartupInput input;
        m_started = startup(&m_token, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession() {
        if (m_started)
            m_shutdown(m_token);
    }
    bool Started() const { return m_started; }

    decltype(&Gdiplus::DllExports::GdipCreateBitmapFromFile) createBitmapFromFile = nullptr;
    decltype(&Gdiplus::DllExports::GdipCreateHBITMAPFromBitmap) createHBITMAPFromBitmap = nullptr;
    decltype(&Gdiplus::DllExports::GdipDisposeImage) disposeImage = nullptr;

  private:
    template <typename Function> Function Find(const char* name) const {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(m_library, name)));
    }

    HMODULE m_library = nullptr;
    decltype(&Gdiplus::GdiplusShutdown) m_shutdown = nullptr;
    ULONG_PTR m_token = 0;
    bool m_started = false;
};

// The session, started on first use; null when GDI+ cannot be started.
const GdiplusSession* StartGdiplus() {
    static GdiplusSession session;
    return session.Started() ? &session : nullptr;
}

// A bitmap file in a form GDI shows exactly as it is stored: uncompressed,
// 24 or 32 bits a pixel, a plain info header, rows bottom-up or top-down.
struct PlainBitmap {
    BITMAPINFOHEADER info;
    DWORD pixelsOffset;
    DWORD pixelsSize;
};

// False for any other file, and for one whose pixels are not all there.
bool ReadPlainHeaders(HANDLE file, PlainBitmap& plain) {
    LARGE_INTEGER size = {};
    BITMAPFILEHEADER head = {};
    BITMAPINFOHEADER& info = plain.info;
    DWORD got = 0;
    if (!GetFileSizeEx(file, &size) || !ReadFile(file, &head, sizeof(head), &got, nullptr) ||
        got != sizeof(head) || !ReadFile(file, &info, sizeof(info), &got, nullptr) ||
        got != sizeof(info))
        return false;
    if (head.bfType != 0x4D42 || info.biSize != sizeof(info) || info.biPlanes != 1 ||
        (info.biBitCount != 24 && info.biBitCount != 32) || info.biCompression != BI_RGB ||
        info.biWidth <= 0 || info.biHeight == 0 || info.biHeight == INT32_MIN ||
        head.bfOffBits < sizeof(head) + sizeof(info))
        return false;
    // A negative height puts the top row first. Rows are padded to four
    // bytes, in the file as in a DIB section.
    const uint64_t rows = static_cast<uint64_t>(info.biHeight < 0 ? -info.biHeight : info.biHeight);
    const uint64_t stride = (static_cast<uint64_t>(info.biWidth) * info.biBitCount + 31) / 32 * 4;
    const uint64_t pixelsSize = stride * rows;
    if (pixelsSize > MAXLONG || head.bfOffBits + pixelsSize > static_cast<uint64_t>(size.QuadPart))
        return false;
    plain.pixelsOffset = head.bfOffBits;
    plain.pixelsSize = static_cast<DWORD>(pixelsSize);
    return true;
}

// A DIB section of the same layout as the file, its pixels read straight in.
HBITMAP ReadPlainPixels(HANDLE file, const PlainBitmap& plain) {
    BITMAPINFO layout = {};
    layout.bmiHeader.biSize = sizeof(layout.bmiHeader);
    layout.bmiHeader.biWidth = plain.info.biWidth;
    layout.bmiHeader.biHeight = plain.info.biHeight;
    layout.bmiHeader.biPlanes = 1;
    layout.bmiHeader.biBitCount = plain.info.biBitCount;
    layout.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &layout, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    LARGE_INTEGER offset = {};
    offset.QuadPart = plain.pixelsOffset;
    DWORD got = 0;
    if (!SetFilePointerEx(file, offset, nullptr, FILE_BEGIN) ||
        !ReadFile(file, bits, plain.pixelsSize, &got, nullptr) || got != plain.pixelsSize) {
        DeleteObject(bitmap);
        return nullptr;
    }
    // The fourth byte of a 32-bit pixel is unused; a control drawing the
    // bitmap must not take it for alpha.
    if (plain.info.biBitCount == 32) {
        auto* pixels = static_cast<BYTE*>(bits);
        for (DWORD i = 3; i < plain.pixelsSize; i += 4)
            pixels[i] = 0;
    }
    return bitmap;
}

// Plain bitmaps are read without GDI+, which spares the first photo of a
// session the loading and start of GDI+. Null for any other file: those go
// to GDI+.
HBITMAP LoadPlainBitmap(const wchar_t* path) {
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    PlainBitmap plain = {};
    HBITMAP bitmap = ReadPlainHeaders(file, plain) ? ReadPlainPixels(file, plain) : nullptr;
    CloseHandle(file);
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
    m_hBitmap = LoadPlainBitmap(widePath);
    if (m_hBitmap)
        return S_OK;
    const GdiplusSession* gdiplus = StartGdiplus();
    if (!gdiplus)
        return E_FAIL;
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (gdiplus->createBitmapFromFile(widePath, &bitmap) != Gdiplus::Ok)
        return E_FAIL;
    // The GDI+ bitmap holds the file open; it goes before we return.
    HBITMAP handle = nullptr;
    Gdiplus::GpStatus status = gdiplus->createHBITMAPFromBitmap(bitmap, &handle, 0);
    gdiplus->disposeImage(bitmap);
    if (status != Gdiplus::Ok)
        return E_FAIL;
    m_hBitmap = handle;
    return S_OK;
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
