/*
 * Drives CWndCalendar, a panel of year and month cells above a framed day grid, with its main
 * window pointed at a MessageSink. Record days go in through SetRecordDays. It drops impossible
 * and duplicate dates, sorts the rest into year cells holding month cells with day masks, and
 * chooses the earliest day, which the grid then shows. Clicking a year, a month or a grid day
 * picks a date and posts UM_DATE_PICKED to the main window, while filling the list or choosing a
 * date from code posts nothing. Layout is checked by rectangle, and drawing by pixel colour.
 */
#include "CWndCalendar.h"
#include "text_fields.h"
#include "ui_color.h"
#include "ui_test_support.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using tsr::test::MessageSink;

// Sets only the date of a day record; every other field stays zeroed.
QUILLON_DAYINFO day(int y, int m, int d)
{
    QUILLON_DAYINFO info{};
    info.nYear = y;
    info.nMonth = m;
    info.nDay = d;
    return info;
}

// Builds a one-file group starting on the given date, with firstFile as its first path; everything
// else stays zeroed.
FILEGROUP_ITEM group(int y, int m, int d, const char *firstFile)
{
    FILEGROUP_ITEM item{};
    item.group.stStart.wYear = static_cast<WORD>(y);
    item.group.stStart.wMonth = static_cast<WORD>(m);
    item.group.stStart.wDay = static_cast<WORD>(d);
    item.group.nCount = 1;
    tsr::copyFixed(item.group.szPath[0], firstFile);
    return item;
}

class Calendar : public testing::Test {
protected:
    void SetUp() override
    {
        // Today is fixed at 10 June 2015, so the first test can count on a month of 30 days.
        m_calendar = std::make_unique<CWndCalendar>(nullptr, QDate(2015, 6, 10));
        // The layout test's rectangles follow from this size: the title ends at x 172 and the cell
        // area at y 390.
        m_calendar->resize(172, 400);
        m_calendar->SetMainWindow(&m_main);
        m_calendar->show();
    }

