// The plug-in framework's one rule for the times a reader takes from a recording.
#include "recording_times.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using tsr::BelievedTimes;
using tsr::RecordingTimes;
using tsr::TimeSource;

namespace {

constexpr std::int64_t kSecondUs = 1'000'000;
constexpr std::int64_t kT = 1'741'950'000 * kSecondUs; // 2025-03-14, the recorder's clock
constexpr std::int64_t kDayUs = 86'400 * kSecondUs;

TEST(RecordingTimes, TheStartsThatAgreeOutvoteADamagedOneAndAnEndIsHeldAgainstThem)
{
    struct Case {
        std::string name;
        RecordingTimes times;
        std::optional<std::int64_t> beginUs; // nothing: listed as damaged
        std::int64_t endUs;
    };
    const auto times = [](std::vector<tsr::TimeWitness> starts, std::vector<tsr::TimeWitness> ends,
                          std::optional<std::int64_t> picturesUs = std::nullopt) {
        RecordingTimes t;
        t.starts = std::move(starts);
        t.ends = std::move(ends);
        t.picturesUs = picturesUs;
        return t;
    };
    const std::int64_t maxUs = std::numeric_limits<std::int64_t>::max();
    const std::int64_t minUs = std::numeric_limits<std::int64_t>::min();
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
