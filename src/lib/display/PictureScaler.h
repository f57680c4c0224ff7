// Colour conversion and stretching through libswscale, plus the plain pixel operations the
// compositors share. One object per display object; not thread-safe.
#pragma once

#include "winport.h"
#include "yuv_rows.h"

#include <memory>
#include <vector>

struct SwsContext;

namespace tsr {

// YV12 planes scaled to a BGRX picture of another size in one pass of our own: the picture
// libswscale's bilinear filter makes, within a level or two, for a half to three quarters of its
// work. The filters of the last size are kept. Each row is read up to its width only. Not
// thread-safe.
class OnePassScaler {
public:
    OnePassScaler();
    ~OnePassScaler();

    OnePassScaler(const OnePassScaler &) = delete;
    OnePassScaler &operator=(const OnePassScaler &) = delete;

    // False unless scalableInOnePass. Made with the widest vectors this processor runs unless
    // told narrower ones.
    bool Yv12ToBgrx(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride,
                    int srcWidth, int srcHeight, HDC__ &dst, Vectors vectors = widestVectors());

private:
    struct Plan;
    std::unique_ptr<Plan> m_plan;
};

// Whether OnePassScaler makes a picture of srcWidth x srcHeight into dstWidth x dstHeight of
// another size: each way kept, enlarged, or reduced by at most 7.5 times across and 8 times down.
bool scalableInOnePass(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

// A rectangle of a canvas: (x, y) top-left, width x height pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class PictureScaler {
public:
    PictureScaler() = default;
    ~PictureScaler();

    PictureScaler(const PictureScaler &) = delete;
    PictureScaler &operator=(const PictureScaler &) = delete;

    // YV12 planes of srcWidth x srcHeight to BGRX of dstWidth x dstHeight: halveYv12ToBgrx
    // where the picture halves exactly, else OnePassScaler where it is scalableInOnePass, else
    // (the same size, or beyond the one pass's reach) libswscale with filterFor's filter. The
    // planes are read where they lie, each row up to its width only: a plane may end right after
    // its last sample.
    bool Yv12ToBgrx(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride,
                    int srcWidth, int srcHeight, HDC__ &dst);
    // Packed UYVY to BGRX of the same size.
    bool UyvyToBgrx(const BYTE *src, int srcPitch, int width, int height, HDC__ &dst);

    // How many conversion contexts were made so far: one per change of format or size.
    int ContextsMade() const { return m_contextsMade; }

private:
    // Room behind the copied last rows for reads in whole groups of samples.
    static constexpr int kTailPadding = 64;

    // Makes the context for the conversion unless the last one fits; false for empty sizes.
    bool Prepare(int srcWidth, int srcHeight, int srcFormat, const HDC__ &dst);
    bool Run(int srcWidth, int srcHeight, int srcFormat, const BYTE *const planes[4],
             const int strides[4], HDC__ &dst);

    // What the context was made for. libswscale records some formats under another name (a
    // padding byte becomes alpha), so its own cache never matches them: the key is ours.
    struct Key {
        int srcWidth = 0;
        int srcHeight = 0;
        int srcFormat = -1;
        int dstWidth = 0;
        int dstHeight = 0;

        bool operator==(const Key &) const = default;
    };

    SwsContext *m_context = nullptr;
    Key m_key;
    OnePassScaler m_onePass;
    // The last rows of a YV12 picture, copied with room behind them for the conversion's
    // reads in whole groups of samples.
    std::vector<BYTE> m_tail;
    int m_contextsMade = 0;
};

// The libswscale filter a picture of srcWidth x srcHeight is stretched with to dstWidth x
// dstHeight: bilinear, or area averaging for the reductions where it shows the same picture
// (at least 35 dB PSNR against bilinear) for less work.
int filterFor(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

// Whether a picture of srcWidth x srcHeight halves exactly into dstWidth x dstHeight with
// halveYv12ToBgrx (both sides a multiple of four across and of two down, at least 4 x 4).
bool halvable(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
// YV12 planes to BGRX of exactly half their size in one pass: the picture libswscale's bilinear
// filter makes (luma filtered (1 3 3 1) / 8 both ways, chroma across), within a level or two, for
// about a quarter of the work. Each row is read up to its width only. False unless halvable.
// Made with the widest vectors this processor runs unless told narrower ones.
bool halveYv12ToBgrx(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride,
                     int srcWidth, int srcHeight, HDC__ &dst, Vectors vectors = widestVectors());

// Fills a canvas with one BGRX colour (COLORREF order in, stored blue first).
void fillCanvas(HDC__ &canvas, COLORREF colour);
// Bilinear stretch of a source rectangle onto the whole destination canvas, two taps across and
// down as a display adapter's blit filters; mirrored takes the source columns from right to left.
// False for a rectangle outside the source.
bool stretchBilinear(const HDC__ &src, const PixelRect &from, bool mirrored, HDC__ &dst);
// Nearest-neighbour stretch (every destination pixel takes the source pixel its centre falls
// on, as the system's colour-on-colour stretch does) of a source rectangle onto a destination
// rectangle, clipped to the destination canvas; mirrored takes the source columns from right to
// left.
void stretchNearest(const HDC__ &src, const PixelRect &from, bool mirrored, HDC__ &dst,
                    const PixelRect &to);

} // namespace tsr
