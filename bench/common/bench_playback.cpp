/*
 * Builds recorder-format AVI files from a common H.264 stream and plays them through the engine's
 * exported API, measuring the engine's CPU use and the pictures each channel showed against those
 * that fell due. withoutDelimiters trims each access unit, then writeRecorderFiles packs the
 * units, each followed by a sound chunk, into `count` files that differ only in their channel
 * number. playThroughEngine opens those files as one group into Pane windows and counts pictures,
 * either through each window's present callback or through the Drawn display callback. It polls
 * the play clock until it reaches the target, then compares the counts with picturesDue.
 * useFirstCores and processCpuSeconds pin the process and read its CPU time around such runs.
 */
#include "bench_playback.h"

#include "OmbraRecordingWriter.h"
#include "corvane.h"
#include "winport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <sched.h>
#include <sys/resource.h>

namespace tsr::bench {

namespace {

using namespace std::chrono_literals;

// A pane: a window of the platform layer nobody shows; counts the pictures composed into it.
struct Pane {
    // The window calls back with the owner pointer given at creation; each call adds one presented
    // picture to this pane's atomic count, which playThroughEngine reads with load().
    static void onPresent(void *owner) { ++static_cast<Pane *>(owner)->pictures; }

    Pane(int width, int height)
    {
        // Passes this Pane as the owner, so onPresent reaches this object's counter.
        hwnd = CreatePortWindow(this, nullptr, &Pane::onPresent);
        // The client rectangle is the pane's drawing area; at 0 x 0 the window has no area, and
        // playThroughEngine counts from the display callback instead.
        const RECT client{0, 0, width, height};
        SetPortWindowRect(hwnd, &client);
    }

    ~Pane() { DestroyPortWindow(hwnd); }

    // Copying is deleted because the window holds this object's address and the destructor
    // destroys hwnd; a copy would carry the same handle and destroy it twice.
    Pane(const Pane &) = delete;
    Pane &operator=(const Pane &) = delete;

