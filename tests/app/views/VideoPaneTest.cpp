// The video pane: the render window's place for each aspect mode, the pane menu's entries and
// commands, clicks on the pane and on its render window, and the painted frame.
#include "CImgBase.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "CVideoPaneHost.h"
#include "CWndVideo.h"
#include "ui_test_support.h"
#include "utilities.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using tsr::test::Near;
using tsr::test::ProgramFolder;

// A play area that records what the pane asks of it.
class FakeHost : public CVideoPaneHost {
public:
    // Every call the pane makes on the host is appended here in order, as a bare name or as
    // "Name(value)", so a test can compare the whole sequence with one vector.
    std::vector<std::string> calls;
    // The fields from here to paths are what the query methods answer; tests set them before
    // building a menu or running a command.
    bool groupOpen = false;
    bool fullScreen = false;
    bool mirrored = false;
    bool allMirrored = false;
    int fileCount = 0;
    // Both vectors are indexed by slot; a slot outside either one reads as channel 0 or an empty
    // path rather than failing.
    std::vector<int> channels;
    std::vector<std::string> paths;

    void SelectPane(int pane) override { log("SelectPane", pane); }

    void TogglePaneMaximised(int pane) override { log("TogglePaneMaximised", pane); }

    void ShowOneWindow() override { calls.push_back("ShowOneWindow"); }

    void ShowFourWindows() override { calls.push_back("ShowFourWindows"); }

    void ShowNineWindows() override { calls.push_back("ShowNineWindows"); }

    void OpenSettings() override { calls.push_back("OpenSettings"); }

    void RelayoutPanes() override { calls.push_back("RelayoutPanes"); }

    void ToggleMirror(int channel) override { log("ToggleMirror", channel); }

    void ToggleMirrorAll() override { calls.push_back("ToggleMirrorAll"); }

    void ToggleFullScreen() override { calls.push_back("ToggleFullScreen"); }

    void DeleteChannelFile(int commandId) override { log("DeleteChannelFile", commandId); }

    BOOL IsMirrored(int) override { return mirrored; }

    BOOL AreAllMirrored() override { return allMirrored; }

    BOOL IsFullScreen() override { return fullScreen; }

    BOOL IsGroupOpen() override { return groupOpen; }

    int GetGroupFileCount() override { return fileCount; }

    int GetGroupChannel(int slot) override
    {
        return slot >= 0 && slot < static_cast<int>(channels.size()) ? channels[slot] : 0;
    }

    std::string GetGroupFilePath(int slot) override
    {
        return slot >= 0 && slot < static_cast<int>(paths.size()) ? paths[slot] : std::string();
    }

private:
    // Formats a call that has one argument, so SelectPane with pane 3 is logged as
    // "SelectPane(3)".
    void log(const char *name, int value)
    {
        calls.push_back(name + ("(" + std::to_string(value) + ")"));
    }
};

// A picture of one colour standing in for the main window's video background.
std::unique_ptr<CImgBase> solidPicture(const QTemporaryDir &dir, QColor colour)
{
    std::unique_ptr<CImgBase> image(CreateImgObject(1));
    // Writes a 64 x 48 picture into the test's temp dir; a failed load is reported through EXPECT,
    // and the object is still returned.
    EXPECT_TRUE(image->LoadFile(
            tsr::test::WritePicture(dir, QStringLiteral("bk.png"), 64, 48, colour)));
    return image;
}

class VideoPaneTest : public ::testing::Test {
protected:
    // Each test starts with the program paths reset, the English texts loaded so LangText gives
    // real words, the settings ini placed in this test's temp dir so saved modes land there,
    // aspect mode 0, and the fake host as the pane's owner.
    VideoPaneTest()
    {
        CPathManager::ResetGlobal(ProgramFolder());
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        GetSetting()->m_strIniFile = m_dir.filePath(QStringLiteral("Player.ini"));
        GetSetting()->m_nFilmMode = 0;
        m_pane.SetOwner(&m_host);
    }

    // The temp dir is removed along with the fixture, so the ini path is cleared and later
    // settings writes cannot aim at a file that no longer exists.
    ~VideoPaneTest() override { GetSetting()->m_strIniFile.clear(); }

