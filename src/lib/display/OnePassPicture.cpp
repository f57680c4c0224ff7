// A picture scaled to a pane's size in one pass of our own. The panes of a mosaic are smaller
// than the recording's picture by uneven factors (328 x 203 out of 704 x 576 in a 3 x 3 view),
// and libswscale's bilinear filter spends most of its work there filtering every source row
// across before it filters down; a single camera's pane is larger than the picture, where it
// filters and converts chroma for every pixel. This makes the same picture (the filter is the
// same tent: each output sample weighs the source samples within one reduction factor of its
// centre, or within one sample where the picture is enlarged, by how near they lie) the other way
// round: the source rows down first, to the pane's rows only, then those rows across, then the
// limited-range BT.601 conversion to BGRX. Chroma is filtered to one sample for each pair of
// pixels across (each pixel at an odd width) and to every pixel row down, as libswscale places
// it.

#include "PictureScaler.h"
#include "yuv_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace tsr {

namespace {

// The filter down weighs in 1/128, and its rows are kept at 128 times a sample (within a signed
// 16-bit lane). The filter across weighs in 1/4096 over windows of 2 samples where the row is
// kept or enlarged, 8 where it is reduced, or 16 where the reduction is over 3.5 (up to 7.5).
constexpr int kDownOne = 128;
constexpr int kAcrossBits = 12;
constexpr int kMaxAcrossTaps = 16;
// The most taps of a filter down (a reduction by at most 8).
constexpr int kMaxDownTaps = 17;
// Room behind every row for whole vector reads.
constexpr int kRowRoom = 16;

// The tent filter of one scaling: for each output sample its source samples (clamped to the
// row or column, so an edge sample takes the weights of the samples beyond it) and their
// weights, which sum to one exactly.
struct Tent {
    // For output i, taps first[i] .. first[i + 1] - 1.
    std::vector<int> first;
    std::vector<int> index;
    std::vector<int> weight;
};

Tent tentFilter(int srcSize, int dstSize, int one)
{
    const double factor = static_cast<double>(srcSize) / dstSize;
    const double reach = std::max(factor, 1.0);
    Tent tent;
    tent.first.push_back(0);
    for (int i = 0; i < dstSize; ++i) {
        const double centre = (i + 0.5) * factor - 0.5;
        std::vector<std::pair<int, double>> taps;
        double sum = 0;
        for (int k = static_cast<int>(std::floor(centre - reach)) + 1; k < centre + reach; ++k) {
            const double w = 1.0 - std::abs(k - centre) / reach;
            if (w <= 0) {
                continue;
            }
            const int at = std::clamp(k, 0, srcSize - 1);
            if (!taps.empty() && taps.back().first == at) {
                taps.back().second += w;
            } else {
                taps.emplace_back(at, w);
            }
            sum += w;
        }
        // Rounded to the unit, the largest weight takes what the rounding left over.
        int given = 0;
        std::size_t largest = 0;
        const std::size_t begin = tent.index.size();
        for (std::size_t t = 0; t < taps.size(); ++t) {
            const int w = static_cast<int>(std::lround(taps[t].second / sum * one));
            tent.index.push_back(taps[t].first);
            tent.weight.push_back(w);
            given += w;
            if (w > tent.weight[begin + largest]) {
                largest = t;
            }
        }
        tent.weight[begin + largest] += one - given;
        tent.first.push_back(static_cast<int>(tent.index.size()));
    }
    return tent;
}

// The filter across in fixed windows of `taps` samples from start[i], zero weights where a window
// reaches past its taps: two where the row is kept or enlarged, else 8 or 16.
struct Across {
    int taps = 8;
    std::vector<int> start;
    std::vector<std::int16_t> weights; // `taps` for each output
    // Two-sample windows in groups of four outputs: the group's eight samples from groupStart,
    // and the byte shuffle that puts each output's pair in its 32-bit lane. Empty when a group
    // reaches further (never for an enlargement, whose windows move by a sample at most).
    std::vector<int> groupStart;
    std::vector<std::uint8_t> groupShuffle; // 16 for each group
};

constexpr int kPairTaps = 2;

Across acrossFilter(int srcSize, int dstSize)
{
    const Tent tent = tentFilter(srcSize, dstSize, 1 << kAcrossBits);
    Across across;
    // The widest window the taps need: 7 samples at most for a reduction by 3.5, 15 (16 for
    // chroma, whose side rounds up) by 7.5.
    int span = 1;
    for (int i = 0; i < dstSize; ++i) {
        span = std::max(span, tent.index[static_cast<std::size_t>(tent.first[i + 1] - 1)] -
                                      tent.index[static_cast<std::size_t>(tent.first[i])] + 1);
    }
    across.taps = span <= kPairTaps ? kPairTaps : span <= 8 ? 8 : kMaxAcrossTaps;
    across.weights.assign(static_cast<std::size_t>(dstSize) * across.taps, 0);
    for (int i = 0; i < dstSize; ++i) {
        const int start = tent.index[static_cast<std::size_t>(tent.first[i])];
        across.start.push_back(start);
        for (int t = tent.first[i]; t < tent.first[i + 1]; ++t) {
            const int slot = tent.index[static_cast<std::size_t>(t)] - start;
            across.weights[static_cast<std::size_t>(i) * across.taps + slot] =
                    static_cast<std::int16_t>(tent.weight[static_cast<std::size_t>(t)]);
        }
    }
    if (across.taps == kPairTaps) {
        for (int g = 0; g + 4 <= dstSize; g += 4) {
            const int first = across.start[static_cast<std::size_t>(g)];
            for (int k = 0; k < 4; ++k) {
                const int offset = across.start[static_cast<std::size_t>(g + k)] - first;
                if (offset < 0 || offset > 6) {
                    across.groupStart.clear();
                    across.groupShuffle.clear();
                    return across;
                }
                for (int b = 0; b < 4; ++b) {
                    across.groupShuffle.push_back(static_cast<std::uint8_t>(2 * offset + b));
                }
            }
            across.groupStart.push_back(first);
        }
    }
    return across;
}

// out[x] = the weighted sum of the rows at 128 times a sample, for x from `from` to width.
void downPortable(const std::uint8_t *const *rows, const int *weights, int taps, int from,
                  int width, std::int16_t *out)
{
    for (int x = from; x < width; ++x) {
        int sum = 0;
        for (int t = 0; t < taps; ++t) {
            sum += rows[t][x] * weights[t];
        }
        out[x] = static_cast<std::int16_t>(sum);
    }
}

// The window from start[i] of a row at 128 times a sample, weighed, then shifted right by shift
// with rounding.
std::int16_t acrossOne(const std::int16_t *row, const Across &across, int i, int shift)
{
    const std::int16_t *at = row + across.start[static_cast<std::size_t>(i)];
    const std::int16_t *w = across.weights.data() + static_cast<std::size_t>(i) * across.taps;
    int sum = 0;
    for (int t = 0; t < across.taps; ++t) {
        sum += at[t] * w[t];
    }
    return static_cast<std::int16_t>((sum + (1 << (shift - 1))) >> shift);
}

void acrossPortable(const std::int16_t *row, const Across &across, int count, int shift,
                    std::int16_t *out)
{
    for (int i = 0; i < count; ++i) {
        out[i] = acrossOne(row, across, i, shift);
    }
}

#if defined(__SSE2__)

void down16(const std::uint8_t *const *rows, const int *weights, int taps, int width,
            std::int16_t *out)
{
    const __m128i zero = _mm_setzero_si128();
    // At most 8 down (see scalableInOnePass): 17 taps.
    __m128i w[kMaxDownTaps];
    for (int t = 0; t < taps; ++t) {
        w[t] = _mm_set1_epi16(static_cast<short>(weights[t]));
    }
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i low = zero;
        __m128i high = zero;
        for (int t = 0; t < taps; ++t) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[t] + x));
            low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), w[t]));
            high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), w[t]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x + 8), high);
    }
    downPortable(rows, weights, taps, x, width, out);
}

