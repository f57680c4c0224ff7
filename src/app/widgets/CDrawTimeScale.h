#pragma once

#include "winport.h"

#include <QPoint>
#include <QString>

#include <cstdint>

class QPainter;

struct TIME_SCALE_LEVEL {
    std::int32_t nSpan;     // seconds visible
    std::int32_t nTicks;    // labelled ticks over the span
    std::int32_t nSubTicks; // sub-tick intervals per tick
    char16_t szLabel[64];
};

// The time axis of one day (0 to 86400 s) with eight zoom levels from 5 minutes to 24 hours,
// scrolling and a cursor time. User-interface thread only.
class CDrawTimeScale {
public:
    static constexpr int kLevels = 8;
    static constexpr double kDaySeconds = 86400.0;

    CDrawTimeScale();
    virtual ~CDrawTimeScale();

    void SetCurTime(int seconds) { m_nCurTime = seconds; }

    int GetCurTime() const { return m_nCurTime; }

    // The cursor time at the x of the point over the axis drawn last.
    void SetCurTimeAt(const QPoint &point);

    // -1 at level 0 (nothing changes), else 0.
    int ZoomIn();
    void ZoomOut();
    // Centres the level's span on the cursor time when it is in view, else on the view's
    // middle, and keeps it inside the day. Levels outside 0 to 7 are refused.
    void ApplyZoom(int level);
    void Scroll(double seconds);
    void ScrollForward();
    void ScrollBack();
    void ScrollEndTo(double seconds);

    int GetLevel() const { return m_nLevel; }

    double GetViewStart() const { return m_dViewStart; }

    double GetViewEnd() const { return m_dViewEnd; }

    double GetZoomRatio() const;
    QString GetZoomLabel() const;
    int GetTickStep() const;
    // Side 0: the view reaches the day's end; any other side: its start.
    bool IsAtDayEdge(int side) const;

    double XToTime(int x) const;
    // 0 when the axis is empty or the cursor time is out of view.
    int GetCurTimeX() const;
    // The first tick: its time, the pixels between ticks and the seconds between them; answers
    // its x over the axis drawn last.
    int GetFirstTick(int *tickTime, double *pixelsPerTick, int *step) const;

    static QString FormatHourMinute(double seconds);
    static QString FormatTime(int seconds);
    QString GetCurTimeText() const;

    // The axis at the bottom of the rectangle: base line, ticks with "hh:mm" labels, sub-ticks,
    // and the start and end marks.
    void Draw(QPainter *dc, const RECT &rc);

    const RECT &GetAxisRect() const { return m_rcAxis; }

    static const TIME_SCALE_LEVEL &Level(int level);

private:
    int m_nLevel = 7;
    TIME_SCALE_LEVEL m_levels[kLevels];
    int m_nCurTime = 0;
    double m_dViewStart = 0;
    double m_dViewEnd = kDaySeconds;
    RECT m_rcAxis = {};
};
