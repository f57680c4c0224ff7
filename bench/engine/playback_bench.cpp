// Playback of 1, 4 and 9 channels of 704 x 576, 25 frames a second H.264 through libcorvane's
// exports, with the null sound device (one channel sounding) and windows of the platform layer
// that nobody shows: the display library composes each picture into the window's mailbox at
// the pane size, where the pictures are counted. With --pane 0x0 (windows without an area)
// nothing is composed; the pictures are then counted by the display callback, which only the
// DirectDraw compositor calls, so that run uses it (TESSARO_DISPLAY=ddraw; it converts each
// picture for the callback). For each channel count it prints the CPU seconds spent per second of
// playback, the pictures that became due and were not drawn, and the ratio to
// `ffmpeg -threads 1` decoding the same streams in the same run (its own -benchmark CPU figures,
// without the program's start).
//
// Goal: no picture dropped at rate 0 with nine channels on two cores (--cores 2), and CPU
// within 1.2 times the plain decode. The last column compares with ffmpeg decoding the same
// streams paced at their own rate (-re), which is what a player's decode can at best cost.
//
// Usage: engine_playback_bench [--seconds N, default 30] [--cores N] [--pane WxH]
//                              [--channels 1,4,9] [--rate R]

#include "OmbraRecordingWriter.h"
#include "bench_support.h"
#include "corvane.h"
#include "winport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tsr::bench::AccessUnit;

constexpr int kFrameMs = 40;

double selfCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return tsr::bench::cpuSeconds(u);
}

// The stream's access units without their delimiters: these recorders begin a file with its
// sequence parameter set.
std::vector<AccessUnit> withoutDelimiters(std::vector<AccessUnit> units)
{
    for (AccessUnit &unit : units) {
        const std::vector<std::uint8_t> &s = unit.bytes;
        // Past the delimiter's payload, to the next start code (three or four bytes).
        std::size_t begin = 4;
        while (begin + 3 < s.size() && !(s[begin] == 0 && s[begin + 1] == 0 && s[begin + 2] == 1)) {
            ++begin;
        }
        if (s[begin - 1] == 0 && begin - 1 > 4) {
            --begin; // keep a four-byte start code whole
        }
        unit.bytes.erase(unit.bytes.begin(),
                         unit.bytes.begin() + static_cast<std::ptrdiff_t>(begin));
    }
    return units;
}

// A pane: a window of the platform layer nobody shows; counts the pictures composed into it.
struct Pane {
    static void onPresent(void *owner) { ++static_cast<Pane *>(owner)->pictures; }

    explicit Pane(int width, int height)
    {
        hwnd = CreatePortWindow(this, nullptr, &Pane::onPresent);
        const RECT client{0, 0, width, height};
        SetPortWindowRect(hwnd, &client);
    }

    ~Pane() { DestroyPortWindow(hwnd); }

    HWND hwnd = nullptr;
    std::atomic<int> pictures{0};
};

// The new pictures the display library drew, per channel (a redraw of a kept picture carries
// the stamp 0).
struct Drawn {
    static void STDCALL onDraw(int channel, HDC, int, int, std::uint32_t tsLow,
                               std::uint32_t tsHigh, int, int, int, void *user)
    {
        auto *drawn = static_cast<Drawn *>(user);
        if ((tsLow != 0 || tsHigh != 0) && channel >= 0 && channel < QUILLON_MAX_CHANNELS) {
            ++drawn->pictures[channel];
        }
    }

    std::atomic<int> pictures[QUILLON_MAX_CHANNELS] = {};
};

struct Result {
    int channels = 0;
    double playSeconds = 0;
    double cpuPerSecond = 0;
    int due = 0;
    int presented = 0;
    int dropped = 0;
};

