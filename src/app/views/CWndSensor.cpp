/*
 * Keeps accelerometer samples grouped by day (seconds since 1970 cut down to a multiple of 86,400)
 * and draws the three axes of the shown day only, over the view range the base class supplies.
 * AddSample updates the latest-sample markers and appends to the matching day's lists through
 * AppendPoint, which drops points that go back in time and merges flat runs. SetDay and ClearDay
 * choose the shown day and its key, and switching to another date discards every stored sample.
 * DrawContent paints the legend and grid labels, then calls DrawAxis for each axis; DrawAxis walks
 * a list from newest to oldest, stops at the first point left of the view, and draws all segments
 * in one batch.
 */
#include "CWndSensor.h"

#include "draw_functions.h"
#include "draw_helpers.h"
#include "runtime_helpers.h"
#include "ui_color.h"
#include "utilities.h"

#include <QLine>
#include <QPainter>

#include <cmath>

namespace {

// Seconds in a day, used to cut a timestamp into a day key and a second of that day.
constexpr std::uint64_t kDaySeconds = 86400;
// Four bands between five labels, one band per 1 g.
constexpr int kGridRows = 4;
constexpr COLORREF kGridColour = 0xAEAEAE;
// Same order as kAxisColours and m_latest: index 0 X, 1 Y, 2 Z.
constexpr const char *kAxisNames[CWndSensor::kAxisCount] = {"X", "Y", "Z"};

} // namespace

CWndSensor::CWndSensor(QWidget *parent)
    : CWndCurveBase(parent)
    , m_labelFont(CreateSysFont(12, 700))
{
    // Today until the main window hands the first day over.
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    // Only the date fields are set; the time fields stay zero from the initialiser, so the key is
    // built from the date alone.
    m_stDay.wYear = now.wYear;
    m_stDay.wMonth = now.wMonth;
    m_stDay.wDay = now.wDay;
    m_llDayKey = SystemTimeToTime64(m_stDay, FALSE);
}

CWndSensor::~CWndSensor() = default;

void CWndSensor::SetDay(const SYSTEMTIME *day)
{
    if (day == nullptr) {
        return;
    }
    // Clear drops the samples of every stored day, not only the days other than the new one;
    // giving the same date again keeps them.
    if (day->wYear != m_stDay.wYear || day->wMonth != m_stDay.wMonth || day->wDay != m_stDay.wDay) {
        Clear();
    }
    m_stDay = SYSTEMTIME{};
    m_stDay.wYear = day->wYear;
    m_stDay.wMonth = day->wMonth;
    m_stDay.wDay = day->wDay;
    m_llDayKey = SystemTimeToTime64(m_stDay, FALSE);
    // GetCursorText builds its text from m_stDay, so the cursor text is refreshed for the new day.
    UpdateCursorText();
}

void CWndSensor::ClearDay()
{
    Clear();
    for (DRAW_POINT &latest : m_latest) {
        // Second -1 is the value GetLatest gives when no marker is shown.
        latest = DRAW_POINT{-1, 0};
    }
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    m_stDay = SYSTEMTIME{};
    m_stDay.wYear = now.wYear;
    m_stDay.wMonth = now.wMonth;
    m_stDay.wDay = now.wDay;
    m_llDayKey = SystemTimeToTime64(m_stDay, FALSE);
    ClearCursorText();
}

void CWndSensor::Clear()
{
    m_vecDays.clear();
    InvalidateContent();
}

DRAW_POINT CWndSensor::GetLatest(int axis) const
{
    // An axis outside 0..2 gets the same no-marker point.
    if (axis < 0 || axis >= kAxisCount) {
        return DRAW_POINT{-1, 0};
    }
    return m_latest[axis];
}

void CWndSensor::AppendPoint(std::vector<DRAW_POINT> *points, const DRAW_POINT &point)
{
    const std::size_t n = points->size();
    // Equal or earlier seconds are dropped, so a list holds at most one point per second, in
    // increasing order.
    if (n > 0 && points->back().nTime >= point.nTime) {
        return; // never back in time, one point a second
    }
    // The difference is taken in long long so that extreme int values cannot overflow it; values
    // that differ by at most 1 count as equal.
    auto near = [&point](const DRAW_POINT &p) {
        return std::abs(static_cast<long long>(p.nValue) - point.nValue) < 2;
    };
    // Example: (5, 100) and (6, 101) are stored and (7, 100) arrives; it is near both, so the last
    // point becomes (7, 101). A flat stretch therefore keeps only its first points and its latest
    // end time.
    if (n >= 2 && near((*points)[n - 1]) && near((*points)[n - 2])) {
        // A flat run is stretched instead of growing.
        points->back().nTime = point.nTime;
        return;
    }
    points->push_back(point);
}

