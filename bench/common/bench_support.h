// What the benchmarks share: running outside programs, the recorder-like H.264 stream they all
// measure with, and its access units.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct rusage;

namespace tsr::bench {

// The user and system CPU seconds of a resource usage record.
double cpuSeconds(const rusage &usage);

// Runs a program with an argument vector (no shell), input and output on /dev/null; its exit
// status (-1 when it could not start or did not exit), and the CPU seconds it used in *cpu.
int runProgram(const std::vector<std::string> &args, double *cpu = nullptr);

// What ffmpeg -benchmark reports of its own work: the seconds from the start of the transcoding
// to its end, without the program's start, its libraries' loading and the opening of its inputs.
struct FfmpegTimes {
    double userSeconds = 0;   // utime
    double systemSeconds = 0; // stime
    double realSeconds = 0;   // rtime
};

// Runs ffmpeg with these arguments (after the program name) and -benchmark; false when it failed
// or printed no figures.
bool ffmpegBenchmark(const std::vector<std::string> &args, FfmpegTimes *out);

// Writes a recorder-like stream with ffmpeg: 704 x 576 at 25 frames a second, 2 Mbit/s, a key
// frame a second, no B-frames, an access unit delimiter before each picture. False when ffmpeg
// failed.
bool makeRecorderStream(const std::string &path, int seconds);

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path &path);

struct AccessUnit {
    std::vector<std::uint8_t> bytes;
    bool key = false;
};

// Splits an Annex-B stream whose access units each begin with an access unit delimiter.
std::vector<AccessUnit> splitAccessUnits(const std::vector<std::uint8_t> &s);

} // namespace tsr::bench
