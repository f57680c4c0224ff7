// Shared pieces of the "DVSMEDIADATA" plug-in tests.
#pragma once

#include "TalusRecordingWriter.h"
#include "file_io.h"
#include "plugin_test_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace talus_test {

namespace fx = tsr::test::talus;
using tsr::test::CopiedFrame;
using tsr::test::ffprobeFrameCount;
using tsr::test::gpsOf;
using tsr::test::PluginHarness;

// 2015-01-09 10:49:29 as the recorders' seconds since 1970.
inline constexpr std::uint32_t kStartSeconds = 1420800569;
inline constexpr std::int64_t kBeginUs = std::int64_t{kStartSeconds} * 1000000;

class TalusTest : public tsr::test::PluginTest {
protected:
    TalusTest()
        : PluginTest(TALUS_PLUGIN)
    {}

    // Writes the data file as folder/name below the temporary folder and answers its path.
    std::string write(const fx::DataFile &file, const std::string &name = fx::dataFileName(0),
                      const std::string &folder = "", fx::WrittenLayout *layout = nullptr)
    {
        const std::filesystem::path where = dir.path() / folder;
        std::filesystem::create_directories(where);
        const fx::WrittenLayout written = fx::writeDataFile(where / name, file);
        if (layout != nullptr) {
            *layout = written;
        }
        return (where / name).string();
    }

    std::string folder(const std::string &name = "") const
    {
        return name.empty() ? dir.path().string() + "/" : (dir.path() / name).string() + "/";
    }
};

inline fx::DataFile smallDataFile(int channels = 4, int seconds = 2, int gopFrames = 25)
{
    fx::DataFileOptions options;
    options.channels = channels;
    options.seconds = seconds;
    options.gopFrames = gopFrames;
    return fx::makeDataFile(options);
}

// The records of one channel that a reader delivers, in order: its video and sound, and every
// GPS record.
inline std::vector<const fx::Record *> deliveredRecords(const fx::DataFile &file, int channel)
{
    std::vector<const fx::Record *> records;
    for (const fx::Record &r : file.records) {
        if (r.stream == fx::kStreamVideo + channel || r.stream == fx::kStreamAudio + channel ||
            r.stream == fx::kStreamGps) {
            records.push_back(&r);
        }
    }
    return records;
}

} // namespace talus_test
