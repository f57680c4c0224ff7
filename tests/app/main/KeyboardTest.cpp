// The program's main window used by keyboard alone: Tab moves a ring that shows where the keyboard
// is through the controls of the file page and the video page; the arrows move between groups in
// the preview cells, the file list and the recording strip, Return plays the group there and
// presses a focused button; elsewhere the arrows stay play keys.

#include "CButtonSTEX.h"
#include "CCxMorvelButton.h"
#include "CDlgCtrlBar.h"
#include "CDlgFileList.h"
#include "CDlgFileType.h"
#include "CDlgMsgTip.h"
#include "CDlgPanelFile.h"
#include "CDlgPanelVideo.h"
#include "CDlgPopupBase.h"
#include "CDlgPreview.h"
#include "CDlgTop.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CStaticProgress.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "CWndPicker.h"
#include "CWndPickerManager.h"
#include "CWndPreview.h"
#include "FocusRing.h"
#include "TempDir.h"
#include "main_window_fixture.h"
#include "playback_support.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
using tsr::test::ProgramFolder;
using tsr::test::qpath;
using tsr::test::waitFor;
using tsr::test::writeAviCard;

namespace {

const testing::Environment *const kEngine = tsr::test::AddEngineEnvironment();

class Keyboard : public tsr::test::MainWindowFixture {
protected:
    Keyboard()
        : MainWindowFixture(4)
    {}

    // The program's main window shown and active, with a card of ten groups (two preview
    // pages) searched and its previews made.
    bool showCard(CTessaroDlg &w)
    {
        const fs::path card = m_dir.path() / "card";
        writeAviCard(card,
                     {"100000", "100100", "100200", "100300", "100400", "100500", "100600",
                      "100700", "100800", "100900"},
                     4, 1);
        w.resize(1280, 900);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w) || w.StartSearch(qpath(card), TRUE) != 1) {
            return false;
        }
        QApplication::setActiveWindow(&w);
        return waitFor(
                [&] {
                    return !w.IsSearchRunning() && !w.IsPreviewRunning() && !w.IsLoadingShown() &&
                           w.IsFilePageEnabled() && !w.GetPreview()->IsThreadRunning() &&
                           QApplication::activeWindow() == &w;
                },
                30000);
    }

    static void press(CTessaroDlg &w, int key)
    {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : &w, static_cast<Qt::Key>(key));
    }

    // The ring is around the focused control, and drawn: its edges show in the window's pixels.
    static void expectRingAroundFocus(CTessaroDlg &w)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        const tsr::FocusRing &ring = *w.GetFocusRing();
        ASSERT_EQ(ring.GetTarget(), focus) << focus->metaObject()->className();
        const QRect shown = ring.GetShownRect();
        const QRect control(focus->mapTo(&w, QPoint(0, 0)), focus->size());
        EXPECT_TRUE(shown.contains(control.intersected(w.rect()).adjusted(1, 1, -1, -1)));
        const QImage image = w.grab().toImage();
        const QColor orange(0xff, 0x8c, 0x00);
        for (const QPoint &at :
             {QPoint(shown.center().x(), shown.top()), QPoint(shown.center().x(), shown.bottom()),
              QPoint(shown.left(), shown.center().y()),
              QPoint(shown.right(), shown.center().y())}) {
            EXPECT_EQ(image.pixelColor(at), orange)
                    << focus->metaObject()->className() << " at " << at.x() << "," << at.y();
        }
    }

    // Presses Tab until found() holds for the focused control, at most presses times; every
    // control reached shows the ring. Answers whether it was found.
    static bool tabTo(CTessaroDlg &w, const std::function<bool(QWidget *)> &found,
                      std::set<std::string> *passed = nullptr, int presses = 80)
    {
        for (int i = 0; i < presses; ++i) {
            press(w, Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            if (focus == nullptr || focus->window() != &w) {
                ADD_FAILURE() << "Tab left the window";
                return false;
            }
            expectRingAroundFocus(w);
            if (passed != nullptr) {
                passed->insert(focus->metaObject()->className());
            }
            if (found(focus)) {
                return true;
            }
        }
        return false;
    }

    // The keyboard is on the play area's control bar, and the ring shows it there.
    static void expectKeyboardOnControlBar(CTessaroDlg &w)
    {
        CDlgCtrlBar *bar = w.GetVideo()->CtrlBar();
        ASSERT_TRUE(waitFor(
                [&] {
                    QWidget *focus = QApplication::focusWidget();
                    return focus != nullptr && focus->parentWidget() == bar;
                },
                3000))
                << (QApplication::focusWidget() != nullptr
                            ? QApplication::focusWidget()->metaObject()->className()
                            : "no focus");
        expectRingAroundFocus(w);
    }

    static bool playing(CDlgVideo &video, int index)
    {
        return waitFor([&] { return video.GetCurrentIndex() == index && video.IsGroupOpen(); },
                       15000);
    }
};

