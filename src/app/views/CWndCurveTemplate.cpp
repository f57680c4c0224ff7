/*
 * Paints one page of the curve view, chosen by a page id. The page is either the events chart or
 * one of eight CDrawCurve objects holding random example values. The events chart is a nine-line
 * grid with one round mark per event of the chosen day, placed at the event's second of day. Each
 * example curve carries a caption box. The constructor sets each curve's value range, grid lines
 * and labels from kSetups. SetEvents copies the events and regenerates every example value, while
 * SetPage and SetEventDay only store their choice and repaint. DrawContent receives the content
 * rectangle and the visible second range, hands that range to every curve, and then draws whatever
 * the page id selects.
 */
#include "CWndCurveTemplate.h"

#include "CImgBase.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "ui_color.h"

#include <QPainter>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr double kDaySeconds = 86400.0;
constexpr int kEventLines = 9;
constexpr COLORREF kCaptionFill = 0xD7F4FF;
constexpr COLORREF kCaptionEdge = 0x3C8CE6;
constexpr COLORREF kCaptionText = 0x1E4A99;

// One row per curve index: the value range, the number of grid lines, and the first label with the
// step between labels.
struct CurveSetup {
    double minimum;
    double maximum;
    int lines;
    int firstLabel;
    int labelStep;
};

// Row 1 as an example: a value range of -10 to 50 with 10 lines labelled -10, -4, 2 … 44 (first
// label plus i times 6).
constexpr CurveSetup kSetups[CWndCurveTemplate::kCurveCount] = {
        {0, 9, 8, 1, 1},       {-10, 50, 10, -10, 6},   {0, 400, 5, 0, 80},
        {0, 10, 5, 0, 2},      {0, 10000, 10, 0, 1000}, {0, 80, 8, 0, 10},
        {0, 5000, 5, 0, 1000}, {0, 10000, 5, 0, 2000},
};

// Integers 0 .. 32767. Never seeded: each run of example values goes on from the last one.
int NextRandom()
{
    static std::minstd_rand generator;
    return static_cast<int>(generator() % 32768);
}

} // namespace

CWndCurveTemplate::CWndCurveTemplate(QWidget *parent)
    : CWndCurveBase(parent)
{
    // The start stays at the current local time until SetFileInfo supplies the recording's start.
    GetLocalTime(&m_stStart);
    for (int c = 0; c < kCurveCount; ++c) {
        const CurveSetup &setup = kSetups[c];
        CDrawCurve &curve = m_curves[static_cast<std::size_t>(c)];
        curve.SetValueRange(setup.minimum, setup.maximum);
        curve.SetGridLines(setup.lines);
        for (int i = 0; i < setup.lines; ++i) {
            curve.SetValueLabel(i, QString::number(setup.firstLabel + i * setup.labelStep));
        }
        // Curve 0 keeps its own default time range here; every curve gets the view range at each
        // DrawContent.
        if (c > 0) {
            curve.SetTimeRange(0, kDaySeconds);
        }
    }
}

CWndCurveTemplate::~CWndCurveTemplate() = default;

CDrawCurve *CWndCurveTemplate::GetCurve(int index)
{
    if (index < 0 || index >= kCurveCount) {
        return nullptr;
    }
    return &m_curves[static_cast<std::size_t>(index)];
}

// The mapping is 2004 to 0, 2005 and 3001 to 1, 3002 to 2, and 4001..4005 to 3..7. Every other id,
// including the events pages, gives -1.
int CWndCurveTemplate::CurveOfPage(int id)
{
    switch (id) {
    case 2004:
        return 0;
    case 2005:
    case 3001:
        return 1;
    case 3002:
        return 2;
    default:
        break;
    }
    if (id >= 4001 && id <= 4005) {
        return 3 + (id - 4001);
    }
    return -1;
}

void CWndCurveTemplate::SetFileInfo(const QUILLON_FILEINFO *info)
{
    if (info == nullptr) {
        return;
    }
    m_stStart = info->stStart;
    // Second of the day of the start, for example 01:02:03 gives 3723.
    m_nStartSecond =
            info->stStart.wHour * 3600 + info->stStart.wMinute * 60 + info->stStart.wSecond;
}

void CWndCurveTemplate::SetEvents(const std::vector<QUILLON_EVENTINFO> *events)
{
    if (events != nullptr) {
        m_listEvents = *events;
    } else {
        m_listEvents.clear();
    }
    // Every change of events redraws the example curves with fresh values, so they also differ
    // between calls.
    MakeExampleValues();
    update();
}

void CWndCurveTemplate::SetPage(int id)
{
    m_nPageId = id;
    update();
}

void CWndCurveTemplate::SetEventDay(int year, int month, int day)
{
    m_nEventYear = year;
    m_nEventMonth = month;
    m_nEventDay = day;
    update();
}

void CWndCurveTemplate::MakeExampleValues()
{
    for (CDrawCurve &curve : m_curves) {
        curve.Clear();
    }
    int a = 2000;
    int b = 4500;
    // Point i sits at i * 864 seconds, so the 100 points span the day from 0 to 85536. Curve 6
    // falls from 4500 by 0..39 per point, and curve 7 rises from 2000 by 0..19 per point.
    for (int i = 0; i < kPointCount; ++i) {
        const auto t = static_cast<std::int32_t>(i * 864);
        m_curves[0].InsertPoint(t, NextRandom() % 9);
        m_curves[1].InsertPoint(t, NextRandom() % 15 + 16);
        m_curves[2].InsertPoint(t, NextRandom() % 40 + 200);
        m_curves[3].InsertPoint(t, NextRandom() % 10);
        m_curves[4].InsertPoint(t, NextRandom() % 8000);
        m_curves[5].InsertPoint(t, NextRandom() % 40);
        b -= NextRandom() % 40;
        m_curves[6].InsertPoint(t, b);
        a += NextRandom() % 20;
        m_curves[7].InsertPoint(t, a);
    }
}

