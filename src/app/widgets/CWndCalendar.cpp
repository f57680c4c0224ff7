/*
 * Keeps the recorded dates in date order, groups them into year cells and month cells (each month
 * with a bit mask of its recorded days), draws those cells under a title and places the
 * CCalendarFrm month grid below the lowest month row. Dates come in through SetRecordDays, which
 * fills m_vecDays and calls AfterNewDays. AfterNewDays sorts the days, rebuilds the cells with
 * Layout, chooses the earliest recorded date and hands its mask and date to the grid through
 * ApplySelection. Layout clears and rebuilds m_vecYears, so it must run before PlaceFrame and
 * before any FindYear pointer is used. A click on a year or month cell changes the chosen date and
 * passes it to the grid with notification on.
 */
#include "CWndCalendar.h"

#include "draw_functions.h"
#include "draw_helpers.h"
#include "text_fields.h"
#include "ui_color.h"
#include "ui_text.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <string_view>

namespace {

constexpr COLORREF kBack = 0xFBFDFE;
constexpr COLORREF kOutline = 0x7F7F7F;
constexpr COLORREF kCornerMarks = 0xE6E6E6;
constexpr COLORREF kCellText = 0xFF6300;
constexpr COLORREF kChosenTop = 0xE1E1E1;
constexpr COLORREF kChosenBottom = 0xBBBBBB;

// Orders by year, then month, then day; it serves both as the sort order and as the insertion
// test, so both paths give the same order.
bool dateLess(const CALENDAR_DATE &a, const CALENDAR_DATE &b)
{
    if (a.nYear != b.nYear) {
        return a.nYear < b.nYear;
    }
    if (a.nMonth != b.nMonth) {
        return a.nMonth < b.nMonth;
    }
    return a.nDay < b.nDay;
}

bool sameDate(const CALENDAR_DATE &a, const CALENDAR_DATE &b)
{
    return a.nYear == b.nYear && a.nMonth == b.nMonth && a.nDay == b.nDay;
}

bool contains(const RECT &rc, const QPoint &p)
{
    return p.x() >= rc.left && p.x() < rc.right && p.y() >= rc.top && p.y() < rc.bottom;
}

// Month 0 shows "00", and any month outside 0 to 12 gets an empty label.
QString monthName(int month)
{
    if (month >= 1 && month <= 12) {
        return tsr::LanguageText(11140 + month);
    }
    return month == 0 ? QStringLiteral("00") : QString();
}

// The folder part of a recording's path: up to and including the last '/', or the last '\'
// when there is no '/'; empty when there is neither.
std::string_view folderOf(std::string_view path)
{
    std::size_t cut = path.rfind('/');
    if (cut == std::string_view::npos) {
        cut = path.rfind('\\');
    }
    // "rec/cam1/a.mp4" gives "rec/cam1/", "C:\rec\a.mp4" gives "C:\rec\", and "a.mp4" gives an
    // empty view.
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

} // namespace

CWndCalendar::CWndCalendar(QWidget *parent, QDate today)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!today.isValid()) {
        today = QDate::currentDate();
    }
    // Every day of that month is added, so a full month shows before any recordings are reported.
    const int days = CalDaysInMonth(today.year(), today.month());
    for (int day = 1; day <= days; ++day) {
        AddRecordDay({today.year(), today.month(), day});
    }
    m_nSelYear = today.year();
    m_nSelMonth = today.month();
    m_nSelDay = 1;
    m_pFrame = new CCalendarFrm;
    m_pFrame->Create(tsr::MakeRect(0, 0, CCalendar::kWidth, CCalendar::kHeight), this, kFrameId);
    Layout();
}

CWndCalendar::~CWndCalendar() = default;

