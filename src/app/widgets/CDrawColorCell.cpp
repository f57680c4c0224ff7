/*
 * Keeps a start-sorted list of coloured cells under a mutex and draws those within a time window
 * as filled bars across a box, with the row's name to its left. AddCell, Clear and GetCells may
 * run on a thread other than the one calling Draw. The range set by SetRange maps time to pixels.
 */
#include "CDrawColorCell.h"

#include "CAutoLock.h"
#include "draw_helpers.h"
#include "ui_color.h"

#include <QPainter>

#include <algorithm>

CDrawColorCell::CDrawColorCell() = default;

CDrawColorCell::~CDrawColorCell() = default;

void CDrawColorCell::SetRange(double start, double end)
{
    // Otherwise the old range stays, so Draw never divides by a zero span.
    if (end > start) {
        m_dRangeStart = start;
        m_dRangeEnd = end;
    }
}

bool CDrawColorCell::IsEmpty()
{
    CAutoLock lock(&m_lock);
    return m_vecCells.empty();
}

void CDrawColorCell::SetName(const QString &name)
{
    if (!name.isNull()) {
        m_strName = name;
    }
}

void CDrawColorCell::Clear()
{
    CAutoLock lock(&m_lock);
    m_vecCells.clear();
}

void CDrawColorCell::AddCell(const DRAW_CELL &cell)
{
    CAutoLock lock(&m_lock);
    // upper_bound puts the cell after those with the same start, so the vector stays sorted; this
    // lets Draw stop at the first cell past `to`.
    const auto at = std::upper_bound(
            m_vecCells.begin(), m_vecCells.end(), cell.nStart,
            [](std::int32_t start, const DRAW_CELL &other) { return start < other.nStart; });
    m_vecCells.insert(at, cell);
}

std::vector<DRAW_CELL> CDrawColorCell::GetCells()
{
    CAutoLock lock(&m_lock);
    return m_vecCells;
}

void CDrawColorCell::DrawName(QPainter *dc, int left, int top, int /*right*/, int bottom)
{
    if (dc == nullptr || m_strName.isEmpty()) {
        return;
    }
    dc->save();
    dc->setFont(CreateSysFont(14, 700));
    // A 100-pixel box ending 2 pixels left of the row, reaching 3 pixels above the top and 3 below
    // the bottom.
    const QRect box(left - 102, top - 3, 100, (bottom + 3) - (top - 3));
    dc->drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_strName);
    dc->restore();
}

void CDrawColorCell::Draw(QPainter *dc, int left, int top, int right, int bottom, double from,
                          double to)
{
    if (dc == nullptr) {
        return;
    }
    DrawName(dc, left, top, right, bottom);
    CAutoLock lock(&m_lock);
    const int width = right - left;
    if (m_vecCells.empty() || !(m_dRangeStart < m_dRangeEnd) || width <= 0 || bottom <= top) {
        return;
    }
    // Example: a range of 0..86400 over 720 pixels gives 120 a pixel, so a cell from 3600 to 7200
    // spans left+30 to left+60.
    const double scale = (m_dRangeEnd - m_dRangeStart) / width; // seconds per pixel
    if (from == -1) {
        from = m_dRangeStart;
    }
    if (to == -1) {
        to = m_dRangeEnd;
    }
    for (const DRAW_CELL &cell : m_vecCells) {
        double start = cell.nStart;
        double end = cell.nEnd;
        if (end < from) {
            continue;
        }
        if (start > to) {
            break;
        }
        if (start < from) {
            start = from;
            if (end > to) {
                end = to;
            }
        }
        const int rawX1 = tsr::TruncToInt(left + (start - m_dRangeStart) / scale);
        const int rawX2 = tsr::TruncToInt(left + (end - m_dRangeStart) / scale);
        if (rawX1 > right || rawX2 < left) {
            continue; // beyond the box: a view narrower than the range
        }
        int x1 = std::max(left, rawX1);
        int x2 = std::min(right, rawX2);
        // At the day's scale a pixel is two minutes or more: a short group would round to
        // nothing. Every cell keeps a visible width, kept inside the box.
        if (x2 - x1 < kMinCellWidth) {
            // x2 grows first and x1 then moves back, so a cell at the right edge still gets the
            // width: x1 = x2 = right = 500 becomes 498..500.
            x2 = std::min(right, x1 + kMinCellWidth);
            x1 = std::max(left, x2 - kMinCellWidth);
        }
        const RECT rc = tsr::MakeRect(x1, top, x2, bottom);
        if (x2 > x1) {
            FillSolidRect(dc, &rc, cell.crColor);
        }
    }
}
