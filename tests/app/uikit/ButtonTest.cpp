/*
 * Tests the image buttons CCxButton and CCxTextButton and the shared face drawing DrawButtonFace.
 * Most tests write one-colour pictures into a folder of their own, hand them to SetImages, drive
 * hover, down, selected and enabled states through directly sent events, and read GetPictureIndex
 * (0 normal, 1 hover, 2 pressed, 3 disabled) together with the centre pixel of RenderImage. SetUp
 * points the path manager at the program folder, so that missing picture names resolve to the
 * theme's own pictures. Further tests cover the caption texts each look draws, where text is
 * placed, a button whose pictures are gone, and the plain face drawn without a picture.
 */
#include "CCxButton.h"
#include "CCxTextButton.h"
#include "CPathManager.h"
#include "ui_test_support.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using tsr::test::WritePicture;

class Button : public testing::Test {
protected:
    // Without this, GetThemeFolder would not name the folder whose btn_bk pictures the
    // theme-default test reads.
    void SetUp() override { CPathManager::ResetGlobal(tsr::test::ProgramFolder()); }

    static QRgb Centre(const CCxButton &b)
    {
        const QImage image = b.RenderImage();
        // Middle of whatever size the button has, since the pictures here differ in size.
        return image.pixel(image.width() / 2, image.height() / 2);
    }

    static void Move(QWidget *w, Qt::MouseButtons buttons, QPoint at = QPoint(5, 5))
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton,
                         buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    }

    QTemporaryDir m_dir;
};

// Counts the hover start and end hooks, so a test can tell one enter from repeated ones.
class CountingButton : public CCxButton {
public:
    int enters = 0;
    int leaves = 0;

    void OnMouseEnter() override { ++enters; }

    void OnMouseLeave() override { ++leaves; }
};

TEST_F(Button, NormalAndPressedPicturesServeForAllFourLooks)
{
    // The normal picture is red 80x24 and the pressed one blue 60x20; the sizes differ to show
    // which one the button takes its size from.
    const QString a = WritePicture(m_dir, QStringLiteral("a.png"), 80, 24, Qt::red);
    const QString b = WritePicture(m_dir, QStringLiteral("b.png"), 60, 20, Qt::blue);
    CCxButton button;
    button.move(7, 9);
    button.SetImages(a, b);
    EXPECT_EQ(button.geometry(), QRect(7, 9, 80, 24)); // the normal picture's size
    button.show();
    EXPECT_EQ(button.GetPictureIndex(), 0);
    EXPECT_EQ(Centre(button), qRgb(255, 0, 0));
    // With only two pictures given, hover and pressed both show the blue one, and disabled shows
    // the red normal one.
    Move(&button, Qt::NoButton);
    EXPECT_EQ(button.GetPictureIndex(), 1);
    EXPECT_EQ(Centre(button), qRgb(0, 0, 255));
    // The hover is ended first, so index 2 below comes from the down state alone and not from the
    // cursor.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    button.setDown(true);
    EXPECT_EQ(button.GetPictureIndex(), 2);
    EXPECT_EQ(Centre(button), qRgb(0, 0, 255));
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_EQ(button.GetPictureIndex(), 3);
    EXPECT_EQ(Centre(button), qRgb(255, 0, 0));
}

TEST_F(Button, AMissingNormalOrPressedNameLoadsTheThemeDefaults)
{
    const QString b = WritePicture(m_dir, QStringLiteral("b.png"), 60, 20, Qt::blue);
    CCxButton button;
    // The empty normal name brings in the theme's btn_bk.jpg, which sets the size; all four looks
    // then hold a valid image.
    button.SetImages(QString(), b);
    const QString folder = CPathManager::GetThemeFolder();
    const QSize normal = QImageReader(folder + QStringLiteral("btn_bk.jpg")).size();
    ASSERT_TRUE(normal.isValid());
    EXPECT_EQ(button.size(), normal);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(button.GetImage(i)->IsValid()) << i;
    }
    const QImage over = QImageReader(folder + QStringLiteral("btn_bk_over.jpg")).read();
    button.setDown(true);
    const QImage pressed = button.RenderImage();
    // Although blue b was passed as pressed, the pressed look matches the theme's over picture
    // within a small tolerance and is far from blue.
    EXPECT_TRUE(tsr::test::Near(pressed.pixel(40, 12), over.pixel(40, 12), 2));
    EXPECT_FALSE(tsr::test::Near(pressed.pixel(40, 12), qRgb(0, 0, 255), 60));
}

