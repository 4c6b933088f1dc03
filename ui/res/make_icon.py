#!/usr/bin/env python3
"""Draws the application icon, an identity card with a chip and a portrait,
and writes Lumvex_Demo.ico: 16, 24, 32 and 48 pixels at 4, 8 and 32 bits per
pixel (BMP images with AND masks) and 256 pixels at 32 bits (PNG).

Run from anywhere: python3 ui/res/make_icon.py
"""

import os
import struct
import zlib

SIZES = (16, 24, 32, 48)
DEPTHS = (4, 8, 32)

# The picture, in unit coordinates, painted in order.
CARD = (47, 109, 181)
BAND = (28, 74, 140)
CHIP = (232, 184, 64)
CHIP_LINE = (160, 112, 24)
PORTRAIT = (250, 250, 250)


def rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def colour_at(x, y):
    """RGBA of the picture at one point of the unit square."""
    if not rounded_rect(x, y, 0.03, 0.17, 0.97, 0.83, 0.09):
        return None
    colour = CARD
    if y < 0.31:
        colour = BAND
    if rounded_rect(x, y, 0.13, 0.41, 0.41, 0.67, 0.04):
        colour = CHIP
        if abs(y - 0.54) < 0.022 or abs(x - 0.27) < 0.022:
            colour = CHIP_LINE
    if ellipse(x, y, 0.70, 0.47, 0.085, 0.085):
        colour = PORTRAIT
    if y < 0.74 and ellipse(x, y, 0.70, 0.72, 0.16, 0.12):
        colour = PORTRAIT
    return colour


def render(size):
    """Rows of (r, g, b, a), top row first, antialiased by supersampling."""
    samples = 4 if size <= 64 else 2
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size,
                                  (py + (sy + 0.5) / samples) / size)
                    if c:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            if a:
                row.append((r // a, g // a, b // a, 255 * a // (samples * samples)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette256():
    cube = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    greys = [(v, v, v) for v in (i * 255 // 39 for i in range(40))]
    return cube + greys


def nearest(palette, colour):
    return min(range(len(palette)),
               key=lambda i: sum((palette[i][k] - colour[k]) ** 2 for k in range(3)))


def mask_rows(rows):
    """AND mask, bottom row first: 1 marks a transparent pixel."""
    size = len(rows)
    stride = (size + 31) // 32 * 4
    out = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out


def bmp_image(rows, depth):
    size = len(rows)
    if depth == 32:
        palette = []
        pixels = b"".join(bytes(v for (r, g, b, a) in row for v in (b, g, r, a))
                          for row in reversed(rows))
    else:
        palette = VGA16 if depth == 4 else palette256()
        cache = {}
        pixels = b""
        stride = (size * depth + 31) // 32 * 4
        for row in reversed(rows):
            indices = []
            for (r, g, b, a) in row:
                if a < 128:
                    indices.append(0)
                    continue
                key = (r, g, b)
                if key not in cache:
                    cache[key] = nearest(palette, key)
                indices.append(cache[key])
            line = bytearray(stride)
            for x, index in enumerate(indices):
                if depth == 8:
                    line[x] = index
                else:
                    line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            pixels += bytes(line)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, depth, 0,
                         len(pixels) + len(mask_rows(rows)), 0, 0, len(palette), 0)
    colours = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    return header + colours + pixels + mask_rows(rows)


def png_image(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(v for pixel in row for v in pixel) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = []  # (size, depth, data)
    for size in SIZES:
        rows = render(size)
        for depth in DEPTHS:
            images.append((size, depth, bmp_image(rows, depth)))
    images.append((256, 32, png_image(render(256))))

    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, depth, image in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 16 if depth == 4 else 0,
                                 0, 1, depth, len(image), offset + len(data))
        data += image
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Lumvex_Demo.ico")
    with open(path, "wb") as out:
        out.write(directory + data)
    print(path)


if __name__ == "__main__":
    main()
