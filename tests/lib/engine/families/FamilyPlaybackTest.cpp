// Every recorder family played end to end through libcorvane's exports, the way the program
// does it: the card is checked and searched, the group opened into windows of the platform
// layer and played. The pictures' numbers are read back from what each window was given, the
// sound from the null sound device's file, the side data and the end of the set from the
// callbacks.

#include "corvane.h"
#include "family_cards.h"
#include "playback_support.h"
#include "run_tool.h"
#include "sound_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tsr::test;
using namespace tsr::test::families;
using tsr::test::playback::PresentSignal;
using tsr::test::playback::TestWindow;

constexpr UINT kInitDrawMessage = 0x1413; // the play area's UM_INIT_DRAW

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { CORVANE_Initialize(); }

    void TearDown() override { CORVANE_UnInitialize(); }
};

[[maybe_unused]] ::testing::Environment *const g_environment =
        ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The cards of this process, each written once.
class Cards {
public:
    static const Card &of(const std::string &family)
    {
        static Cards cards;
        auto it = cards.m_cards.find(family);
        if (it == cards.m_cards.end()) {
            it = cards.m_cards.emplace(family, writeCard(family, cards.m_dir.path())).first;
        }
        return it->second;
    }

    static fs::path scratch(const std::string &name)
    {
        static TempDir dir;
        const fs::path path = dir.path() / name;
        fs::create_directories(path);
        return path;
    }

private:
    TempDir m_dir;
    std::map<std::string, Card> m_cards;
};

struct Found {
    int checkResult = -1;
    CORVANE_PLUGINNAME plugin{};
    std::vector<QUILLON_DAYINFO> days;
    std::vector<QUILLON_FILEGROUP> groups;
};

void STDCALL onDay(QUILLON_DAYINFO *day, void *user)
{
    static_cast<Found *>(user)->days.push_back(*day);
}

int STDCALL onGroup(QUILLON_FILEGROUP *group, void *user)
{
    static_cast<Found *>(user)->groups.push_back(*group);
    return 0;
}

// The program's search of an opened card: the folder check, the days, then the groups of the
// first reported day, or of the card itself when it has no day folders.
Found searchCard(const Card &card)
{
    Found found;
    QUILLON_TERMINALINFO terminal{};
    QUILLON_IONAME io{};
    const std::string folder = card.folder.string() + "/";
    found.checkResult =
            CORVANE_CheckFolder(folder.c_str(), nullptr, 0, 0, found.plugin, &terminal, &io);
    if (found.checkResult != 0) {
        return found;
    }
    EXPECT_EQ(CORVANE_SearchDay(folder.c_str(), found.plugin, &found, onDay), 0);
    const std::string groupFolder = found.days.empty() ? folder : found.days.front().szPath;
    EXPECT_EQ(CORVANE_SearchFile(groupFolder.c_str(), found.plugin, &found, onGroup), 0);
    return found;
}

// The frame index of a picture number of the channel recorded as channel, or -1.
int frameOf(int number, int channel)
{
    const int index = number - channel * kNumberStep;
    return number < 0 || index < 0 || index >= kFrames ? -1 : index;
}

// One opened group with a window per slot and a window for the set-up notices.
class Session {
public:
    explicit Session(const Card &card)
        : m_card(card)
    {
        const Found found = searchCard(card);
        if (found.groups.size() != 1) {
            ADD_FAILURE() << "the search found " << found.groups.size() << " groups";
            return;
        }
        const QUILLON_FILEGROUP &group = found.groups.front();
        HWND hwnds[QUILLON_MAX_CHANNELS] = {};
        for (int c = 0; c < group.nCount; ++c) {
            windows.push_back(std::make_unique<TestWindow>(kWidth, kHeight));
            hwnds[c] = windows.back()->hwnd();
        }
        openResult = CORVANE_OpenFile(found.plugin, group.szPath, group.nChannel, hwnds,
                                      group.nCount, nullptr, 0, 0, &handle);
        if (openResult == 0) {
            CORVANE_SetMsgInitDraw(handle, notices.hwnd(), kInitDrawMessage);
        }
    }

    ~Session()
    {
        if (handle != nullptr) {
            CORVANE_CloseFile(handle);
        }
    }

    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    int playTime() const
    {
        int ms = -1;
        CORVANE_GetPlayTime(handle, &ms);
        return ms;
    }

