// A picture at exactly half its size, made in one pass. Panes of half the recording's size are
// common (four panes of a 704 x 576 view, one pane of a D1 camera's CIF-sized window), and this
// makes the picture libswscale's bilinear filter makes there, within a level or two, for a
// fraction of its work: the (1 3 3 1) / 8 filter both ways on luma, the same filter across on
// chroma to one sample for each pair of pixels, chroma rows as they are (4:2:0 chroma already has
// the half height), and a limited-range BT.601 conversion to BGRX.

#include "PictureScaler.h"
#include "yuv_rows.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace tsr {

namespace {

// The BT.601 limited-range coefficients in 16.16 fixed point, as libswscale has them.
constexpr int kLumaGain = 76309;   // 255 / 219
constexpr int kBlueFromU = 132201; // 2.017
constexpr int kGreenFromU = 25675; // 0.392
constexpr int kGreenFromV = 53279; // 0.813
constexpr int kRedFromV = 104597;  // 1.596

// The sums below carry luma at 64 times a sample (two passes of a filter summing to 8) and
// chroma at 8 times (one pass).
constexpr int kLumaOne = 64;
constexpr int kChromaOne = 8;

// Samples read past either end of a padded row (the row's edge samples repeated, then room for
// whole vector loads).
constexpr int kRowPadding = 16;

std::uint8_t levelByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// A row of samples with the edge repeated once on each side: p[0] is s[0], p[1..n] is s, p[n+1]
// is s[n-1], then zeros for whole vector loads.
struct PaddedRow {
    std::vector<std::int16_t> samples;

    std::int16_t *begin(int count)
    {
        samples.assign(static_cast<std::size_t>(count) + 2 + kRowPadding, 0);
        return samples.data() + 1;
    }

    void closeEdges(int count)
    {
        samples[0] = samples[1];
        samples[static_cast<std::size_t>(count) + 1] = samples[static_cast<std::size_t>(count)];
    }

    const std::int16_t *data() const { return samples.data(); }
};

// out[x] = s[2x-1] + 3 s[2x] + 3 s[2x+1] + s[2x+2] over a padded row (p[i] = s[i-1]).
void tentAcrossPortable(const std::int16_t *p, int count, std::int16_t *out)
{
    for (int x = 0; x < count; ++x) {
        out[x] = static_cast<std::int16_t>(p[2 * x] + 3 * (p[2 * x + 1] + p[2 * x + 2]) +
                                           p[2 * x + 3]);
    }
}

// Four luma rows to one, (1 3 3 1) down.
void tentDownPortable(const std::uint8_t *r0, const std::uint8_t *r1, const std::uint8_t *r2,
                      const std::uint8_t *r3, int width, std::int16_t *out)
{
    for (int x = 0; x < width; ++x) {
        out[x] = static_cast<std::int16_t>(r0[x] + 3 * (r1[x] + r2[x]) + r3[x]);
    }
}

void widen(const std::uint8_t *row, int width, std::int16_t *out)
{
    for (int x = 0; x < width; ++x) {
        out[x] = row[x];
    }
}

// One pixel from luma at 64 times and chroma at 8 times a sample.
void convertPixel(int luma64, int u8, int v8, std::uint8_t *out)
{
    // In units of 1/64 of a level times 65536; chroma at 8 times a sample reaches the luma's 64
    // times by 8.
    const std::int64_t y = std::int64_t(luma64 - 16 * kLumaOne) * kLumaGain + 32 * 65536;
    const std::int64_t d = std::int64_t(u8 - 128 * kChromaOne) * 8;
    const std::int64_t e = std::int64_t(v8 - 128 * kChromaOne) * 8;
    const auto level = [](std::int64_t value) { return levelByte(static_cast<int>(value >> 22)); };
    out[0] = level(y + kBlueFromU * d);
    out[1] = level(y - kGreenFromU * d - kGreenFromV * e);
    out[2] = level(y + kRedFromV * e);
    out[3] = 255;
}

// chromaShift 1: one chroma sample for each pair of pixels; 0: one for each pixel.
void convertRowPortable(const std::int16_t *luma, const std::int16_t *u, const std::int16_t *v,
                        int width, std::uint8_t *out, int chromaShift = 1)
{
    for (int x = 0; x < width; ++x) {
        convertPixel(luma[x], u[x >> chromaShift], v[x >> chromaShift], out + 4 * x);
    }
}

#if defined(__SSE2__)

inline __m128i load(const std::int16_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Each pair of lanes multiplied by (1, 3) from p[2x] and by (3, 1) from p[2x + 2], summed in
// 32 bits, four outputs a vector.
void tentAcross(const std::int16_t *p, int count, std::int16_t *out, int from = 0)
{
    const __m128i oneThree = _mm_set1_epi32(0x00030001);
    const __m128i threeOne = _mm_set1_epi32(0x00010003);
    int x = from;
    for (; x + 8 <= count; x += 8) {
        const std::int16_t *at = p + 2 * x;
        const __m128i low = _mm_add_epi32(_mm_madd_epi16(load(at), oneThree),
                                          _mm_madd_epi16(load(at + 2), threeOne));
        const __m128i high = _mm_add_epi32(_mm_madd_epi16(load(at + 8), oneThree),
                                           _mm_madd_epi16(load(at + 10), threeOne));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packs_epi32(low, high));
    }
    tentAcrossPortable(p + 2 * x, count - x, out + x);
}

void tentDown(const std::uint8_t *r0, const std::uint8_t *r1, const std::uint8_t *r2,
              const std::uint8_t *r3, int width, std::int16_t *out, int from = 0)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i three = _mm_set1_epi16(3);
    int x = from;
    for (; x + 16 <= width; x += 16) {
        const auto at = [x](const std::uint8_t *row) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        };
        const __m128i a = at(r0), b = at(r1), c = at(r2), d = at(r3);
        const auto half = [&](auto unpack) {
            const __m128i middle = _mm_add_epi16(unpack(b, zero), unpack(c, zero));
            return _mm_add_epi16(_mm_add_epi16(unpack(a, zero), unpack(d, zero)),
                                 _mm_mullo_epi16(middle, three));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x),
                         half([](__m128i p, __m128i q) { return _mm_unpacklo_epi8(p, q); }));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x + 8),
                         half([](__m128i p, __m128i q) { return _mm_unpackhi_epi8(p, q); }));
    }
    tentDownPortable(r0 + x, r1 + x, r2 + x, r3 + x, width - x, out + x);
}

