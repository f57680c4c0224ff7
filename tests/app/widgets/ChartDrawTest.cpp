#include "CDrawColorCell.h"
#include "CDrawCurve.h"
#include "CDrawPulse.h"
#include "ui_color.h"
#include "ui_test_support.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const QRgb kWhite = qRgb(255, 255, 255);

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

int countColour(const QImage &image, QRgb colour, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += image.pixel(x, y) == colour ? 1 : 0;
        }
    }
    return n;
}

bool anyNonWhite(const QImage &image, const QRect &area)
{
    return countColour(image, kWhite, area) != area.width() * area.height();
}

// Range 0..1000 over 500 pixels from x 100: two seconds a pixel.
TEST(ColorCells, CellsAreClippedToTheRangeAndDrawnInStartOrder)
{
    CDrawColorCell row;
    row.SetRange(0, 1000);
    row.SetRange(5, 5); // refused
    row.AddCell({100, 500, 0x0000FF});
    QImage image = blank(700, 40);
    QPainter p(&image);
    row.Draw(&p, 100, 10, 600, 20, -1, -1);
    p.end();
    const QRgb red = qRgb(255, 0, 0);
    EXPECT_EQ(image.pixel(150, 10), red);
    EXPECT_EQ(image.pixel(349, 19), red);
    EXPECT_EQ(image.pixel(350, 15), kWhite);
    EXPECT_EQ(image.pixel(149, 15), kWhite);
    EXPECT_EQ(image.pixel(200, 20), kWhite);

    // Drawn from 200: the cell starts there.
    image = blank(700, 40);
    QPainter q(&image);
    row.Draw(&q, 100, 10, 600, 20, 200, 1000);
    q.end();
    EXPECT_EQ(image.pixel(199, 15), kWhite);
    EXPECT_EQ(image.pixel(200, 15), red);
    EXPECT_EQ(image.pixel(349, 15), red);
}

TEST(ColorCells, EndIsCutAtToOnlyForACellThatStartedBeforeFrom)
{
    CDrawColorCell row;
    row.SetRange(0, 1000);
    row.AddCell({100, 900, 0x00FF00}); // starts before from, ends after to: cut at to
    QImage image = blank(700, 40);
    QPainter p(&image);
    row.Draw(&p, 100, 10, 600, 20, 200, 600);
    p.end();
    EXPECT_EQ(image.pixel(399, 15), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(400, 15), kWhite);

    CDrawColorCell other;
    other.SetRange(0, 1000);
    other.AddCell({300, 900, 0x00FF00}); // starts inside: drawn to its end
    image = blank(700, 40);
    QPainter q(&image);
    other.Draw(&q, 100, 10, 600, 20, 200, 600);
    q.end();
    EXPECT_EQ(image.pixel(549, 15), qRgb(0, 255, 0));
}

TEST(ColorCells, ACellStartingAfterToEndsTheRow)
{
    CDrawColorCell row;
    row.SetRange(0, 1000);
    row.AddCell({700, 800, 0xFF0000});
    row.AddCell({100, 200, 0x00FF00});
    row.AddCell({300, 400, 0x0000FF});
    row.AddCell({300, 350, 0x00FFFF}); // same start: after the first
    const std::vector<DRAW_CELL> cells = row.GetCells();
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].nStart, 100);
    EXPECT_EQ(cells[1].crColor, 0x0000FFu);
    EXPECT_EQ(cells[2].crColor, 0x00FFFFu);
    EXPECT_EQ(cells[3].nStart, 700);
    QImage image = blank(700, 40);
    QPainter p(&image);
    row.Draw(&p, 100, 10, 600, 20, -1, 600);
    p.end();
    EXPECT_EQ(image.pixel(160, 15), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(260, 15), qRgb(255, 255, 0)); // the later cell of the same start
    EXPECT_EQ(image.pixel(500, 15), kWhite);
    row.Clear();
    EXPECT_TRUE(row.IsEmpty());
}