    // Each entry of the menu: its command id, 0 for a separator.
    static std::vector<int> commandIds(QMenu *menu)
    {
        std::vector<int> ids;
        for (QAction *action : menu->actions()) {
            // The pane stores each entry's command id in the action's data; separators are listed
            // as 0, so their positions are checked as well.
            ids.push_back(action->isSeparator() ? 0 : action->data().toInt());
        }
        return ids;
    }

    // Returns the first non-separator entry whose data equals commandId, or nullptr when the menu
    // has none.
    static QAction *actionOf(QMenu *menu, int commandId)
    {
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator() && action->data().toInt() == commandId) {
                return action;
            }
        }
        return nullptr;
    }

    // The pane hands the new menu to the caller, so a unique_ptr deletes it at the end of the
    // test.
    std::unique_ptr<QMenu> menu() { return std::unique_ptr<QMenu>(m_pane.CreatePaneMenu(nullptr)); }

    // Slot 1 of an open two-channel group.
    void openGroup()
    {
        // With a group open, slot 1 maps to channel 1 and to the second path; the tests below
        // expect the label "Delete Channel2:ch2.avi" from this.
        m_host.groupOpen = true;
        m_host.fileCount = 2;
        m_host.channels = {0, 1};
        m_host.paths = {"D:\\rec\\ch1.avi", "D:\\rec\\ch2.avi"};
        m_pane.SetIndex(1);
    }

    QTemporaryDir m_dir;
    FakeHost m_host;
    CWndVideo m_pane;
};

TEST_F(VideoPaneTest, ViewFollowsTheAspectMode)
{
    struct Case {
        const char *name;
        QSize client;
        int mode;
        QSize video;
        QRect expected;
    };

    const QRect untouched(7, 7, 5, 5);
    // First case traced: the box is the client less one pixel on each side, (1,1,402,202). 352x288
    // is narrower than the box, so the height of 202 gives a width of 202*352/288 = 246, centred
    // at x = 1 + (402-246)/2 = 79.
    const Case cases[] = {
            {"own aspect, wide box", {404, 204}, 0, {352, 288}, {79, 1, 246, 202}},
            {"own aspect, tall box", {204, 404}, 0, {352, 288}, {1, 119, 202, 165}},
            {"fill ignores the picture", {404, 204}, 1, {100, 900}, {1, 1, 402, 202}},
            {"16:9", {402, 402}, 2, {352, 288}, {1, 88, 400, 225}},
            {"4:3", {402, 402}, 3, {352, 288}, {1, 51, 400, 300}},
            {"unknown mode fills", {402, 302}, 7, {352, 288}, {1, 1, 400, 300}},
            {"own aspect, empty box", {2, 2}, 0, {352, 288}, untouched},
            {"16:9, empty box", {0, 0}, 2, {352, 288}, untouched},
            {"fill, empty box", {0, 0}, 1, {352, 288}, {1, 1, 0, 0}},
            {"own aspect, huge picture", {404, 204}, 0, {200000, 100000}, {1, 1, 402, 201}},
    };
    // In a 400x400 box, 16:9 gives height 400*9/16 = 225 at y = 1 + (400-225)/2 = 88, and 4:3
    // gives 300 at y = 51. The huge picture is 2:1, so the width of 402 limits it and its height
    // is 201. For an empty box only fill still sets a rect, 0x0; the other modes leave the view
    // where it was.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GetSetting()->m_nFilmMode = c.mode;
        m_pane.SetVideoSize(c.video.width(), c.video.height());
        // A known geometry is set first, so the test can see whether LayoutView moved the view at
        // all; the empty-box cases expect it not to.
        m_pane.GetView()->setGeometry(untouched);
        m_pane.resize(c.client);
        m_pane.LayoutView();
        EXPECT_EQ(m_pane.GetView()->geometry(), c.expected);
    }
}

TEST_F(VideoPaneTest, PictureWithoutSizeKeepsTheLastOne)
{
    // Each call has a side that is not positive, and the test expects neither call to take effect:
    // the size read back is 352 x 288, never 0 or -1.
    m_pane.SetVideoSize(0, 288);
    m_pane.SetVideoSize(352, -1);
    EXPECT_EQ(m_pane.GetVideoWidth(), 352);
    EXPECT_EQ(m_pane.GetVideoHeight(), 288);
    // The pure layout falls back to the whole box instead of dividing by zero.
    EXPECT_EQ(tsr::ViewRectForMode(QRect(1, 1, 402, 202), 0, 0, 0), QRect(1, 1, 402, 202));
    EXPECT_EQ(tsr::ViewRectForMode(QRect(1, 1, 402, 202), 0, 352, 0), QRect(1, 1, 402, 202));
}

