// Helpers of the grouping tests: a format's search driven directly (its own sources are linked
// into the test) over a folder of empty files whose names carry everything grouping reads, with
// every group reported as the search placed it, so no recording needs to open.
#pragma once

#include "CRecSearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tsr::test::grouping {

// The format's search with every group accepted as placed.
template <class Search>
class Unopened : public Search {
public:
    int FillGroupInfo(QUILLON_FILEGROUP *group) override { return group->nCount > 0 ? 1 : 0; }
};

// "channel=path channel=path ..." of a group record.
inline std::string describe(const QUILLON_FILEGROUP &group)
{
    std::string text;
    for (int i = 0; i < group.nCount; ++i) {
        text += std::to_string(group.nChannel[i]) + "=" + group.szPath[i] + " ";
    }
    return text;
}

// The groups of entry lists as the search places them.
inline std::vector<std::string> placed(const std::vector<std::vector<REC_FILE_ENTRY>> &groups)
{
    std::vector<std::string> out;
    for (const std::vector<REC_FILE_ENTRY> &group : groups) {
        QUILLON_FILEGROUP record;
        tsr::placeByChannel(group, &record);
        out.push_back(describe(record));
    }
    return out;
}

// The groups a search of folder reports, in order.
inline std::vector<std::string> searched(CRecSearch &search, const std::string &folder)
{
    std::vector<std::string> out;
    const auto collect = [](QUILLON_FILEGROUP *group, void *user) {
        static_cast<std::vector<std::string> *>(user)->push_back(describe(*group));
        return 0;
    };
    EXPECT_EQ(search.exportSearchFile(folder.c_str(), &out, collect), 0);
    return out;
}

// Empty files with these names (relative to folder, sub-folders made as needed).
inline void touch(const std::filesystem::path &folder, const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        const std::filesystem::path path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream{path};
    }
}

// A small deterministic generator (the same folders on every run).
class Lcg {
public:
    explicit Lcg(unsigned seed)
        : m_state(seed)
    {}

    // 0 to n - 1.
    int below(int n)
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((m_state >> 33) % static_cast<unsigned long long>(n));
    }

private:
    unsigned long long m_state;
};

} // namespace tsr::test::grouping