// The taps of a filter down in pairs for pmaddubsw: each pair's two rows, and its two weights
// in the two bytes of a 16-bit lane (an odd last tap pairs with its own row at weight 0).
struct TapPairs {
    static constexpr int kMost = (kMaxDownTaps + 1) / 2;
    int count = 0;
    const std::uint8_t *first[kMost];
    const std::uint8_t *second[kMost];
    short weights[kMost];
};

// The weights must fit a signed byte: false when one is 128 (a single tap), which down16 takes.
bool pairTaps(const std::uint8_t *const *rows, const int *weights, int taps, TapPairs &pairs)
{
    pairs.count = (taps + 1) / 2;
    for (int p = 0; p < pairs.count; ++p) {
        const int a = 2 * p;
        const int b = a + 1 < taps ? a + 1 : a;
        const int wa = weights[a];
        const int wb = b != a ? weights[b] : 0;
        if (wa > 127 || wb > 127) {
            return false;
        }
        pairs.first[p] = rows[a];
        pairs.second[p] = rows[b];
        pairs.weights[p] = static_cast<short>(wa | (wb << 8));
    }
    return true;
}

// Two rows at a time: their samples interleaved and multiplied by their pair of weights with
// pmaddubsw, which sums each pair into a 16-bit lane; half the work of down16. From sample from
// on.
__attribute__((target("ssse3"))) void downInPairs(const std::uint8_t *const *rows,
                                                  const int *weights, int taps,
                                                  const TapPairs &pairs, int from, int width,
                                                  std::int16_t *out)
{
    __m128i w[TapPairs::kMost];
    for (int p = 0; p < pairs.count; ++p) {
        w[p] = _mm_set1_epi16(pairs.weights[p]);
    }
    int x = from;
    for (; x + 16 <= width; x += 16) {
        __m128i low = _mm_setzero_si128();
        __m128i high = _mm_setzero_si128();
        for (int p = 0; p < pairs.count; ++p) {
            const auto at = [x](const std::uint8_t *row) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
            };
            const __m128i a = at(pairs.first[p]);
            const __m128i b = at(pairs.second[p]);
            low = _mm_add_epi16(low, _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), w[p]));
            high = _mm_add_epi16(high, _mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), w[p]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x + 8), high);
    }
    downPortable(rows, weights, taps, x, width, out);
}

