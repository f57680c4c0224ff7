// The playback handle without its threads: the clock driven step by step with an injected tick
// (rates, modes, pause, the end of the set), the key-frame choice, the side-data time line, and
// opening groups (slots, begin and length) on fake and real recordings.

#include "CLogWriter.h"
#include "CMulPlay.h"
#include "CPlayer.h"
#include "CQuillonMgr.h"
#include "OmbraRecordingWriter.h"
#include "engine_test_support.h"
#include "file_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tsr::test::FakePluginTree;
using tsr::test::TempDir;

// A handle whose clock moves only when the test says so.
struct ClockDriver {
    explicit ClockDriver(CMulPlay &p)
        : play(p)
    {
        play.SetTickSource([this] { return tick; });
        play.BeginClock();
    }

    // The handle may outlive the driver (it is often declared first) and reads the tick count
    // while it closes: it keeps the last tick.
    ~ClockDriver()
    {
        play.SetTickSource([last = tick] { return last; });
    }

    // Lets elapsedMs of tick count pass and runs one clock step.
    void step(DWORD elapsedMs)
    {
        tick += elapsedMs;
        play.StepClock();
    }

    CMulPlay &play;
    DWORD tick = 1000;
};

TEST(PlayClock, MovesByRateAndModeAsTheTableSays)
{
    struct Case {
        const char *name;
        int mode;
        int rate;
        int startMs;
        DWORD elapsedMs;
        int expectedMs;
    };

    const Case cases[] = {
            {"normal", 0, 0, 5000, 100, 5100},
            {"rate 1: twice", 0, 1, 5000, 100, 5200},
            {"rate 5: six times", 0, 5, 5000, 100, 5600},
            {"rate 7: eight times", 0, 7, 5000, 100, 5800},
            {"rate 10: eleven times", 0, 10, 5000, 100, 6100},
            {"rate 11: 1.1 times", 0, 11, 5000, 100, 5110},
            {"rate 15: 1.5 times", 0, 15, 5000, 100, 5150},
            {"rate 19: 1.9 times", 0, 19, 5000, 100, 5190},
            {"rate 20: 21 times", 0, 20, 5000, 100, 7100},
            {"rate 15 drops the remainder", 0, 15, 5000, 15, 5022},
            {"rate -1: half", 0, -1, 5000, 100, 5050},
            {"rate -3: a quarter", 0, -3, 5000, 100, 5025},
            {"rate -6: a seventh, remainder dropped", 0, -6, 5000, 100, 5014},
            {"backward in real time", 1, 5, 5000, 100, 4900},
            {"forward in real time", 2, -3, 5000, 100, 5100},
            {"frozen", 3, 0, 5000, 100, 5000},
            {"frozen, negative mode", -1, 0, 5000, 100, 5000},
            {"backward stops at the begin", 1, 0, 50, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CMulPlay play;
        ClockDriver clock(play);
        ASSERT_EQ(play.SetPlayTime(c.startMs), 0);
        play.SetFrameMode(c.mode);
        play.SetPlayRate(c.rate);
        clock.step(c.elapsedMs);
        EXPECT_EQ(play.GetPlayTime(), c.expectedMs);
        EXPECT_EQ(play.GetClock(), static_cast<std::uint64_t>(c.expectedMs) * 1000);
    }
}

TEST(PlayClock, WrapOfTheTickCountAndHugeRatesNeitherJumpNorWrap)
{
    CMulPlay play;
    ClockDriver clock(play);
    clock.tick = 0xFFFFFFF0u;
    play.BeginClock();
    clock.step(0x60); // the counter wraps: 96 ms passed
    EXPECT_EQ(play.GetPlayTime(), 96);

    play.SetPlayRate(INT_MAX);
    clock.step(0xFFFFFFFFu);
    EXPECT_EQ(play.GetClock(), std::uint64_t{96000} + INT64_MAX); // the step saturated
    clock.step(0xFFFFFFFFu);
    EXPECT_EQ(play.GetClock(), UINT64_MAX); // and the clock, instead of wrapping
    EXPECT_EQ(play.GetPlayTime(), INT_MAX);

    play.SetPlayRate(INT_MIN);
    ASSERT_EQ(play.SetPlayTime(1000), 0);
    clock.step(100);
    EXPECT_EQ(play.GetPlayTime(), 1000);
    EXPECT_EQ(tsr::clockStepUs(0, INT_MIN, 0xFFFFFFFFu), 1000); // 2^32 - 1 over 2^31 + 1
}

TEST(PlayClock, PausedTimeDoesNotCount)
{
    CMulPlay play;
    ClockDriver clock(play);
    play.SetPlayTime(2000);
    clock.step(100);
    EXPECT_EQ(play.GetPlayTime(), 2100);
    play.Pause(1);
    EXPECT_EQ(play.IsPause(), 1);
    clock.step(5000);
    EXPECT_EQ(play.GetPlayTime(), 2100);
    play.Pause(0);
    clock.step(40); // the time since the pause ended counts in full
    EXPECT_EQ(play.GetPlayTime(), 2140);
    clock.step(40);
    EXPECT_EQ(play.GetPlayTime(), 2180);
}

TEST(PlayClock, ThreadsSleepUntilTheClockReachesTheirTarget)
{
    constexpr DWORD kNever = CMulPlay::kNeverMs;

    struct Case {
        const char *name;
        int mode;
        int rate;
        bool paused;
        int targetMs;     // the clock stands at 5000 ms
        DWORD expectedMs; // or one more, which absorbs the clock's rounding
    };

    const Case cases[] = {
            {"normal", 0, 0, false, 5100, 100},
            {"rate 1: twice", 0, 1, false, 5100, 50},
            {"rate -1: half", 0, -1, false, 5100, 200},
            {"rate 15: 1.5 times, rounded up", 0, 15, false, 5100, 67},
            {"forward in real time", 2, 5, false, 5100, 100},
            {"already there", 0, 0, false, 5000, 0},
            {"already past", 0, 0, false, 4000, 0},
            {"backward: once before the target", 1, 0, false, 4900, 101},
            {"backward: already before it", 1, 0, false, 5100, 0},
            {"frozen mode", 3, 0, false, 5100, kNever},
            {"paused", 0, 0, true, 5100, kNever},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CMulPlay play;
        ClockDriver clock(play);
        ASSERT_EQ(play.SetPlayTime(5000), 0);
        play.SetFrameMode(c.mode);
        play.SetPlayRate(c.rate);
        play.Pause(c.paused ? 1 : 0);
        const std::uint64_t target = static_cast<std::uint64_t>(c.targetMs) * 1000;
        const DWORD ms = play.MsUntilClockAt(target);
        if (c.expectedMs == kNever || c.expectedMs == 0) {
            EXPECT_EQ(ms, c.expectedMs);
            continue;
        }
        EXPECT_GE(ms, c.expectedMs);
        EXPECT_LE(ms, c.expectedMs + 1);
        // Woken then, the thread finds the clock there.
        clock.step(ms);
        const std::uint64_t now = play.GetClock();
        EXPECT_TRUE(c.mode == 1 ? now < target : now >= target) << now;
    }
}

TEST(PlayClock, NeverBeforeTheBeginOfTheSet)
{
    CMulPlay play;
    EXPECT_EQ(play.GetPlayTime(), 0); // the clock of a fresh handle lies before any stamp
    EXPECT_EQ(play.SetPlayTime(-500), 0);
    EXPECT_EQ(play.GetClock(), 0u);
    EXPECT_EQ(play.GetPlayTime(), 0);
}

TEST(PlayBurst, HoldsAsManyPicturesAheadAsTheGroupsMemoryAllows)
{
    const auto planes = [](std::size_t w, std::size_t h) { return w * h * 3 / 2; };
    const auto pane = [](std::size_t w, std::size_t h) { return w * h * 4; };
    const struct {
        std::size_t picture;
        std::size_t window;
        int channels;
        int ahead;
    } cases[] = {
            {planes(704, 576), pane(352, 288), 1, 7},   // one D1 camera in a quarter pane
            {planes(704, 576), 0, 1, 7},                // no window
            {planes(704, 576), pane(752, 429), 1, 4},   // one camera across the play area
            {planes(704, 576), pane(1408, 1152), 1, 3}, // full screen: never fewer than three
            {planes(1920, 1080), pane(480, 270), 1, 3}, // a large picture
            {planes(352, 288), pane(176, 144), 1, 7},
            {planes(704, 576), pane(352, 288), 2, 4},   // the group shares the memory
            {planes(704, 576), pane(352, 288), 4, 3},
            {planes(704, 576), pane(234, 192), 9, 3},
            {planes(352, 288), pane(176, 144), 4, 7},
            {0, 0, 0, 7},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CPlayer::AheadPictures(c.picture, c.window, c.channels), c.ahead)
                << c.picture << " + " << c.window << ", " << c.channels << " channels";
    }
}