// The conversion in 16-bit lanes at 1/64 of a level: each product's fraction through
// _mm_mulhi_epi16, sums that can pass the lane's range saturated (they only ever clip at white).
// From pixel from on.
void convertRow(const std::int16_t *luma, const std::int16_t *u, const std::int16_t *v, int width,
                std::uint8_t *out, int chromaShift = 1, int from = 0)
{
    const __m128i lumaBlack = _mm_set1_epi16(16 * kLumaOne);
    const __m128i chromaZero = _mm_set1_epi16(128 * kChromaOne);
    // Fractions of 65536 (or of 32768 with the operand doubled) of the coefficients above.
    const __m128i lumaFraction = _mm_set1_epi16(10773);   // 1.164 = 1 + 0.164
    const __m128i blueFraction = _mm_set1_epi16(1129);    // 2.017 = 2 + 0.017
    const __m128i greenFromU = _mm_set1_epi16(25675);     // 0.392
    const __m128i greenFromVHalf = _mm_set1_epi16(26640); // 0.813, operand doubled
    const __m128i redFractionHalf = _mm_set1_epi16(19531); // 1.596 = 1 + 0.596, operand doubled
    const __m128i rounding = _mm_set1_epi16(32);
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
    int x = from;
    for (; x + 8 <= width; x += 8) {
        const __m128i yd = _mm_sub_epi16(load(luma + x), lumaBlack);
        const __m128i y = _mm_adds_epi16(yd, _mm_mulhi_epi16(yd, lumaFraction));
        // Four chroma samples, each for two pixels, or eight, at 1/64 of a level.
        __m128i d;
        __m128i e;
        if (chromaShift != 0) {
            d = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + x / 2));
            e = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v + x / 2));
            d = _mm_unpacklo_epi16(d, d);
            e = _mm_unpacklo_epi16(e, e);
        } else {
            d = load(u + x);
            e = load(v + x);
        }
        d = _mm_slli_epi16(_mm_sub_epi16(d, chromaZero), 3);
        e = _mm_slli_epi16(_mm_sub_epi16(e, chromaZero), 3);
        const __m128i e2 = _mm_add_epi16(e, e);
        __m128i blue = _mm_adds_epi16(y, _mm_add_epi16(d, d));
        blue = _mm_adds_epi16(blue, _mm_mulhi_epi16(d, blueFraction));
        __m128i green = _mm_subs_epi16(y, _mm_mulhi_epi16(d, greenFromU));
        green = _mm_subs_epi16(green, _mm_mulhi_epi16(e2, greenFromVHalf));
        __m128i red = _mm_adds_epi16(y, e);
        red = _mm_adds_epi16(red, _mm_mulhi_epi16(e2, redFractionHalf));
        const auto level = [&](__m128i c) {
            return _mm_srai_epi16(_mm_adds_epi16(c, rounding), 6);
        };
        const __m128i b8 = _mm_packus_epi16(level(blue), level(blue));
        const __m128i g8 = _mm_packus_epi16(level(green), level(green));
        const __m128i r8 = _mm_packus_epi16(level(red), level(red));
        const __m128i blueGreen = _mm_unpacklo_epi8(b8, g8);
        const __m128i redOpaque = _mm_unpacklo_epi8(r8, opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * x),
                         _mm_unpacklo_epi16(blueGreen, redOpaque));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * x + 16),
                         _mm_unpackhi_epi16(blueGreen, redOpaque));
    }
    for (; x < width; ++x) {
        convertPixel(luma[x], u[x >> chromaShift], v[x >> chromaShift], out + 4 * x);
    }
}

