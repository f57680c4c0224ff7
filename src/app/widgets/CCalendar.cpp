/*
 * Draws one month as a grid into an off-screen buffer and turns left clicks on day cells into a
 * new current day. The geometry is fixed: 22 x 20 pixel cells from (8, 26), seven columns in the
 * order of kWeekdayTexts. DayCell and DayAt share that geometry, so a change to one must go into
 * the other. Recorded days come from the bit mask of SetDayMask, and together with the current and
 * kept days they decide the colours DayColors picks for RenderImage.
 */
#include "CCalendar.h"

#include "CGlobalFont.h"
#include "calendar_dates.h"
#include "draw_functions.h"
#include "ui_color.h"
#include "ui_message.h"
#include "ui_text.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr COLORREF kHeaderBack = 0x7B7C7D;
constexpr COLORREF kHeaderText = 0xFFFFFF;
constexpr COLORREF kDayBack = 0xFFFFFF;
constexpr COLORREF kDayText = 0;
constexpr COLORREF kCurrentBack = 0xCFD1D3;
constexpr COLORREF kCurrentText = 0xE9551A;
constexpr COLORREF kRecordedBack = 0xFFFF00;
constexpr COLORREF kRecordedText = 0xFFFFFF;
constexpr COLORREF kChosenBack = 0x0000FF;
constexpr COLORREF kChosenText = 0x00FFFF;

// Weekday names from Sunday on.
constexpr int kWeekdayTexts[7] = {20507, 20501, 20502, 20503, 20504, 20505, 20506};

} // namespace