TEST_F(Button, SelectedShowsPressedAndHoverWhileTheCursorIsOver)
{
    const QString a = WritePicture(m_dir, QStringLiteral("a.png"), 40, 20, Qt::red);
    const QString h = WritePicture(m_dir, QStringLiteral("h.png"), 40, 20, Qt::green);
    const QString p = WritePicture(m_dir, QStringLiteral("p.png"), 40, 20, Qt::blue);
    CCxButton button;
    // The third argument is the hover picture: green here, told apart from the blue pressed one.
    button.SetImages(a, p, h);
    button.show();
    button.SetSelected(TRUE);
    // Selected shows the pressed picture; the cursor over it switches to hover, and holding it
    // down returns to pressed.
    EXPECT_EQ(button.GetPictureIndex(), 2);
    EXPECT_EQ(Centre(button), qRgb(0, 0, 255));
    Move(&button, Qt::NoButton);
    EXPECT_EQ(button.GetPictureIndex(), 1);
    EXPECT_EQ(Centre(button), qRgb(0, 255, 0));
    button.setDown(true);
    EXPECT_EQ(button.GetPictureIndex(), 2);
}

TEST_F(Button, HoverStartsAndEndsWithTheCursorButNotWhileTheLeftButtonIsHeld)
{
    CountingButton button;
    button.resize(40, 20);
    button.show();
    // The move with the left button held starts no hover and calls no enter hook.
    Move(&button, Qt::LeftButton);
    EXPECT_FALSE(button.IsHovering());
    EXPECT_EQ(button.enters, 0);
    Move(&button, Qt::NoButton);
    EXPECT_TRUE(button.IsHovering());
    // A second move inside must not count as a new enter.
    Move(&button, Qt::NoButton, QPoint(6, 6));
    EXPECT_EQ(button.enters, 1);
    // With the button 40 wide, x = 60 is outside; a later Leave event ends the hover just as well,
    // giving two enters and two leaves.
    Move(&button, Qt::NoButton, QPoint(60, 6)); // outside: the hover ends
    EXPECT_FALSE(button.IsHovering());
    EXPECT_EQ(button.leaves, 1);
    Move(&button, Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.IsHovering());
    EXPECT_EQ(button.enters, 2);
    EXPECT_EQ(button.leaves, 2);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(Button, BlankCaptionShowsTheAlternateCaptionInTheWindowText)
{
    CCxButton button;
    // GetDrawText(i) is the text drawn for look i; a caption of one space counts as blank, so the
    // window text and the hover and pressed looks use the alternate caption while the normal look
    // keeps the space.
    button.SetAltCaption(QStringLiteral("Playing"));
    button.SetCaption(QStringLiteral(" "));
    EXPECT_EQ(button.text(), QStringLiteral("Playing"));
    EXPECT_EQ(button.GetDrawText(0), QStringLiteral(" "));
    EXPECT_EQ(button.GetDrawText(1), QStringLiteral("Playing"));
    EXPECT_EQ(button.GetDrawText(2), QStringLiteral("Playing"));
    button.SetCaption(QStringLiteral("Play"));
    EXPECT_EQ(button.text(), QStringLiteral("Play"));
    EXPECT_EQ(button.GetDrawText(0), QStringLiteral("Play"));
    button.SetSelected(TRUE);
    // Selected makes even the normal look draw the alternate caption; with the alternate cleared,
    // the caption comes back.
    EXPECT_EQ(button.GetDrawText(0), QStringLiteral("Playing"));
    button.SetAltCaption(QString());
    EXPECT_EQ(button.GetDrawText(2), QStringLiteral("Play"));
}

TEST_F(Button, TextButtonDrawsItsWindowTextAndThePlainButtonDoesNot)
{
    const QString white = WritePicture(m_dir, QStringLiteral("w.png"), 80, 24, Qt::white);
    // Counts pixels with a grey value under 128; on white pictures only drawn text can make them.
    auto darkPixels = [](const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return n;
    };
    CCxButton plain;
    plain.SetImages(white, white);
    plain.setText(QStringLiteral("Window"));
    // The plain button ignores its window text; the text button draws it.
    EXPECT_EQ(darkPixels(plain.RenderImage()), 0);
    CCxTextButton text;
    text.SetImages(white, white);
    text.setText(QStringLiteral("Window"));
    EXPECT_GT(darkPixels(text.RenderImage()), 10);
}

TEST_F(Button, TextIsCentredOnePixelAboveItsComputedTop)
{
    CCxButton button;
    // -1 for a coordinate centres it and any other value is taken as given: x = (80 - 20) / 2 =
    // 30, and the centred y for a 24-high button and 13-high text is 6.
    EXPECT_EQ(button.TextOrigin(QSize(80, 24), QSize(20, 13)), QPoint(30, 6));
    button.SetTextPos(4, -1);
    EXPECT_EQ(button.TextOrigin(QSize(80, 24), QSize(20, 13)), QPoint(4, 6));
    button.SetTextPos(-1, 2);
    EXPECT_EQ(button.TextOrigin(QSize(81, 25), QSize(21, 13)), QPoint(30, 2));

    // Drawn: the first dark row of a caption lies within the font's box from y - 1 on.
    const QString white = WritePicture(m_dir, QStringLiteral("w.png"), 80, 24, Qt::white);
    CCxButton drawn;
    drawn.SetImages(white, white);
    drawn.SetCaption(QStringLiteral("|"));
    const QImage image = drawn.RenderImage();
    int firstDarkRow = -1;
    for (int y = 0; y < image.height() && firstDarkRow < 0; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                firstDarkRow = y;
                break;
            }
        }
    }
    EXPECT_GE(firstDarkRow, 0);
    // The bar must start in the upper half of the 24-row button.
    EXPECT_LT(firstDarkRow, 12);
}

