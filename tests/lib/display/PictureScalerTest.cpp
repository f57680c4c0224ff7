// The pane picture's stretch: exactly sized planes read where they lie, and the filter chosen for
// each reduction.

#include "display_test_support.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace tsr::test;

// The picture with its planes cut to their samples: nothing lies past a row's or a plane's end.
struct ExactPicture {
    int width;
    int height;
    std::vector<BYTE> y;
    std::vector<BYTE> u;
    std::vector<BYTE> v;

    explicit ExactPicture(const Yv12Picture &p)
        : width(p.width)
        , height(p.height)
    {
        for (int row = 0; row < p.height; ++row) {
            y.insert(y.end(), p.y.begin() + row * p.yStride,
                     p.y.begin() + row * p.yStride + p.width);
        }
        for (int row = 0; row < p.chromaHeight(); ++row) {
            const auto at = static_cast<std::ptrdiff_t>(row) * p.uvStride;
            u.insert(u.end(), p.u.begin() + at, p.u.begin() + at + p.chromaWidth());
            v.insert(v.end(), p.v.begin() + at, p.v.begin() + at + p.chromaWidth());
        }
    }
};

// One libswscale call over the padded picture, with the filter the scaler chooses.
std::vector<std::uint32_t> oneConversion(const Yv12Picture &p, int w, int h, int flags)
{
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h + 16);
    SwsContext *context = sws_getContext(p.width, p.height, AV_PIX_FMT_YUV420P, w, h,
                                         AV_PIX_FMT_BGR0, flags, nullptr, nullptr, nullptr);
    const BYTE *const planes[4] = {p.y.data(), p.u.data(), p.v.data(), nullptr};
    const int strides[4] = {p.yStride, p.uvStride, p.uvStride, 0};
    BYTE *outPlanes[4] = {reinterpret_cast<BYTE *>(out.data()), nullptr, nullptr, nullptr};
    const int outStrides[4] = {w * 4, 0, 0, 0};
    sws_scale(context, planes, strides, 0, p.height, outPlanes, outStrides);
    sws_freeContext(context);
    out.resize(static_cast<std::size_t>(w) * h);
    return out;
}

// A picture like the recorder-like stream the filter was chosen on: coloured blocks with sharp
// edges over a gradient, and noise on every sample.
Yv12Picture cameraLike(int w, int h)
{
    Yv12Picture p(w, h);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < w; ++x) {
            const int block = ((x / 88) * 37 + (row / 72) * 59) % 160;
            const int base = (x / 88 + row / 72) % 3 == 0 ? 30 + (x + row) / 8 : 40 + block;
            p.Y(x, row) = static_cast<BYTE>(std::clamp(base + noise(rng), 16, 235));
        }
    }
    for (int row = 0; row < p.chromaHeight(); ++row) {
        for (int x = 0; x < p.chromaWidth(); ++x) {
            p.U(x, row) = static_cast<BYTE>(60 + ((x / 44) * 41 + (row / 36) * 23) % 140);
            p.V(x, row) = static_cast<BYTE>(200 - ((x / 44) * 29 + (row / 36) * 47) % 150);
        }
    }
    return p;
}

// The picture at half its size through one of the one-pass halvings.
std::vector<std::uint32_t> halved(const Yv12Picture &p,
                                  tsr::Vectors vectors = tsr::widestVectors())
{
    const int w = p.width / 2;
    const int h = p.height / 2;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    HDC__ canvas{reinterpret_cast<BYTE *>(out.data()), w, h, w * 4};
    EXPECT_TRUE(tsr::halveYv12ToBgrx(p.y.data(), p.yStride, p.u.data(), p.v.data(), p.uvStride,
                                     p.width, p.height, canvas, vectors));
    return out;
}

// The ways of making rows this build and processor have, narrowest first.
std::vector<tsr::Vectors> vectorWays()
{
    std::vector<tsr::Vectors> ways{tsr::Vectors::Plain};
    if (tsr::widestVectors() != tsr::Vectors::Plain) {
        ways.push_back(tsr::Vectors::Narrow);
    }
    if (tsr::widestVectors() == tsr::Vectors::Wide) {
        ways.push_back(tsr::Vectors::Wide);
    }
    return ways;
}

// The picture at w x h through the one-pass scaling.
std::vector<std::uint32_t> inOnePass(const Yv12Picture &p, int w, int h,
                                     tsr::Vectors vectors = tsr::widestVectors())
{
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    HDC__ canvas{reinterpret_cast<BYTE *>(out.data()), w, h, w * 4};
    tsr::OnePassScaler scaler;
    EXPECT_TRUE(scaler.Yv12ToBgrx(p.y.data(), p.yStride, p.u.data(), p.v.data(), p.uvStride,
                                  p.width, p.height, canvas, vectors));
    return out;
}

