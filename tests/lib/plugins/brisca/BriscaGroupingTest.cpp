// The generic group search (as the ".grec" recorders use it) against a plain walk of the
// listing: the exact pass, then the loose pass when it found fewer than four, each going through
// the remaining files in order; on folders with the rule's edge cases and a large generated one.

#include "CFileSearchBRISCA.h"
#include "TempDir.h"
#include "search_grouping_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace tsr::test;
using namespace tsr::test::grouping;

namespace {

// "GR773100-150109-104929-000000-00500100.grec": record type at 33, channel digit at 35.
std::string name(const char *date, const char *time, char channel, char tail = '0')
{
    // Builds a name with the tail digit at offset 33 and the channel digit at 35; for example
    // name("150109", "104929", '2') gives "GR773100-150109-104929-000000-00500200.grec". Anything
    // beyond 63 characters is cut off by snprintf.
    char text[64];
    std::snprintf(text, sizeof text, "GR773100-%s-%s-000000-005%c0%c00.grec", date, time, tail,
                  channel);
    return text;
}

// Moves each entry of remaining that matches ref into group, keeping listing order. An entry
// matches when it is on ref's calendar day and either at ref's exact second or, on the loose pass,
// within 6 seconds either way. Its channel must also not already be in the group. Since the group
// grows inside the loop, a second file of a channel already taken stays behind.
void pass(const REC_FILE_ENTRY &ref, bool exact, std::vector<REC_FILE_ENTRY> *remaining,
          std::vector<REC_FILE_ENTRY> *group)
{
    // Seconds of the day only, so the date test above must hold too: 23:59:58 and 00:00:01 of the
    // next day are 3 s apart but never join.
    const auto second = [](const SYSTEMTIME &t) {
        return t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
    };
    for (auto it = remaining->begin(); it != remaining->end();) {
        const SYSTEMTIME &t = it->stStart;
        bool match = t.wYear == ref.stStart.wYear && t.wMonth == ref.stStart.wMonth &&
                     t.wDay == ref.stStart.wDay;
        const int apart = second(t) - second(ref.stStart);
        // With ref at 10:49:29 the loose pass takes 10:49:35 and 10:49:23 (6 s apart) but not
        // 10:49:36 or 10:49:22 (7 s).
        match = match && (exact ? apart == 0 : apart > -7 && apart < 7);
        // The group starts with ref, so ref's own channel counts as taken from the start.
        const bool taken = std::any_of(group->begin(), group->end(), [&](const REC_FILE_ENTRY &e) {
            return e.nChannel == it->nChannel;
        });
        if (match && !taken) {
            group->push_back(*it);
            // erase hands back the next entry, so none is skipped after a removal.
            it = remaining->erase(it);
        } else {
            ++it;
        }
    }
}

// Reference grouping: the front entry of the listing starts each group, and every entry lands in
// exactly one group because each is erased once taken. Groups come out in the listing order of
// their first file.
std::vector<std::vector<REC_FILE_ENTRY>> walk(CRecSearch &search, const std::string &folder)
{
    std::vector<REC_FILE_ENTRY> entries;
    search.ListFiles(folder.c_str(), (folder + search.filePattern()).c_str(), &entries);
    std::vector<std::vector<REC_FILE_ENTRY>> groups;
    while (!entries.empty()) {
        const REC_FILE_ENTRY ref = entries.front();
        entries.erase(entries.begin());
        std::vector<REC_FILE_ENTRY> group{ref};
        pass(ref, true, &entries, &group);
        // For example, three channels at 10:49:29 fill 3 places, so the loose pass adds channel 4
        // at +5 s. Channel 5 at +7 s then starts a group of its own.
        if (group.size() < 4) {
            pass(ref, false, &entries, &group);
        }
        groups.push_back(group);
    }
    return groups;
}

struct Case {
    const char *name;
    std::vector<std::string> files;
};

TEST(GenericGrouping, SameGroupsAsTheWalkOfTheListing)
{
    const char *day = "150109";
    const Case cases[] = {
            {"three at once, a fourth 5 and a fifth 7 seconds later",
             {name(day, "104929", '1'), name(day, "104929", '2'), name(day, "104929", '3'),
              name(day, "104934", '4'), name(day, "104936", '5')}},
            {"four at once leave the loose pass out",
             {name(day, "104929", '1'), name(day, "104929", '2'), name(day, "104929", '3'),
              name(day, "104929", '4'), name(day, "104931", '5')}},
            {"6 seconds joins, 7 does not, either side",
             {name(day, "104929", '1'), name(day, "104935", '2'), name(day, "104923", '3'),
              name(day, "104936", '4'), name(day, "104922", '5')}},
            {"a channel twice in one second",
             {name(day, "104929", '1'), name(day, "104929", '1', '1'), name(day, "104929", '2'),
              name(day, "104930", '2'), name(day, "104929", '1', '2')}},
            {"the same time on other days, and over midnight",
             {name(day, "104929", '1'), name("150110", "104929", '2'),
              name("150209", "104929", '3'), name(day, "235958", '1'),
              name("150110", "000001", '2')}},
            {"channels missing and names without a time",
             {name(day, "104929", '2'), name(day, "104929", '9'), name(day, "104929", '0'),
              name("15aa09", "104929", '1'), name(day, "1049xx", '3'), name(day, "250000", '4')}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps the files of one case out of the next.
        TempDir dir;
        touch(dir.path(), c.files);
        Unopened<CFileSearchBRISCA> search;
        const std::string folder = dir.path().string() + "/";
        const std::vector<std::string> groups = searched(search, folder);
        // Guards against both sides being empty and so trivially equal.
        EXPECT_FALSE(groups.empty());
        EXPECT_EQ(groups, placed(walk(search, folder)));
    }
}

TEST(GenericGrouping, SameGroupsOnALargeGeneratedFolder)
{
    // A fixed seed gives the same folder on every run.
    Lcg random(11);
    std::vector<std::string> files;
    for (int i = 0; i < 1500; ++i) {
        // Times from 36000 s (10:00:00) on; for example 36125 s formats as "100205".
        const int second = 36000 + random.below(600);
        char time[8];
        std::snprintf(time, sizeof time, "%02d%02d%02d", second / 3600, second / 60 % 60,
                      second % 60);
        // Dates and times are crowded together, so many groups share seconds and channels and the
        // loose pass's edge cases recur.
        const char *date = random.below(20) == 0 ? "150110" : "150109";
        files.push_back(name(random.below(50) == 0 ? "15xx09" : date, time,
                             static_cast<char>('0' + random.below(10)),
                             static_cast<char>('0' + random.below(3))));
    }
    TempDir dir;
    touch(dir.path(), files);
    Unopened<CFileSearchBRISCA> search;
    const std::string folder = dir.path().string() + "/";
    const std::vector<std::string> groups = searched(search, folder);
    // More than 100 groups, so the comparison covers many reference files.
    EXPECT_GT(groups.size(), 100u);
    EXPECT_EQ(groups, placed(walk(search, folder)));
}

} // namespace
