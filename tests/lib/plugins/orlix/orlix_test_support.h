// Shared pieces of the tests of libquillon_orlix: the plug-in's path, the start and name of the
// standard recording, and the plug-in test helpers over what the harness copied.
#pragma once

#include "OrlixRecordingWriter.h"
#include "plugin_test_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orlix_test {

namespace fs = std::filesystem;
using tsr::test::ofKinds;
using tsr::test::parseSide;
using tsr::test::videoOf;

inline std::string pluginPath()
{
    return ORLIX_PLUGIN;
}

inline constexpr std::uint32_t kStartSeconds = 1420800569; // 2015-01-09 10:49:29
inline constexpr std::int64_t kStartUs = 1420800569LL * 1000000LL;

// "f20150109-104929N0025.avi".
inline std::string standardName(char type = 'N', char first = 'f')
{
    return tsr::test::orlix::fileName(first, 2015, 1, 9, 10, 49, 29, type, 25);
}

} // namespace orlix_test
