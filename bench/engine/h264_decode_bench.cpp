// H.264 decoding of one 704 x 576 stream, as a channel's decoder does it (one access unit in,
// its picture out and kept), against `ffmpeg -threads 1 -i STREAM -f null -` on the same stream
// in the same run. Prints both rates and their ratio; the engine should reach at least 0.9 of
// ffmpeg's throughput.
//
// Usage: h264_decode_bench [seconds of video, default 30]

#include "CVDECH264.h"
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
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
