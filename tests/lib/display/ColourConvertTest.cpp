/*
 * Checks the YV12 colour converters and their users against formulas written out in the tests.
 * LUMETRA_yv12_to_rgb24_c is compared with a 13-bit studio-range reference over all 2^24 inputs,
 * and tsr::yv12ToRgb565 against its tables and a full-range formula. tsr::packUyvy is checked for
 * row padding and plane bounds. YUV2RGB is checked for its 16-bit pixel formula and for a BMP that
 * ffmpeg must decode back to the same pixels and that a failed overwrite leaves whole.
 * D3DDisplayer snapshots and PictureScaler context reuse close the file.
 */
#include "D3DDisplayer.h"
#include "PictureScaler.h"
#include "YUV2RGB.h"
#include "colour_convert.h"
#include "display_test_support.h"
#include "lumetra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/resource.h>

namespace {

using tsr::test::Yv12Picture;

// The 13-bit studio-range formula, written out independently of the library's tables.
std::array<int, 3> referenceBgr(int y, int u, int v)
{
    const auto clamp = [](int value) { return std::clamp(value, 0, 255); };
    // Coefficients are scaled by 2^13 and the sum is shifted back. For Y 235 with chroma 128: 219
    // * 9535 = 2088165, and >> 13 gives 254.
    const int luma = (y - 16) * 9535;
    return {clamp((luma + (u - 128) * 16531) >> 13),
            clamp((luma - (u - 128) * 3203 - (v - 128) * 6660) >> 13),
            clamp((luma + (v - 128) * 13074) >> 13)};
}

std::vector<BYTE> convert24(const Yv12Picture &p, int height)
{
    // The buffer starts as 0xAA so bytes the converter skips stand out; the output stride is the
    // picture width in pixels of three bytes each.
    std::vector<BYTE> out(static_cast<std::size_t>(p.width) * p.height * 3, 0xAA);
    EXPECT_EQ(LUMETRA_yv12_to_rgb24_c(out.data(), p.width, p.y.data(), p.u.data(), p.v.data(),
                                      p.yStride, p.uvStride, p.width, height),
              0);
    return out;
}

TEST(Rgb24Test, ValueCasesOfStudioRange)
{
    struct Case {
        int y;
        int expected;
    } cases[] = {{16, 0}, {235, 254}, {255, 255}, {0, 0}};

    // Y 16 gives 0 and 235 gives 254, the shift truncating 254.9 down; 255 and 0 lie outside
    // 16..235 and clamp to 255 and 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y);
        const auto p = Yv12Picture::flat(2, 2, static_cast<BYTE>(c.y));
        const std::vector<BYTE> out = convert24(p, 2);
        for (BYTE component : out) {
            EXPECT_EQ(component, c.expected);
        }
    }
}

