#pragma once
// A GDI bitmap loaded from an image file: plain 24- and 32-bit bitmap files
// directly, anything else through GDI+.

#include <windows.h>

class CImage {
  public:
    CImage() = default;
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Loads `path` (ANSI code page, shorter than MAX_PATH) as a bitmap; E_FAIL
    // when it does not load.
    HRESULT Load(const char* path);

    // Hands the bitmap over to the caller; the image is empty afterwards.
    HBITMAP Detach();

    bool IsNull() const { return m_hBitmap == nullptr; }

  private:
    void Destroy();

    HBITMAP m_hBitmap = nullptr;
};
