// A recording group played end to end through libcorvane's exports: found with the folder
// check and the searches, opened with four channels into windows of the platform layer, played
// at several rates and in both directions, paused and stepped, with sound on the null device,
// side data and the end of the set delivered to callbacks, first pictures and still pictures.
// The pictures' frame numbers are read back from what the windows were given.

#include "RunQueueWait.h"
#include "corvane.h"
#include "frame_number_picture.h"
#include "play_session.h"
#include "playback_support.h"
#include "run_tool.h"
#include "sound_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tsr::test;
using namespace tsr::test::playback;

constexpr int kGop = 10;

constexpr int kSeconds = 12;
constexpr std::uint64_t kBeginUs = std::uint64_t{kStartSeconds} * 1000000;

// Unloads the plug-ins once every test has run.
class EngineEnvironment : public ::testing::Environment {
public:
    void TearDown() override { CORVANE_UnInitialize(); }
};

[[maybe_unused]] ::testing::Environment *const g_environment =
        ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The shared card: one day with one group of four channels, written once.
class Card {
public:
    static Card &get()
    {
        static Card card;
        return card;
    }

    fs::path folder() const { return m_dir.path() / "card"; }

    fs::path scratch(const std::string &name) const
    {
        const fs::path path = m_dir.path() / name;
        fs::create_directories(path);
        return path;
    }

    // The folder check and the searches, as the program runs them.
    Found search() const
    {
        Found found;
        QUILLON_TERMINALINFO terminal{};
        QUILLON_IONAME io{};
        const std::string card = folder().string() + "/";
        EXPECT_EQ(CORVANE_CheckFolder(card.c_str(), nullptr, 0, 0, found.plugin, &terminal, &io),
                  0);
        EXPECT_EQ(CORVANE_SearchDay(card.c_str(), found.plugin, &found, collectDay), 0);
        for (const QUILLON_DAYINFO &day : found.days) {
            CORVANE_SearchFile(day.szPath, found.plugin, &found, collectGroup);
        }
        return found;
    }

    const std::vector<std::string> &paths() const { return m_paths; }

private:
    Card()
    {
        GroupOptions options;
        options.seconds = kSeconds;
        options.gop = kGop;
        m_paths = writeGroup(folder(), options);
        CORVANE_Initialize();
    }

    TempDir m_dir;
    std::vector<std::string> m_paths;
};

// One opened group of the shared card with a window per channel.
class Session : public PlaySession {
public:
    Session()
    {
        const Found found = Card::get().search();
        if (found.groups.empty()) {
            ADD_FAILURE() << "no group found";
            return;
        }
        open(found.plugin, found.groups.front(), 4, kWidth, kHeight);
    }

protected:
    int frameOf(int number, std::size_t slot) const override
    {
        return frameIndex(number, static_cast<int>(slot));
    }
};

// Samples until the clock has moved by spanMs (either way) or the time-out.
std::vector<Sample> sampleWhilePlaying(const Session &s, int spanMs)
{
    const int start = s.playTime();
    return sampleWhile(s, [&](int ms) { return std::abs(ms - start) >= spanMs; });
}

// Backward play by key frames: every window on the same key frame, the one the clock passed
// last (within one frame).
bool inStepBackward(const Sample &s)
{
    for (int f : s.frames) {
        if (f < 0 || f % kGop != 0 || f != s.frames.front()) {
            return false;
        }
    }
    const int ts = s.frames.front() * kFrameMs;
    return ts > s.clockAfterMs - kFrameMs && ts <= s.clockMs + kGop * kFrameMs + kFrameMs;
}

// Fast forward by key frames: every window on a key frame that is due, and no window more
// than two frames of clock behind the next one (at four times the speed, the channels' 10 ms
// look at the clock is itself a frame), beyond the time the machine held the process back since
// the previous sample.
bool inStepKeyFrames(const Sample &s)
{
    const int heldMs =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(s.held).count());
    for (int f : s.frames) {
        if (f < 0 || f % kGop != 0) {
            return false;
        }
        const int dueMs = f * kFrameMs - 50;
        const int nextDueMs = (f + kGop) * kFrameMs - 50;
        if (dueMs > s.clockAfterMs + kFrameMs || nextDueMs < s.clockMs - 2 * kFrameMs - heldMs) {
            return false;
        }
    }
    return true;
}