// downInPairs 32 samples a step, in 256-bit lanes: the low half of each sum holds samples 0-7
// and 16-23 of the step, the high half 8-15 and 24-31, put in order when they are stored. The
// samples past the last whole step are left to downInPairs; the answer is where it goes on.
__attribute__((target("avx2"))) int downInPairsWide(const TapPairs &pairs, int width,
                                                    std::int16_t *out)
{
    __m256i w[TapPairs::kMost];
    for (int p = 0; p < pairs.count; ++p) {
        w[p] = _mm256_set1_epi16(pairs.weights[p]);
    }
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i low = _mm256_setzero_si256();
        __m256i high = _mm256_setzero_si256();
        for (int p = 0; p < pairs.count; ++p) {
            const __m256i a =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pairs.first[p] + x));
            const __m256i b =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pairs.second[p] + x));
            low = _mm256_add_epi16(low, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w[p]));
            high = _mm256_add_epi16(high, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w[p]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x),
                            _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x + 16),
                            _mm256_permute2x128_si256(low, high, 0x31));
    }
    return x;
}

void down(const std::uint8_t *const *rows, const int *weights, int taps, int width,
          std::int16_t *out, Vectors vectors)
{
    // The vector ways keep their weights on the stack; a reduction by 8 needs 16 at most.
    if (taps > kMaxDownTaps) {
        downPortable(rows, weights, taps, 0, width, out);
        return;
    }
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    TapPairs pairs;
    if (!shuffles || !pairTaps(rows, weights, taps, pairs)) {
        down16(rows, weights, taps, width, out);
        return;
    }
    const int from = vectors == Vectors::Wide ? downInPairsWide(pairs, width, out) : 0;
    downInPairs(rows, weights, taps, pairs, from, width, out);
}

