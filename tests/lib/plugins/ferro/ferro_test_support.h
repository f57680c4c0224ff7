// Shared pieces of the ".hdt" plug-in tests.
#pragma once

#include "FerroRecordingWriter.h"
#include "H264Decoder.h"
#include "file_io.h"
#include "plugin_test_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ferro_test {

namespace fx = tsr::test::ferro;
using tsr::test::CopiedFrame;
using tsr::test::ffprobeFrameCount;
using tsr::test::gpsOf;
using tsr::test::PluginHarness;

// 2015-01-09 10:49:29, the start the default recording's name and header carry.
inline const std::string kName = fx::recordingName(2015, 1, 9, 10, 49, 29);
inline constexpr std::uint32_t kStartMs = 10 * 3600000 + 49 * 60000 + 29000;

class FerroTest : public tsr::test::PluginTest {
protected:
    FerroTest()
        : PluginTest(FERRO_PLUGIN)
    {}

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

} // namespace ferro_test
