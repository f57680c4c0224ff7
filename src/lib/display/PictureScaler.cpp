/*
 * Converts YV12 or UYVY pictures to BGRX canvases and stretches BGRX canvases.
 * PictureScaler::Yv12ToBgrx tries the exact-halving routine first, then the one-pass scaler, then
 * a libswscale context. Prepare keeps one such context under a Key of sizes and format and
 * rebuilds it only when the key changes; Run and the YV12 path both scale through it. The YV12
 * path feeds its last rows from a padded copy in m_tail, reused across calls. fillCanvas,
 * stretchBilinear and stretchNearest work directly on 32-bit pixels using fixed-point positions.
 */
#include "PictureScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace tsr {

namespace {

// A reduction by this much (source over destination) in one direction is taken by averaging
// areas: cheaper than the bilinear filter, and measured on recorder pictures within 35 dB PSNR
// of it. Near a halving and from a third down the two part more, and bilinear stays.
bool areaFits(int source, int destination)
{
    // Examples: 1920 to 1280 is 1.5 and takes area averaging. 1920 to 960 is 2.0, inside the gap
    // between 1.9 and 2.2, and 1920 to 480 is 4.0; both stay bilinear. A factor of exactly 1.0
    // also stays bilinear.
    const double factor = double(source) / double(destination);
    return (factor > 1.0 && factor <= 1.9) || (factor >= 2.2 && factor <= 3.2);
}

} // namespace