TEST_F(VideoPaneTest, ResizeOfAShownPaneLaysOutTheView)
{
    GetSetting()->m_nFilmMode = 0;
    // Nothing calls LayoutView here. Once the pane is shown, the resize alone must move the view,
    // to the same rects as the first two cases of ViewFollowsTheAspectMode.
    m_pane.resize(404, 204);
    m_pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_pane));
    EXPECT_EQ(m_pane.GetView()->geometry(), QRect(79, 1, 246, 202));
    m_pane.resize(204, 404);
    EXPECT_EQ(m_pane.GetView()->geometry(), QRect(1, 119, 202, 165));
}

TEST_F(VideoPaneTest, MenuWithoutGroup)
{
    // Mode 2 is the mode that command 32784 sets in CommandsReachThePlayArea, so that entry is the
    // only one expected to be checked.
    GetSetting()->m_nFilmMode = 2;
    const auto m = menu();
    EXPECT_EQ(commandIds(m.get()), (std::vector<int>{32771, 32772, 32773, 0, 32778, 32779, 32784,
                                                     32785, 0, 32774, 32783}));
    const std::vector<std::pair<int, QString>> texts = {
            {32771, LangText(10609)}, {32772, LangText(10610)}, {32773, LangText(10611)},
            {32778, LangText(10638)}, {32779, LangText(10639)}, {32784, LangText(10646)},
            {32785, LangText(10647)}, {32774, LangText(10601)}, {32783, LangText(10620)}};
    for (const auto &[id, text] : texts) {
        SCOPED_TRACE(id);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(actionOf(m.get(), id)->text(), text);
    }
    // Only the entry for the current aspect mode may be checked; every other command entry must be
    // unchecked.
    for (int id : {32771, 32772, 32773, 32778, 32779, 32784, 32785, 32774, 32783}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(actionOf(m.get(), id)->isChecked(), id == 32784);
    }
    EXPECT_EQ(actionOf(m.get(), 32783)->text(), QStringLiteral("Full screen"));

    // The full-screen text is read from the host each time a menu is built, so a fresh menu shows
    // the other wording.
    m_host.fullScreen = true;
    EXPECT_EQ(actionOf(menu().get(), 32783)->text(), QStringLiteral("Exit full screen"));
}

TEST_F(VideoPaneTest, MenuWithGroupHasMirrorAndFileItems)
{
    openGroup();
    m_host.mirrored = true;
    // Mode 1 belongs to command 32778, so that aspect entry is checked. The host reports this
    // channel as mirrored but not all channels, so 32780 is checked and 32781 is not.
    GetSetting()->m_nFilmMode = 1;
    const auto m = menu();
    // With a group open, the mirror pair gets its own section, and this slot's delete entry comes
    // last, after a separator.
    EXPECT_EQ(commandIds(m.get()),
              (std::vector<int>{32771, 32772, 32773, 0, 32778, 32779, 32784, 32785, 0, 32780, 32781,
                                0, 32774, 32783, 0, 32790}));
    EXPECT_TRUE(actionOf(m.get(), 32778)->isChecked());
    EXPECT_TRUE(actionOf(m.get(), 32780)->isChecked());
    EXPECT_FALSE(actionOf(m.get(), 32781)->isChecked());
    EXPECT_EQ(actionOf(m.get(), 32780)->text(), QStringLiteral("Mirror"));
    // Slot 1 holds channel 1, which the label shows as Channel2, followed by the file name after
    // the last backslash.
    EXPECT_EQ(actionOf(m.get(), 32790)->text(), QStringLiteral("Delete Channel2:ch2.avi"));
}

