/*
 * Checks the layout and drawing helpers from draw_functions.h against Qt widgets and QImage
 * canvases. The layout tests build a parent widget with child buttons, call the helper, then read
 * back each child's geometry. The drawing tests paint onto a white image through a QPainter and
 * sample single pixels. Several helpers are also handed null arguments, with no expectation beyond
 * returning without a crash.
 */
#include "draw_functions.h"
#include "ui_color.h"
#include "ui_test_support.h"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DrawFunctions, LayoutButtonRowCentresTheRow)
{
    // Each case gives the client width, the button width and count, and the bottom margin;
    // expectedX lists each button's left edge in order.
    struct Case {
        const char *name;
        int parentWidth;
        int buttonWidth;
        int count;
        int margin;
        std::vector<int> expectedX; // empty: nothing moves
    };

    // The named gap sits between neighbours and the whole row is centred. For three 80-wide
    // buttons with gap 15 the row is 3*80+2*15 = 270 wide, so it starts at (300-270)/2 = 15, then
    // 15+80+15 = 110, then 205. Four buttons in 400 make a 335-wide row, and (400-335)/2 = 32.5
    // lands on 32. The last two cases expect every button to stay where it was put.
    const Case cases[] = {
            {"three buttons, gap 15", 300, 80, 3, 12, {15, 110, 205}},
            {"two buttons, gap 30", 300, 80, 2, 12, {55, 165}},
            {"one button, gap 5", 300, 80, 1, 12, {110}},
            {"four buttons, gap 5", 400, 80, 4, 20, {32, 117, 202, 287}},
            {"row wider than the client", 300, 80, 4, 12, {}},
            {"row exactly as wide", 300, 90, 3, 12, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh parent per case owns that pass's buttons and deletes them when the pass ends.
        QWidget parent;
        parent.resize(c.parentWidth, 100);
        std::vector<QWidget *> buttons;
        for (int i = 0; i < c.count; ++i) {
            auto *b = new QWidget(&parent);
            // Starting at 3,4 lets an untouched button be told apart from a moved one.
            b->setGeometry(3, 4, c.buttonWidth, 24);
            buttons.push_back(b);
        }
        LayoutButtonRow(buttons.data(), static_cast<UINT>(buttons.size()), &parent, c.margin);
        for (int i = 0; i < c.count; ++i) {
            const QRect g = buttons[static_cast<std::size_t>(i)]->geometry();
            // The helper only moves buttons and never resizes them.
            EXPECT_EQ(g.size(), QSize(c.buttonWidth, 24));
            if (c.expectedX.empty()) {
                EXPECT_EQ(g.topLeft(), QPoint(3, 4));
            } else {
                EXPECT_EQ(g.x(), c.expectedX[static_cast<std::size_t>(i)]);
                // The row's bottom edge sits margin pixels above the parent's bottom, for example
                // 100 - 12 = 88.
                EXPECT_EQ(g.y() + g.height(), 100 - c.margin);
            }
        }
    }
}

// With a 120-high parent the 24-high buttons land at y = 120 - 12 - 24 = 84, and two 80-wide
// buttons start at 55 and 165, as in the two-button row case.
TEST(DrawFunctions, LayoutBottomButtonsUsesAMarginOfTwelveAndSkipsNull)
{
    QWidget parent;
    parent.resize(300, 120);
    auto *ok = new QWidget(&parent);
    ok->resize(80, 24);
    auto *cancel = new QWidget(&parent);
    cancel->resize(80, 24);
    LayoutBottomButtons(&parent, {ok, cancel});
    EXPECT_EQ(ok->geometry(), QRect(55, 84, 80, 24));
    EXPECT_EQ(cancel->geometry(), QRect(165, 84, 80, 24));
    // The remaining calls have no expectations; they only have to return with a null entry, a null
    // list or a null parent.
    QWidget *withNull[] = {ok, nullptr};
    LayoutButtonRow(withNull, 2, &parent, 12);
    LayoutButtonRow(nullptr, 2, &parent, 12);
    LayoutButtonRow(withNull, 2, nullptr, 12);
}

// MakeRect(2,3,6,5) leaves out its right and bottom edges, so red covers x 2..5 and y 3..4. Each
// line also stops one pixel short of its end point, both on a horizontal run and on a diagonal
// one.
TEST(DrawFunctions, SolidRectAndLineLeaveOutTheirFarEdges)
{
    QImage image(12, 12, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const RECT rc = tsr::MakeRect(2, 3, 6, 5);
    DrawSolidRect(&p, &rc, RGB(255, 0, 0));
    const POINT from{2, 8};
    const POINT to{8, 8};
    DrawLine(&p, &from, &to, RGB(0, 0, 255));
    const POINT d0{8, 0};
    const POINT d1{11, 3};
    DrawLine(&p, &d0, &d1, RGB(0, 255, 0));
    p.end();
    EXPECT_EQ(image.pixel(2, 3), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(5, 4), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(6, 4), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(2, 8), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(7, 8), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(8, 8), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(8, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(10, 2), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(11, 3), qRgb(255, 255, 255));
}

TEST(DrawFunctions, GradientRunsFromTopToBottomAndSkipsEmptyRectangles)
{
    QImage image(10, 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Zero height, left past right and a null painter must all draw nothing, which row 0 staying
    // white confirms.
    const RECT empty = tsr::MakeRect(0, 0, 10, 0);
    DrawGradientRect(&p, &empty, RGB(0, 0, 0), RGB(0, 0, 0));
    const RECT inverted = tsr::MakeRect(8, 0, 2, 50);
    DrawGradientRect(&p, &inverted, RGB(0, 0, 0), RGB(0, 0, 0));
    DrawGradientRect(nullptr, &inverted, RGB(0, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(image.pixel(5, 0), qRgb(255, 255, 255));
    const RECT band = tsr::MakeRect(0, 10, 10, 40);
    // The band covers rows 10..39. Row 10 is near the top colour and row 39 near the bottom one,
    // within 4 per channel, while rows 9 and 40 stay white.
    DrawGradientRect(&p, &band, RGB(255, 0, 0), RGB(0, 0, 255));
    p.end();
    EXPECT_EQ(image.pixel(5, 9), qRgb(255, 255, 255));
    EXPECT_TRUE(tsr::test::Near(image.pixel(5, 10), qRgb(255, 0, 0), 4));
    EXPECT_TRUE(tsr::test::Near(image.pixel(5, 39), qRgb(0, 0, 255), 4));
    EXPECT_EQ(image.pixel(5, 40), qRgb(255, 255, 255));
}

// With a 20 by 10 rectangle and 6 by 6 rounding, the four corner pixels fall outside while points
// a little inward along an edge stay inside. x 20 lies past the right edge, and zero width gives
// an empty region.
TEST(DrawFunctions, RoundRegionCutsTheCornersOnly)
{
    const QRegion region = tsr::RoundRectRegion(0, 0, 20, 10, 6, 6);
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_FALSE(region.contains(QPoint(19, 0)));
    EXPECT_FALSE(region.contains(QPoint(0, 9)));
    EXPECT_FALSE(region.contains(QPoint(19, 9)));
    EXPECT_TRUE(region.contains(QPoint(3, 0)));
    EXPECT_TRUE(region.contains(QPoint(0, 5)));
    EXPECT_TRUE(region.contains(QPoint(10, 5)));
    EXPECT_FALSE(region.contains(QPoint(20, 5)));
    EXPECT_TRUE(tsr::RoundRectRegion(0, 0, 0, 10, 6, 6).isEmpty());

    // A window's region reaches one pixel past its client area, so only the top-left corner
    // is visibly round.
    QWidget window;
    window.resize(100, 50);
    SetRoundRegion(&window);
    EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window.mask().contains(QPoint(50, 25)));
    EXPECT_TRUE(window.mask().contains(QPoint(99, 49)));
}

// MoveWindowTo sets only the top-left and keeps the 30 by 40 size; the call with a null window
// just has to return.
TEST(DrawFunctions, MoveWindowToKeepsTheSize)
{
    QWidget parent;
    auto *child = new QWidget(&parent);
    child->setGeometry(1, 2, 30, 40);
    MoveWindowTo(50, 60, child);
    EXPECT_EQ(child->geometry(), QRect(50, 60, 30, 40));
    MoveWindowTo(1, 1, nullptr);
}

} // namespace
