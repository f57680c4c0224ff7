/*
 * Checks the day grid of CCalendar placed in a parent window that captures what the grid posts.
 * The tests cover where each day's cell lies for a given month, which dates SetDate accepts, how
 * recorded, current and kept days are coloured, and which clicks report a date. The tests drive
 * the grid with SetDate, SetDayMask and mouse clicks, and read the posted UiMessageEvents back
 * through ParentSink::Take.
 */
#include "CCalendar.h"
#include "ui_color.h"
#include "ui_test_support.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// A parent window that records the messages its children post to it.
class ParentSink : public QWidget {
public:
    std::vector<tsr::test::MessageSink::Message> messages;

    // Delivers this window's pending message events before returning, so anything posted by the
    // last call is already in the list. The list is never cleared, so a later call also returns
    // earlier messages.
    const std::vector<tsr::test::MessageSink::Message> &Take()
    {
        QCoreApplication::sendPostedEvents(this, tsr::UiMessageEvent::EventType());
        return messages;
    }

protected:
    // Message events are recorded and consumed, and everything else goes to QWidget's own handling
    // so showing and painting still work.
    bool event(QEvent *e) override
    {
        if (e->type() == tsr::UiMessageEvent::EventType()) {
            const auto *m = static_cast<tsr::UiMessageEvent *>(e);
            messages.push_back({m->message(), m->wParam(), m->lParam()});
            return true;
        }
        return QWidget::event(e);
    }
};

class CalendarGrid : public testing::Test {
protected:
    void SetUp() override
    {
        m_grid = new CCalendar;
        // The rectangle passed is all zeros, yet the first test expects a 170 x 150 grid, so the
        // grid's size does not come from this rectangle.
        m_grid->Create({0, 0, 0, 0}, &m_parent, 1536);
        m_parent.show();
    }

    ParentSink m_parent;
    CCalendar *m_grid = nullptr;
};

