// The folder search's groups against a plain walk of the listing (the rule as the recorders'
// software applies it: the first file left is the reference, every later one is compared with
// it), on folders with the rule's edge cases and on a large generated one.

#include "CFileSearchPAVOR.h"
#include "TempDir.h"
#include "search_grouping_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tsr::test;
using namespace tsr::test::grouping;

namespace {

// "3_20150109-104929_1030h.avi": channel digit, date, time, type digit at 19.
std::string name(char channel, const char *date, const char *time, int type, char tail = '1')
{
    char text[64];
    std::snprintf(text, sizeof text, "%c_%s-%s_%c%d30h.avi", channel, date, time, tail, type);
    return text;
}

// The reference walk: copies of the reference (the same first 17 characters) are dropped, files
// at most 4 whole seconds away with the same record type join, in listing order.
std::vector<std::vector<REC_FILE_ENTRY>> walk(CRecSearch &search, const std::string &folder)
{
    std::vector<REC_FILE_ENTRY> entries;
    search.ListFiles(folder.c_str(), (folder + "*_*-*.avi").c_str(), &entries);
    const auto seconds = [](const SYSTEMTIME &t, long long *out) {
        FILETIME f{};
        if (!SystemTimeToFileTime(&t, &f)) {
            return false;
        }
        *out = static_cast<long long>(std::uint64_t{f.dwHighDateTime} << 32 | f.dwLowDateTime);
        return true;
    };
    std::vector<std::vector<REC_FILE_ENTRY>> groups;
    while (!entries.empty()) {
        const REC_FILE_ENTRY ref = entries.front();
        entries.erase(entries.begin());
        const char *refBase = std::strrchr(ref.szPath, '/') + 1;
        std::vector<REC_FILE_ENTRY> group{ref};
        for (auto it = entries.begin(); it != entries.end();) {
            long long a = 0;
            long long b = 0;
            if (std::strncmp(std::strrchr(it->szPath, '/') + 1, refBase, 17) == 0) {
                it = entries.erase(it);
            } else if (seconds(it->stStart, &a) && seconds(ref.stStart, &b) &&
                       std::llabs((a - b) / 10'000'000) <= 4 &&
                       search.GetRecordType(it->szPath) == search.GetRecordType(ref.szPath)) {
                group.push_back(*it);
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

TEST(OmbraGrouping, SameGroupsAsTheWalkOfTheListing)
{
    const char *day = "20150109";
    const Case cases[] = {
            {"equal times, channels missing",
             {name('1', day, "104929", 0), name('2', day, "104929", 0), name('4', day, "104929", 0),
              name('7', day, "104929", 0)}},
            {"4 seconds joins, 5 does not",
             {name('1', day, "104929", 0), name('2', day, "104933", 0), name('3', day, "104934", 0),
              name('4', day, "104925", 0), name('5', day, "104924", 0)}},
            {"a chain wider than the limit",
             {name('1', day, "104929", 0), name('2', day, "104932", 0), name('3', day, "104935", 0),
              name('4', day, "104938", 0)}},
            {"record types apart",
             {name('1', day, "104929", 0), name('2', day, "104929", 1), name('3', day, "104930", 1),
              name('4', day, "104931", 7)}},
            {"copies and a second file of a channel",
             {name('1', day, "104929", 0), name('1', day, "104929", 0, '2'),
              name('1', day, "104929", 1, '3'), name('1', day, "104931", 0),
              name('2', day, "104929", 0)}},
            {"over midnight",
             {name('1', day, "235958", 0), name('2', "20150110", "000001", 0),
              name('3', "20150110", "000003", 0), name('1', "20150110", "000002", 0)}},
            {"names that are no calendar time",
             {name('1', "20150231", "104929", 0), name('2', "20150231", "104929", 0),
              name('3', day, "246060", 0), name('1', "2015ab09", "104929", 0),
              name('9', day, "104929", 0), name('2', day, "104929", 0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        touch(dir.path(), c.files);
        Unopened<CFileSearchPAVOR> search;
        const std::string folder = dir.path().string() + "/";
        const std::vector<std::string> groups = searched(search, folder);
        EXPECT_FALSE(groups.empty());
        EXPECT_EQ(groups, placed(walk(search, folder)));
    }
}

TEST(OmbraGrouping, SameGroupsOnALargeGeneratedFolder)
{
    // Eight channels starting within a few seconds of each other over a busy stretch of the
    // day, with copies, alarms, a few damaged names and files on the next day.
    Lcg random(7);
    std::vector<std::string> files;
    for (int i = 0; i < 1500; ++i) {
        const int second = 36000 + random.below(600);
        char time[8];
        std::snprintf(time, sizeof time, "%02d%02d%02d", second / 3600, second / 60 % 60,
                      second % 60);
        const char *date = random.below(20) == 0 ? "20150110" : "20150109";
        const char *damaged = random.below(50) == 0 ? "20150132" : date;
        files.push_back(name(static_cast<char>('1' + random.below(9)), damaged, time,
                             random.below(10) == 0 ? 1 : 0,
                             static_cast<char>('0' + random.below(3))));
    }
    TempDir dir;
    touch(dir.path(), files);
    Unopened<CFileSearchPAVOR> search;
    const std::string folder = dir.path().string() + "/";
    const std::vector<std::string> groups = searched(search, folder);
    EXPECT_GT(groups.size(), 100u);
    EXPECT_EQ(groups, placed(walk(search, folder)));
}

} // namespace
