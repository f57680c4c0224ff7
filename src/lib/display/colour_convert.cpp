/*
 * Keeps one process-wide set of lookup tables, built once by buildColourTables, and converts YV12
 * planes with them into 24-bit BGR, 32-bit BGRX and RGB 5-6-5. It also packs YV12 into UYVY. The
 * 24- and 32-bit paths share convert13, which adds 13-bit fixed-point terms and clamps each
 * result. The 5-6-5 path adds truncated integer offsets to the luma and looks the sums up in field
 * tables padded so that out-of-range sums saturate. Every converting entry point except packUyvy
 * builds the tables first, and rgb565Tables hands them to other files after doing the same.
 */
#include "colour_convert.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tsr {
namespace {

// 13-bit fixed point of 1.164, 1.596, 0.391, 0.813 and 2.018, rounded to nearest.
constexpr int kScaleBits = 13;
constexpr std::int32_t kRgbY = 9535;
constexpr std::int32_t kRV = 13074;
constexpr std::int32_t kGU = 3203;
constexpr std::int32_t kGV = 6660;
constexpr std::int32_t kBU = 16531;

// Zero-filled until build() runs, so nothing may read it before buildColourTables.
struct Tables {
    // 24-bit conversion.
    std::int32_t rgbY[256];
    std::int32_t rV[256];
    std::int32_t gU[256];
    std::int32_t gV[256];
    std::int32_t bU[256];
    // RGB 5-6-5 conversion.
    std::int32_t yTab[256];
    std::int32_t rFromV[256];
    std::int32_t gFromV[256];
    std::int32_t gFromU[256];
    std::int32_t bFromU[256];
    // Three 256-entry sections each. Callers index from the middle section, so indices -256..511
    // are valid; the outer sections repeat the values for 0 and 255.
    std::int32_t redField[256 * 3];
    std::int32_t greenField[256 * 3];
    std::int32_t blueField[256 * 3];
    // Holds clamp(i, 0, 255) for i from -384 to 639 at index i + 384.
    std::uint8_t clamp[1024];
};

Tables g_tables;
std::once_flag g_tablesBuilt;

int bitCount(std::uint32_t mask)
{
    return __builtin_popcount(mask);
}

int lowestBit(std::uint32_t mask)
{
    // __builtin_ctz needs a non-zero mask; the three masks used here are never zero.
    return __builtin_ctz(mask);
}

void buildFieldTable(std::int32_t *table, std::uint32_t mask)
{
    std::int32_t *entry = table + 256;
    for (int i = 0; i < 256; ++i) {
        // Keeps the top bits of i and moves them to the field's position. For mask 0xF800 (5 bits
        // from bit 11), i = 200 gives (200 >> 3) << 11 = 0xC800.
        entry[i] = (i >> (8 - bitCount(mask))) << lowestBit(mask);
    }
    for (int i = 0; i < 256; ++i) {
        // Sums below 0 read the field for 0, and sums above 255 read the field for 255.
        table[i] = entry[0];
        entry[256 + i] = entry[255];
    }
}

void build()
{
    Tables &t = g_tables;
    for (int i = 0; i < 256; ++i) {
        t.rgbY[i] = kRgbY * (i - 16);
        t.rV[i] = kRV * (i - 128);
        t.gU[i] = kGU * (i - 128);
        t.gV[i] = kGV * (i - 128);
        t.bU[i] = kBU * (i - 128);

        // Conversion to int truncates toward zero, as the field tables expect.
        t.yTab[i] = i;
        // For V = 0: -128 * 1.401 = -179.37, which truncates to -179; for V = 255 the result is
        // 177.
        t.rFromV[i] = static_cast<std::int32_t>((i - 128) * 1.4013377926421404);
        t.gFromV[i] = static_cast<std::int32_t>((i - 128) * -0.7136038186157518);
        t.gFromU[i] = static_cast<std::int32_t>((i - 128) * -0.34441087613293053);
        t.bFromU[i] = static_cast<std::int32_t>((i - 128) * 1.7734138972809665);
    }
    buildFieldTable(t.redField, 0xF800);
    buildFieldTable(t.greenField, 0x07E0);
    buildFieldTable(t.blueField, 0x001F);
    // Fills the clamp table; rgb565Tables offsets its pointer by 384 so that negative sums can
    // index it directly.
    for (int i = -384; i < 640; ++i) {
        t.clamp[i + 384] = static_cast<std::uint8_t>(std::clamp(i, 0, 255));
    }
}

inline std::uint8_t clampByte(std::int32_t value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// One 13-bit component.
inline std::uint8_t component(std::int32_t lumaTerm, std::int32_t chromaTerm)
{
    // For Y = 235 and neutral chroma: 9535 * 219 = 2088165, and 2088165 >> 13 = 254, because 255
    // would need 2088960.
    return clampByte((lumaTerm + chromaTerm) >> kScaleBits);
}

// Calls put(row, column, b, g, r) for every pixel; chroma (column / 2, row / 2) serves each 2 x 2
// block, so only existing chroma samples are read for odd sizes too.
template <class Put>
void convert13(const BYTE *y, const BYTE *u, const BYTE *v, int yStride, int uvStride, int width,
               int height, Put put)
{
    const Tables &t = g_tables;
    for (int row = 0; row < height; ++row) {
        const BYTE *yRow = y + static_cast<std::ptrdiff_t>(row) * yStride;
        const BYTE *uRow = u + static_cast<std::ptrdiff_t>(row / 2) * uvStride;
        const BYTE *vRow = v + static_cast<std::ptrdiff_t>(row / 2) * uvStride;
        // Two columns share one chroma sample, so the chroma terms are computed once per pair.
        for (int col = 0; col < width; col += 2) {
            const std::int32_t r = t.rV[vRow[col / 2]];
            const std::int32_t g = -t.gU[uRow[col / 2]] - t.gV[vRow[col / 2]];
            const std::int32_t b = t.bU[uRow[col / 2]];
            const std::int32_t l0 = t.rgbY[yRow[col]];
            put(row, col, component(l0, b), component(l0, g), component(l0, r));
            // An odd width leaves the last pair with one pixel.
            if (col + 1 < width) {
                const std::int32_t l1 = t.rgbY[yRow[col + 1]];
                put(row, col + 1, component(l1, b), component(l1, g), component(l1, r));
            }
        }
    }
}

} // namespace

void buildColourTables()
{
    std::call_once(g_tablesBuilt, build);
}

bool yv12ToRgb24(BYTE *dst, int dstStridePixels, const BYTE *y, const BYTE *u, const BYTE *v,
                 int yStride, int uvStride, int width, int height)
{
    // A negative height means the same number of rows written bottom-up; a height of 0 writes
    // nothing and still answers true.
    const bool bottomUp = height < 0;
    const int rows = bottomUp ? -height : height;
    if (dst == nullptr || y == nullptr || u == nullptr || v == nullptr || width <= 0 ||
        dstStridePixels < width) {
        return false;
    }
    buildColourTables();
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(dstStridePixels) * 3;
    convert13(y, u, v, yStride, uvStride, width, rows,
              [&](int row, int col, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
                  const int outRow = bottomUp ? rows - 1 - row : row;
                  // The stride counts pixels, so a row spans dstStridePixels * 3 bytes.
                  BYTE *p = dst + outRow * rowBytes + col * 3;
                  p[0] = b;
                  p[1] = g;
                  p[2] = r;
              });
    return true;
}

void yv12ToBgrx(BYTE *dst, int dstStrideBytes, const BYTE *y, const BYTE *u, const BYTE *v,
                int yStride, int uvStride, int width, int height)
{
    buildColourTables();
    convert13(y, u, v, yStride, uvStride, width, height,
              [&](int row, int col, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
                  // The stride here is in bytes, and the fourth byte of each pixel is set to 0xFF.
                  BYTE *p = dst + static_cast<std::ptrdiff_t>(row) * dstStrideBytes + col * 4;
                  p[0] = b;
                  p[1] = g;
                  p[2] = r;
                  p[3] = 0xFF;
              });
}

// The third argument is the V plane and the fourth the U plane. dst rows are exactly width pixels
// apart.
void yv12ToRgb565(const BYTE *y, int yStride, const BYTE *v, const BYTE *u, int uvStride,
                  std::uint16_t *dst, int width, int height)
{
    buildColourTables();
    const Tables &t = g_tables;
    // These pointers start at the middle section, so negative sums reach the saturated lower
    // section.
    const std::int32_t *red = t.redField + 256;
    const std::int32_t *green = t.greenField + 256;
    const std::int32_t *blue = t.blueField + 256;
    for (int row = 0; row < height; ++row) {
        const BYTE *yRow = y + static_cast<std::ptrdiff_t>(row) * yStride;
        const BYTE *uRow = u + static_cast<std::ptrdiff_t>(row / 2) * uvStride;
        const BYTE *vRow = v + static_cast<std::ptrdiff_t>(row / 2) * uvStride;
        std::uint16_t *out = dst + static_cast<std::ptrdiff_t>(row) * width;
        for (int col = 0; col < width; ++col) {
            const int uu = uRow[col / 2];
            const int vv = vRow[col / 2];
            const std::int32_t luma = t.yTab[yRow[col]];
            // With luma 0..255, the sums stay in range for every field table: red -179..432, green
            // -133..390 and blue -227..480. All three lie within -256..511.
            out[col] = static_cast<std::uint16_t>(green[luma + t.gFromU[uu] + t.gFromV[vv]] |
                                                  blue[luma + t.bFromU[uu]] |
                                                  red[luma + t.rFromV[vv]]);
        }
    }
}

void packUyvy(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride, BYTE *dst,
              int width, int height, int dstPitch)
{
    // Each pixel takes 2 bytes, so at most dstPitch / 2 pixels fit in a row. The count is rounded
    // down to even because each 4-byte group holds two pixels.
    const int columns = std::min(uyvyRowPixels(width), dstPitch / 2) & ~1;
    // The index of the last chroma sample: a width of 5 gives 2, so column 4 still reads chroma
    // while column 6 gets the padding value.
    const int lastChroma = (width - 1) / 2;
    // Rows are handled in pairs that share one chroma row; the inner test stops after a lone last
    // row when the height is odd.
    for (int row = 0; row < height; row += 2) {
        const BYTE *uRow = u + static_cast<std::ptrdiff_t>(row / 2) * uvStride;
        const BYTE *vRow = v + static_cast<std::ptrdiff_t>(row / 2) * uvStride;
        for (int sub = 0; sub < 2 && row + sub < height; ++sub) {
            const BYTE *yRow = y + static_cast<std::ptrdiff_t>(row + sub) * yStride;
            BYTE *out = dst + static_cast<std::ptrdiff_t>(row + sub) * dstPitch;
            for (int col = 0; col < columns; col += 2) {
                const bool inside = col / 2 <= lastChroma;
                // Columns past the picture get chroma 128 and luma 16.
                out[col * 2] = inside ? uRow[col / 2] : 128;
                out[col * 2 + 1] = col < width ? yRow[col] : 16;
                out[col * 2 + 2] = inside ? vRow[col / 2] : 128;
                out[col * 2 + 3] = col + 1 < width ? yRow[col + 1] : 16;
            }
        }
    }
}

Rgb565Tables rgb565Tables()
{
    buildColourTables();
    const Tables &t = g_tables;
    // The field pointers are offset by 256 and the clamp pointer by 384, so callers may index them
    // with negative sums.
    return {t.yTab,           t.rFromV,           t.gFromV,          t.gFromU,     t.bFromU,
            t.redField + 256, t.greenField + 256, t.blueField + 256, t.clamp + 384};
}

} // namespace tsr
