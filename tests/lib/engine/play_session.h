// What the end-to-end playback tests share: a group opened through libcorvane's exports into
// windows of the platform layer, samples of the clock against the pictures the windows were
// given, and the callbacks that collect searches, side data and the end of the set.
#pragma once

#include "corvane.h"
#include "playback_support.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tsr::test::playback {

inline constexpr UINT kInitDrawMessage = 0x1413; // the play area's UM_INIT_DRAW

// What the folder check and the searches reported.
struct Found {
    int checkResult = -1;
    CORVANE_PLUGINNAME plugin{};
    std::vector<QUILLON_DAYINFO> days;
    std::vector<QUILLON_FILEGROUP> groups;
};

// Search callbacks appending to the Found given as user.
void STDCALL collectDay(QUILLON_DAYINFO *day, void *user);
int STDCALL collectGroup(QUILLON_FILEGROUP *group, void *user);

// One opened group with a window per slot and a window for the set-up notices; the handle is
// closed at the end.
class PlaySession {
public:
    PlaySession() = default;
    virtual ~PlaySession();
    PlaySession(const PlaySession &) = delete;
    PlaySession &operator=(const PlaySession &) = delete;

    int playTime() const;
    // Waits until every window has been given at least n more pictures than now.
    bool waitForPictures(std::size_t n, std::chrono::milliseconds timeout = kWait) const;
    bool waitForPlayTime(const std::function<bool(int)> &pred,
                         std::chrono::milliseconds timeout = kWait) const;
    // The frame index of each window's latest picture (-1: none, or not of its channel).
    std::vector<int> latestFrames() const;
    // Waits until every window's latest picture is frame.
    bool waitForFrame(int frame, std::chrono::milliseconds timeout = kWait) const;
    // Waits until the clock stands (two readings far enough apart for a running clock to move
    // agree) and answers where; -1 at the time-out.
    int waitForStandingClock(std::chrono::milliseconds timeout = kWait) const;

    CMulPlay *handle = nullptr;
    int openResult = -1;
    std::vector<std::unique_ptr<TestWindow>> windows;
    TestWindow notices;

protected:
    static constexpr std::chrono::milliseconds kWait{20000};

    // Opens the group's first slots channels with plugin into new windows of width x height.
    void open(const char *plugin, const QUILLON_FILEGROUP &group, int slots, int width, int height);
    // The frame index of a picture number shown in slot, or -1.
    virtual int frameOf(int number, std::size_t slot) const = 0;
};

struct Sample {
    std::chrono::steady_clock::time_point taken; // real time, just before the clock is read
    int clockMs = 0;                             // read just before the pictures
    int clockAfterMs = 0;                        // and just after them
    std::vector<int> frames;
    // The longest any thread of the process waited for a processor since the previous sample
    // (RunQueueWait.h): the machine, not the engine, held the process back for that long.
    std::chrono::nanoseconds held{0};
    // Each thread's run-queue wait so far, by thread id.
    std::map<std::string, std::uint64_t> waits;
};

// How long the three threads of the process that waited longest for a processor waited in all
// (RunQueueWait.h, chainWaitBetween) between the sample taken windowMs before sample i (or the
// first) and sample i.
std::chrono::nanoseconds heldWithin(const std::vector<Sample> &samples, std::size_t i,
                                    double windowMs);

// Samples the windows' latest pictures and the clock every 15 ms or more until done(clock) or
// the time-out.
std::vector<Sample> sampleWhile(const PlaySession &s, const std::function<bool(int)> &done,
                                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Forward play: every window within one frame of the others and of the picture the clock makes
// due (a picture is shown up to 50 ms before its time stamp).
bool inStep(const Sample &s);

std::string describe(const std::vector<Sample> &samples);

// At least eight samples, and 85 % of the judged samples in step by inStep. A sample out of
// step whose pictures stand L ms off the clock is not judged when the three threads that
// waited longest for a processor in the L + 40 ms before it waited L - 40 ms or more in all:
// the machine, not the engine, made it late. A lag the engine makes without waiting for a processor (a picture
// held, a thread blocked) is judged on any machine, one it makes busy wherever it has the
// processors it asks for. However rare, a judged sample whose pictures stand stallMs or more
// off the clock fails: a picture held that long is a stall a viewer sees (play by key frames
// passes the span of a key frame interval more). Played faster than real time (speed clock
// milliseconds a millisecond), a thread held back for a while stands speed times as far off the
// clock, so the waits are weighed against L / speed.
void expectMostlyInStep(const std::vector<Sample> &samples,
                        const std::function<bool(const Sample &)> &inStep = playback::inStep,
                        int stallMs = 200, double speed = 1.0);

// The clock and the pictures advanced at speed times real time between the first and the last
// sample (speed -1: backwards at normal speed), within a quarter of the real time gone plus one
// frame for the clock and pictureSlackFrames for the pictures (the median window's picture; key
// frame play moves its pictures a key frame at a time). A loaded machine delays the samples, not
// what they read: the clock is reckoned from the system's tick count. The pictures may lag
// further by the time the machine held the engine's threads back during the stretch.
void expectRealSpeed(const std::vector<Sample> &samples, double speed, int pictureSlackFrames = 2);

struct SideData {
    int slot = 0;
    std::uint64_t ts = 0;
    std::uint16_t flags = 0;
    QUILLON_GPSINFO gps{};
};

struct SideLog {
    std::mutex lock;
    std::vector<SideData> records;
};

// A side-data callback appending to the SideLog given as user (the GPS block when the record
// holds one).
int STDCALL collectSideData(int slot, const QUILLON_SIDEDATA *data, int length, std::uint32_t tsLow,
                            std::uint32_t tsHigh, void *user);

struct EndLog {
    std::mutex lock;
    int calls = 0;
    int reason = -1;
};

// An end callback counting into the EndLog given as user.
int STDCALL countEnd(int reason, void *user);

// The null sound device's files (wave<n>.wav) in the order the devices were opened.
std::vector<std::filesystem::path> soundFiles(const std::filesystem::path &folder);

// The longest stretch of the sound without a gap of silence (a tone passes zero only for a
// sample or two; the device plays silence until sound arrives).
std::vector<std::int16_t> longestSounding(const std::vector<std::int16_t> &samples);

} // namespace tsr::test::playback
