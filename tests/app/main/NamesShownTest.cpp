// Names and texts from outside in the main window as the program builds it: a card whose file
// names hold line breaks, terminal escapes, a direction override and bytes that are not UTF-8,
// and a title setting of the same kind, show escaped in the group menu, the pane menu and the
// title; a group that cannot be opened, and a search kept from its recordings, name the file and
// the reason.

#include "CDlgMsgTip.h"
#include "CDlgPopupBase.h"
#include "CDlgPreview.h"
#include "CDlgTop.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "CWndPreview.h"
#include "CWndVideo.h"
#include "TempDir.h"
#include "main_window_fixture.h"
#include "path_bytes.h"
#include "playback_support.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
using tsr::test::ProgramFolder;
using tsr::test::qpath;
using tsr::test::waitFor;

namespace {

// The engine and the map library are started once for this test program, by the main window's
// tests beside this file.

// A file name part that a recorder never writes but a hostile card may hold: a line break, a
// colour escape, a right-to-left override, a shortcut mark and a byte that is not UTF-8.
const std::string kHostile = "\n\x1b[31m\xe2\x80\xaePWNED&x\xff";
// How the program shows it.
const QString kHostileShown = QStringLiteral("\\n\\x1b[31m\\u202ePWNED&x\\xff");

// Four-channel groups of the AVI recorder in the day folder 20150109 of the card, one per start
// time; each file is named "<channel>_20150109-<time>_<middle>1025h.avi". Answers the files of
// each group in channel order.
std::vector<std::vector<fs::path>> writeNamedAviCard(const fs::path &card,
                                                const std::vector<std::string> &times, int seconds,
                                                const std::string &middle = {})
{
    pb::GroupOptions options;
    options.seconds = seconds;
    options.sound = false;
    const fs::path scratch = card.parent_path() / (card.filename().string() + "_scratch");
    const std::vector<std::string> paths = pb::writeGroup(scratch, options);
    fs::create_directories(card / "20150109");
    std::vector<std::vector<fs::path>> groups;
    for (const std::string &time : times) {
        groups.emplace_back();
        for (std::size_t c = 0; c < paths.size(); ++c) {
            const fs::path file =
                    card / "20150109" /
                    (std::to_string(c + 1) + "_20150109-" + time + "_" + middle + "1025h.avi");
            fs::copy_file(paths[c], file);
            groups.back().push_back(file);
        }
    }
    fs::remove_all(scratch);
    return groups;
}

// With TSR_SCREENSHOT_DIR set, the widget as shown is saved there as names-<name>.png.
void saveNamesScreenshot(QWidget &w, const char *name)
{
    const QString folder = qEnvironmentVariable("TSR_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        w.grab().save(folder + QStringLiteral("/names-%1.png").arg(QLatin1String(name)));
    }
}

// The superuser reads every file whatever its mode. While this lives, the calling thread, and
// every thread it starts meanwhile, does without the capabilities that override file modes, so
// that a file's mode binds the program as it binds an ordinary user. Nothing to do for others.
class FileModesBind {
public:
    FileModesBind()
    {
        if (::geteuid() != 0) {
            m_bound = true;
            return;
        }
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, dropped) == 0;
        m_bound = m_dropped;
    }

    ~FileModesBind()
    {
        if (m_dropped) {
            ::syscall(SYS_capset, &m_header, m_saved);
        }
    }

    FileModesBind(const FileModesBind &) = delete;
    FileModesBind &operator=(const FileModesBind &) = delete;

    bool bound() const { return m_bound; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
    bool m_bound = false;
};

class NamesShown : public tsr::test::MainWindowFixture {
protected:
    NamesShown()
        : MainWindowFixture(4)
    {}