// Channels in step, each bursting when its held pictures run out: after its first burst every
// channel decodes whole bursts, and after the first wake-up the group's bursts fall on different
// pictures.
TEST(PlayBurst, TheBurstsOfAGroupInStepTakeTurns)
{
    for (const int channels : {1, 2, 4, 9, 16}) {
        for (const int ahead : {3, 4, 7}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(ahead) +
                         " ahead");
            std::vector<std::uint64_t> nextBurst(static_cast<std::size_t>(channels), 1);
            std::vector<int> bursts(static_cast<std::size_t>(channels), 0);
            for (std::uint64_t shown = 1; shown <= 200; ++shown) {
                int bursting = 0;
                for (int slot = 0; slot < channels; ++slot) {
                    const auto s = static_cast<std::size_t>(slot);
                    if (nextBurst[s] != shown) {
                        continue;
                    }
                    const int decoded = CPlayer::BurstPictures(shown, slot, ahead);
                    ASSERT_GE(decoded, 0);
                    ASSERT_LE(decoded, ahead);
                    if (bursts[s]++ > 0 || slot == 0) {
                        EXPECT_EQ(decoded, ahead) << "slot " << slot << ", picture " << shown;
                    }
                    bursting += decoded > 0 ? 1 : 0;
                    nextBurst[s] = shown + static_cast<std::uint64_t>(decoded) + 1;
                }
                // The first wake-up of all starts every channel's first burst.
                if (shown > 1) {
                    EXPECT_LE(bursting, (channels + ahead) / (ahead + 1)) << "picture " << shown;
                }
            }
        }
    }
}