void CWndCurveTemplate::DrawContent(QPainter *dc, const RECT *content, double viewStart,
                                    double viewEnd)
{
    // Reset before any early return, so GetCaptionRect is empty whenever no caption was drawn on
    // this paint.
    m_rcCaption = {};
    if (dc == nullptr || content == nullptr) {
        return;
    }
    for (CDrawCurve &curve : m_curves) {
        curve.SetTimeRange(viewStart, viewEnd);
    }
    if (IsEventsPage(m_nPageId)) {
        DrawEvents(dc, *content, viewStart, viewEnd);
        return;
    }
    const int index = CurveOfPage(m_nPageId);
    if (index < 0) {
        return;
    }
    // The view bounds are truncated to whole seconds before the curve is drawn.
    m_curves[static_cast<std::size_t>(index)].Draw(dc, content->left, content->top, content->right,
                                                   content->bottom, std::trunc(viewStart),
                                                   std::trunc(viewEnd));
    DrawCaption(dc, *content);
}

void CWndCurveTemplate::DrawCaption(QPainter *dc, const RECT &content)
{
    const QString text = LangText(11165);
    if (text.isEmpty() || content.right <= content.left || content.bottom <= content.top) {
        return;
    }
    dc->save();
    dc->setFont(CreateSysFont(12, 700));
    int height = 0;
    const int width = GetTextWidth(dc, text, -1, &height);
    const int right = content.right - 6;
    // The box gets 16 px more than the text and ends 6 px inside the right edge, clamped to start
    // at least 2 px inside the left edge. For content 0..400 and text 100 wide this gives right
    // 394 and left 278.
    const int left = std::max(content.left + 2, right - width - 16);
    const int top = content.top + 4;
    m_rcCaption = tsr::MakeRect(left, top, right, top + height + 6);
    dc->setPen(QPen(tsr::ColorFromRef(kCaptionEdge), 1));
    FillRoundRect(dc, m_rcCaption.left, m_rcCaption.top, m_rcCaption.right, m_rcCaption.bottom, 6,
                  6, kCaptionFill);
    dc->setPen(tsr::ColorFromRef(kCaptionText));
    dc->drawText(tsr::ToQRect(m_rcCaption),
                 Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
    dc->restore();
}

void CWndCurveTemplate::DrawEvents(QPainter *dc, const RECT &content, double viewStart,
                                   double viewEnd)
{
    const int l = content.left;
    const int t = content.top;
    const int r = content.right;
    const int b = content.bottom;
    if (r <= l || b <= t || !(viewStart < viewEnd)) {
        return;
    }
    dc->save();
    dc->setFont(CreateSysFont(12, 700));
    int textHeight = 0;
    // A sample holding both Latin and Chinese glyphs sets the line height used to centre the axis
    // labels.
    GetTextWidth(dc, QStringLiteral("ABC中文"), -1, &textHeight);
    dc->setPen(QPen(tsr::ColorFromRef(kGridColour), 1));
    for (int m = 0; m < kEventLines; ++m) {
        // Lines run upward from the bottom edge in ninths: m = 0 lies on the bottom and m = 8 lies
        // one ninth below the top. Labels 0..8 go in a 38 px box to the left of the content.
        const int y = b - m * (b - t) / kEventLines;
        dc->setPen(Qt::black);
        dc->drawText(QRect(l - 40, y - textHeight / 2, 38, textHeight),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(m));
        dc->setPen(QPen(tsr::ColorFromRef(kGridColour), 1));
        tsr::PlotLine(dc, l, y, r, y);
    }
    dc->restore();

    if (m_listEvents.empty()) {
        return;
    }
    std::unique_ptr<CImgBase> mark(CreateImgObject(1));
    if (!mark) {
        return;
    }
    mark->LoadFile(CPathManager::Global().GetProgramFolder() +
                   QStringLiteral("Theme/curve/round_point.png"));
    if (!mark->IsValid()) {
        return;
    }
    // The vertical spread unit: one twentieth of the height left after a mark.
    const int step = (b - t - kMarkSize) / 20;
    int i = 0;
    for (const QUILLON_EVENTINFO &event : m_listEvents) {
        const SYSTEMTIME &at = event.stTime;
        const int s = at.wHour * 3600 + at.wMinute * 60 + at.wSecond;
        if (at.wYear == m_nEventYear && at.wMonth == m_nEventMonth && at.wDay == m_nEventDay &&
            s >= viewStart && s <= viewEnd) {
            // i counts every event, shown or not. Index 0 gives offset 0 and index 1 one step up.
            // Indices 2..5 go 2..5 steps down, and from 6 on i % 6 repeats with every offset
            // downward.
            const int d = (i % 6) * (i / 2 != 0 ? 1 : -1) * step;
            const int x = ValueToX(content, s, viewStart, viewEnd);
            // The mark's bottom sits on the middle line shifted by d; y is its top.
            const int y = (t + b) / 2 + d - kMarkSize;
            const RECT box = tsr::MakeRect(x, y, x + kMarkSize, y + kMarkSize);
            mark->DrawInRect(dc, &box, 0);
        }
        ++i;
    }
}
