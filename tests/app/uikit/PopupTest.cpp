/*
 * Drives CDlgPopupBase and its title and bottom bars as real widgets, using the theme held by the
 * global CPathManager. The fixture resets that global to the program folder before and after each
 * test, so the test that switches to a flat theme leaves no trace. Tests read bar geometry and
 * masks after show, and render images to sample colours. They also run DoModal with a zero-delay
 * timer that clicks or types inside its event loop, and feed mouse events directly to check
 * dragging.
 */
#include "CCxButton.h"
#include "CDlgPopupBase.h"
#include "CPathManager.h"
#include "CWndPopoTitle.h"
#include "ui_color.h"
#include "ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class Popup : public testing::Test {
protected:
    // Restoring in TearDown matters because RoundedUnlessTheThemeIsFlat points the global at a
    // temporary folder that is deleted when that test ends.
    void SetUp() override { CPathManager::ResetGlobal(tsr::test::ProgramFolder()); }

    void TearDown() override { CPathManager::ResetGlobal(tsr::test::ProgramFolder()); }

    // Sends one mouse event straight to the widget, with LeftButton as the causing button and held
    // as the buttons down. Local and global positions are set separately, as during a drag.
    static void Mouse(QWidget *w, QEvent::Type type, QPoint local, QPoint global,
                      Qt::MouseButtons held)
    {
        QMouseEvent e(type, QPointF(local), QPointF(global), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
};

// Counts OnCancel calls and still forwards them, so the dialog closes as usual. The paint hook
// records that it ran and fills a red square at 100,100.
class CancelCounting : public CDlgPopupBase {
public:
    CancelCounting()
        : CDlgPopupBase(177)
    {}

    int cancels = 0;
    bool painted = false;

    void OnCancel() override
    {
        ++cancels;
        CDlgPopupBase::OnCancel();
    }

    void OnPopupPaint(QPainter &dc) override
    {
        painted = true;
        dc.fillRect(QRect(100, 100, 10, 10), Qt::red);
    }
};

TEST_F(Popup, BarsLieAlongTheTopAndBottomInsideTheFrame)
{
    CDlgPopupBase popup(177);
    popup.resize(400, 200);
    popup.show(); // a hidden window lays out when it is shown
    ASSERT_NE(popup.GetTitleBar(), nullptr);
    ASSERT_NE(popup.GetBottomBar(), nullptr);
    // The bars sit inside a one-pixel frame: both are 398 wide at x 1, with the title 30 high at y
    // 1 and the bottom bar 10 high at y 200-1-10 = 189.
    EXPECT_EQ(popup.GetTitleBar()->geometry(), QRect(1, 1, 398, 30));
    EXPECT_EQ(popup.GetBottomBar()->geometry(), QRect(1, 189, 398, 10));
    EXPECT_FALSE(popup.GetTitleBar()->IsBottomBar());
    EXPECT_TRUE(popup.GetBottomBar()->IsBottomBar());
    EXPECT_EQ(popup.GetBottomBar()->GetCloseButton(), nullptr);

    const CCxButton *close = popup.GetTitleBar()->GetCloseButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(tsr::GetDlgCtrlID(close), CWndPopoTitle::kCloseButtonId);
    // The close button takes the exit picture's size and sits 5 pixels from the bar's right end
    // and 4 from its top.
    const QSize picture =
            QImageReader(CPathManager::GetThemeFolder() + QStringLiteral("dlg_btn_exit.jpg"))
                    .size();
    EXPECT_EQ(close->size(), picture);
    EXPECT_EQ(close->pos(), QPoint(398 - picture.width() - 5, 4));
}

TEST_F(Popup, FrameAndInnerColoursAndThePaintHook)
{
    CancelCounting popup;
    popup.resize(300, 150);
    // The popup is rendered without being shown. Column 0 is frame and 150,75 is inner area, while
    // row 145 lies in the bottom 10 rows, which take the frame colour too.
    const QImage image = popup.RenderImage();
    const CPathManager &theme = CPathManager::Global();
    EXPECT_EQ(image.pixel(0, 75), tsr::ColorFromRef(theme.m_dwRGBDlgPopupBase).rgb());
    EXPECT_EQ(image.pixel(150, 75), tsr::ColorFromRef(theme.m_dwRGBDlgPopupBaseBK).rgb());
    EXPECT_EQ(image.pixel(150, 145), tsr::ColorFromRef(theme.m_dwRGBDlgPopupBase).rgb());
    EXPECT_TRUE(popup.painted);
    // The red square from OnPopupPaint shows the hook's output reaches the rendered image.
    EXPECT_EQ(image.pixel(105, 105), qRgb(255, 0, 0));
}

TEST_F(Popup, RoundedUnlessTheThemeIsFlat)
{
    {
        CDlgPopupBase popup(177);
        popup.resize(300, 150);
        popup.show();
        // The title bar is cut only at its top corners and the bottom bar only at its bottom ones,
        // so their masks keep 0,29 and 0,0 respectively.
        EXPECT_FALSE(popup.mask().isEmpty());
        EXPECT_FALSE(popup.mask().contains(QPoint(0, 0)));
        EXPECT_TRUE(popup.mask().contains(QPoint(150, 75)));
        EXPECT_FALSE(popup.GetTitleBar()->mask().contains(QPoint(0, 0)));
        EXPECT_TRUE(popup.GetTitleBar()->mask().contains(QPoint(0, 29)));
        EXPECT_FALSE(popup.GetBottomBar()->mask().contains(QPoint(0, 9)));
        EXPECT_TRUE(popup.GetBottomBar()->mask().contains(QPoint(0, 0)));
    }
    QTemporaryDir flat;
    QDir(flat.path()).mkpath(QStringLiteral("Theme/Default"));
    QFile colors(flat.filePath(QStringLiteral("Theme/Default/color_config.ini")));
    ASSERT_TRUE(colors.open(QIODevice::WriteOnly));
    colors.write("[COLOR]\r\nm_nFlatDesign=0,0,1\r\n");
    colors.close();
    // With a flat theme, neither the popup nor either bar gets a mask.
    CPathManager::ResetGlobal(flat.path() + QLatin1Char('/'));
    CDlgPopupBase popup(177);
    popup.resize(300, 150);
    popup.show();
    EXPECT_TRUE(popup.mask().isEmpty());
    EXPECT_TRUE(popup.GetTitleBar()->mask().isEmpty());
    EXPECT_TRUE(popup.GetBottomBar()->mask().isEmpty());
}

TEST_F(Popup, TitleBarShowsTheWindowTextOnlyWhenThereIsOne)
{
    CDlgPopupBase popup(177);
    popup.resize(400, 120);
    // True when pixels 10..289 of a row all match pixel 10, meaning no text in that stretch.
    auto rowIsPlain = [](const QImage &image, int y) {
        for (int x = 10; x < 290; ++x) {
            if (image.pixel(x, y) != image.pixel(10, y)) {
                return false;
            }
        }
        return true;
    };
    // Rows 4..25 of the 30-high bar stay plain with no window title; setting one must change at
    // least one of those rows.
    const QImage empty = popup.GetTitleBar()->RenderImage();
    for (int y = 4; y < 26; ++y) {
        EXPECT_TRUE(rowIsPlain(empty, y)) << y;
    }
    popup.setWindowTitle(QStringLiteral("Configuration"));
    const QImage titled = popup.GetTitleBar()->RenderImage();
    bool anyText = false;
    for (int y = 4; y < 26; ++y) {
        anyText = anyText || !rowIsPlain(titled, y);
    }
    EXPECT_TRUE(anyText);
}

TEST_F(Popup, CloseButtonCancelsAModalPopup)
{
    CancelCounting popup;
    popup.resize(300, 150);
    // The timer fires inside DoModal's event loop, so the click reaches the shown popup and its
    // cancel ends the loop.
    QTimer::singleShot(0, [&popup] {
        QTest::mouseClick(popup.GetTitleBar()->GetCloseButton(), Qt::LeftButton);
    });
    EXPECT_EQ(popup.DoModal(), IDCANCEL);
    EXPECT_EQ(popup.cancels, 1);
    EXPECT_FALSE(popup.isVisible());
}

TEST_F(Popup, EscapeAndEnterEndWithCancelAndOk)
{
    CancelCounting popup;
    popup.resize(300, 150);
    QTimer::singleShot(0, [&popup] { QTest::keyClick(&popup, Qt::Key_Escape); });
    EXPECT_EQ(popup.DoModal(), IDCANCEL);
    // The same popup runs modal twice. Accepting does not go through OnCancel, so the count stays
    // at the 1 from Escape.
    QTimer::singleShot(0, [&popup] { popup.accept(); });
    EXPECT_EQ(popup.DoModal(), IDOK);
    EXPECT_EQ(popup.cancels, 1);
}

TEST_F(Popup, DraggingTheTitleBarOrAFreePointMovesThePopup)
{
    CDlgPopupBase popup(177);
    popup.setGeometry(100, 100, 300, 150);
    popup.show();
    const QPoint start = popup.pos();
    CWndPopoTitle *bar = popup.GetTitleBar();
    const QPoint g0 = bar->mapToGlobal(QPoint(50, 15));
    // Only the global position changes between events, and the popup follows the global delta:
    // 30,20 while dragging and 40,20 at the release.
    Mouse(bar, QEvent::MouseButtonPress, QPoint(50, 15), g0, Qt::LeftButton);
    EXPECT_TRUE(bar->IsDragging());
    Mouse(bar, QEvent::MouseMove, QPoint(50, 15), g0 + QPoint(30, 20), Qt::LeftButton);
    EXPECT_EQ(popup.pos(), start + QPoint(30, 20));
    Mouse(bar, QEvent::MouseButtonRelease, QPoint(50, 15), g0 + QPoint(40, 20), Qt::NoButton);
    EXPECT_FALSE(bar->IsDragging());
    EXPECT_EQ(popup.pos(), start + QPoint(40, 20));

    // The client area works as a caption.
    const QPoint at = popup.pos();
    const QPoint g1 = popup.mapToGlobal(QPoint(150, 80));
    // Pressing on a free point of the popup itself drags it the same way.
    Mouse(&popup, QEvent::MouseButtonPress, QPoint(150, 80), g1, Qt::LeftButton);
    Mouse(&popup, QEvent::MouseMove, QPoint(150, 80), g1 + QPoint(-10, 5), Qt::LeftButton);
    Mouse(&popup, QEvent::MouseButtonRelease, QPoint(150, 80), g1 + QPoint(-10, 5), Qt::NoButton);
    EXPECT_EQ(popup.pos(), at + QPoint(-10, 5));
    popup.hide();
}

TEST_F(Popup, StaticTextsTakeTheThemeBackgroundAndEditBoxesKeepTheirs)
{
    CDlgPopupBase popup(177);
    popup.resize(300, 150);
    auto *label = new QLabel(QStringLiteral("Name"), &popup);
    auto *edit = new QLineEdit(&popup);
    edit->setReadOnly(true);
    const QPalette before = edit->palette();
    popup.show();
    // Lets queued events run after show, before the palettes are read.
    QCoreApplication::processEvents();
    // The label is filled with the control background colour, while the read-only edit keeps its
    // own palette and no fill.
    EXPECT_TRUE(label->autoFillBackground());
    EXPECT_EQ(label->palette().color(QPalette::Window),
              tsr::ColorFromRef(CPathManager::Global().m_dwRGBDlgPopupBaseCtrlBK));
    EXPECT_FALSE(edit->autoFillBackground());
    EXPECT_EQ(edit->palette().color(QPalette::Base), before.color(QPalette::Base));
    popup.hide();
}

TEST_F(Popup, MoveToKeepsTheSize)
{
    CDlgPopupBase popup(177);
    popup.setGeometry(10, 10, 300, 150);
    popup.MoveTo(40, 50);
    EXPECT_EQ(popup.geometry(), QRect(40, 50, 300, 150));
    // The template id passed to the constructor is kept as given.
    EXPECT_EQ(popup.GetTemplateId(), 177u);
}

} // namespace
