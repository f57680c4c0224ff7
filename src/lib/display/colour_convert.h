// Table-driven conversions of 4:2:0 planar pictures (Y, then quarter-size U = Cb and V = Cr) for
// the drawing paths that cannot show them directly. Every routine reads only the pixels of the
// given planes (width x height luma, (width + 1) / 2 x (height + 1) / 2 chroma) and honours the
// strides, so a decoder's padded planes are read in place.
#pragma once

#include "winport.h"

#include <cstdint>

namespace tsr {

// Builds the process-wide tables; called when the library is loaded. Safe to call again.
void buildColourTables();

// Studio-range conversion in 13-bit fixed point (the system's picture conversion, used for still
// pictures and the GDI path): component = clamp(((Y - 16) * 9535 + chroma term) >> 13).
// Packed blue, green, red; dstStridePixels in pixels; a negative height writes the last picture
// row first. False (nothing written) for null planes or a stride below the width.
bool yv12ToRgb24(BYTE *dst, int dstStridePixels, const BYTE *y, const BYTE *u, const BYTE *v,
                 int yStride, int uvStride, int width, int height);

// The same values as yv12ToRgb24 into 32-bit blue, green, red, 0xFF pixels, top row first.
void yv12ToBgrx(BYTE *dst, int dstStrideBytes, const BYTE *y, const BYTE *u, const BYTE *v,
                int yStride, int uvStride, int width, int height);

// Full-range conversion to RGB 5-6-5 pixels through the field tables (no offset on Y);
// destination stride = width.
void yv12ToRgb565(const BYTE *y, int yStride, const BYTE *v, const BYTE *u, int uvStride,
                  std::uint16_t *dst, int width, int height);

// Packs two picture rows per chroma row into U Y V Y pixels. The width is taken in steps of 16
// pixels: the columns past the picture's width are written as black (Y 16, U and V 128), never
// read from the planes. Rows past dstPitch / 2 pixels are not written.
void packUyvy(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride, BYTE *dst,
              int width, int height, int dstPitch);

// Pixels the UYVY packing writes per row for a picture width.
inline int uyvyRowPixels(int width)
{
    return (width + 15) / 16 * 16;
}

// The 256-entry tables, for tests that check them against their definitions.
struct Rgb565Tables {
    const std::int32_t *yTab;
    const std::int32_t *rFromV;
    const std::int32_t *gFromV;
    const std::int32_t *gFromU;
    const std::int32_t *bFromU;
    // Indexable from -256 to 511.
    const std::int32_t *redField;
    const std::int32_t *greenField;
    const std::int32_t *blueField;
    // Indexable from -384 to 639.
    const std::uint8_t *clamp;
};

Rgb565Tables rgb565Tables();

} // namespace tsr