// 256 bits from p, aligned or not.
__attribute__((target("avx2"))) inline __m256i wideAt(const void *p)
{
    return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}

// tentAcross sixteen outputs a step in 256-bit lanes; the packed halves come out as outputs
// 0-3, 8-11 | 4-7, 12-15 and are put in order before they are stored. The outputs past the
// last whole step are left to tentAcross; the answer is where it goes on.
__attribute__((target("avx2"))) int tentAcrossWide(const std::int16_t *p, int count,
                                                   std::int16_t *out)
{
    const __m256i oneThree = _mm256_set1_epi32(0x00030001);
    const __m256i threeOne = _mm256_set1_epi32(0x00010003);
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        const std::int16_t *from = p + 2 * x;
        const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(wideAt(from), oneThree),
                                             _mm256_madd_epi16(wideAt(from + 2), threeOne));
        const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(wideAt(from + 16), oneThree),
                                              _mm256_madd_epi16(wideAt(from + 18), threeOne));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8));
    }
    return x;
}

// tentDown 32 samples a step in 256-bit lanes: the low half of each sum holds samples 0-7 and
// 16-23, the high half 8-15 and 24-31, put in order when they are stored. The samples past the
// last whole step are left to tentDown; the answer is where it goes on.
__attribute__((target("avx2"))) int tentDownWide(const std::uint8_t *r0, const std::uint8_t *r1,
                                                 const std::uint8_t *r2, const std::uint8_t *r3,
                                                 int width, std::int16_t *out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i three = _mm256_set1_epi16(3);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i a = wideAt(r0 + x);
        const __m256i b = wideAt(r1 + x);
        const __m256i c = wideAt(r2 + x);
        const __m256i d = wideAt(r3 + x);
        const __m256i low = _mm256_add_epi16(
                _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(d, zero)),
                _mm256_mullo_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(b, zero),
                                                    _mm256_unpacklo_epi8(c, zero)),
                                   three));
        const __m256i high = _mm256_add_epi16(
                _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(d, zero)),
                _mm256_mullo_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(b, zero),
                                                    _mm256_unpackhi_epi8(c, zero)),
                                   three));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                            _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x + 16),
                            _mm256_permute2x128_si256(low, high, 0x31));
    }
    return x;
}

// Eight chroma samples, each for two pixels: 0-3 to the low half, 4-7 to the high.
__attribute__((target("avx2"))) inline __m256i pairedChroma(const std::int16_t *p)
{
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m256i halves = _mm256_permute4x64_epi64(_mm256_castsi128_si256(eight), 0x50);
    return _mm256_unpacklo_epi16(halves, halves);
}

// A colour at 1/64 of a level, rounded to levels.
__attribute__((target("avx2"))) inline __m256i levels(__m256i c)
{
    return _mm256_srai_epi16(_mm256_adds_epi16(c, _mm256_set1_epi16(32)), 6);
}

