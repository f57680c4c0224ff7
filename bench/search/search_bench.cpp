// The folder search over 10,000 and 50,000 recordings of one day: eight channels starting
// together every minute or so, as a recorder writes them. Each size is searched through the
// format's search class (listing, grouping, placing; the groups are accepted without opening the
// files, which are empty) and, for reference, only listed (the format's listing of the folder and
// its sub-folders). Prints the times, search / listing, and the 50,000 / 10,000 ratio (linear
// growth is 5).
//
// Then, for the AVI family, the same names as real recordings (each a link to one recording
// written as the playback benchmarks write theirs) are searched as the program searches them:
// every group is opened by the search class's own per-group open, which reads the recording's
// information.
//
// Usage: search_bench_<family> [small count, default 10000] [large count, default 50000]

#include SEARCH_HEADER
#include "bench_support.h"

#if defined(FAMILY_OMBRA)
#include "bench_playback.h"
#endif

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

// The same names, each a hard link to one real recording (a copy where links fail).
std::string makeRealFolder(const fs::path &root, int count, const fs::path &recording)
{
    const fs::path folder = root / ("real" + std::to_string(count));
    for (int i = 0; i < count; ++i) {
        const fs::path path = folder / fileName(i);
        fs::create_directories(path.parent_path());
        std::error_code error;
        fs::create_hard_link(recording, path, error);
        if (error) {
            fs::copy_file(recording, path);
        }
    }
    return folder.string() + "/";
}

// One real recording of the family, written below root.
fs::path writeOneRecording(const fs::path &root)
{
#if defined(FAMILY_OMBRA)
    fs::create_directories(root);
    const fs::path stream = root / "one.h264";
    if (!tsr::bench::makeRecorderStream(stream.string(), 2)) {
        return {};
    }
    const auto units = tsr::bench::withoutDelimiters(
            tsr::bench::splitAccessUnits(tsr::bench::readFileBytes(stream)));
    const auto files = tsr::bench::writeRecorderFiles(root, units, 1, 1420800569);
    return files.empty() ? fs::path() : fs::path(files[0]);
#else
    (void)root; // no writer of this family's recordings is wired in yet
    return {};
#endif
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

// The search as the program runs it: every group opened by the search class's own open.
Figures measureOpened(const std::string &folder)
{
    SEARCH_CLASS search;
    Figures f;
    const auto start = Clock::now();
    const auto count = [](QUILLON_FILEGROUP *, void *user) {
        ++*static_cast<int *>(user);
        return 0;
    };
    search.exportSearchFile(folder.c_str(), &f.groups, count);
    f.searchSeconds = std::chrono::duration<double>(Clock::now() - start).count();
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

    const fs::path recording = writeOneRecording(root / "recording");
    if (recording.empty()) {
        std::printf("%-8s no recording of this family is written here; the search that opens "
                    "the groups is left out\n",
                    "");
        fs::remove_all(root);
        return 0;
    }
    const Figures ra = measureOpened(makeRealFolder(root, small, recording));
    const Figures rb = measureOpened(makeRealFolder(root, large, recording));
    std::printf("%-8s %8s %8s %10s %10s   (every group opened, as the program searches)\n", "",
                "files", "groups", "search s", "vs unopen");
    std::printf("%-8s %8d %8d %10.3f %10.2f\n", "", small, ra.groups, ra.searchSeconds,
                ra.searchSeconds / a.searchSeconds);
    std::printf("%-8s %8d %8d %10.3f %10.2f\n", "", large, rb.groups, rb.searchSeconds,
                rb.searchSeconds / b.searchSeconds);
    std::printf("%-8s %d / %d files, groups opened: search %.2fx\n", "", large, small,
                rb.searchSeconds / ra.searchSeconds);
    fs::remove_all(root);
    return 0;
}
