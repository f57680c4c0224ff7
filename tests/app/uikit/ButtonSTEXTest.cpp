/*
 * Tests a button that draws one of four bitmaps: the fixture writes four 40x22 one-colour bitmaps
 * (hover green, normal red, selected blue, disabled yellow) into a folder of its own, and each
 * test creates and shows a button, loads the bitmaps with SetBitmapFiles, then sends it mouse or
 * focus events directly. Because every bitmap has its own colour, the centre pixel of RenderImage
 * tells which bitmap is drawn, and GetBitmapIndex is checked beside it: 0 hover, 1 normal, 2
 * pressed or selected, 3 disabled, -1 none.
 */
#include "CButtonSTEX.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using tsr::test::WritePicture;

class ButtonSTEX : public testing::Test {
protected:
    void SetUp() override
    {
        m_hover = WritePicture(m_dir, QStringLiteral("btn_hover.bmp"), 40, 22, Qt::green);
        m_normal = WritePicture(m_dir, QStringLiteral("btn_normal.bmp"), 40, 22, Qt::red);
        m_sel = WritePicture(m_dir, QStringLiteral("btn_sel.bmp"), 40, 22, Qt::blue);
        m_disabled = WritePicture(m_dir, QStringLiteral("btn_off.bmp"), 40, 22, Qt::yellow);
    }

    void Show(CButtonSTEX &button)
    {
        // The rectangle is the bitmaps' own 40x22, so the centre pixel (20, 11) falls inside every
        // picture.
        button.Create(QString(), 0x10000000, {0, 0, 40, 22}, nullptr, 401);
        button.show();
        // Makes the button the active window, so a click can give it the focus that the
        // double-click test looks at.
        QApplication::setActiveWindow(&button);
    }

    static void Move(QWidget *w, QPoint at, Qt::MouseButtons buttons = Qt::NoButton)
    {
        // Sent with sendEvent, so the button handles it before the call returns and the test can
        // check the hover at once; `buttons` are the buttons held during the move.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton,
                         buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    }

    static QRgb Centre(const CButtonSTEX &b) { return b.RenderImage().pixel(20, 11); }

    QTemporaryDir m_dir;
    QString m_hover;
    QString m_normal;
    QString m_sel;
    QString m_disabled;
};

TEST_F(ButtonSTEX, ShowsNormalHoverPressedAndSelectedBitmaps)
{
    CButtonSTEX button;
    Show(button);
    // The fourth file is the normal bitmap again, so the disabled look here stays red-free only
    // through the selected state checked at the end.
    ASSERT_EQ(button.SetBitmapFiles(m_hover, m_normal, m_sel, m_normal), 0u);
    EXPECT_EQ(button.GetBitmapIndex(), 1);
    EXPECT_EQ(Centre(button), qRgb(255, 0, 0));
    Move(&button, QPoint(10, 10));
    ASSERT_TRUE(button.IsHovering());
    EXPECT_EQ(button.GetBitmapIndex(), 0);
    EXPECT_EQ(Centre(button), qRgb(0, 255, 0));
    button.setDown(true);
    EXPECT_EQ(button.GetBitmapIndex(), 2);
    EXPECT_EQ(Centre(button), qRgb(0, 0, 255));
    button.setDown(false);
    // x = 80 lies outside the 40-wide button, so this move ends the hover.
    Move(&button, QPoint(80, 10));
    EXPECT_FALSE(button.IsHovering());
    // Once selected, the blue bitmap stays even under the cursor and when disabled, as the next
    // checks show.
    button.SetSelected(TRUE);
    EXPECT_EQ(Centre(button), qRgb(0, 0, 255));
    Move(&button, QPoint(10, 10));
    EXPECT_EQ(Centre(button), qRgb(0, 0, 255));
    button.setEnabled(false);
    EXPECT_EQ(Centre(button), qRgb(0, 0, 255));
}

TEST_F(ButtonSTEX, HoverDoesNotStartWhileTheLeftButtonIsHeld)
{
    CButtonSTEX button;
    Show(button);
    button.SetBitmapFiles(m_hover, m_normal, m_sel, m_normal);
    // A move with the left button held must not start the hover; the same move with no button
    // does, and a focus-out ends it.
    Move(&button, QPoint(10, 10), Qt::LeftButton);
    EXPECT_FALSE(button.IsHovering());
    Move(&button, QPoint(10, 10));
    EXPECT_TRUE(button.IsHovering());
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(&button, &out);
    EXPECT_FALSE(button.IsHovering());
}

TEST_F(ButtonSTEX, WithoutAPressedBitmapSelectedShowsTheHoverBitmap)
{
    CButtonSTEX button;
    Show(button);
    // No pressed bitmap is given, so selected falls back to the hover bitmap, index 0.
    button.SetBitmapFiles(m_hover, m_normal, QString(), QString());
    button.SetSelected(TRUE);
    EXPECT_EQ(button.GetBitmapIndex(), 0);
    EXPECT_EQ(Centre(button), qRgb(0, 255, 0));
}

