#include "toolkit/CImage.h"

#include <gdiplus.h>

#include <string>

namespace {

// GDI+ starts with the first load and shuts down when the program exits.
class GdiplusSession {
  public:
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        m_started = Gdiplus::GdiplusStartup(&m_token, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession() {
        if (m_started)
            Gdiplus::GdiplusShutdown(m_token);
    }
    bool Started() const { return m_started; }

  private:
    ULONG_PTR m_token = 0;
    bool m_started = false;
};

bool StartGdiplus() {
    static GdiplusSession session;
    return session.Started();
}

std::wstring Widen(const char* text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

} // namespace

CImage::~CImage() {
    Destroy();
}

HRESULT CImage::Load(const char* path) {
    using namespace Gdiplus::DllExports;
    Destroy();
    if (!StartGdiplus())
        return E_FAIL;
    std::wstring widePath = Widen(path);
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (GdipCreateBitmapFromFile(widePath.c_str(), &bitmap) != Gdiplus::Ok)
        return E_FAIL;
    // The GDI+ bitmap holds the file open; it goes before we return.
    HBITMAP handle = nullptr;
    Gdiplus::GpStatus status = GdipCreateHBITMAPFromBitmap(bitmap, &handle, 0);
    GdipDisposeImage(bitmap);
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
