// The folder search over 10,000 and 50,000 recordings of one day: eight channels starting
// together every minute or so, as a recorder writes them. Each size is searched through the
// format's search class (listing, grouping, placing; the groups are accepted without opening the
// files, which are empty) and, for reference, only listed (the format's listing of the folder and
// its sub-folders). Prints the times, search / listing, and the 50,000 / 10,000 ratio (linear
// growth is 5).
//
// Usage: search_bench_<family> [small count, default 10000] [large count, default 50000]

#include SEARCH_HEADER
#include "bench_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Unopened : public SEARCH_CLASS {
public:
    int FillGroupInfo(QUILLON_FILEGROUP *group) override { return group->nCount > 0 ? 1 : 0; }
};

// The name of file i: channel i % 8, a new recording every 8 files, 67 seconds apart, so a day
// of 50,000 files stays within 2015-01-09 (65 minutes a second would not).
std::string fileName(int i)
{
    const int channel = i % 8;
    const int second = (i / 8) * 86399 / 6250 % 86400;
    const int hh = second / 3600;
    const int mm = second / 60 % 60;
    const int ss = second % 60;
    char text[96];
#if defined(FAMILY_OMBRA)
    std::snprintf(text, sizeof text, "%d_20150109-%02d%02d%02d_1025h.avi", channel + 1, hh, mm, ss);
#elif defined(FAMILY_BRISCA)
    std::snprintf(text, sizeof text, "GR773100-150109-%02d%02d%02d-000000-00500%d00.grec", hh, mm,
                  ss, channel + 1);
#elif defined(FAMILY_FERRO)
    std::snprintf(text, sizeof text, "Channel00%d/PREC150109_%02d%02d%02d_00P.hdt", channel + 1, hh,
                  mm, ss);
#elif defined(FAMILY_NYSSA)
    std::snprintf(text, sizeof text, "R20150109-%02d%02d%02dN0025_%02X.264", hh, mm, ss,
                  1u << channel);
#endif
    return text;
}

std::string makeFolder(const fs::path &root, int count)
{
    const fs::path folder = root / std::to_string(count);
    for (int i = 0; i < count; ++i) {
        const fs::path path = folder / fileName(i);
        fs::create_directories(path.parent_path());
        std::ofstream{path};
    }
    return folder.string() + "/";
}

struct Figures {
    double searchSeconds = 0;
    double listSeconds = 0;
    int groups = 0;
};

Figures measure(const std::string &folder)
{
    Unopened search;
    Figures f;
    auto start = Clock::now();
    const auto count = [](QUILLON_FILEGROUP *, void *user) {
        ++*static_cast<int *>(user);
        return 0;
    };
    search.exportSearchFile(folder.c_str(), &f.groups, count);
    f.searchSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    // The folder and its sub-folders (the channel folders of the ".hdt" recorders).
    std::vector<REC_FILE_ENTRY> entries;
    search.ListFiles(folder.c_str(), (folder + "*.*").c_str(), &entries);
    for (const fs::directory_entry &sub : fs::directory_iterator(folder)) {
        if (sub.is_directory()) {
            const std::string path = sub.path().string() + "/";
            search.ListFiles(path.c_str(), (path + "*.*").c_str(), &entries);
        }
    }
    f.listSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    const int small = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int large = argc > 2 ? std::atoi(argv[2]) : 50000;
    const fs::path root = fs::temp_directory_path() / ("search_bench_" + std::to_string(getpid()));
    const std::string smallFolder = makeFolder(root, small);
    const std::string largeFolder = makeFolder(root, large);
    const Figures a = measure(smallFolder);
    const Figures b = measure(largeFolder);
    std::printf("%-8s %8s %8s %10s %10s %8s\n", FAMILY_NAME, "files", "groups", "search s",
                "listing s", "ratio");
    std::printf("%-8s %8d %8d %10.3f %10.3f %8.2f\n", "", small, a.groups, a.searchSeconds,
                a.listSeconds, a.searchSeconds / a.listSeconds);
    std::printf("%-8s %8d %8d %10.3f %10.3f %8.2f\n", "", large, b.groups, b.searchSeconds,
                b.listSeconds, b.searchSeconds / b.listSeconds);
    std::printf("%-8s %d / %d files: search %.2fx (linear 5x; target at most 6x, under 2 s)\n", "",
                large, small, b.searchSeconds / a.searchSeconds);
    fs::remove_all(root);
    return 0;
}
