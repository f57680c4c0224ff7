// The curve page: the charts' places, which chart each navigation entry shows, folding of the
// navigation groups, row heights of short trees, the hidden buttons, charts that keep taking
// data while hidden, and the painted page filled with a generated day.
#include "CDlgCurve.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "CWndCurveTemplate.h"
#include "CWndIO.h"
#include "CWndSensor.h"
#include "CWndSpeedCurve.h"
#include "CWndTree.h"
#include "quillon.h"
#include "ui_test_support.h"
#include "utilities.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using tsr::test::ProgramFolder;

SYSTEMTIME makeDay(int year, int month, int day)
{
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    return st;
}

QPoint centreOf(const RECT &rc)
{
    return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

bool isEmpty(const RECT &rc)
{
    return rc.right <= rc.left || rc.bottom <= rc.top;
}

// Pixels of the picture inside the rectangle within the tolerance of the colour.
int countNear(const QImage &image, const QRect &area, QRgb colour, int tolerance)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) <= tolerance &&
                std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                std::abs(qBlue(p) - qBlue(colour)) <= tolerance) {
                ++n;
            }
        }
    }
    return n;
}

QRgb rgbOf(COLORREF c)
{
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

class CurvePageTest : public ::testing::Test {
protected:
    CurvePageTest()
    {
        CPathManager::ResetGlobal(ProgramFolder());
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        m_page = std::make_unique<CDlgCurve>();
        m_page->Create(nullptr);
        m_page->resize(900, 260);
        m_page->show();
    }

    CWndTree *tree() { return m_page->GetTree(); }

    // The row of the entry with the id, as last laid out.
    CWndTree::Pos posOf(int id)
    {
        const auto &groups = tree()->GetGroups();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (std::size_t i = 0; i < groups[g].size(); ++i) {
                if (groups[g][i].nId == id) {
                    return {static_cast<int>(g), static_cast<int>(i)};
                }
            }
        }
        return {};
    }

    const TREE_ITEM &itemOf(int id) { return *tree()->GetItem(posOf(id)); }

    // A user's click on the entry where it is shown.
    void click(int id)
    {
        const RECT rc = itemOf(id).rc;
        ASSERT_FALSE(isEmpty(rc)) << "entry " << id << " is folded away";
        QTest::mouseClick(tree(), Qt::LeftButton, Qt::NoModifier, centreOf(rc));
    }

    int shownCharts()
    {
        int n = 0;
        for (int i = 0; i < CDlgCurve::kPageCount; ++i) {
            n += m_page->GetChart(i)->isVisibleTo(m_page.get()) ? 1 : 0;
        }
        return n;
    }

    // A day of speeds from 06:00 to 20:00 on 2015-09-03, one point a minute.
    void feedSpeedDay()
    {
        QUILLON_FILEINFO info = {};
        info.stStart = makeDay(2015, 9, 3);
        info.stStart.wHour = 6;
        m_page->GetSpeedCurve()->SetFileInfo(&info);
        for (int minute = 0; minute < 14 * 60; ++minute) {
            const auto speed = static_cast<unsigned>(60 + 50 * std::sin(minute / 40.0));
            m_page->GetSpeedCurve()->AddSpeed(static_cast<std::uint64_t>(minute) * 60000000ULL,
                                              speed);
        }
    }

    std::unique_ptr<CDlgCurve> m_page;
};