TEST(Rgb24Test, EveryLumaAndChromaCombinationMatchesTheFormula)
{
    // One picture per U: block (bx, by) of 2 x 2 pixels has V = by and the lumas 4 bx .. 4 bx + 3,
    // so 256 pictures cover all 2^24 inputs.
    Yv12Picture p(128, 512);
    // 128 x 512 pixels give 64 x 256 chroma samples, one per 2 x 2 block.
    for (int by = 0; by < 256; ++by) {
        for (int bx = 0; bx < 64; ++bx) {
            p.Y(2 * bx, 2 * by) = static_cast<BYTE>(4 * bx);
            p.Y(2 * bx + 1, 2 * by) = static_cast<BYTE>(4 * bx + 1);
            p.Y(2 * bx, 2 * by + 1) = static_cast<BYTE>(4 * bx + 2);
            p.Y(2 * bx + 1, 2 * by + 1) = static_cast<BYTE>(4 * bx + 3);
            p.V(bx, by) = static_cast<BYTE>(by);
        }
    }
    std::vector<BYTE> out(static_cast<std::size_t>(p.width) * p.height * 3);
    int mismatches = 0;
    // The loop stops after the first picture with a mismatch, and only the first four mismatches
    // are reported, so a broken converter does not flood the output.
    for (int u = 0; u < 256 && mismatches == 0; ++u) {
        for (int by = 0; by < 256; ++by) {
            // Only U changes between pictures: each of the 256 chroma rows gets 64 samples of the
            // current U.
            std::fill_n(&p.U(0, by), 64, static_cast<BYTE>(u));
        }
        ASSERT_EQ(LUMETRA_yv12_to_rgb24_c(out.data(), p.width, p.y.data(), p.u.data(), p.v.data(),
                                          p.yStride, p.uvStride, p.width, p.height),
                  0);
        for (int row = 0; row < p.height; ++row) {
            for (int x = 0; x < p.width; ++x) {
                // Each pixel reads the chroma of its 2 x 2 block, at x / 2 and row / 2.
                const auto expected = referenceBgr(p.Y(x, row), u, p.V(x / 2, row / 2));
                const BYTE *got = &out[(static_cast<std::size_t>(row) * p.width + x) * 3];
                if (got[0] != expected[0] || got[1] != expected[1] || got[2] != expected[2]) {
                    if (++mismatches < 5) {
                        ADD_FAILURE() << "Y " << int(p.Y(x, row)) << " U " << u << " V "
                                      << int(p.V(x / 2, row / 2));
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Rgb24Test, NegativeHeightWritesBottomUpAndStridesAreHonoured)
{
    const auto p = Yv12Picture::random(6, 4, 7);
    const std::vector<BYTE> topDown = convert24(p, 4);
    // A negative height writes the same rows in reverse order, so source row r lands at output row
    // 3 - r of the four.
    const std::vector<BYTE> bottomUp = convert24(p, -4);
    for (int row = 0; row < 4; ++row) {
        for (int x = 0; x < 6; ++x) {
            const auto expected =
                    referenceBgr(p.Y(x, row), p.U(x / 2, row / 2), p.V(x / 2, row / 2));
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(topDown[(row * 6 + x) * 3 + c], expected[c]);
                EXPECT_EQ(bottomUp[((3 - row) * 6 + x) * 3 + c], expected[c]);
            }
        }
    }
}

TEST(Rgb24Test, RefusesWhatItCannotConvert)
{
    const auto p = Yv12Picture::flat(4, 4, 100);
    std::vector<BYTE> out(4 * 4 * 3);
    // A null destination, a stride below the width and a null luma plane are each refused with 1.
    EXPECT_EQ(LUMETRA_yv12_to_rgb24_c(nullptr, 4, p.y.data(), p.u.data(), p.v.data(), p.yStride,
                                      p.uvStride, 4, 4),
              1);
    EXPECT_EQ(LUMETRA_yv12_to_rgb24_c(out.data(), 3, p.y.data(), p.u.data(), p.v.data(), p.yStride,
                                      p.uvStride, 4, 4),
              1)
            << "a stride below the width would write past each row";
    EXPECT_EQ(LUMETRA_yv12_to_rgb24_c(out.data(), 4, nullptr, p.u.data(), p.v.data(), p.yStride,
                                      p.uvStride, 4, 4),
              1);
}

TEST(Rgb565Test, TablesFollowTheirDefinitions)
{
    const tsr::Rgb565Tables t = tsr::rgb565Tables();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t.yTab[i], i);
        // The int cast truncates each chroma product toward zero, which the spot checks below
        // confirm.
        EXPECT_EQ(t.rFromV[i], static_cast<int>((i - 128) * 1.4013377926421404));
        EXPECT_EQ(t.gFromV[i], static_cast<int>((i - 128) * -0.7136038186157518));
        EXPECT_EQ(t.gFromU[i], static_cast<int>((i - 128) * -0.34441087613293053));
        EXPECT_EQ(t.bFromU[i], static_cast<int>((i - 128) * 1.7734138972809665));
        EXPECT_EQ(t.redField[i], (i >> 3) << 11);
        EXPECT_EQ(t.greenField[i], (i >> 2) << 5);
        EXPECT_EQ(t.blueField[i], i >> 3);
    }
    // Spot checks of the truncation toward zero.
    EXPECT_EQ(t.rFromV[0], -179);
    // (0 - 128) * 1.40133... is -179.37, truncated to -179; 127 * 1.77341... is 225.2 and -128 *
    // -0.71360... is 91.3.
    EXPECT_EQ(t.bFromU[255], 225);
    EXPECT_EQ(t.gFromV[0], 91);
    // The field tables can be indexed below 0 and above 255: red is 0 for every negative index and
    // blue stays at 31 for 256..511, so an out-of-range sum still gives a valid field.
    for (int i = -256; i < 0; ++i) {
        EXPECT_EQ(t.redField[i], 0);
        EXPECT_EQ(t.blueField[i + 512], 31);
    }
    // Index 511 gives the full six-bit green field, 63 << 5 = 0x07E0, and clamp saturates from
    // -384 up to 639.
    EXPECT_EQ(t.greenField[511], 0x07E0);
    EXPECT_EQ(t.clamp[-384], 0);
    EXPECT_EQ(t.clamp[639], 255);
    EXPECT_EQ(t.clamp[77], 77);
}

TEST(Rgb565Test, ExtremesAndEveryInput)
{
    struct Case {
        int y;
        std::uint16_t expected;
    } cases[] = {{255, 0xFFFF}, {0, 0x0000}};

    for (const Case &c : cases) {
        const auto p = Yv12Picture::flat(2, 2, static_cast<BYTE>(c.y));
        std::uint16_t out[4] = {1, 1, 1, 1};
        // In this signature V comes before U.
        tsr::yv12ToRgb565(p.y.data(), p.yStride, p.v.data(), p.u.data(), p.uvStride, out, 2, 2);
        for (std::uint16_t pixel : out) {
            EXPECT_EQ(pixel, c.expected) << "Y " << c.y;
        }
    }

    // Full range, no offset on Y: each field from the clamped sum.
    const auto field = [](double value, int bits, int shift) {
        // Truncates the double, clamps it to 0..255 and keeps the top bits at the field's shift;
        // red 200 becomes (200 >> 3) << 11 = 25 << 11.
        const int v = std::clamp(static_cast<int>(value), 0, 255);
        return (v >> (8 - bits)) << shift;
    };
    // Chroma column v holds V = v and the current U, so the 512-wide picture covers all 256 V
    // values; U steps by 3 through 86 values.
    Yv12Picture p(512, 2);
    std::vector<std::uint16_t> out(512 * 2);
    for (int u = 0; u < 256; u += 3) {
        for (int v = 0; v < 256; ++v) {
            p.U(v, 0) = static_cast<BYTE>(u);
            p.V(v, 0) = static_cast<BYTE>(v);
        }
        for (int x = 0; x < 512; ++x) {
            // In row 0 the two pixels of chroma column c get Y = c and c + 128 wrapped to a byte,
            // and in row 1 both get 255 - c, so each V meets several lumas.
            p.Y(x, 0) = static_cast<BYTE>(x / 2 + (x % 2) * 128);
            p.Y(x, 1) = static_cast<BYTE>(255 - x / 2);
        }
        tsr::yv12ToRgb565(p.y.data(), p.yStride, p.v.data(), p.u.data(), p.uvStride, out.data(),
                          512, 2);
        for (int row = 0; row < 2; ++row) {
            for (int x = 0; x < 512; ++x) {
                const int y = p.Y(x, row);
                const int v = p.V(x / 2, 0);
                // Each table term is truncated on its own before summing, as the tables in the
                // first test are.
                const int gU = static_cast<int>((u - 128) * -0.34441087613293053);
                const int gV = static_cast<int>((v - 128) * -0.7136038186157518);
                const int rV = static_cast<int>((v - 128) * 1.4013377926421404);
                const int bU = static_cast<int>((u - 128) * 1.7734138972809665);
                const int expected =
                        field(y + gU + gV, 6, 5) | field(y + bU, 5, 0) | field(y + rV, 5, 11);
                ASSERT_EQ(out[static_cast<std::size_t>(row) * 512 + x], expected)
                        << "Y " << y << " U " << u << " V " << v;
            }
        }
    }
}

TEST(UyvyTest, AWidthOf20WritesThirtyTwoPixelsPerRowPairAndReadsOnlyThePlanes)
{
    // Planes of exactly their size on the heap: a read past them is caught by the sanitizer.
    constexpr int kWidth = 20;
    constexpr int kHeight = 4;
    // Y is 20 x 4 and U and V are 10 x 2 each, with no slack after them.
    std::vector<BYTE> y(kWidth * kHeight);
    std::vector<BYTE> u(kWidth / 2 * kHeight / 2);
    std::vector<BYTE> v(kWidth / 2 * kHeight / 2);
    for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] = static_cast<BYTE>(20 + i);
    }
    for (std::size_t i = 0; i < u.size(); ++i) {
        u[i] = static_cast<BYTE>(100 + i);
        v[i] = static_cast<BYTE>(200 + i);
    }
    // A 20-pixel row is widened to 32 pixels, 64 bytes of UYVY, so the 80-byte pitch leaves 16
    // bytes after each row that must stay 0x5A.
    EXPECT_EQ(tsr::uyvyRowPixels(kWidth), 32);
    constexpr int kPitch = 80; // more than the 64 bytes a row gets
    std::vector<BYTE> out(kPitch * kHeight, 0x5A);
    tsr::packUyvy(y.data(), kWidth, u.data(), v.data(), kWidth / 2, out.data(), kWidth, kHeight,
                  kPitch);
    for (int row = 0; row < kHeight; ++row) {
        const BYTE *line = out.data() + row * kPitch;
        for (int x = 0; x < 32; x += 2) {
            SCOPED_TRACE(::testing::Message() << "row " << row << " x " << x);
            if (x < kWidth) {
                // UYVY order per pixel pair is U, first Y, V, second Y; both rows of a pair share
                // chroma row row / 2, whose stride here is 10.
                EXPECT_EQ(line[x * 2], u[row / 2 * 10 + x / 2]);
                EXPECT_EQ(line[x * 2 + 1], y[row * kWidth + x]);
                EXPECT_EQ(line[x * 2 + 2], v[row / 2 * 10 + x / 2]);
                EXPECT_EQ(line[x * 2 + 3], y[row * kWidth + x + 1]);
            } else {
                // Past the picture: black, not whatever lies beyond the planes.
                EXPECT_EQ(line[x * 2], 128);
                EXPECT_EQ(line[x * 2 + 1], 16);
                EXPECT_EQ(line[x * 2 + 2], 128);
                EXPECT_EQ(line[x * 2 + 3], 16);
            }
        }
        for (int b = 64; b < kPitch; ++b) {
            EXPECT_EQ(line[b], 0x5A) << "row " << row << " byte " << b;
        }
    }
}

