/*
 * Tests the Windows-style time calls and event objects from winport against known dates, zone
 * rules and wait results. A SYSTEMTIME is turned into a FILETIME and back, and every field must
 * come back unchanged. Dates that don't exist must be refused. Local conversions are checked under
 * a fixed zone, which is restored afterwards. Events are checked for manual and automatic reset
 * through zero-timeout waits.
 */
#include "winport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(TimeTest, SystemTimeRoundTripsThroughFileTime)
{
    // The day of week passed in is always 0, so dayOfWeek is the weekday the round trip must work
    // out for itself, counted from Sunday as 0 (1970-01-01 was a Thursday, 4).
    struct Case {
        const char *name;
        SYSTEMTIME time;
        WORD dayOfWeek;
    };

    const Case cases[] = {
            {"unix epoch", {1970, 1, 0, 1, 0, 0, 0, 0}, 4},
            {"leap day", {2016, 2, 0, 29, 23, 59, 59, 999}, 1},
            {"recorder date", {2015, 1, 0, 9, 12, 30, 5, 250}, 5},
            {"first day", {1601, 1, 0, 1, 0, 0, 0, 0}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft));
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
    }
    const SYSTEMTIME epoch{1970, 1, 0, 1, 0, 0, 0, 0};
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
    // FILETIME keeps its tick count in two 32-bit halves; joined into one number, the epoch must
    // give this fixed count of 100-nanosecond ticks since 1601.
    const auto ticks = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
    EXPECT_EQ(ticks, 116444736000000000ull);
}

TEST(TimeTest, InvalidFieldsAreRefused)
{
    // Each entry is wrong in one field: 29 February of a year that isn't a leap year, month 13,
    // hour 24, and a year before 1601, the first day the round-trip cases accept.
    const SYSTEMTIME bad[] = {
            {2015, 2, 0, 29, 0, 0, 0, 0},
            {2015, 13, 0, 1, 0, 0, 0, 0},
            {2015, 1, 0, 1, 24, 0, 0, 0},
            {1600, 1, 0, 1, 0, 0, 0, 0},
    };
    for (const SYSTEMTIME &t : bad) {
        FILETIME ft{};
        EXPECT_FALSE(SystemTimeToFileTime(&t, &ft));
    }
}

// Local conversions follow the zone's rule for that very moment, not today's offset.
TEST(TimeTest, LocalFileTimeHonoursDaylightSaving)
{
    const char *old = std::getenv("TZ");
    // The old value is copied, since the pointer from getenv may not stay valid once setenv
    // changes TZ.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    const SYSTEMTIME winter{2015, 1, 0, 15, 12, 0, 0, 0};
    const SYSTEMTIME summer{2015, 7, 0, 15, 12, 0, 0, 0};
    // Noon in Berlin is 11:00 UTC in winter (UTC+1) but 10:00 in summer (UTC+2), so one fixed
    // offset can't pass both cases.
    for (const auto &[local, utcHour] : {std::pair{winter, 11}, std::pair{summer, 10}}) {
        FILETIME lft{}, ft{}, back{};
        ASSERT_TRUE(SystemTimeToFileTime(&local, &lft));
        ASSERT_TRUE(LocalFileTimeToFileTime(&lft, &ft));
        SYSTEMTIME utc{};
        FileTimeToSystemTime(&ft, &utc);
        EXPECT_EQ(utc.wHour, utcHour);
        ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &back));
        EXPECT_EQ(back.dwLowDateTime, lft.dwLowDateTime);
        EXPECT_EQ(back.dwHighDateTime, lft.dwHighDateTime);
    }
    if (old) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(TimeTest, EventsSignalAndReset)
{
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The automatic event starts signalled, so its first zero-timeout wait succeeds and also
    // clears it.
    HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0); // stays signalled
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT); // released one waiter
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    CloseHandle(manual);
    CloseHandle(automatic);
}

} // namespace
