// The program's dialogs used by keyboard alone: Tab and Shift+Tab walk every control in the order
// it stands on screen, a ring drawn around the focused control shows where the keyboard is,
// Return and Space press a focused button, and a key pressed in a dialog stays in it (the
// playback behind the conversion window goes on). The exit question opens with its ring on the
// button Return presses. The main window's pager and filter panel walk as they stand.

#include "CButtonSTEX.h"
#include "CCxMorvelButton.h"
#include "CCxTextButton.h"
#include "CConfigDlg.h"
#include "CCorvaneer.h"
#include "CDlgConvert.h"
#include "CDlgFileList.h"
#include "CDlgFileType.h"
#include "CDlgMsgTip.h"
#include "CDlgPanelFile.h"
#include "CDlgPassword.h"
#include "CPasswordPrompt.h"
#include "CDlgPreview.h"
#include "CDlgSearchFile.h"
#include "CDlgVideo.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "avi_card.h"
#include "find_file_support.h"
#include "main_window_fixture.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tsr::test::qpath;
using tsr::test::waitFor;
using tsr::test::writeAviCard;

namespace {

// The engine's environment is registered once for this program, by the keyboard tests beside
// these.

const QRgb kRing = qRgb(0xff, 0x8c, 0x00);

std::string nameOf(const QWidget *w)
{
    if (w == nullptr) {
        return "nothing";
    }
    const QString text = w->property("text").toString();
    return std::string(w->metaObject()->className()) + " '" + text.toStdString() + "' id " +
           std::to_string(tsr::GetDlgCtrlID(w));
}

QRect inWindow(const QWidget *w)
{
    return {w->mapTo(w->window(), QPoint(0, 0)), w->size()};
}

// The share of the two-pixel band around a control (inside its window) drawn in the ring's
// colour, in a picture of the window.
double ringShare(const QImage &image, const QWidget *control)
{
    const QRect inner = inWindow(control);
    const QRect outer = inner.adjusted(-2, -2, 2, 2).intersected(image.rect());
    int band = 0;
    int ring = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (inner.contains(x, y)) {
                continue;
            }
            ++band;
            ring += image.pixel(x, y) == kRing ? 1 : 0;
        }
    }
    return band == 0 ? 0.0 : static_cast<double>(ring) / band;
}

// The controls a user reaches with Tab in a window: shown, enabled, taking focus by Tab, and
// not part of another such control.
std::vector<QWidget *> controlsOf(QWidget *window)
{
    std::vector<QWidget *> found;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->window() != window || !w->isVisible() || !w->isEnabled() ||
            (w->focusPolicy() & Qt::TabFocus) == 0) {
            continue;
        }
        bool part = false;
        for (QWidget *p = w->parentWidget(); p != window; p = p->parentWidget()) {
            part = part || (p->focusPolicy() & Qt::TabFocus) != 0;
        }
        if (!part) {
            found.push_back(w);
        }
    }
    return found;
}

// The control of controls that holds the keyboard now.
QWidget *focusedOf(const std::vector<QWidget *> &controls)
{
    QWidget *focus = QApplication::focusWidget();
    for (QWidget *c : controls) {
        if (focus != nullptr && (c == focus || c->isAncestorOf(focus))) {
            return c;
        }
    }
    return nullptr;
}

// b stands after a when read as text: further right on the same line, or on a lower line.
bool readsAfter(const QRect &a, const QRect &b)
{
    const bool sameLine = (a.center().y() >= b.top() && a.center().y() <= b.bottom()) ||
                          (b.center().y() >= a.top() && b.center().y() <= a.bottom());
    return sameLine ? b.left() > a.left() : b.center().y() > a.center().y();
}

// Presses Tab on the focused control until the keyboard is on another control of controls (a
// time field steps through its parts first); answers that control.
QWidget *step(const std::vector<QWidget *> &controls, Qt::KeyboardModifiers modifiers = {})
{
    QWidget *from = focusedOf(controls);
    for (int i = 0; i < 8; ++i) {
        QWidget *focus = QApplication::focusWidget();
        if (focus == nullptr) {
            return nullptr;
        }
        QTest::keyClick(focus, Qt::Key_Tab, modifiers);
        QWidget *now = focusedOf(controls);
        if (now != from) {
            return now;
        }
    }
    return from;
}

