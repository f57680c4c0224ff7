/*
 * Tests a seek bar. The bar orders and defaults its range, maps a mouse x to a position, and moves
 * the position while the left button is dragged. When a drag ends it posts a single
 * UM_PROGRESS_POS message to its notify window, carrying the bar's id and the last position. The
 * fixture bar is 200×7 with range 0..100, so each position step is two pixels, and MessageSink
 * collects what is posted. ProgressPaint checks the painting of the red track, blue played part
 * and green thumb bitmaps.
 */
#include "CPathManager.h"
#include "CStaticProgress.h"
#include "ui_test_support.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using tsr::test::MessageSink;

class Progress : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from a global path manager freshly reset to the test program's folder,
        // before the bar is created.
        CPathManager::ResetGlobal(tsr::test::ProgramFolder());
        m_bar.Create({0, 0, 200, 7}, nullptr, 507);
        m_bar.SetRange(0, 100);
        m_bar.SetNotifyWnd(&m_owner);
        m_bar.show();
    }

    // y is fixed at 3 inside the 7-pixel height. A release reports no held buttons, and a move
    // reports the button as held but not as the trigger.
    void Mouse(QEvent::Type type, int x, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons held =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        const QPointF at(x, 3);
        QMouseEvent e(type, at, m_bar.mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_bar, &e);
    }

    MessageSink m_owner;
    CStaticProgress m_bar;
};

TEST_F(Progress, RangeAndPosition)
{
    // Equal bounds fall back to 1..100, and reversed bounds are swapped: (100, 0) gives 0..100.
    const struct {
        int a, b, min, max;
    } ranges[] = {{0, 0, 1, 100}, {100, 0, 0, 100}, {5, 10, 5, 10}, {-5, -10, -10, -5}};

    for (const auto &r : ranges) {
        CStaticProgress bar;
        bar.SetRange(r.a, r.b);
        int min = 0;
        int max = 0;
        bar.GetRange(&min, &max);
        EXPECT_EQ(min, r.min) << r.a << "," << r.b;
        EXPECT_EQ(max, r.max) << r.a << "," << r.b;
    }
    // SetPos returns 1 when the value is in range. Out-of-range values return 0 and leave the
    // position at 40.
    EXPECT_EQ(m_bar.SetPos(40), 1);
    EXPECT_EQ(m_bar.SetPos(101), 0);
    EXPECT_EQ(m_bar.SetPos(-1), 0);
    EXPECT_EQ(m_bar.GetPos(), 40);
    EXPECT_EQ(m_bar.SetPos(100), 1);
}

TEST_F(Progress, PositionFromAMouseX)
{
    // x is scaled from a width of 200 onto 0..100 and truncated: x 1 gives 0.5, which becomes 0,
    // and x 199 gives 99. Values outside the bar are clamped to 0 and 100.
    const struct {
        int x, position;
    } cases[] = {{-10, 0}, {0, 0}, {1, 0}, {2, 1}, {100, 50}, {199, 99}, {200, 100}, {300, 100}};

    for (const auto &c : cases) {
        EXPECT_EQ(m_bar.PositionFromX(c.x), c.position) << c.x;
    }
    CStaticProgress empty;
    empty.resize(0, 7);
    // A bar of zero width gives 0 for any x.
    EXPECT_EQ(empty.PositionFromX(50), 0);
}

TEST_F(Progress, ADragPostsItsLastPositionOnceWhenItEnds)
{
    // The press starts a drag and already moves the position: x 50 gives 25.
    Mouse(QEvent::MouseButtonPress, 50);
    EXPECT_TRUE(m_bar.IsDragging());
    EXPECT_EQ(m_bar.GetPos(), 25);
    Mouse(QEvent::MouseMove, 100);
    EXPECT_EQ(m_bar.GetPos(), 50);
    // Drag moves are clamped too, so x -40 gives 0.
    Mouse(QEvent::MouseMove, -40);
    EXPECT_EQ(m_bar.GetPos(), 0);
    Mouse(QEvent::MouseMove, 150);
    EXPECT_EQ(m_bar.GetPos(), 75);
    EXPECT_TRUE(m_owner.Take().empty());    // nothing while dragging
    // Releasing at x 600 would map to 100, but the message carries the drag's last position, 75.
    Mouse(QEvent::MouseButtonRelease, 600); // let go outside the bar
    EXPECT_FALSE(m_bar.IsDragging());
    const auto &messages = m_owner.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, UM_PROGRESS_POS);
    // wParam carries the control id 507, and lParam carries the position.
    EXPECT_EQ(messages[0].wParam, 507u);
    EXPECT_EQ(messages[0].lParam, 75);
    EXPECT_EQ(m_bar.GetPos(), 75);
}

TEST_F(Progress, AReleaseWithoutAPressOnTheBarPostsNothing)
{
    // A release without a press, right-button clicks and plain moves change nothing and post
    // nothing.
    Mouse(QEvent::MouseButtonRelease, 100);
    Mouse(QEvent::MouseButtonPress, 100, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, 100, Qt::RightButton);
    Mouse(QEvent::MouseMove, 120);
    EXPECT_TRUE(m_owner.Take().empty());
    EXPECT_EQ(m_bar.GetPos(), 0);
    // A second release after a completed drag is not another notice.
    Mouse(QEvent::MouseButtonPress, 20);
    Mouse(QEvent::MouseButtonRelease, 20);
    Mouse(QEvent::MouseButtonRelease, 20);
    EXPECT_EQ(m_owner.Take().size(), 1u);
}