    bool searched(CTessaroDlg &w, const fs::path &folder)
    {
        m_messages.clear();
        const std::uint32_t id = w.GetSearchId();
        return w.StartSearch(qpath(folder) + QLatin1Char('/'), TRUE) == 1 &&
               waitFor([&] { return w.GetSearchId() != id && ready(w); }, 30000);
    }
};

// The channel's file as a Delete item names it: escaped, each '&' doubled for the menu.
QString menuName(const fs::path &file)
{
    return tsr::ShownPath(tsr::PathFromBytes(file.filename().string()))
            .replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// No character of a text reshapes its line: no control, no direction override, no stand-in for
// a broken byte.
bool plainLine(const QString &text)
{
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0x202E ||
               c.unicode() == 0xFFFD || c.isSurrogate();
    });
}

TEST_F(NamesShown, HostileNamesAndTitleShowEscapedInBothDeleteMenusAndTheTitleBar)
{
    {
        std::ofstream ini(m_dir.path() / "Player.ini", std::ios::binary);
        ini << "[APP]\r\ntitle=\xe2\x80\xae"
               "R\x1b\r\n";
    }
    const auto groups = writeNamedAviCard(m_dir.path() / "card", {"110000"}, 6, kHostile);
    const QString shownTitle = QStringLiteral("\\u202eR\\x1b");

    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    EXPECT_EQ(w.GetTop()->GetTitle(), shownTitle);
    EXPECT_EQ(w.windowTitle(), shownTitle);
    saveNamesScreenshot(*w.GetTop(), "title");

    ASSERT_TRUE(searched(w, m_dir.path() / "card"));
    ASSERT_EQ(w.GetPlayList().size(), 1u);

    // The group menu of the preview cell: its Delete sub-menu names each channel's file.
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    CWndPreview *cell = w.GetPreview()->GetCell(0);
    ASSERT_TRUE(waitFor([&] { return cell->isVisible(); }, 5000));
    QTest::mouseClick(&cell->GetImageWnd(), Qt::RightButton, {},
                      cell->GetImageWnd().rect().center());
    ASSERT_TRUE(waitFor(
            [&] { return w.GetGroupMenu() != nullptr && w.GetGroupMenu()->isVisible(); }, 3000));
    QMenu *menu = w.GetGroupMenu();
    QMenu *files = menu->findChild<QMenu *>(QStringLiteral("groupDeleteMenu"));
    ASSERT_NE(files, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(files->menuAction()).center());
    ASSERT_TRUE(waitFor([&] { return files->isVisible(); }, 3000));
    const QList<QAction *> items = files->actions();
    ASSERT_EQ(items.size(), 5);
    for (int c = 0; c < 4; ++c) {
        const QString text = items[c + 1]->text();
        EXPECT_EQ(text, LangText(10004) + QString::number(c + 1) + QLatin1Char(':') +
                                menuName(groups[0][static_cast<std::size_t>(c)]));
        EXPECT_TRUE(text.contains(
                QString(kHostileShown).replace(QLatin1Char('&'), QStringLiteral("&&"))))
                << text.toStdString();
        EXPECT_TRUE(plainLine(text)) << text.toStdString();
    }
    saveNamesScreenshot(*files, "groupmenu");
    menu->close();
    ASSERT_TRUE(waitFor([&] { return w.GetGroupMenu() == nullptr || !menu->isVisible(); }, 3000));

    // The pane menu of the playing group: its Delete item names the pane's file alike.
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    CDlgVideo &video = *w.GetVideo();
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen(); }, 15000));
    CWndVideo &pane = *video.GetVideoWnd(1);
    ASSERT_TRUE(waitFor([&] { return pane.isVisible(); }, 5000));
    QTest::mouseClick(pane.GetView(), Qt::RightButton, {}, pane.GetView()->rect().center());
    ASSERT_TRUE(waitFor(
            [&] { return pane.GetOpenMenu() != nullptr && pane.GetOpenMenu()->isVisible(); },
            3000));
    QMenu *paneMenu = pane.GetOpenMenu();
    const QString last = paneMenu->actions().back()->text();
    EXPECT_EQ(last, LangText(10039) + QLatin1Char(' ') + LangText(10004) + QStringLiteral("2:") +
                            menuName(groups[0][1]));
    EXPECT_TRUE(plainLine(last)) << last.toStdString();
    saveNamesScreenshot(*paneMenu, "panemenu");
    paneMenu->close();
    video.StopPlay();
    EXPECT_TRUE(m_messages.empty());
}