TEST_F(Keyboard, TheFilePagesPreviewsAndFileListPlayTheGroupChosenByKeys)
{
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showCard(w));
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 10u);
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    ASSERT_TRUE(waitFor([&] { return w.GetFilePage()->isVisible(); }, 3000));
    EXPECT_EQ(w.GetFocusRing()->GetTarget(), nullptr) << "no ring before a key";

    // Tab passes the filter panel's buttons on its way to the selected preview cell.
    CDlgPreview &preview = *w.GetPreview();
    std::set<std::string> passed;
    ASSERT_TRUE(tabTo(
            w, [](QWidget *f) { return qobject_cast<CWndPreview *>(f) != nullptr; }, &passed));
    EXPECT_EQ(passed.count("CCxMorvelButton"), 1u);
    EXPECT_EQ(QApplication::focusWidget(), preview.GetCell(preview.GetSelectedCell()));
    EXPECT_TRUE(preview.GetCell(preview.GetSelectedCell())->IsSelected());

    // The arrows move through the four by two cells and on to the next or previous page; the
    // play keys they stand for elsewhere do nothing here.
    const int volume = video.CtrlBar()->GetSoundSlider().GetPos();

    struct Step {
        int key;
        int cell; // selected afterwards
        int page;
    };

    const Step steps[] = {
            {Qt::Key_Left, 0, 1},  {Qt::Key_Up, 0, 1},    {Qt::Key_Right, 1, 1},
            {Qt::Key_Down, 5, 1},  {Qt::Key_Down, 1, 2},  {Qt::Key_Right, 1, 2},
            {Qt::Key_Up, 5, 1},    {Qt::Key_Right, 6, 1}, {Qt::Key_Right, 7, 1},
            {Qt::Key_Right, 0, 2}, {Qt::Key_Right, 1, 2},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(QStringLiteral("key %1 to cell %2 of page %3")
                             .arg(s.key, 0, 16)
                             .arg(s.cell)
                             .arg(s.page)
                             .toStdString());
        press(w, s.key);
        ASSERT_TRUE(waitFor([&] { return !preview.IsThreadRunning(); }, 15000));
        EXPECT_EQ(preview.GetSelectedCell(), s.cell);
        EXPECT_EQ(preview.GetCurPage(), s.page);
        EXPECT_EQ(QApplication::focusWidget(), preview.GetCell(s.cell));
        expectRingAroundFocus(w);
    }
    EXPECT_EQ(video.CtrlBar()->GetSoundSlider().GetPos(), volume);

    // Return plays the selected cell's group (the second of page 2) on the video page, and the
    // keyboard goes on at the play area's control bar.
    press(w, Qt::Key_Return);
    ASSERT_TRUE(playing(video, 9));
    EXPECT_TRUE(waitFor([&] { return w.GetPanelVideo()->isVisible(); }, 3000));
    expectKeyboardOnControlBar(w);

    // Back by the title bar's file page button, pressed with Return.
    CDlgTop &top = *w.GetTop();
    ASSERT_TRUE(tabTo(w, [&](QWidget *f) { return f == top.GetButton(CDlgTop::kFilePageId); }));
    press(w, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return w.GetFilePage()->isVisible(); }, 3000));

    // The file list's page button, then the list: Down twice from its first row, Return.
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    CDlgFileType &filter = *panel->GetFileType();
    ASSERT_TRUE(tabTo(w, [&](QWidget *f) {
        return f == filter.GetPageButton(CDlgFileType::kFileListButton);
    }));
    press(w, Qt::Key_Return);
    QTreeWidget *list = panel->GetFileList()->GetFileList();
    ASSERT_TRUE(waitFor([&] { return list->isVisible(); }, 3000));
    ASSERT_TRUE(tabTo(w, [&](QWidget *f) { return f == list; }));
    if (list->currentItem() == nullptr) {
        list->setCurrentItem(list->topLevelItem(0));
    }
    const int first = list->indexOfTopLevelItem(list->currentItem());
    press(w, Qt::Key_Down);
    press(w, Qt::Key_Down);
    EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), first + 2);
    EXPECT_EQ(video.CtrlBar()->GetSoundSlider().GetPos(), volume);
    press(w, Qt::Key_Return);
    ASSERT_TRUE(playing(video, first + 2));
    EXPECT_TRUE(waitFor([&] { return w.GetPanelVideo()->isVisible(); }, 3000));
    expectKeyboardOnControlBar(w);
    EXPECT_TRUE(m_messages.empty())
            << QStringList(m_messages.begin(), m_messages.end()).join(u'|').toStdString();
}