// A whole day over 600 pixels (144 seconds a pixel): groups of seconds round to no width, yet
// each one shows as a cell of two pixels or more where its time falls, also at the box's edges.
TEST(ColorCells, ShortCellsAreDrawnAtLeastTwoPixelsWide)
{
    struct Case {
        const char *name;
        DRAW_CELL cell;
        int expectedLeft; // the cell's first pixel
    };

    const Case cases[] = {
            {"thirty seconds", {36000, 36030, 0x0000FF}, 100 + 250},
            {"one second", {36001, 36002, 0x0000FF}, 100 + 250},
            {"no length", {50000, 50000, 0x0000FF}, 100 + 347},
            {"at midnight", {0, 30, 0x0000FF}, 100},
            {"before the next day", {86399, 86400, 0x0000FF}, 700 - 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CDrawColorCell row;
        row.SetRange(0, 86400);
        row.AddCell(c.cell);
        QImage image = blank(800, 40);
        QPainter p(&image);
        row.Draw(&p, 100, 10, 700, 20, -1, -1);
        p.end();
        const QRgb red = qRgb(255, 0, 0);
        int first = -1;
        int count = 0;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, 15) == red) {
                first = first < 0 ? x : first;
                ++count;
            }
        }
        EXPECT_EQ(count, CDrawColorCell::kMinCellWidth);
        EXPECT_EQ(first, c.expectedLeft);
        EXPECT_EQ(countColour(image, red, QRect(0, 10, 800, 10)), 2 * 10);
    }

    // Drawn over the whole day in a box that shows one hour: cells outside the hour leave no
    // mark at the box's edges.
    CDrawColorCell row;
    row.SetRange(36000, 39600);
    row.AddCell({30000, 30010, 0x0000FF});
    row.AddCell({40000, 40010, 0x0000FF});
    QImage image = blank(800, 40);
    QPainter p(&image);
    row.Draw(&p, 100, 10, 700, 20, 0, 86400);
    p.end();
    EXPECT_FALSE(anyNonWhite(image, QRect(0, 0, 800, 40)));
}

TEST(ColorCells, NameRightAlignedLeftOfTheRowAndNothingForAnEmptyBox)
{
    CDrawColorCell row;
    row.SetName(QStringLiteral("CH1"));
    row.SetName(QString()); // null: ignored
    EXPECT_EQ(row.GetName(), QStringLiteral("CH1"));
    row.AddCell({0, 100, 0});
    QImage image = blank(700, 40);
    QPainter p(&image);
    row.Draw(&p, 200, 10, 200, 25, -1, -1); // zero width: only the name
    p.end();
    EXPECT_TRUE(anyNonWhite(image, QRect(150, 7, 48, 21)));
    EXPECT_FALSE(anyNonWhite(image, QRect(98, 0, 50, 40)));
    EXPECT_FALSE(anyNonWhite(image, QRect(200, 0, 500, 40)));
}

// A 400 x 200 plot at (50, 10): time 0..400, values 0..100, five grid rows of 40 pixels.
class Curve : public testing::Test {
protected:
    void SetUp() override
    {
        m_curve.SetTimeRange(0, 400);
        m_curve.SetValueRange(0, 100);
    }

    QImage Draw(double from, double to)
    {
        QImage image = blank(500, 240);
        QPainter p(&image);
        m_curve.Draw(&p, 50, 10, 450, 210, from, to);
        return image;
    }

    CDrawCurve m_curve;
};

TEST_F(Curve, GridAxisCurveAndMarker)
{
    m_curve.AddPoint({100, 50});
    m_curve.AddPoint({200, 50});
    m_curve.AddPoint({300, 25});
    const QImage image = Draw(-1, 400);
    const QRgb grid = tsr::ColorFromRef(0xAEAEAE).rgb();
    EXPECT_EQ(image.pixel(50, 100), grid);  // value axis
    EXPECT_EQ(image.pixel(400, 210), grid); // line 0 at the bottom
    EXPECT_EQ(image.pixel(400, 170), grid); // every 40 pixels up
    EXPECT_EQ(image.pixel(400, 50), grid);
    EXPECT_EQ(image.pixel(400, 30), kWhite); // no line at the top
    const QRgb red = qRgb(255, 0, 0);
    EXPECT_TRUE(image.pixel(200, 110) == red || image.pixel(200, 109) == red);
    EXPECT_EQ(image.pixel(200, 140), kWhite);
    // The marker on the last point (350, 160).
    EXPECT_EQ(image.pixel(350, 160), tsr::ColorFromRef(0xFA8C64).rgb());
    EXPECT_EQ(countColour(image, tsr::ColorFromRef(0xFA8C64).rgb(), QRect(0, 0, 500, 240)),
              countColour(image, tsr::ColorFromRef(0xFA8C64).rgb(), QRect(345, 155, 11, 11)));
}

