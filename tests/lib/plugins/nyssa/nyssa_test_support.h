// Shared pieces of the tests of libquillon_nyssa: the plug-in's path, the start and name of the
// standard recording, and the plug-in test helpers over what the harness copied.
#pragma once

#include "NyssaRecordingWriter.h"
#include "plugin_test_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nyssa_test {

namespace fs = std::filesystem;
using tsr::test::ofKinds;
using tsr::test::parseSide;
using tsr::test::videoOf;

inline std::string pluginPath()
{
    return NYSSA_PLUGIN;
}

inline constexpr std::uint64_t kStartSeconds = 1420800569; // 2015-01-09 10:49:29
inline constexpr std::int64_t kStartUs = 1420800569LL * 1000000LL;

// "R20150109-104929N0025_03.264" in folder.
inline std::string standardName(unsigned mask = 0x03, int frameRate = 25, char type = 'N')
{
    return tsr::test::nyssa::fileName(2015, 1, 9, 10, 49, 29, type, frameRate, mask);
}

} // namespace nyssa_test
