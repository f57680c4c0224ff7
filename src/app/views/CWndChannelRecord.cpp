/*
 * Draws the recording timeline: a summary row above the channel rows, each a strip of coloured
 * cells over the seconds of one day. LoadGroups turns every group of the play area's list into one
 * cell per row, and the base window's axis hands over the visible range. SetTimeRange passes that
 * range to every row, and DrawContent then stacks the summary band and the visible row bands in
 * the content rectangle. A double click posts the absolute time under the cursor to the seek
 * target. The last constructed window is reachable through GetInstance.
 */
#include "CWndChannelRecord.h"

#include "CLanguage.h"
#include "CSetting.h"
#include "CWndPickerSlider.h"
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"
#include "utilities.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDaySeconds = 86400.0;
constexpr int kChineseLanguage = 2;
constexpr int kWideMargin = 80;
// Room between a row name and the window's left edge.
constexpr int kNameGap = 8;
// The cells leave this much of their band free above and below, so that rows stay apart.
constexpr int kCellInset = 2;

// Set by each constructor and cleared only by that same window's destructor, so it names the last
// constructed window that still lives.
CWndChannelRecord *g_pInstance = nullptr;

} // namespace

CWndChannelRecord::CWndChannelRecord(QWidget *parent)
    : CWndCurveBase(parent)
{
    // A later window takes over the instance; the destructor below leaves that newer registration
    // in place.
    g_pInstance = this;
    GetLocalTime(&m_stDate);
    m_summary.SetName(LangText(11160));
    for (int i = 0; i < kUsedRows; ++i) {
        // Plain numbers until SetChannelCount gives the rows their prefixed names.
        m_rows[static_cast<std::size_t>(i)].SetName(QString::number(i + 1));
    }
    for (CDrawColorCell &row : m_rows) {
        row.SetRange(0, kDaySeconds);
    }
    m_summary.SetRange(0, kDaySeconds);
    // Chinese row names are wider; and the margin always holds the longest row name that
    // SetChannelCount gives, so that no name is cut at the window's edge.
    int margin = GetSetting()->GetLang() == kChineseLanguage ? kWideMargin : GetLeftMargin();
    const QFontMetrics metrics(CreateSysFont(14, 700));
    const QString longest = QStringLiteral("%1%2").arg(LangText(10004)).arg(kUsedRows);
    // The margin is the widest of the language margin, the longest prefixed row name and the
    // summary name, each plus kNameGap, all measured in the bold 14-point font the names are drawn
    // in.
    margin = std::max({margin, metrics.horizontalAdvance(longest) + kNameGap,
                       metrics.horizontalAdvance(m_summary.GetName()) + kNameGap});
    SetLeftMargin(margin);
}

CWndChannelRecord::~CWndChannelRecord()
{
    if (g_pInstance == this) {
        g_pInstance = nullptr;
    }
}

int CWndChannelRecord::GetNeededHeight() const
{
    // The name's ink and two pixels above and below it, beside the cells of each row.
    const QFontMetrics metrics(CreateSysFont(14, 700));
    int ink = metrics.tightBoundingRect(m_summary.GetName()).height();
    for (int i = 0; i < kUsedRows; ++i) {
        ink = std::max(
                ink,
                metrics.tightBoundingRect(m_rows[static_cast<std::size_t>(i)].GetName()).height());
    }
    // Example: an ink height of 14 gives a pitch of 18, so four visible rows plus the summary row
    // need the frame height plus 90.
    const int rowPitch = ink + 4;
    // The extra row is the summary band, which DrawContent always draws above the channel rows.
    return GetFrameHeight() + (std::max(m_nVisibleRows, 0) + 1) * rowPitch;
}

CWndChannelRecord *CWndChannelRecord::GetInstance()
{
    return g_pInstance;
}

void CWndChannelRecord::SetGroupList(const std::vector<FILEGROUP_ITEM> *list)
{
    m_pGroupList = list;
}

void CWndChannelRecord::SetSeekTarget(QObject *playArea)
{
    m_seekTarget = playArea;
}

