/*
 * Gregorian date rules for the month grid: leap years, month lengths, weekdays and the range test
 * for reported dates.
 */
#include "calendar_dates.h"

namespace {

bool isLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

int CalWeekday(int year, int month, int day)
{
    static constexpr int kMonthOffset[12] = {0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};
    if (month < 1 || month > 12) {
        return 0;
    }
    const int y = year - 1;
    int sum = y / 400 + kMonthOffset[month - 1] + y % 7 + y / 4 - y / 100 + day;
    if (month > 2 && isLeap(year)) {
        ++sum;
    }
    // Adding 7 keeps the result in 0 to 6 when sum is negative, as for years below 1.
    return ((sum % 7) + 7) % 7;
}

int CalDaysInMonth(int year, int month)
{
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return isLeap(year) ? 29 : 28;
    default:
        return 0;
    }
}

namespace tsr {

bool IsCalendarDate(int year, int month, int day)
{
    // A month outside 1 to 12 has length 0, so no day passes.
    return year >= 1 && year <= 5000 && day >= 1 && day <= CalDaysInMonth(year, month);
}

} // namespace tsr