// A click on a cell without a group, or a page with fewer groups than the selected cell, leaves
// the selection and the keyboard on the page's groups: the arrows and Return reach them from
// there, and no empty cell shows the selection's colour.
TEST_F(Keyboard, TheCellsKeysReachTheGroupsAfterAClickOnAnEmptyCell)
{
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showCard(w));
    CDlgVideo &video = *w.GetVideo();
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    ASSERT_TRUE(waitFor([&] { return w.GetFilePage()->isVisible(); }, 3000));
    CDlgPreview &preview = *w.GetPreview();
    const auto click = [&](CWndPreview &cell) {
        QTest::mouseClick(&cell.GetImageWnd(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    // The cell's text area in the selection's colour, as drawn.
    const auto lavender = [&](int index) {
        CWndPreview &cell = *preview.GetCell(index);
        const QImage image = cell.grab().toImage();
        return tsr::test::Near(image.pixel(2, cell.GetTextRect().top + 3), qRgb(0xC8, 0xC8, 0xFF));
    };
    const auto focusIsCell = [&](int index) {
        return QApplication::focusWidget() == preview.GetCell(index);
    };

    // Page 1 is full: cell 6 takes the click. The last page (groups 8 and 9 in cells 0 and 1)
    // then keeps the selection on its last group.
    click(*preview.GetCell(6));
    ASSERT_EQ(preview.GetSelectedCell(), 6);
    QTest::mouseClick(preview.GetButton(CDlgPreview::kLast), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return preview.GetCurPage() == 2 && !preview.IsThreadRunning(); },
                        15000));
    EXPECT_EQ(preview.GetSelectedCell(), 1);
    EXPECT_FALSE(lavender(6));

    // A click on an empty cell of that page.
    click(*preview.GetCell(5));
    EXPECT_EQ(preview.GetSelectedCell(), 1);
    EXPECT_TRUE(focusIsCell(1));
    EXPECT_FALSE(lavender(5));
    EXPECT_TRUE(lavender(1));

    const int volume = video.CtrlBar()->GetSoundSlider().GetPos();
    press(w, Qt::Key_Left);
    EXPECT_EQ(preview.GetSelectedCell(), 0);
    EXPECT_TRUE(focusIsCell(0));
    expectRingAroundFocus(w);
    press(w, Qt::Key_Up);
    ASSERT_TRUE(waitFor([&] { return !preview.IsThreadRunning(); }, 15000));
    EXPECT_EQ(preview.GetCurPage(), 1);
    EXPECT_EQ(preview.GetSelectedCell(), 4);
    press(w, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return !preview.IsThreadRunning(); }, 15000));
    EXPECT_EQ(preview.GetCurPage(), 2);
    EXPECT_EQ(preview.GetSelectedCell(), 0);
    EXPECT_EQ(video.CtrlBar()->GetSoundSlider().GetPos(), volume);

    // Another click on nothing, then Return plays the selected group.
    click(*preview.GetCell(7));
    EXPECT_TRUE(focusIsCell(0));
    press(w, Qt::Key_Return);
    ASSERT_TRUE(playing(video, 8));

    // A query that keeps no group: a click on a cell of the empty page shows no selection.
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    CDlgFileType &filter = *panel->GetFileType();
    QWidget *lateHours = filter.GetSegmentButton(CDlgFileType::kSegmentCount);
    ASSERT_TRUE(waitFor([&] { return lateHours->isVisible(); }, 3000));
    QTest::mouseClick(lateHours, Qt::LeftButton);
    QTest::mouseClick(filter.GetQueryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor(
            [&] {
                return video.GetGroupList()->empty() && !w.IsPreviewRunning() &&
                       !preview.IsThreadRunning() && w.IsFilePageEnabled();
            },
            20000));
    click(*preview.GetCell(3));
    press(w, Qt::Key_Right);
    for (int i = 0; i < CDlgPreview::kCellsPerPage; ++i) {
        EXPECT_FALSE(lavender(i)) << "cell " << i;
    }
    EXPECT_TRUE(m_messages.empty())
            << QStringList(m_messages.begin(), m_messages.end()).join(u'|').toStdString();
}