// Four outputs a step: each window times its weights in 32-bit pairs (pmaddwd, one or two a
// window), the four sums gathered by two rounds of interleaving.
template <int kTaps>
void acrossIn(const std::int16_t *row, const Across &filter, int from, int count, int shift,
              std::int16_t *out)
{
    const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
    const auto product = [&](int i) {
        const std::int16_t *s = row + filter.start[static_cast<std::size_t>(i)];
        const std::int16_t *w = filter.weights.data() + static_cast<std::size_t>(i) * kTaps;
        const auto at = [](const std::int16_t *p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        };
        __m128i sum = _mm_madd_epi16(at(s), at(w));
        if constexpr (kTaps == 16) {
            sum = _mm_add_epi32(sum, _mm_madd_epi16(at(s + 8), at(w + 8)));
        }
        return sum;
    };
    int i = from;
    for (; i + 4 <= count; i += 4) {
        const __m128i a = product(i);
        const __m128i b = product(i + 1);
        const __m128i c = product(i + 2);
        const __m128i d = product(i + 3);
        // (a0+a2, b0+b2, a1+a3, b1+b3) and the same for c, d.
        const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
        const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
        __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
        sums = _mm_srai_epi32(_mm_add_epi32(sums, rounding), shift);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(sums, sums));
    }
    for (; i < count; ++i) {
        out[i] = acrossOne(row, filter, i, shift);
    }
}

// Two windows from output i on, weighed: window i's four 32-bit sums in the low half, i + 1's
// in the high.
__attribute__((target("avx2"))) inline __m256i twoWindows(const std::int16_t *row,
                                                          const Across &filter, int i)
{
    const std::size_t n = static_cast<std::size_t>(i);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + filter.start[n]));
    const __m128i second =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + filter.start[n + 1]));
    const __m256i samples = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
    const __m256i weights =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(filter.weights.data() + n * 8));
    return _mm256_madd_epi16(samples, weights);
}

// Eight-sample windows eight outputs a step, in 256-bit lanes: two windows weighed with one
// pmaddwd (their weights lie next to each other), the sums gathered by three rounds of pairwise
// adds into outputs 0, 2, 4, 6 in the low half and 1, 3, 5, 7 in the high, then put in order.
// The outputs past the last whole step are left to acrossIn; the answer is where it goes on.
__attribute__((target("avx2"))) int acrossWide8(const std::int16_t *row, const Across &filter,
                                                int count, int shift, std::int16_t *out)
{
    const __m256i rounding = _mm256_set1_epi32(1 << (shift - 1));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i ab =
                _mm256_hadd_epi32(twoWindows(row, filter, i), twoWindows(row, filter, i + 2));
        const __m256i cd =
                _mm256_hadd_epi32(twoWindows(row, filter, i + 4), twoWindows(row, filter, i + 6));
        __m256i sums = _mm256_hadd_epi32(ab, cd);
        sums = _mm256_srai_epi32(_mm256_add_epi32(sums, rounding), shift);
        const __m128i even = _mm256_castsi256_si128(sums);
        const __m128i odd = _mm256_extracti128_si256(sums, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_packs_epi32(_mm_unpacklo_epi32(even, odd),
                                         _mm_unpackhi_epi32(even, odd)));
    }
    return i;
}