TEST_F(CurvePageTest, StartsOnTheSpeedCurveWithTheChartsBesideTheTree)
{
    EXPECT_EQ(m_page->GetPage(), CDlgCurve::kSpeedPage);
    EXPECT_EQ(shownCharts(), 1);
    EXPECT_TRUE(m_page->GetSpeedCurve()->isVisibleTo(m_page.get()));
    for (int i = 0; i < CDlgCurve::kPageCount; ++i) {
        EXPECT_EQ(m_page->GetChart(i)->geometry(), QRect(204, 2, 900 - 4 - 204, 260 - 4)) << i;
    }
    EXPECT_EQ(m_page->GetChart(4), nullptr);
    EXPECT_EQ(m_page->GetChart(-1), nullptr);
    EXPECT_EQ(tree()->geometry(), QRect(14, 10, 180, 240));
    for (UINT id : {CDlgCurve::IDC_BTN_SENSOR, CDlgCurve::IDC_BTN_SPEED, CDlgCurve::IDC_BTN_IO}) {
        EXPECT_FALSE(m_page->GetButton(id)->isVisibleTo(m_page.get())) << id;
    }
    EXPECT_EQ(m_page->GetButton(1), nullptr);

    // The first group is unfolded with its header selected; the others are folded.
    EXPECT_EQ(tree()->GetSelected(), (CWndTree::Pos{0, 0}));
    const auto &groups = tree()->GetGroups();
    ASSERT_EQ(groups.size(), 3U);
    EXPECT_EQ(groups[0].size(), 6U);
    EXPECT_EQ(groups[1].size(), 3U);
    EXPECT_EQ(groups[2].size(), 6U);
    EXPECT_TRUE(groups[0][0].bExpanded);
    EXPECT_FALSE(groups[1][0].bExpanded);
    EXPECT_FALSE(groups[2][0].bExpanded);
    EXPECT_EQ(itemOf(2005).strText, QStringLiteral("IO"));
    EXPECT_EQ(itemOf(2002).strText, LangText(10318));
    // Header, five entries, two folded headers: eight rows of 20 pixels from the top.
    EXPECT_EQ(itemOf(1002).rc.top, 7 * 20);
    EXPECT_TRUE(isEmpty(itemOf(3001).rc));
}