// Two channels of the fake plug-in: every file begins at 123456789 us and lasts 60 s, and every
// read fails, so the channels stand at the end of their files.
class FakeGroup : public ::testing::Test {
protected:
    static constexpr std::uint64_t kBegin = 123456789;

    void SetUp() override
    {
        GetLogWriter()->SetBaseFolder(tree.folder().c_str());
        GetQuillonMgr()->LoadPlugins(tree.folder());
        tree.setAnswers("a.open=0");
    }

    void TearDown() override
    {
        play.Close();
        ReleaseQuillonMgr();
        ReleaseLogWriter();
    }

    int open(int count)
    {
        return play.Open("libquillon_a.so", names, channels, windows, count, nullptr, 0, 0);
    }

    FakePluginTree tree;
    char names[16][MAX_PATH] = {"/f/1.264", "/f/2.264",  "/f/3.264", "/f/4.264",
                                "/f/5.264", "/f/6.264",  "/f/7.264", "/f/8.264",
                                "/f/9.264", "/f/10.264", "/f/11.264"};
    int channels[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    HWND windows[16] = {};
    CMulPlay play;
};

int STDCALL countEnd(int reason, void *user)
{
    auto *calls = static_cast<std::vector<int> *>(user);
    calls->push_back(reason);
    return 0;
}

TEST_F(FakeGroup, TheEndIsReportedOnceAndASeekBackRearmsIt)
{
    ASSERT_EQ(open(2), 0);
    std::vector<int> reasons;
    play.SetEndCallBack(&reasons, countEnd);
    ClockDriver clock(play);

    // Every channel at its end and the clock 29 s before the end of the set.
    ASSERT_EQ(play.SetPlayTime(31000), 0);
    ASSERT_TRUE(play.Channel(0)->IsAtEnd() && play.Channel(1)->IsAtEnd());
    clock.step(10);
    EXPECT_EQ(reasons, (std::vector<int>{0}));
    EXPECT_EQ(play.GetPlayTime(), 31010); // the clock stands where the end found it
    clock.step(5000);
    EXPECT_EQ(reasons.size(), 1u);
    EXPECT_EQ(play.GetPlayTime(), 31010);

    // Back to the start: the clock runs on from there, without the time it stood.
    ASSERT_EQ(play.SetPlayTime(0), 0);
    clock.step(10);
    EXPECT_EQ(play.GetPlayTime(), 10);
    EXPECT_EQ(reasons.size(), 1u);
    ASSERT_EQ(play.SetPlayTime(29990), 0);
    clock.step(10);
    EXPECT_EQ(reasons.size(), 1u); // exactly 30 s before the end is not within it
    EXPECT_EQ(play.GetPlayTime(), 30000);
    clock.step(10);
    EXPECT_EQ(reasons.size(), 2u);
    EXPECT_EQ(play.GetPlayTime(), 30010);
    clock.step(10);
    EXPECT_EQ(reasons.size(), 2u);
    EXPECT_EQ(play.GetPlayTime(), 30010);
}

TEST_F(FakeGroup, ChannelsWithNothingToShowSleepInsteadOfAskingTheirFilesAgain)
{
    ASSERT_EQ(open(2), 0);
    tree.clearCalls();
    ASSERT_EQ(play.Play(), 0);
    // Nothing happens to wait for: play runs a while, in which a channel that polled its file
    // would ask it dozens of times.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    play.Stop();
    const std::size_t reads = tree.callers("FEReadFrame").size();
    EXPECT_GE(reads, 2u); // each channel found its end
    EXPECT_LE(reads, 16u);
}

TEST_F(FakeGroup, WithoutAnEndCallbackTheClockRunsOn)
{
    ASSERT_EQ(open(1), 0);
    ClockDriver clock(play);
    ASSERT_EQ(play.SetPlayTime(59000), 0);
    clock.step(2000);
    EXPECT_EQ(play.GetPlayTime(), 61000);
}

TEST_F(FakeGroup, KeyFramesOnlyByModeMainChannelAndRate)
{
    ASSERT_EQ(open(2), 0);

    struct Case {
        const char *name;
        int clockMode;
        int playMode;
        int mainChannel;
        int minRate;
        int rate;
        bool slot0;
        bool slot1;
    };

    const Case cases[] = {
            {"normal play", 0, 0, 0, 0, 0, false, false},
            {"backward", 1, 0, 0, 0, 0, true, true},
            {"forward in real time", 2, 0, 0, 0, 0, true, true},
            {"only the main channel reads every frame", 0, 1, 0, 0, 0, false, true},
            {"main channel 1", 0, 1, 1, 0, 0, true, false},
            {"rate 1", 0, 0, 0, 0, 1, true, true},
            {"rate 6", 0, 0, 0, 0, 6, true, true},
            {"rate 7 reads every frame again", 0, 0, 0, 0, 7, false, false},
            {"rate 15", 0, 0, 0, 0, 15, false, false},
            {"slow rate", 0, 0, 0, 0, -2, false, false},
            {"slow rate above the minimum", 0, 0, 0, -3, -2, true, true},
            {"rate at the minimum", 0, 0, 0, 3, 3, false, false},
            {"rate above the minimum", 0, 0, 0, 3, 4, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(play.SetFrameMode(c.clockMode), 0);
        ASSERT_EQ(play.SetPlayMode(c.mainChannel, c.playMode), 0);
        ASSERT_EQ(play.SetMinPlayRate(c.minRate), 0);
        ASSERT_EQ(play.SetPlayRate(c.rate), 0);
        EXPECT_EQ(play.IsKeyFrameOnly(0), c.slot0);
        EXPECT_EQ(play.IsKeyFrameOnly(1), c.slot1);
        EXPECT_EQ(play.IsMainChannel(c.mainChannel), true);
    }
    // Refused settings leave what was set.
    EXPECT_EQ(play.SetMinPlayRate(7), 1);
    EXPECT_EQ(play.SetMinPlayRate(-7), 1);
    EXPECT_EQ(play.SetPlayMode(2, 0), 1);
    EXPECT_TRUE(play.IsMainChannel(0));
}

struct SideRecord {
    int slot;
    std::uint64_t ts;
    int length;
};

int STDCALL keepSide(int slot, const QUILLON_SIDEDATA *, int length, std::uint32_t tsLow,
                     std::uint32_t tsHigh, void *user)
{
    static_cast<std::vector<SideRecord> *>(user)->push_back(
            {slot, (std::uint64_t{tsHigh} << 32) | tsLow, length});
    return 0;
}

TEST_F(FakeGroup, SideDataFollowsOneTimeLineForAllChannels)
{
    ASSERT_EQ(open(2), 0);
    std::vector<SideRecord> seen;
    play.SetBFrameCallBack(&seen, keepSide);
    const BYTE data[8] = {1, 0, 0, 0};
    const std::uint64_t late = 0x100000010ull; // beyond 32 bits: both halves count
    play.OnInfoFrame(0, data, 8, 500, 0);
    play.OnInfoFrame(1, data, 8, 400, 0); // older than one delivered: dropped
    play.OnInfoFrame(1, data, 8, 500, 0); // as old: dropped
    play.OnInfoFrame(1, data, 6, 600, 0);
    play.OnInfoFrame(0, data, 8, static_cast<std::uint32_t>(late), 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].slot, 0);
    EXPECT_EQ(seen[0].ts, 500u);
    EXPECT_EQ(seen[1].slot, 1);
    EXPECT_EQ(seen[1].length, 6);
    EXPECT_EQ(seen[2].ts, late);

    // A seek restarts the time line at the sought moment.
    ASSERT_EQ(play.SetPlayTime(0), 0);
    play.OnInfoFrame(0, data, 8, static_cast<std::uint32_t>(kBegin), 0);
    play.OnInfoFrame(0, data, 8, static_cast<std::uint32_t>(kBegin + 1), 0);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].ts, kBegin + 1);
}