TEST(Playback, FindsTheGroupAndPlaysItsChannelsInStep)
{
    const Found found = Card::get().search();
    EXPECT_STREQ(found.plugin, "libquillon_ombra.so");
    ASSERT_EQ(found.days.size(), 1u);
    EXPECT_EQ(found.days[0].nYear, 2015);
    ASSERT_EQ(found.groups.size(), 1u);
    ASSERT_EQ(found.groups[0].nCount, 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(fs::path(found.groups[0].szPath[c]), fs::path(Card::get().paths()[c]));
        EXPECT_EQ(found.groups[0].nChannel[c], c);
    }

    Session s;
    ASSERT_EQ(s.openResult, 0);
    int width = -1;
    int height = -1;
    EXPECT_EQ(CORVANE_GetVideoSize(s.handle, 0, &width, &height), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    QUILLON_FILEINFO info{};
    ASSERT_EQ(CORVANE_GetFileInfo(s.handle, &info), 0);
    // Packed 64-bit fields: compared by value.
    const std::int64_t infoBegin = info.llBegin;
    const std::int64_t infoEnd = info.llEnd;
    EXPECT_EQ(infoBegin, static_cast<std::int64_t>(kBeginUs));
    EXPECT_EQ(info.nDuration, kSeconds * 1000);
    EXPECT_EQ(infoEnd, static_cast<std::int64_t>(kBeginUs + kSeconds * 1000000ull));

    ASSERT_EQ(CORVANE_Play(s.handle), 0);
    ASSERT_TRUE(s.waitForPictures(3));
    // The display was set up once per channel, before its first picture.
    std::vector<WPARAM> setUps = s.notices.messageParams(kInitDrawMessage);
    std::sort(setUps.begin(), setUps.end());
    EXPECT_EQ(setUps, (std::vector<WPARAM>{0, 1, 2, 3}));
    EXPECT_EQ(CORVANE_GetVideoSize(s.handle, 2, &width, &height), 0);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    // Each channel's thread gives way to the thread that drives the program.
    std::vector<int> niceness;
    for (const int thread : threadIdsNamed("player")) {
        niceness.push_back(getpriority(PRIO_PROCESS, static_cast<id_t>(thread)));
    }
    EXPECT_EQ(niceness, std::vector<int>(4, std::min(getpriority(PRIO_PROCESS, 0) + 2, 19)));

    {
        SCOPED_TRACE("rate 0: one second a second");
        const std::vector<Sample> samples = sampleWhilePlaying(s, 1000);
        expectMostlyInStep(samples, inStep);
        expectRealSpeed(samples, 1.0);
    }
    {
        SCOPED_TRACE("rate 15: 1.5 times, every frame");
        ASSERT_EQ(CORVANE_SetPlayRate(s.handle, 15), 0);
        const std::vector<Sample> samples = sampleWhilePlaying(s, 1500);
        expectMostlyInStep(samples, inStep, 200, 1.5);
        expectRealSpeed(samples, 1.5);
    }
    {
        SCOPED_TRACE("rate -1: half speed");
        ASSERT_EQ(CORVANE_SetPlayRate(s.handle, -1), 0);
        ASSERT_TRUE(s.waitForPictures(2));
        const std::vector<Sample> samples = sampleWhilePlaying(s, 500);
        expectMostlyInStep(samples, inStep);
        expectRealSpeed(samples, 0.5);
    }
    {
        SCOPED_TRACE("rate 3: four times, key frames only");
        ASSERT_EQ(CORVANE_SetPlayRate(s.handle, 3), 0);
        // The frames read ahead at the old rate go first.
        const int from = s.playTime();
        ASSERT_TRUE(s.waitForPlayTime([&](int ms) { return ms > from + 2 * kGop * kFrameMs; }));
        const std::vector<Sample> samples = sampleWhilePlaying(s, 1000);
        expectMostlyInStep(samples, inStepKeyFrames, kGop * kFrameMs + 200, 4.0);
        expectRealSpeed(samples, 4.0, kGop);
    }
    {
        SCOPED_TRACE("after a seek to 7 s");
        ASSERT_EQ(CORVANE_SetPlayRate(s.handle, 0), 0);
        ASSERT_EQ(CORVANE_SetPlayTime(s.handle, 7000), 0);
        EXPECT_GE(s.playTime(), 7000);
        ASSERT_TRUE(s.waitForPictures(2));
        const std::vector<Sample> samples = sampleWhilePlaying(s, 1000);
        expectMostlyInStep(samples, inStep);
        expectRealSpeed(samples, 1.0);
        EXPECT_GE(samples.front().frames.front(), 7000 / kFrameMs - 2);
    }
    {
        SCOPED_TRACE("backwards by key frames");
        ASSERT_EQ(CORVANE_SetFrameMode(s.handle, 1), 0);
        // The frames read ahead forwards go first; then the key frames come back one by one.
        const int from = s.playTime();
        ASSERT_TRUE(s.waitForPlayTime([&](int ms) { return ms < from - 2 * kGop * kFrameMs; }));
        const std::vector<Sample> samples = sampleWhilePlaying(s, 1500);
        expectMostlyInStep(samples, inStepBackward, kGop * kFrameMs + 200);
        expectRealSpeed(samples, -1.0, kGop);
    }
}

TEST(Playback, PauseHoldsThePicturesAndAStepAdvancesOneFrame)
{
    Session s;
    ASSERT_EQ(s.openResult, 0);
    ASSERT_EQ(CORVANE_Play(s.handle), 0);
    ASSERT_TRUE(s.waitForPlayTime([](int ms) { return ms >= 600; }));
    ASSERT_EQ(CORVANE_Pause(s.handle, 1), 0);
    EXPECT_EQ(CORVANE_IsPause(s.handle), 1);
    const int pausedAt = s.playTime();

    // Every channel comes to the picture the paused clock makes due (a channel the machine held
    // back shows the pictures it was late for first) and stays there: paused channels draw it
    // again every half second, and two such redraws later nothing else has come.
    const std::vector<int> held(s.windows.size(), dueFrame(pausedAt));
    ASSERT_TRUE(s.waitForFrame(held[0], 10s))
            << "paused at " << pausedAt << " ms, frames "
            << ::testing::PrintToString(s.latestFrames());
    ASSERT_TRUE(s.waitForPictures(2));
    EXPECT_EQ(s.latestFrames(), held);
    EXPECT_EQ(s.playTime(), pausedAt);

    for (int step = 1; step <= 2; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_EQ(CORVANE_PlayOneFrame(s.handle, 0, 2), 0);
        const std::vector<int> expected(held.size(), held[0] + step);
        ASSERT_TRUE(PresentSignal::instance().waitUntil(
                [&] { return s.latestFrames() == expected; }, 10s))
                << "frames " << ::testing::PrintToString(s.latestFrames());
        // The next pictures are redraws of the same frame: one step, one frame.
        ASSERT_TRUE(s.waitForPictures(1));
        EXPECT_EQ(s.latestFrames(), expected);
        EXPECT_EQ(CORVANE_IsPause(s.handle), 1);
    }

    ASSERT_EQ(CORVANE_Pause(s.handle, 0), 0);
    ASSERT_TRUE(s.waitForPlayTime([](int ms) { return ms > 2500; }));

    // A seek backwards while paused: every channel shows the pictures from the key frame at or
    // before the time on, comes to the picture of the paused clock and stays there; none plays
    // on against the clock from before the seek.
    ASSERT_EQ(CORVANE_Pause(s.handle, 1), 0);
    ASSERT_EQ(CORVANE_SetPlayTime(s.handle, 1000), 0);
    EXPECT_EQ(s.playTime(), 1000);
    for (int f : s.latestFrames()) {
        EXPECT_GE(f, 1000 / kFrameMs / kGop * kGop);
        EXPECT_LE(f, dueFrame(1000));
    }
    const std::vector<int> sought(s.windows.size(), dueFrame(1000));
    ASSERT_TRUE(s.waitForFrame(sought[0], 10s))
            << "frames " << ::testing::PrintToString(s.latestFrames());
    ASSERT_TRUE(s.waitForPictures(2));
    EXPECT_EQ(s.latestFrames(), sought);
}

// Channels decode a few pictures ahead of the clock while they play: a pause leaves the picture
// on screen as the one kept for still pictures, and a picture made ahead before the display's
// settings changed is shown with the new settings.
TEST(Playback, PicturesDecodedAheadFollowThePauseAndTheDisplaysSettings)
{
    Session s;
    ASSERT_EQ(s.openResult, 0);
    ASSERT_EQ(CORVANE_Play(s.handle), 0);
    const fs::path out = Card::get().scratch("ahead");
    std::vector<int> held;
    // Paused at a few places, so that some pause finds pictures made ahead.
    for (int pauseAt : {700, 1130, 1590}) {
        SCOPED_TRACE("paused at " + std::to_string(pauseAt) + " ms");
        if (pauseAt > 700) {
            ASSERT_EQ(CORVANE_Pause(s.handle, 0), 0);
        }
        ASSERT_TRUE(s.waitForPlayTime([&](int ms) { return ms >= pauseAt; }));
        ASSERT_EQ(CORVANE_Pause(s.handle, 1), 0);
        const int pausedAt = s.playTime();
        // Still pictures are taken once every channel shows the paused clock's picture and has
        // drawn it again: a channel keeps a picture for them just after showing it, and the
        // redraw comes after that.
        held.assign(s.windows.size(), dueFrame(pausedAt));
        ASSERT_TRUE(s.waitForFrame(held[0], 10s))
                << "paused at " << pausedAt << " ms, frames "
                << ::testing::PrintToString(s.latestFrames());
        ASSERT_TRUE(s.waitForPictures(1));
        ASSERT_EQ(s.latestFrames(), held);
        for (int c = 0; c < static_cast<int>(held.size()); ++c) {
            const fs::path bmp = out / ("paused" + std::to_string(c) + ".bmp");
            ASSERT_EQ(CORVANE_CaptureBMP(s.handle, c, bmp.c_str()), 0);
            EXPECT_EQ(frameIndex(frameNumberOfBmp(bmp), c), held[c]) << "channel " << c;
        }
    }
    for (int c = 0; c < static_cast<int>(held.size()); ++c) {
        // Turned upside down, the picture's number can no longer be read.
        ASSERT_EQ(CORVANE_SetMirrorMode(s.handle, c, 2), 0);
    }
    ASSERT_TRUE(s.waitForPictures(2));
    std::vector<std::size_t> resumedAt;
    for (const auto &window : s.windows) {
        resumedAt.push_back(window->count());
    }
    ASSERT_EQ(CORVANE_Pause(s.handle, 0), 0);
    ASSERT_TRUE(s.waitForPictures(8));
    for (std::size_t c = 0; c < s.windows.size(); ++c) {
        const std::vector<Presented> history = s.windows[c]->history();
        for (std::size_t i = resumedAt[c]; i < history.size(); ++i) {
            EXPECT_EQ(history[i].number, -1)
                    << "window " << c << ", picture " << i - resumedAt[c] << " not turned";
        }
    }
    for (int c = 0; c < static_cast<int>(held.size()); ++c) {
        ASSERT_EQ(CORVANE_SetMirrorMode(s.handle, c, 0), 0);
    }
    ASSERT_TRUE(PresentSignal::instance().waitUntil(
            [&] {
                const std::vector<int> now = s.latestFrames();
                return std::all_of(now.begin(), now.end(), [&](int f) { return f > held[0]; });
            },
            10s))
            << "frames " << ::testing::PrintToString(s.latestFrames());
}

// A seek forwards or backwards while playing: the sought picture shows at once, no picture read
// or decoded before the seek comes after it, and play goes on in step from there.
TEST(Playback, ASeekWhilePlayingShowsTheSoughtPictureAndNothingFromBefore)
{
    Session s;
    ASSERT_EQ(s.openResult, 0);
    ASSERT_EQ(CORVANE_Play(s.handle), 0);
    ASSERT_TRUE(s.waitForPlayTime([](int ms) { return ms >= 1000; }));
    for (int target : {6000, 2000, 9000}) {
        SCOPED_TRACE("seek to " + std::to_string(target) + " ms");
        ASSERT_EQ(CORVANE_SetPlayTime(s.handle, target), 0);
        std::vector<std::size_t> shownAt;
        const std::vector<int> sought = s.latestFrames();
        for (const auto &window : s.windows) {
            shownAt.push_back(window->count());
        }
        for (int f : sought) {
            // The pictures from the key frame at or before the time on.
            EXPECT_GE(f, target / kFrameMs / kGop * kGop);
            EXPECT_LE(f, target / kFrameMs + kGop);
        }
        ASSERT_TRUE(s.waitForPictures(kGop + 2));
        for (std::size_t c = 0; c < s.windows.size(); ++c) {
            const std::vector<Presented> history = s.windows[c]->history();
            int previous = sought[c];
            for (std::size_t i = shownAt[c]; i < history.size(); ++i) {
                const int f = frameIndex(history[i].number, static_cast<int>(c));
                EXPECT_GE(f, previous) << "window " << c << ", picture " << i - shownAt[c];
                previous = std::max(previous, f);
            }
        }
        const std::vector<Sample> samples = sampleWhilePlaying(s, 600);
        expectMostlyInStep(samples, inStep);
    }
}

// Goertzel: the power of one frequency in the samples.
double powerAt(const std::vector<std::int16_t> &samples, double hz, int rate)
{
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::int16_t x : samples) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The sound without its silent start and end (the device plays silence until sound arrives).
std::vector<std::int16_t> trimmed(const std::vector<std::int16_t> &samples)
{
    const auto loud = [](std::int16_t x) { return std::abs(x) > 2000; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    return first < last ? std::vector<std::int16_t>(first, last) : std::vector<std::int16_t>{};
}

TEST(Playback, SoundComesOnlyFromTheSelectedChannel)
{
    Card::get();
    const fs::path folder = Card::get().scratch("sound");
    // Read by the display library when it opens a sound device.
    ::setenv("TESSARO_AUDIO_WAV", (folder / "wave%d.wav").c_str(), 1);
    {
        Session s;
        ASSERT_EQ(s.openResult, 0);
        ASSERT_EQ(CORVANE_Play(s.handle), 0);
        ASSERT_TRUE(s.waitForPictures(2));
        EXPECT_TRUE(soundFiles(folder).empty()); // no channel sounds before one is chosen

        for (int channel : {2, 0}) {
            ASSERT_EQ(CORVANE_PlaySound(s.handle, channel), 0);
            const int from = s.playTime();
            ASSERT_TRUE(s.waitForPlayTime([&](int ms) { return ms >= from + 1500; }));
        }
        ASSERT_EQ(CORVANE_StopSound(s.handle), 0);
    }
    ::unsetenv("TESSARO_AUDIO_WAV");

    const std::vector<fs::path> files = soundFiles(folder);
    ASSERT_EQ(files.size(), 2u); // one device per switch-on, none for the silent channels
    const int channels[] = {2, 0};
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].string());
        const std::vector<std::int16_t> sound = trimmed(ffmpegDecodeSound({}, files[i]));
        ASSERT_GE(sound.size(), 8000u); // at least a second of it
        const std::vector<std::int16_t> run = longestSounding(sound);
        ASSERT_GE(run.size(), 2000u);
        EXPECT_NEAR(measureToneHz(run, 8000), toneHz(channels[i]), toneHz(channels[i]) * 0.03);
        const double own = powerAt(sound, toneHz(channels[i]), 8000);
        for (int other = 0; other < 4; ++other) {
            if (other != channels[i]) {
                EXPECT_LT(powerAt(sound, toneHz(other), 8000), own / 100) << "tone of " << other;
            }
        }
    }
}

