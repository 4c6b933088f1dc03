#include "tests/window/PictureCheck.h"

#include "tests/window/LiveWindow.h"
#include "tests/window/PixelImage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

std::string DescribePicture(const PixelImage& shown) {
    RECT b = shown.BoundsUnlike(GetSysColor(COLOR_3DFACE));
    char text[200];
    snprintf(text, sizeof(text),
             "a %dx%d control whose content spans (%ld,%ld)-(%ld,%ld), top-left 0x%06lX",
             shown.Width(), shown.Height(), b.left, b.top, b.right, b.bottom,
             b.right > b.left ? static_cast<unsigned long>(shown.At(b.left, b.top)) : 0ul);
    return text;
}

testing::AssertionResult ShowsEmptyPicture(HWND picture) {
    LRESULT bitmap = SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0);
    if (bitmap)
        return testing::AssertionFailure() << "expected no bitmap in the picture control, it holds "
                                           << reinterpret_cast<void*>(bitmap);
    PixelImage shown;
    if (WaitUntil([&] {
            shown = PixelImage::OfClientArea(picture);
            RECT b = shown.BoundsUnlike(GetSysColor(COLOR_3DFACE));
            return shown.Width() > 0 && b.right == b.left;
        }))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "expected an empty picture, the screen shows " << DescribePicture(shown);
}

testing::AssertionResult ShowsPictureCentred(HWND picture, int width, int height, COLORREF corner) {
    PixelImage shown;
    auto centred = [&shown, width, height, corner] {
        RECT b = shown.BoundsUnlike(GetSysColor(COLOR_3DFACE));
        int w = std::min(width, shown.Width());
        int h = std::min(height, shown.Height());
        // An odd difference may round either way.
        return b.right - b.left == w && b.bottom - b.top == h &&
               abs(b.left - (shown.Width() - w) / 2) <= 1 &&
               abs(b.top - (shown.Height() - h) / 2) <= 1 && shown.At(b.left, b.top) == corner;
    };
    if (WaitUntil([&] {
            shown = PixelImage::OfClientArea(picture);
            return centred();
        }))
        return testing::AssertionSuccess();
    char expected[120];
    snprintf(expected, sizeof(expected), "expected a %dx%d picture centred, top-left 0x%06lX",
             width, height, static_cast<unsigned long>(corner));
    return testing::AssertionFailure() << expected << "; the screen shows " << DescribePicture(shown);
}
