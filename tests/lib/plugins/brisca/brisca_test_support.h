// Shared pieces of the libquillon_brisca tests: the plug-in's path, files written into a private
// folder, and what the reader must hand out for a written recording.
#pragma once

#include "GrecWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "quillon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tsr::test::brisca {

std::string pluginPath();

// A loaded plug-in and a private folder for the test's files.
struct BriscaTest {
    BriscaTest();

    // Writes the recording under name (default: the standard channel 1 name) and answers the
    // path.
    std::string write(const GrecRecording &recording, const std::string &name = "");
    std::string writeBytes(const std::vector<std::uint8_t> &bytes, const std::string &name = "");
    // Opens through QUILLON_FEOpenFile; null when it answers non-zero.
    std::unique_ptr<PluginFile> open(const std::string &path, int *answer = nullptr);

    TempDir dir;
    PluginHarness plugin;
};

// A record as the reader must hand it out.
struct ExpectedFrame {
    std::int32_t kind = 0;
    std::int64_t stampUs = 0;
    std::vector<std::uint8_t> payload;
};

// The GPS block the side data of this sample must carry.
QUILLON_GPSINFO expectedGps(const GpsSample &gps);
// The side-data record of one "9dc" chunk under the header's side-data layout.
std::vector<std::uint8_t> expectedSideRecord(const GrecChunk &chunk, std::uint32_t headerLayout);

// Every record of the recording in file order, for the chunks that end at or before endOffset
// (a file cut there). Chunks whose tag the reader must not accept are left out.
std::vector<ExpectedFrame>
expectedFrames(const GrecRecording &recording, const GrecLayout &layout,
               std::uint64_t endOffset = std::numeric_limits<std::uint64_t>::max());

// Compares the records one by one (kind, stamp, payload) and reports the first difference.
::testing::AssertionResult sameFrames(const std::vector<ExpectedFrame> &expected,
                                      const std::vector<CopiedFrame> &actual);

// The key-frame chunks of a recording, in file order.
std::vector<const GrecChunk *> keyChunks(const GrecRecording &recording);

// The frame number drawn into a key frame's picture (decoded on its own); -1 when unreadable.
int keyFrameNumber(const std::vector<std::uint8_t> &accessUnit);

} // namespace tsr::test::brisca
