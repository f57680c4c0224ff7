// What the playback benchmarks share: the recorder-like recordings written from the common
// stream, the processors a run is held to, and the engine alone playing the recordings through
// libcorvane's exports into windows of the platform layer that nobody shows.
#pragma once

#include "bench_support.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tsr::bench {

// 25 pictures a second.
inline constexpr int kRecorderFrameMs = 40;

// The CPU seconds this process used so far (all threads).
double processCpuSeconds();

// Holds the process to the first `cores` of the processors it may run on, so that a run under
// taskset stays where it was put; false (with a message) when fewer were allowed or the call
// failed. Nothing happens for cores <= 0.
bool useFirstCores(int cores);

// The stream's access units without their delimiters: these recorders begin a file with its
// sequence parameter set.
std::vector<AccessUnit> withoutDelimiters(std::vector<AccessUnit> units);

// Writes `count` AVI recordings of the recorder format, ch0.avi, ch1.avi, ... into folder: the
// units at 704 x 576 with a G.711 sound chunk after each picture, starting at startSeconds.
// Answers their paths in channel order.
std::vector<std::string> writeRecorderFiles(const std::filesystem::path &folder,
                                            const std::vector<AccessUnit> &units, int count,
                                            int startSeconds);

struct EnginePlayResult {
    int channels = 0;
    double playSeconds = 0;
    double cpuPerSecond = 0;
    int due = 0;
    int presented = 0;
    int dropped = 0;
};

// The pictures of one channel that became due while the clock ran to ms (a picture is due 50 ms
// before its time).
int picturesDue(int ms);

// Plays the first `channels` files as one group through CORVANE_OpenFile for `seconds` of
// playback at the rate, with the null sound device sounding channel 0, into windows of
// paneWidth x paneHeight (0 x 0: windows without an area, pictures then counted by the display
// callback, which needs TESSARO_DISPLAY=ddraw). Exits the process when the group cannot open.
EnginePlayResult playThroughEngine(const char *plugin, const std::vector<std::string> &files,
                                   int channels, int seconds, int paneWidth, int paneHeight,
                                   int rate);

} // namespace tsr::bench
