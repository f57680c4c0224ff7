/*
 * Tests the drawing helpers by painting into white RGB32 images and checking single pixels, and by
 * checking the numbers that the geometry helpers return. The colour integers given to the helpers
 * put red in the lowest byte, so 0x0000FF paints red and 0xFF0000 paints blue. The helpers cover
 * value-to-x mapping, clamped conversion to int, aspect fitting of rectangles and widgets,
 * outlines, corner marks, round rectangles, text widths, bitmap files and window masks.
 */
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_test_support.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Every painted image starts filled with this colour, so a pixel that still equals it was not
// touched.
const QRgb kWhitePixel = qRgb(255, 255, 255);

TEST(DrawHelpers, ValueToXMapsTheRangeOntoTheRectangle)
{
    // The rectangle spans x 100 to 500, so 400 pixels cover the range 0..100 and 50 maps to 100 +
    // 400 × 50 / 100 = 300.
    const RECT rc = {100, 0, 500, 10};
    EXPECT_EQ(ValueToX(rc, 50, 0, 100), 300);
    EXPECT_EQ(ValueToX(rc, 0, 0, 100), 100);
    EXPECT_EQ(ValueToX(rc, 100, 0, 100), 500);
    // 100 + 400 × 0.333 = 233.2, and the fraction is dropped.
    EXPECT_EQ(ValueToX(rc, 33.3, 0, 100), 233);
    // Values past the maximum are not clamped to the rectangle: 125 gives 100 + 500 = 600.
    EXPECT_EQ(ValueToX(rc, 125, 0, 100), 600);
    // An empty range (min equal to max) or an inverted one (min above max) gives 0.
    EXPECT_EQ(ValueToX(rc, 5, 5, 5), 0);
    EXPECT_EQ(ValueToX(rc, 5, 9, 5), 0);
    // A rectangle with zero width, or with zero height as on the next line, also gives 0.
    EXPECT_EQ(ValueToX({100, 0, 100, 10}, 5, 0, 10), 0);
    EXPECT_EQ(ValueToX({100, 5, 500, 5}, 5, 0, 10), 0);
    // A result too large for int is capped at 1073741824 rather than wrapping around.
    EXPECT_EQ(ValueToX(rc, 1e300, 0, 1), 1073741824);
}