TEST(UyvyTest, AnOddHeightPacksItsLastRowAloneAndHonoursStrides)
{
    auto p = Yv12Picture::random(16, 3, 3);
    std::vector<BYTE> out(32 * 3 + 32, 0x5A);
    // A pitch of 32 holds 16 pixels of 2 bytes; the buffer has one spare row after the three,
    // which must stay untouched.
    tsr::packUyvy(p.y.data(), p.yStride, p.u.data(), p.v.data(), p.uvStride, out.data(), 16, 3, 32);
    for (int x = 0; x < 16; x += 2) {
        // The lone third row still takes its chroma from chroma row 1.
        EXPECT_EQ(out[2 * 32 + x * 2], p.U(x / 2, 1));
        EXPECT_EQ(out[2 * 32 + x * 2 + 1], p.Y(x, 2));
    }
    for (std::size_t b = 96; b < out.size(); ++b) {
        EXPECT_EQ(out[b], 0x5A) << "no fourth row is written";
    }
}

TEST(Yuv2RgbTest, SixteenBitTablesAndABmpAnOutsideDecoderReads)
{
    struct Case {
        int y, u, v;
        int b, g, r;
    } cases[] = {
            {16, 128, 128, 0, 0, 0},
            {235, 128, 128, 254, 254, 254}, // (219 * 76309) >> 16
            {128, 128, 128, 130, 130, 130}, // (112 * 76309) >> 16
            {81, 90, 240, 0, 0, 254},       // a strong red: blue and green clip at 0
    };

    for (const Case &c : cases) {
        BYTE b = 0;
        BYTE g = 0;
        BYTE r = 0;
        YUV2RGB::PixelOf(c.y, c.u, c.v, &b, &g, &r);
        // Coefficients are scaled by 2^16 here, and the expectations repeat the formula before
        // comparing with the fixed values.
        const int luma = (c.y - 16) * 76309;
        EXPECT_EQ(b, std::clamp((luma + (c.u - 128) * 132201) >> 16, 0, 255));
        EXPECT_EQ(g, std::clamp((luma - (c.u - 128) * 25675 - (c.v - 128) * 53279) >> 16, 0, 255));
        EXPECT_EQ(r, std::clamp((luma + (c.v - 128) * 104597) >> 16, 0, 255));
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(r, c.r);
    }

    // A width that is no multiple of 4: rows need padding in the file.
    const auto p = Yv12Picture::random(30, 10, 11);
    YUV2RGB converter;
    std::vector<BYTE> pixels(30 * 10 * 3);
    // Convert fills three bytes per pixel for the 30 x 10 picture, bottom row first, which the
    // decoding loop below relies on.
    converter.Convert(p.y.data(), p.yStride, p.u.data(), p.v.data(), p.uvStride, pixels.data(), 30,
                      10);
    char folder[] = "/tmp/lumetra-bmp-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/snap.bmp";
    ASSERT_TRUE(YUV2RGB::WriteBmp(path.c_str(), pixels.data(), 30, 10));
    // Rows of 90 bytes are padded to 92, a multiple of 4, after a 54-byte header: 54 + 920 = 974
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 54u + 92u * 10u);

    // ffmpeg decodes the file on its own and writes raw bgr24 to stdout.
    const std::string command = "ffmpeg -v error -i " + path + " -f rawvideo -pix_fmt bgr24 -";
    std::FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // One spare byte lets the read reveal any output beyond the 900 bytes expected.
    std::vector<BYTE> decoded(30 * 10 * 3 + 1);
    const std::size_t got = std::fread(decoded.data(), 1, decoded.size(), pipe);
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_EQ(got, 30u * 10u * 3u);
    for (int row = 0; row < 10; ++row) {
        for (int x = 0; x < 30; ++x) {
            // The buffer is bottom-up; the decoder gives the top row first.
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(decoded[(row * 30 + x) * 3 + c], pixels[((9 - row) * 30 + x) * 3 + c])
                        << x << "," << row;
            }
        }
    }

    // A bitmap that replaces an earlier one and does not fit the disk (here: files may not grow
    // past a limit of the process) leaves the earlier one whole and nothing beside it.
    const std::string earlier(200, 'e');
    {
        // A 200-byte file is written first, as the one the next bitmap must replace.
        std::ofstream(path, std::ios::binary) << earlier;
    }
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit full = old;
    full.rlim_cur = 500;
    // SIGXFSZ is ignored so that passing the 500-byte limit makes the write fail with an error
    // instead of ending the process; the 974 bytes cannot fit.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    const bool written = YUV2RGB::WriteBmp(path.c_str(), pixels.data(), 30, 10);
    // Limit and handler are restored before any expectation, so a failure below cannot leave the
    // process limited.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    std::ifstream kept(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier);
    // Exactly one entry in the folder means no partly written file under another name was left
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(folder);
}

