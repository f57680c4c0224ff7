// The ".264" folder search's groups against a plain walk of the listing (every later file whose
// path agrees with the first file left in all but the last 10 characters joins it), on folders
// with the rule's edge cases and a large generated one.

#include "CFileSearch.h"
#include "TempDir.h"
#include "search_grouping_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tsr::test;
using namespace tsr::test::grouping;

namespace {

// "R20150109-104929N0025_03.264": date, time, record type, frame rate, channel mask.
std::string name(const char *date, const char *time, char type, int rate, unsigned mask,
                 const char *extra = "")
{
    // Sixty-four bytes hold the name. For example, name("20150109", "104929", 'N', 25, 0x01) gives
    // "R20150109-104929N0025_01.264", which is 28 characters; snprintf truncates an overlong extra
    // rather than overflowing.
    char text[64];
    std::snprintf(text, sizeof text, "R%s-%s%c00%02d_%02X%s.264", date, time, type, rate, mask,
                  extra);
    return text;
}

bool sameRecording(const char *a, const char *b)
{
    // For that 28-character name, the last 10 characters are "025_01.264". Only the prefix
    // "R20150109-104929N0" is compared, so names differing in rate or mask still match.
    const std::size_t n = std::strlen(a);
    // Names of different lengths, such as those with an "x" extra, or names shorter than 10
    // characters join only when they are identical.
    if (n != std::strlen(b) || n < 10) {
        return std::strcmp(a, b) == 0;
    }
    return std::strncmp(a, b, n - 10) == 0;
}

// Builds the reference groups in listing order. The first entry left seeds a group, and every
// later entry matching it is moved into that group.
std::vector<std::vector<REC_FILE_ENTRY>> walk(CRecSearch &search, const std::string &folder)
{
    std::vector<REC_FILE_ENTRY> entries;
    // The pattern passed is the folder joined with the search's own file pattern.
    search.ListFiles(folder.c_str(), (folder + search.filePattern()).c_str(), &entries);
    std::vector<std::vector<REC_FILE_ENTRY>> groups;
    while (!entries.empty()) {
        std::vector<REC_FILE_ENTRY> group{entries.front()};
        // The seed is copied before it is erased, so later passes never see it again.
        entries.erase(entries.begin());
        for (auto it = entries.begin(); it != entries.end();) {
            if (sameRecording(group.front().szPath, it->szPath)) {
                group.push_back(*it);
                // erase returns the next entry, so the iterator advances only on a mismatch.
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        groups.push_back(group);
    }
    return groups;
}

struct Case {
    const char *name;
    std::vector<std::string> files;
};

TEST(NyssaGrouping, SameGroupsAsTheWalkOfTheListing)
{
    const char *day = "20150109";
    const Case cases[] = {
            {"channel files of one recording, rates apart",
             {name(day, "104929", 'N', 25, 0x01), name(day, "104929", 'N', 30, 0x02),
              name(day, "104929", 'N', 25, 0x0C)}},
            {"record types and seconds apart",
             {name(day, "104929", 'N', 25, 0x01), name(day, "104929", 'A', 25, 0x02),
              name(day, "104930", 'N', 25, 0x04)}},
            {"names of another length",
             {name(day, "104929", 'N', 25, 0x01), name(day, "104929", 'N', 25, 0x02, "x"),
              name(day, "104929", 'N', 25, 0x04, "y")}},
            {"no channel, and days apart",
             {name(day, "104929", 'N', 25, 0x00), name("20150110", "104929", 'N', 25, 0x01),
              "R20150109-104929N0025_zz.264", name(day, "104929", 'N', 25, 0x80)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so earlier cases' files can't join its groups.
        TempDir dir;
        touch(dir.path(), c.files);
        Unopened<CFileSearch> search;
        const std::string folder = dir.path().string() + "/";
        const std::vector<std::string> groups = searched(search, folder);
        // Rules out both sides agreeing only because both are empty.
        EXPECT_FALSE(groups.empty());
        EXPECT_EQ(groups, placed(walk(search, folder)));
    }
}

TEST(NyssaGrouping, SameGroupsOnALargeGeneratedFolder)
{
    // The fixed seed makes the generated folder the same on every run.
    Lcg random(3);
    std::vector<std::string> files;
    for (int i = 0; i < 1500; ++i) {
        // Times fall within 300 s after 10:00:00, so many names collide. For example, 36125
        // formats as "100205".
        const int second = 36000 + random.below(300);
        char time[8];
        std::snprintf(time, sizeof time, "%02d%02d%02d", second / 3600, second / 60 % 60,
                      second % 60);
        // Mixes days, record types, rates, masks and an occasional extra character, repeating the
        // table's edge cases at scale.
        files.push_back(name(random.below(20) == 0 ? "20150110" : "20150109", time,
                             random.below(5) == 0 ? 'A' : 'N', 20 + random.below(3) * 5,
                             static_cast<unsigned>(random.below(256)),
                             random.below(30) == 0 ? "x" : ""));
    }
    TempDir dir;
    touch(dir.path(), files);
    Unopened<CFileSearch> search;
    const std::string folder = dir.path().string() + "/";
    const std::vector<std::string> groups = searched(search, folder);
    // Over 100 groups shows the search really splits the folder.
    EXPECT_GT(groups.size(), 100u);
    EXPECT_EQ(groups, placed(walk(search, folder)));
}

} // namespace
