// Date rules of the calendar's month grid.
#pragma once

#include "winport.h"

#include <vector>

struct CALENDAR_DATE {
    std::int32_t nYear;
    std::int32_t nMonth;
    std::int32_t nDay;
};

struct MONTH_CELL {
    std::int32_t nMonth;
    RECT rc;
    DWORD dwDayMask; // bit d set: day d has recordings
};

struct YEAR_CELL {
    std::int32_t nYear;
    RECT rc;
    std::vector<MONTH_CELL> vecMonths;
};

// Day of the week of a Gregorian date, 0 = Sunday.
int CalWeekday(int year, int month, int day);
// 28 to 31 by the Gregorian rule; 0 for a month outside 1 to 12.
int CalDaysInMonth(int year, int month);

namespace tsr {

// A date a recorder or a plug-in may report and the calendar can show: year 1 to 5000, month 1
// to 12, day 1 to the month's length.
bool IsCalendarDate(int year, int month, int day);

} // namespace tsr