TEST_F(VideoPaneTest, FileItemNeedsAFileOfThisSlot)
{
    struct Case {
        const char *name;
        int fileCount;
        int channel;
        std::string path;
        QString expected; // empty: no file item
    };

    // A 300-character stretch before the only separator; the test expects no file entry for such a
    // path.
    const std::string noTerminator(300, 'x');
    // The label is the channel plus one, then the text after the last backslash, or after the last
    // slash when there is no backslash: channel 4 gives Channel5, and "D:/rec\\day/ch2.avi" gives
    // "day/ch2.avi". INT_MAX is shown as 2147483648, so adding one must not wrap to a negative
    // number.
    const Case cases[] = {
            {"forward slashes", 2, 4, "/media/card/rec/ch5.h264", "Delete Channel5:ch5.h264"},
            {"backslash wins over slash", 2, 1, "D:/rec\\day/ch2.avi",
             "Delete Channel2:day/ch2.avi"},
            {"name alone", 2, 1, "ch2.avi", ""},
            {"slot beyond the group", 1, 1, "D:\\rec\\ch2.avi", ""},
            {"field without terminator", 2, 1, noTerminator + "/ch2.avi", ""},
            {"largest channel number", 2, INT_MAX, "/r/a.avi", "Delete Channel2147483648:a.avi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // openGroup resets the fake host for each case, so one case's values cannot leak into the
        // next.
        openGroup();
        m_host.fileCount = c.fileCount;
        m_host.channels[1] = c.channel;
        m_host.paths[1] = c.path;
        const auto m = menu();
        QAction *file = actionOf(m.get(), 32790);
        // Without the file entry, the separator before it goes as well: 14 is the group menu's 16
        // entries less both.
        if (c.expected.isEmpty()) {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(m->actions().size(), 14); // ends with the full-screen item
            continue;
        }
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->text(), c.expected);
    }
}

TEST_F(VideoPaneTest, LastPaneHasItsOwnDeleteCommand)
{
    openGroup();
    // Nine files, so that slot 8 lies inside the group.
    m_host.fileCount = 9;
    m_host.channels.assign(9, 0);
    m_host.paths.assign(9, "/r/x.avi");
    m_pane.SetIndex(8);
    // The delete id is 32789 plus the slot: slot 1 gets 32790 and slot 8 gets 32797. The next id,
    // 32798, is refused in CommandsReachThePlayArea.
    EXPECT_NE(actionOf(menu().get(), 32797), nullptr);
    EXPECT_TRUE(m_pane.OnCommand(32797));
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"DeleteChannelFile(32797)"}));
}

TEST_F(VideoPaneTest, CommandsReachThePlayArea)
{
    // Mirror commands do nothing without a main window (see MirrorNeedsTheMainWindow), so one is
    // set here; slot 4 becomes the argument of ToggleMirror.
    QWidget mainWindow;
    m_pane.SetIndex(4);
    m_pane.SetMainWindow(&mainWindow, nullptr);

    struct Case {
        int id;
        std::vector<std::string> calls;
        int filmMode; // -1: unchanged
    };

    const Case cases[] = {
            {32771, {"ShowOneWindow"}, -1},
            {32772, {"ShowFourWindows"}, -1},
            {32773, {"ShowNineWindows"}, -1},
            {32774, {"OpenSettings"}, -1},
            {32778, {"RelayoutPanes"}, 1},
            {32779, {"RelayoutPanes"}, 0},
            {32784, {"RelayoutPanes"}, 2},
            {32785, {"RelayoutPanes"}, 3},
            {32780, {"ToggleMirror(4)"}, -1},
            {32781, {"ToggleMirrorAll"}, -1},
            {32783, {"ToggleFullScreen"}, -1},
            {32789, {"DeleteChannelFile(32789)"}, -1},
            {32793, {"DeleteChannelFile(32793)"}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // No command sets mode 9, so a command that leaves the mode alone can be told apart from
        // one that sets it.
        GetSetting()->m_nFilmMode = 9;
        m_host.calls.clear();
        EXPECT_TRUE(m_pane.OnCommand(c.id));
        EXPECT_EQ(m_host.calls, c.calls);
        if (c.filmMode >= 0) {
            EXPECT_EQ(GetSetting()->m_nFilmMode, c.filmMode);
            // Saved at once.
            EXPECT_EQ(GetPrivateProfileIntW(u"VIDEO", u"FILMMODE", -1,
                                            tsr::wide(GetSetting()->m_strIniFile)),
                      c.filmMode);
        } else {
            EXPECT_EQ(GetSetting()->m_nFilmMode, 9);
        }
    }

    m_host.calls.clear();
    // These ids lie next to handled ones; each must return false and must reach nothing on the
    // host.
    for (int id : {32770, 32775, 32782, 32788, 32798}) {
        EXPECT_FALSE(m_pane.OnCommand(id)) << id;
    }
    EXPECT_TRUE(m_host.calls.empty());
}

TEST_F(VideoPaneTest, MirrorNeedsTheMainWindow)
{
    // Without a main window, both mirror commands still report the id as handled, but the host
    // receives nothing.
    EXPECT_TRUE(m_pane.OnCommand(32780));
    EXPECT_TRUE(m_pane.OnCommand(32781));
    EXPECT_TRUE(m_host.calls.empty());

    auto mainWindow = std::make_unique<QWidget>();
    m_pane.SetMainWindow(mainWindow.get(), nullptr);
    m_pane.OnCommand(32781);
    mainWindow.reset(); // gone again: the commands stop
    m_pane.OnCommand(32780);
    // Only the call made while the window existed reaches the host.
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"ToggleMirrorAll"}));
}