// A date already present is rejected; otherwise it goes in before the first later date, so the
// list stays sorted: days 3 and 7 plus 5 give 3, 5, 7. Only the first date put into an empty list
// becomes the chosen date. The cells are not rebuilt here, so a Layout call must follow.
void CWndCalendar::AddRecordDay(const CALENDAR_DATE &date)
{
    const bool wasEmpty = m_vecDays.empty();
    for (const CALENDAR_DATE &day : m_vecDays) {
        if (sameDate(day, date)) {
            return;
        }
    }
    const auto at = std::find_if(m_vecDays.begin(), m_vecDays.end(),
                                 [&date](const CALENDAR_DATE &d) { return dateLess(date, d); });
    m_vecDays.insert(at, date);
    if (wasEmpty) {
        m_nSelYear = date.nYear;
        m_nSelMonth = date.nMonth;
        m_nSelDay = date.nDay;
    }
}

// A non-empty day list wins and the play list is ignored; only an empty day list is filled from
// the play-list groups.
void CWndCalendar::SetRecordDays(std::vector<QUILLON_DAYINFO> &dayList,
                                 const FILEGROUP_ITEM *groups, std::size_t groupCount)
{
    if (!dayList.empty()) {
        FromDays(dayList);
    } else {
        FromGroups(groups, groupCount, dayList);
    }
}

void CWndCalendar::SetRecordDays(std::vector<QUILLON_DAYINFO> &dayList,
                                 const std::vector<FILEGROUP_ITEM> &playList)
{
    SetRecordDays(dayList, playList.data(), playList.size());
}

void CWndCalendar::FromDays(const std::vector<QUILLON_DAYINFO> &dayList)
{
    m_vecDays.clear();
    m_vecYears.clear();
    m_nSelYear = m_nSelMonth = m_nSelDay = 0;
    for (const QUILLON_DAYINFO &info : dayList) {
        // A day the grid cannot show (a recorder's bad clock, a damaged folder name) would
        // shift a day mask out of its 32 bits or index past the month names.
        if (!tsr::IsCalendarDate(info.nYear, info.nMonth, info.nDay)) {
            continue;
        }
        const CALENDAR_DATE date{info.nYear, info.nMonth, info.nDay};
        if (std::none_of(m_vecDays.begin(), m_vecDays.end(),
                         [&date](const CALENDAR_DATE &d) { return sameDate(d, date); })) {
            m_vecDays.push_back(date);
        }
    }
    AfterNewDays();
}

void CWndCalendar::FromGroups(const FILEGROUP_ITEM *groups, std::size_t count,
                              std::vector<QUILLON_DAYINFO> &dayList)
{
    m_vecDays.clear();
    m_vecYears.clear();
    // A null group pointer with a non-zero count yields no days, and the cells are then built
    // empty.
    for (std::size_t i = 0; groups != nullptr && i < count; ++i) {
        // Only a group's start date counts, so a recording that runs past midnight marks only its
        // first day.
        const SYSTEMTIME &start = groups[i].group.stStart;
        if (!tsr::IsCalendarDate(start.wYear, start.wMonth, start.wDay)) {
            continue;
        }
        const CALENDAR_DATE date{start.wYear, start.wMonth, start.wDay};
        if (std::any_of(m_vecDays.begin(), m_vecDays.end(),
                        [&date](const CALENDAR_DATE &d) { return sameDate(d, date); })) {
            continue;
        }
        m_vecDays.push_back(date);
        QUILLON_DAYINFO info{};
        info.nYear = date.nYear;
        info.nMonth = date.nMonth;
        info.nDay = date.nDay;
        // The record is zero-filled already: only a folder that exists is copied in.
        const std::string_view folder = folderOf(tsr::fixedText(groups[i].group.szPath[0]));
        if (!folder.empty()) {
            tsr::copyFixed(info.szPath, folder);
        }
        // Only new dates are appended, so the day list, which was empty on entry, ends with one
        // entry per distinct valid start day, in play-list order.
        dayList.push_back(info);
    }
    AfterNewDays();
}