TEST(Playback, SideDataArrivesInTimeOrderWithTheRecordedFixes)
{
    Session s;
    ASSERT_EQ(s.openResult, 0);
    QUILLON_GPSINFO first{};
    EXPECT_EQ(CORVANE_ReadFirstGPSInfo(s.handle, 1, 500, &first), 0);
    EXPECT_EQ(first.nValid, 1);
    EXPECT_NEAR(first.dLatitude, latitudeOf(1, kSidePhase), 1e-7);
    EXPECT_NEAR(first.dLongitude, longitudeOf(1), 1e-7);
    EXPECT_EQ(CORVANE_ReadFirstGPSInfo(s.handle, 1, 1, &first), 1); // a picture, no side data

    SideLog log;
    ASSERT_EQ(CORVANE_SetBFrameCallBack(s.handle, &log, collectSideData), 0);
    ASSERT_EQ(CORVANE_Play(s.handle), 0);
    ASSERT_TRUE(s.waitForPlayTime([](int ms) { return ms >= 2500; }));
    ASSERT_EQ(CORVANE_Stop(s.handle), 0);

    std::lock_guard<std::mutex> guard(log.lock);
    ASSERT_FALSE(log.records.empty());
    std::vector<int> frames;
    for (std::size_t i = 0; i < log.records.size(); ++i) {
        const SideData &r = log.records[i];
        SCOPED_TRACE("record " + std::to_string(i));
        if (i > 0) {
            EXPECT_GT(r.ts, log.records[i - 1].ts);
        }
        ASSERT_GE(r.ts, kBeginUs);
        ASSERT_EQ((r.ts - kBeginUs) % (kFrameMs * 1000), 0u);
        const int frame = static_cast<int>((r.ts - kBeginUs) / (kFrameMs * 1000));
        frames.push_back(frame);
        EXPECT_EQ(frame % kSideEvery, kSidePhase);
        EXPECT_EQ(r.flags, QUILLON_SIDE_GPS);
        EXPECT_EQ(r.gps.nValid, 1);
        EXPECT_NEAR(r.gps.dLatitude, latitudeOf(r.slot, frame), 1e-7);
        EXPECT_NEAR(r.gps.dLongitude, longitudeOf(r.slot), 1e-7);
        EXPECT_EQ(r.gps.wCourse, courseOf(frame));
    }
    // One time line for all channels: each recorded moment once, none left out.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], kSidePhase + kSideEvery * static_cast<int>(i));
    }
    EXPECT_GE(frames.back(), 2000 / kFrameMs);
}

