/*
 * Checks the H.264 helpers end to end. A parameterised test generates 24 units per case and checks
 * each unit's key flag, number, index and NAL unit types. It then checks the joined stream with
 * ffprobe, with ffmpeg's decoded pictures and with H264Decoder fed unit by unit. Further tests
 * cover repeatable bytes, another size with numbers wrapping past 65535, refused options, and
 * picture numbers on their own.
 */
#include "H264Decoder.h"
#include "H264Generator.h"
#include "TempDir.h"
#include "file_io.h"
#include "frame_number_picture.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace tsr::test {
namespace {

// The NAL unit types in an Annex-B access unit, in order.
std::vector<int> nalTypes(const std::vector<std::uint8_t> &au)
{
    std::vector<int> types;
    // Scans for the three-byte start code 00 00 01, which also matches the tail of a four-byte
    // one. The low five bits of the next byte are the NAL unit type.
    for (std::size_t i = 0; i + 3 < au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            types.push_back(au[i + 3] & 0x1F);
            // With the loop's ++i this moves i onto the header byte, so the same start code is not
            // found again.
            i += 2;
        }
    }
    return types;
}

bool contains(const std::vector<int> &v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

struct StreamCase {
    const char *name;
    int gop;
    bool aud;
};

// Lets failure messages show the case by its name.
void PrintTo(const StreamCase &c, std::ostream *os)
{
    *os << c.name;
}

class H264StreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(H264StreamTest, DecodesToNumberedPicturesWithKeyFramesOnTheGopGrid)
{
    const StreamCase &c = GetParam();
    H264Options options;
    options.frameCount = 24;
    options.gopFrames = c.gop;
    options.accessUnitDelimiters = c.aud;
    const std::vector<H264AccessUnit> units = generateH264(options);
    ASSERT_EQ(units.size(), 24u);

    for (std::size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE("access unit " + std::to_string(i));
        const H264AccessUnit &unit = units[i];
        // For gop 7 the key units are 0, 7, 14 and 21; for gop 1 every unit is key.
        const bool key = i % static_cast<std::size_t>(c.gop) == 0;
        EXPECT_EQ(unit.key, key);
        EXPECT_EQ(unit.frameNumber, static_cast<int>(i));
        EXPECT_EQ(unit.index, static_cast<std::int64_t>(i));
        // At least six bytes are needed so the five-byte prefix below can be taken.
        ASSERT_GE(unit.bytes.size(), 6u);
        const std::vector<std::uint8_t> start(unit.bytes.begin(), unit.bytes.begin() + 5);
        const std::vector<int> types = nalTypes(unit.bytes);
        if (c.aud) {
            // The unit must start with 00 00 00 01 followed by type 9, an access unit delimiter,
            // and hold exactly one of them.
            EXPECT_EQ(start, (std::vector<std::uint8_t>{0, 0, 0, 1, 9}));
            EXPECT_EQ(std::count(types.begin(), types.end(), 9), 1);
        } else {
            EXPECT_EQ(std::vector<std::uint8_t>(start.begin(), start.begin() + 4),
                      (std::vector<std::uint8_t>{0, 0, 0, 1}));
            EXPECT_FALSE(contains(types, 9));
        }
        // Key frames carry their own SPS and PPS so playback can start there.
        EXPECT_EQ(contains(types, 7), key);
        // Type 7 above is the SPS, 8 the PPS, 5 an IDR slice and 1 a non-IDR slice, so a unit is
        // either key or not, never both.
        EXPECT_EQ(contains(types, 8), key);
        EXPECT_EQ(contains(types, 5), key);
        EXPECT_EQ(contains(types, 1), !key);
    }

    TempDir dir;
    const auto path = dir.file("stream.h264");
    writeFile(path, joinAccessUnits(units));

    // ffprobe: every picture is there, key frames exactly on the grid, no B pictures.
    const ToolResult probe = runTool({"ffprobe", "-v", "error", "-f", "h264", "-select_streams",
                                      "v:0", "-show_entries", "frame=key_frame,pict_type", "-of",
                                      "csv=p=0", path.string()});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    std::istringstream lines(probe.outText());
    std::string line;
    std::vector<std::string> frames;
    while (std::getline(lines, line)) {
        // A picture with side data (x264's SEI) gets a trailing comma and an empty line.
        while (!line.empty() && line.back() == ',') {
            line.pop_back();
        }
        if (!line.empty()) {
            frames.push_back(line);
        }
    }
    ASSERT_EQ(frames.size(), units.size()) << probe.outText();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], i % static_cast<std::size_t>(c.gop) == 0 ? "1,I" : "0,P")
                << "frame " << i;
    }

    // ffmpeg's decoded pictures carry the numbers the generator drew.
    const std::vector<std::uint8_t> yuv = ffmpegDecodeYuv420({"-f", "h264"}, path);
    // One 176 × 144 picture in 4:2:0 is 25344 luma bytes plus two 6336-byte chroma planes, 38016
    // in all. The decoded output is expected to hold the pictures back to back.
    const std::size_t pictureBytes = 176 * 144 * 3 / 2;
    ASSERT_EQ(yuv.size(), units.size() * pictureBytes);
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(readFrameNumber(yuv.data() + i * pictureBytes, 176, 176, 144),
                  std::optional<int>(static_cast<int>(i)));
    }

    // And so do the decoder helper's, unit by unit without delay.
    H264Decoder decoder;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::vector<DecodedPicture> pictures = decoder.decode(units[i].bytes);
        // There must be exactly one picture per unit, with none held back.
        ASSERT_EQ(pictures.size(), 1u) << "unit " << i;
        EXPECT_EQ(pictures[0].width, 176);
        EXPECT_EQ(pictures[0].height, 144);
        EXPECT_EQ(pictures[0].key, units[i].key);
        EXPECT_EQ(pictures[0].frameNumber(), std::optional<int>(static_cast<int>(i)));
    }
    // Since every picture came out at once, the end of the stream holds none.
    EXPECT_TRUE(decoder.flush().empty());
}