// One group of four two-sample windows: its eight samples in one read, each output's pair
// shuffled into a 32-bit lane and weighed with pmaddwd, then rounded and shifted.
__attribute__((target("ssse3"))) inline __m128i pairGroup(const std::int16_t *row,
                                                         const Across &filter, int g,
                                                         __m128i rounding, int shift)
{
    const auto at = [](const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); };
    const std::size_t group = static_cast<std::size_t>(g);
    const __m128i samples = at(row + filter.groupStart[group]);
    const __m128i pairs = _mm_shuffle_epi8(samples, at(filter.groupShuffle.data() + group * 16));
    const __m128i sums = _mm_madd_epi16(pairs, at(filter.weights.data() + group * 4 * kPairTaps));
    return _mm_srai_epi32(_mm_add_epi32(sums, rounding), shift);
}

// Two-sample windows, eight outputs a step.
__attribute__((target("ssse3"))) void acrossInPairs(const std::int16_t *row, const Across &filter,
                                                    int count, int shift, std::int16_t *out)
{
    const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i low = pairGroup(row, filter, i / 4, rounding, shift);
        const __m128i high = pairGroup(row, filter, i / 4 + 1, rounding, shift);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(low, high));
    }
    for (; i < count; ++i) {
        out[i] = acrossOne(row, filter, i, shift);
    }
}

void across(const std::int16_t *row, const Across &filter, int count, int shift, std::int16_t *out,
            Vectors vectors)
{
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (filter.taps == kPairTaps) {
        if (shuffles && !filter.groupStart.empty()) {
            acrossInPairs(row, filter, count, shift, out);
        } else {
            acrossPortable(row, filter, count, shift, out);
        }
    } else if (filter.taps == 8) {
        const int from = vectors == Vectors::Wide ? acrossWide8(row, filter, count, shift, out) : 0;
        acrossIn<8>(row, filter, from, count, shift, out);
    } else {
        acrossIn<kMaxAcrossTaps>(row, filter, 0, count, shift, out);
    }
}

#else

void down(const std::uint8_t *const *rows, const int *weights, int taps, int width,
          std::int16_t *out, Vectors)
{
    downPortable(rows, weights, taps, 0, width, out);
}

void across(const std::int16_t *row, const Across &filter, int count, int shift, std::int16_t *out,
            Vectors)
{
    acrossPortable(row, filter, count, shift, out);
}

#endif

} // namespace

struct OnePassScaler::Plan {
    int srcWidth = 0;
    int srcHeight = 0;
    int dstWidth = 0;
    int dstHeight = 0;
    Tent lumaDown;
    Tent chromaDown;
    Across lumaAcross;
    Across chromaAcross;
    // A row filtered down (128 times a sample), then across (luma 64 times, chroma 8 times).
    std::vector<std::int16_t> downY, downU, downV;
    std::vector<std::int16_t> rowY, rowU, rowV;
    std::vector<const std::uint8_t *> taps;
};

OnePassScaler::OnePassScaler() = default;
OnePassScaler::~OnePassScaler() = default;