    void Click(const RECT &rc)
    {
        // Clicks the centre of the rectangle, then delivers posted events so that any message the
        // click posted has reached the sink.
        QTest::mouseClick(m_calendar.get(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
        QCoreApplication::sendPostedEvents();
    }

    // Reads the date the day grid reports, which SetSelDate alone does not change.
    CALENDAR_DATE GridDate() const
    {
        CALENDAR_DATE date{};
        m_calendar->GetSelDate(&date.nYear, &date.nMonth, &date.nDay);
        return date;
    }

    // Members are destroyed in reverse order, so the calendar goes before the sink it was handed.
    MessageSink m_main;
    std::unique_ptr<CWndCalendar> m_calendar;
};

bool operator==(const CALENDAR_DATE &a, const CALENDAR_DATE &b)
{
    return a.nYear == b.nYear && a.nMonth == b.nMonth && a.nDay == b.nDay;
}

TEST_F(Calendar, StartsWithEveryDayOfTodaysMonth)
{
    // With no record days, every day of today's month is listed and the 1st is chosen. Bit n of
    // dwDayMask stands for day n, so June's days 1 to 30 give 0xFFFFFFFE with bit 31 cleared.
    ASSERT_EQ(m_calendar->GetDays().size(), 30u);
    EXPECT_TRUE(m_calendar->GetDays().front() == (CALENDAR_DATE{2015, 6, 1}));
    EXPECT_TRUE(m_calendar->GetDays().back() == (CALENDAR_DATE{2015, 6, 30}));
    EXPECT_TRUE(m_calendar->GetChosenDate() == (CALENDAR_DATE{2015, 6, 1}));
    ASSERT_EQ(m_calendar->GetYearCells().size(), 1u);
    EXPECT_EQ(m_calendar->GetYearCells()[0].vecMonths[0].dwDayMask, 0xFFFFFFFEu & ~(1u << 31));
}

TEST_F(Calendar, DayListGivesSortedYearCellsAndChoosesTheFirstRecordedDay)
{
    // Reported 2015 first: the cells still come in date order.
    std::vector<QUILLON_DAYINFO> days = {day(2015, 1, 20), day(2015, 3, 2),  day(2014, 12, 24),
                                         day(2014, 11, 9), day(2014, 11, 4), day(2015, 1, 20)};
    // Six entries with one repeat give five days. 2014 sorts ahead of 2015 and November ahead of
    // December whatever the input order. The earliest day, 4 November 2014, is chosen and shown
    // with November's mask, bits 4 and 9.
    m_calendar->SetRecordDays(days, nullptr, 0);
    EXPECT_EQ(days.size(), 6u); // the caller's list is read only
    EXPECT_EQ(m_calendar->GetDays().size(), 5u);
    const auto &years = m_calendar->GetYearCells();
    ASSERT_EQ(years.size(), 2u);
    EXPECT_EQ(years[0].nYear, 2014);
    EXPECT_EQ(years[1].nYear, 2015);
    ASSERT_EQ(years[0].vecMonths.size(), 2u);
    EXPECT_EQ(years[0].vecMonths[0].nMonth, 11);
    EXPECT_EQ(years[0].vecMonths[0].dwDayMask, (1u << 4) | (1u << 9));
    EXPECT_EQ(years[0].vecMonths[1].nMonth, 12);
    ASSERT_EQ(years[1].vecMonths.size(), 2u);
    EXPECT_TRUE(m_calendar->GetChosenDate() == (CALENDAR_DATE{2014, 11, 4}));
    EXPECT_EQ(m_calendar->GetChosenDayMask(), (1u << 4) | (1u << 9));
    EXPECT_TRUE(GridDate() == (CALENDAR_DATE{2014, 11, 4}));
    CCalendar &grid = m_calendar->GetFrame()->GetCalendar();
    EXPECT_EQ(grid.GetDayMask(), (1u << 4) | (1u << 9));
    COLORREF back = 0;
    // DayColors accepts null for the text colour. The 9th gets the recorded-day background because
    // it is recorded but not selected.
    grid.DayColors(9, &back, nullptr);
    EXPECT_EQ(back, COLORREF(0xFFFF00));
    EXPECT_TRUE(m_main.Take().empty()); // filling the calendar tells nobody
}

// SetSelDate only remembers; SelectDate moves the grid, whose date is what the program reads.
TEST_F(Calendar, SelectDateShowsTheDateInTheGridWithItsMonthsDays)
{
    std::vector<QUILLON_DAYINFO> days = {day(2014, 11, 4), day(2015, 1, 20), day(2015, 1, 22)};
    m_calendar->SetRecordDays(days, nullptr, 0);
    m_calendar->SetSelDate(2015, 1, 22);
    EXPECT_TRUE(GridDate() == (CALENDAR_DATE{2014, 11, 4}));
    // Moves the grid to 22 January 2015 with January's mask, bits 20 and 22, and GetSelDayStart
    // then reports that day.
    m_calendar->SelectDate(2015, 1, 22);
    EXPECT_TRUE(GridDate() == (CALENDAR_DATE{2015, 1, 22}));
    EXPECT_EQ(m_calendar->GetFrame()->GetCalendar().GetDayMask(), (1u << 20) | (1u << 22));
    SYSTEMTIME start{};
    m_calendar->GetSelDayStart(&start);
    EXPECT_EQ(start.wYear, 2015);
    EXPECT_EQ(start.wMonth, 1);
    EXPECT_EQ(start.wDay, 22);
    EXPECT_TRUE(m_main.Take().empty()); // the program's own choice tells nobody
}

TEST_F(Calendar, DaysACalendarCannotShowAreLeftOut)
{
    // Of these, only 31 May 2015 is kept; 30 February, months 13 and 0, days 0, 32 and 100, year
    // -1 and year 6000 are all dropped.
    std::vector<QUILLON_DAYINFO> days = {day(2015, 2, 30), day(2015, 13, 1), day(2015, 0, 3),
                                         day(2015, 5, 0),  day(2015, 5, 32), day(2015, 5, 100),
                                         day(-1, 5, 3),    day(6000, 1, 1),  day(2015, 5, 31)};
    m_calendar->SetRecordDays(days, nullptr, 0);
    ASSERT_EQ(m_calendar->GetDays().size(), 1u);
    EXPECT_TRUE(m_calendar->GetDays()[0] == (CALENDAR_DATE{2015, 5, 31}));
    // Day 31 takes the top bit of the mask.
    EXPECT_EQ(m_calendar->GetYearCells()[0].vecMonths[0].dwDayMask, 1u << 31);
    EXPECT_TRUE(GridDate() == (CALENDAR_DATE{2015, 5, 31}));

    std::vector<QUILLON_DAYINFO> none = {day(2015, 14, 1)};
    // When no day survives there are no cells at all, and the chosen date still agrees with what
    // the grid shows.
    m_calendar->SetRecordDays(none, nullptr, 0);
    EXPECT_TRUE(m_calendar->GetYearCells().empty());
    EXPECT_TRUE(m_calendar->GetChosenDate() == GridDate());
}

TEST_F(Calendar, PlayListFillsTheDayListWithOneFolderPerDay)
{
    const std::vector<FILEGROUP_ITEM> groups = {
            group(2015, 3, 2, "/card/DCIM/20150302/CH1_100000.grec"),
            group(2015, 3, 2, "/card/DCIM/20150302/CH1_110000.grec"),
            group(2015, 2, 28, "D:\\rec\\0228\\a.avi"), group(2015, 2, 30, "/bad/date.grec"),
            group(2014, 7, 1, "noslash.avi")};
    std::vector<QUILLON_DAYINFO> days;
    // The two-argument form fills days from the groups, one entry per day, in the order the groups
    // first give each day. Each path is cut after the last slash or backslash of the first file,
    // so a file with no separator leaves it empty. The 30 February group is dropped, and the
    // earliest day, 1 July 2014, is still the one chosen.
    m_calendar->SetRecordDays(days, groups);
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(tsr::fixedText(days[0].szPath), "/card/DCIM/20150302/");
    EXPECT_EQ(days[0].nDay, 2);
    EXPECT_EQ(tsr::fixedText(days[1].szPath), "D:\\rec\\0228\\");
    EXPECT_EQ(tsr::fixedText(days[2].szPath), "");
    EXPECT_EQ(days[2].nYear, 2014);
    EXPECT_TRUE(m_calendar->GetChosenDate() == (CALENDAR_DATE{2014, 7, 1}));
}

TEST_F(Calendar, CellsAreLaidOutInRowsOfThree)
{
    // Four years give three cells in the first row and 2016 alone in the second; 2016's four
    // months fill a row of three plus one more.
    std::vector<QUILLON_DAYINFO> days = {day(2013, 1, 1), day(2014, 1, 1), day(2015, 1, 1),
                                         day(2016, 1, 1), day(2016, 2, 1), day(2016, 3, 1),
                                         day(2016, 4, 1), day(2013, 5, 5)};
    m_calendar->SetRecordDays(days, nullptr, 0);
    const RECT title = m_calendar->GetTitleRect();
    EXPECT_EQ(tsr::ToQRect(title), QRect(10, 10, 162, 25));
    EXPECT_EQ(m_calendar->GetSeparatorY(), 35);
    // The title starts at x 10, reaches the widget's right edge and is 25 high. The separator sits
    // at its bottom, and the cell area starts 2 below that and ends 10 above the widget's bottom
    // and right edge.
    EXPECT_EQ(tsr::ToQRect(m_calendar->GetCellArea()), QRect(10, 37, 152, 353));
    // w = 152 / 7 - 2 = 19: cells 38 wide, 42 apart, rows 27 apart.
    const auto &years = m_calendar->GetYearCells();
    ASSERT_EQ(years.size(), 4u);
    EXPECT_EQ(tsr::ToQRect(years[0].rc), QRect(10, 37, 38, 25));
    EXPECT_EQ(tsr::ToQRect(years[1].rc), QRect(52, 37, 38, 25));
    EXPECT_EQ(tsr::ToQRect(years[2].rc), QRect(94, 37, 38, 25));
    EXPECT_EQ(tsr::ToQRect(years[3].rc), QRect(10, 64, 38, 25));
    // Months start a row below the row after the last year row: y0 = 64 + 27, first at y0 + 27.
    const auto &months2016 = years[3].vecMonths;
    ASSERT_EQ(months2016.size(), 4u);
    EXPECT_EQ(tsr::ToQRect(months2016[0].rc), QRect(10, 118, 38, 25));
    EXPECT_EQ(tsr::ToQRect(months2016[2].rc), QRect(94, 118, 38, 25));
    EXPECT_EQ(tsr::ToQRect(months2016[3].rc), QRect(10, 145, 38, 25));
    // Every year's months share the same rows, so 2013's second month sits in the second column at
    // y 118, just as 2016's does.
    EXPECT_EQ(tsr::ToQRect(years[0].vecMonths[1].rc), QRect(52, 118, 38, 25));
    // The grid stands under the chosen year's last month row.
    m_calendar->grab();
    EXPECT_EQ(m_calendar->GetFrame()->pos(), QPoint(1, 118 + 54));
    EXPECT_TRUE(m_calendar->GetFrame()->isVisible());
}

TEST_F(Calendar, ClicksOnYearsAndMonthsChooseTheirFirstRecordedDay)
{
    std::vector<QUILLON_DAYINFO> days = {day(2014, 11, 9), day(2014, 11, 4), day(2015, 1, 20),
                                         day(2015, 3, 7), day(2015, 3, 2)};
    m_calendar->SetRecordDays(days, nullptr, 0);
    const YEAR_CELL y2014 = m_calendar->GetYearCells()[0];
    const YEAR_CELL y2015 = m_calendar->GetYearCells()[1];

    // 2014 holds the chosen day, so clicking its cell or its chosen month changes nothing and
    // posts nothing.
    Click(y2014.rc); // the chosen year: nothing
    EXPECT_TRUE(m_main.Take().empty());
    Click(y2014.vecMonths[0].rc); // the chosen month: nothing
    EXPECT_TRUE(m_main.Take().empty());

    // Clicking 2015 chooses its earliest recorded day, moves the grid there and posts one message.
    Click(y2015.rc);
    EXPECT_TRUE(m_calendar->GetChosenDate() == (CALENDAR_DATE{2015, 1, 20}));
    EXPECT_TRUE(GridDate() == (CALENDAR_DATE{2015, 1, 20}));
    ASSERT_EQ(m_main.Take().size(), 1u);
    EXPECT_EQ(m_main.messages[0].message, UM_DATE_PICKED);
    EXPECT_EQ(m_main.messages[0].wParam, 1026u);
    EXPECT_EQ(m_main.messages[0].lParam, 0);

    Click(y2015.vecMonths[1].rc);
    EXPECT_TRUE(m_calendar->GetChosenDate() == (CALENDAR_DATE{2015, 3, 2}));
    EXPECT_EQ(m_calendar->GetChosenDayMask(), (1u << 2) | (1u << 7));
    EXPECT_TRUE(GridDate() == (CALENDAR_DATE{2015, 3, 2}));
    // The sink keeps earlier messages, so the count grows to 2 here and to 3 below.
    EXPECT_EQ(m_main.Take().size(), 2u);

    // A day of the grid is a date too.
    CCalendar &grid = m_calendar->GetFrame()->GetCalendar();
    // The 7th is a recorded March day; clicking it in the grid changes the date and posts the
    // third message.
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, grid.DayCell(7).center());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_main.Take().size(), 3u);
    EXPECT_TRUE(GridDate() == (CALENDAR_DATE{2015, 3, 7}));