void CWndCalendar::AfterNewDays()
{
    // The cells group runs of equal years and months, so the days must be in date order
    // whatever order the plug-in reported them in.
    std::sort(m_vecDays.begin(), m_vecDays.end(), dateLess);
    Layout();
    // After sorting, the front year cell and its front month hold the earliest recorded date, and
    // the lowest set bit of that month's mask is its day.
    if (!m_vecYears.empty() && !m_vecYears.front().vecMonths.empty()) {
        const YEAR_CELL &year = m_vecYears.front();
        const MONTH_CELL &month = year.vecMonths.front();
        m_nSelYear = year.nYear;
        m_nSelMonth = month.nMonth;
        m_nSelDay = LowestDay(month.dwDayMask);
        m_dwSelDayMask = month.dwDayMask;
        // FALSE: the grid takes the date without reporting a pick.
        ApplySelection(FALSE);
    } else {
        // With no valid day there are no cells, so the chosen date is read back from the grid
        // instead.
        m_pFrame->GetCalendar().GetDate(&m_nSelYear, &m_nSelMonth, &m_nSelDay);
    }
    PlaceFrame();
    update();
}

// Bit d stands for day d and bit 0 is unused: mask 0x28 has bits 3 and 5 set and gives 3. A mask
// with no day bit gives 0.
int CWndCalendar::LowestDay(DWORD mask)
{
    for (int day = 1; day <= 31; ++day) {
        if (mask & (1u << day)) {
            return day;
        }
    }
    return 0;
}

// Leaves the day mask and the grid untouched.
void CWndCalendar::SetSelDate(int year, int month, int day)
{
    m_nSelYear = year;
    m_nSelMonth = month;
    m_nSelDay = day;
}

void CWndCalendar::SelectDate(int year, int month, int day)
{
    SetSelDate(year, month, day);
    // Cleared first, so a year or month with no recordings gives the grid an empty mask.
    m_dwSelDayMask = 0;
    if (const YEAR_CELL *cell = FindYear(year)) {
        for (const MONTH_CELL &m : cell->vecMonths) {
            if (m.nMonth == month) {
                m_dwSelDayMask = m.dwDayMask;
            }
        }
    }
    ApplySelection(FALSE);
    PlaceFrame();
    update();
}

void CWndCalendar::GetSelDate(int *year, int *month, int *day) const
{
    m_pFrame->GetCalendar().GetDate(year, month, day);
}

