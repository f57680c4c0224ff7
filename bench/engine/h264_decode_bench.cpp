// H.264 decoding of one 704 x 576 stream, as a channel's decoder does it (one access unit in,
// its picture out and kept), against `ffmpeg -threads 1 -i STREAM -f null -` on the same stream
// in the same run. Prints both rates and their ratio; the engine should reach at least 0.9 of
// ffmpeg's throughput.
//
// With --paced it decodes as a player does instead, at the stream's own rate: one picture every
// 40 ms, or bursts of N pictures every N x 40 ms, and prints the decoding thread's CPU time per
// picture for N = 1, 2, 4 and 8 beside the flat-out decode's (each the best of two rounds taken
// in turn). A decoder that sleeps between pictures finds its caches cold; this shows what
// decoding a few pictures ahead at each wake-up saves.
//
// Usage: h264_decode_bench [seconds of video, default 30] [--paced]

#include "CVDECH264.h"
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using tsr::bench::AccessUnit;

double engineSeconds(const std::vector<AccessUnit> &units, int *pictures)
{
    CVDECH264 decoder;
    decoder.OpenDecoder(0);
    *pictures = 0;
    const auto start = Clock::now();
    for (const AccessUnit &unit : units) {
        *pictures += decoder.DecoderFrame(unit.key ? 0 : 1, unit.bytes.data(),
                                          static_cast<int>(unit.bytes.size()), 0, 0);
    }
    const auto end = Clock::now();
    decoder.CloseDecoder();
    return std::chrono::duration<double>(end - start).count();
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The decoding thread's CPU seconds per picture, decoding burst pictures at each wake-up and
// sleeping until the next burst is due (burst 0: flat out, no sleep).
double pacedCpuPerPicture(const std::vector<AccessUnit> &units, int burst)
{
    CVDECH264 decoder;
    decoder.OpenDecoder(0);
    int pictures = 0;
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    const double start = threadCpuSeconds();
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (burst > 0 && i % static_cast<std::size_t>(burst) == 0) {
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            due.tv_nsec += 40000000L * burst;
            while (due.tv_nsec >= 1000000000L) {
                due.tv_nsec -= 1000000000L;
                ++due.tv_sec;
            }
        }
        const AccessUnit &unit = units[i];
        pictures += decoder.DecoderFrame(unit.key ? 0 : 1, unit.bytes.data(),
                                         static_cast<int>(unit.bytes.size()), 0, 0);
    }
    const double cpu = threadCpuSeconds() - start;
    decoder.CloseDecoder();
    return cpu / std::max(1, pictures);
}

int pacedMain(const std::vector<AccessUnit> &units)
{
    const int bursts[] = {0, 1, 2, 4, 8};
    double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5; ++i) {
            best[i] = std::min(best[i], pacedCpuPerPicture(units, bursts[i]));
        }
    }
    std::printf("%zu access units of 704x576, CPU ms per picture (best of two):\n", units.size());
    std::printf("%-22s %8.3f\n", "flat out", best[0] * 1e3);
    for (int i = 1; i < 5; ++i) {
        std::printf("burst of %d every %3d ms %8.3f  %.2f x flat out\n", bursts[i], 40 * bursts[i],
                    best[i] * 1e3, best[i] / best[0]);
    }
    return 0;
}

// ffmpeg's own time for the decode (its -benchmark rtime), without its start.
double ffmpegSeconds(const std::string &stream)
{
    tsr::bench::FfmpegTimes times;
    if (!tsr::bench::ffmpegBenchmark({"-threads", "1", "-i", stream, "-f", "null", "-"}, &times)) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    return times.realSeconds;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 30;
    bool paced = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--paced") {
            paced = true;
        } else {
            seconds = std::max(1, std::atoi(argv[i]));
        }
    }
    char folderTemplate[] = "/tmp/h264benchXXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = folderTemplate;
    const std::string stream = (folder / "stream.h264").string();

    if (!tsr::bench::makeRecorderStream(stream, seconds)) {
        std::fprintf(stderr, "could not make the stream with ffmpeg\n");
        return 1;
    }
    const std::vector<std::uint8_t> bytes = tsr::bench::readFileBytes(stream);
    const auto units = tsr::bench::splitAccessUnits(bytes);
    const double frames = static_cast<double>(units.size());
    if (paced) {
        std::filesystem::remove_all(folder);
        return pacedMain(units);
    }

    // Best of three runs each, taken in turn so that both see the same machine state.
    double engineBest = 1e9;
    double ffmpegBest = 1e9;
    int pictures = 0;
    for (int round = 0; round < 3; ++round) {
        engineBest = std::min(engineBest, engineSeconds(units, &pictures));
        ffmpegBest = std::min(ffmpegBest, ffmpegSeconds(stream));
    }
    std::filesystem::remove_all(folder);

    std::printf("stream: %zu access units of 704x576, %.1f MB\n", units.size(),
                static_cast<double>(bytes.size()) / 1e6);
    std::printf("engine CVDECH264: %d pictures in %.3f s = %.1f frames/s\n", pictures, engineBest,
                frames / engineBest);
    std::printf(
            "ffmpeg -threads 1: %.3f s = %.1f frames/s (its -benchmark rtime, without its start)\n",
            ffmpegBest, frames / ffmpegBest);
    const double ratio = ffmpegBest / engineBest;
    std::printf("ratio engine/ffmpeg throughput: %.2f (goal: at least 0.90) %s\n", ratio,
                ratio >= 0.9 ? "OK" : "BELOW GOAL");
    return 0;
}