TEST(Playback, ReadingAllSideDataDeliversEachMomentOnce)
{
    Session s;
    ASSERT_EQ(s.openResult, 0);
    SideLog log;
    ASSERT_EQ(CORVANE_SetBFrameCallBack(s.handle, &log, collectSideData), 0);
    ASSERT_EQ(CORVANE_ReadInfoFrame(s.handle), 0); // on this thread, to the end of every file
    std::lock_guard<std::mutex> guard(log.lock);
    // The channels share their moments: the first channel's records are the ones delivered.
    ASSERT_EQ(log.records.size(), std::size_t{kSeconds * 1000 / kFrameMs / kSideEvery});
    for (std::size_t i = 0; i < log.records.size(); ++i) {
        const SideData &r = log.records[i];
        const int frame = kSidePhase + kSideEvery * static_cast<int>(i);
        EXPECT_EQ(r.slot, 0);
        // Read on its own, a record is stamped by the number of pictures before it, its own
        // picture included.
        EXPECT_EQ(r.ts, kBeginUs + std::uint64_t(frame + 1) * kFrameMs * 1000);
        EXPECT_NEAR(r.gps.dLatitude, latitudeOf(0, frame), 1e-7);
    }
}

TEST(Playback, TheEndOfTheSetIsReportedOnce)
{
    Session s;
    ASSERT_EQ(s.openResult, 0);
    EndLog log;
    ASSERT_EQ(CORVANE_SetEndCallBack(s.handle, &log, countEnd), 0);
    ASSERT_EQ(CORVANE_SetPlayTime(s.handle, (kSeconds - 2) * 1000), 0);
    tsr::test::RunQueueWatch watch;
    ASSERT_EQ(CORVANE_Play(s.handle), 0); // resumes at the sought time
    const auto calls = [&] {
        std::lock_guard<std::mutex> guard(log.lock);
        return log.calls;
    };
    ASSERT_TRUE(PresentSignal::instance().waitUntil([&] { return calls() > 0; }, 20s));
    // The clock stops once the report has been made.
    const int endedAt = s.waitForStandingClock();
    // The clock runs on real time: it may pass the end by as long as the machine kept the
    // engine's threads from running before they reported it.
    const auto heldMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(watch.longestWaitSinceLast())
                    .count();
    EXPECT_GE(endedAt, (kSeconds - 2) * 1000);
    EXPECT_LE(endedAt, kSeconds * 1000 + heldMs) << "held back " << heldMs << " ms";

    // A second of redraws later: still one report, and the clock stands.
    ASSERT_TRUE(s.waitForPictures(2));
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(log.reason, 0);
    EXPECT_EQ(s.playTime(), endedAt);

    // A seek back re-arms it: the clock runs on from the sought place.
    ASSERT_EQ(CORVANE_SetPlayTime(s.handle, 1000), 0);
    EXPECT_TRUE(s.waitForPlayTime([](int ms) { return ms >= 1300; }));
    EXPECT_LT(s.playTime(), 5000);
    EXPECT_EQ(calls(), 1);
}

