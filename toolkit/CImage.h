#pragma once
// A GDI bitmap loaded from a bitmap file: the forms ParsePhotoBitmap takes
// (uncompressed, 1 to 32 bits a pixel, either row order), read straight into
// a DIB section. No other image format is decoded.

#include <windows.h>

class CImage {
  public:
    CImage() = default;
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Loads `path` (ANSI code page, shorter than MAX_PATH) as a bitmap; E_FAIL
    // when it does not load. The file is opened once and closed before this
    // returns.
    HRESULT Load(const char* path);

    // Hands the bitmap over to the caller; the image is empty afterwards.
    HBITMAP Detach();

    bool IsNull() const { return m_hBitmap == nullptr; }

  private:
    void Destroy();

    HBITMAP m_hBitmap = nullptr;
};
