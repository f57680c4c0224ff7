// Every recorder family played end to end through libcorvane's exports, the way the program
// does it: the card is checked and searched, the group opened into windows of the platform
// layer and played. The pictures' numbers are read back from what each window was given, the
// sound from the null sound device's file, the side data and the end of the set from the
// callbacks.

#include "corvane.h"
#include "family_cards.h"
#include "play_session.h"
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
using tsr::test::playback::collectDay;
using tsr::test::playback::collectGroup;
using tsr::test::playback::collectSideData;
using tsr::test::playback::countEnd;
using tsr::test::playback::EndLog;
using tsr::test::playback::expectMostlyInStep;
using tsr::test::playback::expectRealSpeed;
using tsr::test::playback::Found;
using tsr::test::playback::kInitDrawMessage;
using tsr::test::playback::longestSounding;
using tsr::test::playback::PlaySession;
using tsr::test::playback::PresentSignal;
using tsr::test::playback::Sample;
using tsr::test::playback::sampleWhile;
using tsr::test::playback::SideData;
using tsr::test::playback::SideLog;
using tsr::test::playback::soundFiles;
using tsr::test::playback::TestWindow;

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
    EXPECT_EQ(CORVANE_SearchDay(folder.c_str(), found.plugin, &found, collectDay), 0);
    const std::string groupFolder = found.days.empty() ? folder : found.days.front().szPath;
    EXPECT_EQ(CORVANE_SearchFile(groupFolder.c_str(), found.plugin, &found, collectGroup), 0);
    return found;
}

// The frame index of a picture number of the channel recorded as channel, or -1.
int frameOf(int number, int channel)
{
    const int index = number - channel * kNumberStep;
    return number < 0 || index < 0 || index >= kFrames ? -1 : index;
}

// One opened group of a card with a window per slot.
class Session : public PlaySession {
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
        open(found.plugin, group, group.nCount, kWidth, kHeight);
    }

protected:
    int frameOf(int number, std::size_t slot) const override
    {
        return ::frameOf(number, m_card.channels[slot]);
    }

private:
    const Card &m_card;
};

// Samples until the clock has reached untilMs or the time-out.
std::vector<Sample> sampleUntil(const Session &s, int untilMs)
{
    return sampleWhile(s, [&](int ms) { return ms >= untilMs; });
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
    const std::vector<Sample> samples = sampleUntil(s, (kSeconds - 1) * 1000);
    expectMostlyInStep(samples);
    expectRealSpeed(samples, 1.0);

    // Every channel shows its pictures up to the end of the sampled stretch. How late they came
    // is judged above, excusing only the machine's waits; a channel the machine held back just
    // as sampling ended has the rest of the recording to show them.
    const int lastSampled = (kSeconds - 1) * 1000 / kFrameMs - 2;
    s.waitForPlayTime([&](int ms) {
        const std::vector<int> latest = s.latestFrames();
        const bool allThere = std::all_of(latest.begin(), latest.end(),
                                          [&](int frame) { return frame >= lastSampled; });
        return allThere || ms >= kSeconds * 1000 - kFrameMs;
    });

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
        EXPECT_GE(previous, lastSampled);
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
    const Card &c = card();
    Session s(c);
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
        std::vector<std::size_t> seen;
        for (const auto &w : s.windows) {
            seen.push_back(w->history().size());
        }
        for (int frame : s.latestFrames()) {
            EXPECT_GE(frame, target / kFrameMs);
            EXPECT_LE(frame, target / kFrameMs + 3);
        }
        // Judged from the moment play goes on, over more than a second: a channel that stalls
        // once a second, or just after the seek, cannot fall between the samples.
        ASSERT_EQ(CORVANE_Pause(s.handle, 0), 0);
        expectMostlyInStep(sampleUntil(s, target + 1200));

        // Play went on from the pictures the seek showed: none went back to an earlier one.
        for (std::size_t slot = 0; slot < s.windows.size(); ++slot) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            const std::vector<playback::Presented> history = s.windows[slot]->history();
            int previous = target / kFrameMs;
            for (std::size_t i = seen[slot] > 0 ? seen[slot] - 1 : 0; i < history.size(); ++i) {
                const int frame = frameOf(history[i].number, c.channels[slot]);
                ASSERT_GE(frame, previous) << "picture " << i << " of " << history.size();
                previous = frame;
            }
        }
    }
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
    ASSERT_EQ(CORVANE_SetBFrameCallBack(s.handle, &log, collectSideData), 0);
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

TEST_P(FamilyPlayback, TheEndOfTheGroupIsReportedOnce)
{
    Session s(card());
    ASSERT_EQ(s.openResult, 0);
    EndLog log;
    ASSERT_EQ(CORVANE_SetEndCallBack(s.handle, &log, countEnd), 0);
    ASSERT_EQ(CORVANE_SetPlayTime(s.handle, kSeconds * 1000 - 1500), 0);
    ASSERT_EQ(CORVANE_Play(s.handle), 0);
    const auto calls = [&] {
        std::lock_guard<std::mutex> guard(log.lock);
        return log.calls;
    };
    ASSERT_TRUE(PresentSignal::instance().waitUntil([&] { return calls() > 0; }, 20s));
    // The clock stops once the report has been made.
    const int endedAt = s.waitForStandingClock();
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
