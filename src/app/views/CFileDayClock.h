// Where the frames of the open recording set fall in its day, for the charts that place side
// data by the frame stamps: the set's start on the recorder's clock and the stamp of its first
// frame. Until a set is given, the day is today.
#pragma once

#include "quillon.h"
#include "winport.h"

#include <QString>

#include <cstdint>

class CFileDayClock {
public:
    CFileDayClock();

    void SetFileInfo(const QUILLON_FILEINFO &info);

    const SYSTEMTIME &GetStart() const { return m_stStart; }

    // Seconds from the start day's 00:00 to the set's start.
    int GetStartSecond() const { return m_nStartSecond; }

    // The start day's 00:00 as seconds since 1970 (the recorder's clock taken as UTC).
    std::int64_t DayKey() const;
    // Seconds from the start day's 00:00 to the frame; false for a stamp no 32-bit second can
    // place. A frame stamped before the first one lies before the start.
    bool SecondOf(std::uint64_t timeUs, std::int32_t *second) const;
    // The frame's full time: DayKey() plus its second.
    std::int64_t FullTimeOf(std::uint64_t timeUs) const;
    // The date and time of a second of the start day.
    QString TextOfSecond(double second) const;

private:
    SYSTEMTIME m_stStart = {};
    int m_nStartSecond = 0;
    std::uint64_t m_ullFirstStamp = 0;
};
