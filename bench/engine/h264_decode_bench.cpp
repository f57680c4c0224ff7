// H.264 decoding of one 704 x 576 stream, as a channel's decoder does it (one access unit in,
// its picture out and kept), against `ffmpeg -threads 1 -i STREAM -f null -` on the same stream
// in the same run. Prints both rates and their ratio; the engine should reach at least 0.9 of
// ffmpeg's throughput.
//
// Usage: h264_decode_bench [seconds of video, default 30]

#include "CVDECH264.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs a program with an argument vector (no shell), output discarded; its exit status.
int run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct AccessUnit {
    std::vector<std::uint8_t> bytes;
    bool key = false;
};

// Splits an Annex-B stream whose access units each begin with an access unit delimiter.
std::vector<AccessUnit> splitAccessUnits(const std::vector<std::uint8_t> &s)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 4 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1 &&
            (s[i + 4] & 0x1F) == 9) {
            starts.push_back(i);
        }
    }
    std::vector<AccessUnit> units;
    for (std::size_t n = 0; n < starts.size(); ++n) {
        const std::size_t end = n + 1 < starts.size() ? starts[n + 1] : s.size();
        AccessUnit unit;
        unit.bytes.assign(s.begin() + static_cast<std::ptrdiff_t>(starts[n]),
                          s.begin() + static_cast<std::ptrdiff_t>(end));
        for (std::size_t i = 0; i + 3 < unit.bytes.size(); ++i) {
            if (unit.bytes[i] == 0 && unit.bytes[i + 1] == 0 && unit.bytes[i + 2] == 1 &&
                (unit.bytes[i + 3] & 0x1F) == 5) {
                unit.key = true;
                break;
            }
        }
        units.push_back(std::move(unit));
    }
    return units;
}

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

double ffmpegSeconds(const std::string &stream)
{
    const auto start = Clock::now();
    const int status =
            run({"ffmpeg", "-v", "error", "-threads", "1", "-i", stream, "-f", "null", "-"});
    const auto end = Clock::now();
    if (status != 0) {
        std::fprintf(stderr, "ffmpeg failed (%d)\n", status);
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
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

    // A recorder-like stream: 704 x 576 at 25 frames a second, 2 Mbit/s, a key frame a second,
    // no B-frames, an access unit delimiter before each picture.
    if (run({"ffmpeg",
             "-v",
             "error",
             "-f",
             "lavfi",
             "-i",
             "testsrc2=size=704x576:rate=25,noise=alls=12:allf=t",
             "-t",
             std::to_string(seconds),
             "-c:v",
             "libx264",
             "-preset",
             "veryfast",
             "-b:v",
             "2M",
             "-g",
             "25",
             "-bf",
             "0",
             "-x264-params",
             "aud=1",
             "-pix_fmt",
             "yuv420p",
             "-f",
             "h264",
             stream}) != 0) {
        std::fprintf(stderr, "could not make the stream with ffmpeg\n");
        return 1;
    }
    std::ifstream in(stream, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const auto units = splitAccessUnits(bytes);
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
    std::printf("ffmpeg -threads 1: %.3f s = %.1f frames/s (process start included)\n", ffmpegBest,
                frames / ffmpegBest);
    const double ratio = ffmpegBest / engineBest;
    std::printf("ratio engine/ffmpeg throughput: %.2f (goal: at least 0.90) %s\n", ratio,
                ratio >= 0.9 ? "OK" : "BELOW GOAL");
    return 0;
}