void CWndCalendar::GetSelDayStart(SYSTEMTIME *out) const
{
    if (out == nullptr) {
        return;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    GetSelDate(&year, &month, &day);
    *out = SYSTEMTIME{};
    out->wYear = static_cast<WORD>(year);
    out->wMonth = static_cast<WORD>(month);
    out->wDay = static_cast<WORD>(day);
}

void CWndCalendar::GetSelDayEnd(SYSTEMTIME *out) const
{
    GetSelDayStart(out);
    if (out != nullptr) {
        // Milliseconds stay 0 from GetSelDayStart, so the day ends at 23:59:59.000.
        out->wHour = 23;
        out->wMinute = 59;
        out->wSecond = 59;
    }
}

void CWndCalendar::SetMainWindow(QObject *mainWindow)
{
    m_pFrame->SetMainWindow(mainWindow);
}

void CWndCalendar::SetLoadingCheck(std::function<bool()> isLoadingShown)
{
    m_isLoadingShown = std::move(isLoadingShown);
}

void CWndCalendar::Layout()
{
    const int L = 0;
    const int T = 0;
    const int R = width();
    const int B = height();
    m_rcTitle = tsr::MakeRect(L + 10, T + 10, R, T + 35);
    m_nSeparatorY = T + 35;
    m_rcCells = tsr::MakeRect(L + 10, T + 37, R - 10, B - 10);
    const bool placed = R > L && B > T;
    const int l = m_rcCells.left;
    const int t = m_rcCells.top;
    // For a 300 px wide widget the cell area is 280 wide and w = 38. Each cell is then 76 wide and
    // 25 tall, three to a row starting at x = 10, 90 and 170, with rows 27 px apart.
    const int w = (m_rcCells.right - l) / 7 - 2;
    auto cellAt = [&](int n, int rowTop) {
        if (!placed) {
            // Until the widget has a positive size, each cell gets an empty rectangle, which no
            // click can hit.
            return RECT{};
        }
        const int x = l + (n % 3) * (w + 2) * 2;
        const int y = rowTop + (n / 3) * 27;
        return tsr::MakeRect(x, y, x + 2 * w, y + 25);
    };

    // The cells are built even before the window has a size, so that a selection made then
    // holds; they get their places at the first size.
    m_vecYears.clear();
    for (const CALENDAR_DATE &day : m_vecDays) {
        // Comparing only with the last year cell works because m_vecDays is in date order;
        // unsorted days would give repeated year cells.
        if (m_vecYears.empty() || m_vecYears.back().nYear != day.nYear) {
            YEAR_CELL year{};
            year.nYear = day.nYear;
            year.rc = cellAt(static_cast<int>(m_vecYears.size()), t);
            m_vecYears.push_back(year);
        }
    }
    const int yearRows = static_cast<int>((m_vecYears.size() + 2) / 3);
    // y0 is the top of the row just below the last year row, and months start one row further
    // down, leaving an empty row. With 4 years there are (4 + 2) / 3 = 2 rows, so y0 = t + 54 and
    // months start at t + 81.
    const int y0 = t + std::max(0, yearRows - 1) * 27 + 27;
    for (YEAR_CELL &year : m_vecYears) {
        for (const CALENDAR_DATE &day : m_vecDays) {
            if (day.nYear != year.nYear) {
                continue;
            }
            if (year.vecMonths.empty() || year.vecMonths.back().nMonth != day.nMonth) {
                MONTH_CELL month{};
                month.nMonth = day.nMonth;
                month.rc = cellAt(static_cast<int>(year.vecMonths.size()), y0 + 27);
                year.vecMonths.push_back(month);
            }
            // Day d sets bit d, so day 31 uses bit 31, which needs the unsigned shift.
            year.vecMonths.back().dwDayMask |= 1u << day.nDay;
        }
    }
}

// The pointer points into m_vecYears and becomes invalid at the next Layout, which clears that
// vector.
const YEAR_CELL *CWndCalendar::FindYear(int year) const
{
    for (const YEAR_CELL &cell : m_vecYears) {
        if (cell.nYear == year) {
            return &cell;
        }
    }
    return nullptr;
}

void CWndCalendar::ApplySelection(BOOL notify)
{
    if (m_pFrame == nullptr) {
        return;
    }
    CCalendar &grid = m_pFrame->GetCalendar();
    // The mask goes in before the date, so the grid already holds the month's recorded days when
    // SetDate runs.
    grid.SetDayMask(m_dwSelDayMask);
    grid.SetDate(m_nSelYear, m_nSelMonth, m_nSelDay, notify);
}

void CWndCalendar::PlaceFrame()
{
    const YEAR_CELL *year = FindYear(m_nSelYear);
    // If the chosen year has no cells (no recordings, or no Layout yet), the grid is hidden.
    if (year == nullptr || year->vecMonths.empty()) {
        m_pFrame->hide();
        return;
    }
    int lastRowTop = year->vecMonths.front().rc.top;
    for (const MONTH_CELL &month : year->vecMonths) {
        lastRowTop = std::max(lastRowTop, static_cast<int>(month.rc.top));
    }
    // The grid goes two 27 px rows below the top of the lowest month row. With one year row the
    // months sit at 91, so the grid goes to y = 145.
    const QPoint at(1, lastRowTop + 54);
    // paintEvent calls this on every paint, so the frame is moved only when its place has changed.
    if (m_pFrame->pos() != at) {
        m_pFrame->move(at);
    }
    m_pFrame->show();
}

void CWndCalendar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cell rectangles depend on the size, so they are rebuilt before the grid is placed again.
    Layout();
    PlaceFrame();
}

