// The AVI folder search's groups against a plain walk of the listing (the listing holds every
// file once per channel; the entries of one path form its group).

#include "CFileSearch.h"
#include "TempDir.h"
#include "search_grouping_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tsr::test;
using namespace tsr::test::grouping;

namespace {

// Reference grouping built from the search's own listing: each pass takes the first remaining
// entry and pulls every later entry with the same path into its group. Groups come out in order of
// first appearance, and each keeps listing order inside.
std::vector<std::vector<REC_FILE_ENTRY>> walk(CRecSearch &search, const std::string &folder)
{
    std::vector<REC_FILE_ENTRY> entries;
    search.ListFiles(folder.c_str(), (folder + search.filePattern()).c_str(), &entries);
    std::vector<std::vector<REC_FILE_ENTRY>> groups;
    while (!entries.empty()) {
        std::vector<REC_FILE_ENTRY> group{entries.front()};
        entries.erase(entries.begin());
        for (auto it = entries.begin(); it != entries.end();) {
            // Exact, case-sensitive comparison, so F2.AVI only joins entries spelled the same way.
            if (std::strcmp(group.front().szPath, it->szPath) == 0) {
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

TEST(OrlixGrouping, SameGroupsAsTheWalkOfTheListing)
{
    TempDir dir;
    std::vector<std::string> files = {"f1.avi", "F2.AVI", "f10.avi", "fa.avi", "g1.avi"};
    // 300 more names, for 305 files against the 304 groups expected below.
    for (int i = 0; i < 300; ++i) {
        files.push_back("f20150109_" + std::to_string(100000 + i) + ".avi");
    }
    touch(dir.path(), files);
    Unopened<CFileSearch> search;
    const std::string folder = dir.path().string() + "/";
    const std::vector<std::string> groups = searched(search, folder);
    EXPECT_EQ(groups.size(), 304u);
    // Both sides are compared as whole vectors, so count, order and content of the placed groups
    // must all agree.
    EXPECT_EQ(groups, placed(walk(search, folder)));
}

} // namespace