TEST_F(FakeGroup, OpensTenChannelsAtMostAndLogsTheDecoderSetUp)
{
    EXPECT_EQ(open(11), 1);
    EXPECT_EQ(open(0), 1);
    EXPECT_TRUE(tree.callers("FEOpenFile").empty()); // refused before any file was opened
    EXPECT_EQ(play.Open("libquillon_a.so", names, channels, nullptr, 2, nullptr, 0, 0), 1);

    ASSERT_EQ(open(10), 0);
    EXPECT_EQ(tree.callers("FEOpenFile").size(), 10u);
    EXPECT_EQ(play.Count(), 10);
    EXPECT_NE(play.Channel(9), nullptr);
    EXPECT_EQ(play.Channel(10), nullptr);
    EXPECT_EQ(play.GetBegin(), kBegin);
    EXPECT_EQ(play.GetLengthMs(), 60000);
    EXPECT_EQ(play.GetEnd(), kBegin + 60000000ull);
    play.Close();
    EXPECT_EQ(tree.callers("FECloseFile").size(), 10u);

    const std::string logs = tsr::test::readLogs(tree.path());
    std::size_t at = 0;
    for (const char *number : {"321", "325", "327", "329", "331", "334", "350", "364"}) {
        at = logs.find(std::string(number) + " CPlayer::CreateAVDEC", at);
        ASSERT_NE(at, std::string::npos) << number;
    }
}

