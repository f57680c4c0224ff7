#include "PictureScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace tsr {

PictureScaler::~PictureScaler()
{
    sws_freeContext(m_context);
}

bool PictureScaler::Run(int srcWidth, int srcHeight, int srcFormat, const BYTE *const planes[4],
                        const int strides[4], HDC__ &dst)
{
    if (srcWidth <= 0 || srcHeight <= 0 || dst.width <= 0 || dst.height <= 0) {
        return false;
    }
    // Full chroma interpolation: without it the scaled path darkens the last output rows.
    m_context = sws_getCachedContext(m_context, srcWidth, srcHeight,
                                     static_cast<AVPixelFormat>(srcFormat), dst.width, dst.height,
                                     AV_PIX_FMT_BGR0, SWS_BILINEAR | SWS_FULL_CHR_H_INT, nullptr,
                                     nullptr, nullptr);
    if (m_context == nullptr) {
        return false;
    }
    BYTE *out[4] = {dst.bits, nullptr, nullptr, nullptr};
    const int outStrides[4] = {dst.stride, 0, 0, 0};
    return sws_scale(m_context, planes, strides, 0, srcHeight, out, outStrides) == dst.height;
}

bool PictureScaler::Yv12ToBgrx(const BYTE *y, int yStride, const BYTE *u, const BYTE *v,
                               int uvStride, int srcWidth, int srcHeight, HDC__ &dst)
{
    const BYTE *const planes[4] = {y, u, v, nullptr};
    const int strides[4] = {yStride, uvStride, uvStride, 0};
    return Run(srcWidth, srcHeight, AV_PIX_FMT_YUV420P, planes, strides, dst);
}

bool PictureScaler::UyvyToBgrx(const BYTE *src, int srcPitch, int width, int height, HDC__ &dst)
{
    const BYTE *const planes[4] = {src, nullptr, nullptr, nullptr};
    const int strides[4] = {srcPitch, 0, 0, 0};
    return Run(width, height, AV_PIX_FMT_UYVY422, planes, strides, dst);
}

bool PictureScaler::StretchBgrx(const HDC__ &src, const PixelRect &from, HDC__ &dst)
{
    if (from.x < 0 || from.y < 0 || from.width <= 0 || from.height <= 0 ||
        from.x + from.width > src.width || from.y + from.height > src.height) {
        return false;
    }
    const BYTE *start = src.bits + static_cast<std::ptrdiff_t>(from.y) * src.stride + from.x * 4;
    if (from.width == dst.width && from.height == dst.height) {
        for (int row = 0; row < dst.height; ++row) {
            std::memcpy(dst.bits + static_cast<std::ptrdiff_t>(row) * dst.stride,
                        start + static_cast<std::ptrdiff_t>(row) * src.stride,
                        static_cast<std::size_t>(dst.width) * 4);
        }
        return true;
    }
    const BYTE *const planes[4] = {start, nullptr, nullptr, nullptr};
    const int strides[4] = {src.stride, 0, 0, 0};
    return Run(from.width, from.height, AV_PIX_FMT_BGR0, planes, strides, dst);
}

void fillCanvas(HDC__ &canvas, COLORREF colour)
{
    const std::uint32_t pixel =
            0xFF000000u | (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
            (static_cast<std::uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
    for (int row = 0; row < canvas.height; ++row) {
        auto *p = reinterpret_cast<std::uint32_t *>(canvas.bits + static_cast<std::ptrdiff_t>(row) *
                                                                          canvas.stride);
        std::fill(p, p + canvas.width, pixel);
    }
}

void mirrorRows(HDC__ &canvas)
{
    for (int row = 0; row < canvas.height; ++row) {
        auto *p = reinterpret_cast<std::uint32_t *>(canvas.bits + static_cast<std::ptrdiff_t>(row) *
                                                                          canvas.stride);
        std::reverse(p, p + canvas.width);
    }
}

void stretchNearest(const HDC__ &src, const PixelRect &from, bool mirrored, HDC__ &dst,
                    const PixelRect &to)
{
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0) {
        return;
    }
    const int x0 = std::max(to.x, 0);
    const int y0 = std::max(to.y, 0);
    const int x1 = std::min(to.x + to.width, dst.width);
    const int y1 = std::min(to.y + to.height, dst.height);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    std::vector<int> columns(static_cast<std::size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        const long long offset = (2LL * (x - to.x) + 1) * from.width / (2LL * to.width);
        const int column = mirrored ? from.x + from.width - 1 - static_cast<int>(offset)
                                    : from.x + static_cast<int>(offset);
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