TEST_F(VideoPaneTest, ClicksOnPaneAndViewReachThePlayArea)
{
    GetSetting()->m_nFilmMode = 0;
    m_pane.SetIndex(3);
    m_pane.resize(404, 204);
    m_pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_pane));
    const QPoint onPane(20, 100); // beside the view
    const QPoint onView(100, 100);
    // At this size the view spans x 79 to 324, so x 20 lands on the pane itself.
    ASSERT_FALSE(m_pane.GetView()->geometry().contains(onPane));

    for (QWidget *target :
         {static_cast<QWidget *>(&m_pane), static_cast<QWidget *>(m_pane.GetView())}) {
        SCOPED_TRACE(target == &m_pane ? "pane" : "view");
        // Click points are given in the target's own coordinates, so the view's point is shifted
        // by the view's position within the pane.
        const QPoint at = target == &m_pane ? onPane : onView - m_pane.GetView()->pos();
        m_host.calls.clear();
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        EXPECT_EQ(m_host.calls, (std::vector<std::string>{"SelectPane(3)"}));

        m_host.calls.clear();
        QTest::mouseDClick(target, Qt::LeftButton, {}, at);
        // The presses of a double click may also log SelectPane, so the test requires only that
        // the last entry is the toggle and that the toggle appears once.
        ASSERT_FALSE(m_host.calls.empty());
        EXPECT_EQ(m_host.calls.back(), "TogglePaneMaximised(3)");
        EXPECT_EQ(std::count(m_host.calls.begin(), m_host.calls.end(), "TogglePaneMaximised(3)"),
                  1);

        m_host.calls.clear();
        // A right press selects the pane before it opens the menu.
        QTest::mousePress(target, Qt::RightButton, {}, at);
        EXPECT_EQ(m_host.calls, (std::vector<std::string>{"SelectPane(3)"}));
        // The menu deletes itself once hidden: it is watched, never read after that.
        QPointer<QMenu> open = m_pane.GetOpenMenu();
        ASSERT_FALSE(open.isNull());
        EXPECT_TRUE(open->isVisible());
        // Choosing an item in the open menu runs its command.
        QAction *nine = actionOf(open, 32773);
        ASSERT_NE(nine, nullptr);
        // Clicks the centre of the entry's box, as a user would.
        QTest::mouseClick(open, Qt::LeftButton, {}, open->actionGeometry(nine).center());
        // The command runs once the menu is done with the click.
        QCoreApplication::processEvents();
        EXPECT_EQ(m_host.calls.back(), "ShowNineWindows");
        EXPECT_TRUE(open.isNull() || !open->isVisible());
        // The release ends the right press. Deferred deletes are then flushed, so the hidden menu
        // is gone before the next target opens its own.
        QTest::mouseRelease(target, Qt::RightButton, {}, at);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(VideoPaneTest, FrameColoursFollowTheSelection)
{
    GetSetting()->m_nFilmMode = 0;
    m_pane.resize(404, 204);
    // The view lands at (79,1,246,202), so the frame pixels and x 5 lie outside it.
    m_pane.LayoutView();
    const QColor selected(0xFF, 0x00, 0x32);   // 0x3200FF
    const QColor normal(0xC2, 0xC2, 0xC2);     // 0xC2C2C2
    const QColor background(0xF2, 0xF5, 0xF9); // 0xF9F5F2
    const QColor inner(0xF4, 0xF4, 0xF4);      // 0xF4F4F4
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "selected" : "not selected");
        m_pane.SetSelected(on);
        const QImage image = m_pane.grab().toImage();
        const QColor frame = on ? selected : normal;
        // The frame runs along the outermost pixels, outside the view's box.
        EXPECT_TRUE(Near(image.pixel(0, 100), frame.rgb())) << std::hex << image.pixel(0, 100);
        EXPECT_TRUE(Near(image.pixel(403, 100), frame.rgb()));
        EXPECT_TRUE(Near(image.pixel(40, 0), frame.rgb()));
        EXPECT_TRUE(Near(image.pixel(40, 203), frame.rgb()));
        // x 5 is inside the frame but left of the view, so it shows the pane's inner colour,
        // within 1.
        EXPECT_TRUE(Near(image.pixel(5, 100), inner.rgb(), 1));
        // (3,2) sits at the rounded corner, so either the inner colour or the background may show
        // there.
        EXPECT_TRUE(Near(image.pixel(3, 2), inner.rgb(), 1) ||
                    Near(image.pixel(3, 2), background.rgb(), 1));
    }
}

