#pragma once

#include "CDrawCurve.h"
#include "CFileDayClock.h"
#include "CWndCurveBase.h"
#include "winport.h"

#include <cstdint>
#include <vector>

struct QUILLON_FILEINFO;

// The vehicle speed of the playing recording over its day: one point per GPS block, with five
// value labels and the unit. Points are placed at their second counted from 00:00 of the
// recording's start day (a recording that runs past midnight goes on beyond 86400), and each
// keeps its full time, so that a seek trims by day and second. User-interface thread only: the
// main window feeds it from the side data through posted messages.
class CWndSpeedCurve : public CWndCurveBase {
    Q_OBJECT
public:
    static constexpr int kDefaultTop = 150;

    explicit CWndSpeedCurve(QWidget *parent = nullptr);
    ~CWndSpeedCurve() override;

    // Start of the recording and its first frame time; ignored when null.
    void SetFileInfo(const QUILLON_FILEINFO *info);
    // No points, value range 0..150.
    void ResetCurve();
    // Back to the state before any recording: no points, no cursor text, and the day is today.
    void ClearDay();
    // The curve follows the time scale's visible range.
    void UpdateTimeAxis();
    // timeUs: the frame time of the side data in microseconds; speed in whole units, drawn as
    // recorded. A speed above 150 sets the top to the next multiple of 50 at or above it.
    void AddSpeed(std::uint64_t timeUs, unsigned speed);
    // 2: "mph"; any other code "km/h".
    void SetSpeedUnit(int unit);
    // Removes the points later than the time: seconds since 1970 of the recorder's own clock
    // taken as UTC (the day's 00:00 as SystemTimeToTime64(date, FALSE) plus the second of the
    // day), so that a point of the evening before a seek past midnight goes too and the points
    // before it stay.
    void TrimAfter(std::int64_t time);

    // The full time (as TrimAfter takes it) of a frame time of the open recording.
    std::int64_t FullTimeOf(std::uint64_t timeUs) const;

    CDrawCurve &GetCurve() { return m_curve; }

    const QString &GetUnit() const { return m_strUnit; }

    // Where the unit was drawn last (right of the top grid line).
    const RECT &GetUnitRect() const { return m_rcUnit; }

    int GetStartSecond() const { return m_clock.GetStartSecond(); }

    int GetValueTop() const { return m_nValueTop; }

protected:
    void DrawContent(QPainter *dc, const RECT *content, double viewStart, double viewEnd) override;
    void SetTimeRange(double viewStart, double viewEnd) override;
    void GetCursorText(QString *out, double cursorTime, const QPoint *point) override;

private:
    void SetValueTop(int top);

    CDrawCurve m_curve;
    CFileDayClock m_clock;
    int m_nValueTop = kDefaultTop;
    QString m_strUnit;
    RECT m_rcUnit = {};
    // The full time of each point of the curve, in the same order.
    std::vector<std::int64_t> m_vecPointTimes;
};