TEST(DrawHelpers, TruncToIntBehavesLikeAConversionWithinRange)
{
    // Conversion truncates toward zero, so -2.7 gives -2, not -3.
    EXPECT_EQ(tsr::TruncToInt(-2.7), -2);
    EXPECT_EQ(tsr::TruncToInt(2.7), 2);
    // NaN gives 0, and a huge negative value is capped at the same magnitude as ValueToX's cap.
    EXPECT_EQ(tsr::TruncToInt(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(tsr::TruncToInt(-1e300), -1073741824);
}

TEST(DrawHelpers, FitRectKeepsTheAspectOfTheMode)
{
    // Each case gives a box as left, top, right and bottom, plus a mode. Mode 2 fits 16:9, so a
    // 400-pixel square gets a height of 400 × 9 / 16 = 225, placed at y (400 − 225) / 2 = 87. Mode
    // 3 fits 4:3, so an 800×300 box gets a width of 400 at x 200. Mode 1 and any other mode fill
    // the box, and an empty or inverted box gives a null QRect.
    const struct {
        const char *name;
        int l, t, r, b, mode;
        QRect fit;
    } cases[] = {
            {"16:9 in a square", 0, 0, 400, 400, 2, QRect(0, 87, 400, 225)},
            {"4:3 in a wide box", 0, 0, 800, 300, 3, QRect(200, 0, 400, 300)},
            {"4:3 in a tall box", 10, 20, 310, 620, 3, QRect(10, 207, 300, 225)},
            {"mode 1 fills", 5, 5, 105, 55, 1, QRect(5, 5, 100, 50)},
            {"other modes fill", 5, 5, 105, 55, 0, QRect(5, 5, 100, 50)},
            {"empty box", 5, 5, 5, 55, 2, QRect()},
            {"inverted box", 5, 60, 105, 55, 3, QRect()},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tsr::FitRect(c.l, c.t, c.r, c.b, c.mode), c.fit);
    }
    // The child is owned by the parent and is deleted with it. MoveWindowFit applies the same fit
    // to the child's geometry.
    QWidget parent;
    auto *child = new QWidget(&parent);
    child->setGeometry(1, 1, 2, 2);
    MoveWindowFit(child, 0, 0, 400, 400, 2);
    EXPECT_EQ(child->geometry(), QRect(0, 87, 400, 225));
    // A null widget must simply be ignored.
    MoveWindowFit(child, 0, 0, 0, 400, 2); // empty: unchanged
    EXPECT_EQ(child->geometry(), QRect(0, 87, 400, 225));
    MoveWindowFit(nullptr, 0, 0, 10, 10, 1);
}

TEST(DrawHelpers, CornerMarksAndRectangleOutline)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // All four corner flags are on. The checked pixels show that each mark runs three pixels (0 to
    // 2) along both edges from its corner, and that the diagonal pixel (1,1) stays white.
    DrawCornerMarks(&p, 0, 0, 20, 20, 0x0000FF, TRUE, TRUE, TRUE, TRUE);
    // The right and bottom edges are exclusive: the outline covers x 6..13 and y 6..11, so (14,11)
    // and (10,12) stay white, as does the interior point (10,9).
    DrawRectangle(&p, 6, 6, 14, 12, 0xFF0000);
    p.end();
    const QRgb red = qRgb(255, 0, 0);
    for (const QPoint &at : {QPoint(0, 0), QPoint(2, 0), QPoint(0, 2), QPoint(19, 0), QPoint(17, 0),
                             QPoint(19, 2), QPoint(0, 19), QPoint(2, 19), QPoint(0, 17),
                             QPoint(19, 19), QPoint(17, 19), QPoint(19, 17)}) {
        EXPECT_EQ(image.pixel(at), red) << at.x() << "," << at.y();
    }
    for (const QPoint &at :
         {QPoint(3, 0), QPoint(0, 3), QPoint(1, 1), QPoint(16, 0), QPoint(18, 18), QPoint(10, 0)}) {
        EXPECT_EQ(image.pixel(at), kWhitePixel) << at.x() << "," << at.y();
    }
    const QRgb blue = qRgb(0, 0, 255);
    EXPECT_EQ(image.pixel(6, 6), blue);
    EXPECT_EQ(image.pixel(13, 11), blue);
    EXPECT_EQ(image.pixel(14, 11), kWhitePixel);
    EXPECT_EQ(image.pixel(10, 12), kWhitePixel);
    EXPECT_EQ(image.pixel(10, 9), kWhitePixel);

    QImage none(20, 20, QImage::Format_RGB32);
    none.fill(Qt::white);
    QPainter q(&none);
    // With every flag off, nothing is drawn.
    DrawCornerMarks(&q, 0, 0, 20, 20, 0, FALSE, FALSE, FALSE, FALSE);
    q.end();
    EXPECT_EQ(none.pixel(0, 0), kWhitePixel);
}

TEST(DrawHelpers, RoundRectsFillOrOutlineAndLeaveThePainterAsItWas)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // The pen and font are set and saved before the calls, so the test can check that the helpers
    // restore the painter.
    const QPen pen(Qt::green, 1);
    p.setPen(pen);
    const QFont font = p.font();
    // The fill uses the given colour, but the outline uses the painter's current green pen, which
    // is why (10,0) reads green.
    FillRoundRect(&p, 0, 0, 20, 20, 6, 6, 0x0000FF);
    // Only the outline is drawn, in blue at (30,20), so the centre (30,30) stays white.
    DrawRoundRect(&p, 20, 20, 40, 40, 6, 6, 0xFF0000);
    DrawArc(&p, 0x00FF00, 30, 10, 5, 0, 90);
    EXPECT_EQ(p.pen(), pen);
    EXPECT_EQ(p.font(), font);
    p.end();
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 0, 0)); // filled with the colour
    EXPECT_EQ(image.pixel(10, 0), qRgb(0, 255, 0));  // outlined with the current pen
    EXPECT_EQ(image.pixel(30, 30), kWhitePixel);     // outline only
    EXPECT_EQ(image.pixel(30, 20), qRgb(0, 0, 255));
}