bool scalableInOnePass(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
{
    // Reduced by at most 7.5 across (a window of kMaxAcrossTaps holds the filter's taps) and 8
    // down (beyond it the weights in 1/128 grow too coarse), or kept or enlarged either way; at
    // least 2 x 2. A picture of the same size both ways takes libswscale's plain conversion.
    if (dstWidth == srcWidth && dstHeight == srcHeight) {
        return false;
    }
    return dstWidth >= 2 && dstHeight >= 2 && srcWidth * 2 <= dstWidth * 15 &&
           srcHeight <= dstHeight * 8;
}

bool OnePassScaler::Yv12ToBgrx(const BYTE *y, int yStride, const BYTE *u, const BYTE *v,
                                int uvStride, int srcWidth, int srcHeight, HDC__ &dst,
                                Vectors vectors)
{
    if (!scalableInOnePass(srcWidth, srcHeight, dst.width, dst.height)) {
        return false;
    }
    const int chromaSrcWidth = (srcWidth + 1) / 2;
    const int chromaSrcHeight = (srcHeight + 1) / 2;
    // At an odd width libswscale gives every pixel a chroma sample of its own, at an even one
    // each pair of pixels one.
    const bool chromaPerPixel = dst.width % 2 != 0;
    const int chromaWidth = chromaPerPixel ? dst.width : dst.width / 2;
    if (!m_plan || m_plan->srcWidth != srcWidth || m_plan->srcHeight != srcHeight ||
        m_plan->dstWidth != dst.width || m_plan->dstHeight != dst.height) {
        auto plan = std::make_unique<Plan>();
        plan->srcWidth = srcWidth;
        plan->srcHeight = srcHeight;
        plan->dstWidth = dst.width;
        plan->dstHeight = dst.height;
        plan->lumaDown = tentFilter(srcHeight, dst.height, kDownOne);
        plan->chromaDown = tentFilter(chromaSrcHeight, dst.height, kDownOne);
        plan->lumaAcross = acrossFilter(srcWidth, dst.width);
        plan->chromaAcross = acrossFilter(chromaSrcWidth, chromaWidth);
        // A window starts at a sample of the row and reads up to kMaxAcrossTaps on.
        plan->downY.assign(static_cast<std::size_t>(srcWidth) + kMaxAcrossTaps + kRowRoom, 0);
        plan->downU.assign(static_cast<std::size_t>(chromaSrcWidth) + kMaxAcrossTaps + kRowRoom, 0);
        plan->downV = plan->downU;
        plan->rowY.assign(static_cast<std::size_t>(dst.width) + kRowRoom, 0);
        plan->rowU.assign(static_cast<std::size_t>(chromaWidth) + kRowRoom, 0);
        plan->rowV = plan->rowU;
        m_plan = std::move(plan);
    }
    Plan &p = *m_plan;
    const auto filterDown = [&](const Tent &tent, int row, const BYTE *plane, int stride, int width,
                                std::int16_t *out) {
        const int first = tent.first[static_cast<std::size_t>(row)];
        const int taps = tent.first[static_cast<std::size_t>(row) + 1] - first;
        p.taps.resize(static_cast<std::size_t>(taps));
        for (int t = 0; t < taps; ++t) {
            p.taps[static_cast<std::size_t>(t)] =
                    plane +
                    static_cast<std::ptrdiff_t>(tent.index[static_cast<std::size_t>(first + t)]) *
                            stride;
        }
        const int *weights = tent.weight.data() + first;
        if (vectors == Vectors::Plain) {
            downPortable(p.taps.data(), weights, taps, 0, width, out);
        } else {
            down(p.taps.data(), weights, taps, width, out, vectors);
        }
    };
    const auto filterAcross = [&](const std::int16_t *row, const Across &filter, int count,
                                  int shift, std::int16_t *out) {
        if (vectors == Vectors::Plain) {
            acrossPortable(row, filter, count, shift, out);
        } else {
            across(row, filter, count, shift, out, vectors);
        }
    };
    for (int row = 0; row < dst.height; ++row) {
        filterDown(p.lumaDown, row, y, yStride, srcWidth, p.downY.data());
        filterDown(p.chromaDown, row, u, uvStride, chromaSrcWidth, p.downU.data());
        filterDown(p.chromaDown, row, v, uvStride, chromaSrcWidth, p.downV.data());
        // 128 times a sample times 4096: luma to 64 times, chroma to 8 times.
        filterAcross(p.downY.data(), p.lumaAcross, dst.width, kAcrossBits + 1, p.rowY.data());
        filterAcross(p.downU.data(), p.chromaAcross, chromaWidth, kAcrossBits + 4, p.rowU.data());
        filterAcross(p.downV.data(), p.chromaAcross, chromaWidth, kAcrossBits + 4, p.rowV.data());
        BYTE *out = dst.bits + static_cast<std::ptrdiff_t>(row) * dst.stride;
        convertRowToBgrx(p.rowY.data(), p.rowU.data(), p.rowV.data(), dst.width, out,
                         chromaPerPixel, vectors);
    }
    return true;
}

} // namespace tsr
