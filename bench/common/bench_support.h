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

// Runs ffmpeg with these arguments (after the program name) and -benchmark; the real seconds of
// its own work as it reports them (rtime: without its start and the loading of its libraries),
// or a negative value when it failed.
double ffmpegBenchmarkSeconds(const std::vector<std::string> &args);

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
