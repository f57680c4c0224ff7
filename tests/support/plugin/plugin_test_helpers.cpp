/*
 * Test helpers for the reader plug-ins. PluginTest loads its harness in the constructor. It stops
 * the test in SetUp when loading failed, and in TearDown it turns each interface problem the
 * harness gathered into a failure. The free functions work on frames the harness copied: they
 * filter them by kind, parse side data (a bad record is a failed expectation), count pictures
 * through an in-process decoder or through ffprobe, drive a damaged file through read, seek and
 * step loops, and unpack group records.
 */
#include "plugin_test_helpers.h"

#include "H264Decoder.h"
#include "file_io.h"
#include "run_tool.h"

namespace tsr::test {

PluginTest::PluginTest(const std::string &libraryPath)
    : plugin(libraryPath)
{}

void PluginTest::SetUp()
{
    // A fatal assertion in SetUp keeps the test body from running, so no body ever works with a
    // plug-in that did not load.
    ASSERT_TRUE(plugin.ok()) << plugin.error();
}

void PluginTest::TearDown()
{
    // Problems gathered over the whole test are reported after the body, each as its own non-fatal
    // failure.
    for (const std::string &problem : plugin.problems()) {
        ADD_FAILURE() << "interface breach: " << problem;
    }
}

std::vector<CopiedFrame> ofKinds(const std::vector<CopiedFrame> &all,
                                 std::initializer_list<int> kinds)
{
    std::vector<CopiedFrame> out;
    // The frames keep their order, and the break adds a frame once even when kinds names its kind
    // twice.
    for (const auto &f : all) {
        for (int k : kinds) {
            if (f.kind == k) {
                out.push_back(f);
                break;
            }
        }
    }
    return out;
}

std::vector<CopiedFrame> videoOf(const std::vector<CopiedFrame> &all)
{
    return ofKinds(all, {QUILLON_FRAME_KEY, QUILLON_FRAME_VIDEO});
}

SideDataView parseSide(const CopiedFrame &frame)
{
    SideDataView view;
    // A failed parse fails the test, but the view is still returned so the caller goes on.
    EXPECT_TRUE(parseSideData(frame.payload.data(), frame.payload.size(), &view));
    return view;
}

QUILLON_GPSINFO gpsOf(const CopiedFrame &side)
{
    const SideDataView view = parseSide(side);
    EXPECT_TRUE(view.hasGps);
    return view.gps;
}

std::vector<int> decodedFrameNumbers(const std::vector<CopiedFrame> &video)
{
    H264Decoder decoder;
    std::vector<int> numbers;
    for (const CopiedFrame &f : video) {
        // A decoder may hold pictures back behind later payloads; the flush below drains them so
        // every picture is counted.
        for (const DecodedPicture &p : decoder.decode(f.payload)) {
            numbers.push_back(p.frameNumber().value_or(-1));
        }
    }
    for (const DecodedPicture &p : decoder.flush()) {
        numbers.push_back(p.frameNumber().value_or(-1));
    }
    return numbers;
}

int ffprobeFrameCount(const std::vector<std::vector<std::uint8_t>> &units,
                      const std::filesystem::path &path)
{
    std::vector<std::uint8_t> stream;
    for (const auto &unit : units) {
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    writeFile(path, stream);
    const ToolResult result = runTool({"ffprobe", "-v", "error", "-f", "h264", "-count_frames",
                                       "-select_streams", "v:0", "-show_entries",
                                       "stream=nb_read_frames", "-of", "csv=p=0", path.string()});
    // A failed run answers -1 so callers can still compare counts.
    if (result.exitCode != 0) {
        ADD_FAILURE() << "ffprobe: " << result.err;
        return -1;
    }
    // std::stoi throws when ffprobe printed no number.
    return std::stoi(result.outText());
}

std::vector<std::vector<std::uint8_t>> playDamaged(PluginFile &file, std::size_t most,
                                                   std::int64_t startUs)
{
    std::vector<std::vector<std::uint8_t>> video;
    file.seekBegin();
    const std::vector<CopiedFrame> frames = file.readAll(most);
    // Reaching the bound means the reader never reported the end.
    EXPECT_LT(frames.size(), most) << "reading never ended";
    for (const CopiedFrame &f : videoOf(frames)) {
        video.push_back(f.payload);
    }
    QUILLON_FILEINFO info{};
    EXPECT_EQ(file.fileInfo(&info), 0);
    // For startUs 10 000 000 this seeks at 9.0, 9.5, … 13.0 s, nine seeks. Only each seek's answer
    // is checked; the read that follows may answer anything.
    for (std::int64_t t = startUs - 1000000; t <= startUs + 3000000; t += 500000) {
        EXPECT_EQ(file.seekIFrame(t), 0);
        file.read();
    }
    file.seekBegin();
    // The loop body is empty: it stops at the first non-zero answer or after most steps.
    for (std::size_t i = 0; i < most && file.stepForward().answer == 0; ++i) {
    }
    return video;
}

std::vector<std::string> groupPaths(const QUILLON_FILEGROUP &g)
{
    std::vector<std::string> out;
    for (int i = 0; i < g.nCount; ++i) {
        out.emplace_back(g.szPath[i]);
    }
    return out;
}

std::vector<int> groupChannels(const QUILLON_FILEGROUP &g)
{
    // nChannel is read as an array of at least nCount entries, so an nCount of 0 gives an empty
    // list.
    return std::vector<int>(g.nChannel, g.nChannel + g.nCount);
}

} // namespace tsr::test
