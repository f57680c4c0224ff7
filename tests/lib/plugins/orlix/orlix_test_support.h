// Shared pieces of the tests of libquillon_orlix: the plug-in's path, recordings with real H.264
// and sound, and small helpers over what the harness copied.
#pragma once

#include "OrlixRecordingWriter.h"
#include "PluginHarness.h"
#include "side_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace orlix_test {

namespace fs = std::filesystem;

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

inline std::vector<tsr::test::CopiedFrame> ofKinds(const std::vector<tsr::test::CopiedFrame> &all,
                                                   std::initializer_list<int> kinds)
{
    std::vector<tsr::test::CopiedFrame> out;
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

inline std::vector<tsr::test::CopiedFrame> videoOf(const std::vector<tsr::test::CopiedFrame> &all)
{
    return ofKinds(all, {QUILLON_FRAME_KEY, QUILLON_FRAME_VIDEO});
}

inline tsr::SideDataView parseSide(const tsr::test::CopiedFrame &frame)
{
    tsr::SideDataView view;
    EXPECT_TRUE(tsr::parseSideData(frame.payload.data(), frame.payload.size(), &view));
    return view;
}

} // namespace orlix_test
