// The ".hdt" folder search's groups against a plain walk of the listing (the top folder and the
// channel folders in one list; the date and time digits of each name compared with the first
// file left), on folders with the rule's edge cases and a large generated one.

#include "CFileSearchFERRO.h"
#include "TempDir.h"
#include "ferro_names.h"
#include "search_grouping_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tsr::test;
using namespace tsr::test::grouping;

namespace {

// "Channel003/PREC150109_104929_00P.hdt"; folder 0 is the top folder.
std::string name(int folder, const char *date, const char *time, char tail = 'P')
{
    // The prefix string built inside the conditional lives until the end of the full expression,
    // so its c_str() stays valid through snprintf. The longest name used here is about 36
    // characters, well inside the 64.
    char text[64];
    std::snprintf(text, sizeof text, "%sPREC%s_%s_00%c.hdt",
                  folder == 0 ? "" : ("Channel00" + std::to_string(folder) + "/").c_str(), date,
                  time, tail);
    return text;
}

// Groups greedily in listing order. The first entry left is the reference, and a later entry joins
// when its date digits equal the reference's, its time digits are within 3 of them, and no member
// has its channel. Distance is always measured to the reference, never to the last file that
// joined. In the first case, 104929 takes 104932 (+3) and 104926 (-3) but leaves 104933 and
// 104925. Times compare as six-digit numbers, so 104959 and 105001 are 42 apart and stay separate.
std::vector<std::string> walk(CFileSearchFERRO &search, const std::string &top)
{
    std::vector<REC_FILE_ENTRY> entries;
    search.ListFiles(top.c_str(), (top + "PREC*.hdt").c_str(), &entries);
    // Only Channel001 to Channel008 are listed, the folders the generated test fills with
    // random.below(9).
    for (int n = 1; n <= 8; ++n) {
        const std::string sub = top + "Channel00" + std::to_string(n) + "/";
        search.ListFiles(sub.c_str(), (sub + "PREC*.hdt").c_str(), &entries);
    }
    std::vector<std::string> out;
    while (!entries.empty()) {
        // Copied, because the front is erased on the next line.
        const REC_FILE_ENTRY ref = entries.front();
        entries.erase(entries.begin());
        const tsr::ferro::NameNumbers r = tsr::ferro::groupNumbers(ref.szPath);
        std::vector<REC_FILE_ENTRY> group{ref};
        for (auto it = entries.begin(); it != entries.end();) {
            const tsr::ferro::NameNumbers o = tsr::ferro::groupNumbers(it->szPath);
            // The reference is in the group too, so a second file of its channel is left for a
            // later group.
            const bool taken =
                    std::any_of(group.begin(), group.end(), [&](const REC_FILE_ENTRY &e) {
                        return e.nChannel == it->nChannel;
                    });
            if (o.date == r.date && o.time - r.time >= -3 && o.time - r.time <= 3 && !taken) {
                group.push_back(*it);
                // erase returns the following entry, so the iterator advances only in the other
                // branch.
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        // A lone file is written directly in the "0=path " form, and larger groups go through
        // placed().
        if (group.size() == 1) {
            out.push_back(std::string("0=") + ref.szPath + " ");
        } else {
            out.push_back(placed({group}).front());
        }
    }
    return out;
}

struct Case {
    const char *name;
    std::vector<std::string> files;
};

TEST(FerroGrouping, SameGroupsAsTheWalkOfTheListing)
{
    const char *day = "150109";
    const Case cases[] = {
            {"3 apart joins, 4 does not",
             {name(1, day, "104929"), name(2, day, "104932"), name(3, day, "104933"),
              name(4, day, "104926"), name(5, day, "104925")}},
            {"a lone file in a channel folder", {name(3, day, "104929"), name(1, day, "120000")}},
            {"either side of a full minute, and another day",
             {name(1, day, "104959"), name(2, day, "105001"), name(3, "150110", "104959")}},
            {"a channel twice in range",
             {name(0, day, "104929"), name(0, day, "104930"), name(1, day, "104929"),
              name(1, day, "104929", 'Q'), name(2, day, "104931")}},
            {"names without numbers",
             {name(0, "xx", "yy"), name(1, "ab", "cd"), name(2, day, "zz"),
              name(3, day, "104929")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        touch(dir.path(), c.files);
        Unopened<CFileSearchFERRO> search;
        // The trailing slash matters, because walk appends folder and pattern names straight onto
        // it.
        const std::string folder = dir.path().string() + "/";
        const std::vector<std::string> groups = searched(search, folder);
        // Stops both sides from passing by agreeing on an empty result.
        EXPECT_FALSE(groups.empty());
        EXPECT_EQ(groups, walk(search, folder));
    }
}

TEST(FerroGrouping, SameGroupsOnALargeGeneratedFolder)
{
    // A fixed seed, so every run builds the same folder.
    Lcg random(5);
    std::vector<std::string> files;
    for (int i = 0; i < 1500; ++i) {
        // Seconds 36000 to 36599 are 10:00:00 to 10:09:59, and 36061 prints as "100101".
        const int second = 36000 + random.below(600);
        char time[8];
        std::snprintf(time, sizeof time, "%02d%02d%02d", second / 3600, second / 60 % 60,
                      second % 60);
        // Folder 0 to 8, one name in 20 on the other day, one in 50 with a time that is not
        // digits, and tails P, Q or R so one folder can hold several files of the same second.
        files.push_back(name(random.below(9), random.below(20) == 0 ? "150110" : "150109",
                             random.below(50) == 0 ? "junk" : time,
                             static_cast<char>('P' + random.below(3))));
    }
    TempDir dir;
    touch(dir.path(), files);
    Unopened<CFileSearchFERRO> search;
    const std::string folder = dir.path().string() + "/";
    const std::vector<std::string> groups = searched(search, folder);
    // 1500 files over 600 seconds and nine folders must split into more than 100 groups, so a
    // search that merged almost everything fails.
    EXPECT_GT(groups.size(), 100u);
    EXPECT_EQ(groups, walk(search, folder));
}

} // namespace
