// The recording strip and its manager: the items drawn into the strip picture (the thumbnails'
// pixels and the texts where the cells lie), scrolling by wheel and slider, the messages of a
// selection, a double click and a right click, and what a strip without items or a short strip
// does.
#include "CLanguage.h"
#include "CPathManager.h"
#include "CWndPicker.h"
#include "CWndPickerManager.h"
#include "PortWidget.h"
#include "ui_color.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>

namespace {

using tsr::test::MessageSink;
using tsr::test::Near;
using tsr::test::ProgramFolder;

QRgb rgbOf(COLORREF c)
{
    return tsr::ColorFromRef(c).rgb();
}

// Distinct thumbnail colours, one per item.
QColor colourOf(int i)
{
    return QColor::fromHsv((i * 47) % 360, 200, 220);
}

void wheel(QWidget *widget, const QPoint &at, int delta)
{
    QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

void deliverPosted()
{
    QCoreApplication::sendPostedEvents(nullptr, tsr::UiMessageEvent::EventType());
}

// The manager as the video page makes it: vertical, 102 x 484, the slider at its right. Its strip
// is 90 wide while the slider shows: cells 90 x 65 (picture 49 high, text 16) at a pitch of 67,
// a viewport of 436 from y = 24.
class Picker : public testing::Test {
protected:
    static constexpr int kCellHeight = 65;
    static constexpr int kPitch = 67;
    static constexpr int kViewport = 436;

    Picker()
    {
        CPathManager::ResetGlobal(ProgramFolder());
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        m_manager.Create(tsr::MakeRect(0, 0, 102, 484), nullptr, 404, 0);
        m_manager.SetVertical(TRUE);
        m_manager.SetTarget(&m_main, UM_PICKER_PLAY);
        m_manager.SetMainWindow(&m_main);
        m_manager.SetSelectionHook([this](int index) { m_selections.push_back(index); });
        m_manager.show();
    }

    // Items with coloured BMP thumbnails; group index 10 + i, extra value i.
    void fill(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString path = tsr::test::WritePicture(m_dir, QStringLiteral("p%1.bmp").arg(i),
                                                         176, 99, colourOf(i));
            m_manager.AddItem(PICKER_ITEM{
                    path, QStringLiteral("10:%1:00").arg(i, 2, 10, QLatin1Char('0')), 10 + i, i});
        }
        m_manager.Reload();
    }

    CWndPicker &strip() { return m_manager.GetPicker(); }

    // Centre of an item's picture in the strip's client area at the current offset.
    QPoint pictureCentre(int index) { return strip().ItemRect(index).topLeft() + QPoint(45, 24); }

    QTemporaryDir m_dir;
    MessageSink m_main;
    std::vector<int> m_selections;
    CWndPickerManager m_manager;
};

TEST_F(Picker, DrawsEachThumbnailWithItsTimeInTheCellsOfTheViewport)
{
    fill(12);
    EXPECT_EQ(strip().geometry(), QRect(0, 0, 90, 484));
    EXPECT_EQ(strip().GetItemSize(), QSize(90, kCellHeight));
    EXPECT_EQ(tsr::ToQRect(strip().GetImageRect()), QRect(1, 0, 88, 49));
    EXPECT_EQ(tsr::ToQRect(strip().GetViewport()), QRect(0, 24, 90, kViewport));
    EXPECT_EQ(strip().GetStripLength(), 12 * kPitch - 2);

    const QImage shot = strip().grab().toImage();
    // Items 0 .. 5 lie wholly inside the viewport; each picture sits 1 pixel right of its cell.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const int top = 24 + i * kPitch;
        EXPECT_TRUE(Near(shot.pixel(45, top + 24), colourOf(i).rgb()));
        EXPECT_TRUE(Near(shot.pixel(2, top + 24), colourOf(i).rgb()));
        // The time text: dark pixels in the text band under the picture.
        int dark = 0;
        for (int y = top + 49; y < top + kCellHeight; ++y) {
            for (int x = 2; x < 60; ++x) {
                dark += qGray(shot.pixel(x, y)) < 120 ? 1 : 0;
            }
        }
        EXPECT_GT(dark, 10);
    }
    // The free ends show the background only; item 0 is outlined red (selected).
    EXPECT_EQ(shot.pixel(45, 10), rgbOf(CWndPicker::kBackColour));
    EXPECT_EQ(shot.pixel(45, 484 - 10), rgbOf(CWndPicker::kBackColour));
    EXPECT_EQ(shot.pixel(40, 24), rgbOf(CWndPicker::kSelectedOutline));
    EXPECT_EQ(shot.pixel(40, 24 + kPitch), rgbOf(CWndPicker::kCellOutline));

