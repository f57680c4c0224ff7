/*
 * Tests a picture button that shows a normal picture in the normal and disabled states and an
 * active picture when it is pressed, hovered or checked. The fixture writes two temporary pictures
 * that differ in width and colour, so GetImage widths and the rendered centre pixel show which one
 * is in use. RenderImage paints the face off-screen, which lets the tests check stretching,
 * caption colour and caption placement without a real screen.
 */
#include "CCxMorvelButton.h"
#include "ui_test_support.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class MorvelButton : public testing::Test {
protected:
    void SetUp() override
    {
        // The normal picture is white and 30 wide, and the active picture is black and 20 wide.
        m_normal = tsr::test::WritePicture(m_dir, QStringLiteral("n.jpg"), 30, 30, Qt::white);
        m_active = tsr::test::WritePicture(m_dir, QStringLiteral("a.png"), 20, 20, Qt::black);
        // The rectangle is 60×30 and the id is 1115.
        m_button.Create(QString(), 0x10000000, {0, 0, 60, 30}, nullptr, 1115);
        m_button.SetImages(m_normal, m_active);
        m_button.show();
    }

    // The mouse buttons passed in `held` are reported as held during the move, because hover
    // tracking ignores moves made while the left button is down.
    void Move(QPoint at, Qt::MouseButtons held = Qt::NoButton)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), m_button.mapToGlobal(QPointF(at)),
                      Qt::NoButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_button, &e);
    }

    // Reads the middle pixel of the 60×30 face.
    QRgb Centre() const { return m_button.RenderImage().pixel(30, 15); }

    QTemporaryDir m_dir;
    QString m_normal;
    QString m_active;
    CCxMorvelButton m_button;
};

TEST_F(MorvelButton, NormalPictureForNormalAndDisabledActiveForTheRest)
{
    // State indices 0 and 3 use the normal picture (30 wide), and indices 1 and 2 use the active
    // one (20 wide).
    EXPECT_EQ(m_button.GetImage(0)->GetWidth(), 30u);
    EXPECT_EQ(m_button.GetImage(3)->GetWidth(), 30u);
    EXPECT_EQ(m_button.GetImage(1)->GetWidth(), 20u);
    EXPECT_EQ(m_button.GetImage(2)->GetWidth(), 20u);
    EXPECT_EQ(m_button.size(), QSize(60, 30)); // the pictures are stretched, the size stays
    EXPECT_EQ(m_button.GetStateIndex(), 0);
    EXPECT_TRUE(tsr::test::Near(Centre(), qRgb(255, 255, 255)));
    m_button.setDown(true);
    EXPECT_EQ(m_button.GetStateIndex(), 1);
    EXPECT_TRUE(tsr::test::Near(Centre(), qRgb(0, 0, 0)));
    m_button.setDown(false);
    m_button.setEnabled(false);
    EXPECT_EQ(m_button.GetStateIndex(), 3);
    // Checked wins over disabled and selects index 1.
    m_button.SetChecked(TRUE); // disabled and checked: the active picture
    EXPECT_EQ(m_button.GetStateIndex(), 1);
    EXPECT_TRUE(tsr::test::Near(Centre(), qRgb(0, 0, 0)));
}

TEST_F(MorvelButton, HoverFollowsTheCursorButNotWhileTheLeftButtonIsHeld)
{
    // A move with the left button held does not start hovering.
    Move(QPoint(10, 10), Qt::LeftButton);
    EXPECT_FALSE(m_button.IsHovering());
    Move(QPoint(10, 10));
    EXPECT_TRUE(m_button.IsHovering());
    // Hovering selects index 1, the active picture.
    EXPECT_EQ(m_button.GetStateIndex(), 1);
    Move(QPoint(20, 10));
    EXPECT_TRUE(m_button.IsHovering());
    // x 90 lies outside the 60-pixel button. With the left button held the hover state is kept,
    // and a plain move there ends it.
    Move(QPoint(90, 10), Qt::LeftButton); // held: no change
    EXPECT_TRUE(m_button.IsHovering());
    Move(QPoint(90, 10));
    EXPECT_FALSE(m_button.IsHovering());
    Move(QPoint(10, 10));
    // A Leave event ends hovering, but the pointing-hand cursor stays set.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&m_button, &leave);
    EXPECT_FALSE(m_button.IsHovering());
    EXPECT_EQ(m_button.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(MorvelButton, CaptionInTheStateColourCentredOrFromItsLeftEdge)
{
    // A grey face lets white, blue and red caption pixels be told apart exactly.
    const QString grey = tsr::test::WritePicture(m_dir, QStringLiteral("g.png"), 60, 30, Qt::gray);
    m_button.SetImages(grey, grey);
    m_button.SetText(QStringLiteral("MMMM"));
    m_button.SetTextFont(16, 700);
    // Returns the first and last x that hold at least one pixel of exactly `colour`, or -1 when
    // there is none.
    auto columns = [](const QImage &image, QRgb colour) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixel(x, y) == colour) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
        }
        return std::make_pair(first, last);
    };
    // Defaults: white normal, blue active.
    const QRgb white = qRgb(255, 255, 255);
    auto [left, right] = columns(m_button.RenderImage(), white);
    ASSERT_GE(left, 0);
    // A centred caption has left + right close to 59, the width minus one, within 3 pixels.
    EXPECT_LE(std::abs((left + right) - 59), 3); // centred
    m_button.SetChecked(TRUE);
    EXPECT_GE(columns(m_button.RenderImage(), qRgb(0, 0, 255)).first, 0);
    m_button.SetChecked(FALSE);
    // The normal caption colour is given first and the active one second. 0x0000FF renders red,
    // and GetTextColor returns the raw value.
    m_button.SetTextColors(0x0000FF, 0x00FF00);
    m_button.SetTextLeft(20);
    m_button.SetTextTop(-5);
    const auto placed = columns(m_button.RenderImage(), qRgb(255, 0, 0));
    // The caption starts at the left offset of 20, with up to 3 pixels allowed for the glyph's own
    // margin.
    EXPECT_GE(placed.first, 20);
    EXPECT_LE(placed.first, 23);
    EXPECT_EQ(m_button.GetTextColor(1), 0x00FF00u);
    EXPECT_EQ(m_button.GetTextColor(3), 0x0000FFu);
}

TEST_F(MorvelButton, MissingPicturesDrawAPlainFaceAndClicksStillCount)
{
    CCxMorvelButton button;
    // Neither picture file exists, yet the button keeps its 40×22 size and draws a plain face
    // whose corner differs from its centre.
    button.Create(QStringLiteral(""), 0x10000000, {0, 0, 40, 22}, nullptr, 201);
    button.SetImages(m_dir.filePath(QStringLiteral("none.jpg")),
                     m_dir.filePath(QStringLiteral("none_sel.jpg")));
    EXPECT_EQ(button.size(), QSize(40, 22));
    const QImage face = button.RenderImage();
    EXPECT_NE(face.pixel(0, 0), face.pixel(20, 11));
    QSignalSpy clicks(&button, &QPushButton::clicked);
    // A click still emits clicked exactly once.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 11));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(tsr::GetDlgCtrlID(&button), 201);
}

} // namespace