Result play(const char *plugin, const std::vector<std::string> &files, int channels, int seconds,
            int paneWidth, int paneHeight, int rate)
{
    std::vector<std::unique_ptr<Pane>> panes;
    char names[QUILLON_MAX_CHANNELS][MAX_PATH] = {};
    int numbers[QUILLON_MAX_CHANNELS] = {};
    HWND windows[QUILLON_MAX_CHANNELS] = {};
    for (int c = 0; c < channels; ++c) {
        panes.push_back(std::make_unique<Pane>(paneWidth, paneHeight));
        std::snprintf(names[c], MAX_PATH, "%s", files[static_cast<std::size_t>(c)].c_str());
        numbers[c] = c;
        windows[c] = panes.back()->hwnd;
    }
    CMulPlay *handle = nullptr;
    if (CORVANE_OpenFile(plugin, names, numbers, windows, channels, nullptr, 0, 0, &handle) != 0) {
        std::fprintf(stderr, "could not open %d channels\n", channels);
        std::exit(1);
    }
    Drawn drawn;
    CORVANE_SetDisplayCallBack(handle, &drawn, &Drawn::onDraw);
    const double cpuStart = selfCpu();
    CORVANE_Play(handle);
    CORVANE_PlaySound(handle, 0);
    CORVANE_SetPlayRate(handle, rate);
    int ms = 0;
    while (ms < seconds * 1000) {
        std::this_thread::sleep_for(50ms);
        CORVANE_GetPlayTime(handle, &ms);
    }
    CORVANE_Stop(handle);
    const double cpu = selfCpu() - cpuStart;
    CORVANE_GetPlayTime(handle, &ms);

    Result r;
    r.channels = channels;
    r.playSeconds = ms / 1000.0;
    r.cpuPerSecond = cpu / r.playSeconds;
    // Pictures 0..n-1 were due when the clock stood (a picture is due 50 ms before its time);
    // one may have been in the decoder when the channel stopped.
    const int due = (ms + 50) / kFrameMs + 1;
    const bool composed = paneWidth > 0 && paneHeight > 0;
    for (int c = 0; c < channels; ++c) {
        const int presented = composed ? panes[static_cast<std::size_t>(c)]->pictures.load()
                                       : drawn.pictures[c].load();
        r.due += due;
        r.presented += presented;
        r.dropped += std::max(0, due - presented - 1);
    }
    CORVANE_CloseFile(handle);
    return r;
}