QImage CWndCalendar::RenderImage(qreal devicePixelRatio)
{
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&buffer);
    const int w = width();
    const int h = height();
    dc.fillRect(rect(), tsr::ColorFromRef(kBack));
    DrawRoundRect(&dc, 0, 0, w, h, 7, 7, kOutline);
    DrawCornerMarks(&dc, 0, 0, w, h, kCornerMarks, TRUE, TRUE, TRUE, TRUE);

    dc.setFont(CreateSysFont(14, 400));
    dc.setPen(Qt::black);
    dc.drawText(tsr::ToQRect(m_rcTitle), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                tsr::LanguageText(11101));
    const POINT from{0, m_nSeparatorY};
    const POINT to{w, m_nSeparatorY};
    DrawLine(&dc, &from, &to, kOutline);

    auto drawCell = [&dc](const RECT &rc, const QString &text, bool chosen) {
        if (chosen) {
            DrawGradientRect(&dc, &rc, kChosenTop, kChosenBottom);
            DrawRoundRect(&dc, rc.left, rc.top, rc.right, rc.bottom, 2, 2, kOutline);
        }
        dc.setPen(tsr::ColorFromRef(kCellText));
        dc.drawText(tsr::ToQRect(rc), Qt::AlignCenter | Qt::TextSingleLine, text);
    };
    // Every year cell is drawn, but month cells only for the chosen year; these are the same month
    // cells that mousePressEvent tests.
    for (const YEAR_CELL &year : m_vecYears) {
        drawCell(year.rc, QString::number(year.nYear), year.nYear == m_nSelYear);
    }
    if (const YEAR_CELL *year = FindYear(m_nSelYear)) {
        for (const MONTH_CELL &month : year->vecMonths) {
            drawCell(month.rc, monthName(month.nMonth), month.nMonth == m_nSelMonth);
        }
    }
    return buffer;
}

void CWndCalendar::paintEvent(QPaintEvent * /*event*/)
{
    PlaceFrame();
    QPainter p(this);
    // The image covers the whole widget, which the WA_OpaquePaintEvent attribute set in the
    // constructor relies on.
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CWndCalendar::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !contains(m_rcCells, point)) {
        return;
    }
    // An empty check function is never called, and clicks then always pass.
    if (m_isLoadingShown && m_isLoadingShown()) {
        return;
    }
    bool changed = false;
    for (const YEAR_CELL &year : m_vecYears) {
        if (!contains(year.rc, point)) {
            continue;
        }
        // A click on the chosen year, or on a year without months, changes nothing but still ends
        // the loop. Year and month cells do not overlap, so the month search below then finds
        // nothing.
        if (year.nYear != m_nSelYear && !year.vecMonths.empty()) {
            m_nSelYear = year.nYear;
            m_nSelMonth = year.vecMonths.front().nMonth;
            m_nSelDay = LowestDay(year.vecMonths.front().dwDayMask);
            m_dwSelDayMask = year.vecMonths.front().dwDayMask;
            changed = true;
        }
        break;
    }
    if (!changed) {
        if (const YEAR_CELL *year = FindYear(m_nSelYear)) {
            for (const MONTH_CELL &month : year->vecMonths) {
                if (!contains(month.rc, point)) {
                    continue;
                }
                if (month.nMonth != m_nSelMonth) {
                    m_nSelMonth = month.nMonth;
                    m_nSelDay = LowestDay(month.dwDayMask);
                    m_dwSelDayMask = month.dwDayMask;
                    changed = true;
                }
                break;
            }
        }
    }
    if (changed) {
        // TRUE: the grid reports this pick. Only the cell area is repainted here.
        ApplySelection(TRUE);
        PlaceFrame();
        update(tsr::ToQRect(m_rcCells));
    }
}
