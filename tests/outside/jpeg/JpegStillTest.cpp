// The JPEG still-picture writer: files that ffmpeg decodes back to the picture, and refusals
// that leave no file behind.

#include "jpeg_still.h"
#include "media_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

// A picture of three bytes a pixel whose rows may run past width * 3; writeJpeg copies width,
// height, rowBytes and bgr straight into the writer's props.
struct Picture {
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    std::vector<std::uint8_t> bgr; // rows of rowBytes, top row first
};

// Smooth colour gradients with sharp bright bars, like a camera picture with edges. The bars
// change brightness only: sharp colour edges would measure the chroma subsampling that every
// JPEG camera picture has.
Picture makePicture(int width, int height)
{
    Picture p;
    p.width = width;
    p.height = height;
    // Rounding width * 3 + 4 down to a multiple of four always leaves one to four bytes of
    // padding. For example, 353 pixels give 1059 bytes and a row of 1060, and 64 pixels give 192
    // bytes and a row of 196.
    p.rowBytes = (width * 3 + 4) & ~3; // padded past the pixels, as a DIB row is
    // The loop writes only the first width * 3 bytes of each row, so the padding keeps 0xEE.
    p.bgr.assign(static_cast<std::size_t>(p.rowBytes) * static_cast<std::size_t>(height), 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t *px = &p.bgr[static_cast<std::size_t>(y * p.rowBytes + x * 3)];
            // Columns 24 to 47, 120 to 143 and so on are 60 brighter in all three channels. The
            // largest sums stay within a byte: 60 + 30 + 149 and 60 + 100 + 60.
            const int bar = (x / 24) % 4 == 1 ? 60 : 0;
            px[0] = static_cast<std::uint8_t>(bar + 30 + 150 * x / width);
            px[1] = static_cast<std::uint8_t>(bar + 30 + 150 * y / height);
            px[2] = static_cast<std::uint8_t>(bar + 100 + 60 * std::sin(x * 0.05));
        }
    }
    return p;
}

// A test's change runs after the defaults, so it can override any field. Free is called whether or
// not the write succeeds, and must clear internal.
int writeJpeg(const Picture &p, const std::filesystem::path &path,
              const std::function<void(JPEG_STILL_PROPS &)> &change = {})
{
    JPEG_STILL_PROPS props;
    EXPECT_EQ(JPEG_StillInit(&props), JPEG_STILL_OK);
    props.pixels = p.bgr.data();
    props.width = p.width;
    props.height = p.height;
    props.rowBytes = p.rowBytes;
    // props.fileName points into this string, so it must outlive JPEG_StillWrite.
    const std::string name = path.string();
    props.fileName = name.c_str();
    props.jpegWidth = p.width;
    props.jpegHeight = p.height;
    if (change) {
        change(props);
    }
    const int result = JPEG_StillWrite(&props);
    EXPECT_EQ(JPEG_StillFree(&props), JPEG_STILL_OK);
    EXPECT_EQ(props.internal, nullptr);
    return result;
}

