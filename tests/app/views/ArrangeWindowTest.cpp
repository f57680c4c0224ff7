// The pane arrangement: the layout table, grid and spanning layouts on real child widgets, one
// pane alone and back, and areas without room.

#include "CArrangeWindow.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Rectangles compare and print field by field (found by argument lookup).
static bool operator==(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static void PrintTo(const RECT &r, std::ostream *os)
{
    *os << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}

namespace {

RECT rect(int left, int top, int right, int bottom)
{
    return RECT{left, top, right, bottom};
}

// Nine child panes of a shown parent, registered in order.
class Arrange : public testing::Test {
protected:
    void SetUp() override
    {
        // The parent is shown so that each child's isVisible reflects only what Arrange shows or
        // hides.
        m_parent.resize(800, 600);
        m_parent.show();
        for (int i = 0; i < 9; ++i) {
            auto *pane = new QWidget(&m_parent);
            // Each pane starts at a small geometry that no layout produces, so later geometry
            // checks prove that Arrange moved it.
            pane->setGeometry(0, 0, 10, 10);
            pane->show();
            m_panes.push_back(pane);
            // FALSE lets the same window be registered more than once; the test below relies on
            // that.
            m_arrange.AddPane(pane, FALSE);
        }
    }

    std::vector<bool> shown() const
    {
        std::vector<bool> out;
        for (const QWidget *pane : m_panes) {
            out.push_back(pane->isVisible());
        }
        return out;
    }

    static std::vector<bool> only(std::initializer_list<int> visible)
    {
        // Nine entries, one per pane registered in SetUp, all hidden except those listed.
        std::vector<bool> out(9, false);
        for (int i : visible) {
            out[static_cast<std::size_t>(i)] = true;
        }
        return out;
    }

    QWidget m_parent;
    std::vector<QWidget *> m_panes;
    CArrangeWindow m_arrange;
};

} // namespace

TEST(ArrangeLayouts, TheTableAndTheLayoutForAChannelCount)
{
    const struct {
        int code, grid, panes;
        bool mapped;
    } layouts[] = {{10, 1, 1, false},  {20, 2, 4, false}, {30, 3, 9, false}, {31, 3, 6, true},
                   {40, 4, 16, false}, {41, 4, 8, true},  {42, 4, 10, true}, {50, 5, 25, false},
                   {51, 5, 10, true},  {52, 5, 17, true}, {53, 5, 17, true}, {54, 5, 13, true},
                   {55, 5, 14, true},  {56, 5, 19, true}, {57, 5, 22, true}, {71, 7, 32, true},
                   {80, 8, 64, false}, {0, 0, 0, false},  {11, 0, 0, false}, {-20, 0, 0, false}};

    for (const auto &l : layouts) {
        SCOPED_TRACE(l.code);
        // The map pointer starts non-null, so each code that answers no map must actually write
        // null for the check below to pass.
        const BYTE *map = reinterpret_cast<const BYTE *>(1);
        int columns = -1;
        int rows = -1;
        // GetLayout answers the layout's pane count and a square grid size. The unknown codes 0,
        // 11 and -20 answer 0 panes and a 0 grid.
        EXPECT_EQ(CArrangeWindow::GetLayout(l.code, &map, &columns, &rows), l.panes);
        EXPECT_EQ(columns, l.grid);
        EXPECT_EQ(rows, l.grid);
        EXPECT_EQ(map != nullptr, l.mapped);
    }
    const BYTE *map53 = nullptr;
    // Null column and row pointers are accepted when only the map is wanted.
    CArrangeWindow::GetLayout(53, &map53, nullptr, nullptr);
    ASSERT_NE(map53, nullptr);
    const BYTE row2[] = {8, 6, 6, 6, 9};
    // The map is five cells wide here, so offset 10 is the start of its third row.
    EXPECT_TRUE(std::equal(row2, row2 + 5, map53 + 10));

    const struct {
        int count, code;
    } counts[] = {{-1, 10}, {0, 10},  {1, 10},  {2, 20},  {4, 20},  {5, 30},  {9, 30},  {10, 40},
                  {16, 40}, {17, 50}, {25, 50}, {26, 71}, {32, 71}, {33, 80}, {64, 80}, {65, 10}};

    for (const auto &c : counts) {
        SCOPED_TRACE(c.count);
        // The smallest listed layout that holds the count is chosen, so 5 gives 30 (9 panes) and
        // 26 gives 71 (32 panes). Counts below 1 or above 64 fall back to 10.
        EXPECT_EQ(CArrangeWindow::LayoutForCount(c.count), c.code);
    }
}

TEST_F(Arrange, SpanningPanesCoverTheirCellsLessAPixelAround)
{
    const RECT area = rect(0, 0, 300, 300);
    // The 300-pixel square gives 100-pixel cells. Pane 0 spans the top-left 2 x 2 cells, 0..200,
    // and a pixel off each side leaves 1..199.
    m_arrange.Arrange(&area, 31, SW_SHOW, TRUE, FALSE, 0, 0);
    const std::vector<RECT> expected = {rect(1, 1, 199, 199),     rect(201, 1, 299, 99),
                                        rect(201, 101, 299, 199), rect(1, 201, 99, 299),
                                        rect(101, 201, 199, 299), rect(201, 201, 299, 299)};
    EXPECT_EQ(m_arrange.GetPaneRects(), expected);
    // A RECT's right edge becomes the widget width: 199 - 1 = 198.
    EXPECT_EQ(m_panes[0]->geometry(), QRect(1, 1, 198, 198));
    EXPECT_EQ(m_panes[5]->geometry(), QRect(201, 201, 98, 98));
    EXPECT_EQ(shown(), only({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(m_arrange.GetVisiblePaneCount(), 6);
    EXPECT_EQ(m_arrange.GetLastGridCode(), 31);
}

TEST_F(Arrange, AGridOfFewerPanesThanWindowsHidesTheRest)
{
    const RECT area = rect(10, 20, 410, 320);
    m_arrange.Arrange(&area, 20, SW_SHOW, TRUE, FALSE, 0, 0);
    EXPECT_EQ(shown(), only({0, 1, 2, 3}));
    // The 400 x 300 area gives 200 x 150 cells at offset (10, 20). Pane 3's cell is 210..410 by
    // 170..320, and less a pixel around that is 211, 171, width 198, height 148.
    EXPECT_EQ(m_panes[3]->geometry(), QRect(211, 171, 198, 148));

    // Registering a window twice: allowed unless unique.
    m_arrange.AddPane(m_panes[0], TRUE);
    // The unique request for a window already registered adds nothing: the count stays nine.
    EXPECT_EQ(m_arrange.GetPanes().size(), 9u);
    m_arrange.AddPane(m_panes[0], FALSE);
    EXPECT_EQ(m_arrange.GetPanes().size(), 10u);
}

TEST_F(Arrange, TheSameLayoutTwiceMovesNothingUnlessCustom)
{
    const RECT area = rect(0, 0, 300, 300);
    m_arrange.Arrange(&area, 30, SW_SHOW, TRUE, FALSE, 0, 0);
    m_panes[4]->setGeometry(5, 5, 5, 5);
    // The same code on the same area is skipped, so the pane moved by hand keeps its geometry.
    m_arrange.Arrange(&area, 30, SW_SHOW, TRUE, FALSE, 0, 0);
    EXPECT_EQ(m_panes[4]->geometry(), QRect(5, 5, 5, 5));

    // A custom 2 x 3 grid lays out again, row by row, without spanning panes.
    m_arrange.Arrange(&area, 30, SW_SHOW, TRUE, TRUE, 2, 3);
    EXPECT_EQ(m_arrange.GetPaneRects().size(), 6u);
    // Two columns of 150 pixels and three rows of 100 place pane 4 at row 2, column 0: 0..150 by
    // 200..300, less a pixel each side.
    EXPECT_EQ(m_panes[4]->geometry(), QRect(1, 201, 148, 98));
    EXPECT_EQ(shown(), only({0, 1, 2, 3, 4, 5}));
    // Larger custom grids are held to 8 x 8.
    m_arrange.Arrange(&area, 30, SW_SHOW, TRUE, TRUE, 20, 9);
    EXPECT_EQ(m_arrange.GetPaneRects().size(), 64u);
}

TEST_F(Arrange, ToggleMaximiseShowsOnePaneAloneAndBringsTheGridBack)
{
    const RECT area = rect(0, 0, 300, 300);
    m_arrange.Arrange(&area, 30, SW_SHOW, TRUE, FALSE, 0, 0);
    m_arrange.ToggleMaximise(3);
    EXPECT_EQ(shown(), only({3}));
    EXPECT_EQ(m_panes[3]->geometry(), QRect(1, 1, 298, 298));
    EXPECT_FALSE(m_arrange.IsGridShown());
    // While one pane is alone the arrangement reports the single-pane code 10. The grid's own code
    // comes back when the pane is toggled back.
    EXPECT_EQ(m_arrange.GetLayoutCode(), 10);
    EXPECT_EQ(m_arrange.GetVisiblePaneCount(), 1);

    // A new area keeps the pane alone.
    const RECT bigger = rect(0, 0, 600, 400);
    m_arrange.Relayout(&bigger, SW_SHOW);
    EXPECT_EQ(shown(), only({3}));
    EXPECT_EQ(m_panes[3]->geometry(), QRect(1, 1, 598, 398));

    m_arrange.ToggleMaximise(3);
    EXPECT_TRUE(m_arrange.IsGridShown());
    EXPECT_EQ(m_arrange.GetLayoutCode(), 30);
    EXPECT_EQ(shown(), only({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // With 400 pixels and three rows the step is 400 / 3 = 133, so row 2 runs from 266 to 399 and
    // a pixel off each side leaves 267..398, height 131. The width is exact at 200 per column.
    EXPECT_EQ(m_panes[8]->geometry(), QRect(401, 267, 198, 131));
    EXPECT_EQ(m_arrange.GetVisiblePaneCount(), 9);
}

TEST_F(Arrange, APaneShownAloneByTheOwnerStaysAloneOnANewArea)
{
    const RECT area = rect(0, 0, 300, 300);
    m_arrange.Arrange(&area, 30, SW_SHOW, TRUE, FALSE, 0, 0);
    m_arrange.MaximisePane(&area, 4);
    const RECT wider = rect(0, 0, 500, 300);
    m_arrange.Relayout(&wider, SW_SHOW);
    EXPECT_EQ(shown(), only({4}));
    EXPECT_EQ(m_panes[4]->geometry(), QRect(1, 1, 498, 298));
    // Back to a grid through the owner's layout.
    m_arrange.Arrange(&wider, 20, SW_SHOW, TRUE, FALSE, 0, 0);
    EXPECT_EQ(shown(), only({0, 1, 2, 3}));
}

TEST_F(Arrange, AreasAndRequestsWithoutRoomChangeNothing)
{
    const RECT area = rect(0, 0, 300, 300);
    m_arrange.Arrange(&area, 30, SW_SHOW, TRUE, FALSE, 0, 0);
    const std::vector<RECT> before = m_arrange.GetPaneRects();
    const RECT empty = rect(50, 50, 50, 200);
    const RECT inverted = rect(100, 100, 0, 0);
    // This width, INT_MAX minus (INT_MIN + 1), does not fit in an int.
    const RECT huge = rect(INT_MIN + 1, 0, INT_MAX, 100);

    const struct {
        const char *name;
        const RECT *area;
        int code;
        BOOL custom;
        int columns, rows;
    } cases[] = {
            {"null area", nullptr, 20, FALSE, 0, 0},
            {"zero width", &empty, 20, FALSE, 0, 0},
            {"inverted", &inverted, 20, FALSE, 0, 0},
            {"wider than int", &huge, 20, FALSE, 0, 0},
            {"unknown code", &area, 33, FALSE, 0, 0},
            {"custom without columns", &area, 20, TRUE, 0, 3},
            {"custom without rows", &area, 20, TRUE, 3, 0},
            {"custom negative", &area, 20, TRUE, -2, -2},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_arrange.Arrange(c.area, c.code, SW_SHOW, TRUE, c.custom, c.columns, c.rows);
        // Each refused request leaves the earlier code-30 layout, its rectangles and which panes
        // are visible unchanged.
        EXPECT_EQ(m_arrange.GetLayoutCode(), 30);
        EXPECT_EQ(m_arrange.GetPaneRects(), before);
        EXPECT_EQ(shown(), only({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    }

    // A tiny area still gives every cell at least a pixel's step.
    const RECT tiny = rect(0, 0, 3, 3);
    m_arrange.Arrange(&tiny, 80, SW_SHOW, TRUE, FALSE, 0, 0);
    ASSERT_EQ(m_arrange.GetPaneRects().size(), 64u);
    // Eight columns on 3 pixels still step a pixel each, so cell 63 spans 7..8, and a pixel off
    // each side inverts it to 8..7.
    EXPECT_EQ(m_arrange.GetPaneRects()[63], rect(8, 8, 7, 7));
    // An inverted rectangle sizes the window to zero rather than a negative size.
    EXPECT_EQ(m_panes[8]->geometry().size(), QSize(0, 0));

    // One pane alone in an area without room, and a pane without a window.
    m_arrange.MaximisePane(&empty, 2);
    EXPECT_EQ(shown(), only({2}));
    // The empty area's width gives 51..49, held to 0 wide, while its height gives 199 - 51 = 148.
    EXPECT_EQ(m_panes[2]->geometry(), QRect(51, 51, 0, 148));
    m_arrange.MaximisePane(&area, 9);
    // Pane 9 and pane -1 have no window, so pane 2 stays the one shown.
    m_arrange.MaximisePane(&area, -1);
    EXPECT_EQ(shown(), only({2}));
}

TEST_F(Arrange, ToggleMaximiseOfAPaneWithoutAWindowKeepsTheGrid)
{
    const RECT area = rect(0, 0, 300, 300);
    m_arrange.Arrange(&area, 30, SW_SHOW, TRUE, FALSE, 0, 0);
    // Pane 12 has no window, so the toggle is ignored and the grid stays.
    m_arrange.ToggleMaximise(12);
    EXPECT_TRUE(m_arrange.IsGridShown());
    EXPECT_EQ(shown(), only({0, 1, 2, 3, 4, 5, 6, 7, 8}));

    // Without a registered window nothing moves.
    CArrangeWindow none;
    none.Arrange(&area, 30, SW_SHOW, TRUE, FALSE, 0, 0);
    // With no registered window the layout produces no rectangles at all.
    EXPECT_TRUE(none.GetPaneRects().empty());
    none.ToggleMaximise(0);
    EXPECT_TRUE(none.IsGridShown());
    // Rectangles alone need no window.
    none.Arrange(&area, 30, SW_SHOW, FALSE, FALSE, 0, 0);
    EXPECT_EQ(none.GetPaneRects().size(), 9u);
}
