#pragma once
// The card photo the simulated reader leaves behind a read: a head and
// shoulders drawn in code on the card's own background colour.

#include <cstdint>

constexpr int kPhotoWidth = 102;
constexpr int kPhotoHeight = 126;

// Writes a 24-bit bottom-up BMP file. `background` is 0xRRGGBB.
bool WritePhoto(const char* path, uint32_t background);
