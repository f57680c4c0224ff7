#pragma once

#include "CDrawPulse.h"
#include "CFileDayClock.h"
#include "CWndCurveBase.h"
#include "winport.h"

#include <cstdint>
#include <vector>

struct QUILLON_FILEINFO;
struct QUILLON_IONAME;

// The recorder's digital inputs of the playing recording as on/off rows over the day, one row
// per input, four rows at a time with a row slider when there are more. A pulse is placed at its
// second counted from 00:00 of the recording's start day and keeps its full time, so that a
// seek trims by day and second. User-interface thread only.
class CWndIO : public CWndCurveBase {
    Q_OBJECT
public:
    static constexpr int kLaneCount = 16;
    static constexpr int kFedLanes = 8;
    static constexpr int kDefaultRows = 4;

    explicit CWndIO(QWidget *parent = nullptr);
    ~CWndIO() override;

    // Start of the recording and its first frame time; ignored when null.
    void SetFileInfo(const QUILLON_FILEINFO *info);
    // Every lane over the whole day.
    void ResetRange();
    void ClearPulses();
    // Back to the state before any recording: no pulses, no cursor text, and the day is today.
    void ClearDay();
    // Removes the pulses later than the time: seconds since 1970 of the recorder's own clock
    // taken as UTC (the day's 00:00 as SystemTimeToTime64(date, FALSE) plus the second of the
    // day).
    void TrimAfter(std::int64_t time);
    // Names the rows; the row count follows a name count of 1 to 16. Null is ignored.
    void SetIONames(const QUILLON_IONAME *names);
    // timeUs: the frame time in microseconds; bits: the input mask, bit i to row i (0 .. 7).
    void AddIOState(std::uint64_t timeUs, BYTE bits, int tag);

    // The full time (as TrimAfter takes it) of a frame time of the open recording.
    std::int64_t FullTimeOf(std::uint64_t timeUs) const;

    const CDrawPulse &GetLane(int index) const;

    int GetRowCount() const { return m_nRowCount; }

    int GetVisibleRows() const { return m_nVisibleRows; }

    int GetFirstRow() const { return m_nFirstRow; }

    int GetStartSecond() const { return m_clock.GetStartSecond(); }

protected:
    void DrawContent(QPainter *dc, const RECT *content, double viewStart, double viewEnd) override;
    void SetTimeRange(double viewStart, double viewEnd) override;
    void GetCursorText(QString *out, double cursorTime, const QPoint *point) override;
    void OnRowScroll(int rowPos) override;

private:
    CDrawPulse m_lanes[kLaneCount];
    int m_nRowCount = kDefaultRows;
    int m_nVisibleRows = kDefaultRows;
    int m_nFirstRow = 0;
    CFileDayClock m_clock;
    // The full time of each pulse of a lane, in the lane's order.
    std::vector<std::int64_t> m_vecPulseTimes[kLaneCount];
};
