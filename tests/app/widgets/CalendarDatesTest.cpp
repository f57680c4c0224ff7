/*
 * Checks the calendar helpers against the C library and at their edges. Month lengths and weekdays
 * are compared day by day for 1900 to 2100 using timegm and gmtime_r. Months outside 1 to 12 and
 * the dates IsCalendarDate accepts or refuses are then tried case by case.
 */
#include "calendar_dates.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// The C library's calendar: weekday and whether the day exists, through timegm's normalising.
struct LibraryDay {
    int weekday;
    bool exists;
};

// timegm moves a day past the month's end into the next month, so the day exists only when
// gmtime_r gives back the same day and month; tm_wday counts from Sunday as 0.
LibraryDay libraryDay(int year, int month, int day)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    const std::time_t seconds = timegm(&t);
    std::tm out{};
    gmtime_r(&seconds, &out);
    return {out.tm_wday, out.tm_mday == day && out.tm_mon == month - 1};
}

TEST(CalendarDates, WeekdaysAndMonthLengthsMatchTheCLibraryFrom1900To2100)
{
    int checked = 0;
    for (int year = 1900; year <= 2100; ++year) {
        for (int month = 1; month <= 12; ++month) {
            const int days = CalDaysInMonth(year, month);
            ASSERT_TRUE(libraryDay(year, month, days).exists) << year << "-" << month;
            // The day after the last one must roll over, which proves that days is exact.
            ASSERT_FALSE(libraryDay(year, month, days + 1).exists) << year << "-" << month;
            for (int day = 1; day <= days; ++day) {
                ASSERT_EQ(CalWeekday(year, month, day), libraryDay(year, month, day).weekday)
                        << year << "-" << month << "-" << day;
                ++checked;
            }
        }
    }
    // 201 years of 365 days is 73365, plus 49 leap days (1904 to 2096; 1900 and 2100 are not leap
    // years), which makes 73414.
    EXPECT_EQ(checked, 73414); // every day of the 201 years
}

TEST(CalendarDates, MonthOutsideTheYearHasNoDays)
{
    EXPECT_EQ(CalDaysInMonth(2015, 0), 0);
    EXPECT_EQ(CalDaysInMonth(2015, 13), 0);
    EXPECT_EQ(CalDaysInMonth(2000, 2), 29);
    EXPECT_EQ(CalDaysInMonth(1900, 2), 28);
    EXPECT_EQ(CalWeekday(2015, 13, 1), 0);
}

TEST(CalendarDates, DatesTheCalendarCanShow)
{
    // Years 0 and 5001 are refused while 5000 is accepted, which fixes the edges of the year
    // range.
    const struct {
        int y, m, d;
        bool ok;
    } cases[] = {{2015, 4, 30, true},  {2015, 4, 31, false}, {2016, 2, 29, true},
                 {2015, 2, 29, false}, {2015, 0, 1, false},  {2015, 13, 1, false},
                 {2015, 1, 0, false},  {2015, 1, 32, false}, {0, 1, 1, false},
                 {5000, 12, 31, true}, {5001, 1, 1, false},  {2015, 1, -3, false}};

    for (const auto &c : cases) {
        EXPECT_EQ(tsr::IsCalendarDate(c.y, c.m, c.d), c.ok) << c.y << "-" << c.m << "-" << c.d;
    }
}

} // namespace