// The last argument names each instance after its case's name.
INSTANTIATE_TEST_SUITE_P(Streams, H264StreamTest,
                         ::testing::Values(StreamCase{"gop10_plain", 10, false},
                                           StreamCase{"gop7_with_aud", 7, true},
                                           StreamCase{"all_key_with_aud", 1, true}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(H264GeneratorTest, SameOptionsGiveSameBytes)
{
    H264Options options;
    options.frameCount = 12;
    options.gopFrames = 6;
    const std::vector<H264AccessUnit> a = generateH264(options);
    const std::vector<H264AccessUnit> b = generateH264(options);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].bytes, b[i].bytes) << "unit " << i;
    }
}

TEST(H264GeneratorTest, OtherSizeRateAndNumbersWrapping)
{
    H264Options options;
    options.width = 320;
    options.height = 240;
    options.frameRate = 30;
    options.gopFrames = 30;
    options.frameCount = 4;
    options.firstFrameNumber = 65534;
    options.quantiser = 36;
    const std::vector<H264AccessUnit> units = generateH264(options);

    TempDir dir;
    const auto path = dir.file("big.h264");
    writeFile(path, joinAccessUnits(units));
    const ToolResult probe = runTool({"ffprobe", "-v", "error", "-f", "h264", "-show_entries",
                                      "stream=width,height,codec_name,has_b_frames", "-of",
                                      "csv=p=0", path.string()});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    // has_b_frames 0 confirms that the stream needs no reordering at this size too.
    EXPECT_EQ(probe.outText(), "h264,320,240,0\n");

    const std::vector<DecodedPicture> pictures = decodeH264(units);
    ASSERT_EQ(pictures.size(), 4u);
    // Starting at 65534, four pictures are numbered 65534, 65535, 0 and 1, which checks the 16-bit
    // wrap in both the unit and the decoded picture.
    const int expected[] = {65534, 65535, 0, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(units[i].frameNumber, expected[i]);
        EXPECT_EQ(pictures[i].frameNumber(), std::optional<int>(expected[i]));
    }
}

TEST(H264GeneratorTest, RefusesSettingsItCannotMake)
{
    // Builds a callable that constructs a generator from default options with one change, so
    // EXPECT_THROW can run the constructor.
    const auto make = [](auto change) {
        H264Options options;
        change(options);
        return [options] { H264Generator generator(options); };
    };
    // 62 is even, so it is refused for being below the minimum width. 145 fails the parity check,
    // and a zero GOP and quantiser 52 are out of range.
    EXPECT_THROW(make([](H264Options &o) { o.width = 62; })(), std::invalid_argument);
    EXPECT_THROW(make([](H264Options &o) { o.height = 145; })(), std::invalid_argument);
    EXPECT_THROW(make([](H264Options &o) { o.gopFrames = 0; })(), std::invalid_argument);
    EXPECT_THROW(make([](H264Options &o) { o.quantiser = 52; })(), std::invalid_argument);
}

TEST(FrameNumberPictureTest, ReadsBackWhatWasDrawnAndRefusesOtherPictures)
{
    for (const auto &[width, height] :
         {std::pair{64, 48}, std::pair{176, 144}, std::pair{352, 288}}) {
        std::vector<std::uint8_t> y(static_cast<std::size_t>(width * height));
        std::vector<std::uint8_t> u(y.size() / 4);
        std::vector<std::uint8_t> v(y.size() / 4);
        // 0x10005 has bits above 16, and only its low 16 bits, 5, are expected back.
        for (const int number : {0, 1, 0x00FF, 0x8000, 0x1234, 0xFFFF, 0x10005}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " #" +
                         std::to_string(number));
            drawNumberedPicture(y.data(), width, u.data(), width / 2, v.data(), width / 2, width,
                                height, number);
            EXPECT_EQ(readFrameNumber(y.data(), width, width, height),
                      std::optional<int>(number & 0xFFFF));
        }
        // The check row makes a black, a grey or a white picture no number.
        for (const std::uint8_t level : {16, 128, 235}) {
            // 16 and 235 are the lowest and highest luma of limited-range video, and 128 the
            // middle.
            std::fill(y.begin(), y.end(), level);
            EXPECT_EQ(readFrameNumber(y.data(), width, width, height), std::nullopt);
        }
    }
    // A zeroed 62 × 48 plane, narrower than the generator allows, must give no number either.
    std::vector<std::uint8_t> small(62 * 48);
    EXPECT_EQ(readFrameNumber(small.data(), 62, 62, 48), std::nullopt);
}

} // namespace
} // namespace tsr::test