    SYSTEMTIME start{};
    SYSTEMTIME end{};
    // The selected day spans from midnight to 23:59:59 on that date.
    m_calendar->GetSelDayStart(&start);
    m_calendar->GetSelDayEnd(&end);
    EXPECT_EQ(start.wYear, 2015);
    EXPECT_EQ(start.wMonth, 3);
    EXPECT_EQ(start.wDay, 7);
    EXPECT_EQ(start.wHour + start.wMinute + start.wSecond + start.wMilliseconds, 0);
    EXPECT_EQ(end.wDay, 7);
    EXPECT_EQ(end.wHour, 23);
    EXPECT_EQ(end.wMinute, 59);
    EXPECT_EQ(end.wSecond, 59);
}

TEST_F(Calendar, YearAndMonthClicksWaitWhileTheLoadingPopupShows)
{
    std::vector<QUILLON_DAYINFO> days = {day(2014, 11, 4), day(2015, 1, 20)};
    m_calendar->SetRecordDays(days, nullptr, 0);
    bool loading = true;
    // While the check returns true, year and month clicks are ignored, so the chosen year stays
    // 2014.
    m_calendar->SetLoadingCheck([&loading] { return loading; });
    Click(m_calendar->GetYearCells()[1].rc);
    EXPECT_EQ(m_calendar->GetChosenDate().nYear, 2014);
    // The grid still takes clicks.
    CCalendar &grid = m_calendar->GetFrame()->GetCalendar();
    // Grid clicks still change the date and post while the loading check returns true.
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, grid.DayCell(12).center());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_main.Take().size(), 1u);
    loading = false;
    // Once the check returns false, the same click chooses 2015.
    Click(m_calendar->GetYearCells()[1].rc);
    EXPECT_EQ(m_calendar->GetChosenDate().nYear, 2015);
}

