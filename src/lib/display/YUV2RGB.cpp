/*
 * Converts YV12 planes into bottom-up 24-bit blue-green-red pixels through 16.16 lookup tables
 * built once per process, and writes such pixels as 24-bit BMP files. Results are clamped through
 * the table from rgb565Tables(), which may be indexed from -384 to 639. The constructor builds
 * both these tables and the ones in colour_convert, so Convert relies on an object having been
 * made first; PixelOf makes a temporary one for that reason. WriteBmp assembles the 54-byte header
 * in memory and then writes header and padded rows through a FileReplacement, committing only
 * after every write succeeded.
 */
#include "YUV2RGB.h"

#include "colour_convert.h"
#include "file_replacement.h"
#include "winport.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace {

struct Tables16 {
    std::int32_t y[256];
    std::int32_t rV[256];
    std::int32_t bU[256];
    std::int32_t gU[256];
    std::int32_t gV[256];
};

Tables16 g_tables16;
std::once_flag g_tables16Built;

void buildTables16()
{
    for (int i = 0; i < 256; ++i) {
        // For inputs from 0 to 255, the sums in pixel() shifted by 16 stay between -277 and 534,
        // within the clamp table's range.
        g_tables16.y[i] = (i - 16) * 76309;
        g_tables16.rV[i] = (i - 128) * 104597;
        g_tables16.bU[i] = (i - 128) * 132201;
        g_tables16.gU[i] = (i - 128) * 25675;
        g_tables16.gV[i] = (i - 128) * 53279;
    }
}

void pixel(const std::uint8_t *clamp, int y, int u, int v, BYTE *out)
{
    const Tables16 &t = g_tables16;
    const std::int32_t luma = t.y[y];
    // The arithmetic shift floors negative sums, and the clamp table maps any result below 0 to 0
    // and above 255 to 255.
    out[0] = clamp[(luma + t.bU[u]) >> 16];
    out[1] = clamp[(luma - t.gU[u] - t.gV[v]) >> 16];
    out[2] = clamp[(luma + t.rV[v]) >> 16];
}

// BMP fields are little-endian: the low byte is written first.
void putLe16(std::vector<BYTE> &out, unsigned value)
{
    out.push_back(static_cast<BYTE>(value));
    out.push_back(static_cast<BYTE>(value >> 8));
}

void putLe32(std::vector<BYTE> &out, std::uint32_t value)
{
    putLe16(out, value & 0xFFFF);
    putLe16(out, value >> 16);
}

} // namespace

YUV2RGB::YUV2RGB()
{
    std::call_once(g_tables16Built, buildTables16);
    tsr::buildColourTables();
}

void YUV2RGB::Convert(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride,
                      BYTE *dst, int width, int height) const
{
    const std::uint8_t *clamp = tsr::rgb565Tables().clamp;
    for (int row = 0; row < height; ++row) {
        const BYTE *yRow = y + static_cast<std::ptrdiff_t>(row) * yStride;
        const BYTE *uRow = u + static_cast<std::ptrdiff_t>(row / 2) * uvStride;
        const BYTE *vRow = v + static_cast<std::ptrdiff_t>(row / 2) * uvStride;
        // Output row 0 is the last picture row. The destination rows are exactly width * 3 bytes
        // with no padding; WriteBmp adds the padding itself.
        BYTE *out = dst + static_cast<std::ptrdiff_t>(height - 1 - row) * width * 3;
        for (int col = 0; col < width; ++col) {
            pixel(clamp, yRow[col], uRow[col / 2], vRow[col / 2], out + col * 3);
        }
    }
}

bool YUV2RGB::WriteBmp(const char *path, const BYTE *pixels, int width, int height)
{
    if (path == nullptr || *path == '\0' || width <= 0 || height <= 0) {
        return false;
    }
    // BMP rows are padded to four bytes; picture widths that are a multiple of 4 need none.
    const std::uint32_t rowBytes = static_cast<std::uint32_t>(width) * 3;
    // For a width of 10: rowBytes is 30, paddedRow is 32, and each row gets 2 padding bytes.
    const std::uint32_t paddedRow = (rowBytes + 3) & ~3u;
    const std::uint32_t imageBytes = paddedRow * static_cast<std::uint32_t>(height);
    std::vector<BYTE> header;
    header.reserve(54);
    // A 14-byte file header followed by a 40-byte info header, 54 bytes in all. The pixels start
    // at offset 54.
    header.push_back('B');
    header.push_back('M');
    putLe32(header, 54 + imageBytes);
    putLe16(header, 0);
    putLe16(header, 0);
    putLe32(header, 54);
    putLe32(header, 40);
    putLe32(header, static_cast<std::uint32_t>(width));
    // A positive height marks the rows as stored bottom-up, matching Convert's output.
    putLe32(header, static_cast<std::uint32_t>(height));
    putLe16(header, 1);
    putLe16(header, 24);
    putLe32(header, 0); // no compression
    putLe32(header, imageBytes);
    for (int i = 0; i < 4; ++i) {
        putLe32(header, 0); // resolution and palette counts
    }
    // Never through a link or into a pipe standing under the name, and an earlier picture of
    // that name is replaced only by a whole one.
    winport::FileReplacement replacement(path, 0666);
    std::FILE *file = replacement.stream();
    if (file == nullptr) {
        return false;
    }
    // Any failed write returns before commit(), so the file is never committed.
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        return false;
    }
    const BYTE padding[3] = {0, 0, 0};
    for (int row = 0; row < height; ++row) {
        if (std::fwrite(pixels + static_cast<std::size_t>(row) * rowBytes, 1, rowBytes, file) !=
                    rowBytes ||
            std::fwrite(padding, 1, paddedRow - rowBytes, file) != paddedRow - rowBytes) {
            return false;
        }
    }
    return replacement.commit();
}

void YUV2RGB::PixelOf(int y, int u, int v, BYTE *b, BYTE *g, BYTE *r)
{
    // Constructing an object makes sure both table sets are built before pixel() reads them.
    YUV2RGB tablesBuilt;
    BYTE out[3];
    pixel(tsr::rgb565Tables().clamp, y, u, v, out);
    *b = out[0];
    *g = out[1];
    *r = out[2];
}