// From the first control on screen, Tab reaches every control of the window once, in screen
// order, with the ring around each in the window's pixels (where none was before the first key),
// and comes back to the first; Shift+Tab walks the same way back. Answers the walk.
std::vector<QWidget *> walkByTab(QWidget *window)
{
    std::vector<QWidget *> controls = controlsOf(window);
    EXPECT_GT(controls.size(), 1u);
    if (controls.size() < 2) {
        return {};
    }
    QWidget *first = controls.front();
    for (QWidget *c : controls) {
        if (readsAfter(inWindow(c), inWindow(first))) {
            first = c;
        }
    }
    first->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(waitFor([&] { return focusedOf(controls) == first; }, 3000));
    const QImage before = window->grab().toImage();

    std::vector<QWidget *> walk{first};
    while (walk.size() <= controls.size()) {
        QWidget *next = step(controls);
        if (next == nullptr || next == walk.front()) {
            break;
        }
        SCOPED_TRACE(nameOf(next));
        const QRect previous = inWindow(walk.back());
        EXPECT_TRUE(readsAfter(previous, inWindow(next)))
                << nameOf(walk.back()) << " then " << nameOf(next);
        const QImage shown = window->grab().toImage();
        EXPECT_GT(ringShare(shown, next), 0.8) << "no ring around the control";
        EXPECT_LT(ringShare(before, next), 0.2) << "the ring's colour was there before";
        walk.push_back(next);
    }
    EXPECT_EQ(focusedOf(controls), walk.front()) << "Tab did not come round to the first";
    EXPECT_EQ(walk.size(), controls.size());
    for (QWidget *c : controls) {
        EXPECT_NE(std::find(walk.begin(), walk.end(), c), walk.end())
                << nameOf(c) << " is never reached";
    }
    // Shift+Tab: the same stops the other way round.
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
        EXPECT_EQ(step(controls, Qt::ShiftModifier), *it) << "Shift+Tab to " << nameOf(*it);
    }
    return walk;
}

// Hands the dialog to use and closes it, unless use did.
void closeAfter(CDlgPopupBase &dialog, const std::function<void(CDlgPopupBase &)> &use)
{
    use(dialog);
    if (dialog.isVisible()) {
        dialog.reject();
    }
}

class DialogKeys : public tsr::test::MainWindowFixture {
protected:
    DialogKeys()
        : MainWindowFixture(4)
    {}

    // The program's main window shown and active with a card of two groups searched.
    bool showCard(CTessaroDlg &w, int seconds = 6)
    {
        const fs::path card = m_dir.path() / "card";
        writeAviCard(card, {"100000", "100100"}, seconds, 1);
        w.resize(1280, 900);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w) || w.StartSearch(qpath(card), TRUE) != 1) {
            return false;
        }
        QApplication::setActiveWindow(&w);
        PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
        return waitFor(
                [&] {
                    return ready(w) && !w.GetPreview()->IsThreadRunning() &&
                           QApplication::activeWindow() == &w;
                },
                30000);
    }

    // The keyboard walks the controls from the first one given, one Tab each, in that order,
    // and the ring shows around each in the window's pixels.
    static void expectTabOrder(CTessaroDlg &w, const std::vector<QWidget *> &order)
    {
        order.front()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return order.front()->hasFocus(); }, 3000));
        for (std::size_t i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), order[i])
                    << "stop " << i << ": " << nameOf(QApplication::focusWidget()) << ", not "
                    << nameOf(order[i]);
            EXPECT_GT(ringShare(w.grab().toImage(), order[i]), 0.8)
                    << "no ring around " << nameOf(order[i]);
        }
    }
};

// Runs act, which opens a modal dialog of type T, and hands it to use, which closes it; false
// when none came up or it stayed open.
template <typename T>
bool useModal(const std::function<void()> &act, const std::function<void(T &)> &use)
{
    bool used = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (dialog != nullptr && !used && dialog->isVisible() && dialog->isActiveWindow()) {
            used = true;
            use(*dialog);
        }
    });
    poll.start();
    act();
    return waitFor([&] { return used; }, 20000) &&
           waitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 5000);
}