TEST_F(CurvePageTest, EachEntryShowsItsChart)
{
    struct Case {
        int id;
        int chart;
        int templatePage; // 0: the template keeps its page
        bool example;     // the template marks its values as made up
    };

    // Unfolding the other groups through their headers as the user does.
    const Case cases[] = {
            {2003, CDlgCurve::kSensorPage, 0, false},
            {2005, CDlgCurve::kIOPage, 0, false},
            {2004, CDlgCurve::kTemplatePage, 2004, true},
            {2001, CDlgCurve::kTemplatePage, 2001, false},
            {2002, CDlgCurve::kSpeedPage, 0, false},
            {1001, CDlgCurve::kSpeedPage, 0, false},
            {3001, CDlgCurve::kTemplatePage, 3001, true},
            {3002, CDlgCurve::kTemplatePage, 3002, true},
            {1002, CDlgCurve::kTemplatePage, 3002, true},
            {4001, CDlgCurve::kTemplatePage, 4001, true},
            {4005, CDlgCurve::kTemplatePage, 4005, true},
            {1000, CDlgCurve::kTemplatePage, 4005, true},
            {2001, CDlgCurve::kTemplatePage, 2001, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        click(c.id);
        EXPECT_EQ(tree()->GetSelected(), posOf(c.id));
        EXPECT_EQ(m_page->GetPage(), c.chart);
        EXPECT_EQ(shownCharts(), 1);
        EXPECT_TRUE(m_page->GetChart(c.chart)->isVisibleTo(m_page.get()));
        if (c.templatePage != 0) {
            CWndCurveTemplate *t = m_page->GetTemplate();
            EXPECT_EQ(t->GetPage(), c.templatePage);
            t->RenderImage();
            EXPECT_EQ(!isEmpty(t->GetCaptionRect()), c.example);
        }
    }
}

TEST_F(CurvePageTest, SelectingAnotherGroupFoldsTheFormerOne)
{
    click(2004);
    click(1001); // unfolds group 2; the selection moves there, so group 1 folds
    const auto &groups = tree()->GetGroups();
    EXPECT_FALSE(groups[0][0].bExpanded);
    EXPECT_TRUE(groups[1][0].bExpanded);
    for (std::size_t i = 1; i < groups[0].size(); ++i) {
        EXPECT_TRUE(isEmpty(groups[0][i].rc)) << i;
    }
    // Where entry 2004 was now lies a header or nothing, never a folded entry.
    EXPECT_EQ(itemOf(1001).rc.top, 20);
    EXPECT_EQ(tree()->HitTest(QPoint(60, 3 * 20 + 10)), (CWndTree::Pos{1, 2}));
    EXPECT_EQ(tree()->HitTest(QPoint(60, 7 * 20 + 10)), CWndTree::Pos{});

    click(3002);
    EXPECT_EQ(m_page->GetTemplate()->GetPage(), 3002);
    // Group 1 comes back through its header; group 2 folds.
    click(1000);
    EXPECT_TRUE(groups[0][0].bExpanded);
    EXPECT_FALSE(groups[1][0].bExpanded);
    click(2003);
    EXPECT_EQ(m_page->GetPage(), CDlgCurve::kSensorPage);
}

TEST_F(CurvePageTest, ClickingTheSelectedRowRunsNothing)
{
    click(2004);
    ASSERT_EQ(m_page->GetPage(), CDlgCurve::kTemplatePage);
    m_page->ShowPage(CDlgCurve::kIOPage);
    click(2004);
    EXPECT_EQ(m_page->GetPage(), CDlgCurve::kIOPage);
    // A double click on it neither.
    QTest::mouseDClick(tree(), Qt::LeftButton, Qt::NoModifier, centreOf(itemOf(2004).rc));
    EXPECT_EQ(m_page->GetPage(), CDlgCurve::kIOPage);
    // A click below the last row selects nothing and keeps the selection.
    QTest::mouseClick(tree(), Qt::LeftButton, Qt::NoModifier, QPoint(60, tree()->height() - 2));
    EXPECT_EQ(tree()->GetSelected(), posOf(2004));
}

TEST_F(CurvePageTest, RowHeightsFollowShortTrees)
{
    struct Case {
        int clientHeight;
        int rowHeight;
    };

    const Case cases[] = {{300, 20}, {161, 20}, {160, 20}, {120, 15}, {40, 5}, {7, 0}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clientHeight);
        EXPECT_EQ(CWndTree::RowHeightFor(c.clientHeight), c.rowHeight);
        // The page gives the tree its height less 20 pixels.
        m_page->resize(900, c.clientHeight + 20);
        EXPECT_EQ(tree()->height(), c.clientHeight);
        EXPECT_EQ(tree()->GetRowHeight(), c.rowHeight);
        const RECT header = itemOf(1001).rc;
        if (c.rowHeight == 0) {
            EXPECT_TRUE(isEmpty(header));
            EXPECT_EQ(tree()->HitTest(QPoint(5, 0)), CWndTree::Pos{});
        } else {
            EXPECT_EQ(header.top, 6 * c.rowHeight);
            EXPECT_EQ(header.bottom - header.top, c.rowHeight);
        }
        // Painting and clicking a tree of any height are safe.
        tree()->grab();
        QTest::mouseClick(tree(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 1));
    }
}

TEST_F(CurvePageTest, AnEmptyPageLaysNothingOut)
{
    m_page->resize(0, 0);
    m_page->grab();
    m_page->resize(300, 100);
    EXPECT_EQ(m_page->GetChart(0)->geometry(), QRect(204, 2, 92, 96));
    // Narrower than the charts' left edge: they get no width.
    m_page->resize(150, 100);
    EXPECT_EQ(m_page->GetChart(0)->width(), 0);
    m_page->grab();
}

TEST_F(CurvePageTest, HiddenButtonsShowTheirCharts)
{
    m_page->GetButton(CDlgCurve::IDC_BTN_SENSOR)->click();
    EXPECT_EQ(m_page->GetPage(), CDlgCurve::kSensorPage);
    m_page->GetButton(CDlgCurve::IDC_BTN_IO)->click();
    EXPECT_EQ(m_page->GetPage(), CDlgCurve::kIOPage);
    m_page->GetButton(CDlgCurve::IDC_BTN_SPEED)->click();
    EXPECT_EQ(m_page->GetPage(), CDlgCurve::kSpeedPage);
    EXPECT_EQ(m_page->GetButton(CDlgCurve::IDC_BTN_SENSOR)->GetCaption(), LangText(10316));
    // Pages outside the four are ignored.
    m_page->ShowPage(4);
    m_page->ShowPage(-1);
    EXPECT_EQ(m_page->GetPage(), CDlgCurve::kSpeedPage);
    EXPECT_EQ(shownCharts(), 1);
}