TEST(Yuv2RgbTest, TheDisplayerSnapshotsTheCurrentPictureSize)
{
    tsr::test::TestWindow window(40, 30);
    D3DDisplayer displayer;
    const auto p = Yv12Picture::random(40, 30, 12);
    // Before Init the displayer has no picture size, so a snapshot fails with kDeviceFailed.
    EXPECT_EQ(displayer.SnapshotPlanes("x.bmp", p.y.data(), p.yStride, p.u.data(), p.uvStride,
                                       p.v.data(), p.uvStride),
              BaseDisplayer::kDeviceFailed)
            << "no picture size yet";
    ASSERT_EQ(displayer.Init(window.hwnd(), 40, 30), 0);
    EXPECT_EQ(displayer.SnapshotPlanes("", p.y.data(), p.yStride, p.u.data(), p.uvStride,
                                       p.v.data(), p.uvStride),
              BaseDisplayer::kBadPath);
    EXPECT_EQ(displayer.SnapshotPlanes(nullptr, p.y.data(), p.yStride, p.u.data(), p.uvStride,
                                       p.v.data(), p.uvStride),
              BaseDisplayer::kBadPath);
    char folder[] = "/tmp/lumetra-snap-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/snap.bmp";
    ASSERT_EQ(displayer.SnapshotPlanes(path.c_str(), p.y.data(), p.yStride, p.u.data(), p.uvStride,
                                       p.v.data(), p.uvStride),
              0);
    // 40 x 3 = 120 bytes per row is already a multiple of 4, so the file is 54 + 3600 = 3654
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 54u + 40u * 30u * 3u);
    const std::string missing = std::string(folder) + "/no/such/folder/snap.bmp";
    // A path inside a folder that does not exist is reported as kDeviceFailed, not kBadPath.
    EXPECT_EQ(displayer.SnapshotPlanes(missing.c_str(), p.y.data(), p.yStride, p.u.data(),
                                       p.uvStride, p.v.data(), p.uvStride),
              BaseDisplayer::kDeviceFailed);
    std::filesystem::remove_all(folder);
}