namespace {

// Presents a picture of one colour (0xAARRGGBB) to a window, as the engine presents its pictures.
bool presentSolid(HWND window, int width, int height, std::uint32_t colour)
{
    // BeginPresent fills picture with a buffer. stride is in bytes, so each row's start is found
    // by a byte offset before the row is treated as 32-bit pixels.
    WINPORT_PICTURE picture{};
    if (!BeginPresent(window, width, height, &picture)) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<std::uint32_t *>(static_cast<std::uint8_t *>(picture.bits) +
                                                      y * picture.stride);
        std::fill(row, row + width, colour);
    }
    return EndPresent(window, &picture, TRUE) != FALSE;
}

} // namespace

// The picture's corners are rounded: outside the view's rounded outline the pane shows its own
// pixels (its inner colour and frame), also after the frame changes with the selection.
TEST_F(VideoPaneTest, ThePicturesCornersShowThePaneAroundTheViewsRoundedOutline)
{
    // The view fills the pane's box, so the frame's rounded corners reach under its corners.
    GetSetting()->m_nFilmMode = 1;
    m_pane.resize(204, 124);
    m_pane.LayoutView();
    CWndView *view = m_pane.GetView();
    // Fill mode gives a 204x124 pane the whole inner box of 202x122.
    ASSERT_EQ(view->geometry(), QRect(1, 1, 202, 122));
    // The picture covers the view exactly, so blue at a corner could only come from the picture.
    ASSERT_TRUE(presentSolid(view->hwnd(), 202, 122, 0xFF3050D0u));
    // Selected, then unselected, then selected again, so the corners must follow the frame both
    // ways.
    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on ? "selected" : "not selected");
        m_pane.SetSelected(on);
        const QImage shown = m_pane.grab().toImage();
        // The pane alone, without the view.
        QImage own(m_pane.size(), QImage::Format_RGB32);
        // Rendering with only DrawWindowBackground leaves the children out, which gives the pane's
        // own pixels beneath the view.
        m_pane.render(&own, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        int corners = 0;
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(201, 0), QPoint(0, 121), QPoint(201, 121)}) {
            const QPoint at = view->mapToParent(corner);
            EXPECT_EQ(shown.pixel(at), own.pixel(at)) << at.x() << "," << at.y();
            EXPECT_NE(shown.pixel(at), 0xFF3050D0u);
            // Counts the corners whose pane pixel differs from the pane's centre pixel, that is,
            // corners where something other than the inner colour shows.
            corners += own.pixel(at) != own.pixel(QPoint(100, 60)) ? 1 : 0;
        }
        // Just inside a corner, and at the middle of the top edge, the picture itself must show.
        EXPECT_EQ(shown.pixel(view->mapToParent(QPoint(4, 4))), 0xFF3050D0u);
        EXPECT_EQ(shown.pixel(view->mapToParent(QPoint(101, 0))), 0xFF3050D0u);
        // Where the frame reaches under a corner, the corner shows its colour of the moment.
        if (on) {
            EXPECT_GT(corners, 0);
        }
    }
}

