// Whether the search lists a data file's group as damaged: the file holds every channel, so the
// group is damaged only when none of them gives a picture, and a file that holds nothing but sound
// or GPS records still counts as a recording. With a block index the group keeps one slot, of the
// last channel, and is judged on every channel all the same.

#include "TempDir.h"
#include "talus_test_support.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace talus_test;

namespace talus_probe {

bool isVideo(const fx::Record &r)
{
    return r.stream >= fx::kStreamVideo && r.stream < fx::kStreamVideo + 8;
}

bool isAudio(const fx::Record &r)
{
    return r.stream >= fx::kStreamAudio && r.stream < fx::kStreamAudio + 8;
}

// The file without the records the rule picks.
fx::DataFile without(fx::DataFile file, const std::function<bool(const fx::Record &)> &drop)
{
    std::erase_if(file.records, drop);
    return file;
}

// Every picture's payload replaced by noise: the records are there, their pictures are not.
fx::DataFile noisePictures(fx::DataFile file)
{
    std::uint32_t x = 0x9E3779B9u;
    for (fx::Record &r : file.records) {
        if (!isVideo(r)) {
            continue;
        }
        for (std::uint8_t &b : r.payload) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>((x >> 24) | 0x80); // never a start code
        }
    }
    return file;
}

TEST_F(TalusTest, AGroupIsDamagedOnlyWhenNoChannelGivesAPicture)
{
    const fx::DataFile whole = smallDataFile(4, 2);
    // A camera left unplugged: its channel holds no records. Without the GPS records, only the
    // other channels' pictures tell that the file is a recording.
    const auto channelOf = [](const fx::Record &r, int channel) {
        return r.stream == fx::kStreamVideo + channel || r.stream == fx::kStreamAudio + channel ||
               r.stream == fx::kStreamGps;
    };

    const struct {
        const char *name;
        fx::DataFile file;
        bool damaged;
    } cases[] = {
            {"every channel whole", whole, false},
            {"channel 0 empty, no GPS",
             without(whole, [&](const fx::Record &r) { return channelOf(r, 0); }), false},
            {"channel 3 empty, no GPS",
             without(whole, [&](const fx::Record &r) { return channelOf(r, 3); }), false},
            {"channels 0 to 2 empty, no GPS",
             without(whole,
                     [&](const fx::Record &r) {
                         return channelOf(r, 0) || channelOf(r, 1) || channelOf(r, 2);
                     }),
             false},
            {"nothing but sound and GPS records", without(whole, isVideo), false},
            {"nothing but sound", without(whole, [](const fx::Record &r) { return !isAudio(r); }),
             false},
            {"nothing but GPS records",
             without(whole, [](const fx::Record &r) { return r.stream != fx::kStreamGps; }), false},
            {"every picture noise", noisePictures(whole), true},
            {"no records at all", without(whole, [](const fx::Record &) { return true; }), true},
    };

    for (const bool indexed : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (indexed ? ", with a block index" : ""));
            tsr::test::TempDir caseDir;
            const std::filesystem::path card = caseDir.path() / "card";
            std::filesystem::create_directories(card);
            fx::writeDataFile(card / fx::dataFileName(0), c.file);
            if (indexed) {
                fx::BlockIndex index;
                index.header.vehicle = "";
                fx::Header record;
                record.endSeconds = record.startSeconds + 2;
                index.records.push_back(record);
                fx::writeBlockIndex(card / "MEDIADDATABLOCKINFO", index);
            }
            const std::string folder = card.string() + "/";
            plugin.checkFolder(folder); // loads the block index
            const PluginHarness::FileSearch search = plugin.searchFile(folder);
            ASSERT_EQ(search.groups.size(), 1u);
            const QUILLON_FILEGROUP &group = search.groups.front();
            if (c.damaged) {
                EXPECT_EQ(group.nDuration, QUILLON_DURATION_DAMAGED);
            } else {
                EXPECT_EQ(group.nDuration, 2000);
            }
        }
    }
}

} // namespace talus_probe
