/*
 * Keeps a view window inside one day of seconds, changed by zoom levels and scrolling, and draws
 * it as a labelled time axis. ApplyZoom sets the view to a level's span around the cursor time,
 * and Scroll shifts it while keeping its width. Draw records the axis rectangle, and XToTime,
 * GetCurTimeX and GetFirstTick map between times and x over that rectangle, so they answer 0 until
 * a Draw with a non-empty box has run.
 */
#include "CDrawTimeScale.h"

#include "draw_functions.h"
#include "draw_helpers.h"
#include "ui_color.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr COLORREF kAxisColour = 0x7B7B7B;
// Tolerance for treating a scrolled start as the day's start and for deciding whether the view
// moved.
constexpr double kEpsilon = 0.000001;

// The tick step is span / ticks: 300 / 5 = 60 s at 5M, 10800 / 9 = 1200 s at 3H, 86400 / 12 = 7200
// s at 24H.
constexpr TIME_SCALE_LEVEL kLevelTable[CDrawTimeScale::kLevels] = {
        {300, 5, 6, u"5M"},    {600, 10, 6, u"10M"}, {1800, 10, 6, u"30M"},  {3600, 10, 6, u"1H"},
        {10800, 9, 10, u"3H"}, {21600, 6, 6, u"6H"}, {43200, 12, 6, u"12H"}, {86400, 12, 2, u"24H"},
};

bool validLevel(int level)
{
    return level >= 0 && level < CDrawTimeScale::kLevels;
}

} // namespace

CDrawTimeScale::CDrawTimeScale()
{
    std::memcpy(m_levels, kLevelTable, sizeof m_levels);
}

CDrawTimeScale::~CDrawTimeScale() = default;

const TIME_SCALE_LEVEL &CDrawTimeScale::Level(int level)
{
    return kLevelTable[validLevel(level) ? level : kLevels - 1];
}

void CDrawTimeScale::SetCurTimeAt(const QPoint &point)
{
    m_nCurTime = tsr::TruncToInt(XToTime(point.x()));
}

int CDrawTimeScale::ZoomIn()
{
    if (m_nLevel == 0) {
        return -1;
    }
    ApplyZoom(m_nLevel - 1);
    return 0;
}

void CDrawTimeScale::ZoomOut()
{
    if (m_nLevel < kLevels - 1) {
        ApplyZoom(m_nLevel + 1);
    }
}

void CDrawTimeScale::ApplyZoom(int level)
{
    // Another level would give an empty view, which every later division relies on not to be.
    if (!validLevel(level)) {
        return;
    }
    m_nLevel = level;
    // nSpan is an integer; every span in the table is even, so halving it loses nothing.
    const double half = m_levels[level].nSpan / 2;
    const double centre = (m_nCurTime >= m_dViewStart && m_nCurTime <= m_dViewEnd)
                                  ? static_cast<double>(m_nCurTime)
                                  : (m_dViewStart + m_dViewEnd) / 2;
    m_dViewStart = centre - half;
    m_dViewEnd = centre + half;
    // Level 3 (3600 s) with the cursor at 85000 gives 83200 to 86800, which is shifted back to
    // 82800 to 86400; both clamps keep the width.
    if (m_dViewEnd > kDaySeconds) {
        m_dViewStart = kDaySeconds - 2 * half;
        m_dViewEnd = kDaySeconds;
    } else if (m_dViewStart < 0) {
        m_dViewStart = 0;
        m_dViewEnd = 2 * half;
    }
}

void CDrawTimeScale::Scroll(double seconds)
{
    const double width = m_dViewEnd - m_dViewStart;
    double start = m_dViewStart + seconds;
    double end = 0;
    // A start before 0 or within kEpsilon of it pins the view to the day's start; otherwise an end
    // past the day pins it to the day's end, and the width is kept in each case.
    if (start < kEpsilon) {
        start = 0;
        end = width;
    } else {
        end = m_dViewEnd + seconds;
        if (end > kDaySeconds) {
            start = kDaySeconds - width;
            end = kDaySeconds;
        }
    }
    // The view is written only when a bound moves by more than kEpsilon, so a scroll against an
    // edge leaves it untouched: 0 to 300 scrolled by -30 stays 0 to 300.
    if (std::fabs(start - m_dViewStart) > kEpsilon || std::fabs(end - m_dViewEnd) > kEpsilon) {
        m_dViewStart = start;
        m_dViewEnd = end;
    }
}

