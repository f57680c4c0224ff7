// Helpers shared by the reader plug-ins' tests: a fixture with one loaded plug-in, and small
// views of what the harness copied (frames by kind, side data, decoded pictures, group records).
#pragma once

#include "PluginHarness.h"
#include "TempDir.h"
#include "side_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace tsr::test {

// A test with one loaded plug-in and a private folder. The plug-in must load, and every breach
// of the interface it commits during the test is a failure.
class PluginTest : public ::testing::Test {
protected:
    explicit PluginTest(const std::string &libraryPath);

    void SetUp() override;
    void TearDown() override;

    PluginHarness plugin;
    TempDir dir;
};

// The frames of any of the kinds, in order.
std::vector<CopiedFrame> ofKinds(const std::vector<CopiedFrame> &all,
                                 std::initializer_list<int> kinds);
// The key and other video frames, in order.
std::vector<CopiedFrame> videoOf(const std::vector<CopiedFrame> &all);

// The side-data record of a frame; a record that does not parse fails the test.
SideDataView parseSide(const CopiedFrame &frame);
// The GPS block of a side-data record; fails the test when there is none.
QUILLON_GPSINFO gpsOf(const CopiedFrame &side);

// The numbers drawn into the pictures decoded from the video payloads, decoder flushed at the
// end; -1 for a picture without a number.
std::vector<int> decodedFrameNumbers(const std::vector<CopiedFrame> &video);
// The number of pictures ffprobe decodes from the access units joined into a raw stream, which
// is written to path; -1 (and a failure) when ffprobe fails.
int ffprobeFrameCount(const std::vector<std::vector<std::uint8_t>> &units,
                      const std::filesystem::path &path);

// Plays a damaged file as a player would, every loop bounded by most calls: reads it from the
// start (a reading that has not ended after most reads fails the test), asks for its
// information, seeks every half second from a second before startUs to three seconds after it
// (reading once after each seek), and steps forward from the start until the reader answers
// non-zero. Answers the payloads of the video frames of the first reading.
std::vector<std::vector<std::uint8_t>> playDamaged(PluginFile &file, std::size_t most,
                                                   std::int64_t startUs);

// The paths and the channels of a group record's files, in slot order.
std::vector<std::string> groupPaths(const QUILLON_FILEGROUP &g);
std::vector<int> groupChannels(const QUILLON_FILEGROUP &g);

} // namespace tsr::test