    HWND hwnd = nullptr;
    std::atomic<int> pictures{0};
};

// The new pictures the display library drew, per channel (a redraw of a kept picture carries
// the stamp 0).
struct Drawn {
    // Counts a picture only when its stamp is nonzero, so redraws of a kept picture are left out,
    // and only for channels 0 to QUILLON_MAX_CHANNELS - 1, which keeps the array index in range.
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

} // namespace

double processCpuSeconds()
{
    rusage u{};
    // RUSAGE_SELF sums the CPU time of every thread in the process, the engine's threads included.
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

// Takes the lowest-numbered processors of the current affinity mask: with {2, 3, 5, 7} allowed and
// cores = 2, the new set is {2, 3}. When fewer are allowed than asked, the process is still pinned
// to all that were found, but the call answers false.
bool useFirstCores(int cores)
{
    if (cores <= 0) {
        return true;
    }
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
    bool ok = true;
    if (taken < cores) {
        std::fprintf(stderr, "only %d processors allowed, %d asked\n", taken, cores);
        ok = false;
    }
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        std::perror("sched_setaffinity");
        ok = false;
    }
    return ok;
}

std::vector<AccessUnit> withoutDelimiters(std::vector<AccessUnit> units)
{
    for (AccessUnit &unit : units) {
        const std::vector<std::uint8_t> &s = unit.bytes;
        // Units shorter than five bytes are left as they are.
        if (s.size() < 5) {
            continue;
        }
        // Past the delimiter's payload, to the next start code (three or four bytes).
        std::size_t begin = 4;
        // Example: 00 00 00 01 09 F0 00 00 00 01 67 stops at begin = 7, where 00 00 01 starts. The
        // step below moves it to 6, and erasing six bytes leaves 00 00 00 01 67.
        while (begin + 3 < s.size() && !(s[begin] == 0 && s[begin + 1] == 0 && s[begin + 2] == 1)) {
            ++begin;
        }
        // The begin - 1 > 4 test keeps the step back from reaching into the delimiter's own
        // four-byte start code.
        if (s[begin - 1] == 0 && begin - 1 > 4) {
            --begin; // keep a four-byte start code whole
        }
        unit.bytes.erase(unit.bytes.begin(),
                         unit.bytes.begin() + static_cast<std::ptrdiff_t>(begin));
    }
    return units;
}

std::vector<std::string> writeRecorderFiles(const std::filesystem::path &folder,
                                            const std::vector<AccessUnit> &units, int count,
                                            int startSeconds)
{
    tsr::test::ombra::Recording r;
    r.width = 704;
    r.height = 576;
    r.header.startSeconds = startSeconds;
    // One second per 25 units: 50 units starting at startSeconds = 100 give stopSeconds = 102.
    r.header.stopSeconds = startSeconds + static_cast<std::int32_t>(units.size()) / 25;
    std::vector<std::uint8_t> sound(320);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        sound[i] = static_cast<std::uint8_t>(0x80 ^ (i * 37 & 0x3F)); // quiet u-law noise
    }
    for (const AccessUnit &unit : units) {
        // The chunks are built once and shared by every file; only header.channel changes in the
        // loop below.
        r.chunks.push_back(tsr::test::ombra::videoChunk(unit.bytes, unit.key));
        r.chunks.push_back(tsr::test::ombra::audioChunk(sound, 1));
    }
    std::vector<std::string> files;
    for (int c = 0; c < count; ++c) {
        r.header.channel = static_cast<std::int8_t>(c);
        const std::filesystem::path path = folder / ("ch" + std::to_string(c) + ".avi");
        tsr::test::ombra::writeRecording(path, r);
        files.push_back(path.string());
    }
    return files;
}

int picturesDue(int ms)
{
    // Picture k is at 40k ms and due from 40k - 50 ms, so k runs from 0 to (ms + 50) / 40. For ms
    // = 1000 that gives 1050 / 40 = 26, plus picture 0, so 27 are due.
    return (ms + 50) / kRecorderFrameMs + 1;
}

EnginePlayResult playThroughEngine(const char *plugin, const std::vector<std::string> &files,
                                   int channels, int seconds, int paneWidth, int paneHeight,
                                   int rate)
{
    // At least one channel, and no more than the engine's limit or the number of files given.
    channels = std::clamp(channels, 1,
                          std::min<int>(QUILLON_MAX_CHANNELS, static_cast<int>(files.size())));
    std::vector<std::unique_ptr<Pane>> panes;
    char names[QUILLON_MAX_CHANNELS][MAX_PATH] = {};
    int numbers[QUILLON_MAX_CHANNELS] = {};
    HWND windows[QUILLON_MAX_CHANNELS] = {};
    for (int c = 0; c < channels; ++c) {
        panes.push_back(std::make_unique<Pane>(paneWidth, paneHeight));
        // snprintf cuts a path longer than MAX_PATH - 1 characters instead of overrunning
        // names[c].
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
    // This thread only watches the clock: its own time is the benchmark's, not the engine's.
    const auto watcherCpu = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return cpuSeconds(u);
    };
    // Both readings subtract this thread's own CPU time, so cpu below is what the other threads
    // used between them.
    const double cpuStart = processCpuSeconds() - watcherCpu();
    CORVANE_Play(handle);
    CORVANE_PlaySound(handle, 0);
    CORVANE_SetPlayRate(handle, rate);
    int ms = 0;
    // Waits on the engine's play clock, not on wall time, polling it every 200 ms.
    while (ms < seconds * 1000) {
        std::this_thread::sleep_for(200ms);
        CORVANE_GetPlayTime(handle, &ms);
    }
    CORVANE_Stop(handle);
    const double cpu = processCpuSeconds() - watcherCpu() - cpuStart;
    // Read again after Stop, so playSeconds and picturesDue use the final clock.
    CORVANE_GetPlayTime(handle, &ms);

    EnginePlayResult r;
    r.channels = channels;
    r.playSeconds = ms / 1000.0;
    r.cpuPerSecond = r.playSeconds > 0 ? cpu / r.playSeconds : 0;
    // One picture may have been in the decoder when the channel stopped.
    const int due = picturesDue(ms);
    // A pane with an area counts the pictures presented into it; a pane without one relies on the
    // Drawn counts.
    const bool composed = paneWidth > 0 && paneHeight > 0;
    for (int c = 0; c < channels; ++c) {
        const int presented = composed ? panes[static_cast<std::size_t>(c)]->pictures.load()
                                       : drawn.pictures[c].load();
        r.due += due;
        r.presented += presented;
        // One picture of slack for the one still in the decoder: with 27 due and 25 presented, one
        // is counted as dropped.
        r.dropped += std::max(0, due - presented - 1);
    }
    CORVANE_CloseFile(handle);
    return r;
}

} // namespace tsr::bench
