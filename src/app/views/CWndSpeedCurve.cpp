/*
 * Shows speed samples as one curve through the embedded m_curve, rescaling the value labels as
 * fast points arrive and drawing its own unit label right of the plot. m_clock, set from the file
 * info, turns sample timestamps into a second of the day and a day key. AddSpeed stores each point
 * in m_curve and its full time in m_vecPointTimes; TrimAfter relies on these two lists matching
 * index by index. ResetCurve and ClearDay return to the default scale, and ClearDay also replaces
 * the clock with a default one.
 */
#include "CWndSpeedCurve.h"

#include "draw_helpers.h"
#include "quillon.h"
#include "runtime_helpers.h"
#include "ui_color.h"
#include "utilities.h"

#include <QPainter>

#include <cmath>
#include <limits>

namespace {

// Five grid lines, each with one value label from SetValueTop.
constexpr int kGridLines = 5;
constexpr std::int64_t kDaySeconds = 86400;

} // namespace

CWndSpeedCurve::CWndSpeedCurve(QWidget *parent)
    : CWndCurveBase(parent)
{
    // The unit is drawn by this window, right of the plot: left of it, it would sit on the top
    // value label.
    m_curve.SetUnit(QStringLiteral(""));
    m_strUnit = QStringLiteral("km/h");
    m_curve.SetGridLines(kGridLines);
    // Drawn over the whole day until the main window hands the visible range over.
    m_curve.SetTimeRange(0, static_cast<double>(kDaySeconds));
    SetValueTop(kDefaultTop);
}

CWndSpeedCurve::~CWndSpeedCurve() = default;

void CWndSpeedCurve::SetValueTop(int top)
{
    m_nValueTop = top;
    m_curve.SetValueRange(0, top);
    for (int i = 0; i < kGridLines; ++i) {
        // Labels are i × top / 5 for i = 0..4, computed in long long so that tops up to 2^30
        // cannot overflow; top 150 gives 0, 30, 60, 90, 120.
        m_curve.SetValueLabel(i, QString::number(static_cast<long long>(i) * top / kGridLines));
    }
}

void CWndSpeedCurve::SetFileInfo(const QUILLON_FILEINFO *info)
{
    if (info == nullptr) {
        return;
    }
    m_clock.SetFileInfo(*info);
    // GetCursorText reads m_clock, so the cursor text is rebuilt for the new file.
    UpdateCursorText();
}

void CWndSpeedCurve::ResetCurve()
{
    m_curve.Clear();
    m_vecPointTimes.clear();
    SetValueTop(kDefaultTop);
}

void CWndSpeedCurve::ClearDay()
{
    ResetCurve();
    m_clock = CFileDayClock();
    ClearCursorText();
    InvalidateCurveArea();
}

void CWndSpeedCurve::UpdateTimeAxis()
{
    const double start = m_timeScale.GetViewStart();
    const double end = m_timeScale.GetViewEnd();
    // An empty or reversed view keeps the previous range, but the content is still repainted.
    if (start < end) {
        m_curve.SetTimeRange(start, end);
    }
    InvalidateContent();
}

std::int64_t CWndSpeedCurve::FullTimeOf(std::uint64_t timeUs) const
{
    return m_clock.FullTimeOf(timeUs);
}

void CWndSpeedCurve::AddSpeed(std::uint64_t timeUs, unsigned speed)
{
    std::int32_t second = 0;
    // Samples the clock cannot place on a day are dropped.
    if (!m_clock.SecondOf(timeUs, &second)) {
        return;
    }
    if (speed > static_cast<unsigned>(kDefaultTop)) {
        // The next multiple of 50 at or above the speed; follows the latest fast point.
        const long long top = (static_cast<long long>(speed) - 101) / 50 * 50 + 150;
        SetValueTop(static_cast<int>(std::min<long long>(top, 1LL << 30)));
        InvalidateCurveArea();
    }
    const auto value =
            static_cast<std::int32_t>(std::min<unsigned>(speed, std::numeric_limits<int>::max()));
    m_curve.AddPoint(DRAW_POINT{second, value});
    // The full time (day key plus second) has the same index as the point just added to the curve.
    m_vecPointTimes.push_back(m_clock.DayKey() + second);
    InvalidateContent();
}

void CWndSpeedCurve::SetSpeedUnit(int unit)
{
    // 2 selects mph; every other value selects km/h.
    m_strUnit = unit == 2 ? QStringLiteral("mph") : QStringLiteral("km/h");
    const RECT &rc = m_rcUnit;
    // m_rcUnit is set only while painting, so before the first paint nothing is invalidated; the
    // first paint draws the unit anyway.
    if (rc.right > rc.left && rc.bottom > rc.top) {
        update(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    }
}

void CWndSpeedCurve::TrimAfter(std::int64_t time)
{
    const std::vector<DRAW_POINT> points = m_curve.GetPoints();
    if (points.size() != m_vecPointTimes.size()) {
        return; // the curve was changed behind this window's back; nothing to match
    }
    std::vector<std::int64_t> keptTimes;
    // The curve is rebuilt from the copy in the same order, keeping points whose full time is at
    // or before the limit: times 100, 200, 300 with limit 200 keep the first two.
    m_curve.Clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (m_vecPointTimes[i] <= time) {
            m_curve.AddPoint(points[i]);
            keptTimes.push_back(m_vecPointTimes[i]);
        }
    }
    m_vecPointTimes.swap(keptTimes);
    InvalidateContent();
}

void CWndSpeedCurve::DrawContent(QPainter *dc, const RECT *content, double viewStart,
                                 double viewEnd)
{
    if (dc == nullptr || content == nullptr) {
        return;
    }
    // The view bounds are truncated toward zero before they reach the curve.
    m_curve.Draw(dc, content->left, content->top, content->right, content->bottom,
                 std::trunc(viewStart), std::trunc(viewEnd));
    const int height = content->bottom - content->top;
    if (height <= 0 || m_strUnit.isEmpty()) {
        return;
    }
    // Beside the top grid line, as the value labels stand beside theirs.
    const int topLine = content->top + tsr::TruncToInt(static_cast<double>(height) / kGridLines);
    m_rcUnit = tsr::MakeRect(content->right + 4, topLine - 20, content->right + 40, topLine);
    dc->save();
    dc->setPen(Qt::black);
    dc->setFont(CreateSysFont(12, 700));
    dc->drawText(tsr::ToQRect(m_rcUnit), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                 m_strUnit);
    dc->restore();
}

void CWndSpeedCurve::SetTimeRange(double viewStart, double viewEnd)
{
    // Unlike UpdateTimeAxis, the range is passed on without checking that start is before end.
    m_curve.SetTimeRange(viewStart, viewEnd);
    InvalidateContent();
}

void CWndSpeedCurve::GetCursorText(QString *out, double cursorTime, const QPoint * /*point*/)
{
    if (out == nullptr) {
        return;
    }
    *out = m_clock.TextOfSecond(cursorTime);
    DebugPrint("%s", out->toUtf8().constData());
}
