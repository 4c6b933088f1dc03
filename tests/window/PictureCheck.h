#pragma once
// What the main dialog's picture control shows on the screen, for checks that
// poll until the screen has caught up with the program.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

class PixelImage;

// What a failed check says of a captured control: its size, where its
// content lies and the content's top-left pixel.
std::string DescribePicture(const PixelImage& shown);

// No bitmap in the control and nothing but the dialog's face on the screen.
testing::AssertionResult ShowsEmptyPicture(HWND picture);

// A picture of `width` x `height` centred in the control and clipped by it,
// whose top-left visible pixel is `corner`: the simulated photos' corners are
// their card's background colour, which tells the cards apart.
testing::AssertionResult ShowsPictureCentred(HWND picture, int width, int height, COLORREF corner);