double psnr(const std::vector<std::uint32_t> &a, const std::vector<std::uint32_t> &b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const double d = channel(a[i], shift) - channel(b[i], shift);
            sum += d * d;
        }
    }
    const double mse = sum / (3.0 * double(a.size()));
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A one-pass way's picture, made with vector instructions (fast) and in plain C++ (portable),
// against libswscale's bilinear one: both at least minimumDecibels (0: not compared), the two
// ways parting by rounding at most, every pixel opaque.
void expectTheBilinearPicture(const std::vector<std::uint32_t> &fast,
                              const std::vector<std::uint32_t> &portable,
                              const std::vector<std::uint32_t> &bilinear, double minimumDecibels)
{
    if (minimumDecibels > 0) {
        EXPECT_GE(psnr(fast, bilinear), minimumDecibels);
        EXPECT_GE(psnr(portable, bilinear), minimumDecibels);
    }
    ASSERT_EQ(fast.size(), portable.size());
    int worst = 0;
    for (std::size_t i = 0; i < fast.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            worst = std::max(worst,
                             std::abs(channel(fast[i], shift) - channel(portable[i], shift)));
        }
        ASSERT_EQ(fast[i] >> 24, 0xFFu) << "pixel " << i;
    }
    EXPECT_LE(worst, 2);
}

TEST(PictureScaler, ExactlySizedPlanesShowWhatOneConversionOfThePaddedPictureShows)
{
    struct Case {
        const char *name;
        int width, height, outWidth, outHeight;
    };

    const Case cases[] = {
            {"odd sizes, reduced", 161, 121, 80, 60},
            {"an odd width, reduced", 161, 121, 79, 60},
            {"a recorder picture in a nine-pane view", 704, 576, 234, 192},
            {"a recorder picture in a sixteen-pane view", 704, 576, 176, 144},
            {"a recorder picture reduced past the one-pass reach", 704, 576, 88, 72},
            {"halved", 704, 576, 352, 288},
            {"enlarged", 64, 48, 128, 96},
            {"same size", 90, 66, 90, 66},
            {"two rows", 33, 2, 17, 2},
            {"three rows", 33, 3, 17, 5},
            {"one row", 7, 1, 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Yv12Picture padded = Yv12Picture::random(c.width, c.height, 3);
        const ExactPicture exact(padded);
        // The conversion writes whole groups of pixels: a canvas has room past its last row, as
        // the windows' canvases do.
        std::vector<std::uint32_t> shown(static_cast<std::size_t>(c.outWidth) * c.outHeight + 16);
        HDC__ canvas{reinterpret_cast<BYTE *>(shown.data()), c.outWidth, c.outHeight,
                     c.outWidth * 4};
        tsr::PictureScaler scaler;
        ASSERT_TRUE(scaler.Yv12ToBgrx(exact.y.data(), c.width, exact.u.data(), exact.v.data(),
                                      padded.chromaWidth(), c.width, c.height, canvas));
        shown.resize(static_cast<std::size_t>(c.outWidth) * c.outHeight);
        if (tsr::halvable(c.width, c.height, c.outWidth, c.outHeight)) {
            EXPECT_EQ(shown, halved(padded));
        } else if (tsr::scalableInOnePass(c.width, c.height, c.outWidth, c.outHeight)) {
            EXPECT_EQ(shown, inOnePass(padded, c.outWidth, c.outHeight));
        } else {
            EXPECT_EQ(shown,
                      oneConversion(padded, c.outWidth, c.outHeight,
                                    tsr::filterFor(c.width, c.height, c.outWidth, c.outHeight)));
        }
    }
}

TEST(PictureScaler, ThePanesFilterShowsTheBilinearPictureWithin35Decibels)
{
    struct Case {
        const char *name;
        int outWidth, outHeight;
        int expectedFlags;
    };

    // 704 x 576 pictures into panes of each kind of reduction.
    const Case cases[] = {
            {"nine panes of a 704 x 576 view", 234, 192, SWS_AREA},
            {"a large pane", 640, 480, SWS_AREA},
            {"halved: bilinear", 352, 288, SWS_BILINEAR},
            {"quartered: bilinear", 176, 144, SWS_BILINEAR},
            {"enlarged: bilinear", 1000, 800, SWS_BILINEAR},
            {"same size: bilinear", 704, 576, SWS_BILINEAR},
            {"reduced one way only: bilinear", 352, 576, SWS_BILINEAR},
    };
    const Yv12Picture picture = cameraLike(704, 576);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int flags = tsr::filterFor(704, 576, c.outWidth, c.outHeight);
        EXPECT_EQ(flags, c.expectedFlags);
        EXPECT_GE(psnr(oneConversion(picture, c.outWidth, c.outHeight, flags),
                       oneConversion(picture, c.outWidth, c.outHeight, SWS_BILINEAR)),
                  35.0);
    }
}

