// The demo card's multi-channel recording with one damaged header time, through the plug-in and
// its search. Its pictures carry no time of their own: their number at the file's rate tells
// how long they last, whatever the header's start and end say. Every picture of a channel is
// handed out, in order, inside the span the file reports; the search lists the group from its
// start and no longer than its pictures.
#include "DemoCard.h"
#include "PluginHarness.h"
#include "SharedDemoCard.h"
#include "TempDir.h"
#include "byte_fields.h"
#include "file_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace demo = tsr::democard;
using tsr::test::CopiedFrame;
using tsr::test::damagedTimeValues;
using tsr::test::getLe;
using tsr::test::PluginFile;
using tsr::test::PluginHarness;
using tsr::test::putLe;
using tsr::test::sharedDemoCard;
using tsr::test::TempDir;

namespace {

constexpr int kCardSeconds = 5;
constexpr std::int64_t kSecondUs = 1'000'000;
constexpr std::int64_t kPictureUs = 40'000;

const demo::Group &orlixGroup(const demo::Card &card)
{
    for (const demo::Group &g : card.groups) {
        if (g.family == "orlix") {
            return g;
        }
    }
    throw std::runtime_error("no orlix group");
}

struct Reading {
    QUILLON_FILEINFO info{};
    std::vector<CopiedFrame> pictures;
};

// Every frame of the channel from its begin, each inside the span the file reports; its pictures.
Reading readWhole(PluginFile &file)
{
    Reading r;
    EXPECT_EQ(file.fileInfo(&r.info), 0);
    EXPECT_EQ(file.seekBegin(), 0);
    for (const CopiedFrame &f : file.readAll()) {
        EXPECT_GE(f.stampUs, std::int64_t{r.info.llBegin}) << "a frame of kind " << f.kind;
        EXPECT_LE(f.stampUs, std::int64_t{r.info.llEnd}) << "a frame of kind " << f.kind;
        if (f.kind == QUILLON_FRAME_KEY || f.kind == QUILLON_FRAME_VIDEO) {
            r.pictures.push_back(f);
        }
    }
    return r;
}

TEST(OrlixPictureTimes, ADamagedHeaderTimeNeitherMovesNorStretchesThePictures)
{
    const tsr::test::SharedDemoCard &shared = sharedDemoCard(kCardSeconds, {"orlix"});
    const demo::Group &group = orlixGroup(shared.card);
    PluginHarness plugin(ORLIX_PLUGIN);
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    TempDir dir;
    const fs::path original = group.files.front();
    const std::vector<std::uint8_t> bytes = tsr::test::readFile(original);
    const std::vector<int> channels = {0, group.channels - 1};
    std::vector<Reading> good;
    for (int channel : channels) {
        auto file = plugin.open(original.string(), channel);
        ASSERT_NE(file, nullptr);
        good.push_back(readWhole(*file));
        ASSERT_GE(good.back().pictures.size(), std::size_t{kCardSeconds * 25});
    }

    struct Field {
        const char *name;
        std::size_t at;
    };
    // The header's start and end (seconds since 1970).
    const Field fields[] = {{"start", 72}, {"end", 76}};
    int copies = 0;
    for (const Field &field : fields) {
        const std::uint64_t value = getLe(bytes, field.at, 4);
        std::vector<tsr::test::DamagedValue> values = damagedTimeValues(4, value, 1000000, 3601);
        values.push_back({"50 s back", (value - 50) & 0xffffffffu});
        for (const auto &[name, damagedValue] : values) {
            SCOPED_TRACE(std::string("header ") + field.name + " " + name);
            std::vector<std::uint8_t> damaged = bytes;
            putLe(damaged, field.at, 4, damagedValue);
            const fs::path folder = dir.path() / std::to_string(copies++);
            fs::create_directories(folder);
            const fs::path path = folder / original.filename();
            tsr::test::writeFile(path, damaged);

            // Listed from its start, as long as its pictures.
            const std::vector<QUILLON_FILEGROUP> groups =
                    plugin.searchFile(folder.string() + "/").groups;
            ASSERT_EQ(groups.size(), 1u);
            const QUILLON_FILEGROUP &g = groups.front();
            EXPECT_EQ(g.stStart.wHour, group.hour);
            EXPECT_EQ(g.stStart.wMinute, group.minute);
            EXPECT_LE(g.stStart.wSecond, 1);
            EXPECT_LE(g.nDuration, kCardSeconds * 1000 + 40);
            EXPECT_GE(g.nDuration, kCardSeconds * 1000 - 40);

            for (std::size_t c = 0; c < channels.size(); ++c) {
                SCOPED_TRACE(channels[c]);
                auto file = plugin.open(path.string(), channels[c]);
                ASSERT_NE(file, nullptr);
                const Reading r = readWhole(*file);
                const Reading &ok = good[c];
                ASSERT_EQ(r.pictures.size(), ok.pictures.size());
                for (std::size_t i = 0; i < r.pictures.size(); ++i) {
                    const CopiedFrame &p = r.pictures[i];
                    EXPECT_EQ(p.payload, ok.pictures[i].payload) << "picture " << i;
                    EXPECT_GE(p.stampUs, std::int64_t{r.info.llBegin}) << "picture " << i;
                    EXPECT_LE(p.stampUs, std::int64_t{r.info.llEnd}) << "picture " << i;
                    if (i > 0) {
                        EXPECT_EQ(p.stampUs - r.pictures[i - 1].stampUs, kPictureUs)
                                << "picture " << i;
                    }
                }
                EXPECT_EQ(r.pictures.front().stampUs, std::int64_t{r.info.llBegin});
                EXPECT_LE(std::llabs(r.info.llBegin - ok.info.llBegin), 2 * kSecondUs);
                EXPECT_LE(std::llabs(r.info.llEnd - ok.info.llEnd), 2 * kSecondUs);
                EXPECT_EQ(r.info.nDuration, ok.info.nDuration);

                // A seek three seconds in lands on a key picture of that channel there.
                ASSERT_EQ(file->seekIFrame(r.info.llBegin + 3 * kSecondUs), 0);
                const tsr::test::FrameRead next = file->read();
                ASSERT_TRUE(next.frame.has_value());
                EXPECT_LE(next.frame->stampUs, r.info.llBegin + 3 * kSecondUs);
                EXPECT_GE(next.frame->stampUs, r.info.llBegin + kSecondUs);
            }
        }
    }
}

} // namespace