CCalendar::CCalendar(QWidget *parent)
    : QWidget(parent)
{
    // Today comes from the UTC clock, so near midnight the first month shown can differ from the
    // local date.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    m_nYear = static_cast<std::uint16_t>(today.year());
    m_nMonth = static_cast<std::uint16_t>(today.month());
    m_nDay = static_cast<std::uint16_t>(today.day());
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

CCalendar::~CCalendar() = default;

BOOL CCalendar::Create(const RECT &rc, QWidget *parent, UINT id)
{
    setParent(parent);
    tsr::SetDlgCtrlID(this, static_cast<int>(id));
    // The size is always kWidth x kHeight; only the rectangle's top-left corner is used.
    setGeometry(rc.left, rc.top, kWidth, kHeight);
    show();
    return TRUE;
}

int CCalendar::SetDate(int year, int month, int day, BOOL notify)
{
    if (!tsr::IsCalendarDate(year, month, day)) {
        return 0;
    }
    if (year == m_nYear && month == m_nMonth && day == m_nDay) {
        return 0;
    }
    m_nYear = static_cast<std::uint16_t>(year);
    m_nMonth = static_cast<std::uint16_t>(month);
    m_nDay = static_cast<std::uint16_t>(day);
    // A date set from outside drops any kept day, so no earlier recorded day stays highlighted.
    m_nKeptDay = -1;
    if (notify) {
        // The year goes in the high 16 bits of wParam and the month in the low ones; month 12
        // gives a low word of 0x000C.
        tsr::PostUiMessage(parentWidget(), UM_CALENDAR_DATE,
                           static_cast<WPARAM>((static_cast<DWORD>(year) << 16) | month), day);
    }
    update();
    return 1;
}

void CCalendar::GetDate(int *year, int *month, int *day) const
{
    if (year != nullptr) {
        *year = m_nYear;
    }
    if (month != nullptr) {
        *month = m_nMonth;
    }
    if (day != nullptr) {
        *day = m_nDay;
    }
}

void CCalendar::SetDayMask(DWORD mask)
{
    m_dwDayMask = mask;
    update();
}

bool CCalendar::HasRecording(int day) const
{
    // Day d is bit d of the mask, so bit 0 is never read; day 5 tests 0x20.
    return day >= 1 && day <= 31 && (m_dwDayMask & (1u << day)) != 0;
}

int CCalendar::FirstDayOffset() const
{
    const int weekday = CalWeekday(m_nYear, m_nMonth, 1);
    // A weekday of 0 becomes 7, so such a month starts in column 0 of the second row and leaves
    // the first row empty.
    return weekday == 0 ? 7 : weekday;
}

QRect CCalendar::DayCell(int day) const
{
    if (day < 1 || day > CalDaysInMonth(m_nYear, m_nMonth)) {
        return {};
    }
    // Example: with offset 3, day 10 has index 12, which is row 1, column 5, giving the cell (118,
    // 46, 22, 20).
    const int index = day + FirstDayOffset() - 1;
    const int row = index / 7;
    const int column = index % 7;
    return QRect(8 + 22 * column, 26 + 20 * row, 22, 20);
}

int CCalendar::DayAt(const QPoint &point) const
{
    // Points above or left of the first cell lie outside, like points right of the last column.
    const int dy = point.y() - 26;
    const int dx = point.x() - 8;
    if (dy < 0 || dx < 0) {
        return 0;
    }
    // Rows have no upper bound here; the day check below rejects points under the last week. Point
    // (120, 50) gives row 1, column 5 and, with offset 3, day 10.
    const int row = dy / 20;
    const int column = dx / 22;
    if (column >= 7) {
        return 0;
    }
    const int day = row * 7 + column - FirstDayOffset() + 1;
    if (day < 1 || day > CalDaysInMonth(m_nYear, m_nMonth)) {
        return 0;
    }
    return day;
}

void CCalendar::DayColors(int day, COLORREF *background, COLORREF *text) const
{
    COLORREF back = kDayBack;
    COLORREF fore = kDayText;
    const bool recorded = HasRecording(day);
    // A recorded current or kept day gets the chosen colours, and other recorded days get the
    // recorded ones. Only a current day without a recording gets the current colours, and a kept
    // day without a recording is drawn plain.
    if (recorded && (day == m_nDay || day == m_nKeptDay)) {
        back = kChosenBack;
        fore = kChosenText;
    } else if (recorded) {
        back = kRecordedBack;
        fore = kRecordedText;
    } else if (day == m_nDay) {
        back = kCurrentBack;
        fore = kCurrentText;
    }
    if (background != nullptr) {
        *background = back;
    }
    if (text != nullptr) {
        *text = fore;
    }
}

QImage CCalendar::RenderImage(qreal devicePixelRatio) const
{
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&buffer);
    const QRect client = rect();
    dc.fillRect(client, Qt::white);
    dc.setFont(CGlobalFont::Global().GetNormalFont());
    const QFontMetrics metrics(dc.font());

    dc.fillRect(QRect(client.left() + 1, client.top() + 1, client.width() - 2, 20),
                tsr::ColorFromRef(kHeaderBack));
    dc.setPen(tsr::ColorFromRef(kHeaderText));
    for (int i = 0; i < 7; ++i) {
        const QRect box(client.left() + 9 + 22 * i, client.top() + 3, 22, 18);
        dc.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, tsr::LanguageText(kWeekdayTexts[i]));
    }

    const int days = CalDaysInMonth(m_nYear, m_nMonth);
    for (int day = 1; day <= days; ++day) {
        const QRect cell = DayCell(day).translated(client.topLeft());
        COLORREF back = 0;
        COLORREF fore = 0;
        DayColors(day, &back, &fore);
        if (back != kDayBack) {
            dc.fillRect(cell, tsr::ColorFromRef(back));
        }
        // The opaque mode fills the text's background in the cell colour, and %2d pads one-digit
        // days with a space. The mode is reset afterwards.
        dc.setBackgroundMode(Qt::OpaqueMode);
        dc.setBackground(tsr::ColorFromRef(back));
        dc.setPen(tsr::ColorFromRef(fore));
        dc.drawText(QPoint(cell.left() + 4, cell.top() + 2 + metrics.ascent()),
                    QString::asprintf("%2d", day));
        dc.setBackgroundMode(Qt::TransparentMode);
    }
    return buffer;
}

void CCalendar::paintEvent(QPaintEvent * /*event*/)
{
    QPainter p(this);
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CCalendar::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int day = DayAt(event->position().toPoint());
    // Leaving a recorded day for an unrecorded one remembers the recorded day as kept, and a click
    // on a recorded day clears it. A move between unrecorded days leaves it as it was. DayAt
    // returns only days of this month, so no date check is needed.
    if (day != 0 && day != m_nDay) {
        if (!HasRecording(day) && HasRecording(m_nDay)) {
            m_nKeptDay = static_cast<std::int16_t>(m_nDay);
        } else if (HasRecording(day)) {
            m_nKeptDay = -1;
        }
        m_nDay = static_cast<std::uint16_t>(day);
        tsr::PostUiMessage(parentWidget(), UM_CALENDAR_DATE,
                           static_cast<WPARAM>((static_cast<DWORD>(m_nYear) << 16) | m_nMonth),
                           day);
        update();
    }
    // Focus is taken on every left click, including clicks outside the days.
    setFocus(Qt::MouseFocusReason);
}