// Tab goes once round every control of each page, and each stop shows the ring in a place of its
// own: no stop leaves the user without a ring, or with the ring where the last one was.
TEST_F(Keyboard, EveryTabStopOfEachPageShowsTheRingInAPlaceOfItsOwn)
{
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showCard(w));
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    CDlgFileType &filter = *panel->GetFileType();

    struct Round {
        const char *name;
        std::function<void()> show;
        QWidget *visible; // a control that shows once the page is up
    };

    const Round rounds[] = {
            {"file page with the previews",
             [&] { PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0); },
             w.GetPreview()},
            {"file page with the file list",
             [&] { filter.GetPageButton(CDlgFileType::kFileListButton)->click(); },
             panel->GetFileList()->GetFileList()},
            {"video page",
             [&] {
                 PostMessage(w.hwnd(), UM_PICKER_PLAY, 1, 0);
                 PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kVideoPage, 0);
             },
             w.GetVideo()->CtrlBar()},
    };
    for (const Round &r : rounds) {
        SCOPED_TRACE(r.name);
        r.show();
        ASSERT_TRUE(waitFor([&] { return r.visible->isVisible(); }, 15000));
        std::vector<QWidget *> stops;
        QRect last;
        bool round = false;
        for (int i = 0; i < 120 && !round; ++i) {
            press(w, Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            ASSERT_EQ(focus->window(), &w) << "Tab left the window";
            round = !stops.empty() && focus == stops.front();
            if (round) {
                break;
            }
            SCOPED_TRACE(focus->metaObject()->className());
            expectRingAroundFocus(w);
            const QRect ring = w.GetFocusRing()->GetShownRect();
            EXPECT_NE(ring, last) << "the ring stayed where the stop before put it";
            last = ring;
            stops.push_back(focus);
        }
        EXPECT_TRUE(round) << "Tab did not come back to its first stop";
        EXPECT_GT(stops.size(), 10u);
    }
}

TEST_F(Keyboard, TheVideoPagesStripPlaysTheGroupChosenByKeysAndTheArrowsStayPlayKeysElsewhere)
{
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showCard(w));
    CDlgVideo &video = *w.GetVideo();
    PostMessage(w.hwnd(), UM_PICKER_PLAY, 2, 0);
    ASSERT_TRUE(playing(video, 2));
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kVideoPage, 0);
    ASSERT_TRUE(waitFor([&] { return w.GetPanelVideo()->isVisible(); }, 3000));

    // A button of the control bar: the arrows there still set the volume.
    CDlgCtrlBar &bar = *video.CtrlBar();
    std::set<std::string> passed;
    ASSERT_TRUE(tabTo(
            w, [&](QWidget *f) { return f->parentWidget() == &bar; }, &passed));
    CStaticProgress &sound = bar.GetSoundSlider();
    const int volume = sound.GetPos();
    press(w, volume > 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_TRUE(waitFor([&] { return sound.GetPos() != volume; }, 3000));

    // The strip: it marks the playing group; Down and Up move the mark, Return plays it.
    CWndPicker &strip = w.GetPanelVideo()->GetPicker()->GetPicker();
    ASSERT_TRUE(tabTo(
            w, [&](QWidget *f) { return f == &strip; }, &passed));
    EXPECT_EQ(strip.GetSelected(), 2);
    const int level = sound.GetPos();
    press(w, Qt::Key_Down);
    press(w, Qt::Key_Down);
    press(w, Qt::Key_Up);
    EXPECT_EQ(strip.GetSelected(), 3);
    EXPECT_EQ(sound.GetPos(), level);
    EXPECT_EQ(video.GetCurrentIndex(), 2) << "moving the mark plays nothing";
    press(w, Qt::Key_Return);
    ASSERT_TRUE(playing(video, 3));
    expectRingAroundFocus(w);

    // A mouse press hides the ring until the next key.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(w.GetFocusRing()->GetTarget(), nullptr);

    // A modal dialog over the window keeps its keys: Return takes its default button, and the
    // button the ring was around stays unpressed.
    ASSERT_TRUE(tabTo(w, [&](QWidget *f) { return f->parentWidget() == &bar; }));
    auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    int presses = 0;
    QObject::connect(focused, &QAbstractButton::clicked, [&presses] { ++presses; });
    QDialog dialog(&w);
    dialog.setModal(true);
    QPushButton ok(QStringLiteral("OK"), &dialog);
    ok.setDefault(true);
    QObject::connect(&ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == &dialog; }, 3000));
    ok.setFocus();
    ASSERT_TRUE(waitFor([&] { return ok.hasFocus(); }, 3000));
    QTest::keyClick(&ok, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(m_messages.empty())
            << QStringList(m_messages.begin(), m_messages.end()).join(u'|').toStdString();
}

} // namespace