    // Twelve cells of 65 in a viewport of 436: the slider shows with that share as its thumb.
    EXPECT_DOUBLE_EQ(strip().GetThumbRatio(), 436.0 / 65.0 / 12.0);
    EXPECT_TRUE(m_manager.IsSliderShown());
    EXPECT_TRUE(m_manager.GetSlider().isVisible());
    EXPECT_EQ(m_manager.GetSlider().geometry(), QRect(92, 24, 8, kViewport));
}

TEST_F(Picker, LaysAHorizontalStripOutAlongItsWidth)
{
    m_manager.SetVertical(FALSE);
    m_manager.resize(400, 100);
    fill(6);
    // 88 high: pictures 128 x 72 in cells of 130 x 88, pitch 131, 24 free at the left and right.
    EXPECT_EQ(strip().geometry(), QRect(0, 0, 400, 88));
    EXPECT_EQ(strip().GetItemSize(), QSize(130, 88));
    EXPECT_EQ(tsr::ToQRect(strip().GetImageRect()), QRect(1, 0, 128, 72));
    EXPECT_EQ(tsr::ToQRect(strip().GetTextRect()), QRect(1, 72, 128, 16));
    EXPECT_EQ(tsr::ToQRect(strip().GetViewport()), QRect(24, 0, 352, 88));
    EXPECT_EQ(strip().GetStripLength(), 6 * 131 - 1);
    EXPECT_TRUE(m_manager.IsSliderShown());
    EXPECT_EQ(m_manager.GetSlider().geometry(), QRect(24, 90, 352, 8));

    const QImage shot = strip().grab().toImage();
    // Pictures sit 2 pixels below their cell's top.
    EXPECT_EQ(shot.pixel(24 + 60, 1), rgbOf(CWndPicker::kBackColour));
    EXPECT_TRUE(Near(shot.pixel(24 + 60, 2), colourOf(0).rgb()));
    EXPECT_TRUE(Near(shot.pixel(24 + 131 + 60, 40), colourOf(1).rgb()));

    wheel(&strip(), QPoint(100, 40), -120);
    EXPECT_EQ(strip().GetScrollOffset(), 40);
    QTest::mouseClick(&strip(), Qt::LeftButton, Qt::NoModifier, QPoint(24 + 131 * 2 - 40 + 5, 40));
    EXPECT_EQ(strip().GetSelected(), 2);
}

TEST_F(Picker, AStripWithoutItemsOrShorterThanTheViewportShowsBackgroundAndNoSlider)
{
    m_manager.GetSlider().SetRange(0, 33);
    m_manager.Reload();
    EXPECT_EQ(m_manager.GetSlider().GetMax(), 33); // no items: the range is left alone
    EXPECT_FALSE(m_manager.IsSliderShown());
    const QImage empty = strip().grab().toImage();
    for (const QPoint at : {QPoint(5, 5), QPoint(45, 60), QPoint(80, 400)}) {
        EXPECT_EQ(empty.pixel(at), rgbOf(CWndPicker::kBackColour));
    }
    // A double click on nothing plays nothing.
    QTest::mouseDClick(&strip(), Qt::LeftButton, Qt::NoModifier, QPoint(45, 60));
    deliverPosted();
    EXPECT_TRUE(m_main.Take().empty());

    fill(3);
    EXPECT_FALSE(m_manager.IsSliderShown());
    EXPECT_DOUBLE_EQ(strip().GetThumbRatio(), 1.0);
    EXPECT_FALSE(strip().ScrollTo(50));
    wheel(&strip(), QPoint(45, 100), -120);
    EXPECT_EQ(strip().GetScrollOffset(), 0);
    // Without the slider the strip takes the manager's width less 2.
    EXPECT_EQ(strip().width(), 100);
}