    // Waits until every window has been given at least n more pictures than now.
    bool waitForPictures(std::size_t n, std::chrono::milliseconds timeout = 20s) const
    {
        std::vector<std::size_t> start;
        for (const auto &w : windows) {
            start.push_back(w->count());
        }
        return PresentSignal::instance().waitUntil(
                [&] {
                    for (std::size_t i = 0; i < windows.size(); ++i) {
                        if (windows[i]->count() < start[i] + n) {
                            return false;
                        }
                    }
                    return true;
                },
                timeout);
    }

    bool waitForPlayTime(const std::function<bool(int)> &pred,
                         std::chrono::milliseconds timeout = 20s) const
    {
        return PresentSignal::instance().waitUntil([&] { return pred(playTime()); }, timeout);
    }

    // The frame index of each window's latest picture (-1: none, or not of its channel).
    std::vector<int> latestFrames() const
    {
        std::vector<int> frames;
        for (std::size_t s = 0; s < windows.size(); ++s) {
            frames.push_back(frameOf(windows[s]->latest().number, m_card.channels[s]));
        }
        return frames;
    }

    CMulPlay *handle = nullptr;
    int openResult = -1;
    std::vector<std::unique_ptr<TestWindow>> windows;
    TestWindow notices;

private:
    const Card &m_card;
};

struct Sample {
    int clockMs = 0;      // read just before the pictures
    int clockAfterMs = 0; // and just after them
    std::vector<int> frames;
};

// Samples the windows' latest pictures and the clock every 15 ms or more until the clock has
// reached untilMs or the time-out.
std::vector<Sample> sampleUntil(const Session &s, int untilMs,
                                std::chrono::milliseconds timeout = 20s)
{
    std::vector<Sample> samples;
    auto last = std::chrono::steady_clock::now() - 1s;
    PresentSignal::instance().waitUntil(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                if (now - last >= 15ms) {
                    last = now;
                    Sample sample;
                    sample.clockMs = s.playTime();
                    sample.frames = s.latestFrames();
                    sample.clockAfterMs = s.playTime();
                    samples.push_back(sample);
                }
                return s.playTime() >= untilMs;
            },
            timeout);
    return samples;
}

// Every window within one frame of the others and of the picture the clock makes due (a
// picture is shown up to 50 ms before its time stamp).
bool inStep(const Sample &s)
{
    const auto [lo, hi] = std::minmax_element(s.frames.begin(), s.frames.end());
    if (*lo < 0 || *hi - *lo > 1) {
        return false;
    }
    const int clockFrame = s.clockMs / kFrameMs;
    const int dueFrame = (s.clockAfterMs + 50) / kFrameMs;
    return *lo >= clockFrame - 1 && *hi <= dueFrame + 1;
}

std::string describe(const std::vector<Sample> &samples)
{
    std::string text;
    for (const Sample &s : samples) {
        text += "\n  clock " + std::to_string(s.clockMs) + ":";
        for (int f : s.frames) {
            text += " " + std::to_string(f);
        }
    }
    return text;
}

void expectMostlyInStep(const std::vector<Sample> &samples)
{
    ASSERT_GE(samples.size(), 8u) << describe(samples);
    const auto good = std::count_if(samples.begin(), samples.end(), inStep);
    // Tolerant of a thread that a loaded machine held back for a moment.
    EXPECT_GE(static_cast<double>(good) / static_cast<double>(samples.size()), 0.85)
            << describe(samples);
}

class FamilyPlayback : public ::testing::TestWithParam<std::string> {
protected:
    const Card &card() const { return Cards::of(GetParam()); }
};

