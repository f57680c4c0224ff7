// The plug-in framework's one rule for the times a reader takes from a recording.
#include "recording_times.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using tsr::BelievedTimes;
using tsr::RecordingTimes;
using tsr::TimeSource;

namespace {

// All times here are in microseconds; kT lies far from both ends of int64, so adding a day to it
// or taking an hour off stays in range.
constexpr std::int64_t kSecondUs = 1'000'000;
constexpr std::int64_t kT = 1'741'950'000 * kSecondUs; // 2025-03-14, the recorder's clock
constexpr std::int64_t kDayUs = 86'400 * kSecondUs;

// Each case gives a reader's start and end witnesses and the times believeTimes must settle on.
// When beginUs is empty, no result at all is expected.
TEST(RecordingTimes, TheStartsThatAgreeOutvoteADamagedOneAndAnEndIsHeldAgainstThem)
{
    struct Case {
        std::string name;
        RecordingTimes times;
        std::optional<std::int64_t> beginUs; // nothing: listed as damaged
        std::int64_t endUs;
    };
    // Moves the witness lists into a RecordingTimes without setting firstPictureUs or
    // lastPictureEndUs. picturesUs is the pictures' length, which the cases fall back on when a
    // stop is not believed.
    const auto times = [](std::vector<tsr::TimeWitness> starts, std::vector<tsr::TimeWitness> ends,
                          std::optional<std::int64_t> picturesUs = std::nullopt) {
        RecordingTimes t;
        t.starts = std::move(starts);
        t.ends = std::move(ends);
        t.picturesUs = picturesUs;
        return t;
    };
    // The int64 extremes act as damaged stamps. The cases expect them to be outvoted by the
    // witnesses that agree, and never chosen as the earliest start or the latest end.
    const std::int64_t maxUs = std::numeric_limits<std::int64_t>::max();
    const std::int64_t minUs = std::numeric_limits<std::int64_t>::min();
    // Worked cases: a name at kT and a header at kT + 10 s agree within the minute, so the
    // header's kT + 10 s wins. A header 3601 s back is outvoted by the name at kT, and its stop is
    // dropped, giving kT + 5 s from picturesUs. A stop a day and a second on is replaced the same
    // way, while one exactly a day on is kept. With no picturesUs, a stop before the start ends at
    // the begin.
    const Case cases[] = {
            {"all agree: the earliest start, the header's stop",
             times({{TimeSource::Picture, kT + 300'000}, {TimeSource::Name, kT},
                    {TimeSource::Header, kT}},
                   {{TimeSource::Header, kT + 5 * kSecondUs}}),
             kT, kT + 5 * kSecondUs},
            {"a name within the minute: the header's own start, earlier or later",
             times({{TimeSource::Name, kT}, {TimeSource::Header, kT + 10 * kSecondUs}},
                   {{TimeSource::Header, kT + 15 * kSecondUs}}),
             kT + 10 * kSecondUs, kT + 15 * kSecondUs},
            {"a copy that starts at the key frame before the time its name gives",
             times({{TimeSource::Name, kT + 2 * kSecondUs}, {TimeSource::Header, kT}},
                   {{TimeSource::Header, kT + 15 * kSecondUs}}),
             kT, kT + 15 * kSecondUs},
            {"the first picture's stamp the largest value",
             times({{TimeSource::Picture, maxUs}, {TimeSource::Index, kT}, {TimeSource::Name, kT}},
                   {{TimeSource::Picture, maxUs}, {TimeSource::Index, kT + 4 * kSecondUs}}),
             kT, kT + 4 * kSecondUs},
            {"the first marker 0",
             times({{TimeSource::Picture, kT}, {TimeSource::Index, 0}, {TimeSource::Header, kT}},
                   {{TimeSource::Header, kT + 5 * kSecondUs}}),
             kT, kT + 5 * kSecondUs},
            {"a header start the smallest value: the name's, the pictures' length",
             times({{TimeSource::Name, kT}, {TimeSource::Header, minUs}},
                   {{TimeSource::Header, kT + 5 * kSecondUs}}, 5 * kSecondUs),
             kT, kT + 5 * kSecondUs},
            {"a header start an hour back: its stop is no longer believed",
             times({{TimeSource::Name, kT}, {TimeSource::Header, kT - 3601 * kSecondUs}},
                   {{TimeSource::Header, kT + 3600 * kSecondUs}}, 5 * kSecondUs),
             kT, kT + 5 * kSecondUs},
            {"a stop a day and a second on",
             times({{TimeSource::Name, kT}, {TimeSource::Header, kT}},
                   {{TimeSource::Header, kT + kDayUs + kSecondUs}}, 5 * kSecondUs),
             kT, kT + 5 * kSecondUs},
            {"a stop before the start, no pictures' length",
             times({{TimeSource::Header, kT}}, {{TimeSource::Header, kT - kSecondUs}}), kT, kT},
            {"a stop within the day is believed",
             times({{TimeSource::Header, kT}}, {{TimeSource::Header, kT + kDayUs}}), kT,
             kT + kDayUs},
            {"no start at all", times({}, {{TimeSource::Header, kT}}), std::nullopt, 0},
    };
    // An ASSERT failure returns from the whole test, so a presence mismatch ends the remaining
    // cases and *c.beginUs is never read when it is empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<BelievedTimes> got = tsr::believeTimes(c.times);
        ASSERT_EQ(got.has_value(), c.beginUs.has_value());
        if (got) {
            EXPECT_EQ(got->beginUs, *c.beginUs);
            EXPECT_EQ(got->endUs, c.endUs);
        }
    }
}

// Both ends of the window are inclusive: 60 s before the start and exactly a day after both pass,
// and one microsecond further fails. The int64 extremes must be refused whether they come as the
// stamp or as the start.
TEST(RecordingTimes, AStampIsBelievedFromAMinuteBeforeToADayAfterTheStart)
{
    EXPECT_TRUE(tsr::believable(kT - 60 * kSecondUs, kT));
    EXPECT_FALSE(tsr::believable(kT - 60 * kSecondUs - 1, kT));
    EXPECT_TRUE(tsr::believable(kT + kDayUs, kT));
    EXPECT_FALSE(tsr::believable(kT + kDayUs + 1, kT));
    EXPECT_FALSE(tsr::believable(std::numeric_limits<std::int64_t>::max(), kT));
    EXPECT_FALSE(tsr::believable(std::numeric_limits<std::int64_t>::min(), kT));
    EXPECT_FALSE(tsr::believable(kT, std::numeric_limits<std::int64_t>::min()));
}

// calendarUs reads the SYSTEMTIME as a time on the recorder's clock and must give kT, and
// calendarTime turns that back. An impossible month yields nothing, and the int64 extremes come
// back as a SYSTEMTIME whose year is 0.
TEST(RecordingTimes, CalendarTimesOnTheRecordersClock)
{
    SYSTEMTIME t{2025, 3, 0, 14, 11, 0, 0, 0};
    const std::optional<std::int64_t> us = tsr::calendarUs(t);
    ASSERT_TRUE(us);
    EXPECT_EQ(*us, 1'741'950'000 * kSecondUs);
    const SYSTEMTIME back = tsr::calendarTime(*us);
    EXPECT_EQ(back.wYear, 2025);
    EXPECT_EQ(back.wHour, 11);
    t.wMonth = 13;
    EXPECT_FALSE(tsr::calendarUs(t));
    EXPECT_EQ(tsr::calendarTime(std::numeric_limits<std::int64_t>::max()).wYear, 0);
    EXPECT_EQ(tsr::calendarTime(std::numeric_limits<std::int64_t>::min()).wYear, 0);
}

} // namespace

namespace {

// 40 ms between pictures, which is 25 a second; steady() spaces stamps by it, and every TimeLine
// here is built with it.
constexpr std::int64_t kPeriod = 40'000;

// The times a line hands out for stamps in file order, each told its successor.
std::vector<std::int64_t> lineOf(tsr::TimeLine line, const std::vector<std::int64_t> &stamps)
{
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const std::optional<std::int64_t> after =
                i + 1 < stamps.size() ? std::optional<std::int64_t>(stamps[i + 1]) : std::nullopt;
        out.push_back(line.next(stamps[i], after));
    }
    return out;
}

// Gives count stamps kPeriod apart, starting at from: steady(kT, 10) runs kT, kT + 40000, and so
// on up to kT + 360000.
std::vector<std::int64_t> steady(std::int64_t from, int count)
{
    std::vector<std::int64_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(from + i * kPeriod);
    }
    return out;
}

