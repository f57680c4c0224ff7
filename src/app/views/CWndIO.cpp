/*
 * Draws up to sixteen on/off lanes of digital inputs, one CDrawPulse per lane, showing a window of
 * m_nVisibleRows rows from m_nFirstRow. AddIOState turns each input mask into one pulse on each of
 * the first eight lanes. It stores the pulse at its second of the day from m_clock and keeps a
 * parallel full time in m_vecPulseTimes, which TrimAfter uses to drop later pulses. SetIONames
 * names the lanes, sets the row count and configures the row slider. SetTimeRange and DrawContent
 * map the visible second range onto every lane.
 */
#include "CWndIO.h"

#include "CWndPickerSlider.h"
#include "draw_helpers.h"
#include "quillon.h"
#include "runtime_helpers.h"
#include "utilities.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr std::uint32_t kDaySeconds = 86400;
constexpr std::size_t kNameChars = sizeof(QUILLON_IONAME::szName[0]);

} // namespace

CWndIO::CWndIO(QWidget *parent)
    : CWndCurveBase(parent)
{
    for (int i = 0; i < kLaneCount; ++i) {
        m_lanes[i].SetName(QStringLiteral("I/O_%1").arg(i + 1));
    }
    // Drawn over the whole day until the visible range is handed over.
    ResetRange();
}

CWndIO::~CWndIO() = default;

const CDrawPulse &CWndIO::GetLane(int index) const
{
    // An index out of range gives the first or last lane, never a bad reference.
    return m_lanes[std::clamp(index, 0, kLaneCount - 1)];
}

void CWndIO::SetFileInfo(const QUILLON_FILEINFO *info)
{
    if (info == nullptr) {
        return;
    }
    m_clock.SetFileInfo(*info);
    UpdateCursorText();
}

void CWndIO::ResetRange()
{
    for (CDrawPulse &lane : m_lanes) {
        lane.SetRange(0, kDaySeconds);
    }
}

void CWndIO::ClearPulses()
{
    for (int i = 0; i < kLaneCount; ++i) {
        m_lanes[i].Clear();
        m_vecPulseTimes[i].clear();
    }
    InvalidateContent();
}

void CWndIO::ClearDay()
{
    ClearPulses();
    m_clock = CFileDayClock();
    ClearCursorText();
}

void CWndIO::TrimAfter(std::int64_t time)
{
    for (int i = 0; i < kLaneCount; ++i) {
        // A copy, since the lane is cleared and refilled from it below.
        const std::vector<DRAW_PULSE> pulses = m_lanes[i].GetPulses();
        std::vector<std::int64_t> &times = m_vecPulseTimes[i];
        if (pulses.size() != times.size()) {
            continue; // not fed through this window: nothing to match
        }
        std::vector<std::int64_t> keptTimes;
        m_lanes[i].Clear();
        // Pulses with full time at or before the limit are re-added in their old order, with their
        // times kept in step.
        for (std::size_t k = 0; k < pulses.size(); ++k) {
            if (times[k] <= time) {
                m_lanes[i].AddPulse(pulses[k]);
                keptTimes.push_back(times[k]);
            }
        }
        times.swap(keptTimes);
    }
    InvalidateContent();
}

void CWndIO::SetIONames(const QUILLON_IONAME *names)
{
    if (names == nullptr) {
        return;
    }
    const int n = names->nCount;
    if (n <= 0) {
        return;
    }
    // A count above 16 leaves the row count as it was, but still names the first 16 lanes.
    if (n <= kLaneCount) {
        m_nRowCount = n;
        // A shorter list keeps the top row within it.
        m_nFirstRow = std::max(0, std::min(m_nFirstRow, m_nRowCount - m_nVisibleRows));
    }
    for (int i = 0; i < std::min(n, kLaneCount); ++i) {
        // The fixed-width name is copied into a zeroed buffer one char longer, so it is terminated
        // even when the field is full.
        char name[kNameChars + 1] = {};
        std::memcpy(name, names->szName[i], kNameChars);
        m_lanes[i].SetNameA(name);
    }
    CWndPickerSlider *slider = GetRowSlider();
    // The slider reaches 1.5 times the name count, capped at int max; for 6 names the range is
    // 0..9 with a thumb of 4/6. It is shown only for more than four names.
    const double top =
            std::min(std::trunc(n * 1.5), static_cast<double>(std::numeric_limits<int>::max()));
    slider->SetRange(0, static_cast<int>(top));
    slider->SetThumbRatio(static_cast<double>(m_nVisibleRows) / n);
    slider->SetPos(m_nFirstRow);
    ShowRowSlider(n > kDefaultRows ? TRUE : FALSE);
    InvalidateCurveArea();
}

