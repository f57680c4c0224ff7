#pragma once

#include "CMutexLock.h"
#include "chart_records.h"

#include <QString>

#include <vector>

class QPainter;

// A row of coloured time cells (the channel timeline). Filled on a worker thread while the
// user-interface thread draws it: the cells are guarded by the lock.
class CDrawColorCell {
public:
    // The narrowest cell drawn, in pixels, however short its time.
    static constexpr int kMinCellWidth = 2;

    CDrawColorCell();
    virtual ~CDrawColorCell();

    // Taken only when end > start.
    void SetRange(double start, double end);
    bool IsEmpty();
    // A null text is ignored.
    void SetName(const QString &name);

    const QString &GetName() const { return m_strName; }

    void Clear();
    // Kept in start order, after cells with the same start.
    void AddCell(const DRAW_CELL &cell);
    std::vector<DRAW_CELL> GetCells();

    // The name right-aligned in the 100 pixels left of the row.
    void DrawName(QPainter *dc, int left, int top, int right, int bottom);
    // The name, then the cells from `from` to `to` (-1: the range's start and end); every cell
    // in the box is at least kMinCellWidth pixels wide.
    void Draw(QPainter *dc, int left, int top, int right, int bottom, double from = -1,
              double to = -1);

private:
    CMutexLock m_lock;
    // Guarded by m_lock:
    std::vector<DRAW_CELL> m_vecCells;
    // User-interface thread only:
    QString m_strName;
    double m_dRangeStart = 0;
    double m_dRangeEnd = 100.0;
};