TEST(TimeLine, EveryTimeFollowsItsPredecessorOnOneSteadyLine)
{
    const std::int64_t maxUs = std::numeric_limits<std::int64_t>::max();
    const std::int64_t minUs = std::numeric_limits<std::int64_t>::min();
    // The recording's known end, a minute after the first picture; the ten good stamps end at kT +
    // 360000, well inside it.
    const std::int64_t latest = kT + 60 * kSecondUs;
    struct Case {
        std::string name;
        std::vector<std::int64_t> stamps;
        std::optional<std::int64_t> latest;
        std::vector<std::int64_t> expected;
    };
    std::vector<Case> cases;
    const std::vector<std::int64_t> good = steady(kT, 10);
    // Each value replaces the sixth stamp, and in a separate case the last one, which has no
    // successor. In every variant the line must hand out the steady times good, whether or not the
    // end is known.
    for (const auto &[name, value] : std::vector<std::pair<std::string, std::int64_t>>{
                 {"0", 0},
                 {"largest", maxUs},
                 {"smallest", minUs},
                 {"2^31 s on", kT + 5 * kPeriod + (std::int64_t{1} << 31) * kSecondUs},
                 {"an hour on", kT + 5 * kPeriod + 3600 * kSecondUs},
                 {"23 hours on", kT + 5 * kPeriod + 23 * 3600 * kSecondUs},
                 {"an hour back", kT + 5 * kPeriod - 3600 * kSecondUs}}) {
        std::vector<std::int64_t> stamps = good;
        stamps[5] = value;
        cases.push_back({"one time in the middle " + name, stamps, latest, good});
        cases.push_back({"one time in the middle, no end known, " + name, stamps, std::nullopt,
                         good});
        stamps = good;
        stamps.back() = value;
        cases.push_back({"the last time " + name, stamps, latest, good});
    }
    {
        // Three hours on from the middle: the rest follows the pictures before the jump.
        std::vector<std::int64_t> stamps = good;
        for (std::size_t i = 5; i < stamps.size(); ++i) {
            stamps[i] += 3 * 3600 * kSecondUs;
        }
        cases.push_back({"a run three hours on", stamps, latest, good});
        cases.push_back({"a run three hours on, no end known", stamps, std::nullopt, good});
    }
    {
        // A real pause of ten seconds that the recording's end allows is kept.
        std::vector<std::int64_t> stamps = good;
        for (std::size_t i = 5; i < stamps.size(); ++i) {
            stamps[i] += 10 * kSecondUs;
        }
        cases.push_back({"a pause the end allows", stamps, latest, stamps});
        // The same ten-second pause with no end known is pulled back onto the line, so in these
        // cases a jump is kept only when the end allows it.
        cases.push_back({"a pause, no end known", stamps, std::nullopt, good});
    }
    {
        // A lone outlier ten seconds on, inside the end: its successor does not follow it.
        std::vector<std::int64_t> stamps = good;
        // Only the sixth stamp moves, so its successor at kT + 6 periods lies behind it and shows
        // the jump was not a pause.
        stamps[5] += 10 * kSecondUs;
        cases.push_back({"a lone outlier inside the end", stamps, latest, good});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh line per case, so nothing carries over. The span starts a minute before kT and
        // ends at the case's latest, if it has one. is_sorted checks that the handed-out times
        // never go backwards.
        tsr::TimeLine line(kPeriod);
        line.setSpan(kT - 60 * kSecondUs, c.latest);
        const std::vector<std::int64_t> got = lineOf(line, c.stamps);
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    }
}