TEST_F(ButtonSTEX, DisabledShowsTheFourthBitmapOrTheGreyCopyOfTheHoverBitmap)
{
    CButtonSTEX with;
    Show(with);
    with.SetBitmapFiles(m_hover, m_normal, m_sel, m_disabled);
    with.setEnabled(false);
    EXPECT_EQ(with.GetBitmapIndex(), 3);
    EXPECT_FALSE(with.ShowsGreyCopy());
    EXPECT_EQ(Centre(with), qRgb(255, 255, 0));

    CButtonSTEX without;
    Show(without);
    without.SetBitmapFiles(m_hover, m_normal, m_sel, QString());
    without.setEnabled(false);
    EXPECT_TRUE(without.ShowsGreyCopy());
    // Green (0, 255, 0) has the luminance 0.587 x 255 = 149.
    EXPECT_EQ(Centre(without), qRgb(149, 149, 149));
}

TEST_F(ButtonSTEX, BlackIsTransparentAndTheGreyCopyMakesItMidGrey)
{
    QImage hover(40, 22, QImage::Format_RGB32);
    hover.fill(Qt::green);
    // Pixel (0, 0) is black, the colour the button keys out: it gets alpha 0 in bitmap 0, is not
    // drawn black, and turns grey in the grey copy.
    hover.setPixel(0, 0, qRgb(0, 0, 0));
    const QString path = m_dir.filePath(QStringLiteral("keyed.bmp"));
    ASSERT_TRUE(hover.save(path));
    CButtonSTEX button;
    Show(button);
    button.SetBitmapFiles(path, QString(), QString(), QString());
    EXPECT_EQ(qAlpha(button.GetBitmap(0).pixel(0, 0)), 0);
    EXPECT_NE(button.RenderImage().pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(button.GetGreyCopy().pixel(0, 0), qRgb(130, 130, 130));
}

TEST_F(ButtonSTEX, MissingHoverBitmapLeavesNoPicture)
{
    CButtonSTEX button;
    Show(button);
    // The hover file does not exist; the call still returns 0, so only the index of -1 shows that
    // no picture was loaded.
    EXPECT_EQ(button.SetBitmapFiles(m_dir.filePath(QStringLiteral("none.bmp")), m_normal, m_sel,
                                    QString()),
              0u);
    EXPECT_EQ(button.GetBitmapIndex(), -1);
}

TEST_F(ButtonSTEX, ADoubleClickActsAsTwoClicks)
{
    CButtonSTEX button;
    Show(button);
    button.SetBitmapFiles(m_hover, m_normal, m_sel, m_normal);
    QSignalSpy clicks(&button, &QPushButton::clicked);
    const QPointF at(10, 10);
    const QPointF global = button.mapToGlobal(at);
    // Press, release, double-click, release; the held buttons are the left one except on releases,
    // as a real double-click reports them.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &e);
    }
    // The double-click press counts as a second press, so two clicked signals come out.
    EXPECT_EQ(clicks.count(), 2);
    // Focus is only required when the button really is the active window, which some platforms do
    // not grant.
    EXPECT_TRUE(button.hasFocus() || !button.isActiveWindow());
}

TEST_F(ButtonSTEX, CaptionIsCentredWhateverPositionIsGiven)
{
    CButtonSTEX a;
    Show(a);
    a.SetBitmapFiles(m_hover, m_normal, m_sel, m_normal);
    a.SetCaption(QStringLiteral("0-2"), 0, 0, 0, 0, 40, 22, 0, 0);
    CButtonSTEX b;
    Show(b);
    b.SetBitmapFiles(m_hover, m_normal, m_sel, m_normal);
    // Position, size and both colours differ from a's, yet the renders must be identical.
    b.SetCaption(QStringLiteral("0-2"), 1, 1, 30, 15, 5, 5, 0x123456, 0x654321);
    EXPECT_EQ(a.GetCaptionText(), QStringLiteral("0-2"));
    // The caption is kept apart from the window text, which stays empty.
    EXPECT_TRUE(a.text().isEmpty());
    EXPECT_EQ(a.RenderImage(), b.RenderImage());
    // Something dark (the caption) lies on both sides of the middle.
    const QImage image = a.RenderImage();
    int left = 0;
    int right = 0;
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 40; ++x) {
            // A grey value under 40 on the red, green and blue bitmaps can only come from the
            // caption; x < 20 is the left half.
            if (qGray(image.pixel(x, y)) < 40) {
                (x < 20 ? left : right)++;
            }
        }
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
}

} // namespace