TEST_F(Calendar, GridIsHiddenWhenTheChosenYearHasNoCell)
{
    // Only June 2015 has a cell, so 1999 has none, and the frame is hidden only after grab()
    // paints.
    m_calendar->SetSelDate(1999, 1, 1);
    EXPECT_TRUE(m_calendar->GetFrame()->isVisible()); // the choice alone moves nothing
    m_calendar->grab();
    EXPECT_FALSE(m_calendar->GetFrame()->isVisible());
}

TEST_F(Calendar, DrawingShowsTitleSeparatorAndTheChosenCell)
{
    std::vector<QUILLON_DAYINFO> days = {day(2014, 11, 4), day(2015, 1, 20)};
    m_calendar->SetRecordDays(days, nullptr, 0);
    const QImage image = m_calendar->RenderImage();
    // The separator line lies at y 35, with a corner mark at (0, 1) and the plain background
    // inside the cell area.
    EXPECT_EQ(image.pixel(80, 35), tsr::ColorFromRef(0x7F7F7F).rgb());
    EXPECT_EQ(image.pixel(0, 1), tsr::ColorFromRef(0xE6E6E6).rgb()); // corner mark
    EXPECT_EQ(image.pixel(150, 200), tsr::ColorFromRef(0xFBFDFE).rgb());
    const RECT chosen = m_calendar->GetYearCells()[0].rc;
    const RECT other = m_calendar->GetYearCells()[1].rc;
    // The chosen year's cell has the grey gradient; the other cell the plain background.
    EXPECT_TRUE(tsr::test::Near(image.pixel(chosen.left + 3, chosen.top + 2),
                                tsr::ColorFromRef(0xE1E1E1).rgb(), 10));
    EXPECT_EQ(image.pixel(other.left + 3, other.top + 2), tsr::ColorFromRef(0xFBFDFE).rgb());
}

} // namespace