TEST(TimeLine, ASeekStartsTheLineAgainNotBeforeTheTimeAskedFor)
{
    tsr::TimeLine line(kPeriod);
    line.setSpan(kT, kT + 60 * kSecondUs);
    line.restart(kT + 2 * kSecondUs);
    // A good stamp at the seek is kept; a damaged one is placed before its good successor.
    EXPECT_EQ(line.next(kT + 2 * kSecondUs), kT + 2 * kSecondUs);
    line.restart(kT + 2 * kSecondUs);
    // The damaged 0 is placed one period before its successor, kT + 2 s + 40000, which lands
    // exactly on the seek time, and lastMended reports the change.
    EXPECT_EQ(line.next(0, kT + 2 * kSecondUs + kPeriod), kT + 2 * kSecondUs);
    EXPECT_TRUE(line.lastMended());
    line.restart(kT + 2 * kSecondUs);
    EXPECT_EQ(line.next(0), kT + 2 * kSecondUs);
    line.continueAfter(kT + 3 * kSecondUs);
    // continueAfter takes the last time handed out, and a stamp kT that lies behind it becomes
    // that time plus one period.
    EXPECT_EQ(line.next(kT), kT + 3 * kSecondUs + kPeriod);
    // Three stamps were mended: the two zeros and the backward kT. They are counted across the
    // restarts, so restart does not clear the count.
    EXPECT_EQ(line.mendedCount(), 3u);
}