// A group whose files went, were cut or lost their read permission while the group before it
// played: when that one ends, the message names the file and the reason.
TEST_F(NamesShown, AGroupThatCannotBeOpenedIsNamedWithTheReason)
{
    const auto groups = writeNamedAviCard(m_dir.path() / "card",
                                          {"100000", "100100", "100200", "100300", "100400",
                                           "100500", "100600", "100700", "100800", "100900"},
                                          4);

    struct Case {
        const char *name;
        std::function<void(const std::vector<fs::path> &)> spoil;
        int reason;
    };

    const Case cases[] = {
            {"deleted",
             [](const std::vector<fs::path> &files) {
                 for (const fs::path &f : files) {
                     fs::remove(f);
                 }
             },
             20971},
            {"cut",
             [](const std::vector<fs::path> &files) {
                 for (const fs::path &f : files) {
                     fs::resize_file(f, 16);
                 }
             },
             20973},
            {"no permission",
             [](const std::vector<fs::path> &files) {
                 for (const fs::path &f : files) {
                     fs::permissions(f, fs::perms::none);
                 }
             },
             20972},
            // A folder or a pipe where the file was is no damaged recording.
            {"a folder",
             [](const std::vector<fs::path> &files) {
                 for (const fs::path &f : files) {
                     fs::remove(f);
                     fs::create_directory(f);
                 }
             },
             20975},
            {"a pipe",
             [](const std::vector<fs::path> &files) {
                 for (const fs::path &f : files) {
                     fs::remove(f);
                     ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
                 }
             },
             20976},
    };

    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    ASSERT_TRUE(searched(w, m_dir.path() / "card"));
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 10u);
    int played = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FileModesBind modes;
        ASSERT_TRUE(modes.bound());
        m_messages.clear();
        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, played);
        ASSERT_TRUE(waitFor(
                [&] { return video.IsGroupOpen() && video.GetCurrentIndex() == played; }, 15000));
        const std::vector<fs::path> &next = groups[static_cast<std::size_t>(played + 1)];
        c.spoil(next);
        ASSERT_TRUE(waitFor([&] { return !m_messages.empty(); }, 30000));
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0], LangText(20970).arg(qpath(next[0]), LangText(c.reason)));
        EXPECT_FALSE(video.IsGroupOpen());
        played += 2;
    }
}

// A folder whose recordings or day folder the user may not read: the message names the folder
// and what could not be read, instead of saying there is no recording.
TEST_F(NamesShown, ASearchKeptFromItsRecordingsNamesWhatCannotBeRead)
{
    struct Case {
        const char *name;
        bool folder; // the day folder loses its permissions, else its files
    };

    const Case cases[] = {{"day folder", true}, {"recordings", false}};
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path card = m_dir.path() / c.name;
        const auto groups = writeNamedAviCard(card, {"110000"}, 2);
        const fs::path day = card / "20150109";
        fs::path denied = day;
        if (c.folder) {
            fs::permissions(day, fs::perms::none);
        } else {
            for (const fs::path &f : groups[0]) {
                fs::permissions(f, fs::perms::none);
            }
            denied = *std::min_element(groups[0].begin(), groups[0].end());
        }
        const FileModesBind modes;
        ASSERT_TRUE(modes.bound());
        ASSERT_TRUE(searched(w, card));
        if (!c.folder && !w.GetPlayList().empty()) {
            // The reader lists recordings by their names: their groups show, and a play names
            // the file and the reason (above).
            continue;
        }
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0],
                  LangText(20974).arg(qpath(card) + QLatin1Char('/'), qpath(denied)));
        fs::permissions(day, fs::perms::owner_all);
    }
}

} // namespace
