// The data-file search's groups against a plain walk of the listing: without a block index
// every data file is a recording of its own, held once more per channel value (3) before it is
// placed by channel.

#include "CFileSearchTALUS.h"
#include "TempDir.h"
#include "search_grouping_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace tsr::test;
using namespace tsr::test::grouping;

namespace {

std::vector<std::vector<REC_FILE_ENTRY>> walk(CRecSearch &search, const std::string &folder)
{
    std::vector<REC_FILE_ENTRY> entries;
    search.ListFiles(folder.c_str(), (folder + search.filePattern()).c_str(), &entries);
    std::vector<std::vector<REC_FILE_ENTRY>> groups;
    for (const REC_FILE_ENTRY &entry : entries) {
        groups.emplace_back(static_cast<std::size_t>(entry.nChannel) + 1, entry);
    }
    return groups;
}

TEST(TalusGrouping, SameGroupsAsTheWalkOfTheListing)
{
    TempDir dir;
    std::vector<std::string> files = {"DVSMEDIADATAxxxx.H264", "dvsmediadata0001.h264",
                                      "OTHER0001.H264"};
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DVSMEDIADATA%04d.H264", i % 150);
        files.push_back(i < 150 ? name : std::string("sub/") + name);
    }
    touch(dir.path(), files);
    Unopened<CFileSearchTALUS> search;
    const std::string folder = dir.path().string() + "/";
    const std::vector<std::string> groups = searched(search, folder);
    EXPECT_GT(groups.size(), 150u);
    EXPECT_EQ(groups, placed(walk(search, folder)));
}

} // namespace