TEST_F(Picker, WheelScrollsFortyPixelsAStepAndReportsTheVisibleItems)
{
    // A strip of its own, so the position message reaches the test.
    CWndPicker own;
    MessageSink notify;
    own.SetVertical(TRUE);
    own.Create(tsr::MakeRect(0, 0, 90, 484), nullptr, 602, 0);
    own.SetNotify(&notify, UM_PICKER_DBLCLK, UM_PICKER_SELCHANGE, UM_PICKER_RANGE);
    for (int i = 0; i < 12; ++i) {
        own.AddItem(PICKER_ITEM{QString(), QString::number(i), i, 0});
    }
    own.LoadItems();
    own.show();
    const int end = 12 * kPitch - 2 - kViewport; // 366

    struct Case {
        const char *name;
        int startOffset;
        int delta;
        int offset;
        WPARAM first;
        LPARAM last;
    };

    const Case cases[] = {
            {"down from the top", 0, -120, 40, 40 / 65 + 2, (436 + 40) / 65},
            {"up at the top: no move, still reported", 0, 120, 0, 1, 436 / 65},
            {"down at the end: no move, still reported", end, -120, end, end / 65 + 2,
             (436 + end) / 65},
            {"up near the top stops at 0", 30, 120, 0, 1, 436 / 65},
            {"onto an item boundary", 90, -120, 130, 130 / 65 + 1, (436 + 130) / 65},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        own.ScrollTo(c.startOffset);
        notify.messages.clear();
        wheel(&own, QPoint(45, 200), c.delta);
        EXPECT_EQ(own.GetScrollOffset(), c.offset);
        const auto &m = notify.Take();
        ASSERT_EQ(m.size(), 1U);
        EXPECT_EQ(m[0].message, UM_PICKER_RANGE);
        EXPECT_EQ(m[0].wParam, c.first);
        EXPECT_EQ(m[0].lParam, c.last);
    }

    // The scrolled strip shows item 2 at the top of the viewport (offset 130 = 2 * 65).
    own.ScrollTo(2 * kPitch);
    const QImage shot = own.grab().toImage();
    EXPECT_EQ(shot.pixel(40, 24), rgbOf(CWndPicker::kCellOutline));
}

TEST_F(Picker, WheelMovesTheSliderAndTheSliderScrollsTheStrip)
{
    fill(12);
    CWndPickerSlider &slider = m_manager.GetSlider();
    // 436 / 66 = 6 items a page: the slider runs 0 .. 6.
    EXPECT_EQ(slider.GetMax(), 12 - 6);

    wheel(&strip(), QPoint(45, 100), -120);
    deliverPosted();
    EXPECT_EQ(strip().GetScrollOffset(), 40);
    EXPECT_EQ(slider.GetPos(), 2);

    // Pressing the slider's far end brings the last item into view.
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(4, slider.height() - 2));
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(4, slider.height() - 2));
    deliverPosted();
    EXPECT_EQ(strip().GetScrollOffset(), 12 * kPitch - 2 - kViewport);
    const QImage end = strip().grab().toImage();
    EXPECT_TRUE(Near(end.pixel(45, 484 - 24 - kCellHeight + 24), colourOf(11).rgb()));

    // And its top end the first.
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(4, 1));
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(4, 1));
    deliverPosted();
    EXPECT_EQ(strip().GetScrollOffset(), 0);
}

TEST_F(Picker, ClicksSelectDoubleClickPlaysTheGroupRightClickAsksForTheMenu)
{
    fill(12);
    // A press selects the item under the mouse and reports it.
    QTest::mouseClick(&strip(), Qt::LeftButton, Qt::NoModifier, pictureCentre(2));
    deliverPosted();
    EXPECT_EQ(strip().GetSelected(), 2);
    EXPECT_EQ(m_selections, std::vector<int>({2}));
    const QImage shot = strip().grab().toImage();
    EXPECT_EQ(shot.pixel(40, strip().ItemRect(2).top()), rgbOf(CWndPicker::kSelectedOutline));
    // Item 0 keeps the dark outline of the hovered item (the mouse has not moved yet).
    EXPECT_EQ(shot.pixel(40, 24), rgbOf(CWndPicker::kHoverOutline));

    // Selecting it again, or an item that does not exist, says nothing.
    m_manager.Select(2);
    m_manager.Select(12);
    m_manager.Select(-1);
    deliverPosted();
    EXPECT_EQ(m_selections.size(), 1U);

    // A double click (press, release, double click) plays the group of the item: its group
    // index and extra value.
    QTest::mouseClick(&strip(), Qt::LeftButton, Qt::NoModifier, pictureCentre(4));
    QTest::mouseDClick(&strip(), Qt::LeftButton, Qt::NoModifier, pictureCentre(4));
    deliverPosted();
    auto messages = m_main.Take();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].message, UM_PICKER_PLAY);
    EXPECT_EQ(messages[0].wParam, 14U);
    EXPECT_EQ(messages[0].lParam, 4);
    m_main.messages.clear();

    // A press on the item cut by the viewport's bottom scrolls it fully into view.
    const int cut = 6; // cell 426 .. 491 against a viewport ending at 460
    QTest::mouseClick(&strip(), Qt::LeftButton, Qt::NoModifier, QPoint(45, 24 + cut * kPitch + 5));
    EXPECT_EQ(strip().GetSelected(), cut);
    EXPECT_EQ(strip().GetScrollOffset(), cut * kPitch + kCellHeight - kViewport);

    // A right click selects and asks the main window for the group menu of that item.
    QTest::mouseClick(&strip(), Qt::RightButton, Qt::NoModifier, pictureCentre(3));
    deliverPosted();
    EXPECT_EQ(strip().GetSelected(), 3);
    messages = m_main.Take();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].message, UM_GROUP_MENU);
    EXPECT_EQ(messages[0].wParam, 3U);

    // In the free end nothing happens.
    m_main.messages.clear();
    QTest::mouseClick(&strip(), Qt::RightButton, Qt::NoModifier, QPoint(45, 8));
    QTest::mouseClick(&strip(), Qt::LeftButton, Qt::NoModifier, QPoint(45, 480));
    deliverPosted();
    EXPECT_EQ(strip().GetSelected(), 3);
    EXPECT_TRUE(m_main.Take().empty());
}