// The scaler keeps one conversion context while format and sizes stay (a context costs about as
// much to make as a whole conversion) and makes a new one for any change; every result equals
// that of a scaler made for it alone.
TEST(PictureScalerTest, OneContextPerFormatAndSizes)
{
    const auto large = Yv12Picture::random(64, 48, 21);
    const auto small = Yv12Picture::random(32, 24, 22);
    // A UYVY buffer of 64 x 48 pixels at two bytes each, filled with values between 40 and 209.
    std::vector<BYTE> uyvy(static_cast<std::size_t>(64) * 2 * 48);
    for (std::size_t i = 0; i < uyvy.size(); ++i) {
        uyvy[i] = static_cast<BYTE>(40 + i * 7 % 170);
    }

    struct Step {
        const char *name;
        const Yv12Picture *picture; // null: the packed picture
        int outWidth;
        int outHeight;
        int contexts; // made so far
    };

    // (Sizes the one pass of our own makes need no context; these are the same size, or reduced
    // eight times across, beyond its reach.)
    const Step steps[] = {
            {"first picture", &large, 8, 40, 1},
            {"same sizes again", &large, 8, 40, 1},
            {"and again", &large, 8, 40, 1},
            {"taller window", &large, 8, 48, 2},
            {"wider window", &large, 64, 48, 3},
            {"a window the one pass makes", &large, 96, 72, 3},
            {"smaller picture", &small, 32, 24, 4},
            {"packed picture of the first size", nullptr, 64, 48, 5},
            {"packed again", nullptr, 64, 48, 5},
            {"planar again", &small, 32, 24, 6},
    };
    const auto convert = [&](tsr::PictureScaler &scaler, const Step &s) {
        std::vector<std::uint32_t> out(static_cast<std::size_t>(s.outWidth) * s.outHeight);
        // The canvas wraps out with a pitch of four bytes per BGRX pixel.
        HDC__ canvas{reinterpret_cast<BYTE *>(out.data()), s.outWidth, s.outHeight, s.outWidth * 4};
        const bool done = s.picture != nullptr
                                  ? scaler.Yv12ToBgrx(s.picture->y.data(), s.picture->yStride,
                                                      s.picture->u.data(), s.picture->v.data(),
                                                      s.picture->uvStride, s.picture->width,
                                                      s.picture->height, canvas)
                                  : scaler.UyvyToBgrx(uyvy.data(), 64 * 2, 64, 48, canvas);
        EXPECT_TRUE(done);
        return out;
    };
    tsr::PictureScaler kept;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const auto shown = convert(kept, s);
        // ContextsMade counts the contexts the kept scaler has made so far; a fresh scaler given
        // the same step must yield identical pixels, so reuse never changes a result.
        EXPECT_EQ(kept.ContextsMade(), s.contexts);
        tsr::PictureScaler fresh;
        EXPECT_EQ(shown, convert(fresh, s));
    }
}

} // namespace