TEST_F(DialogKeys, EachDialogIsWalkedByTabInScreenOrderWithTheRingShown)
{
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showCard(w));

    struct Case {
        const char *name;
        std::function<void(const std::function<void(CDlgPopupBase &)> &)> open;
        // Controls the walk must reach, as ids.
        std::vector<int> reached;
    };

    const Case cases[] = {
            {"password",
             [&](const auto &use) {
                 EXPECT_TRUE(useModal<CDlgPassword>(
                         [&] {
                             QTimer::singleShot(0, &w, [&] {
                                 CPopupPasswordPrompt prompt;
                                 prompt.AskPassword(&w, false);
                             });
                         },
                         [&](CDlgPassword &d) { closeAfter(d, use); }));
             },
             {CDlgPassword::kPasswordId, CDlgPassword::kSaveId, IDOK, IDCANCEL}},
            {"find-file",
             [&](const auto &use) {
                 auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
                 QWidget *find = panel->GetFileList()->GetButton(CDlgFileList::kFindFile);
                 panel->GetFileType()->GetPageButton(CDlgFileType::kFileListButton)->click();
                 ASSERT_TRUE(waitFor([&] { return find->isVisible(); }, 5000));
                 EXPECT_TRUE(tsr::test::UseFindDialog(
                         find, [&](CDlgSearchFile &d) { closeAfter(d, use); }));
                 panel->GetFileType()->GetPageButton(CDlgFileType::kPreviewPageButton)->click();
             },
             {IDOK, IDCANCEL}},
            {"settings",
             [&](const auto &use) {
                 // Passwords are kept: the button that clears them is there to press.
                 const BOOL kept = GetSetting()->m_bPassword;
                 GetSetting()->m_bPassword = TRUE;
                 EXPECT_TRUE(useModal<CConfigDlg>(
                         [&] {
                             QTimer::singleShot(0, &w, [&] { w.GetVideo()->OpenSettings(); });
                         },
                         [&](CConfigDlg &d) { closeAfter(d, use); }));
                 GetSetting()->m_bPassword = kept;
             },
             {CConfigDlg::kClearPassword, CConfigDlg::kFileRelation, IDOK, IDCANCEL}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.open([&](CDlgPopupBase &dialog) {
            const std::vector<QWidget *> walk = walkByTab(&dialog);
            for (int id : c.reached) {
                QWidget *control = tsr::GetDlgItem(&dialog, id);
                EXPECT_NE(std::find(walk.begin(), walk.end(), control), walk.end())
                        << "control " << id << " never reached";
            }
            ASSERT_FALSE(walk.empty());
            // Space presses the focused button, here the last one on screen (Cancel): the
            // dialog closes and answers it.
            auto *last = qobject_cast<QAbstractButton *>(walk.back());
            if (last != nullptr && tsr::GetDlgCtrlID(last) == IDCANCEL) {
                last->setFocus(Qt::TabFocusReason);
                QTest::keyClick(last, Qt::Key_Space);
                EXPECT_FALSE(dialog.isVisible()) << "Space on Cancel left the dialog open";
            }
        });
    }
}

// The conversion window opened beside a playing group: Tab walks it in screen order and
// reaches Start, Return there starts the conversion, and Space anywhere in the window stays
// in it: the playback behind goes on.
TEST_F(DialogKeys, TheConversionWindowIsStartedByKeyboardAndItsKeysLeaveThePlaybackRunning)
{
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showCard(w, 20));
    CDlgVideo &video = *w.GetVideo();
    PostMessage(w.hwnd(), UM_PICKER_PLAY, 1, 0);
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kVideoPage, 0);
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen() && !video.Player().IsPaused(); },
                        15000));
    // The play area's conversion key opens the window on the group that plays.
    video.RunCommand(1118);
    auto *convert = w.findChild<CDlgConvert *>();
    ASSERT_NE(convert, nullptr);
    ASSERT_TRUE(waitFor([&] { return convert->isVisible() && convert->isActiveWindow(); }, 5000));

    const std::vector<QWidget *> walk = walkByTab(convert);
    ASSERT_FALSE(walk.empty());
    EXPECT_EQ(walk.back(), convert->GetStartButton()) << "Start is the last control on screen";

    // Space in the window: the list takes it (a row's tick), the playback does not pause.
    for (QWidget *control : {static_cast<QWidget *>(convert->GetList()),
                             static_cast<QWidget *>(convert->GetList())}) {
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return control->hasFocus(); }, 3000));
        QTest::keyClick(control, Qt::Key_Space);
        QTest::qWait(200);
        EXPECT_FALSE(video.Player().IsPaused()) << "Space paused the playback behind the window";
    }

    // Shift+Tab from the list comes round to Start; Return starts the conversion.
    convert->GetList()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), convert->GetStartButton());
    QTest::keyClick(convert->GetStartButton(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return convert->IsConverting() != FALSE; }, 5000))
            << (m_messages.empty() ? std::string("no message") : m_messages.back().toStdString());
    EXPECT_FALSE(video.Player().IsPaused());
    // Space on the same button stops it again.
    QTest::keyClick(convert->GetStartButton(), Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return convert->IsConverting() == FALSE; }, 20000));
    convert->hide();
    video.StopPlay();
}

