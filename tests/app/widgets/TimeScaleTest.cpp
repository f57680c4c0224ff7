/*
 * Tests a time axis over one day of 86400 seconds. Eight zoom levels fix the view span, label and
 * tick step. Zooming centres the view on the current time, or on the view's middle when that time
 * is out of view, and keeps the view inside the day. Scrolling shifts the view without changing
 * its width. Pixel and time conversions use the axis rectangle from the last Draw call and return
 * 0 before any drawing has happened.
 */
#include "CDrawTimeScale.h"
#include "ui_color.h"
#include "ui_test_support.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Checks both ends of the visible window, in seconds.
void expectView(const CDrawTimeScale &scale, double start, double end)
{
    EXPECT_DOUBLE_EQ(scale.GetViewStart(), start);
    EXPECT_DOUBLE_EQ(scale.GetViewEnd(), end);
}

TEST(TimeScale, EightLevelsFromFiveMinutesToTheWholeDay)
{
    // Each row gives the view span in seconds, its label and its tick step in seconds. The default
    // level is 7, the whole day.
    const struct {
        int span;
        const char *label;
        int step;
    } levels[] = {{300, "5M", 60},      {600, "10M", 60},    {1800, "30M", 180},
                  {3600, "1H", 360},    {10800, "3H", 1200}, {21600, "6H", 3600},
                  {43200, "12H", 3600}, {86400, "24H", 7200}};

    CDrawTimeScale scale;
    EXPECT_EQ(scale.GetLevel(), 7);
    expectView(scale, 0, 86400);
    // With the cursor at noon, every span fits around it without touching a day edge: level 0
    // gives 42900..43500.
    scale.SetCurTime(43200);
    for (int level = 0; level < 8; ++level) {
        SCOPED_TRACE(level);
        scale.ApplyZoom(level);
        EXPECT_EQ(scale.GetLevel(), level);
        expectView(scale, 43200 - levels[level].span / 2.0, 43200 + levels[level].span / 2.0);
        EXPECT_EQ(scale.GetZoomLabel(), QString::fromLatin1(levels[level].label));
        EXPECT_EQ(scale.GetTickStep(), levels[level].step);
        // The zoom ratio is the span divided by 86400.
        EXPECT_DOUBLE_EQ(scale.GetZoomRatio(), levels[level].span / 86400.0);
    }
}

TEST(TimeScale, ZoomStopsAtBothEnds)
{
    CDrawTimeScale scale;
    // At the top level, ZoomOut leaves the level and the view unchanged.
    scale.ZoomOut();
    EXPECT_EQ(scale.GetLevel(), 7);
    expectView(scale, 0, 86400);
    scale.SetCurTime(1000);
    for (int i = 0; i < 7; ++i) {
        // ZoomIn returns 0 for each step. At level 0 it returns -1 and leaves the view unchanged,
        // and level 0 around 1000 gives 1000 ± 150.
        EXPECT_EQ(scale.ZoomIn(), 0);
    }
    EXPECT_EQ(scale.GetLevel(), 0);
    expectView(scale, 850, 1150);
    EXPECT_EQ(scale.ZoomIn(), -1);
    expectView(scale, 850, 1150);
    // Level 1 spans 600 seconds, so the view is 1000 ± 300.
    scale.ZoomOut();
    EXPECT_EQ(scale.GetLevel(), 1);
    expectView(scale, 700, 1300);
    // Levels outside the table would empty the view: refused.
    scale.ApplyZoom(8);
    scale.ApplyZoom(-1);
    EXPECT_EQ(scale.GetLevel(), 1);
    expectView(scale, 700, 1300);
}