TEST_P(FamilyPlayback, TheFolderCheckNamesThePlugInAndTheSearchReportsTheGroup)
{
    const Card &c = card();
    const Found found = searchCard(c);
    ASSERT_EQ(found.checkResult, 0);
    EXPECT_STREQ(found.plugin, c.plugin.c_str());
    ASSERT_EQ(found.groups.size(), 1u);
    const QUILLON_FILEGROUP &group = found.groups.front();
    ASSERT_EQ(group.nCount, static_cast<int>(c.paths.size()));
    for (int s = 0; s < group.nCount; ++s) {
        SCOPED_TRACE("slot " + std::to_string(s));
        EXPECT_EQ(fs::path(group.szPath[s]).lexically_normal(),
                  fs::path(c.paths[s]).lexically_normal());
        EXPECT_EQ(group.nChannel[s], c.channels[s]);
    }
    EXPECT_EQ(group.stStart.wYear, 2015);
    EXPECT_EQ(group.stStart.wMonth, 1);
    EXPECT_EQ(group.stStart.wDay, 9);
    EXPECT_EQ(group.stStart.wHour, 10);
    EXPECT_EQ(group.stStart.wMinute, 49);
    EXPECT_EQ(group.stStart.wSecond, 29);
    EXPECT_EQ(group.nDuration, c.durationMs);

    Session s(c);
    ASSERT_EQ(s.openResult, 0);
    QUILLON_FILEINFO info{};
    ASSERT_EQ(CORVANE_GetFileInfo(s.handle, &info), 0);
    // Copied out of the packed record.
    const std::int64_t begin = info.llBegin;
    const std::int64_t end = info.llEnd;
    EXPECT_EQ(begin, c.beginUs);
    EXPECT_EQ(info.nDuration, c.durationMs);
    EXPECT_EQ(end, c.beginUs + std::int64_t{c.durationMs} * 1000);
}

TEST_P(FamilyPlayback, EveryChannelPlaysItsPicturesInStep)
{
    const Card &c = card();
    Session s(c);
    ASSERT_EQ(s.openResult, 0);
    ASSERT_EQ(CORVANE_Play(s.handle), 0);
    ASSERT_TRUE(s.waitForPictures(3));
    expectMostlyInStep(sampleUntil(s, (kSeconds - 1) * 1000));

    // Each window was given only its own channel's pictures, in recorded order (a picture may
    // be drawn again while the next is not due).
    for (std::size_t slot = 0; slot < s.windows.size(); ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const std::vector<playback::Presented> history = s.windows[slot]->history();
        int previous = -1;
        for (const playback::Presented &p : history) {
            const int frame = frameOf(p.number, c.channels[slot]);
            ASSERT_GE(frame, 0) << "picture number " << p.number;
            ASSERT_GE(frame, previous);
            previous = frame;
        }
        EXPECT_GE(previous, (kSeconds - 1) * 1000 / kFrameMs - 2);
    }
    // Every slot's display was set up once it knew the recording's picture size.
    for (int slot = 0; slot < static_cast<int>(s.windows.size()); ++slot) {
        int width = 0;
        int height = 0;
        EXPECT_EQ(CORVANE_GetVideoSize(s.handle, slot, &width, &height), 0);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
    }
    std::vector<WPARAM> setUps = s.notices.messageParams(kInitDrawMessage);
    std::sort(setUps.begin(), setUps.end());
    setUps.erase(std::unique(setUps.begin(), setUps.end()), setUps.end());
    ASSERT_EQ(setUps.size(), s.windows.size());
    for (std::size_t slot = 0; slot < setUps.size(); ++slot) {
        EXPECT_EQ(setUps[slot], slot);
    }
}

TEST_P(FamilyPlayback, ASeekLandsWhereAsked)
{
    Session s(card());
    ASSERT_EQ(s.openResult, 0);
    ASSERT_EQ(CORVANE_Play(s.handle), 0);
    ASSERT_TRUE(s.waitForPictures(3));

    // Forward past the pictures read ahead, then back behind them; both onto a key frame. The
    // seeks are made paused, so the clock and the pictures stand where the seek put them.
    for (const int target : {2000, 1000}) {
        SCOPED_TRACE("seek to " + std::to_string(target));
        ASSERT_EQ(CORVANE_Pause(s.handle, 1), 0);
        ASSERT_EQ(CORVANE_SetPlayTime(s.handle, target), 0);
        EXPECT_EQ(s.playTime(), target);
        // The seek showed the new place before it returned (up to the pictures due within
        // 50 ms since).
        for (int frame : s.latestFrames()) {
            EXPECT_GE(frame, target / kFrameMs);
            EXPECT_LE(frame, target / kFrameMs + 3);
        }
        ASSERT_EQ(CORVANE_Pause(s.handle, 0), 0);
        ASSERT_TRUE(s.waitForPictures(2));
        expectMostlyInStep(sampleUntil(s, target + 800));
    }
}

// The null sound device's files (wave<n>.wav) in the order the devices were opened.
std::vector<fs::path> soundFiles(const fs::path &folder)
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path &a, const fs::path &b) {
        return std::stoi(a.stem().string().substr(4)) < std::stoi(b.stem().string().substr(4));
    });
    return files;
}

