// One damaged time in a recording of the demo card, family by family: every time field of a
// file's header, and of its index where it has one, set to 0, all ones, the largest and the
// smallest signed value, 2^31 seconds on, one, six and 23 hours on, a day on and an hour back. Through the plug-in and its
// search the recording's group is still listed, starting within a second of its real start and
// no longer than its pictures (or listed as damaged); the damaged file, where it opens, tells the
// same.
#include "DemoCard.h"
#include "PluginHarness.h"
#include "SharedDemoCard.h"
#include "TempDir.h"
#include "byte_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace demo = tsr::democard;
using tsr::test::damagedTimeValues;
using tsr::test::DamagedValue;
using tsr::test::epochSeconds;
using tsr::test::PluginHarness;
using tsr::test::readLe;
using tsr::test::sharedDemoCard;
using tsr::test::TempDir;
using tsr::test::writeLe;

namespace {

constexpr int kCardSeconds = 5;
// One picture at the card's 25 pictures a second.
constexpr std::int64_t kPictureMs = 40;

std::string pluginPath(const std::string &family)
{
    if (family == "brisca") {
        return BRISCA_PLUGIN;
    }
    if (family == "ferro") {
        return FERRO_PLUGIN;
    }
    if (family == "nyssa") {
        return NYSSA_PLUGIN;
    }
    if (family == "ombra") {
        return OMBRA_PLUGIN;
    }
    if (family == "orlix") {
        return ORLIX_PLUGIN;
    }
    return TALUS_PLUGIN;
}

// How a field counts time: its width and the microseconds of one unit. A calendar byte holds
// a year, month, hour... (only the raw values apply to it).
struct Field {
    const char *name;
    std::uint64_t at; // in the file, or counted from the index (see Where)
    int bytes;
    std::int64_t unitUs; // 0: a calendar byte
};

// Where a field is counted from: the file's start, or its ".grec" index.
enum class Where { File, GrecIndex };

struct FamilyCase {
    std::string family;
    int day, hour, minute;
    Where where;
    Field field;
    // The recorder's clock counts this: microseconds since 1970, or since midnight.
    bool msOfDay = false;
};

// The group of a family's card folder that starts at the given time, as its plug-in's search
// lists it: its folder, then every day folder.
std::vector<QUILLON_FILEGROUP> searchAll(PluginHarness &plugin, const fs::path &root)
{
    std::vector<QUILLON_FILEGROUP> groups = plugin.searchFile(root.string() + "/").groups;
    for (const QUILLON_DAYINFO &day : plugin.searchDay(root.string() + "/").days) {
        for (const QUILLON_FILEGROUP &g : plugin.searchFile(day.szPath).groups) {
            groups.push_back(g);
        }
    }
    return groups;
}

std::string describe(const QUILLON_FILEGROUP &g)
{
    std::ostringstream out;
    out << g.stStart.wYear << "-" << g.stStart.wMonth << "-" << g.stStart.wDay << " "
        << g.stStart.wHour << ":" << g.stStart.wMinute << ":" << g.stStart.wSecond << " "
        << g.nDuration << " ms";
    return out.str();
}

const demo::Group &demoGroup(const demo::Card &card, const FamilyCase &c)
{
    for (const demo::Group &g : card.groups) {
        if (g.family == c.family && g.day == c.day && g.hour == c.hour && g.minute == c.minute) {
            return g;
        }
    }
    throw std::runtime_error("no such demo group");
}

const std::vector<FamilyCase> &familyCases()
{
    static const std::vector<FamilyCase> cases = {
            // The recorder header's start and stop, in seconds.
            {"ombra", 14, 11, 0, Where::File, {"header start", 80, 4, 1000000}},
            {"ombra", 14, 11, 0, Where::File, {"header stop", 84, 4, 1000000}},
            {"orlix", 14, 15, 0, Where::File, {"header start", 72, 4, 1000000}},
            {"orlix", 14, 15, 0, Where::File, {"header end", 76, 4, 1000000}},
            // The first chunk's stamp (microseconds), the index's first and last entries, and
            // the header's calendar start.
            {"brisca", 14, 8, 15, Where::File, {"first picture", 528, 8, 1}},
            {"brisca", 14, 8, 15, Where::GrecIndex, {"first index entry", 0, 8, 1}},
            {"brisca", 14, 8, 15, Where::GrecIndex, {"last index entry", 1, 8, 1}},
            {"brisca", 14, 8, 15, Where::File, {"header year", 37, 1, 0}},
            {"brisca", 14, 8, 15, Where::File, {"header hour", 40, 1, 0}},
            // The data file's start and end (seconds) and its first marker (seconds); the card
            // has no block index (its records are held against the data file in the search's
            // own tests).
            {"talus", 14, 16, 10, Where::File, {"header start", 28, 4, 1000000}},
            {"talus", 14, 16, 10, Where::File, {"header end", 32, 4, 1000000}},
            {"talus", 14, 16, 10, Where::File, {"first marker", 52, 8, 1000000}},
            // The summary's begin and end (seconds) and the index's first entry (microseconds).
            {"nyssa", 14, 13, 20, Where::File, {"summary begin", 88, 8, 1000000}},
            {"nyssa", 14, 13, 20, Where::File, {"summary end", 96, 8, 1000000}},
            {"nyssa", 14, 13, 20, Where::File, {"first index entry", 4096 + 8, 8, 1}},
            // The header's duration (seconds) and start (milliseconds since midnight), and the
            // seek index's first entry (seconds since the start).
            {"ferro", 14, 7, 40, Where::File, {"header duration", 32, 4, 1000000}, true},
            {"ferro", 14, 7, 40, Where::File, {"header start", 36, 4, 1000}, true},
            {"ferro", 14, 7, 40, Where::File, {"first index entry", 44, 4, 1000000}, true},
    };
    return cases;
}

class DamagedTimes : public testing::TestWithParam<std::string> {};

TEST_P(DamagedTimes, AGroupIsListedFromItsStartAndNeverLongerThanItsPictures)
{
    const std::string family = GetParam();
    const tsr::test::SharedDemoCard &shared = sharedDemoCard(kCardSeconds, {family});
    const fs::path source = shared.card.folder / family;
    PluginHarness plugin(pluginPath(family));
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    TempDir dir;
    int n = 0;
    for (const FamilyCase &c : familyCases()) {
        if (c.family != family) {
            continue;
        }
        const demo::Group &group = demoGroup(shared.card, c);
        const fs::path original = group.files.front();
        std::uint64_t at = c.field.at;
        const fs::path target = original;
        if (c.where == Where::GrecIndex) {
            // The index's head (8 bytes) at the header's offset, then 64-byte entries whose
            // stamp lies at +8; the entry number counts from the front (0) or the back (1).
            const std::uint64_t index = readLe(original, 68, 4);
            ASSERT_NE(index, 0u);
            const std::uint64_t entries = (fs::file_size(original) - index - 8) / 64;
            const std::uint64_t entry = c.field.at == 0 ? 0 : entries - 1;
            at = index + 8 + 64 * entry + 8;
        }
        const std::uint64_t value = readLe(target, at, c.field.bytes);
        const std::int64_t realStart =
                epochSeconds(SYSTEMTIME{static_cast<WORD>(group.year), static_cast<WORD>(group.month),
                                        0, static_cast<WORD>(group.day),
                                        static_cast<WORD>(group.hour),
                                        static_cast<WORD>(group.minute),
                                        static_cast<WORD>(group.second), 0});
        for (const DamagedValue &v :
             damagedTimeValues(c.field.bytes, value, c.field.unitUs, 3601)) {
            SCOPED_TRACE(std::string(c.field.name) + " " + v.name);
            const fs::path card = dir.path() / std::to_string(n++);
            fs::copy(source, card, fs::copy_options::recursive);
            const fs::path damaged = card / fs::relative(target, source);
            EXPECT_TRUE(writeLe(damaged, at, c.field.bytes, v.bits));

            // The search lists the group from its real start, no longer than its pictures.
            const std::vector<QUILLON_FILEGROUP> groups = searchAll(plugin, card);
            const QUILLON_FILEGROUP *found = nullptr;
            for (const QUILLON_FILEGROUP &g : groups) {
                const std::int64_t start = epochSeconds(g.stStart);
                if (start >= realStart - 1 && start <= realStart + 1) {
                    found = &g;
                }
            }
            std::string listed;
            for (const QUILLON_FILEGROUP &g : groups) {
                listed += describe(g) + "; ";
            }
            EXPECT_NE(found, nullptr) << "listed: " << listed;
            if (found == nullptr) {
                continue;
            }
            if (found->nDuration != QUILLON_DURATION_DAMAGED) {
                EXPECT_GT(found->nDuration, 0) << listed;
                EXPECT_LE(found->nDuration, kCardSeconds * 1000 + kPictureMs) << listed;
            }

            // The damaged file itself, where it opens.
            const fs::path damagedFile = card / fs::relative(original, source);
            auto file = plugin.open(damagedFile.string(), 0);
            if (!file) {
                continue;
            }
            QUILLON_FILEINFO info{};
            EXPECT_EQ(file->fileInfo(&info), 0);
            const std::int64_t beginUs = info.llBegin;
            const std::int64_t expectedUs =
                    c.msOfDay ? (realStart % 86400) * 1000000 : realStart * 1000000;
            EXPECT_GE(beginUs, expectedUs - 1000000);
            EXPECT_LE(beginUs, expectedUs + 1000000);
            EXPECT_GE(info.nDuration, 0);
            EXPECT_LE(info.nDuration, kCardSeconds * 1000 + kPictureMs);
            EXPECT_GE(std::int64_t{info.llEnd}, beginUs);
            EXPECT_LE(std::int64_t{info.llEnd} - beginUs, (kCardSeconds * 1000 + kPictureMs) * 1000);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, DamagedTimes,
                         testing::Values("brisca", "ferro", "nyssa", "ombra", "orlix", "talus"),
                         [](const testing::TestParamInfo<std::string> &param) { return param.param; });

} // namespace