// convertRow sixteen pixels a step in 256-bit lanes: the low half of each vector holds pixels
// 0-7, the high half 8-15, and the halves are put in order when the pixels are stored. The
// pixels past the last whole step are left to convertRow; the answer is where it goes on.
__attribute__((target("avx2"))) int convertRowWide(const std::int16_t *luma, const std::int16_t *u,
                                                   const std::int16_t *v, int width,
                                                   std::uint8_t *out, int chromaShift)
{
    const __m256i lumaBlack = _mm256_set1_epi16(16 * kLumaOne);
    const __m256i chromaZero = _mm256_set1_epi16(128 * kChromaOne);
    const __m256i lumaFraction = _mm256_set1_epi16(10773);
    const __m256i blueFraction = _mm256_set1_epi16(1129);
    const __m256i greenFromU = _mm256_set1_epi16(25675);
    const __m256i greenFromVHalf = _mm256_set1_epi16(26640);
    const __m256i redFractionHalf = _mm256_set1_epi16(19531);
    const __m256i opaque = _mm256_set1_epi16(255);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i yd = _mm256_sub_epi16(wideAt(luma + x), lumaBlack);
        const __m256i y = _mm256_adds_epi16(yd, _mm256_mulhi_epi16(yd, lumaFraction));
        __m256i d = chromaShift != 0 ? pairedChroma(u + x / 2) : wideAt(u + x);
        __m256i e = chromaShift != 0 ? pairedChroma(v + x / 2) : wideAt(v + x);
        d = _mm256_slli_epi16(_mm256_sub_epi16(d, chromaZero), 3);
        e = _mm256_slli_epi16(_mm256_sub_epi16(e, chromaZero), 3);
        const __m256i e2 = _mm256_add_epi16(e, e);
        __m256i blue = _mm256_adds_epi16(y, _mm256_add_epi16(d, d));
        blue = _mm256_adds_epi16(blue, _mm256_mulhi_epi16(d, blueFraction));
        __m256i green = _mm256_subs_epi16(y, _mm256_mulhi_epi16(d, greenFromU));
        green = _mm256_subs_epi16(green, _mm256_mulhi_epi16(e2, greenFromVHalf));
        __m256i red = _mm256_adds_epi16(y, e);
        red = _mm256_adds_epi16(red, _mm256_mulhi_epi16(e2, redFractionHalf));
        // Each half: blue then red, green then opaque, as bytes.
        const __m256i blueRed = _mm256_packus_epi16(levels(blue), levels(red));
        const __m256i greenOpaque = _mm256_packus_epi16(levels(green), opaque);
        const __m256i blueGreen = _mm256_unpacklo_epi8(blueRed, greenOpaque);
        const __m256i redOpaque = _mm256_unpackhi_epi8(blueRed, greenOpaque);
        const __m256i first = _mm256_unpacklo_epi16(blueGreen, redOpaque);  // 0-3, 8-11
        const __m256i second = _mm256_unpackhi_epi16(blueGreen, redOpaque); // 4-7, 12-15
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * x),
                            _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * x + 32),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    return x;
}

#else

int tentAcrossWide(const std::int16_t *, int, std::int16_t *)
{
    return 0;
}

int tentDownWide(const std::uint8_t *, const std::uint8_t *, const std::uint8_t *,
                 const std::uint8_t *, int, std::int16_t *)
{
    return 0;
}

int convertRowWide(const std::int16_t *, const std::int16_t *, const std::int16_t *, int,
                   std::uint8_t *, int)
{
    return 0;
}

void tentAcross(const std::int16_t *p, int count, std::int16_t *out, int = 0)
{
    tentAcrossPortable(p, count, out);
}

void tentDown(const std::uint8_t *r0, const std::uint8_t *r1, const std::uint8_t *r2,
              const std::uint8_t *r3, int width, std::int16_t *out, int = 0)
{
    tentDownPortable(r0, r1, r2, r3, width, out);
}

void convertRow(const std::int16_t *luma, const std::int16_t *u, const std::int16_t *v, int width,
                std::uint8_t *out, int chromaShift = 1, int from = 0)
{
    for (int x = from; x < width; ++x) {
        convertPixel(luma[x], u[x >> chromaShift], v[x >> chromaShift], out + 4 * x);
    }
}

#endif