TEST_F(Curve, PointsOutsideFromAndToAreLeftOut)
{
    m_curve.AddPoint({100, 50});
    m_curve.AddPoint({200, 50});
    m_curve.AddPoint({300, 50});
    const QImage image = Draw(150, 250);
    const QRgb red = qRgb(255, 0, 0);
    // Only the point at 200 is drawn: no line, the marker at (250, 110).
    EXPECT_EQ(countColour(image, red, QRect(0, 100, 500, 20)), 0);
    EXPECT_EQ(image.pixel(250, 110), tsr::ColorFromRef(0xFA8C64).rgb());
}

TEST_F(Curve, ACurveWhoseFirstPointLiesAfterToDrawsNothing)
{
    m_curve.AddPoint({300, 50});
    const QImage image = Draw(-1, 200);
    EXPECT_EQ(countColour(image, qRgb(255, 0, 0), image.rect()), 0);
    EXPECT_EQ(countColour(image, tsr::ColorFromRef(0xFA8C64).rgb(), image.rect()), 0);
}

TEST_F(Curve, LabelsUnitAndRefusedSettings)
{
    m_curve.SetValueLabel(1, QStringLiteral("20"));
    m_curve.SetValueLabel(2, QString());
    EXPECT_EQ(m_curve.GetValueLabel(1), QStringLiteral("20"));
    EXPECT_TRUE(m_curve.GetValueLabel(2).isEmpty());
    m_curve.SetUnit(QStringLiteral("km/h"));
    m_curve.SetGridLines(0);  // would divide the height by zero
    m_curve.SetGridLines(-3); // likewise
    EXPECT_EQ(m_curve.GetGridLines(), 5);
    m_curve.SetTimeRange(10, 10);
    m_curve.SetValueRange(5, 1);
    const QImage image = Draw(-1, 400);
    RECT unit{};
    m_curve.GetUnitRect(&unit);
    EXPECT_EQ(tsr::ToQRect(unit), QRect(10, 2, 40, 48)); // (left - 40, top - 8, left, top + row)
    EXPECT_TRUE(anyNonWhite(image,
                            QRect(8, 130, 40, 40))); // label 1 in (left - 42, 130, left - 2, 170)
    EXPECT_TRUE(anyNonWhite(image, tsr::ToQRect(unit)));
    EXPECT_FALSE(anyNonWhite(image, QRect(8, 172, 40, 36))); // no label 0

    // An empty plot box draws nothing.
    QImage none = blank(100, 100);
    QPainter p(&none);
    m_curve.AddPoint({1, 1});
    m_curve.Draw(&p, 50, 10, 50, 90, -1, 400);
    m_curve.Draw(&p, 10, 50, 90, 50, -1, 400);
    p.end();
    EXPECT_FALSE(anyNonWhite(none, none.rect()));
}

TEST_F(Curve, InsertRemoveAndClear)
{
    m_curve.AddPoint({100, 1});
    m_curve.AddPoint({300, 3});
    m_curve.InsertPoint(200, 2);
    m_curve.InsertPoint(400, 4);
    m_curve.InsertPoint(50, 0);
    std::vector<DRAW_POINT> points = m_curve.GetPoints();
    ASSERT_EQ(points.size(), 5u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].nValue, static_cast<int>(i));
    }
    m_curve.RemovePointsAfter(200);
    EXPECT_EQ(m_curve.GetPoints().size(), 3u);
    m_curve.Clear();
    EXPECT_TRUE(m_curve.GetPoints().empty());
}

TEST_F(Curve, APointsWriterOnAnotherThreadDoesNotDisturbDrawing)
{
    // The writer grows the list while it is drawn, so the list moves in memory under the
    // drawing several times; without the lock that is a read of freed memory.
    std::atomic<bool> done{false};
    std::thread writer([this, &done] {
        for (int i = 0; i < 40000; ++i) {
            m_curve.InsertPoint((i * 7919) % 400, i % 100);
            if (i % 20000 == 0) {
                m_curve.AddPoint({399, 50});
            }
        }
        done = true;
    });
    int draws = 0;
    while (!done.load()) {
        Draw(-1, 400);
        ++draws;
    }
    writer.join();
    EXPECT_GT(draws, 0);
    EXPECT_EQ(m_curve.GetPoints().size(), 40002u);
}

