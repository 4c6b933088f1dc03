#include "tests/window/PixelImage.h"

#include <algorithm>

PixelImage PixelImage::OfClientArea(HWND hwnd) {
    PixelImage image;
    RECT client = {};
    GetClientRect(hwnd, &client);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    if (client.right <= 0 || client.bottom <= 0)
        return image;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(memory, old);
    image.Read(memory, bitmap, client.right, client.bottom);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

PixelImage PixelImage::OfBitmapFile(const std::string& path) {
    PixelImage image;
    auto bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                                  LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bitmap)
        return image;
    BITMAP info = {};
    GetObjectA(bitmap, sizeof(info), &info);
    HDC dc = CreateCompatibleDC(nullptr);
    image.Read(dc, bitmap, info.bmWidth, info.bmHeight);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return image;
}

void PixelImage::Read(HDC dc, HBITMAP bitmap, int width, int height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    pixels_.resize(static_cast<size_t>(width) * height);
    if (GetDIBits(dc, bitmap, 0, height, pixels_.data(), &info, DIB_RGB_COLORS) != height) {
        pixels_.clear();
        return;
    }
    width_ = width;
    height_ = height;
}

COLORREF PixelImage::At(int x, int y) const {
    DWORD pixel = pixels_[static_cast<size_t>(y) * width_ + x];
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

RECT PixelImage::BoundsUnlike(COLORREF background) const {
    RECT bounds = {width_, height_, 0, 0};
    for (int y = 0; y < height_; y++) {
        for (int x = 0; x < width_; x++) {
            if (At(x, y) == background)
                continue;
            bounds.left = std::min<LONG>(bounds.left, x);
            bounds.top = std::min<LONG>(bounds.top, y);
            bounds.right = std::max<LONG>(bounds.right, x + 1);
            bounds.bottom = std::max<LONG>(bounds.bottom, y + 1);
        }
    }
    if (bounds.left >= bounds.right)
        return RECT{};
    return bounds;
}