void CWndSensor::AddSample(std::uint64_t timeUs, int x, int y, int z)
{
    // Example: 90,061,000,000 microseconds gives 90,061 seconds, day start 86,400 and second 3,661
    // of that day.
    const std::uint64_t seconds = timeUs / 1000000;
    const std::uint64_t dayStart = seconds / kDaySeconds * kDaySeconds;
    const auto dayKey = static_cast<std::int64_t>(dayStart);
    const auto second = static_cast<std::int32_t>(seconds - dayStart);
    const DRAW_POINT points[kAxisCount] = {{second, x}, {second, y}, {second, z}};
    for (int i = 0; i < kAxisCount; ++i) {
        m_latest[i] = points[i];
        // The markers always follow the newest sample, but a sample from a day other than the
        // shown one hides them with second -1.
        if (dayKey != m_llDayKey) {
            m_latest[i].nTime = -1;
        }
    }
    SENSOR_DAY *target = nullptr;
    // Linear search; there is at most one entry per day key.
    for (SENSOR_DAY &day : m_vecDays) {
        if (day.nDay == dayKey) {
            target = &day;
            break;
        }
    }
    if (target != nullptr) {
        for (int i = 0; i < kAxisCount; ++i) {
            AppendPoint(&target->axes[i], points[i]);
        }
    } else {
        SENSOR_DAY day;
        day.nDay = dayKey;
        for (int i = 0; i < kAxisCount; ++i) {
            // A new day takes its first point directly; AppendPoint's rules start with the second
            // point.
            day.axes[i].push_back(points[i]);
        }
        m_vecDays.push_back(std::move(day));
    }
    InvalidateContent();
}

int CWndSensor::ValueToY(int value, int top, int bottom)
{
    const int middle = (top + bottom) / 2;
    // 4,096 units (4 g at 1/1024 g) span the band's height around its middle. Example with top 0,
    // bottom 200: 2,048 gives 0, 1,024 gives 50, 0 gives 100 and -2,048 gives 200; values beyond
    // ±2,048 fall outside the band.
    return tsr::TruncToInt(middle - static_cast<double>(bottom - top) * value / 4096.0);
}

void CWndSensor::DrawBackground(QPainter *dc, const RECT *client)
{
    if (dc == nullptr || client == nullptr) {
        return;
    }
    dc->fillRect(tsr::ToQRect(*client), tsr::ColorFromRef(kBackground));
}

void CWndSensor::DrawContent(QPainter *dc, const RECT *content, double viewStart, double viewEnd)
{
    if (dc == nullptr || content == nullptr) {
        return;
    }
    const int l = content->left;
    const int t = content->top;
    const int r = content->right;
    const int b = content->bottom;
    // Font, pen and background changes below are undone by restore before the base class draws on.
    dc->save();
    dc->setFont(m_labelFont);

    // Legend: X at the top, Y in the middle, Z at the bottom of a band left of the labels.
    const int middle = (t + b) / 2;
    const int quarter = (b - t) / 4;
    // The band runs from x = 20 to 41 pixels left of the content; when the content starts left of
    // x = 61 the rectangle is invalid and no legend is drawn.
    const QRect legend(QPoint(20, middle - quarter), QPoint(l - 40 - 1, middle + quarter - 1));
    if (legend.isValid()) {
        const Qt::Alignment vertical[kAxisCount] = {Qt::AlignTop, Qt::AlignVCenter,
                                                    Qt::AlignBottom};
        // Letters are drawn on opaque white boxes, then the mode is reset so the grid labels stay
        // transparent.
        dc->setBackgroundMode(Qt::OpaqueMode);
        dc->setBackground(Qt::white);
        for (int i = 0; i < kAxisCount; ++i) {
            dc->setPen(tsr::ColorFromRef(kAxisColours[i]));
            dc->drawText(legend, Qt::AlignHCenter | vertical[i] | Qt::TextSingleLine,
                         QString::fromLatin1(kAxisNames[i]));
        }
        dc->setBackgroundMode(Qt::TransparentMode);
    }

    // Grid labels +2G .. -2G with a dotted line at each but the bottom one.
    for (int i = 0; i <= kGridRows; ++i) {
        // With m_nValueMax 2 this gives 2, 1, 0, -1, -2, labelled "+2G", "+1G", "0G", "-1G",
        // "-2G"; each row's y matches ValueToY for (2 - i) × 1024.
        const int value = m_nValueMax - i;
        const QString label =
                value > 0 ? QStringLiteral("+%1G").arg(value) : QStringLiteral("%1G").arg(value);
        // Integer band height: the bottom label can sit up to 3 pixels above the content bottom.
        const int y = t + i * ((b - t) / kGridRows);
        dc->setPen(Qt::black);
        dc->drawText(QRect(l - 42, y - 10, 40, 20),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, label);
        if (i < kGridRows) {
            dc->setPen(QPen(tsr::ColorFromRef(kGridColour), 1, Qt::DotLine));
            dc->drawLine(l - 2, y, r, y);
        }
    }

    for (const SENSOR_DAY &day : m_vecDays) {
        // Only the first entry whose key matches the shown day is drawn.
        if (day.nDay != m_llDayKey) {
            continue;
        }
        for (int i = 0; i < kAxisCount; ++i) {
            DrawAxis(dc, *content, viewStart, viewEnd, day.axes[i], m_latest[i], kAxisColours[i]);
        }
        break;
    }
    dc->restore();
}

