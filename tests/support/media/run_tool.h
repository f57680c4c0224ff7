// Runs an outside checker (ffprobe, ffmpeg, sox) the way the program starts processes: with an
// argument vector, never through a shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tsr::test {

struct ToolResult {
    // The exit status, or -1 when the program could not be started or died of a signal.
    int exitCode = -1;
    std::vector<std::uint8_t> out; // everything written to standard output
    std::string err;               // everything written to standard error

    std::string outText() const { return std::string(out.begin(), out.end()); }
};

// Starts args[0] (looked up in PATH) with args, standard input from /dev/null, and waits for it
// while collecting both output streams. Throws std::invalid_argument for an empty vector.
ToolResult runTool(const std::vector<std::string> &args);

// Decodes the sound of a file with the ffmpeg program to interleaved 16-bit samples at the
// file's own rate and channel count. inputOptions go before -i (e.g. {"-f", "alaw", "-ar",
// "8000"}). Throws std::runtime_error with ffmpeg's messages when it fails.
std::vector<std::int16_t> ffmpegDecodeSound(const std::vector<std::string> &inputOptions,
                                            const std::filesystem::path &path);

// Decodes the video of a file with the ffmpeg program to raw YUV 4:2:0 pictures, one after
// another (width × height × 3 / 2 bytes each). Throws like ffmpegDecodeSound.
std::vector<std::uint8_t> ffmpegDecodeYuv420(const std::vector<std::string> &inputOptions,
                                             const std::filesystem::path &path);

} // namespace tsr::test