void CDrawTimeScale::ScrollForward()
{
    // The whole-day level has nothing to scroll; other levels move a tenth of the view width, 30 s
    // at 5M.
    if (m_nLevel != kLevels - 1) {
        Scroll((m_dViewEnd - m_dViewStart) * 0.1);
    }
}

void CDrawTimeScale::ScrollBack()
{
    if (m_nLevel != kLevels - 1) {
        Scroll(-(m_dViewEnd - m_dViewStart) * 0.1);
    }
}

void CDrawTimeScale::ScrollEndTo(double seconds)
{
    Scroll(seconds - m_dViewEnd);
}

double CDrawTimeScale::GetZoomRatio() const
{
    return m_levels[validLevel(m_nLevel) ? m_nLevel : kLevels - 1].nSpan / kDaySeconds;
}

QString CDrawTimeScale::GetZoomLabel() const
{
    if (!validLevel(m_nLevel)) {
        return {};
    }
    return QString::fromUtf16(m_levels[m_nLevel].szLabel);
}

int CDrawTimeScale::GetTickStep() const
{
    if (!validLevel(m_nLevel)) {
        return 1;
    }
    return m_levels[m_nLevel].nSpan / m_levels[m_nLevel].nTicks;
}

bool CDrawTimeScale::IsAtDayEdge(int side) const
{
    return side == 0 ? m_dViewEnd >= kDaySeconds : m_dViewStart <= 0;
}

double CDrawTimeScale::XToTime(int x) const
{
    const int width = m_rcAxis.right - m_rcAxis.left;
    if (width <= 0 || m_rcAxis.bottom <= m_rcAxis.top) {
        return 0;
    }
    return m_dViewStart + (m_dViewEnd - m_dViewStart) / width * (x - m_rcAxis.left);
}

int CDrawTimeScale::GetCurTimeX() const
{
    const int width = m_rcAxis.right - m_rcAxis.left;
    if (width <= 0 || m_rcAxis.bottom <= m_rcAxis.top || !(m_dViewStart < m_dViewEnd)) {
        return 0;
    }
    if (m_nCurTime < m_dViewStart || m_nCurTime > m_dViewEnd) {
        return 0;
    }
    return tsr::TruncToInt(m_rcAxis.left +
                           (m_nCurTime - m_dViewStart) * width / (m_dViewEnd - m_dViewStart));
}

int CDrawTimeScale::GetFirstTick(int *tickTime, double *pixelsPerTick, int *step) const
{
    const int tickStep = GetTickStep();
    // The first whole second from the view start on that is a multiple of the step.
    const long long first = static_cast<long long>(std::max(0.0, m_dViewStart));
    // Rounds up to a multiple of the step: a view start of 1000.5 with a 60 s step gives first
    // 1000 and t0 1020.
    const long long t0 = (first + tickStep - 1) / tickStep * tickStep;
    const double span = m_dViewEnd - m_dViewStart;
    const int width = m_rcAxis.right - m_rcAxis.left;
    int x0 = m_rcAxis.left;
    double perTick = 0;
    if (span > 0) {
        // The offset from the view start is scaled by width / span; with a span that is not
        // positive, x0 stays the left edge and perTick stays 0.
        x0 = tsr::TruncToInt(m_rcAxis.left + width * (t0 - m_dViewStart) / span);
        perTick = width * static_cast<double>(tickStep) / span;
    }
    if (tickTime != nullptr) {
        *tickTime = static_cast<int>(t0);
    }
    if (pixelsPerTick != nullptr) {
        *pixelsPerTick = perTick;
    }
    if (step != nullptr) {
        *step = tickStep;
    }
    return x0;
}

QString CDrawTimeScale::FormatHourMinute(double seconds)
{
    // Rounds to whole seconds first, so 3661.4 gives 3661 and "01:01"; a full day gives "24:00".
    const long long whole = std::llround(seconds);
    return QString::asprintf("%02d:%02d", static_cast<int>(whole / 3600),
                             static_cast<int>(whole % 3600 / 60));
}