int filterFor(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
{
    // Both directions must fit. For example, 1920x1080 to 1280x540 is 1.5 across but 2.0 down, so
    // it gets bilinear.
    return areaFits(srcWidth, dstWidth) && areaFits(srcHeight, dstHeight) ? SWS_AREA : SWS_BILINEAR;
}

PictureScaler::~PictureScaler()
{
    sws_freeContext(m_context);
}

bool PictureScaler::Prepare(int srcWidth, int srcHeight, int srcFormat, const HDC__ &dst)
{
    if (srcWidth <= 0 || srcHeight <= 0 || dst.width <= 0 || dst.height <= 0) {
        return false;
    }
    const Key key{srcWidth, srcHeight, srcFormat, dst.width, dst.height};
    // A new context is made only when any of the five key fields changes, or after a failed build
    // left none.
    if (m_context == nullptr || !(key == m_key)) {
        // The old context is freed first. If sws_getContext then fails, m_context is null and the
        // next call rebuilds even if the key matches.
        sws_freeContext(m_context);
        m_context = sws_getContext(srcWidth, srcHeight, static_cast<AVPixelFormat>(srcFormat),
                                   dst.width, dst.height, AV_PIX_FMT_BGR0,
                                   filterFor(srcWidth, srcHeight, dst.width, dst.height), nullptr,
                                   nullptr, nullptr);
        if (m_context == nullptr) {
            return false;
        }
        m_key = key;
        ++m_contextsMade;
    }
    return true;
}

bool PictureScaler::Run(int srcWidth, int srcHeight, int srcFormat, const BYTE *const planes[4],
                        const int strides[4], HDC__ &dst)
{
    if (!Prepare(srcWidth, srcHeight, srcFormat, dst)) {
        return false;
    }
    BYTE *out[4] = {dst.bits, nullptr, nullptr, nullptr};
    const int outStrides[4] = {dst.stride, 0, 0, 0};
    // The whole picture goes in one slice from row 0. Success means libswscale reports every
    // destination row written.
    return sws_scale(m_context, planes, strides, 0, srcHeight, out, outStrides) == dst.height;
}

bool PictureScaler::Yv12ToBgrx(const BYTE *y, int yStride, const BYTE *u, const BYTE *v,
                               int uvStride, int srcWidth, int srcHeight, HDC__ &dst)
{
    // Exact halving is tried before the one-pass scaler, so a halvable picture never reaches the
    // one-pass scaler.
    if (halvable(srcWidth, srcHeight, dst.width, dst.height)) {
        return halveYv12ToBgrx(y, yStride, u, v, uvStride, srcWidth, srcHeight, dst);
    }
    if (scalableInOnePass(srcWidth, srcHeight, dst.width, dst.height)) {
        return m_onePass.Yv12ToBgrx(y, yStride, u, v, uvStride, srcWidth, srcHeight, dst);
    }
    // Reached only for the same size, or for sizes beyond the one-pass scaler's reach.
    if (!Prepare(srcWidth, srcHeight, AV_PIX_FMT_YUV420P, dst)) {
        return false;
    }
    // The picture goes in two slices: all rows but the last two (three for an odd height)
    // straight from the caller's planes, where a read past a row's end lands in the next row,
    // then those last rows from a padded copy. A slice starts on an even row, as the chroma
    // rows pair the luma rows.
    const int tailStart = std::max(srcHeight - 2, 0) & ~1;
    const int tailRows = srcHeight - tailStart;
    // Chroma width rounds up: width 1919 has 960 chroma samples per row.
    const int chromaWidth = (srcWidth + 1) / 2;
    const int chromaTailStart = tailStart / 2;
    // For height 1081: 541 chroma rows in all, tail from chroma row 539, so 2 chroma rows are
    // copied.
    const int chromaTailRows = (srcHeight + 1) / 2 - chromaTailStart;
    // The stride is the width rounded up to 64 plus the padding: width 1920 gives 1984, and width
    // 1921 gives 2048. The chroma stride is half of that.
    const int tailYStride = (srcWidth + 63) / 64 * 64 + kTailPadding;
    const int tailUvStride = tailYStride / 2;
    const std::size_t lumaBytes = static_cast<std::size_t>(tailYStride) * tailRows;
    const std::size_t chromaBytes = static_cast<std::size_t>(tailUvStride) * chromaTailRows;
    // One buffer holds Y, then U, then V, then more padding. Its capacity stays between calls, so
    // a picture of the same size allocates nothing.
    m_tail.resize(lumaBytes + 2 * chromaBytes + kTailPadding);
    BYTE *tailY = m_tail.data();
    BYTE *tailU = tailY + lumaBytes;
    BYTE *tailV = tailU + chromaBytes;
    // Only srcWidth bytes per row are taken from the caller, keeping the reads inside the caller's
    // row.
    for (int row = 0; row < tailRows; ++row) {
        std::memcpy(tailY + static_cast<std::ptrdiff_t>(row) * tailYStride,
                    y + static_cast<std::ptrdiff_t>(tailStart + row) * yStride,
                    static_cast<std::size_t>(srcWidth));
    }
    for (int row = 0; row < chromaTailRows; ++row) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(chromaTailStart + row) * uvStride;
        std::memcpy(tailU + static_cast<std::ptrdiff_t>(row) * tailUvStride, u + at,
                    static_cast<std::size_t>(chromaWidth));
        std::memcpy(tailV + static_cast<std::ptrdiff_t>(row) * tailUvStride, v + at,
                    static_cast<std::size_t>(chromaWidth));
    }

    BYTE *out[4] = {dst.bits, nullptr, nullptr, nullptr};
    const int outStrides[4] = {dst.stride, 0, 0, 0};
    int rows = 0;
    // With tailStart 0 (heights up to 3) there is no body slice, and the tail alone is the
    // picture.
    if (tailStart > 0) {
        const BYTE *const body[4] = {y, u, v, nullptr};
        const int bodyStrides[4] = {yStride, uvStride, uvStride, 0};
        rows += sws_scale(m_context, body, bodyStrides, 0, tailStart, out, outStrides);
    }
    const BYTE *const tail[4] = {tailY, tailU, tailV, nullptr};
    const int tailStrides[4] = {tailYStride, tailUvStride, tailUvStride, 0};
    // The tail slice starts at row tailStart, right after the body. libswscale takes slices of one
    // picture in order from the top, so this call must come second.
    rows += sws_scale(m_context, tail, tailStrides, tailStart, tailRows, out, outStrides);
    return rows == dst.height;
}

