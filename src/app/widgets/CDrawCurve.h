#pragma once

#include "CMutexLock.h"
#include "chart_records.h"
#include "winport.h"

#include <QString>

#include <map>
#include <vector>

class QPainter;

// A value curve over a time range with horizontal grid lines, value labels and a unit text
// (speed and acceleration). Points may be added on a worker thread while the user-interface
// thread draws: the points are guarded by the lock.
class CDrawCurve {
public:
    CDrawCurve();
    virtual ~CDrawCurve();

    // Taken only when start < end.
    void SetTimeRange(double start, double end);
    // Taken only when minimum < maximum.
    void SetValueRange(double minimum, double maximum);
    // Refused (the count stays) below 1: the grid divides the height by it.
    void SetGridLines(int count);

    int GetGridLines() const { return m_nGridLines; }

    void SetValueLabel(int index, const QString &text);
    QString GetValueLabel(int index) const;
    void SetUnit(const QString &text);
    // Where the unit text was drawn last, so that the owner can repaint it.
    void GetUnitRect(RECT *out) const;

    void AddPoint(const DRAW_POINT &point);
    // Before the first point with a greater time (appended when there is none).
    void InsertPoint(std::int32_t time, std::int32_t value);
    void RemovePointsAfter(std::int32_t time);
    void Clear();
    std::vector<DRAW_POINT> GetPoints();

    // Axis, grid, labels and unit, then the points from `from` (-1: the range start) to `to`
    // joined by a red line with a marker on the last one drawn.
    void Draw(QPainter *dc, int left, int top, int right, int bottom, double from, double to);

private:
    CMutexLock m_lock;
    // Guarded by m_lock:
    std::vector<DRAW_POINT> m_vecPoints;
    // User-interface thread only:
    std::map<int, QString> m_mapLabels;
    double m_dTimeEnd = 100.0;
    double m_dTimeStart = 0;
    double m_dValueMax = 100.0;
    double m_dValueMin = 0;
    int m_nGridLines = 5;
    QString m_strUnit;
    RECT m_rcUnit = {};
};