// ffmpeg's decode of the file as packed blue-green-red rows.
std::vector<std::uint8_t> decodeBgr(const std::filesystem::path &path)
{
    // bgr24 raw video comes back as rows of exactly width * 3 bytes, with no padding.
    const auto result = tsr::test::runTool({"ffmpeg", "-v", "error", "-i", path.string(), "-f",
                                            "rawvideo", "-pix_fmt", "bgr24", "-"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

double psnr(const Picture &p, const std::vector<std::uint8_t> &decoded)
{
    double sum = 0;
    for (int y = 0; y < p.height; ++y) {
        // Only the pixel bytes of each source row are compared. Source rows step by rowBytes, and
        // decoded rows step by width * 3.
        for (int i = 0; i < p.width * 3; ++i) {
            const double d = p.bgr[static_cast<std::size_t>(y * p.rowBytes + i)] -
                             decoded[static_cast<std::size_t>(y * p.width * 3 + i)];
            sum += d * d;
        }
    }
    const double mse = sum / (3.0 * p.width * p.height);
    // An exact match gives 99 instead of an infinite ratio. A mean squared error of 16 gives 10 *
    // log10(65025 / 16), about 36.1 dB, just over the 35 required below.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(JpegStill, DecodesBackToThePicture)
{
    tsr::test::TempDir dir;
    // 353 pixels make rows of 1060 bytes with one byte of padding, and the odd sizes do not divide
    // into whole blocks.
    const Picture p = makePicture(353, 97); // odd sizes, rows padded past the pixels
    const auto path = dir.file("still.jpg");
    ASSERT_EQ(writeJpeg(p, path), JPEG_STILL_OK);

    const auto probe = tsr::test::runTool({"ffprobe", "-v", "error", "-show_entries",
                                           "stream=codec_name,width,height", "-of", "default=nw=1",
                                           path.string()});
    EXPECT_EQ(probe.outText(), "codec_name=mjpeg\nwidth=353\nheight=97\n");
    const auto decoded = decodeBgr(path);
    // 353 * 97 * 3 = 102723 bytes.
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(353 * 97 * 3));
    EXPECT_GE(psnr(p, decoded), 35.0);
}

TEST(JpegStill, RowOrderAndColourOrderDescribeTheSamePicture)
{
    tsr::test::TempDir dir;
    const Picture p = makePicture(64, 48);
    ASSERT_EQ(writeJpeg(p, dir.file("top.jpg")), JPEG_STILL_OK);

    // Copying whole rows, padding included, gives the rows in bottom-up order. With topDown = 0
    // the writer must produce a byte-identical file.
    Picture flipped = p;
    for (int y = 0; y < p.height; ++y) {
        std::copy_n(&p.bgr[static_cast<std::size_t>(y * p.rowBytes)], p.rowBytes,
                    &flipped.bgr[static_cast<std::size_t>((p.height - 1 - y) * p.rowBytes)]);
    }
    ASSERT_EQ(writeJpeg(flipped, dir.file("bottom.jpg"),
                        [](JPEG_STILL_PROPS &props) { props.topDown = 0; }),
              JPEG_STILL_OK);

    Picture rgb = p;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const auto at = static_cast<std::size_t>(y * p.rowBytes + x * 3);
            // Swapping the first and third byte of each pixel, read with colorOrder RGB, describes
            // the same colours.
            std::swap(rgb.bgr[at], rgb.bgr[at + 2]);
        }
    }
    ASSERT_EQ(writeJpeg(rgb, dir.file("rgb.jpg"),
                        [](JPEG_STILL_PROPS &props) { props.colorOrder = JPEG_STILL_RGB; }),
              JPEG_STILL_OK);

    const auto top = tsr::test::readFile(dir.file("top.jpg"));
    EXPECT_EQ(tsr::test::readFile(dir.file("bottom.jpg")), top);
    EXPECT_EQ(tsr::test::readFile(dir.file("rgb.jpg")), top);
}

TEST(JpegStill, RefusalsLeaveNoFile)
{
    tsr::test::TempDir dir;
    const Picture p = makePicture(32, 16);

    struct Case {
        const char *name;
        std::function<void(JPEG_STILL_PROPS &)> change;
    };

    // Each case changes one field of otherwise valid props. Take "scaled size" and "rows too
    // short": they set jpegWidth 16 against a width of 32, and rows of 95 bytes against 96 bytes
    // of pixels.
    const Case cases[] = {
            {"folder missing", {}},
            {"scaled size", [](JPEG_STILL_PROPS &s) { s.jpegWidth = 16; }},
            {"no pixels", [](JPEG_STILL_PROPS &s) { s.pixels = nullptr; }},
            {"rows too short", [](JPEG_STILL_PROPS &s) { s.rowBytes = 32 * 3 - 1; }},
            {"four channels", [](JPEG_STILL_PROPS &s) { s.channels = 4; }},
            {"quality 0", [](JPEG_STILL_PROPS &s) { s.quality = 0; }},
            {"no name", [](JPEG_STILL_PROPS &s) { s.fileName = ""; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case without a change has only one fault, a path in a folder that does not exist.
        const auto path = c.change ? dir.file("refused.jpg") : dir.file("missing/refused.jpg");
        EXPECT_EQ(writeJpeg(p, path, c.change), JPEG_STILL_ERROR);
        EXPECT_FALSE(std::filesystem::exists(path));
    }

    // The value-initialised props never went through Init. Write must refuse them, and Free must
    // still succeed.
    JPEG_STILL_PROPS never{};
    EXPECT_EQ(JPEG_StillWrite(&never), JPEG_STILL_ERROR);
    EXPECT_EQ(JPEG_StillFree(&never), JPEG_STILL_OK);
    EXPECT_EQ(JPEG_StillInit(nullptr), JPEG_STILL_ERROR);
}

} // namespace