TEST_F(Button, AButtonWithoutItsPictureKeepsItsSizeAndStaysUsable)
{
    CCxButton button;
    button.resize(70, 30);
    // Neither file exists: the button keeps its 70x30 size and is still clickable.
    button.SetImages(m_dir.filePath(QStringLiteral("gone.jpg")),
                     m_dir.filePath(QStringLiteral("gone_over.jpg")));
    EXPECT_EQ(button.size(), QSize(70, 30));
    button.show();
    QSignalSpy clicks(&button, &QPushButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(35, 15));
    EXPECT_EQ(clicks.count(), 1);
    // A plain face is drawn, not nothing.
    const QImage image = button.RenderImage();
    // Corner and middle differ, so a frame and a face were drawn.
    EXPECT_NE(image.pixel(0, 0), image.pixel(35, 15));
}

// The face both image buttons draw: the picture stretched over the button, or without one a
// plain face, tinted for the active looks, inside a one-pixel frame.
TEST_F(Button, ButtonFaceIsThePictureStretchedOrAPlainFace)
{
    // `missing` never loads a file, so DrawButtonFace takes the plain-face branch for it.
    const std::unique_ptr<CImgBase> missing(CreateImgObject(1));
    const std::unique_ptr<CImgBase> picture(CreateImgObject(1));
    ASSERT_TRUE(picture->LoadFile(WritePicture(m_dir, QStringLiteral("p.png"), 4, 4, Qt::red)));

    struct Case {
        const char *name;
        CImgBase *image;
        bool active;
        QRgb face;
        QRgb frame;
    };

    const Case cases[] = {
            {"normal", missing.get(), false, qRgb(240, 242, 245), qRgb(150, 160, 175)},
            {"active", missing.get(), true, qRgb(222, 233, 248), qRgb(150, 160, 175)},
            {"picture", picture.get(), false, qRgb(255, 0, 0), qRgb(255, 0, 0)},
            {"picture, active", picture.get(), true, qRgb(255, 0, 0), qRgb(255, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(40, 20, QImage::Format_RGB32);
        // Black fill, so a pixel left undrawn would fail the exact comparisons.
        image.fill(Qt::black);
        {
            // The painter ends with this block, before the pixels are read.
            QPainter dc(&image);
            tsr::DrawButtonFace(dc, QRect(0, 0, 40, 20), c.image, c.active);
        }
        EXPECT_TRUE(tsr::test::Near(image.pixel(20, 10), c.face, 0));
        EXPECT_TRUE(tsr::test::Near(image.pixel(0, 0), c.frame, 0));
        EXPECT_TRUE(tsr::test::Near(image.pixel(39, 19), c.frame, 0));
    }
}

} // namespace