// A pane of exactly half the picture's size is made in one pass of our own; it shows what
// libswscale's bilinear filter shows there, which every other pane size still gets.
TEST(PictureScaler, AHalvedPictureShowsTheBilinearPicture)
{
    struct Case {
        const char *name;
        Yv12Picture picture;
        double minimumDecibels;
    };

    // Random samples have no two alike side by side, the hardest case for a filter; a level
    // apart everywhere would score 48 dB.
    const Case cases[] = {
            {"a recorder picture", cameraLike(704, 576), 45.0},
            {"CIF", cameraLike(352, 288), 45.0},
            {"random samples, a width that leaves a tail for the vector loops", Yv12Picture::random(84, 38, 5), 40.0},
            // (At a few pixels across libswscale moves its filter off the edges: only the vector
            // and plain ways are compared.)
            {"the smallest", Yv12Picture::random(4, 4, 6), 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int w = c.picture.width / 2;
        const int h = c.picture.height / 2;
        ASSERT_TRUE(tsr::halvable(c.picture.width, c.picture.height, w, h));
        const std::vector<std::uint32_t> fast = halved(c.picture);
        expectTheBilinearPicture(fast, halved(c.picture, tsr::Vectors::Plain),
                                 oneConversion(c.picture, w, h, SWS_BILINEAR), c.minimumDecibels);
        // The vector ways of every width make the very same picture.
        if (tsr::widestVectors() == tsr::Vectors::Wide) {
            EXPECT_EQ(fast, halved(c.picture, tsr::Vectors::Narrow));
        }
    }

    // Black, white and the samples at the ends of their range (where the sums clip) within
    // three levels of libswscale's, which rounds down twice on the way.
    struct Flat {
        BYTE y, u, v;
    };
    const Flat flats[] = {{16, 128, 128}, {235, 128, 128}, {255, 255, 255}, {0, 0, 0},
                          {255, 0, 255}, {0, 255, 0}, {128, 240, 16}};
    for (const Flat &f : flats) {
        Yv12Picture p(16, 8);
        std::fill(p.y.begin(), p.y.end(), f.y);
        std::fill(p.u.begin(), p.u.end(), f.u);
        std::fill(p.v.begin(), p.v.end(), f.v);
        const std::vector<std::uint32_t> bilinear = oneConversion(p, 8, 4, SWS_BILINEAR);
        for (const tsr::Vectors vectors : vectorWays()) {
            const std::vector<std::uint32_t> out = halved(p, vectors);
            for (std::size_t i = 0; i < out.size(); ++i) {
                for (int shift : {0, 8, 16}) {
                    EXPECT_NEAR(channel(out[i], shift), channel(bilinear[i], shift), 3)
                            << "Y " << int(f.y) << " U " << int(f.u) << " V " << int(f.v);
                }
            }
        }
    }

    // Sizes that do not halve exactly are left to the general path.
    EXPECT_FALSE(tsr::halvable(704, 576, 352, 289));
    EXPECT_FALSE(tsr::halvable(706, 576, 353, 288)); // odd pixel pairs
    EXPECT_FALSE(tsr::halvable(2, 2, 1, 1));
}

// Panes of another size than the picture (but not halved) are made in one pass of our own; they
// show what libswscale's bilinear filter shows there.
TEST(PictureScaler, APictureScaledInOnePassShowsTheBilinearPicture)
{
    struct Case {
        const char *name;
        Yv12Picture picture;
        int w, h;
        double minimumDecibels;
    };

    const Case cases[] = {
            {"nine panes of a 1000 x 640 view", cameraLike(704, 576), 328, 203, 45.0},
            {"nine panes of a 704 x 576 view", cameraLike(704, 576), 234, 192, 45.0},
            {"a large pane", cameraLike(704, 576), 640, 480, 45.0},
            // (The weights down in 1/128 grow coarse at the far end.)
            {"3.5 times across, 8 down", cameraLike(704, 576), 202, 72, 40.0},
            {"sixteen panes of a 752 x 428 view", cameraLike(704, 576), 188, 107, 45.0},
            {"7.5 times across", cameraLike(704, 576), 94, 120, 45.0},
            {"random samples, 7.5 times across, an odd width", Yv12Picture::random(704, 576, 5), 95,
             100, 40.0},
            {"odd sizes", cameraLike(161, 121), 80, 61, 45.0},
            {"random samples, widths that leave tails for the vector loops",
             Yv12Picture::random(84, 38, 5), 50, 23, 40.0},
            {"random samples, reduced by less than two", Yv12Picture::random(704, 576, 5), 428, 349,
             40.0},
            // (There libswscale gives every pixel a chroma sample of its own.)
            {"random samples, an odd width", Yv12Picture::random(84, 38, 5), 51, 23, 40.0},
            {"random samples, an odd width, reduced by less than two",
             Yv12Picture::random(704, 576, 5), 427, 349, 40.0},
            {"an odd width in a mosaic", cameraLike(704, 576), 333, 203, 45.0},
            // (At a few pixels across libswscale moves its filter off the edges: only the vector
            // and plain ways are compared.)
            {"the smallest", Yv12Picture::random(3, 3, 6), 2, 2, 0.0},
            {"a single column pair", Yv12Picture::random(5, 7, 6), 2, 3, 0.0},
            {"one camera in a larger pane", cameraLike(704, 576), 1024, 838, 45.0},
            {"enlarged a little", cameraLike(704, 576), 720, 600, 45.0},
            {"CIF enlarged four times", cameraLike(352, 288), 1408, 1152, 45.0},
            {"one CIF camera across the play area", cameraLike(352, 288), 752, 429, 45.0},
            {"enlarged across, reduced down", cameraLike(704, 576), 1000, 560, 45.0},
            {"reduced across, enlarged down", cameraLike(352, 288), 300, 320, 45.0},
            {"reduced down only", cameraLike(704, 576), 704, 480, 45.0},
            {"random samples, enlarged, widths that leave tails for the vector loops",
             Yv12Picture::random(84, 38, 5), 133, 61, 40.0},
            {"random samples, enlarged to an odd width", Yv12Picture::random(84, 38, 5), 171, 80,
             40.0},
            {"random samples, enlarged three times", Yv12Picture::random(61, 45, 7), 183, 135,
             40.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tsr::scalableInOnePass(c.picture.width, c.picture.height, c.w, c.h));
        const std::vector<std::uint32_t> fast = inOnePass(c.picture, c.w, c.h);
        expectTheBilinearPicture(fast, inOnePass(c.picture, c.w, c.h, tsr::Vectors::Plain),
                                 oneConversion(c.picture, c.w, c.h, SWS_BILINEAR),
                                 c.minimumDecibels);
        // The vector ways of every width make the very same picture.
        if (tsr::widestVectors() == tsr::Vectors::Wide) {
            EXPECT_EQ(fast, inOnePass(c.picture, c.w, c.h, tsr::Vectors::Narrow));
        }
    }

    // Flat pictures, the ends of the samples' range included, within three levels of
    // libswscale's.
    struct Flat {
        int width;
        BYTE level;
    };

    std::vector<Flat> flats;
    for (const int width : {26, 27}) {
        for (const BYTE level : {BYTE(0), BYTE(16), BYTE(128), BYTE(235), BYTE(255)}) {
            flats.push_back({width, level});
        }
    }
    for (const Flat &f : flats) {
        Yv12Picture p(40, 30);
        std::fill(p.y.begin(), p.y.end(), f.level);
        std::fill(p.u.begin(), p.u.end(), BYTE(255 - f.level));
        std::fill(p.v.begin(), p.v.end(), f.level);
        const std::vector<std::uint32_t> bilinear = oneConversion(p, f.width, 13, SWS_BILINEAR);
        for (const tsr::Vectors vectors : vectorWays()) {
            const std::vector<std::uint32_t> out = inOnePass(p, f.width, 13, vectors);
            for (std::size_t i = 0; i < out.size(); ++i) {
                for (int shift : {0, 8, 16}) {
                    EXPECT_NEAR(channel(out[i], shift), channel(bilinear[i], shift), 3)
                            << "width " << f.width << " level " << int(f.level) << " vectors "
                            << static_cast<int>(vectors);
                }
            }
        }
    }

    // The same size and reductions beyond the filters' reach are left to libswscale.
    EXPECT_FALSE(tsr::scalableInOnePass(704, 576, 704, 576));
    EXPECT_FALSE(tsr::scalableInOnePass(704, 576, 93, 288));  // 7.5 times across
    EXPECT_FALSE(tsr::scalableInOnePass(704, 576, 1400, 71)); // 8 times down, enlarged across
    EXPECT_FALSE(tsr::scalableInOnePass(704, 576, 300, 71));  // 8 times down
    EXPECT_FALSE(tsr::scalableInOnePass(3, 3, 1, 2));
}

} // namespace
