// Shared pieces of the ".hdt" plug-in tests.
#pragma once

#include "FerroRecordingWriter.h"
#include "H264Decoder.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "file_io.h"
#include "run_tool.h"
#include "side_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ferro_test {

namespace fx = tsr::test::ferro;
using tsr::test::CopiedFrame;
using tsr::test::PluginHarness;

// 2015-01-09 10:49:29, the start the default recording's name and header carry.
inline const std::string kName = fx::recordingName(2015, 1, 9, 10, 49, 29);
inline constexpr std::uint32_t kStartMs = 10 * 3600000 + 49 * 60000 + 29000;

class FerroTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.ok()) << plugin.error(); }

    void TearDown() override
    {
        for (const std::string &problem : plugin.problems()) {
            ADD_FAILURE() << "interface breach: " << problem;
        }
    }

    // Writes the recording as folder/name (folder relative to the temporary folder, created
    // when missing) and answers its path.
    std::string write(const fx::Recording &recording, const std::string &name = kName,
                      const std::string &folder = "", fx::WrittenLayout *layout = nullptr)
    {
        const std::filesystem::path where = dir.path() / folder;
        std::filesystem::create_directories(where);
        const std::filesystem::path path = where / name;
        const fx::WrittenLayout written = fx::writeRecording(path, recording);
        if (layout != nullptr) {
            *layout = written;
        }
        return path.string();
    }

    std::string folder(const std::string &name = "") const
    {
        return (dir.path() / name).string() + "/";
    }

    PluginHarness plugin{FERRO_PLUGIN};
    tsr::test::TempDir dir;
};

inline fx::Recording smallRecording(int videoFrames = 50, int gopFrames = 25)
{
    fx::RecordingOptions options;
    options.startMs = kStartMs;
    options.videoFrames = videoFrames;
    options.gopFrames = gopFrames;
    return fx::makeRecording(options);
}

// The video frames of a description, in order.
inline std::vector<const fx::Frame *> videoFrames(const fx::Recording &recording)
{
    std::vector<const fx::Frame *> frames;
    for (const fx::Frame &frame : recording.frames) {
        if (frame.type == 1) {
            frames.push_back(&frame);
        }
    }
    return frames;
}

// The GPS block of a side-data record; fails the test when there is none.
inline QUILLON_GPSINFO gpsOf(const CopiedFrame &side)
{
    tsr::SideDataView view;
    EXPECT_TRUE(tsr::parseSideData(side.payload.data(), side.payload.size(), &view));
    EXPECT_TRUE(view.hasGps);
    return view.gps;
}

// The number of pictures ffprobe decodes from the access units joined into a raw stream.
inline int ffprobeFrameCount(const std::vector<std::vector<std::uint8_t>> &units,
                             const std::filesystem::path &path)
{
    std::vector<std::uint8_t> stream;
    for (const auto &unit : units) {
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    tsr::test::writeFile(path, stream);
    const tsr::test::ToolResult result = tsr::test::runTool(
            {"ffprobe", "-v", "error", "-f", "h264", "-count_frames", "-select_streams", "v:0",
             "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path.string()});
    if (result.exitCode != 0) {
        ADD_FAILURE() << "ffprobe: " << result.err;
        return -1;
    }
    return std::stoi(result.outText());
}

} // namespace ferro_test