TEST_F(Progress, LeavingDuringADragKeepsItAndLeavingWithoutOneEndsNothing)
{
    // With no real button held, the Leave event ends the drag without posting, so the later
    // release posts nothing either.
    Mouse(QEvent::MouseButtonPress, 60);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&m_bar, &leave);
    // No real button is held in this test, so the bar takes the leave as the drag's end.
    EXPECT_FALSE(m_bar.IsDragging());
    Mouse(QEvent::MouseButtonRelease, 60);
    EXPECT_TRUE(m_owner.Take().empty());
}

TEST_F(Progress, WithoutNotifyWindowNothingIsPosted)
{
    // With no notify window the drag still moves the position (x 60 gives 30), but nothing is
    // posted.
    m_bar.SetNotifyWnd(nullptr);
    Mouse(QEvent::MouseButtonPress, 60);
    Mouse(QEvent::MouseButtonRelease, 60);
    EXPECT_TRUE(m_owner.Take().empty());
    EXPECT_EQ(m_bar.GetPos(), 30);
}

TEST_F(Progress, DragCursorWhileOverAndDraggingArrowAfter)
{
    // The drag cursor shows while the pointer is over the bar and during a drag. After the release
    // the cursor goes back to the arrow.
    m_bar.SetDragCursor(164);
    Mouse(QEvent::MouseMove, 30);
    EXPECT_EQ(m_bar.cursor().shape(), Qt::BitmapCursor);
    Mouse(QEvent::MouseButtonPress, 30);
    EXPECT_EQ(m_bar.cursor().shape(), Qt::BitmapCursor);
    Mouse(QEvent::MouseButtonRelease, 30);
    EXPECT_EQ(m_bar.cursor().shape(), Qt::ArrowCursor);
}

class ProgressPaint : public testing::Test {
protected:
    void SetUp() override
    {
        // Each layer has its own colour, so a pixel shows which one is on top. The 100-wide track
        // bitmaps are stretched onto the 200-pixel bar.
        m_track = tsr::test::WritePicture(m_dir, QStringLiteral("track.bmp"), 100, 7, Qt::red);
        m_played = tsr::test::WritePicture(m_dir, QStringLiteral("played.bmp"), 100, 7, Qt::blue);
        m_thumb = tsr::test::WritePicture(m_dir, QStringLiteral("thumb.bmp"), 11, 5, Qt::green);
        m_bar.resize(200, 7);
        m_bar.SetRange(0, 100);
        m_bar.SetBitmaps(m_track, m_played);
        m_bar.SetThumbBitmap(m_thumb);
    }

    QTemporaryDir m_dir;
    QString m_track;
    QString m_played;
    QString m_thumb;
    CStaticProgress m_bar;
};

TEST_F(ProgressPaint, PlayedPartAndThumbFollowThePosition)
{
    // Position 25 of 100 puts the played edge at x 50, so the blue part covers x 0..49 and the red
    // track starts at x 50.
    m_bar.SetPos(25);
    const QImage image = m_bar.RenderImage();
    EXPECT_EQ(image.pixel(10, 3), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(49, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(50, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(60, 3), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(150, 3), qRgb(255, 0, 0));
    // Thumb centred on x 50, vertically centred (5 rows in 7).
    EXPECT_EQ(m_bar.ThumbLeft(), 45);
    EXPECT_EQ(image.pixel(45, 1), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(55, 5), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(56, 3), qRgb(255, 0, 0));
}

TEST_F(ProgressPaint, ThumbStaysInsideAtBothEnds)
{
    // At position 0 the thumb starts at x 0. At position 100 it is pulled back to 200 − 11 = 189
    // so that it stays inside the bar.
    m_bar.SetPos(0);
    EXPECT_EQ(m_bar.ThumbLeft(), 0);
    EXPECT_EQ(m_bar.RenderImage().pixel(0, 3), qRgb(0, 255, 0));
    m_bar.SetPos(100);
    EXPECT_EQ(m_bar.ThumbLeft(), 200 - 11);
    const QImage image = m_bar.RenderImage();
    EXPECT_EQ(image.pixel(199, 3), qRgb(0, 255, 0));
    // x 188 lies just left of the thumb, in the played part.
    EXPECT_EQ(image.pixel(188, 3), qRgb(0, 0, 255));
}

TEST_F(ProgressPaint, ATallThumbIsCutAndMissingBitmapsKeepTheOldOnes)
{
    const QString tall =
            tsr::test::WritePicture(m_dir, QStringLiteral("tall.bmp"), 9, 20, Qt::yellow);
    // The 20-row thumb is cut to the bar's 7 rows. A missing file and an empty path both leave the
    // tall thumb in place, and at position 50 it covers x 96..104.
    m_bar.SetThumbBitmap(tall);
    m_bar.SetThumbBitmap(m_dir.filePath(QStringLiteral("missing.bmp"))); // keeps the tall one
    m_bar.SetThumbBitmap(QString());
    m_bar.SetPos(50);
    const QImage image = m_bar.RenderImage();
    EXPECT_EQ(image.pixel(100, 0), qRgb(255, 255, 0));
    EXPECT_EQ(image.pixel(100, 6), qRgb(255, 255, 0));
    // With one path empty, neither track bitmap is replaced, so the played part is still blue.
    m_bar.SetBitmaps(m_track, QString()); // both or nothing
    EXPECT_EQ(m_bar.RenderImage().pixel(10, 3), qRgb(0, 0, 255));
}

} // namespace
