#pragma once
// Pixels to compare: what the screen shows in a window, or a bitmap file.

#include <windows.h>

#include <string>
#include <vector>

class PixelImage {
  public:
    // The client area of `hwnd` as the screen shows it.
    static PixelImage OfClientArea(HWND hwnd);
    // A bitmap file; empty when it does not load.
    static PixelImage OfBitmapFile(const std::string& path);

    int Width() const { return width_; }
    int Height() const { return height_; }
    COLORREF At(int x, int y) const;
    // The smallest rectangle holding every pixel unlike `background`; empty
    // when there is none.
    RECT BoundsUnlike(COLORREF background) const;

  private:
    void Read(HDC dc, HBITMAP bitmap, int width, int height);

    int width_ = 0;
    int height_ = 0;
    std::vector<DWORD> pixels_; // top-down, 0x00RRGGBB
};