QString CDrawTimeScale::FormatTime(int seconds)
{
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

QString CDrawTimeScale::GetCurTimeText() const
{
    return FormatTime(m_nCurTime);
}

void CDrawTimeScale::Draw(QPainter *dc, const RECT &rc)
{
    if (dc == nullptr) {
        return;
    }
    const RECT axis = tsr::MakeRect(rc.left, rc.top, rc.right - 1, rc.bottom);
    if (axis.right <= axis.left || axis.bottom <= axis.top) {
        return;
    }
    // The rectangle is stored even when the view is empty, so the x-to-time mapping uses the box
    // drawn last.
    m_rcAxis = axis;
    if (!(m_dViewStart < m_dViewEnd)) {
        return;
    }
    dc->save();
    // Lines in the axis colour; the labels keep the colour the caller set for text.
    const QPen textPen(dc->pen().color());
    const QPen axisPen(tsr::ColorFromRef(kAxisColour), 1);
    dc->setPen(axisPen);
    dc->setFont(CreateSysFont(14, 400));
    const QFontMetrics metrics(dc->font());
    const int left = axis.left;
    const int right = axis.right;
    const int bottom = axis.bottom;
    const TIME_SCALE_LEVEL &level = m_levels[validLevel(m_nLevel) ? m_nLevel : kLevels - 1];
    const int ticks = level.nTicks;
    const int subTicks = level.nSubTicks;

    tsr::PlotLine(dc, left, bottom, right, bottom);

    int t0 = 0;
    double perTick = 0;
    int step = 1;
    const int x0 = GetFirstTick(&t0, &perTick, &step);
    // Labelled ticks are a fixed nTicks-th of the width apart, starting at the first tick's x; up
    // to nTicks + 1 are drawn, stopping when one passes the right edge.
    const double tickWidth = static_cast<double>(right - left) / ticks;
    const double subWidth = tickWidth / subTicks;
    const int textFlags = Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine;

    int firstLabelLeft = 0;
    int lastLabelLeft = 0;
    QString lastLabel;
    bool anyTick = false;
    bool stop = false;
    for (int k = 0; k <= ticks && !stop; ++k) {
        const int x = tsr::TruncToInt(x0 + k * tickWidth);
        if (x > right) {
            break;
        }
        tsr::PlotLine(dc, x, bottom, x, bottom - 10);
        const QString label = FormatHourMinute(t0 + static_cast<double>(k) * step);
        const int boxRight = tsr::TruncToInt(x + tickWidth);
        dc->setPen(textPen);
        // The label box runs from just right of the tick to the next tick and from 8 pixels above
        // rc down to the tick's top, bottom-aligned over the tick.
        dc->drawText(QRect(x + 1, rc.top - 8, boxRight - (x + 1), (bottom - 10) - (rc.top - 8)),
                     textFlags, label);
        dc->setPen(axisPen);
        if (!anyTick) {
            firstLabelLeft = x + 1;
        }
        lastLabelLeft = x + 1;
        lastLabel = label;
        anyTick = true;
        // Sub-ticks fill the interval after each tick except the last; one past the right edge
        // ends the whole loop.
        if (k < ticks) {
            for (int i = 1; i < subTicks; ++i) {
                const int sx = tsr::TruncToInt(x0 + k * tickWidth + i * subWidth);
                if (sx > right) {
                    stop = true;
                    break;
                }
                tsr::PlotLine(dc, sx, bottom, sx, bottom - 5);
            }
        }
    }
    for (int i = 1; i < subTicks; ++i) {
        const int sx = tsr::TruncToInt(x0 - i * subWidth);
        if (sx < left) {
            break;
        }
        tsr::PlotLine(dc, sx, bottom, sx, bottom - 5);
    }
    // When the first tick is not at the left edge a full-height mark stands there, and its
    // view-start label is drawn only when more than 3 pixels separate it from the first label.
    if (anyTick && firstLabelLeft - left > 0) {
        tsr::PlotLine(dc, left, bottom, left, bottom - 10);
        if (firstLabelLeft - left > 3) {
            dc->setPen(textPen);
            dc->drawText(QRect(left - 40, rc.top - 8, 40, (bottom - 10) - (rc.top - 8)),
                         Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine,
                         FormatHourMinute(m_dViewStart));
            dc->setPen(axisPen);
        }
    }
    // The end mark and label need more than 9 pixels between the last label's text and the right
    // edge.
    if (anyTick && right - lastLabelLeft - metrics.horizontalAdvance(lastLabel) > 9) {
        tsr::PlotLine(dc, right, bottom, right, bottom - 10);
        dc->setPen(textPen);
        dc->drawText(QRect(right - 10, rc.top - 8, 60, (bottom - 10) - (rc.top - 8)), textFlags,
                     FormatHourMinute(m_dViewEnd + 59));
    }
    dc->restore();
}