TEST(TimeScale, ZoomKeepsTheViewInsideTheDayAndCentresOnTheCursorOrTheMiddle)
{
    // With the cursor at 100, an hour would span -1700..1900, so the view is shifted to 0..3600.
    // The cursor at 20000 lies outside 36000..39600, so level 2 centres its 1800 seconds on the
    // middle, 37800.
    const struct {
        const char *name;
        double start, end;
        int cursor, level;
        double expectedStart, expectedEnd;
    } cases[] = {
            {"cursor near the start", 0, 86400, 100, 3, 0, 3600},
            {"cursor near the end", 0, 86400, 86000, 3, 82800, 86400},
            {"cursor out of view: the middle", 36000, 39600, 20000, 2, 36900, 38700},
            {"level 7 is the whole day", 36000, 39600, 38000, 7, 0, 86400},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CDrawTimeScale scale;
        scale.SetCurTime(c.cursor);
        // A non-default starting view is reached by centring a level-3 hour on its middle.
        if (c.start != 0 || c.end != 86400) {
            // Reach the starting view: an hour around its middle.
            scale.SetCurTime(static_cast<int>((c.start + c.end) / 2));
            scale.ApplyZoom(3);
            expectView(scale, c.start, c.end);
            scale.SetCurTime(c.cursor);
        }
        scale.ApplyZoom(c.level);
        expectView(scale, c.expectedStart, c.expectedEnd);
    }
}

TEST(TimeScale, ScrollingKeepsTheWidthInsideTheDay)
{
    CDrawTimeScale scale;
    scale.SetCurTime(37800);
    // 37800 ± 1800.
    scale.ApplyZoom(3); // [36000, 39600]
    // Shifts are clamped so that the 3600-second view stays inside the day.
    scale.Scroll(-100000);
    expectView(scale, 0, 3600);
    scale.Scroll(100000);
    expectView(scale, 82800, 86400);
    // Fractions are kept: 82800 − 1000.5 = 81799.5.
    scale.Scroll(-1000.5);
    expectView(scale, 81799.5, 85399.5);
    // A shift of 1e-7 seconds leaves the view unchanged.
    scale.Scroll(0.0000001); // too small to count
    expectView(scale, 81799.5, 85399.5);
    // The view's end is placed at 50000 and its width is kept, so the start becomes 46400.
    scale.ScrollEndTo(50000);
    expectView(scale, 46400, 50000);
    // At this level ScrollForward and ScrollBack move the view by 360 seconds.
    scale.ScrollForward();
    expectView(scale, 46760, 50360);
    scale.ScrollBack();
    expectView(scale, 46400, 50000);
    EXPECT_FALSE(scale.IsAtDayEdge(0));
    EXPECT_FALSE(scale.IsAtDayEdge(1));
    scale.Scroll(-99999);
    // Argument 1 reports true once the view starts at 0.
    EXPECT_TRUE(scale.IsAtDayEdge(1));
    // The whole day has no room to scroll, so both edge checks are true.
    scale.ApplyZoom(7);
    scale.ScrollForward();
    expectView(scale, 0, 86400);
    EXPECT_TRUE(scale.IsAtDayEdge(0));
    EXPECT_TRUE(scale.IsAtDayEdge(1));
}

TEST(TimeScale, PositionsFollowTheAxisOfTheLastDrawing)
{
    CDrawTimeScale scale;
    // Before any Draw call there is no axis, so both conversions give 0.
    EXPECT_EQ(scale.XToTime(300), 0);
    EXPECT_EQ(scale.GetCurTimeX(), 0);
    scale.SetCurTime(1000);
    scale.ApplyZoom(3); // [0, 3600]
    scale.Scroll(100);  // [100, 3700]
    QImage image(800, 60, QImage::Format_RGB32);
    QPainter p(&image);
    // The axis becomes x 100 to 700, 600 pixels wide, which is one pixel less than the RECT's
    // right edge.
    scale.Draw(&p, {100, 10, 701, 40});
    p.end();
    EXPECT_EQ(tsr::ToQRect(scale.GetAxisRect()), QRect(100, 10, 600, 30));
    // 600 pixels cover 3600 seconds, so each pixel is 6 seconds: x 400 gives 100 + 300 × 6 = 1900.
    EXPECT_DOUBLE_EQ(scale.XToTime(100), 100);
    EXPECT_DOUBLE_EQ(scale.XToTime(700), 3700);
    EXPECT_DOUBLE_EQ(scale.XToTime(400), 1900);
    // A cursor time outside the view gives x 0 on the line below.
    EXPECT_EQ(scale.GetCurTimeX(), 100 + 150); // 900 s into a 3600 s view of 600 pixels
    // Only x counts: 160 gives 100 + 60 × 6 = 460 seconds.
    scale.SetCurTimeAt(QPoint(160, 5));
    EXPECT_EQ(scale.GetCurTime(), 460);
    EXPECT_EQ(scale.GetCurTimeText(), QStringLiteral("00:07:40"));
    scale.SetCurTime(5000); // out of view
    EXPECT_EQ(scale.GetCurTimeX(), 0);

    int t0 = 0;
    double perTick = 0;
    int step = 0;
    // The first multiple of the 360-second step at or after 100 is 360, which is 260 seconds or
    // 43.3 pixels into the view, so x 143. A step of 360 / 6 gives 60 pixels per tick.
    EXPECT_EQ(scale.GetFirstTick(&t0, &perTick, &step), 143); // 100 + 600 x 260 / 3600
    EXPECT_EQ(t0, 360);
    EXPECT_DOUBLE_EQ(perTick, 60);
    EXPECT_EQ(step, 360);
}