TEST(Playback, FirstPicturesAndStillPictures)
{
    Session s;
    ASSERT_EQ(s.openResult, 0);
    const fs::path out = Card::get().scratch("stills");
    EXPECT_EQ(CORVANE_CaptureBMP(s.handle, 0, (out / "none.bmp").c_str()), 1);
    EXPECT_FALSE(fs::exists(out / "none.bmp"));

    ASSERT_EQ(CORVANE_PlayFirstFrame(s.handle), 0);
    // Drawn on this thread before the call returned.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(s.windows[c]->latest().number, c * kChannelNumberBase) << "channel " << c;
    }
    EXPECT_EQ(s.notices.messageParams(kInitDrawMessage).size(), 4u);

    const fs::path bmp = out / "one.bmp";
    ASSERT_EQ(CORVANE_CaptureBMP(s.handle, 1, bmp.c_str()), 0);
    EXPECT_EQ(fs::file_size(bmp), 54u + kWidth * 3 * kHeight);
    EXPECT_EQ(frameNumberOfBmp(bmp), 1 * kChannelNumberBase);
    const fs::path jpeg = out / "three.jpg";
    ASSERT_EQ(CORVANE_CaptureJPEG(s.handle, 3, jpeg.c_str()), 0);
    for (const auto &[path, number] :
         {std::pair{bmp, 1 * kChannelNumberBase}, std::pair{jpeg, 3 * kChannelNumberBase}}) {
        SCOPED_TRACE(path.string());
        const std::vector<std::uint8_t> yuv = ffmpegDecodeYuv420({}, path);
        ASSERT_EQ(yuv.size(), std::size_t{kWidth} * kHeight * 3 / 2);
        EXPECT_EQ(readFrameNumber(yuv.data(), kWidth, kWidth, kHeight), number);
    }

    EXPECT_EQ(CORVANE_CaptureJPEG(s.handle, 5, (out / "empty.jpg").c_str()), 1);
    EXPECT_EQ(CORVANE_CaptureBMP(s.handle, 10, (out / "bad.bmp").c_str()), 1);
    EXPECT_EQ(CORVANE_CaptureBMP(s.handle, 0, (out / "missing/dir/x.bmp").c_str()), 1);
}