TEST_F(Picker, PlayRequestsReachAPlatformWindowByItsId)
{
    fill(4);
    tsr::PortWidget mainWindow;
    std::vector<std::pair<quint32, quintptr>> received;
    QObject::connect(&mainWindow, &tsr::PortWidget::messagePosted,
                     [&received](quint32 message, quintptr wParam, qintptr) {
                         received.emplace_back(message, wParam);
                     });
    m_manager.SetTarget(mainWindow.hwnd(), UM_PICKER_PLAY);
    m_manager.SetMainWindow(mainWindow.hwnd());
    QTest::mouseClick(&strip(), Qt::LeftButton, Qt::NoModifier, pictureCentre(1));
    QTest::mouseDClick(&strip(), Qt::LeftButton, Qt::NoModifier, pictureCentre(1));
    deliverPosted(); // the manager relays the double click
    QTest::mouseClick(&strip(), Qt::RightButton, Qt::NoModifier, pictureCentre(1));
    QCoreApplication::sendPostedEvents();
    const std::vector<std::pair<quint32, quintptr>> expected = {{UM_PICKER_PLAY, 11U},
                                                                {UM_GROUP_MENU, 1U}};
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(m_main.Take().empty());
}

TEST_F(Picker, AStripTooLongToDrawShowsNothingAndStaysUsable)
{
    for (int i = 0; i < 20000; ++i) {
        m_manager.AddItem(PICKER_ITEM{QString(), QString::number(i), i, 0});
    }
    m_manager.Reload();
    EXPECT_TRUE(strip().GetStripPicture().isNull());
    EXPECT_EQ(strip().GetStripLength(), 0);
    EXPECT_EQ(strip().grab().toImage().pixel(45, 100), rgbOf(CWndPicker::kBackColour));
    wheel(&strip(), QPoint(45, 100), -120);
    QTest::mouseClick(&strip(), Qt::LeftButton, Qt::NoModifier, QPoint(45, 100));
    EXPECT_EQ(strip().GetScrollOffset(), 0);
    EXPECT_EQ(strip().GetSelected(), 1);
}

TEST_F(Picker, RightClickBelowTheLastItemAsksForNothing)
{
    fill(3);
    QTest::mouseClick(&strip(), Qt::RightButton, Qt::NoModifier, QPoint(45, 24 + 4 * kPitch));
    deliverPosted();
    EXPECT_EQ(strip().GetSelected(), 0);
    EXPECT_TRUE(m_main.Take().empty());
}

TEST_F(Picker, HoverOutlinesTheItemUnderTheMouse)
{
    fill(12);
    QTest::mouseMove(&strip(), pictureCentre(1));
    EXPECT_EQ(strip().GetHovered(), 1);
    const QImage shot = strip().grab().toImage();
    EXPECT_EQ(shot.pixel(40, 24 + kPitch), rgbOf(CWndPicker::kHoverOutline));
    EXPECT_EQ(shot.pixel(40, 24 + 2 * kPitch), rgbOf(CWndPicker::kCellOutline));
}

TEST_F(Picker, ClearKeepsOrResetsTheSelectionAndOffset)
{
    fill(12);
    strip().ScrollTo(100);
    m_manager.Clear(0); // item 0 selected: the offset stays until the next scroll
    EXPECT_EQ(strip().GetItemCount(), 0);
    EXPECT_FALSE(strip().IsLoaded());
    EXPECT_EQ(strip().GetScrollOffset(), 100);
    EXPECT_EQ(m_manager.GetSlider().GetMax(), 100);
    EXPECT_DOUBLE_EQ(m_manager.GetSlider().GetThumbRatio(), 0.5);

    fill(12);
    m_manager.Select(8);
    m_manager.Clear(8); // keeps item 8
    EXPECT_EQ(strip().GetSelected(), 8);
    m_manager.Clear(7); // fewer than 8 kept: back to the start
    EXPECT_EQ(strip().GetSelected(), 0);
    EXPECT_EQ(strip().GetScrollOffset(), 0);
    EXPECT_EQ(strip().GetHovered(), 0);
    EXPECT_EQ(strip().GetItem(0).nIndex, -1);
}

} // namespace