TEST_F(VideoPaneTest, ViewShowsTheBackgroundUntilAPictureArrives)
{
    GetSetting()->m_nFilmMode = 1;
    QWidget mainWindow;
    const auto background = solidPicture(m_dir, QColor(20, 160, 90));
    // Until a frame is presented, the view shows the main window's green picture, which the test
    // expects at the centre of the 202x202 view.
    m_pane.SetMainWindow(&mainWindow, background.get());
    m_pane.resize(204, 204);
    m_pane.LayoutView();
    CWndView *view = m_pane.GetView();
    ASSERT_EQ(view->size(), QSize(202, 202));
    EXPECT_TRUE(Near(view->grab().toImage().pixel(100, 100), qRgb(20, 160, 90)));

    // The engine presents a 100 x 80 picture: shown 1:1 at the top left, black around it.
    ASSERT_TRUE(presentSolid(view->hwnd(), 100, 80, 0xFF3050D0u));
    const QImage shown = view->grab().toImage();
    EXPECT_TRUE(Near(shown.pixel(50, 40), qRgb(0x30, 0x50, 0xD0)));
    EXPECT_TRUE(Near(shown.pixel(150, 150), qRgb(0, 0, 0)));
}

TEST_F(VideoPaneTest, ViewWithoutMainWindowShowsTheThemeBackground)
{
    // With no main window set, the pane uses the shared background, which must exist and be valid.
    CImgBase *shared = tsr::SharedVideoBackground();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->IsValid());
    EXPECT_EQ(m_pane.GetBackgroundImage(), shared);

    GetSetting()->m_nFilmMode = 1;
    m_pane.resize(162, 122);
    m_pane.LayoutView();
    // The expected image is the shared background drawn over black at the view's size, 162x122
    // less the frame, so 160x120; the test compares three points within a tolerance of 2.
    QImage expected(160, 120, QImage::Format_RGB32);
    expected.fill(Qt::black);
    QPainter painter(&expected);
    shared->Draw(&painter, 0, 0, 160, 120, 0);
    painter.end();
    const QImage shown = m_pane.GetView()->grab().toImage();
    for (const QPoint at : {QPoint(80, 60), QPoint(20, 100), QPoint(150, 10)}) {
        EXPECT_TRUE(Near(shown.pixel(at), expected.pixel(at), 2)) << at.x() << "," << at.y();
    }
}

// Nine panes in the play area's grid, the middle one selected, and the menu of a pane of an
// open group: pictures to look at.
TEST_F(VideoPaneTest, Screenshots)
{
    GetSetting()->m_nFilmMode = 0;
    QWidget area;
    area.setAutoFillBackground(true);
    QPalette palette = area.palette();
    palette.setColor(QPalette::Window, Qt::white);
    area.setPalette(palette);
    // Three 240x180 cells in each direction inside a 4-pixel margin; each pane is 2 pixels smaller
    // than its cell, which leaves a white gap between panes.
    area.resize(3 * 240 + 8, 3 * 180 + 8);
    std::vector<std::unique_ptr<CWndVideo>> panes;
    for (int i = 0; i < 9; ++i) {
        auto pane = std::make_unique<CWndVideo>(&area);
        pane->SetOwner(&m_host);
        pane->SetIndex(i);
        pane->SetSelected(i == 4);
        pane->setGeometry(4 + (i % 3) * 240, 4 + (i / 3) * 180, 238, 178);
        panes.push_back(std::move(pane));
    }
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // The picture is saved for viewing only; nothing compares it.
    EXPECT_TRUE(area.grab().save(QStringLiteral("/tmp/v2-pane-grid.png")));

    openGroup();
    m_host.mirrored = true;
    panes[1]->SetIndex(1);
    // OnRButtonDown takes a global point, so the pane-local point is mapped first; the menu stays
    // open for the grab.
    panes[1]->OnRButtonDown(panes[1]->mapToGlobal(QPoint(60, 60)));
    QMenu *open = panes[1]->GetOpenMenu();
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(open));
    EXPECT_TRUE(open->grab().save(QStringLiteral("/tmp/v2-pane-menu.png")));
    // The menu is closed before the panes and the area are destroyed.
    open->close();
}

} // namespace