TEST(Playback, ChannelsAndTextsOfAnOpenHandle)
{
    Session s;
    ASSERT_EQ(s.openResult, 0);
    char text[128];
    ASSERT_EQ(CORVANE_GetFileInfoEx(s.handle, text), 0);
    EXPECT_EQ(std::string(text), "20150109104929,12000,0,0," + std::to_string(kBeginUs) + "," +
                                         std::to_string(kBeginUs + kSeconds * 1000000ull));
    // The plug-in's own answer: its terminal block is never marked valid.
    QUILLON_TERMINALINFO terminal{};
    EXPECT_EQ(CORVANE_GetTerminalInfo(s.handle, &terminal), 1);

    struct Case {
        const char *name;
        std::function<int()> call;
        int expected;
    };

    int w = 0;
    int h = 0;
    const RECT rect{0, 0, 10, 10};
    const Case cases[] = {
            {"size of slot 3", [&] { return CORVANE_GetVideoSize(s.handle, 3, &w, &h); }, 0},
            {"size of empty slot 4", [&] { return CORVANE_GetVideoSize(s.handle, 4, &w, &h); }, 1},
            {"size of slot 10", [&] { return CORVANE_GetVideoSize(s.handle, 10, &w, &h); }, 1},
            {"size of slot -1", [&] { return CORVANE_GetVideoSize(s.handle, -1, &w, &h); }, 1},
            {"text on every channel",
             [&] { return CORVANE_ShowOSDText(s.handle, -1, 0, "plate", 10, 10, 0, 0xFF); }, 0},
            {"text on slot 2",
             [&] { return CORVANE_ShowOSDText(s.handle, 2, 1, "x", 10, 10, 0, 0xFF); }, 0},
            {"text on empty slot",
             [&] { return CORVANE_ShowOSDText(s.handle, 6, 1, "x", 10, 10, 0, 0xFF); }, 1},
            {"text on slot -2",
             [&] { return CORVANE_ShowOSDText(s.handle, -2, 1, "x", 10, 10, 0, 0xFF); }, 1},
            {"text on line 9 refused by the display",
             [&] { return CORVANE_ShowOSDText(s.handle, 1, 9, "x", 10, 10, 0, 0xFF); }, 1},
            {"mirror slot 1", [&] { return CORVANE_SetMirrorMode(s.handle, 1, 1); }, 0},
            {"mirror empty slot", [&] { return CORVANE_SetMirrorMode(s.handle, 7, 1); }, 1},
            {"play rectangle", [&] { return CORVANE_SetPlayRect(s.handle, 0, &rect); }, 0},
            {"play rectangle slot 11", [&] { return CORVANE_SetPlayRect(s.handle, 11, &rect); }, 1},
            {"zoom", [&] { return CORVANE_SetZoom(s.handle, 0, 500, 500, 2); }, 0},
            {"zoom empty slot", [&] { return CORVANE_SetZoom(s.handle, 9, 500, 500, 2); }, 1},
            {"mosaic", [&] { return CORVANE_SetMosaics(s.handle, 0, 10, 10, 200, 200); }, 0},
            {"sound on slot 3", [&] { return CORVANE_PlaySound(s.handle, 3); }, 0},
            {"sound on empty slot", [&] { return CORVANE_PlaySound(s.handle, 8); }, 1},
            {"main channel 1", [&] { return CORVANE_SetPlayMode(s.handle, 1, 0); }, 0},
            {"main channel 12", [&] { return CORVANE_SetPlayMode(s.handle, 12, 0); }, 1},
            {"minimum rate 3", [&] { return CORVANE_SetMinPlayRate(s.handle, 3); }, 0},
            {"minimum rate 7", [&] { return CORVANE_SetMinPlayRate(s.handle, 7); }, 1},
            {"step of an empty slot", [&] { return CORVANE_PlayOneFrame(s.handle, 5, 2); }, 1},
            {"volume", [&] { return CORVANE_SetVolume(s.handle, 40); }, 0},
            {"one by one 0", [&] { return CORVANE_PlayOneByOne(0); }, 1},
            {"one by one 1", [&] { return CORVANE_PlayOneByOne(1); }, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.name;
    }
}

// Every export that takes a handle, with the handle given.
struct HandleCase {
    const char *name;
    std::function<int(CMulPlay *)> call;
    int expected;
};

std::vector<HandleCase> handleCases(int *out, QUILLON_FILEINFO *info, char *text,
                                    QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *io,
                                    QUILLON_GPSINFO *gps)
{
    const RECT rect{0, 0, 1, 1};
    return {
            {"CloseFile", [](CMulPlay *h) { return CORVANE_CloseFile(h); }, 1},
            {"SetMsgInitDraw", [](CMulPlay *h) { return CORVANE_SetMsgInitDraw(h, nullptr, 1); },
             1},
            {"GetVideoSize", [=](CMulPlay *h) { return CORVANE_GetVideoSize(h, 0, out, out); }, 1},
            {"GetFileInfo", [=](CMulPlay *h) { return CORVANE_GetFileInfo(h, info); }, 1},
            {"GetFileInfoEx", [=](CMulPlay *h) { return CORVANE_GetFileInfoEx(h, text); }, 1},
            {"GetTerminalInfo", [=](CMulPlay *h) { return CORVANE_GetTerminalInfo(h, terminal); },
             1},
            {"GetIOName", [=](CMulPlay *h) { return CORVANE_GetIOName(h, io); }, 1},
            {"ReadFirstGPSInfo",
             [=](CMulPlay *h) { return CORVANE_ReadFirstGPSInfo(h, 0, 10, gps); }, 1},
            {"ReadInfoFrame", [](CMulPlay *h) { return CORVANE_ReadInfoFrame(h); }, 1},
            {"Play", [](CMulPlay *h) { return CORVANE_Play(h); }, 1},
            {"Stop", [](CMulPlay *h) { return CORVANE_Stop(h); }, 1},
            {"Pause", [](CMulPlay *h) { return CORVANE_Pause(h, 1); }, 1},
            {"IsPause", [](CMulPlay *h) { return CORVANE_IsPause(h); }, 0},
            {"SetPlayRate", [](CMulPlay *h) { return CORVANE_SetPlayRate(h, 2); }, 1},
            {"SetMinPlayRate", [](CMulPlay *h) { return CORVANE_SetMinPlayRate(h, 2); }, 1},
            {"SetPlayMode", [](CMulPlay *h) { return CORVANE_SetPlayMode(h, 0, 1); }, 1},
            {"SetFrameMode", [](CMulPlay *h) { return CORVANE_SetFrameMode(h, 1); }, 1},
            {"GetPlayTime", [=](CMulPlay *h) { return CORVANE_GetPlayTime(h, out); }, 1},
            {"SetPlayTime", [](CMulPlay *h) { return CORVANE_SetPlayTime(h, 100); }, 1},
            {"PlayFirstFrame", [](CMulPlay *h) { return CORVANE_PlayFirstFrame(h); }, 1},
            {"PlayOneFrame", [](CMulPlay *h) { return CORVANE_PlayOneFrame(h, 0, 2); }, 1},
            {"PlaySound", [](CMulPlay *h) { return CORVANE_PlaySound(h, 0); }, 1},
            {"StopSound", [](CMulPlay *h) { return CORVANE_StopSound(h); }, 1},
            {"SetVolume", [](CMulPlay *h) { return CORVANE_SetVolume(h, 50); }, 1},
            {"AdjustedWnd", [](CMulPlay *h) { return CORVANE_AdjustedWnd(h); }, 1},
            {"ShowOSDText",
             [](CMulPlay *h) { return CORVANE_ShowOSDText(h, -1, 0, "x", 0, 0, 0, 0); }, 1},
            {"SetDisplayCallBack",
             [](CMulPlay *h) { return CORVANE_SetDisplayCallBack(h, nullptr, nullptr); }, 1},
            {"SetDecCallBack",
             [](CMulPlay *h) { return CORVANE_SetDecCallBack(h, nullptr, nullptr); }, 0},
            {"SetPlayRect", [=](CMulPlay *h) { return CORVANE_SetPlayRect(h, 0, &rect); }, 1},
            {"SetMirrorMode", [](CMulPlay *h) { return CORVANE_SetMirrorMode(h, 0, 1); }, 1},
            {"SetZoom", [](CMulPlay *h) { return CORVANE_SetZoom(h, 0, 1, 1, 2); }, 1},
            {"SetMosaics", [](CMulPlay *h) { return CORVANE_SetMosaics(h, 0, 0, 0, 9, 9); }, 1},
            {"SetRClickPt", [](CMulPlay *h) { return CORVANE_SetRClickPt(h, 0, 1, 1); }, 1},
            {"UpdateMosaics", [](CMulPlay *h) { return CORVANE_UpdateMosaics(h, 0, 1); }, 1},
            {"SetOffsetStart", [](CMulPlay *h) { return CORVANE_SetOffsetStart(h, 0, 1, 1, 1); },
             1},
            {"SetOffsetEnd", [](CMulPlay *h) { return CORVANE_SetOffsetEnd(h, 0, 1, 1); }, 1},
            {"CaptureBMP", [](CMulPlay *h) { return CORVANE_CaptureBMP(h, 0, "/tmp/x.bmp"); }, 1},
            {"CaptureJPEG", [](CMulPlay *h) { return CORVANE_CaptureJPEG(h, 0, "/tmp/x.jpg"); }, 1},
            {"SetBFrameCallBack",
             [](CMulPlay *h) { return CORVANE_SetBFrameCallBack(h, nullptr, nullptr); }, 1},
            {"SetEndCallBack",
             [](CMulPlay *h) { return CORVANE_SetEndCallBack(h, nullptr, nullptr); }, 1},
    };
}

TEST(Playback, NullAndClosedHandlesAnswerWithoutTouchingTheirOutputs)
{
    Session opened;
    ASSERT_EQ(opened.openResult, 0);
    CMulPlay *closed = opened.handle;
    ASSERT_EQ(CORVANE_CloseFile(closed), 0);
    opened.handle = nullptr;

    for (CMulPlay *handle : {static_cast<CMulPlay *>(nullptr), closed}) {
        SCOPED_TRACE(handle == nullptr ? "null handle" : "closed handle");
        int out = 77;
        QUILLON_FILEINFO info;
        std::memset(&info, 0x5A, sizeof info);
        char text[128];
        std::memset(text, 0x5A, sizeof text);
        QUILLON_TERMINALINFO terminal;
        std::memset(&terminal, 0x5A, sizeof terminal);
        QUILLON_IONAME io;
        std::memset(&io, 0x5A, sizeof io);
        QUILLON_GPSINFO gps;
        std::memset(&gps, 0x5A, sizeof gps);
        for (const HandleCase &c : handleCases(&out, &info, text, &terminal, &io, &gps)) {
            EXPECT_EQ(c.call(handle), c.expected) << c.name;
        }
        EXPECT_EQ(out, 77);
        const auto untouched = [](const void *p, std::size_t n) {
            const auto *b = static_cast<const std::uint8_t *>(p);
            return std::all_of(b, b + n, [](std::uint8_t x) { return x == 0x5A; });
        };
        EXPECT_TRUE(untouched(&info, sizeof info));
        EXPECT_TRUE(untouched(text, sizeof text));
        EXPECT_TRUE(untouched(&terminal, sizeof terminal));
        EXPECT_TRUE(untouched(&io, sizeof io));
        EXPECT_TRUE(untouched(&gps, sizeof gps));
    }
}

TEST(Playback, OpensOnlyWhatAHandleHolds)
{
    const Found found = Card::get().search();
    ASSERT_EQ(found.groups.size(), 1u);
    // Eleven files: four real ones and their copies.
    char names[QUILLON_MAX_CHANNELS][MAX_PATH] = {};
    int channels[QUILLON_MAX_CHANNELS] = {};
    HWND windows[QUILLON_MAX_CHANNELS] = {};
    for (int i = 0; i < 11; ++i) {
        std::strcpy(names[i], found.groups[0].szPath[i % 4]);
        channels[i] = i % 4;
    }
    CMulPlay *handle = nullptr;
    EXPECT_EQ(CORVANE_OpenFile(found.plugin, names, channels, windows, 11, nullptr, 0, 0, &handle),
              1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(CORVANE_OpenFile(found.plugin, names, channels, windows, 0, nullptr, 0, 0, &handle),
              1);
    EXPECT_EQ(CORVANE_OpenFile("libquillon_OMBRA.so", names, channels, windows, 1, nullptr, 0, 0,
                               &handle),
              1);
    std::strcpy(names[1], (Card::get().folder() / "missing.avi").c_str());
    // A group of nothing but a missing file: its code, and no handle.
    EXPECT_EQ(
            CORVANE_OpenFile(found.plugin, names + 1, channels, windows, 1, nullptr, 0, 0, &handle),
            1);
    EXPECT_EQ(handle, nullptr);
    std::strcpy(names[1], found.groups[0].szPath[1]);
    ASSERT_EQ(CORVANE_OpenFile(found.plugin, names, channels, windows, 10, nullptr, 0, 0, &handle),
              0);
    ASSERT_NE(handle, nullptr);
    int w = 0;
    int h = 0;
    EXPECT_EQ(CORVANE_GetVideoSize(handle, 9, &w, &h), 0);
    EXPECT_EQ(CORVANE_CloseFile(handle), 0);

    // The text form: three lists.
    const std::string nameList =
            std::string(found.groups[0].szPath[0]) + ";" + found.groups[0].szPath[1] + ";";
    EXPECT_EQ(CORVANE_OpenFileEx(found.plugin, nameList.c_str(), "0;1", "0;0", 3, &handle), 1);
    EXPECT_EQ(CORVANE_OpenFileEx(found.plugin, nameList.c_str(), "0;x", "0;0", 2, &handle), 1);
    EXPECT_EQ(CORVANE_OpenFileEx(found.plugin, nullptr, "0;1", "0;0", 2, &handle), 1);
    ASSERT_EQ(CORVANE_OpenFileEx(found.plugin, nameList.c_str(), "0;1", "0;0", 2, &handle), 0);
    QUILLON_FILEINFO info{};
    EXPECT_EQ(CORVANE_GetFileInfo(handle, &info), 0);
    EXPECT_EQ(info.nDuration, kSeconds * 1000);
    EXPECT_EQ(CORVANE_CloseFile(handle), 0);
}

// A file of the group that does not open (gone since the search) leaves its slot empty: the
// others open, tell the group's information and play to the end, which is reported.
TEST(Playback, AFileThatDoesNotOpenLeavesItsSlotEmptyAndTheOthersPlay)
{
    const Found found = Card::get().search();
    ASSERT_EQ(found.groups.size(), 1u);
    char names[2][MAX_PATH] = {};
    const int channels[2] = {0, 1};
    const HWND windows[2] = {};
    std::strcpy(names[0], (Card::get().folder() / "gone.avi").c_str());
    std::strcpy(names[1], found.groups[0].szPath[1]);
    CMulPlay *handle = nullptr;
    ASSERT_EQ(CORVANE_OpenFile(found.plugin, names, channels, windows, 2, nullptr, 0, 0, &handle),
              0);
    ASSERT_NE(handle, nullptr);
    int w = 0;
    int h = 0;
    EXPECT_EQ(CORVANE_GetVideoSize(handle, 0, &w, &h), 1);
    EXPECT_EQ(CORVANE_GetVideoSize(handle, 1, &w, &h), 0);
    QUILLON_FILEINFO info{};
    ASSERT_EQ(CORVANE_GetFileInfo(handle, &info), 0);
    EXPECT_EQ(info.nDuration, kSeconds * 1000);
    EXPECT_EQ(info.stStart.wYear, 2015);

    EndLog log;
    ASSERT_EQ(CORVANE_SetEndCallBack(handle, &log, countEnd), 0);
    ASSERT_EQ(CORVANE_SetPlayTime(handle, (kSeconds - 1) * 1000), 0);
    ASSERT_EQ(CORVANE_Play(handle), 0);
    EXPECT_TRUE(PresentSignal::instance().waitUntil(
            [&] {
                std::lock_guard<std::mutex> guard(log.lock);
                return log.calls > 0;
            },
            20s));
    EXPECT_EQ(CORVANE_CloseFile(handle), 0);
}

std::size_t entriesOf(const char *folder)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

void playOnce()
{
    Session s;
    ASSERT_EQ(s.openResult, 0);
    ASSERT_EQ(CORVANE_Play(s.handle), 0);
    ASSERT_EQ(CORVANE_PlaySound(s.handle, 1), 0);
    ASSERT_TRUE(s.waitForPictures(2));
    ASSERT_EQ(CORVANE_SetPlayRate(s.handle, 3), 0);
    ASSERT_EQ(CORVANE_SetPlayTime(s.handle, 4000), 0);
    ASSERT_EQ(CORVANE_Pause(s.handle, 1), 0);
}

TEST(Playback, OpenPlayAndCloseManyTimesLeavesNothingBehind)
{
    playOnce(); // the log file and the libraries' own one-time state
    const std::size_t threads = entriesOf("/proc/self/task");
    const std::size_t files = entriesOf("/proc/self/fd");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        playOnce();
    }
    EXPECT_EQ(entriesOf("/proc/self/task"), threads);
    EXPECT_EQ(entriesOf("/proc/self/fd"), files);
}

TEST(Playback, CloseWhileAnotherThreadCallsIn)
{
    const std::string still = (Card::get().scratch("stills") / "still.bmp").string();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Session s;
        ASSERT_EQ(s.openResult, 0);
        std::atomic<bool> called{false};
        // Reads the side data of every file, seeks and takes still pictures until the handle
        // answers as closed.
        std::thread caller([&] {
            for (int i = 0;; ++i) {
                const int slot = i % 4;
                CORVANE_ReadInfoFrame(s.handle);
                CORVANE_SetPlayTime(s.handle, (i % 10) * 1000);
                CORVANE_PlayFirstFrame(s.handle);
                CORVANE_CaptureBMP(s.handle, slot, still.c_str());
                int ms = 0;
                const bool open = CORVANE_GetPlayTime(s.handle, &ms) == 0;
                called = true;
                called.notify_all();
                if (!open) {
                    return;
                }
            }
        });
        called.wait(false);
        EXPECT_EQ(CORVANE_CloseFile(s.handle), 0);
        caller.join();
        EXPECT_EQ(CORVANE_CloseFile(s.handle), 1);
        s.handle = nullptr;
    }
}