TEST_F(FakeGroup, AFailingChannelClosesTheOnesOpenedBefore)
{
    tree.setAnswers("a.open=2");
    EXPECT_EQ(open(3), 2); // the plug-in's code
    EXPECT_EQ(play.Count(), 0);
    EXPECT_EQ(play.Channel(0), nullptr);
    EXPECT_EQ(play.Open("libquillon_x.so", names, channels, windows, 1, nullptr, 0, 0), 1);
}

TEST_F(FakeGroup, AStepWithNothingReadAheadLeavesTheClock)
{
    ASSERT_EQ(open(1), 0);
    ASSERT_EQ(play.SetPlayTime(2000), 0);
    EXPECT_EQ(play.PlayOneFrame(0, 2), 1); // every read failed: nothing queued
    EXPECT_EQ(play.IsPause(), 1);
    EXPECT_EQ(play.GetPlayTime(), 2000);
    EXPECT_EQ(play.PlayOneFrame(0, 1), 1); // the fake cannot step back
    EXPECT_EQ(play.PlayOneFrame(3, 2), 1);
    EXPECT_EQ(play.PlayOneFrame(0, 7), 1);
    EXPECT_EQ(play.GetPlayTime(), 2000);
}

// Real recordings of the AVI recorders whose channels start apart.
class OmbraGroup : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path dir = m_dir.path() / "plugin" / "quillon_ombra";
        fs::create_directories(dir);
        fs::copy_file(OMBRA_PLUGIN, dir / "libquillon_ombra.so");
        GetLogWriter()->SetBaseFolder((m_dir.path().string() + "/").c_str());
        GetQuillonMgr()->LoadPlugins(m_dir.path().string() + "/");
    }

    void TearDown() override
    {
        ReleaseQuillonMgr();
        ReleaseLogWriter();
    }

    // A recording of key frames (no real pictures: nothing is decoded here), as many as its
    // seconds hold at the PAL header's 25 a second, so that its pictures agree with its stop.
    std::string write(const std::string &name, std::int32_t start, std::int32_t seconds)
    {
        tsr::test::ombra::Recording r;
        r.header.startSeconds = start;
        r.header.stopSeconds = start + seconds;
        for (int i = 0; i < seconds * 25; ++i) {
            std::vector<std::uint8_t> payload(40, 0x11);
            r.chunks.push_back(tsr::test::ombra::videoChunk(payload, true));
        }
        const fs::path path = m_dir.path() / name;
        tsr::test::ombra::writeRecording(path, r);
        return path.string();
    }

    TempDir m_dir;
};