TEST(DrawHelpers, TextWidthsUseTheSelectedOrAGivenFont)
{
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter p(&image);
    // A weight of 700 comes back as QFont::Bold, and the size is a pixel size.
    p.setFont(CreateSysFont(20, 700));
    EXPECT_EQ(p.font().pixelSize(), 20);
    EXPECT_EQ(p.font().weight(), QFont::Bold);
    int height = 0;
    // The string width equals QFontMetrics::horizontalAdvance, and the line height is written
    // through the pointer.
    const int whole = GetStringWidth(&p, QStringLiteral("ABC"), &height);
    EXPECT_EQ(whole, QFontMetrics(p.font()).horizontalAdvance(QStringLiteral("ABC")));
    EXPECT_EQ(height, QFontMetrics(p.font()).height());
    // The third argument counts characters from the start: 1 measures only "A", and -1 measures
    // the whole string.
    EXPECT_EQ(GetTextWidth(&p, QStringLiteral("ABC"), 1),
              QFontMetrics(p.font()).horizontalAdvance(QStringLiteral("A")));
    // An empty string or a null painter gives 0.
    EXPECT_EQ(GetTextWidth(&p, QString(), -1), 0);
    EXPECT_EQ(GetTextWidth(nullptr, QStringLiteral("A"), -1), 0);
    // The text is measured in a temporary 10-pixel font, and the painter's 20-pixel font is put
    // back afterwards.
    const int small = GetTextWidthFont(&p, 10, QStringLiteral("ABC"), -1);
    EXPECT_LT(small, whole);
    EXPECT_EQ(p.font().pixelSize(), 20); // the selected font is back
}

TEST(DrawHelpers, BitmapFilesLoadAtTheirSizeAndStretch)
{
    QTemporaryDir dir;
    const QString path = tsr::test::WritePicture(dir, QStringLiteral("bar.bmp"), 5, 9, Qt::red);
    const QImage bitmap = LoadBitmapFile(path);
    ASSERT_FALSE(bitmap.isNull());
    BITMAP info;
    // A null image reports zero width.
    GetBitmapInfo(&info, bitmap);
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmHeight, 9);
    GetBitmapInfo(&info, QImage());
    EXPECT_EQ(info.bmWidth, 0);
    // A missing file or an empty path gives a null image.
    EXPECT_TRUE(LoadBitmapFile(dir.filePath(QStringLiteral("none.bmp"))).isNull());
    EXPECT_TRUE(LoadBitmapFile(QString()).isNull());

    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const RECT rc = {10, 10, 30, 20};
    // The 5×9 picture is stretched onto x 10..29 and y 10..19, right and bottom exclusive. The
    // missing file on the next line draws nothing over it.
    DrawBitmapFile(&p, path, &rc);
    DrawBitmapFile(&p, dir.filePath(QStringLiteral("none.bmp")), &rc);
    p.end();
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(29, 19), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(30, 19), kWhitePixel);
}

TEST(DrawHelpers, RoundRegionsOfWindows)
{
    QWidget window;
    window.resize(100, 60);
    // The mask covers the whole 100×60 widget with rounded corners, so the corner pixels fall
    // outside it and the centre falls inside.
    SetClientRoundRgn(&window, 8, 8);
    EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(window.mask().contains(QPoint(99, 59)));
    EXPECT_TRUE(window.mask().contains(QPoint(50, 30)));
    // This replaces the mask with a rounded rectangle from 10 to 50, so (5,5) is outside it.
    SetRoundRgn(&window, 10, 10, 50, 50, 4, 4);
    EXPECT_FALSE(window.mask().contains(QPoint(5, 5)));
    EXPECT_TRUE(window.mask().contains(QPoint(30, 30)));
    // A null window is ignored.
    SetClientRoundRgn(nullptr, 4, 4);
}

} // namespace