// Closes the handle from its end callback.
struct EndClose {
    std::mutex lock;
    std::condition_variable changed;
    CMulPlay *handle = nullptr;
    int closed = -1;
    int closedAgain = -1;
    int calls = 0;
};

int STDCALL closeAtEnd(int, void *user)
{
    auto *c = static_cast<EndClose *>(user);
    std::lock_guard<std::mutex> guard(c->lock);
    if (++c->calls == 1) {
        c->closed = CORVANE_CloseFile(c->handle);
        c->closedAgain = CORVANE_CloseFile(c->handle);
    }
    c->changed.notify_all();
    return 0;
}

TEST(Playback, TheEndCallbackClosesTheHandle)
{
    Session s;
    ASSERT_EQ(s.openResult, 0);
    EndClose c;
    c.handle = s.handle;
    ASSERT_EQ(CORVANE_SetEndCallBack(s.handle, &c, closeAtEnd), 0);
    ASSERT_EQ(CORVANE_SetPlayTime(s.handle, (kSeconds - 1) * 1000), 0);
    ASSERT_EQ(CORVANE_Play(s.handle), 0);
    std::unique_lock<std::mutex> hold(c.lock);
    ASSERT_TRUE(c.changed.wait_for(hold, 20s, [&] { return c.calls > 0; }));
    EXPECT_EQ(c.closed, 0);
    EXPECT_EQ(c.closedAgain, 1);
    int ms = 0;
    EXPECT_EQ(CORVANE_GetPlayTime(s.handle, &ms), 1);
    s.handle = nullptr;
}

} // namespace