TEST_F(OmbraGroup, TheSetSpansFromTheEarliestBeginToTheLatestEnd)
{
    struct Case {
        const char *name;
        std::int32_t seconds;
        std::int32_t expectedMs;
    };

    // 10:00:00 and 10:00:05; the second case is longer than 2^31 microseconds.
    const Case cases[] = {{"one minute each", 60, 65000}, {"3000 s each", 3000, 3005000}};
    constexpr std::int32_t kTen = 1420797600; // 2015-01-09 10:00:00
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char names[2][MAX_PATH] = {};
        std::strcpy(names[0], write("2_a.avi", kTen + 5, c.seconds).c_str());
        std::strcpy(names[1], write("1_b.avi", kTen, c.seconds).c_str());
        const int channels[2] = {1, 0};
        const HWND windows[2] = {};
        CMulPlay play;
        ASSERT_EQ(play.Open("libquillon_ombra.so", names, channels, windows, 2, nullptr, 0, 0), 0);
        const std::uint64_t begin = std::uint64_t{kTen} * 1000000;
        EXPECT_EQ(play.GetBegin(), begin);
        EXPECT_EQ(play.GetLengthMs(), c.expectedMs);
        EXPECT_EQ(play.GetEnd(), begin + std::uint64_t(c.expectedMs) * 1000);
        QUILLON_FILEINFO info{};
        ASSERT_EQ(play.GetFileInfo(&info), 0);
        // Packed 64-bit fields: compared by value.
        const std::int64_t infoBegin = info.llBegin;
        const std::int64_t infoEnd = info.llEnd;
        EXPECT_EQ(info.nDuration, c.expectedMs);
        EXPECT_EQ(infoBegin, static_cast<std::int64_t>(begin));
        EXPECT_EQ(infoEnd, static_cast<std::int64_t>(begin + std::uint64_t(c.expectedMs) * 1000));
        EXPECT_EQ(info.stStart.wSecond, 5); // channel 0's own start
        EXPECT_EQ(play.GetFileInfo(nullptr), 1);
    }
}

} // namespace