std::vector<int> parseList(const std::string &text)
{
    std::vector<int> values;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        values.push_back(std::atoi(item.c_str()));
    }
    return values;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 30;
    int cores = 0;
    int paneWidth = 352;
    int paneHeight = 288;
    int rate = 0;
    std::vector<int> channelCounts = {1, 4, 9};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds") {
            seconds = std::max(2, std::atoi(argv[i + 1]));
        } else if (option == "--cores") {
            cores = std::atoi(argv[i + 1]);
        } else if (option == "--pane") {
            std::sscanf(argv[i + 1], "%dx%d", &paneWidth, &paneHeight);
        } else if (option == "--rate") {
            rate = std::atoi(argv[i + 1]);
        } else if (option == "--channels") {
            channelCounts = parseList(argv[i + 1]);
        }
    }
    if (cores > 0) {
        // The first N of the processors this process may run on, so that a run under taskset
        // stays where it was put.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        cpu_set_t set;
        CPU_ZERO(&set);
        int taken = 0;
        for (int c = 0; c < CPU_SETSIZE && taken < cores; ++c) {
            if (CPU_ISSET(c, &allowed)) {
                CPU_SET(c, &set);
                ++taken;
            }
        }
        if (taken < cores) {
            std::fprintf(stderr, "only %d processors allowed, %d asked\n", taken, cores);
        }
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            std::perror("sched_setaffinity");
        }
    }
    // Sound goes to the null device; the display library composes into the windows' mailboxes.
    ::setenv("TESSARO_AUDIO", "null", 1);
    const bool composed = paneWidth > 0 && paneHeight > 0;
    if (!composed) {
        ::setenv("TESSARO_DISPLAY", "ddraw", 1);
    }

    char folderTemplate[] = "/tmp/playbackbenchXXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = folderTemplate;
    const fs::path stream = folder / "stream.h264";
    const int recorded = seconds + 3;

    if (!tsr::bench::makeRecorderStream(stream.string(), recorded)) {
        std::fprintf(stderr, "could not make the stream with ffmpeg\n");
        return 1;
    }
    const std::vector<AccessUnit> units =
            withoutDelimiters(tsr::bench::splitAccessUnits(tsr::bench::readFileBytes(stream)));

    // The recordings: the stream with a G.711 sound chunk per picture, one file per channel.
    tsr::test::ombra::Recording r;
    r.width = 704;
    r.height = 576;
    r.header.startSeconds = 1420800569;
    r.header.stopSeconds = r.header.startSeconds + static_cast<std::int32_t>(units.size()) / 25;
    std::vector<std::uint8_t> sound(320);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        sound[i] = static_cast<std::uint8_t>(0x80 ^ (i * 37 & 0x3F)); // quiet u-law noise
    }
    for (const AccessUnit &unit : units) {
        r.chunks.push_back(tsr::test::ombra::videoChunk(unit.bytes, unit.key));
        r.chunks.push_back(tsr::test::ombra::audioChunk(sound, 1));
    }
    const int most = *std::max_element(channelCounts.begin(), channelCounts.end());
    std::vector<std::string> files;
    for (int c = 0; c < most; ++c) {
        const fs::path path = folder / ("ch" + std::to_string(c) + ".avi");
        tsr::test::ombra::writeRecording(path, r);
        files.push_back(path.string());
    }

    CORVANE_Initialize();
    CORVANE_PLUGINNAME plugin{};
    if (CORVANE_CheckFileName("/card/1_20150109-104929_1025h.avi", plugin) != 0) {
        std::fprintf(stderr, "no plug-in for the recordings\n");
        return 1;
    }

    // The plain decode of one stream, per second of video: ffmpeg's own CPU figures
    // (-benchmark utime + stime), without the program's start and the opening of the stream.
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        tsr::bench::FfmpegTimes times;
        if (!tsr::bench::ffmpegBenchmark(
                    {"-threads", "1", "-i", stream.string(), "-f", "null", "-"}, &times)) {
            std::fprintf(stderr, "ffmpeg could not decode %s\n", stream.c_str());
            return 1;
        }
        best = std::min(best, times.userSeconds + times.systemSeconds);
    }
    const double streamSeconds = static_cast<double>(units.size()) / 25.0;
    const double ffmpegPerSecond = best / streamSeconds;
    // The same decode paced at the stream's own rate (-re), as a player decodes: a decoder that
    // sleeps between pictures finds its caches cold at each one, which costs the plain decode
    // itself 15 to 30 % here. Printed beside the goal's figure, so that the floor is in view.
    tsr::bench::FfmpegTimes paced;
    if (!tsr::bench::ffmpegBenchmark(
                {"-re", "-threads", "1", "-i", stream.string(), "-f", "null", "-"}, &paced)) {
        std::fprintf(stderr, "ffmpeg could not decode %s at its rate\n", stream.c_str());
        return 1;
    }
    const double pacedPerSecond = (paced.userSeconds + paced.systemSeconds) / streamSeconds;

    std::printf("%zu pictures of 704x576 (%.1f MB), panes %dx%d, %s, pictures counted %s\n",
                units.size(), static_cast<double>(fs::file_size(stream)) / 1e6, paneWidth,
                paneHeight, cores > 0 ? (std::to_string(cores) + " cores").c_str() : "all cores",
                composed ? "as composed" : "by the DirectDraw compositor's display callback");
    std::printf("ffmpeg -threads 1: %.3f CPU s per second of one stream (paced with -re: %.3f, "
                "%.2f x)\n",
                ffmpegPerSecond, pacedPerSecond, pacedPerSecond / ffmpegPerSecond);
    std::printf("%8s %8s %12s %8s %10s %8s %14s %7s %8s\n", "channels", "played", "CPU s/s", "due",
                "shown", "dropped", "ffmpeg CPU s/s", "ratio", "vs paced");
    int goalMet = -1; // -1: nine channels not measured
    for (int channels : channelCounts) {
        if (channels < 1 || channels > 10 || channels > most) {
            continue;
        }
        const Result res = play(plugin, files, channels, seconds, paneWidth, paneHeight, rate);
        const double plain = ffmpegPerSecond * channels;
        const double ratio = res.cpuPerSecond / plain;
        std::printf("%8d %7.1fs %12.3f %8d %10d %8d %14.3f %7.2f %8.2f\n", res.channels,
                    res.playSeconds, res.cpuPerSecond, res.due, res.presented, res.dropped, plain,
                    ratio, res.cpuPerSecond / (pacedPerSecond * channels));
        if (channels == 9) {
            goalMet = res.dropped == 0 && ratio <= 1.2 ? 1 : 0;
        }
    }
    CORVANE_UnInitialize();
    fs::remove_all(folder);
    if (goalMet >= 0) {
        std::printf("goal (9 channels: none dropped, CPU at most 1.2 x plain decode): %s\n",
                    goalMet == 1 ? "met" : "NOT MET");
    }
    return 0;
}
