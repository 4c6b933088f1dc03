#include "toolkit/CImage.h"

#include <gdiplus.h>

#include <string>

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
    Destroy();
    const GdiplusSession* gdiplus = StartGdiplus();
    if (!gdiplus)
        return E_FAIL;
    std::wstring widePath = Widen(path);
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (gdiplus->createBitmapFromFile(widePath.c_str(), &bitmap) != Gdiplus::Ok)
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
