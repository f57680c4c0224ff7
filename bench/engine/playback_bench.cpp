// Playback of 1, 4 and 9 channels of 704 x 576, 25 frames a second H.264 through libcorvane's
// exports, with the null sound device (one channel sounding) and windows of the platform layer
// that nobody shows: the display library composes each picture into the window's mailbox at
// the pane size, where the pictures are counted. With --pane 0x0 (windows without an area)
// nothing is composed; the pictures are then counted by the display callback, which only the
// DirectDraw compositor calls, so that run uses it (TESSARO_DISPLAY=ddraw; it converts each
// picture for the callback). For each channel count it prints the CPU seconds spent per second of
// playback, the pictures that became due and were not drawn, and the ratio to
// `ffmpeg -threads 1` decoding the same streams in the same run (its own -benchmark CPU figures,
// without the program's start). Both the engine's and ffmpeg's figures are the best of three
// runs, taken in turn for each channel count (ffmpeg, engine, ffmpeg, ...), so that a machine
// whose speed drifts over the minutes of the benchmark moves both sides alike; the pictures
// dropped are the most any of the engine's runs dropped.
//
// Goal: no picture dropped at rate 0 with nine channels on two cores (--cores 2), and CPU
// within 1.3 times the plain decode with one channel and with nine. The last column compares
// with ffmpeg decoding the same streams paced at their own rate (-re), which is what a player's
// decode can at best cost.
//
// Usage: engine_playback_bench [--seconds N, default 30] [--cores N] [--pane WxH]
//                              [--channels 1,4,9] [--rate R]

#include "bench_playback.h"
#include "corvane.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tsr::bench::AccessUnit;

// Each side's figure is the best of this many runs.
constexpr int kRuns = 3;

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
    tsr::bench::useFirstCores(cores);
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
    const std::vector<AccessUnit> units = tsr::bench::withoutDelimiters(
            tsr::bench::splitAccessUnits(tsr::bench::readFileBytes(stream)));

    // The recordings: the stream with a G.711 sound chunk per picture, one file per channel.
    const int most = *std::max_element(channelCounts.begin(), channelCounts.end());
    const std::vector<std::string> files =
            tsr::bench::writeRecorderFiles(folder, units, std::max(most, 1), 1420800569);

    CORVANE_Initialize();
    CORVANE_PLUGINNAME plugin{};
    if (CORVANE_CheckFileName("/card/1_20150109-104929_1025h.avi", plugin) != 0) {
        std::fprintf(stderr, "no plug-in for the recordings\n");
        return 1;
    }

    // The plain decode of one stream, per second of video: ffmpeg's own CPU figures
    // (-benchmark utime + stime), without the program's start and the opening of the stream.
    const double streamSeconds = static_cast<double>(units.size()) / 25.0;
    const auto plainDecode = [&](double *perSecond) {
        tsr::bench::FfmpegTimes times;
        if (!tsr::bench::ffmpegBenchmark(
                    {"-threads", "1", "-i", stream.string(), "-f", "null", "-"}, &times)) {
            std::fprintf(stderr, "ffmpeg could not decode %s\n", stream.c_str());
            return false;
        }
        *perSecond = (times.userSeconds + times.systemSeconds) / streamSeconds;
        return true;
    };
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
    std::printf("ffmpeg -threads 1 paced with -re: %.3f CPU s per second of one stream\n",
                pacedPerSecond);
    std::printf("%8s %8s %12s %8s %10s %8s %14s %7s %8s\n", "channels", "played", "CPU s/s", "due",
                "shown", "dropped", "ffmpeg CPU s/s", "ratio", "vs paced");
    // The goal is judged on the channel counts it names that were measured.
    bool goalMeasured = false;
    bool goalMet = true;
    for (int channels : channelCounts) {
        if (channels < 1 || channels > 10 || channels > most) {
            continue;
        }
        // The best of as many runs as ffmpeg has, each ffmpeg run just before an engine run, so
        // both sides are measured alike; the pictures dropped are the most any run dropped.
        tsr::bench::EnginePlayResult res;
        int mostDropped = 0;
        double bestPlain = 1e9;
        for (int run = 0; run < kRuns; ++run) {
            double perSecond = 0;
            if (!plainDecode(&perSecond)) {
                return 1;
            }
            bestPlain = std::min(bestPlain, perSecond);
            const tsr::bench::EnginePlayResult one = tsr::bench::playThroughEngine(
                    plugin, files, channels, seconds, paneWidth, paneHeight, rate);
            mostDropped = std::max(mostDropped, one.dropped);
            if (run == 0 || one.cpuPerSecond < res.cpuPerSecond) {
                res = one;
            }
        }
        res.dropped = mostDropped;
        const double plain = bestPlain * channels;
        const double ratio = res.cpuPerSecond / plain;
        std::printf("%8d %7.1fs %12.3f %8d %10d %8d %14.3f %7.2f %8.2f\n", res.channels,
                    res.playSeconds, res.cpuPerSecond, res.due, res.presented, res.dropped, plain,
                    ratio, res.cpuPerSecond / (pacedPerSecond * channels));
        if (channels == 1 || channels == 9) {
            goalMeasured = true;
            goalMet = goalMet && res.dropped == 0 && ratio <= 1.3;
        }
    }
    CORVANE_UnInitialize();
    fs::remove_all(folder);
    if (goalMeasured) {
        std::printf("goal (1 and 9 channels: none dropped, CPU at most 1.3 x plain decode): %s\n",
                    goalMet ? "met" : "NOT MET");
    }
    return 0;
}
