// Tick count, sleeping and calendar time conversions.

#include "winport.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

namespace {

// FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDelta = 11'644'473'600;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is counted from March, so the leap day is the year's last day. 1970-01-01 is
    // treated as month 1 of 1969: doy 306, yoe 369, doe 135080, and era 4 adds 584388, giving
    // 719468 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t &y, unsigned &m, unsigned &d)
{
    // The inverse of daysFromCivil: the day count is shifted to 0000-03-01 and split into 400-year
    // eras of 146097 days. The day of the era then gives the year, and the March-based day of the
    // year gives the month and day.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool isLeap(unsigned y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(unsigned y, unsigned m)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12, since kDays is indexed with m - 1.
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

std::int64_t toTicks(const FILETIME &ft)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                     ft.dwLowDateTime);
}

FILETIME fromTicks(std::int64_t ticks)
{
    const auto u = static_cast<std::uint64_t>(ticks);
    // The low 32 bits go to dwLowDateTime and the high 32 bits to dwHighDateTime, the reverse of
    // toTicks.
    return FILETIME{static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32)};
}

void fillSystemTime(SYSTEMTIME *out, const std::tm &tm, int ms)
{
    // tm counts years from 1900 and months from 0, while SYSTEMTIME uses the calendar numbers.
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ms);
}

} // namespace

extern "C" {

DWORD GetTickCount(void)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Milliseconds of the monotonic clock, cut to 32 bits, so the count wraps after about 49.7
    // days.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void GetLocalTime(SYSTEMTIME *out)
{
    if (out == nullptr) {
        return;
    }
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    ::localtime_r(&ts.tv_sec, &tm);
    fillSystemTime(out, tm, static_cast<int>(ts.tv_nsec / 1'000'000));
}

void GetSystemTime(SYSTEMTIME *out)
{
    if (out == nullptr) {
        return;
    }
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    ::gmtime_r(&ts.tv_sec, &tm);
    fillSystemTime(out, tm, static_cast<int>(ts.tv_nsec / 1'000'000));
}

BOOL SystemTimeToFileTime(const SYSTEMTIME *in, FILETIME *out)
{
    // Days are checked against the real month length, so 29 February is accepted only in a leap
    // year.
    if (in == nullptr || out == nullptr || in->wYear < 1601 || in->wYear > 30827 ||
        in->wMonth < 1 || in->wMonth > 12 || in->wDay < 1 ||
        in->wDay > daysInMonth(in->wYear, in->wMonth) || in->wHour > 23 || in->wMinute > 59 ||
        in->wSecond > 59 || in->wMilliseconds > 999) {
        return FALSE;
    }
    // 1601-01-01 00:00 gives days = -134774, and -134774 * 86400 + kEpochDelta = 0, so that date
    // is tick 0.
    const std::int64_t days = daysFromCivil(in->wYear, in->wMonth, in->wDay);
    const std::int64_t seconds =
            days * 86400 + in->wHour * 3600 + in->wMinute * 60 + in->wSecond + kEpochDelta;
    *out = fromTicks(seconds * kTicksPerSecond + std::int64_t{in->wMilliseconds} * 10'000);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME *in, SYSTEMTIME *out)
{
    if (in == nullptr || out == nullptr) {
        return FALSE;
    }
    const std::int64_t ticks = toTicks(*in);
    // Values with the top bit set are refused.
    if (ticks < 0) {
        return FALSE;
    }
    const std::int64_t totalSeconds = ticks / kTicksPerSecond - kEpochDelta;
    std::int64_t days = totalSeconds / 86400;
    std::int64_t rest = totalSeconds % 86400;
    // Seconds before 1970 make the remainder negative, so one day is borrowed to keep the time of
    // day in 0 to 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    out->wYear = static_cast<WORD>(y);
    out->wMonth = static_cast<WORD>(m);
    out->wDay = static_cast<WORD>(d);
    // Sunday is 0. days % 7 lies in -6..6, and adding 11 keeps it positive: day 0 gives 4,
    // Thursday, and day -1 gives 3.
    out->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    out->wHour = static_cast<WORD>(rest / 3600);
    out->wMinute = static_cast<WORD>(rest / 60 % 60);
    out->wSecond = static_cast<WORD>(rest % 60);
    out->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10'000);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME *in, FILETIME *out)
{
    if (in == nullptr || out == nullptr) {
        return FALSE;
    }
    const std::int64_t ticks = toTicks(*in);
    const auto unixSeconds = static_cast<std::time_t>(ticks / kTicksPerSecond - kEpochDelta);
    std::tm tm{};
    if (::localtime_r(&unixSeconds, &tm) == nullptr) {
        return FALSE;
    }
    *out = fromTicks(ticks + std::int64_t{tm.tm_gmtoff} * kTicksPerSecond);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME *in, FILETIME *out)
{
    if (in == nullptr || out == nullptr) {
        return FALSE;
    }
    // The local time is first split into calendar fields, then mktime converts them back through
    // the zone's rules.
    SYSTEMTIME st{};
    if (!FileTimeToSystemTime(in, &st)) {
        return FALSE;
    }
    std::tm tm{};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    tm.tm_isdst = -1; // the zone's own rule for that moment
    const std::time_t unixSeconds = ::mktime(&tm);
    // -1 is also a valid result, one second before 1970 UTC. For that reason a -1 in a 1969 date
    // is not taken as failure.
    if (unixSeconds == static_cast<std::time_t>(-1) && st.wYear != 1969) {
        return FALSE;
    }
    *out = fromTicks((static_cast<std::int64_t>(unixSeconds) + kEpochDelta) * kTicksPerSecond +
                     toTicks(*in) % kTicksPerSecond);
    return TRUE;
}

} // extern "C"