// The longest stretch of the sound without a gap of silence (a tone passes zero only for a
// sample or two; the device plays silence until sound arrives).
std::vector<std::int16_t> longestSounding(const std::vector<std::int16_t> &samples)
{
    constexpr std::size_t kGap = 40;
    std::size_t bestStart = 0;
    std::size_t bestLength = 0;
    std::size_t start = 0;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i <= samples.size(); ++i) {
        const bool end = i == samples.size();
        quiet = !end && std::abs(samples[i]) < 500 ? quiet + 1 : 0;
        if (end || quiet >= kGap) {
            const std::size_t stop = end ? i : i + 1 - kGap;
            if (stop > start && stop - start > bestLength) {
                bestStart = start;
                bestLength = stop - start;
            }
            start = i + 1;
        }
    }
    return {samples.begin() + static_cast<std::ptrdiff_t>(bestStart),
            samples.begin() + static_cast<std::ptrdiff_t>(bestStart + bestLength)};
}

TEST_P(FamilyPlayback, TheChosenChannelsSoundReachesTheSoundDevice)
{
    const Card &c = card();
    ASSERT_FALSE(c.toneHz.empty());
    const fs::path folder = Cards::scratch("sound-" + c.family);
    // Read by the display library when it opens a sound device.
    ::setenv("TESSARO_AUDIO_WAV", (folder / "wave%d.wav").c_str(), 1);
    const int slot = static_cast<int>(c.channels.size()) > 1 ? 1 : 0;
    {
        Session s(c);
        ASSERT_EQ(s.openResult, 0);
        ASSERT_EQ(CORVANE_Play(s.handle), 0);
        ASSERT_TRUE(s.waitForPictures(2));
        ASSERT_EQ(CORVANE_PlaySound(s.handle, slot), 0);
        const int from = s.playTime();
        ASSERT_TRUE(s.waitForPlayTime([&](int ms) { return ms >= from + 2500; }));
        ASSERT_EQ(CORVANE_StopSound(s.handle), 0);
    }
    ::unsetenv("TESSARO_AUDIO_WAV");

    const std::vector<fs::path> files = soundFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::vector<std::int16_t> sound = ffmpegDecodeSound({}, files[0]);
    const std::vector<std::int16_t> run = longestSounding(sound);
    // Most of the 1.5 seconds the channel sounded.
    ASSERT_GE(run.size(), static_cast<std::size_t>(c.sampleRate)) << "of " << sound.size();
    EXPECT_NEAR(measureToneHz(run, c.sampleRate), c.toneHz[slot], c.toneHz[slot] * 0.03);
}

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

int STDCALL onSideData(int slot, const QUILLON_SIDEDATA *data, int length, std::uint32_t tsLow,
                       std::uint32_t tsHigh, void *user)
{
    auto *log = static_cast<SideLog *>(user);
    SideData record;
    record.slot = slot;
    record.ts = (std::uint64_t{tsHigh} << 32) | tsLow;
    record.flags = data->wFlags;
    if (length >= 4 + static_cast<int>(sizeof(QUILLON_GPSINFO))) {
        std::memcpy(&record.gps, data->data, sizeof record.gps);
    }
    std::lock_guard<std::mutex> guard(log->lock);
    log->records.push_back(record);
    return 0;
}

void expectFix(const QUILLON_GPSINFO &gps, const ExpectedFix &fix)
{
    EXPECT_EQ(gps.nValid, fix.valid);
    EXPECT_EQ(gps.nSpeedUnit, fix.speedUnit);
    EXPECT_EQ(gps.wSpeed, fix.speed);
    EXPECT_EQ(gps.wCourse, fix.course);
    EXPECT_NEAR(gps.dLongitude, fix.longitude, 2e-6);
    EXPECT_NEAR(gps.dLatitude, fix.latitude, 2e-6);
}

