/*
 * Places the frames of a recording set in its start day: SetFileInfo keeps the set's start time,
 * its seconds past midnight and the stamp of its first frame, and SecondOf, FullTimeOf and
 * TextOfSecond all count from that day's 00:00. Until a set is given, the start is the local time
 * at construction.
 */
#include "CFileDayClock.h"

#include "draw_helpers.h"
#include "utilities.h"

#include <cmath>
#include <limits>

CFileDayClock::CFileDayClock()
{
    GetLocalTime(&m_stStart);
}

void CFileDayClock::SetFileInfo(const QUILLON_FILEINFO &info)
{
    m_stStart = info.stStart;
    m_nStartSecond = info.stStart.wHour * 3600 + info.stStart.wMinute * 60 + info.stStart.wSecond;
    m_ullFirstStamp = static_cast<std::uint64_t>(info.llBegin);
}

std::int64_t CFileDayClock::DayKey() const
{
    SYSTEMTIME day = {};
    day.wYear = m_stStart.wYear;
    day.wMonth = m_stStart.wMonth;
    day.wDay = m_stStart.wDay;
    return SystemTimeToTime64(day, FALSE);
}

bool CFileDayClock::SecondOf(std::uint64_t timeUs, std::int32_t *second) const
{
    // Signed: a frame stamped before the first one lies before the start.
    const auto elapsedUs = static_cast<std::int64_t>(timeUs - m_ullFirstStamp);
    // The elapsed microseconds become seconds added to the start second and truncated: first stamp
    // 1,000,000, timeUs 3,500,000 and start second 30615 give 2.5 + 30615, which truncates to
    // 30617.
    const double value = std::trunc(static_cast<double>(elapsedUs) / 1000000.0 + m_nStartSecond);
    if (!(value >= std::numeric_limits<std::int32_t>::min() &&
          value <= std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    *second = static_cast<std::int32_t>(value);
    return true;
}

std::int64_t CFileDayClock::FullTimeOf(std::uint64_t timeUs) const
{
    std::int32_t second = 0;
    if (!SecondOf(timeUs, &second)) {
        // A second outside the 32-bit range is counted here in 64-bit integers instead, and
        // integer division truncates toward zero just as trunc does.
        const auto elapsedUs = static_cast<std::int64_t>(timeUs - m_ullFirstStamp);
        return DayKey() + m_nStartSecond + elapsedUs / 1000000;
    }
    return DayKey() + second;
}

QString CFileDayClock::TextOfSecond(double second) const
{
    SYSTEMTIME day = {};
    day.wYear = m_stStart.wYear;
    day.wMonth = m_stStart.wMonth;
    day.wDay = m_stStart.wDay;
    SYSTEMTIME at = {};
    AddSecondsToSystemTime(&at, day, tsr::TruncToInt(second));
    return FormatDateTime(at);
}