TEST_F(CurvePageTest, EnterAndEscapeKeepThePanel)
{
    m_page->setFocus();
    QTest::keyClick(m_page.get(), Qt::Key_Escape);
    QTest::keyClick(m_page.get(), Qt::Key_Return);
    EXPECT_TRUE(m_page->isVisible());
    EXPECT_EQ(m_page->GetPage(), CDlgCurve::kSpeedPage);
}

TEST_F(CurvePageTest, HiddenChartsKeepTakingData)
{
    click(2005);
    ASSERT_FALSE(m_page->GetSpeedCurve()->isVisibleTo(m_page.get()));
    feedSpeedDay();
    EXPECT_EQ(m_page->GetSpeedCurve()->GetCurve().GetPoints().size(), 14U * 60U);
    const SYSTEMTIME day = makeDay(2015, 9, 3);
    m_page->GetSensor()->SetDay(&day);
    const std::int64_t midnight = SystemTimeToTime64(day, FALSE);
    m_page->GetSensor()->AddSample(static_cast<std::uint64_t>(midnight + 3600) * 1000000ULL, 100,
                                   -200, 1024);
    ASSERT_EQ(m_page->GetSensor()->GetDays().size(), 1U);
    EXPECT_EQ(m_page->GetSensor()->GetDays()[0].axes[2].size(), 1U);
}

// The page as painted with a day of data: the left strip with the tree and its selection, the
// separator, and the curves in the chart.
TEST_F(CurvePageTest, PaintsADayOfData)
{
    const QImage empty = m_page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    feedSpeedDay();
    const SYSTEMTIME day = makeDay(2015, 9, 3);
    CWndSensor *sensor = m_page->GetSensor();
    sensor->SetDay(&day);
    const std::int64_t midnight = SystemTimeToTime64(day, FALSE);
    for (int s = 6 * 3600; s < 20 * 3600; s += 20) {
        sensor->AddSample(static_cast<std::uint64_t>(midnight + s) * 1000000ULL,
                          static_cast<int>(600 * std::sin(s / 900.0)),
                          static_cast<int>(-700 * std::cos(s / 1300.0)), 1024);
    }
    const QImage speed = m_page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(speed.size(), QSize(900, 260));

    // The separator and the outline.
    EXPECT_EQ(countNear(speed, QRect(200, 20, 1, 200), qRgb(0x7D, 0x7D, 0x7D), 4), 200);
    // The chart changed where the curve runs, and only in the chart.
    const QRect chart = m_page->GetChart(0)->geometry();
    int changedInChart = 0;
    int changedElsewhere = 0;
    for (int y = 0; y < speed.height(); ++y) {
        for (int x = 0; x < speed.width(); ++x) {
            if (speed.pixel(x, y) != empty.pixel(x, y)) {
                (chart.contains(x, y) ? changedInChart : changedElsewhere)++;
            }
        }
    }
    EXPECT_GT(changedInChart, 500);
    EXPECT_EQ(changedElsewhere, 0);

    // The selected header stands out from the rows under it.
    const QPoint tl = tree()->geometry().topLeft();
    EXPECT_NE(speed.pixel(tl + QPoint(150, 10)), qRgb(255, 255, 255));

    // The acceleration chart shows its three axes.
    click(2003);
    const QImage g = m_page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (COLORREF colour : CWndSensor::kAxisColours) {
        EXPECT_GT(countNear(g, chart, rgbOf(colour), 30), 50) << std::hex << colour;
    }
    g.save(QStringLiteral("/tmp/p1-curve-page-test.png"));
}

} // namespace