// The exit question opens with the keyboard on its OK button and the ring around it, before any
// key; Tab moves the ring to Cancel and Return there keeps the program.
TEST_F(DialogKeys, TheExitQuestionShowsTheButtonReturnPresses)
{
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showCard(w));
    tsr::SetMessageTextHandler({});
    bool asked = false;
    EXPECT_TRUE(useModal<CDlgMsgTip>([&] { QTest::keyClick(&w, Qt::Key_Escape); },
                                     [&](CDlgMsgTip &box) {
                                         asked = true;
                                         CCxTextButton *ok = box.GetButton(IDOK);
                                         CCxTextButton *cancel = box.GetButton(IDCANCEL);
                                         if (!waitFor([&] { return ok->hasFocus(); }, 3000)) {
                                             ADD_FAILURE() << "the box opened on "
                                                           << nameOf(QApplication::focusWidget());
                                             box.reject();
                                             return;
                                         }
                                         EXPECT_GT(ringShare(box.grab().toImage(), ok), 0.8);
                                         EXPECT_LT(ringShare(box.grab().toImage(), cancel), 0.2);
                                         QTest::keyClick(ok, Qt::Key_Tab);
                                         EXPECT_TRUE(cancel->hasFocus());
                                         EXPECT_GT(ringShare(box.grab().toImage(), cancel), 0.8);
                                         EXPECT_LT(ringShare(box.grab().toImage(), ok), 0.2);
                                         QTest::keyClick(cancel, Qt::Key_Return);
                                     }));
    EXPECT_TRUE(asked);
    EXPECT_FALSE(w.IsDestroyed());
    EXPECT_TRUE(w.isVisible());
}

// The pager walks |<, <, >, >|, the page field and Go, as they stand from left to right; the
// filter panel walks its rows from the top, each from left to right.
TEST_F(DialogKeys, ThePagerAndTheFilterPanelAreWalkedAsTheyStand)
{
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showCard(w));
    CDlgPreview &preview = *w.GetPreview();
    ASSERT_TRUE(waitFor([&] { return preview.GetPageEdit()->isVisible(); }, 5000));
    {
        SCOPED_TRACE("pager");
        expectTabOrder(w, {preview.GetButton(CDlgPreview::kFirst),
                           preview.GetButton(CDlgPreview::kPrevious),
                           preview.GetButton(CDlgPreview::kNext),
                           preview.GetButton(CDlgPreview::kLast), preview.GetPageEdit(),
                           preview.GetButton(CDlgPreview::kGo)});
    }

    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    CDlgFileType &filter = *panel->GetFileType();
    // The folder row with the previews' page button and the query button at its right end, the
    // hours row with the file list's page button, then the event types.
    std::vector<QWidget *> order(filter.GetDriveButtons().begin(), filter.GetDriveButtons().end());
    order.push_back(filter.GetPageButton(CDlgFileType::kPreviewPageButton));
    order.push_back(filter.GetQueryButton());
    for (int i = 0; filter.GetSegmentButton(i) != nullptr; ++i) {
        order.push_back(filter.GetSegmentButton(i));
    }
    order.push_back(filter.GetPageButton(CDlgFileType::kFileListButton));
    for (int i = 0; filter.GetTypeBox(i) != nullptr && filter.GetTypeBox(i)->isVisible(); ++i) {
        order.push_back(filter.GetTypeBox(i));
    }
    {
        SCOPED_TRACE("filter panel");
        expectTabOrder(w, order);
    }
}

} // namespace