CDrawColorCell *CWndChannelRecord::GetChannelRow(int index)
{
    // Rows kUsedRows..kMaxRows-1 exist and are returned too, although only the first kUsedRows are
    // named and filled by the shown code.
    if (index < 0 || index >= kMaxRows) {
        return nullptr;
    }
    return &m_rows[static_cast<std::size_t>(index)];
}

void CWndChannelRecord::ClearCells()
{
    for (CDrawColorCell &row : m_rows) {
        row.Clear();
    }
    m_summary.Clear();
    InvalidateCurveArea();
}

void CWndChannelRecord::SetChannelCount(int /*count*/)
{
    // The count argument is ignored.
    m_nRowCount = kUsedRows;
    for (int i = 0; i < kUsedRows; ++i) {
        m_rows[static_cast<std::size_t>(i)].SetName(
                QStringLiteral("%1%2").arg(LangText(10004)).arg(i + 1));
    }
    if (CWndPickerSlider *slider = GetRowSlider()) {
        // With the defaults this ratio is 4 / 4 = 1.0, a thumb over the whole track, and the
        // slider is hidden right after anyway.
        slider->SetThumbRatio(static_cast<double>(m_nVisibleRows) / kUsedRows);
        slider->SetRange(0, kUsedRows);
    }
    ShowRowSlider(FALSE);
    InvalidateCurveArea();
}

int CWndChannelRecord::LoadGroups()
{
    // A missing or empty list leaves the cells and the date as they were.
    if (m_pGroupList == nullptr || m_pGroupList->empty()) {
        return 0;
    }
    // The play area may replace its list later; the cells are made from a copy.
    const std::vector<FILEGROUP_ITEM> groups = *m_pGroupList;
    m_stDate = groups.front().group.stStart;
    // Clamped so that a bad row count can never index past m_rows.
    const int rows = std::clamp(m_nRowCount, 0, kMaxRows);
    for (const FILEGROUP_ITEM &item : groups) {
        const SYSTEMTIME &start = item.group.stStart;
        // Seconds into the start day. Example: 08:30:15 gives 30615.
        const std::int32_t second = start.wHour * 3600 + start.wMinute * 60 + start.wSecond;
        // A negative duration from a broken record gives an empty cell, not a reversed one.
        const std::int32_t length = std::max(item.group.nDuration, 0) / 1000;
        const DRAW_CELL cell{second, second + length,
                             item.group.nAlarm == 0 ? kNormalColour : kAlarmColour};
        m_summary.AddCell(cell);
        // Every row receives the same cells; the rows do not split the groups by channel.
        for (int r = 0; r < rows; ++r) {
            m_rows[static_cast<std::size_t>(r)].AddCell(cell);
        }
    }
    return 0;
}

void CWndChannelRecord::SetTimeRange(double viewStart, double viewEnd)
{
    for (CDrawColorCell &row : m_rows) {
        row.SetRange(viewStart, viewEnd);
    }
    m_summary.SetRange(viewStart, viewEnd);
    // The cursor's text depends on the range's date base, so it is recomputed here.
    UpdateCursorText();
}

SYSTEMTIME CWndChannelRecord::DayStart() const
{
    // Keeps only the date of m_stDate; the time fields stay zero, so this is midnight of the day
    // shown.
    SYSTEMTIME day = {};
    day.wYear = m_stDate.wYear;
    day.wMonth = m_stDate.wMonth;
    day.wDay = m_stDate.wDay;
    return day;
}

std::int64_t CWndChannelRecord::TimeOfSecond(double second) const
{
    // The fraction of the second is dropped. Example: 3600.9 adds 3600.
    return SystemTimeToTime64(DayStart(), TRUE) + static_cast<std::int64_t>(std::trunc(second));
}

void CWndChannelRecord::GetCursorText(QString *out, double cursorTime, const QPoint * /*point*/)
{
    if (out == nullptr) {
        return;
    }
    SYSTEMTIME at = {};
    // Rounds to the nearest second. Example: 3600.6 becomes 3601.6, truncated to 3601.
    AddSecondsToSystemTime(&at, DayStart(), static_cast<int>(std::trunc(cursorTime + 0.5)));
    *out = FormatDateTime(at);
}