TEST(TimeScale, TimeTexts)
{
    // Times are rounded to the nearest minute: 3599.6 gives 01:00 and 3599.4 gives 00:59. Times
    // past the day's end show 24:00.
    EXPECT_EQ(CDrawTimeScale::FormatHourMinute(3599.6), QStringLiteral("01:00"));
    EXPECT_EQ(CDrawTimeScale::FormatHourMinute(3599.4), QStringLiteral("00:59"));
    EXPECT_EQ(CDrawTimeScale::FormatHourMinute(86400 + 59), QStringLiteral("24:00"));
    EXPECT_EQ(CDrawTimeScale::FormatTime(3661), QStringLiteral("01:01:01"));
    EXPECT_EQ(CDrawTimeScale::FormatTime(0), QStringLiteral("00:00:00"));
}

TEST(TimeScale, AxisTicksAndSubTicksOfTheWholeDay)
{
    CDrawTimeScale scale;
    QImage image(800, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    scale.Draw(&p, {100, 10, 701, 40});
    p.end();
    const QRgb axis = tsr::ColorFromRef(0x7B7B7B).rgb();
    const QRgb white = qRgb(255, 255, 255);
    EXPECT_EQ(image.pixel(400, 40), axis); // base line at the bottom
    // Level 7 steps every 7200 seconds, so there are 12 ticks over 600 pixels, 50 pixels apart.
    // Each tick rises 10 pixels from the base line, and a single 5-pixel sub-tick sits midway
    // between ticks.
    EXPECT_EQ(image.pixel(150, 31), axis); // a tick every 600 / 12 = 50 pixels, 10 high
    EXPECT_EQ(image.pixel(150, 29), white);
    EXPECT_EQ(image.pixel(700, 31), axis); // the last tick at the axis end
    EXPECT_EQ(image.pixel(175, 36), axis); // one sub-tick between ticks, 5 high
    EXPECT_EQ(image.pixel(175, 34), white);
    EXPECT_EQ(image.pixel(160, 38), white);
    // Labels above the ticks: something drawn right of the tick at 08:00 (x 300).
    bool label = false;
    for (int y = 2; y < 30 && !label; ++y) {
        for (int x = 301; x < 350; ++x) {
            label = label || image.pixel(x, y) != white;
        }
    }
    EXPECT_TRUE(label);
}

TEST(TimeScale, StartMarkWhenTheFirstTickIsNotAtTheLeft)
{
    CDrawTimeScale scale;
    scale.SetCurTime(1000);
    scale.ApplyZoom(3);
    scale.Scroll(100); // first tick at x 143
    QImage image(800, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    scale.Draw(&p, {100, 20, 701, 50});
    p.end();
    const QRgb axis = tsr::ColorFromRef(0x7B7B7B).rgb();
    // The axis start at x 100 gets its own tick when the first regular tick falls later. The view
    // start's time is then written left of the axis, in x 60..99.
    EXPECT_EQ(image.pixel(100, 42), axis); // the start tick
    EXPECT_EQ(image.pixel(143, 42), axis); // the first tick
    bool text = false;
    for (int y = 12; y < 40 && !text; ++y) {
        for (int x = 60; x < 100; ++x) {
            text = text || image.pixel(x, y) != qRgb(255, 255, 255);
        }
    }
    EXPECT_TRUE(text); // the view start's time left of the axis
}

} // namespace