TEST_F(CalendarGrid, DaysSitInTheirWeekdayColumns)
{
    EXPECT_EQ(m_grid->size(), QSize(170, 150));

    struct Case {
        const char *name;
        int year, month, day;
        QRect cell;
    };

    // The expected cells follow one pattern: columns 22 wide from x 8 with Sunday first, and rows
    // 20 high from y 26. Number the 1st by its weekday, Monday 1 to Sunday 7, and day d gets index
    // 1st + d - 1. For 31 March 2015 that is 7 + 30 = 37: column 2 (x 52) and row 5 (y 126).
    const Case cases[] = {
            // 1 March 2015 is a Sunday: the first row stays empty.
            {"Sunday start, first day", 2015, 3, 1, QRect(8, 46, 22, 20)},
            {"Sunday start, last day", 2015, 3, 31, QRect(52, 126, 22, 20)},
            // August 2015 starts on a Saturday and fills all six rows.
            {"Saturday start, first day", 2015, 8, 1, QRect(140, 26, 22, 20)},
            {"Saturday start, last day", 2015, 8, 31, QRect(30, 126, 22, 20)},
            {"Wednesday start", 2014, 1, 1, QRect(74, 26, 22, 20)},
            {"leap day", 2016, 2, 29, QRect(30, 106, 22, 20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the selection on the tested month but off the measured day, so the checks depend
        // only on the month shown.
        m_grid->SetDate(c.year, c.month, c.day == 1 ? 2 : 1, FALSE);
        EXPECT_EQ(m_grid->DayCell(c.day), c.cell);
        EXPECT_EQ(m_grid->DayAt(c.cell.center()), c.day);
        // The top-left corner must map back to the same day, so a cell's first pixel belongs to
        // that cell.
        EXPECT_EQ(m_grid->DayAt(c.cell.topLeft()), c.day);
    }
    // March 2015 starts on a Sunday, so row 0 (y 26 to 45) is empty and the 31st ends in column 2
    // of row 5; the points below fall where no day lies.
    m_grid->SetDate(2015, 3, 5, FALSE);
    EXPECT_TRUE(m_grid->DayCell(0).isEmpty());
    EXPECT_TRUE(m_grid->DayCell(32).isEmpty());
    EXPECT_EQ(m_grid->DayAt(QPoint(20, 30)), 0);   // before the 1st
    EXPECT_EQ(m_grid->DayAt(QPoint(120, 130)), 0); // after the 31st
    EXPECT_EQ(m_grid->DayAt(QPoint(165, 60)), 0);  // seventh column onwards
    EXPECT_EQ(m_grid->DayAt(QPoint(20, 10)), 0);   // header band
    EXPECT_EQ(m_grid->DayAt(QPoint(3, 60)), 0);    // left of the first column
}

TEST_F(CalendarGrid, SetDateRefusesDatesItCannotShow)
{
    // Returns 1 for an accepted date; with FALSE the change is not posted to the parent, as the
    // empty Take below shows.
    ASSERT_EQ(m_grid->SetDate(2015, 3, 5, FALSE), 1);

    // In order: 31 April, month 13, year 5001, 29 February of a non-leap year, month 0, day 0, and
    // the date already shown; each returns 0 and posts nothing even with TRUE.
    const struct {
        int y, m, d;
    } refused[] = {{2015, 4, 31}, {2015, 13, 1}, {5001, 1, 1}, {2015, 2, 29},
                   {2015, 0, 1},  {2015, 1, 0},  {2015, 3, 5}};

    for (const auto &r : refused) {
        EXPECT_EQ(m_grid->SetDate(r.y, r.m, r.d, TRUE), 0) << r.y << "-" << r.m << "-" << r.d;
    }
    int y = 0;
    int m = 0;
    int d = 0;
    m_grid->GetDate(&y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20150305);
    EXPECT_TRUE(m_parent.Take().empty());
    EXPECT_EQ(m_grid->SetDate(2016, 2, 29, TRUE), 1);
    ASSERT_EQ(m_parent.Take().size(), 1u);
    EXPECT_EQ(m_parent.messages[0].message, UM_CALENDAR_DATE);
    // wParam carries the year in its high 16 bits and the month in its low bits, and lParam
    // carries the day.
    EXPECT_EQ(m_parent.messages[0].wParam, (2016u << 16) | 2u);
    EXPECT_EQ(m_parent.messages[0].lParam, 29);
}

TEST_F(CalendarGrid, ColoursFollowRecordingsCurrentAndKeptDay)
{
    m_grid->SetDate(2015, 3, 5, FALSE);
    // Bit n of the mask marks day n as recorded.
    m_grid->SetDayMask((1u << 3) | (1u << 5));
    auto colours = [this](int day) {
        COLORREF back = 0;
        COLORREF text = 0;
        m_grid->DayColors(day, &back, &text);
        return std::make_pair(back, text);
    };
    // COLORREF keeps red in its low byte. So the current, recorded day 5 is red with yellow text,
    // recorded day 3 is cyan with white text, and plain day 4 is white with black text.
    EXPECT_EQ(colours(5), std::make_pair(COLORREF(0x0000FF), COLORREF(0x00FFFF)));
    EXPECT_EQ(colours(3), std::make_pair(COLORREF(0xFFFF00), COLORREF(0xFFFFFF)));
    EXPECT_EQ(colours(4), std::make_pair(COLORREF(0xFFFFFF), COLORREF(0)));

    // A day without recordings keeps the recorded current day red.
    QTest::mouseClick(m_grid, Qt::LeftButton, Qt::NoModifier, m_grid->DayCell(4).center());
    EXPECT_EQ(m_grid->GetKeptDay(), 5);
    EXPECT_EQ(colours(4), std::make_pair(COLORREF(0xCFD1D3), COLORREF(0xE9551A)));
    EXPECT_EQ(colours(5).first, COLORREF(0x0000FF));
    // A recorded day clears the kept one.
    QTest::mouseClick(m_grid, Qt::LeftButton, Qt::NoModifier, m_grid->DayCell(3).center());
    EXPECT_EQ(m_grid->GetKeptDay(), -1);
    EXPECT_EQ(colours(3).first, COLORREF(0x0000FF));
    EXPECT_EQ(colours(5).first, COLORREF(0xFFFF00));

    // A pixel just inside each cell shows its background: day 3 is now the current day in red, day
    // 5 a recorded cyan and day 6 plain white.
    const QImage image = m_grid->RenderImage();
    const QRect three = m_grid->DayCell(3);
    EXPECT_EQ(image.pixel(three.left() + 1, three.top() + 1), qRgb(255, 0, 0));
    const QRect five = m_grid->DayCell(5);
    EXPECT_EQ(image.pixel(five.left() + 1, five.top() + 1), qRgb(0, 255, 255));
    const QRect six = m_grid->DayCell(6);
    EXPECT_EQ(image.pixel(six.left() + 1, six.top() + 1), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(5, 5), tsr::ColorFromRef(0x7B7C7D).rgb()); // header band
}

TEST_F(CalendarGrid, ClickOnAnotherDayPostsTheDateAndTakesTheFocus)
{
    m_grid->SetDate(2015, 3, 5, FALSE);
    // The repeated click on the now selected 17th, the click before the 1st and the right click
    // all post nothing, so exactly one message arrives.
    QTest::mouseClick(m_grid, Qt::LeftButton, Qt::NoModifier, m_grid->DayCell(17).center());
    QTest::mouseClick(m_grid, Qt::LeftButton, Qt::NoModifier, m_grid->DayCell(17).center());
    QTest::mouseClick(m_grid, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30)); // no day
    QTest::mouseClick(m_grid, Qt::RightButton, Qt::NoModifier, m_grid->DayCell(9).center());
    const auto &messages = m_parent.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, UM_CALENDAR_DATE);
    EXPECT_EQ(messages[0].wParam, (2015u << 16) | 3u);
    EXPECT_EQ(messages[0].lParam, 17);
    int d = 0;
    // GetDate accepts null for the parts not wanted.
    m_grid->GetDate(nullptr, nullptr, &d);
    EXPECT_EQ(d, 17);
}

} // namespace
