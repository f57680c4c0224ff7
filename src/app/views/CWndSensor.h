#pragma once

#include "CWndCurveBase.h"
#include "chart_records.h"
#include "winport.h"

#include <QFont>

#include <cstdint>
#include <vector>

// The acceleration samples of one day: the day's 00:00 in seconds since 1970 (the recorder's own
// clock taken as UTC) and one list of (second of the day, value) per axis, X, Y, Z.
struct SENSOR_DAY {
    std::int64_t nDay = 0;
    std::vector<DRAW_POINT> axes[3];
};

// The G-sensor samples of the playing recording as three curves, X, Y and Z, over the day on a
// fixed scale of -2 g to +2 g, with a marker on the latest sample of each axis. Values are in
// 1/1024 g. Samples are kept per day; only the shown day is drawn. User-interface thread only.
class CWndSensor : public CWndCurveBase {
    Q_OBJECT
public:
    static constexpr int kAxisCount = 3;
    static constexpr COLORREF kAxisColours[kAxisCount] = {0xE61414, 0x201AEB, 0x327C1C};
    static constexpr COLORREF kMarkerColour = 0xFA8C64;
    static constexpr COLORREF kBackground = 0xFEFEFE;

    explicit CWndSensor(QWidget *parent = nullptr);
    ~CWndSensor() override;

    // Another date clears every day first; the time fields are ignored. Null is ignored.
    void SetDay(const SYSTEMTIME *day);
    // Removes the samples of every day.
    void Clear();
    // Back to the state before any recording: no samples or markers, no cursor text, and the
    // shown day is today.
    void ClearDay();
    // timeUs: the frame time of the side data in microseconds, seconds since 1970 of the
    // recorder's clock; x, y, z in 1/1024 g.
    void AddSample(std::uint64_t timeUs, int x, int y, int z);

    const std::vector<SENSOR_DAY> &GetDays() const { return m_vecDays; }

    // The latest sample of an axis (0 X, 1 Y, 2 Z); second -1 when no marker is shown.
    DRAW_POINT GetLatest(int axis) const;

    const SYSTEMTIME &GetShownDay() const { return m_stDay; }

    std::int64_t GetShownDayKey() const { return m_llDayKey; }

    // Where a value lies over a content band from top to bottom.
    static int ValueToY(int value, int top, int bottom);

protected:
    void DrawContent(QPainter *dc, const RECT *content, double viewStart, double viewEnd) override;
    void GetCursorText(QString *out, double cursorTime, const QPoint *point) override;
    void DrawBackground(QPainter *dc, const RECT *client) override;

private:
    static void AppendPoint(std::vector<DRAW_POINT> *points, const DRAW_POINT &point);
    void DrawAxis(QPainter *dc, const RECT &content, double viewStart, double viewEnd,
                  const std::vector<DRAW_POINT> &points, const DRAW_POINT &latest,
                  COLORREF colour) const;

    int m_nValueMax = 2;
    QFont m_labelFont;
    std::vector<SENSOR_DAY> m_vecDays;
    DRAW_POINT m_latest[kAxisCount] = {{-1, 0}, {-1, 0}, {-1, 0}};
    SYSTEMTIME m_stDay = {};
    std::int64_t m_llDayKey = 0;
};