std::int64_t CWndIO::FullTimeOf(std::uint64_t timeUs) const
{
    return m_clock.FullTimeOf(timeUs);
}

void CWndIO::AddIOState(std::uint64_t timeUs, BYTE bits, int tag)
{
    std::int32_t second = 0;
    // A frame time the clock cannot place in the day adds nothing.
    if (!m_clock.SecondOf(timeUs, &second)) {
        return;
    }
    const std::int64_t fullTime = m_clock.DayKey() + second;
    // Only lanes 0..7 are fed; bit i of the mask becomes the state of lane i at this second.
    for (int i = 0; i < kFedLanes; ++i) {
        DRAW_PULSE pulse = {};
        pulse.bState = static_cast<BYTE>((bits >> i) & 1);
        pulse.nTime = second;
        pulse.nTag = tag;
        m_lanes[i].AddPulse(pulse);
        m_vecPulseTimes[i].push_back(fullTime);
    }
    InvalidateContent();
}

void CWndIO::SetTimeRange(double viewStart, double viewEnd)
{
    // The negated form also rejects NaN.
    if (!(viewStart >= 0 && viewEnd >= 0)) {
        return;
    }
    // Clamped to the 32-bit maximum before the cast, so huge values do not overflow the
    // conversion.
    const auto start = static_cast<std::uint32_t>(std::min(viewStart, 4294967295.0));
    const auto end = static_cast<std::uint32_t>(std::min(viewEnd, 4294967295.0));
    for (CDrawPulse &lane : m_lanes) {
        lane.SetRange(start, end);
    }
    InvalidateContent();
}

void CWndIO::OnRowScroll(int rowPos)
{
    int pos = rowPos;
    // The last usable top row is rowCount - visibleRows. When that is negative (fewer rows than
    // the window), the pos >= 0 test below drops the scroll.
    if (pos > m_nRowCount - m_nVisibleRows) {
        pos = m_nRowCount - m_nVisibleRows;
    }
    if (pos >= 0 && pos < m_nRowCount && pos != m_nFirstRow) {
        m_nFirstRow = pos;
        InvalidateCurveArea();
    }
}

void CWndIO::DrawContent(QPainter *dc, const RECT *content, double viewStart, double viewEnd)
{
    if (dc == nullptr || content == nullptr || m_nRowCount <= 0 || m_nVisibleRows <= 0) {
        return;
    }
    // Fractional row height; each edge is truncated separately, so rows tile without gaps. For
    // example, height 100 with 4 rows gives 25 px each.
    const double h = static_cast<double>(content->bottom - content->top) / m_nVisibleRows;
    // Rows stop at the named row count, the window's end or the lane array's end, whichever comes
    // first.
    const int last = std::min({m_nRowCount, m_nFirstRow + m_nVisibleRows, kLaneCount});
    dc->save();
    dc->setPen(Qt::black);
    for (int i = 0; m_nFirstRow + i < last; ++i) {
        const int top = tsr::TruncToInt(content->top + i * h);
        const int bottom = tsr::TruncToInt(content->top + i * h + h);
        m_lanes[m_nFirstRow + i].Draw(dc, content->left, top, content->right, bottom,
                                      std::trunc(viewStart), viewEnd);
    }
    dc->restore();
}

void CWndIO::GetCursorText(QString *out, double cursorTime, const QPoint * /*point*/)
{
    if (out == nullptr) {
        return;
    }
    *out = m_clock.TextOfSecond(cursorTime);
}