TEST(TimeLine, TheFirstPictureIsPlacedByTheTimesThatFollowIt)
{
    const std::int64_t maxUs = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string name;
        std::vector<std::int64_t> stamps;
        std::optional<std::int64_t> expected;
    };
    std::vector<std::int64_t> damagedFirst = steady(kT, 8);
    damagedFirst[0] = maxUs;
    // With two damaged heads, the expected kT is the third stamp, kT + 80000, less two periods.
    std::vector<std::int64_t> twoDamaged = steady(kT, 8);
    twoDamaged[0] = 0;
    twoDamaged[1] = kT + 3600 * kSecondUs;
    std::vector<std::int64_t> hourBack = steady(kT - 3600 * kSecondUs, 8);
    const Case cases[] = {
            {"all good", steady(kT, 8), kT},
            {"the first damaged", damagedFirst, kT},
            {"the first two damaged", twoDamaged, kT},
            {"a whole clock an hour back: where the pictures are", hourBack,
             kT - 3600 * kSecondUs},
            {"one stamp", {kT}, kT},
            {"none", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tsr::firstPictureTime(c.stamps, kPeriod), c.expected);
    }
    // Given a span of one second either side of kT, a lone stamp far outside it leaves no first
    // picture.
    EXPECT_EQ(tsr::firstPictureTime({maxUs}, kPeriod, kT - kSecondUs, kT + kSecondUs), std::nullopt);
}

// When set, firstPictureUs and lastPictureEndUs decide both times, even against a name and a
// header that agree on a start two hours later.
TEST(RecordingTimes, ThePicturesTimesAreTheBeginAndEndWhateverTheOthersSay)
{
    RecordingTimes t;
    t.start(TimeSource::Name, kT + 2 * 3600 * kSecondUs);
    t.start(TimeSource::Header, kT + 2 * 3600 * kSecondUs);
    t.end(TimeSource::Header, kT + 2 * 3600 * kSecondUs + 60 * kSecondUs);
    t.firstPictureUs = kT;
    t.lastPictureEndUs = kT + 60 * kSecondUs;
    std::optional<BelievedTimes> got = tsr::believeTimes(t);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->beginUs, kT);
    EXPECT_EQ(got->endUs, kT + 60 * kSecondUs);

    // Pictures without times of their own: their number at the rate, not a header's end six
    // hours on.
    RecordingTimes avi;
    avi.start(TimeSource::Header, kT);
    avi.end(TimeSource::Header, kT + 6 * 3600 * kSecondUs);
    // Six hours lies inside the day believable accepts, yet the expected end is the begin plus
    // picturesUs, kT + 60 s.
    avi.picturesUs = 60 * kSecondUs;
    got = tsr::believeTimes(avi);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->endUs, kT + 60 * kSecondUs);
}

} // namespace