TEST_P(FamilyPlayback, SideDataCarriesTheRecordedFixesInTimeOrder)
{
    const Card &c = card();
    ASSERT_FALSE(c.fixes.empty());
    Session s(c);
    ASSERT_EQ(s.openResult, 0);

    // The program centres its map on the first fix before it plays: one of the recording's.
    QUILLON_GPSINFO first{};
    ASSERT_EQ(CORVANE_ReadFirstGPSInfo(s.handle, 0, 500, &first), 0);
    const auto same = [&](const std::pair<const std::uint64_t, ExpectedFix> &f) {
        return first.wSpeed == f.second.speed && first.wCourse == f.second.course &&
               std::abs(first.dLongitude - f.second.longitude) < 2e-6 &&
               std::abs(first.dLatitude - f.second.latitude) < 2e-6;
    };
    EXPECT_TRUE(std::any_of(c.fixes.begin(), c.fixes.end(), same))
            << first.dLatitude << " " << first.dLongitude << " " << first.wSpeed;

    SideLog log;
    ASSERT_EQ(CORVANE_SetBFrameCallBack(s.handle, &log, onSideData), 0);
    ASSERT_EQ(CORVANE_Play(s.handle), 0);
    const int untilMs = (kSeconds - 1) * 1000;
    ASSERT_TRUE(s.waitForPlayTime([&](int ms) { return ms >= untilMs + 200; }));
    ASSERT_EQ(CORVANE_Stop(s.handle), 0);

    std::lock_guard<std::mutex> guard(log.lock);
    std::set<std::uint64_t> delivered;
    for (std::size_t i = 0; i < log.records.size(); ++i) {
        const SideData &r = log.records[i];
        SCOPED_TRACE("record " + std::to_string(i) + " at " + std::to_string(r.ts));
        if (i > 0) {
            EXPECT_GT(r.ts, log.records[i - 1].ts);
        }
        const auto fix = c.fixes.find(r.ts);
        ASSERT_NE(fix, c.fixes.end()) << "not a recorded moment";
        EXPECT_NE(r.flags & QUILLON_SIDE_GPS, 0);
        expectFix(r.gps, fix->second);
        delivered.insert(r.ts);
    }
    // One time line for every channel: each recorded moment after the start once, none left
    // out (the start itself counts as delivered when playing begins).
    const auto begin = static_cast<std::uint64_t>(c.beginUs);
    std::set<std::uint64_t> expected;
    for (const auto &[ts, fix] : c.fixes) {
        if (ts > begin && ts <= begin + std::uint64_t(untilMs) * 1000) {
            expected.insert(ts);
        }
    }
    ASSERT_FALSE(expected.empty());
    std::set<std::uint64_t> played;
    for (std::uint64_t ts : delivered) {
        if (ts <= begin + std::uint64_t(untilMs) * 1000) {
            played.insert(ts);
        }
    }
    EXPECT_EQ(played, expected);
}

struct EndLog {
    std::mutex lock;
    int calls = 0;
    int reason = -1;
};

int STDCALL onEnd(int reason, void *user)
{
    auto *log = static_cast<EndLog *>(user);
    std::lock_guard<std::mutex> guard(log->lock);
    ++log->calls;
    log->reason = reason;
    return 0;
}

TEST_P(FamilyPlayback, TheEndOfTheGroupIsReportedOnce)
{
    Session s(card());
    ASSERT_EQ(s.openResult, 0);
    EndLog log;
    ASSERT_EQ(CORVANE_SetEndCallBack(s.handle, &log, onEnd), 0);
    ASSERT_EQ(CORVANE_SetPlayTime(s.handle, kSeconds * 1000 - 1500), 0);
    ASSERT_EQ(CORVANE_Play(s.handle), 0);
    const auto calls = [&] {
        std::lock_guard<std::mutex> guard(log.lock);
        return log.calls;
    };
    ASSERT_TRUE(PresentSignal::instance().waitUntil([&] { return calls() > 0; }, 20s));
    const int endedAt = s.playTime();
    EXPECT_GE(endedAt, kSeconds * 1000 - 1500);

    // Redraws a second later: still one report, and the clock stands.
    ASSERT_TRUE(s.waitForPictures(2));
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(log.reason, 0);
    EXPECT_EQ(s.playTime(), endedAt);
    // Every channel got to the pictures it read last (the end of the files comes while up to
    // ten pictures wait in the queues, and the standing clock never makes them due).
    const std::vector<int> last = s.latestFrames();
    const auto [lo, hi] = std::minmax_element(last.begin(), last.end());
    EXPECT_GE(*lo, kFrames - 1 - 10);
    EXPECT_LE(*hi - *lo, 1);
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyPlayback, ::testing::ValuesIn(familyNames()),
                         [](const ::testing::TestParamInfo<std::string> &param) {
                             std::string name = param.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