// A 400 x 60 lane at (100, 0): range 0..400 (a second a pixel), middle at y 30, levels at
// 30 -/+ 19.
class Pulse : public testing::Test {
protected:
    QImage Draw(double from = -1, double to = -1)
    {
        QImage image = blank(600, 80);
        QPainter p(&image);
        m_lane.Draw(&p, 100, 0, 500, 60, from, to);
        return image;
    }

    CDrawPulse m_lane;
    const QRgb m_pen = tsr::ColorFromRef(0xFF5705).rgb();
    const QRgb m_marker = tsr::ColorFromRef(0xFA8C64).rgb();
};

TEST_F(Pulse, OnePulseDrawsALineFromTheLeftEdgeAndTheMarker)
{
    m_lane.SetRange(0, 400);
    m_lane.AddPulse({1, 200, 7});
    const QImage image = Draw();
    EXPECT_EQ(image.pixel(100, 11), m_pen);
    EXPECT_EQ(image.pixel(290, 11), m_pen);
    EXPECT_EQ(image.pixel(300, 11), m_marker);
    EXPECT_EQ(image.pixel(320, 11), kWhite);
    EXPECT_EQ(image.pixel(200, 49), kWhite);
    EXPECT_GT(countColour(image, tsr::ColorFromRef(0xAEAEAE).rgb(), QRect(100, 30, 400, 1)), 50);
}

TEST_F(Pulse, TheStepStandsAtThePreviousPulse)
{
    m_lane.SetRange(0, 400);
    m_lane.AddPulse({1, 100, 0});
    m_lane.AddPulse({0, 300, 0});
    const QImage image = Draw();
    EXPECT_EQ(image.pixel(150, 11), m_pen); // on up to the first pulse
    EXPECT_EQ(image.pixel(200, 20), m_pen); // the step at x 200
    EXPECT_EQ(image.pixel(200, 40), m_pen);
    EXPECT_EQ(image.pixel(300, 49), m_pen); // then off up to the second pulse
    EXPECT_EQ(image.pixel(300, 11), kWhite);
    EXPECT_EQ(image.pixel(400, 49), m_marker);
}

TEST_F(Pulse, PulsesOutsideFromAndToAreLeftOut)
{
    m_lane.SetRange(0, 400);
    m_lane.AddPulse({1, 50, 0});
    m_lane.AddPulse({0, 150, 0});
    m_lane.AddPulse({1, 350, 0});
    const QImage image = Draw(100, 300);
    // Only the pulse at 150 (off): a line from the left edge at the low level to x 250.
    EXPECT_EQ(image.pixel(120, 49), m_pen);
    EXPECT_EQ(image.pixel(250, 49), m_marker);
    EXPECT_EQ(countColour(image, m_pen, QRect(100, 5, 400, 15)), 0);
    m_lane.RemovePulsesAfter(100);
    EXPECT_EQ(m_lane.GetPulses().size(), 1u);
    m_lane.Clear();
    EXPECT_TRUE(m_lane.GetPulses().empty());
}

TEST_F(Pulse, NamesAndEmptyBoxes)
{
    m_lane.SetNameA("Br\xc3\xa9mse");
    EXPECT_EQ(m_lane.GetName(), QString::fromUtf8("Br\xc3\xa9mse"));
    m_lane.SetNameA(nullptr);
    m_lane.SetName(QString());
    EXPECT_EQ(m_lane.GetName(), QString::fromUtf8("Br\xc3\xa9mse"));
    const QImage named = Draw();
    EXPECT_TRUE(anyNonWhite(named, QRect(54, 0, 44, 60)));
    QImage image = blank(600, 80);
    QPainter p(&image);
    m_lane.AddPulse({1, 10, 0});
    m_lane.Draw(&p, 100, 0, 100, 60, -1, -1);
    m_lane.Draw(&p, 100, 60, 500, 60, -1, -1);
    m_lane.Draw(nullptr, 100, 0, 500, 60, -1, -1);
    p.end();
    EXPECT_FALSE(anyNonWhite(image, image.rect()));
}

} // namespace