bool halve(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride, int srcWidth,
           int srcHeight, HDC__ &dst, Vectors vectors)
{
    if (!halvable(srcWidth, srcHeight, dst.width, dst.height)) {
        return false;
    }
    const int width = dst.width;
    const int chromaWidth = width / 2; // one chroma sample per pair of pixels
    const bool wide = vectors == Vectors::Wide;
    PaddedRow down;
    PaddedRow chromaU;
    PaddedRow chromaV;
    std::vector<std::int16_t> luma(static_cast<std::size_t>(width) + kRowPadding);
    std::vector<std::int16_t> halfU(static_cast<std::size_t>(chromaWidth) + kRowPadding);
    std::vector<std::int16_t> halfV(static_cast<std::size_t>(chromaWidth) + kRowPadding);
    std::int16_t *downRow = down.begin(srcWidth);
    std::int16_t *uRow = chromaU.begin(srcWidth / 2);
    std::int16_t *vRow = chromaV.begin(srcWidth / 2);
    const auto lumaRow = [&](int row) {
        return y + static_cast<std::ptrdiff_t>(std::clamp(row, 0, srcHeight - 1)) * yStride;
    };
    for (int row = 0; row < dst.height; ++row) {
        const BYTE *r0 = lumaRow(2 * row - 1);
        const BYTE *r1 = lumaRow(2 * row);
        const BYTE *r2 = lumaRow(2 * row + 1);
        const BYTE *r3 = lumaRow(2 * row + 2);
        const std::ptrdiff_t chromaAt = static_cast<std::ptrdiff_t>(row) * uvStride;
        if (vectors == Vectors::Plain) {
            tentDownPortable(r0, r1, r2, r3, srcWidth, downRow);
        } else {
            tentDown(r0, r1, r2, r3, srcWidth, downRow,
                     wide ? tentDownWide(r0, r1, r2, r3, srcWidth, downRow) : 0);
        }
        widen(u + chromaAt, srcWidth / 2, uRow);
        widen(v + chromaAt, srcWidth / 2, vRow);
        down.closeEdges(srcWidth);
        chromaU.closeEdges(srcWidth / 2);
        chromaV.closeEdges(srcWidth / 2);
        BYTE *out = dst.bits + static_cast<std::ptrdiff_t>(row) * dst.stride;
        if (vectors == Vectors::Plain) {
            tentAcrossPortable(down.data(), width, luma.data());
            tentAcrossPortable(chromaU.data(), chromaWidth, halfU.data());
            tentAcrossPortable(chromaV.data(), chromaWidth, halfV.data());
        } else {
            const auto across = [wide](const std::int16_t *p, int count, std::int16_t *o) {
                tentAcross(p, count, o, wide ? tentAcrossWide(p, count, o) : 0);
            };
            across(down.data(), width, luma.data());
            across(chromaU.data(), chromaWidth, halfU.data());
            across(chromaV.data(), chromaWidth, halfV.data());
        }
        convertRowToBgrx(luma.data(), halfU.data(), halfV.data(), width, out, false, vectors);
    }
    return true;
}

} // namespace

Vectors widestVectors()
{
#if defined(__SSE2__)
    static const Vectors widest =
            __builtin_cpu_supports("avx2") && __builtin_cpu_supports("ssse3") ? Vectors::Wide
                                                                              : Vectors::Narrow;
    return widest;
#else
    return Vectors::Plain;
#endif
}

void convertRowToBgrx(const std::int16_t *luma, const std::int16_t *u, const std::int16_t *v,
                      int width, std::uint8_t *out, bool chromaPerPixel, Vectors vectors)
{
    const int chromaShift = chromaPerPixel ? 0 : 1;
    if (vectors == Vectors::Plain) {
        convertRowPortable(luma, u, v, width, out, chromaShift);
        return;
    }
    const int from =
            vectors == Vectors::Wide ? convertRowWide(luma, u, v, width, out, chromaShift) : 0;
    convertRow(luma, u, v, width, out, chromaShift, from);
}

bool halvable(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
{
    // Even sizes of at least 4 x 4 (the chroma filter reaches two samples each way).
    return srcWidth >= 4 && srcHeight >= 4 && srcWidth % 4 == 0 && srcHeight % 2 == 0 &&
           dstWidth * 2 == srcWidth && dstHeight * 2 == srcHeight;
}

bool halveYv12ToBgrx(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride,
                     int srcWidth, int srcHeight, HDC__ &dst, Vectors vectors)
{
    return halve(y, yStride, u, v, uvStride, srcWidth, srcHeight, dst, vectors);
}

} // namespace tsr