bool PictureScaler::UyvyToBgrx(const BYTE *src, int srcPitch, int width, int height, HDC__ &dst)
{
    const BYTE *const planes[4] = {src, nullptr, nullptr, nullptr};
    const int strides[4] = {srcPitch, 0, 0, 0};
    return Run(width, height, AV_PIX_FMT_UYVY422, planes, strides, dst);
}

void fillCanvas(HDC__ &canvas, COLORREF colour)
{
    // Packs alpha 0xFF, red in bits 16-23, green in 8-15 and blue in 0-7. For example, red 255,
    // green 128, blue 0 gives 0xFFFF8000.
    const std::uint32_t pixel =
            0xFF000000u | (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
            (static_cast<std::uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
    // Rows are addressed through the stride, and only width pixels are written in each, so bytes
    // past a row's width stay as they were.
    for (int row = 0; row < canvas.height; ++row) {
        auto *p = reinterpret_cast<std::uint32_t *>(canvas.bits + static_cast<std::ptrdiff_t>(row) *
                                                                          canvas.stride);
        std::fill(p, p + canvas.width, pixel);
    }
}

namespace {

// For each destination position: the first source index and the weight (0..256) of the next.
struct Taps {
    std::vector<int> index;
    std::vector<int> weight;
};

// Pixel centres map onto pixel centres; positions past either edge take the edge pixel.
Taps tapsFor(int sourceCount, int destinationCount)
{
    Taps taps;
    taps.index.resize(static_cast<std::size_t>(destinationCount));
    taps.weight.resize(static_cast<std::size_t>(destinationCount));
    for (int d = 0; d < destinationCount; ++d) {
        // Source position in 1/256 pixels: ((d + 0.5) * source / destination - 0.5) * 256.
        const long long pos = ((2LL * d + 1) * sourceCount * 256) / (2LL * destinationCount) - 128;
        long long first = pos >> 8;
        int weight = static_cast<int>(pos & 255);
        // When enlarging, the first positions fall before pixel 0 (2 to 4 at d=0 gives -64). They
        // take pixel 0 unblended, as positions past the last pixel take the last one.
        if (first < 0) {
            first = 0;
            weight = 0;
        } else if (first >= sourceCount - 1) {
            first = sourceCount - 1;
            weight = 0;
        }
        taps.index[static_cast<std::size_t>(d)] = static_cast<int>(first);
        taps.weight[static_cast<std::size_t>(d)] = weight;
    }
    return taps;
}

// Blends two pixels, two channels at a time in the 0x00FF00FF lanes.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight)
{
    // keep plus weight is 256. tapsFor gives weights up to 255 only.
    const std::uint32_t keep = 256 - weight;
    // Each channel sits alone in a 16-bit lane. 255*keep + 255*weight is at most 65280, so no lane
    // spills into the next before the shift.
    const std::uint32_t redBlue =
            (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    // Alpha is blended along with green, in the upper lanes.
    const std::uint32_t greenAlpha =
            ((((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) >> 8) &
            0x00FF00FFu;
    return redBlue | (greenAlpha << 8);
}

} // namespace

bool stretchBilinear(const HDC__ &src, const PixelRect &from, bool mirrored, HDC__ &dst)
{
    // The bounds are written as differences, such as from.width > src.width - from.x, so that
    // adding a large x and width cannot overflow.
    if (from.x < 0 || from.y < 0 || from.width <= 0 || from.height <= 0 ||
        from.width > src.width - from.x || from.height > src.height - from.y || dst.width <= 0 ||
        dst.height <= 0) {
        return false;
    }
    const Taps across = tapsFor(from.width, dst.width);
    const Taps down = tapsFor(from.height, dst.height);
    // top and bottom hold source rows already blended across. Consecutive destination rows that
    // share source rows reuse them instead of blending again.
    std::vector<std::uint32_t> top(static_cast<std::size_t>(dst.width));
    std::vector<std::uint32_t> bottom(static_cast<std::size_t>(dst.width));
    int topRow = -1;
    int bottomRow = -1;
    // One source row blended across into a destination-wide row.
    const auto rowAcross = [&](int row, std::vector<std::uint32_t> &out) {
        const auto *in =
                reinterpret_cast<const std::uint32_t *>(
                        src.bits + static_cast<std::ptrdiff_t>(from.y + row) * src.stride) +
                from.x;
        for (int x = 0; x < dst.width; ++x) {
            // The tap of the mirrored column is used, so output column x shows what column
            // dst.width-1-x would show without mirroring.
            const int column = mirrored ? dst.width - 1 - x : x;
            const int first = across.index[static_cast<std::size_t>(column)];
            // For the last column, next stays on the same pixel. tapsFor gives weight 0 there
            // anyway.
            const int next = std::min(first + 1, from.width - 1);
            out[static_cast<std::size_t>(x)] = blend(
                    in[first], in[next],
                    static_cast<std::uint32_t>(across.weight[static_cast<std::size_t>(column)]));
        }
    };
    for (int y = 0; y < dst.height; ++y) {
        const int first = down.index[static_cast<std::size_t>(y)];
        const int next = std::min(first + 1, from.height - 1);
        if (first != topRow) {
            // Moving down one source row makes the old bottom the new top, so the buffers are
            // swapped instead of rebuilt. bottomRow is then reset, because bottom now holds the
            // old top row.
            if (first == bottomRow) {
                std::swap(top, bottom);
            } else {
                rowAcross(first, top);
            }
            topRow = first;
            bottomRow = -1;
        }
        if (next != bottomRow) {
            rowAcross(next, bottom);
            bottomRow = next;
        }
        const auto weight = static_cast<std::uint32_t>(down.weight[static_cast<std::size_t>(y)]);
        auto *out = reinterpret_cast<std::uint32_t *>(dst.bits +
                                                      static_cast<std::ptrdiff_t>(y) * dst.stride);
        // Weight 0 rows, including the clamped edges, are copied from top with no vertical blend.
        if (weight == 0) {
            std::copy(top.begin(), top.end(), out);
            continue;
        }
        for (int x = 0; x < dst.width; ++x) {
            out[x] = blend(top[static_cast<std::size_t>(x)], bottom[static_cast<std::size_t>(x)],
                           weight);
        }
    }
    return true;
}

void stretchNearest(const HDC__ &src, const PixelRect &from, bool mirrored, HDC__ &dst,
                    const PixelRect &to)
{
    // Empty rectangles draw nothing. Unlike stretchBilinear, there is no result to report.
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0) {
        return;
    }
    // The target is clipped to the canvas as the half-open ranges x0..x1 and y0..y1. The offsets
    // below are still measured from to.x and to.y, so the clipped part keeps its place in the
    // stretch.
    const int x0 = std::max(to.x, 0);
    const int y0 = std::max(to.y, 0);
    const int x1 = std::min(to.x + to.width, dst.width);
    const int y1 = std::min(to.y + to.height, dst.height);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    std::vector<int> columns(static_cast<std::size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        // Centre sampling: a source width of 3 onto a width of 2 gives offsets 3/4 = 0 and 9/4 =
        // 2, so source columns 0 and 2.
        const long long offset = (2LL * (x - to.x) + 1) * from.width / (2LL * to.width);
        const int column = mirrored ? from.x + from.width - 1 - static_cast<int>(offset)
                                    : from.x + static_cast<int>(offset);
        // Clamping keeps reads inside the source canvas even when from reaches past it.
        columns[static_cast<std::size_t>(x - x0)] = std::clamp(column, 0, src.width - 1);
    }
    for (int y = y0; y < y1; ++y) {
        const long long offset = (2LL * (y - to.y) + 1) * from.height / (2LL * to.height);
        const int row = std::clamp(from.y + static_cast<int>(offset), 0, src.height - 1);
        const auto *in = reinterpret_cast<const std::uint32_t *>(
                src.bits + static_cast<std::ptrdiff_t>(row) * src.stride);
        auto *out = reinterpret_cast<std::uint32_t *>(dst.bits +
                                                      static_cast<std::ptrdiff_t>(y) * dst.stride);
        for (int x = x0; x < x1; ++x) {
            out[x] = in[columns[static_cast<std::size_t>(x - x0)]];
        }
    }
}

} // namespace tsr
