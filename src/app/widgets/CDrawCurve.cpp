/*
 * Plots a line through time-value points over a horizontal grid with value labels and a unit,
 * marking the last point drawn. Points are added and removed under a mutex, and Draw reads them
 * holding the same lock. The time and value ranges, the grid count and the labels are set
 * beforehand and map points to pixels. Draw also records where it put the unit for GetUnitRect.
 */
#include "CDrawCurve.h"

#include "CAutoLock.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "ui_color.h"

#include <QLine>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace {

constexpr COLORREF kGridColour = 0xAEAEAE;
constexpr COLORREF kCurveColour = 0x0000FF;
constexpr COLORREF kCurveMarkerColour = 0xFA8C64;

} // namespace

CDrawCurve::CDrawCurve() = default;

CDrawCurve::~CDrawCurve() = default;

void CDrawCurve::SetTimeRange(double start, double end)
{
    // Inverted or empty ranges are ignored, which keeps the scales in Draw from dividing by zero.
    if (start < end) {
        m_dTimeStart = start;
        m_dTimeEnd = end;
    }
}

void CDrawCurve::SetValueRange(double minimum, double maximum)
{
    if (minimum < maximum) {
        m_dValueMin = minimum;
        m_dValueMax = maximum;
    }
}

void CDrawCurve::SetGridLines(int count)
{
    if (count >= 1) {
        m_nGridLines = count;
    }
}

void CDrawCurve::SetValueLabel(int index, const QString &text)
{
    if (!text.isNull()) {
        m_mapLabels[index] = text;
    }
}

QString CDrawCurve::GetValueLabel(int index) const
{
    const auto it = m_mapLabels.find(index);
    return it == m_mapLabels.end() ? QString() : it->second;
}

void CDrawCurve::SetUnit(const QString &text)
{
    if (!text.isNull()) {
        m_strUnit = text;
    }
}

void CDrawCurve::GetUnitRect(RECT *out) const
{
    // The rectangle is updated only by a Draw with a unit set.
    if (out != nullptr) {
        *out = m_rcUnit;
    }
}

void CDrawCurve::AddPoint(const DRAW_POINT &point)
{
    CAutoLock lock(&m_lock);
    m_vecPoints.push_back(point);
}

void CDrawCurve::InsertPoint(std::int32_t time, std::int32_t value)
{
    // Locked like every other change: the curve is filled and drawn on different threads.
    CAutoLock lock(&m_lock);
    // The point goes before the first later one, so after any with the same time; AddPoint, by
    // contrast, appends without sorting.
    const auto at = std::find_if(m_vecPoints.begin(), m_vecPoints.end(),
                                 [time](const DRAW_POINT &p) { return p.nTime > time; });
    m_vecPoints.insert(at, DRAW_POINT{time, value});
}

void CDrawCurve::RemovePointsAfter(std::int32_t time)
{
    CAutoLock lock(&m_lock);
    // Points at exactly `time` stay.
    std::erase_if(m_vecPoints, [time](const DRAW_POINT &p) { return p.nTime > time; });
}

void CDrawCurve::Clear()
{
    CAutoLock lock(&m_lock);
    m_vecPoints.clear();
}

std::vector<DRAW_POINT> CDrawCurve::GetPoints()
{
    CAutoLock lock(&m_lock);
    return m_vecPoints;
}

void CDrawCurve::Draw(QPainter *dc, int left, int top, int right, int bottom, double from,
                      double to)
{
    const int width = right - left;
    const int height = bottom - top;
    if (dc == nullptr || width <= 0 || height <= 0 || m_nGridLines < 1) {
        return;
    }
    // The unit keeps the colour the caller set for text; the value labels are black.
    const QColor textColour = dc->pen().color();
    dc->save();
    const QPen gridPen(tsr::ColorFromRef(kGridColour), 1);
    const QPen curvePen(tsr::ColorFromRef(kCurveColour), 2, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin);
    dc->setFont(CreateSysFont(14, 700));
    dc->setPen(gridPen);
    // Example: a height of 200 with 4 lines gives rows of 50 and lines at bottom, -50, -100 and
    // -150. The top edge gets no line; only the vertical axis reaches it.
    const double row = static_cast<double>(height) / m_nGridLines;

    tsr::PlotLine(dc, left, bottom, left, top);
    for (int i = 0; i < m_nGridLines; ++i) {
        const int y = tsr::TruncToInt(bottom - i * row);
        tsr::PlotLine(dc, left, y, right, y);
        const QString label = GetValueLabel(i);
        if (!label.isEmpty()) {
            dc->setPen(Qt::black);
            const int rowTop = tsr::TruncToInt(y - row);
            // Label i sits in a 40-pixel box left of the axis, one row tall and bottom-aligned on
            // its line.
            dc->drawText(QRect(left - 42, rowTop, 40, y - rowTop),
                         Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, label);
            dc->setPen(gridPen);
        }
    }
    if (!m_strUnit.isEmpty()) {
        m_rcUnit = tsr::MakeRect(left - 40, top - 8, left, tsr::TruncToInt(top + row));
        dc->setPen(textColour);
        dc->drawText(tsr::ToQRect(m_rcUnit), Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine,
                     m_strUnit);
    }

    // Points before start are skipped and the loop stops at the first one after `to`, which needs
    // the points in time order.
    const double start = from == -1 ? m_dTimeStart : from;
    const double xScale = (m_dTimeEnd - m_dTimeStart) / width;
    const double yScale = (m_dValueMax - m_dValueMin) / height;
    QPoint last;
    bool drawn = false;
    {
        CAutoLock lock(&m_lock);
        dc->setPen(curvePen);
        // A day of one-second points puts many on one pixel: the lines are gathered, those of
        // no length left out (the line before already ends there), and drawn at once.
        std::vector<QLine> lines;
        for (const DRAW_POINT &point : m_vecPoints) {
            if (point.nTime < start) {
                continue;
            }
            if (point.nTime > to) {
                break;
            }
            // Example: times 0..3600 over 360 pixels give 10 a pixel, so time 600 lands 60 pixels
            // right of left. Values 0..100 over 200 pixels put 25 at 50 above bottom.
            const QPoint at(tsr::TruncToInt((point.nTime - m_dTimeStart) / xScale + left),
                            tsr::TruncToInt(bottom - (point.nValue - m_dValueMin) / yScale));
            // The first segment is kept even with no length, so points all on one pixel still
            // draw.
            if (drawn && (at != last || lines.empty())) {
                lines.emplace_back(last, at);
            }
            last = at;
            drawn = true;
        }
        dc->drawLines(lines.data(), static_cast<int>(lines.size()));
    }
    if (drawn) {
        dc->setPen(gridPen);
        // An 8 x 8 rounded square in the marker colour at the last point drawn.
        FillRoundRect(dc, last.x() - 4, last.y() - 4, last.x() + 4, last.y() + 4, 6, 6,
                      kCurveMarkerColour);
    }
    // restore gives the caller back its pen and font.
    dc->restore();
}