void CWndChannelRecord::DrawBackground(QPainter *dc, const RECT *client)
{
    CWndCurveBase::DrawBackground(dc, client);
    if (dc == nullptr || client == nullptr) {
        return;
    }
    // The rounded outline is drawn over the base's white and gradient fill.
    DrawRoundRect(dc, client->left, client->top, client->right, client->bottom, 7, 7, kOutline);
}

void CWndChannelRecord::DrawContent(QPainter *dc, const RECT *content, double viewStart,
                                    double viewEnd)
{
    if (dc == nullptr || content == nullptr || content->bottom <= content->top) {
        return;
    }
    const int visible = std::max(m_nVisibleRows, 0);
    // The content height is split into visible + 1 equal bands, with the summary first. Example: a
    // height of 100 with 4 visible rows gives h = 20, so the summary takes 0..20 and the rows take
    // 20..40 up to 80..100.
    const double h = static_cast<double>(content->bottom - content->top) / (visible + 1);
    const int from = tsr::TruncToInt(std::trunc(viewStart));
    const int to = tsr::TruncToInt(std::trunc(viewEnd));

    const RECT summary = tsr::MakeRect(content->left, content->top, content->right,
                                       content->top + tsr::TruncToInt(h));
    FillSolidRect(dc, &summary, kSummaryBand);
    dc->setPen(Qt::black);
    m_summary.Draw(dc, summary.left, summary.top + kCellInset, summary.right,
                   summary.bottom - kCellInset, from, to);

    // Example: first row 0, four visible rows and a row count of 4 give min(4, 3) = 3, so rows
    // 0..3 are drawn. The drawn counter also stops the loop after visible rows.
    const int last = std::min(m_nFirstRow + visible, std::min(m_nRowCount, kMaxRows) - 1);
    int drawn = 0;
    for (int r = std::max(m_nFirstRow, 0); r <= last && drawn < visible; ++r, ++drawn) {
        // Flooring both edges from the same product makes neighbouring bands meet with no gap or
        // overlap.
        const int top = content->top + tsr::TruncToInt(std::floor(h * (drawn + 1)));
        const int bottom = content->top + tsr::TruncToInt(std::floor(h * (drawn + 2)));
        const RECT band = tsr::MakeRect(content->left, top, content->right, bottom);
        // The band colour alternates by the row's own index, so the stripes keep their colours
        // while scrolling.
        FillSolidRect(dc, &band, (r % 2) != 0 ? kOddBand : kEvenBand);
        dc->setPen(Qt::black);
        m_rows[static_cast<std::size_t>(r)].Draw(dc, band.left, band.top + kCellInset, band.right,
                                                 band.bottom - kCellInset, from, to);
    }
}

void CWndChannelRecord::OnDblClkTime(double time, const QPoint * /*point*/)
{
    // Without loaded groups there is nothing to seek to.
    if (m_summary.IsEmpty()) {
        return;
    }
    // The whole 64-bit time travels in the message's parameter.
    tsr::PostUiMessage(m_seekTarget.data(), UM_SEEK_TIME, kSeekTimeId,
                       static_cast<LPARAM>(TimeOfSecond(time)));
}

void CWndChannelRecord::OnRowScroll(int rowPos)
{
    const CWndPickerSlider *slider = GetRowSlider();
    const int max = slider != nullptr ? slider->GetMax() : kUsedRows;
    int pos = rowPos;
    // A position within 3 of the slider's maximum snaps to the end. Example: a maximum of 4 and a
    // position of 1 give 4. The next check then pulls 4 back to 4 - 4 = 0 when four rows are
    // visible.
    if (pos + 3 >= max) {
        pos = max;
    }
    if (pos + m_nVisibleRows > m_nRowCount) {
        pos = m_nRowCount - m_nVisibleRows;
    }
    // A negative or too large result leaves the first row unchanged.
    if (pos >= 0 && pos < m_nRowCount) {
        m_nFirstRow = pos;
        InvalidateCurveArea();
    }
}
