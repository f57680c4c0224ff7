// Picture conversion and BMP writing for the displayer's snapshot operations.
#pragma once

#include "winport.h"

#include <cstdint>

// Studio-range (BT.601) conversion in 16.16 fixed point into bottom-up 24-bit pixels (blue,
// green, red), and 24-bit BMP files. The tables are process-wide and built by the first object.
class YUV2RGB {
public:
    YUV2RGB();
    virtual ~YUV2RGB() = default;

    YUV2RGB(const YUV2RGB &) = delete;
    YUV2RGB &operator=(const YUV2RGB &) = delete;

    // Writes width x height pixels into dst (width * 3 bytes a row), the last picture row first.
    void Convert(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride, BYTE *dst,
                 int width, int height) const;

    // Writes the bottom-up 24-bit pixels as a BMP file. False when the file cannot be written.
    static bool WriteBmp(const char *path, const BYTE *pixels, int width, int height);

    // One 16.16 component as the tables give it, for tests.
    static void PixelOf(int y, int u, int v, BYTE *b, BYTE *g, BYTE *r);
};