void CWndSensor::DrawAxis(QPainter *dc, const RECT &content, double viewStart, double viewEnd,
                          const std::vector<DRAW_POINT> &points, const DRAW_POINT &latest,
                          COLORREF colour) const
{
    const int l = content.left;
    const int t = content.top;
    const int r = content.right;
    const int b = content.bottom;
    // An empty list, an empty or reversed view, or zero content width draws nothing.
    if (points.empty() || !(viewStart < viewEnd) || l >= r) {
        return;
    }
    auto xOf = [&](double second) {
        // Linear map from seconds to pixels. Example: view 0..86,400 over x 50..850 puts second
        // 43,200 at x 450.
        return tsr::TruncToInt((second - viewStart) / (viewEnd - viewStart) * (r - l) + l);
    };
    auto yOf = [&](int value) { return ValueToY(value, t, b); };
    const QPen pen(tsr::ColorFromRef(colour), 2, Qt::SolidLine);
    dc->setPen(pen);

    bool remembered = false;
    int rememberedX = 0;
    // The marker's x is kept even when the marker itself is not drawn (closer than 10 pixels to
    // the right edge); the walk below may still use it.
    if (latest.nTime >= viewStart && latest.nTime <= viewEnd) {
        rememberedX = xOf(latest.nTime);
        remembered = true;
        if (rememberedX + 10 < r) {
            const int y = yOf(latest.nValue);
            FillRoundRect(dc, rememberedX - 4, y - 4, rememberedX + 4, y + 4, 6, 6, kMarkerColour);
            // The line pen is set again after the marker, so the segments below are drawn with it.
            dc->setPen(pen);
        }
    }

    // A day holds up to 86,400 points an axis, many on one pixel: the lines are gathered, those
    // of no length left out (their pixel is the end of the line before), and drawn at once.
    std::vector<QLine> lines;
    lines.reserve(std::min<std::size_t>(points.size(), 4096));
    const auto line = [&lines](const QPoint &from, const QPoint &to) {
        // Segments that start and end on the same pixel are dropped, except as the first entry, so
        // a lone visible point still yields one line.
        if (from != to) {
            lines.emplace_back(from, to);
        } else if (lines.empty()) {
            lines.emplace_back(from, to);
        }
    };
    bool beyondRight = false;
    bool drawn = false;
    QPoint last;
    // Newest to oldest: points right of the view only mark that the curve goes on past the right
    // edge; the first visible point is joined to that edge at its own height.
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        const double second = it->nTime;
        if (second > viewEnd) {
            beyondRight = true;
            continue;
        }
        const int y = yOf(it->nValue);
        if (second >= viewStart) {
            const QPoint here(xOf(second), y);
            if (drawn) {
                line(last, here);
            } else if (beyondRight) {
                line(QPoint(r, y), here);
            }
            last = here;
            drawn = true;
            continue;
        }
        // The first point before the view: a line on to the left edge, then done.
        if (!drawn && beyondRight) {
            // Nothing is visible, but points lie on both sides: the older value is drawn as a flat
            // line across the whole width.
            line(QPoint(r, y), QPoint(l, y));
        } else if (drawn) {
            if (last.x() > l) {
                // The last visible point is joined to the left edge at the height of the first
                // point before the view.
                line(last, QPoint(l, y));
            }
        } else if (remembered && rememberedX > l) {
            // All points lie before the view: a flat line at the newest value runs from the marker
            // to the left edge.
            line(QPoint(rememberedX, y), QPoint(l, y));
        }
        // Older points are never visited, so the work grows only with the points from the newest
        // one back to the view start.
        break;
    }
    dc->drawLines(lines.data(), static_cast<int>(lines.size()));
}

void CWndSensor::GetCursorText(QString *out, double cursorTime, const QPoint * /*point*/)
{
    if (out == nullptr) {
        return;
    }
    SYSTEMTIME at = {};
    // The cursor second is truncated and added to the shown date, whose time fields are zero:
    // 3,661.7 becomes 01:01:01 on that day.
    AddSecondsToSystemTime(&at, m_stDay, tsr::TruncToInt(cursorTime));
    *out = FormatDateTime(at);
    DebugPrint("%s\n", out->toUtf8().constData());
}
