// The main window with the real engine and plug-ins on generated cards: the search of a folder
// into days and groups, the play requests and the pictures they put into the panes, opening one
// recording, the hand-over to the sibling player, a search replacing a running one, and the exit.

#include "CButtonSTEX.h"
#include "CCalendarFrm.h"
#include "CConfigDlg.h"
#include "CCxMorvelButton.h"
#include "CDlgCtrlBar.h"
#include "CDlgCurve.h"
#include "CDlgFileList.h"
#include "CDlgFileType.h"
#include "CDlgLoading.h"
#include "CDlgMsgTip.h"
#include "CDlgPanelFile.h"
#include "CDlgPanelVideo.h"
#include "CDlgPassword.h"
#include "CDlgPreview.h"
#include "CDlgSearchFile.h"
#include "CDlgTop.h"
#include "CDlgVideo.h"
#include "CGMap.h"
#include "CLanguage.h"
#include "CLogWriter.h"
#include "CPlayKeyFilter.h"
#include "CSetting.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "CTessaroSideData.h"
#include "CWndCalendar.h"
#include "CWndChannelRecord.h"
#include "CWndIO.h"
#include "CWndPicker.h"
#include "CWndPickerManager.h"
#include "CWndPreview.h"
#include "CWndSensor.h"
#include "CWndSpeedCurve.h"
#include "CWndTree.h"
#include "CWndVideo.h"
#include "FolderDialog.h"
#include "GrecWriter.h"
#include "H264Generator.h"
#include "OmbraRecordingWriter.h"
#include "RunQueueWait.h"
#include "TempDir.h"
#include "cpu_load.h"
#include "draw_helpers.h"
#include "find_file_support.h"
#include "frame_number_picture.h"
#include "main_window_fixture.h"
#include "pane_picture_support.h"
#include "path_bytes.h"
#include "playback_support.h"
#include "qt_translations.h"
#include "run_tool.h"
#include "runtime_helpers.h"
#include "small_test_support.h"
#include "tile_fixture.h"
#include "ui_color.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"
#include "utilities.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
namespace grec = tsr::test::brisca;
using tsr::test::paneFrame;
using tsr::test::ProgramFolder;
using tsr::test::qpath;
using tsr::test::waitFor;
using tsr::test::writeAviCard;

namespace {

const testing::Environment *const kEngine =
        tsr::test::AddEngineEnvironment(tsr::StartMapLibrary, tsr::StopMapLibrary);

// The recorders' key beside the engine's AVI reader, which enciphers the stored passwords.
tsr::test::ombra::DesKey recordersKey()
{
    const std::string text = TSR_VIEWS_CIPHER_KEY;
    tsr::test::ombra::DesKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    }
    return key;
}

// A card of one enciphered AVI recording of a second (2015-01-09 10:49:29), password "p4ss".
fs::path writeSecretCard(const fs::path &card)
{
    tsr::test::H264Options h;
    h.frameCount = 25;
    h.gopFrames = 5;
    tsr::test::ombra::Recording r;
    r.header.startSeconds = 1420800569;
    r.header.stopSeconds = r.header.startSeconds + 1;
    r.header.encryption = 0x10;
    r.password = tsr::test::ombra::makeStoredPassword("p4ss");
    r.pluginKey = recordersKey();
    for (const tsr::test::H264AccessUnit &unit : tsr::test::generateH264(h)) {
        r.chunks.push_back(tsr::test::ombra::videoChunk(unit.bytes, unit.key));
    }
    fs::create_directories(card / "20150109");
    tsr::test::ombra::writeRecording(card / "20150109" / "1_20150109-104929_1025h.avi", r);
    return card;
}

// The ".grec" recorder's groups, in day folders; type '2' is an alarm.
void writeGrecGroup(const fs::path &card, const std::string &day, int hour, int minute, char type,
                    int channels = 1)
{
    for (int channel = 0; channel < channels; ++channel) {
        grec::RecordingOptions o;
        o.video = tsr::test::H264Options{64, 48, 25, 5, 10};
        o.channel = static_cast<std::uint8_t>(channel);
        o.header.day = std::stoi(day.substr(8, 2));
        o.header.hour = hour;
        o.header.minute = minute;
        o.header.second = 0;
        // The pictures are stamped at the time the header and the name give (the recorder's clock).
        std::tm at{};
        at.tm_year = 2015 - 1900;
        at.tm_mon = 0;
        at.tm_mday = o.header.day;
        at.tm_hour = hour;
        at.tm_min = minute;
        o.firstStampUs = std::int64_t{::timegm(&at)} * 1000000;
        grec::GrecName name;
        name.day = std::stoi(day.substr(8, 2));
        name.hour = hour;
        name.minute = minute;
        name.second = 0;
        name.recordType = type;
        name.channelDigit = static_cast<char>('1' + channel);
        fs::create_directories(card / day);
        grec::writeGrec(card / day / grec::grecFileName(name), grec::makeRecording(o));
    }
}

// With TSR_SCREENSHOT_DIR set, the window as shown is saved there as mainwnd-<name>.png.
void saveScreenshot(QWidget &w, const char *name)
{
    const QString folder = qEnvironmentVariable("TSR_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        w.grab().save(folder + QStringLiteral("/mainwnd-%1.png").arg(QLatin1String(name)));
    }
}

// The user of the folder browser: once it opens, notes the folder it starts in and chooses the
// given folder.
class ChooseFolder {
public:
    ChooseFolder()
    {
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
    }

    void Choose(const QString &folder)
    {
        m_folder = folder;
        m_chosen = false;
        m_startedIn.clear();
        m_poll.start();
    }

    bool Chosen() const { return m_chosen; }

    const QString &StartedIn() const { return m_startedIn; }

private:
    void Poll()
    {
        auto *dialog = qobject_cast<tsr::FolderDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        m_poll.stop();
        m_startedIn = dialog->directory();
        m_chosen = true;
        tsr::test::answerFolderDialog(dialog, m_folder);
    }

    QTimer m_poll;
    QString m_folder;
    QString m_startedIn;
    bool m_chosen = false;
};

// Drops the paths on the window as a file manager does.
void dropPaths(QWidget &window, const std::vector<fs::path> &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path &p : paths) {
        urls.push_back(QUrl::fromLocalFile(qpath(p)));
    }
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(50, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

// A focusable widget that counts the key presses reaching it.
class KeyCounter : public QWidget {
public:
    explicit KeyCounter(QWidget *parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
    }

    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++presses; }
};

// Counts the writes of one file: a replacement renamed over it or a write in place.
class FileRewrites {
public:
    explicit FileRewrites(const fs::path &file)
        : m_name(file.filename().string())
        , m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_watching = m_fd >= 0 && ::inotify_add_watch(m_fd, file.parent_path().c_str(),
                                                      IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
    }

    ~FileRewrites()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    FileRewrites(const FileRewrites &) = delete;
    FileRewrites &operator=(const FileRewrites &) = delete;

    bool watching() const { return m_watching; }

    int count()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) {
                return m_count;
            }
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && m_name == event->name) {
                    ++m_count;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    std::string m_name;
    int m_fd = -1;
    bool m_watching = false;
    int m_count = 0;
};

// Four panes, Loop off; every message box's text and type are kept and it is answered with
// m_answer.
class MainWindow : public tsr::test::MainWindowFixture {
protected:
    MainWindow()
        : MainWindowFixture(4)
    {
        tsr::SetMessageTextHandler(
                [this](QWidget *, const QString &text, const QString &, UINT type) {
                    m_messages.push_back(text);
                    m_types.push_back(type);
                    return m_answer;
                });
    }

    ~MainWindow() override
    {
        m_window.reset();
        GetSetting()->m_bHandOver = FALSE;
    }

    CTessaroDlg &window()
    {
        if (!m_window) {
            m_window = std::make_unique<CTessaroDlg>();
            m_window->resize(1280, 900);
            m_window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        }
        return *m_window;
    }

    // A right click on a group (target at the point given) opens the group menu; its "Delete"
    // sub-menu is opened and its first item, all files of the group, clicked. Answers that item's
    // text, or nothing when a menu did not show within waitMs.
    static QString deleteAllThroughGroupMenu(CTessaroDlg &w, QWidget *target, QPoint at,
                                             int waitMs)
    {
        QTest::mouseClick(target, Qt::RightButton, {}, at);
        if (!waitFor([&] { return w.GetGroupMenu() != nullptr && w.GetGroupMenu()->isVisible(); },
                     waitMs)) {
            return {};
        }
        QMenu *menu = w.GetGroupMenu();
        QMenu *files = menu->findChild<QMenu *>(QStringLiteral("groupDeleteMenu"));
        QTest::mouseClick(menu, Qt::LeftButton, {},
                          menu->actionGeometry(files->menuAction()).center());
        if (!waitFor([&] { return files->isVisible(); }, waitMs)) {
            return {};
        }
        QAction *all = files->actions().front();
        QTest::mouseClick(files, Qt::LeftButton, {}, files->actionGeometry(all).center());
        return all->text();
    }

    bool search(const fs::path &folder, BOOL whole = TRUE)
    {
        CTessaroDlg &w = window();
        if (w.StartSearch(qpath(folder), whole) != 1) {
            return false;
        }
        const bool ok = waitFor([&] { return ready(w); }, 30000);
        if (!ok) {
            ADD_FAILURE() << "search " << w.IsSearchRunning() << " preview " << w.IsPreviewRunning()
                          << " loading " << w.IsLoadingShown() << " enabled "
                          << w.IsFilePageEnabled() << " groups " << w.GetPlayList().size();
        }
        return ok;
    }

    // The program's main window made and shown, its map reading its tiles as `config` says.
    static std::unique_ptr<CTessaroApp::MainWindow> programWithMap(const fs::path &config)
    {
        const QByteArray saved = qgetenv("ORVENIL_CONFIG");
        qputenv("ORVENIL_CONFIG", QByteArray(config.c_str()));
        auto program = std::make_unique<CTessaroApp::MainWindow>();
        shown(*program);
        qputenv("ORVENIL_CONFIG", saved);
        return program;
    }

    // The map of w loads and, every tile in view given up, says that its tiles are missing.
    static bool mapSaysTilesAreMissing(CTessaroDlg &w)
    {
        CGMap &map = w.GetSideData().GetMap();
        QWidget *view = w.findChild<QWidget *>(QStringLiteral("orvenil_view"));
        return map.GetHandle() != 0 && view != nullptr &&
               waitFor([&] { return map.IsLoadComplete() != FALSE; }, 15000) &&
               waitFor(
                       [&] {
                           return view->property("noteText").toString() ==
                                  QStringLiteral("Map tiles are not available");
                       },
                       15000);
    }

    // The program's main window w shown, with the card searched.
    static bool showSearched(CTessaroDlg &w, const fs::path &card)
    {
        w.resize(1280, 900);
        w.show();
        return QTest::qWaitForWindowExposed(&w) && w.StartSearch(qpath(card), TRUE) == 1 &&
               waitFor([&] { return ready(w); }, 30000);
    }

    std::unique_ptr<CTessaroDlg> m_window;
    std::vector<UINT> m_types;
    int m_answer = IDOK;
};

TEST_F(MainWindow, AWholeSearchListsTheDaysAndTheFirstDaysGroupsInOrder)
{
    struct Expected {
        int hour, minute, second, count, alarm;
        const char *name;
    };

    struct Case {
        const char *name;
        std::function<void(const fs::path &)> write;
        std::vector<int> days;
        std::vector<Expected> groups;
    };

    const Case cases[] = {
            // The recordings start when their headers say (names within a minute of them agree):
            // equal starts keep the order the plug-in reported them in.
            {"AVI recorder: three groups of one start",
             [](const fs::path &card) {
                 writeAviCard(card, {"105028", "104929", "104959"});
             },
             {9},
             {{10, 49, 29, 4, 0, "104929"},
              {10, 49, 29, 4, 0, "104959"},
              {10, 49, 29, 4, 0, "105028"}}},
            {".grec recorder: two days, alarms, the second day not searched",
             [](const fs::path &card) {
                 writeGrecGroup(card, "2015-01-09", 12, 0, '2');
                 writeGrecGroup(card, "2015-01-09", 8, 15, '0');
                 writeGrecGroup(card, "2015-01-10", 9, 0, '0');
             },
             {9, 10},
             {{8, 15, 0, 1, 0, "-081500-"}, {12, 0, 0, 1, 1, "-120000-"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path card = m_dir.path() / ("card" + std::to_string(&c - cases));
        c.write(card);
        ASSERT_TRUE(search(card));
        CTessaroDlg &w = window();
        ASSERT_EQ(w.GetDayList().size(), c.days.size());
        for (std::size_t i = 0; i < c.days.size(); ++i) {
            EXPECT_EQ(w.GetDayList()[i].nDay, c.days[i]);
        }
        const std::vector<FILEGROUP_ITEM> &list = *w.GetVideo()->GetGroupList();
        ASSERT_EQ(list.size(), c.groups.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const QUILLON_FILEGROUP &g = list[i].group;
            EXPECT_EQ(g.stStart.wHour, c.groups[i].hour) << i;
            EXPECT_EQ(g.stStart.wMinute, c.groups[i].minute) << i;
            EXPECT_EQ(g.stStart.wSecond, c.groups[i].second) << i;
            EXPECT_EQ(g.nCount, c.groups[i].count) << i;
            EXPECT_EQ(g.nAlarm != 0, c.groups[i].alarm != 0) << i;
            EXPECT_NE(std::string(g.szPath[0]).find(c.groups[i].name), std::string::npos)
                    << g.szPath[0];
        }
        int y = 0, m = 0, d = 0;
        w.GetSelDate(&y, &m, &d);
        EXPECT_EQ(d, c.days.front());
        EXPECT_TRUE(m_messages.empty());
    }
}

TEST_F(MainWindow, PlayRequestsPlayTheirGroupAndThePanesShowItsPictures)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929", "110000"}, 8);
    ASSERT_TRUE(search(card));
    CTessaroDlg &w = window();
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 2u);

    // Every pane shows its own channel's pictures, moving on.
    auto playing = [&](int index) {
        return waitFor(
                [&] {
                    if (video.GetCurrentIndex() != index || !video.IsGroupOpen()) {
                        return false;
                    }
                    for (int pane = 0; pane < 4; ++pane) {
                        if (paneFrame(video, pane) < 0) {
                            return false;
                        }
                    }
                    return true;
                },
                15000);
    };

    struct Request {
        const char *name;
        std::function<void()> post;
        int index;
    };

    const Request requests[] = {
            {"file list double click", [&] { PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 1); },
             1},
            {"recording strip", [&] { PostMessage(w.hwnd(), UM_PICKER_PLAY, 0, 0); }, 0},
            {"next group key", [&] { PostMessage(video.hwnd(), UM_PLAY_COMMAND, 1148, 0); }, 1},
            {"previous group key", [&] { PostMessage(video.hwnd(), UM_PLAY_COMMAND, 1149, 0); }, 0},
            {"preview page (sent)",
             [&] {
                 tsr::UiMessageEvent play(UM_PLAY_GROUP, CDlgPreview::kPlayFromPreview, 1);
                 QCoreApplication::sendEvent(&w, &play);
             },
             1},
    };
    for (const Request &r : requests) {
        SCOPED_TRACE(r.name);
        r.post();
        ASSERT_TRUE(playing(r.index));
        // The recording strip marks the group that plays.
        EXPECT_EQ(w.GetPanelVideo()->GetPicker()->GetPicker().GetSelected(), r.index);
        const int first = paneFrame(video, 0);
        EXPECT_TRUE(waitFor([&] { return paneFrame(video, 0) > first; }, 5000));
    }

    saveScreenshot(w, "video");
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    QTest::qWait(300);
    saveScreenshot(w, "files");
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kVideoPage, 0);

    // A click, another wParam and an index past the list change nothing.
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1020, 0);
    PostMessage(w.hwnd(), UM_PLAY_GROUP, 1003, 0);
    PostMessage(w.hwnd(), UM_PICKER_PLAY, 2, 0);
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, static_cast<LPARAM>(-1));
    QTest::qWait(300);
    EXPECT_EQ(video.GetCurrentIndex(), 1);
    EXPECT_TRUE(video.IsGroupOpen());
}

TEST_F(MainWindow, AnOpenedRecordingPlaysOnceThePreviewsAreDoneOnTheVideoPage)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929", "110000"});
    CTessaroDlg &w = window();
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    ASSERT_TRUE(waitFor([&] { return w.GetFilePage()->isVisible(); }, 2000));

    const fs::path asked = card / "20150109" / "2_20150109-110000_1025h.avi";
    w.OpenFile(qpath(asked));
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    CDlgVideo &video = *w.GetVideo();
    ASSERT_TRUE(
            waitFor([&] { return video.IsGroupOpen() && w.GetPanelVideo()->isVisible(); }, 5000));
    EXPECT_EQ(video.GetCurrentIndex(), 1);
    EXPECT_FALSE(w.GetFilePage()->isVisible());
    EXPECT_TRUE(w.GetAskedFile().isEmpty());
    EXPECT_TRUE(waitFor([&] { return paneFrame(video, 1) >= 0; }, 10000));

    // A later end of previews plays nothing more.
    PostMessage(video.hwnd(), UM_PLAY_COMMAND, 1149, 0);
    ASSERT_TRUE(waitFor([&] { return video.GetCurrentIndex() == 0; }, 5000));
    PostMessage(w.hwnd(), UM_PREVIEW_REFRESH, 0, 0);
    QTest::qWait(200);
    EXPECT_EQ(video.GetCurrentIndex(), 0);

    // A file no plug-in knows is refused with the word of every file that cannot be played;
    // nothing else changes.
    const fs::path stray = m_dir.path() / "notes.txt";
    std::ofstream(stray) << "x";
    const std::uint32_t id = w.GetSearchId();
    w.OpenFile(qpath(stray));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], LangText(20950).arg(qpath(stray)));
    EXPECT_EQ(w.GetSearchId(), id);
    EXPECT_EQ(video.GetGroupList()->size(), 2u);
}

// A folder without recordings of a known kind says so, naming the folder, and changes nothing
// else: the lists, the calendar with its recorded days and the file page's own folder choice stay
// those of the folder searched before (or, at the start, the calendar of this month).
TEST_F(MainWindow, AFolderWithoutRecordingsIsNamedAndTheFilePageStaysAsItWas)
{
    CTessaroDlg &w = window();
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }, 3000));
    CWndCalendar *calendar = panel->GetCalendar();
    // The chosen day (red) and further recorded days (cyan) in the calendar as shown.
    auto calendarColours = [&](QRgb colour) {
        const QImage shown = calendar->grab().toImage();
        int n = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                n += shown.pixel(x, y) == colour ? 1 : 0;
            }
        }
        return n;
    };
    const QRgb red = qRgb(255, 0, 0);
    ChooseFolder chooser;
    auto chooseOther = [&](const fs::path &folder) {
        const std::uint32_t id = w.GetSearchId();
        chooser.Choose(qpath(folder));
        QTest::mouseClick(panel->GetFileType()->GetDriveButtons().back(), Qt::LeftButton);
        return waitFor([&] { return w.GetSearchId() != id && ready(w); }, 30000);
    };

    const fs::path empty = m_dir.path() / "empty";
    fs::create_directories(empty);
    const fs::path unknown = m_dir.path() / "unknown";
    fs::create_directories(unknown / "sub");
    std::ofstream(unknown / "readme.txt") << "nothing here";

    // At the start: the calendar of this month stays.
    ASSERT_TRUE(calendar->GetFrame()->isVisible());
    ASSERT_TRUE(chooseOther(empty));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], LangText(20800).arg(qpath(empty) + QLatin1Char('/')));
    EXPECT_TRUE(calendar->GetFrame()->isVisible());
    EXPECT_TRUE(w.GetVideo()->GetGroupList()->empty());
    saveScreenshot(w, "empty-folder");

    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929", "110000"});
    m_messages.clear();
    ASSERT_TRUE(chooseOther(card));
    ASSERT_TRUE(m_messages.empty());
    ASSERT_EQ(w.GetVideo()->GetGroupList()->size(), 2u);
    const int redBefore = calendarColours(red);
    ASSERT_GT(redBefore, 100);

    for (const fs::path &folder : {empty, unknown}) {
        SCOPED_TRACE(folder.filename().string());
        m_messages.clear();
        ASSERT_TRUE(chooseOther(folder));
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0], LangText(20800).arg(qpath(folder) + QLatin1Char('/')));
        EXPECT_EQ(w.GetVideo()->GetGroupList()->size(), 2u);
        EXPECT_EQ(w.GetPlayList().size(), 2u);
        ASSERT_EQ(w.GetDayList().size(), 1u);
        EXPECT_EQ(w.GetDayList()[0].nDay, 9);
        const CALENDAR_DATE chosen = calendar->GetChosenDate();
        EXPECT_EQ(chosen.nYear, 2015);
        EXPECT_EQ(chosen.nMonth, 1);
        EXPECT_EQ(chosen.nDay, 9);
        EXPECT_TRUE(calendar->GetFrame()->isVisible());
        EXPECT_EQ(calendarColours(red), redBefore);
        // The page's choice is the card again, the filter buttons are enabled.
        EXPECT_EQ(panel->GetFolder(), qpath(card));
        EXPECT_TRUE(panel->GetFileType()->GetQueryButton()->isEnabled());
        EXPECT_EQ(w.GetShownFolder(), qpath(card) + QLatin1Char('/'));
    }
    // The groups of the card still play.
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 1);
    EXPECT_TRUE(waitFor([&] { return w.GetVideo()->IsGroupOpen(); }, 15000));

    // An empty path starts nothing.
    EXPECT_EQ(w.StartSearch(QString(), TRUE), 0);
    EXPECT_FALSE(w.IsSearchRunning());
}

// The engine opens no path longer than 259 bytes: a card whose recordings lie deeper than that,
// and a folder whose own path is longer, are named in a message instead of being passed over.
TEST_F(MainWindow, RecordingsWhosePathsAreTooLongToOpenAreNamed)
{
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    const auto searched = [&](const fs::path &folder) {
        m_messages.clear();
        const std::uint32_t id = w.GetSearchId();
        return w.StartSearch(qpath(folder), TRUE) == 1 &&
               waitFor([&] { return w.GetSearchId() != id && ready(w) && !m_messages.empty(); },
                       30000);
    };
    const QString opening = LangText(20805).section(QStringLiteral("%1"), 0, 0);

    // The day folder's path takes 250 bytes: the day is listed, its recording's path is longer.
    const std::size_t base = qpath(m_dir.path()).toUtf8().size() + 1;
    const fs::path card = m_dir.path() / std::string(250 - base - std::strlen("/2015-01-09/"), 'c');
    writeGrecGroup(card, "2015-01-09", 8, 15, '0');
    ASSERT_EQ(qpath(card / "2015-01-09/").toUtf8().size(), 250);
    const std::string name = fs::directory_iterator(card / "2015-01-09")->path().filename();
    ASSERT_TRUE(searched(card));
    EXPECT_EQ(w.GetDayList().size(), 1u);
    EXPECT_TRUE(w.GetPlayList().empty());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].startsWith(opening)) << m_messages[0].toStdString();
    EXPECT_TRUE(m_messages[0].contains(QString::fromStdString("2015-01-09/" + name)))
            << m_messages[0].toStdString();

    // A folder of 3,861 bytes: its beginning and its end are shown, not "no recording".
    fs::path deep = m_dir.path();
    while (qpath(deep).toUtf8().size() < 3861 - 250) {
        deep /= std::string(200, 'd');
    }
    deep /= std::string(3861 - qpath(deep).toUtf8().size() - 1, 'e');
    fs::create_directories(deep);
    ASSERT_EQ(qpath(deep).toUtf8().size(), 3861);
    ASSERT_TRUE(searched(deep));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].startsWith(opening + qpath(m_dir.path()).left(20)))
            << m_messages[0].toStdString();
    EXPECT_TRUE(m_messages[0].contains(QString(50, u'e') + u'/')) << m_messages[0].toStdString();
    EXPECT_LT(m_messages[0].size(), 400);
}

TEST_F(MainWindow, TheSiblingRecordersFoldersGoToTheSiblingPlayerWhenItStarts)
{
    CTessaroDlg &w = window();
    // Blanks and letters beyond ASCII reach the player as they are.
    const fs::path card = m_dir.path() / "talus card \xC3\xA9\xE5\x8D\xA1";
    fs::create_directories(card);
    std::ofstream(card / "qv00000.h264") << "";
    const fs::path program = m_dir.path() / "program";
    fs::create_directories(program / "oldplay");
    GetSetting()->m_strAppDir = qpath(program) + QLatin1Char('/');

    // Missing: the user is told and the program stays open.
    ASSERT_TRUE(search(card));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], LangText(10502));
    EXPECT_FALSE(GetSetting()->m_bHandOver);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.IsDestroyed());

    const fs::path player = program / "oldplay" / "Pandrel";
    std::ofstream(player) << "#!/bin/sh\necho \"$#\" > ran.tmp\npwd >> ran.tmp\n"
                             "mv ran.tmp ran\n";
    fs::permissions(player, fs::perms::owner_all);
    const fs::path iniFile = program / "oldplay" / "TEMP_DIR.INI";

    // Names the hand-over file would not give back as they are: refused with words of their own
    // that name the folder on one line, nothing written.
    const std::string hostile[] = {"card\n[DIROPEN]\nDIR=/etc\n\xff", "card ", "card\xff"};
    for (const std::string &name : hostile) {
        SCOPED_TRACE(testing::PrintToString(name));
        const fs::path folder = m_dir.path() / name;
        fs::create_directories(folder);
        std::ofstream(folder / "qv00000.h264") << "";
        m_messages.clear();
        ASSERT_EQ(w.StartSearch(tsr::PathFromBytes(folder.string()), TRUE), 1);
        ASSERT_TRUE(waitFor([&] { return ready(w) || w.IsDestroyed(); }, 30000));
        EXPECT_FALSE(fs::exists(iniFile));
        ASSERT_FALSE(w.IsDestroyed());
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0],
                  LangText(20918).arg(tsr::ShownPath(tsr::PathFromBytes(folder.string()))))
                << m_messages[0].toStdString();
        EXPECT_FALSE(m_messages[0].contains(QLatin1Char('\n')));
        EXPECT_FALSE(GetSetting()->m_bHandOver);
    }

    // Present: it starts in its folder without arguments, the folder is in TEMP_DIR.INI and the
    // window closes without the exit question.
    m_messages.clear();
    w.StartSearch(qpath(card), TRUE);
    ASSERT_TRUE(waitFor([&] { return w.IsDestroyed(); }, 10000));
    EXPECT_TRUE(GetSetting()->m_bHandOver);
    EXPECT_TRUE(m_messages.empty());
    ASSERT_TRUE(waitFor([&] { return fs::exists(program / "oldplay" / "ran"); }, 10000));
    std::ifstream ran(program / "oldplay" / "ran");
    std::string count;
    std::string cwd;
    std::getline(ran, count);
    std::getline(ran, cwd);
    EXPECT_EQ(count, "0");
    EXPECT_EQ(fs::canonical(cwd), fs::canonical(program / "oldplay"));
    char dir[MAX_PATH] = {};
    GetPrivateProfileStringA("DIROPEN", "DIR", "", dir, MAX_PATH, iniFile.string().c_str());
    EXPECT_EQ(std::string(dir), card.string());
    GetSetting()->m_strAppDir = ProgramFolder();
}

// Where the map opens, its tiles are pipes and links to an endless device: the map loads all the
// same, saying that tiles are missing, and the window closes at once.
TEST_F(MainWindow, PipesAndDevicesForMapTilesStopNeitherTheMapNorTheExit)
{
    // The tile of the settings' first map position at the map's zoom (Web Mercator).
    constexpr int kZoom = 16;
    const double scale = std::ldexp(1.0, kZoom);
    const double phi = 22.553338888888891 * std::numbers::pi / 180;
    const int tx = static_cast<int>((113.93428055555556 + 180) / 360 * scale);
    const int ty = static_cast<int>(
            (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2 * scale);
    const fs::path tiles = m_dir.path() / "tiles";
    for (int x = tx - 6; x <= tx + 6; ++x) {
        fs::create_directories(tiles / std::to_string(kZoom) / std::to_string(x));
        for (int y = ty - 6; y <= ty + 6; ++y) {
            const fs::path tile = tiles / std::to_string(kZoom) / std::to_string(x) /
                                  (std::to_string(y) + ".png");
            if ((x + y) % 2 == 0) {
                ASSERT_EQ(::mkfifo(tile.c_str(), 0644), 0);
            } else {
                fs::create_symlink("/dev/zero", tile);
            }
        }
    }
    const fs::path config = m_dir.path() / "orvenil.ini";
    std::ofstream(config) << "[Map0]\nSource=" << tiles.string() << "\n";
    const QByteArray savedConfig = qgetenv("ORVENIL_CONFIG");
    qputenv("ORVENIL_CONFIG", QByteArray(config.c_str()));
    CTessaroDlg &w = window();
    qputenv("ORVENIL_CONFIG", savedConfig);

    CGMap &map = w.GetSideData().GetMap();
    ASSERT_NE(map.GetHandle(), 0);
    EXPECT_TRUE(waitFor([&] { return map.IsLoadComplete() != FALSE; }, 15000));
    QWidget *view = w.findChild<QWidget *>(QStringLiteral("orvenil_view"));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->property("noteText").toString().isEmpty());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(w.close());
    EXPECT_LT(clock.elapsed(), 1000);
}

// The map's tile server answers every tile without end, as fast as it is taken, plainly and in
// chunks: the map still loads (saying its tiles are missing), and the program's window closes at
// once while the answers are still coming, hanging them all up.
TEST_F(MainWindow, AnEndlessTileServerHoldsNeitherTheMapNorTheExit)
{
    using Answer = tsr::test::TileServer::Answer;

    struct Case {
        const char *name;
        Answer answer;
    };

    for (const Case &c :
         {Case{"endless body", Answer::Endless}, Case{"endless chunks", Answer::EndlessChunked}}) {
        SCOPED_TRACE(c.name);
        tsr::test::TileServer server(qpath(m_dir.path() / "none"));
        server.setAnswer(c.answer);
        ASSERT_TRUE(server.start());
        const fs::path config = m_dir.path() / "orvenil.ini";
        std::ofstream(config) << "[Map0]\nSource=" << server.urlTemplate().toStdString() << "\n";
        auto program = programWithMap(config);
        CTessaroDlg &w = program->Window();
        EXPECT_TRUE(mapSaysTilesAreMissing(w)) << server.requestCount() << " requests";
        EXPECT_LT(server.largestAnswerBytes(), 16 * 1024 * 1024);

        // A new window asks for its tiles at once; it is closed as they start coming.
        ASSERT_TRUE(w.close());
        program.reset();
        const int asked = server.requestCount();
        program = programWithMap(config);
        CTessaroDlg &again = program->Window();
        ASSERT_TRUE(waitFor([&] { return server.requestCount() > asked; }, 10000));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(again.close());
        program.reset();
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_TRUE(waitFor([&] { return server.openConnections() == 0; }, 5000));
    }
}

// The map's tile server answers every tile with a PNG whose image data inflates to 900 MiB: the
// map loads saying its tiles are missing, and the program's window closes at once while such
// tiles are arriving and being looked at.
TEST_F(MainWindow, TilesInflatingToAGigabyteHoldNeitherTheMapNorTheExit)
{
    tsr::test::TileServer server(qpath(m_dir.path() / "none"));
    server.setAnswer(tsr::test::TileServer::Answer::Body);
    server.setBody(tsr::test::zeroPng(256, 256, qint64(900) * 1024 * 1024));
    ASSERT_TRUE(server.start());
    const fs::path config = m_dir.path() / "orvenil.ini";
    std::ofstream(config) << "[Map0]\nSource=" << server.urlTemplate().toStdString() << "\n";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int asked = server.requestCount();
        auto program = programWithMap(config);
        CTessaroDlg &w = program->Window();
        if (round == 0) {
            EXPECT_TRUE(mapSaysTilesAreMissing(w));
        } else {
            // Four requests run at once; the fifth follows the end of the first tile, when the
            // map has the others in hand.
            ASSERT_TRUE(waitFor([&] { return server.requestCount() >= asked + 5; }, 15000));
        }
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(w.close());
        program.reset();
        EXPECT_LT(clock.elapsed(), 1000);
    }
}

// A moving vehicle's position is answered at once but written to the settings file at most every
// few seconds, both texts in one write, and the last one at exit.
TEST_F(MainWindow, AMovingVehicleRewritesTheSettingsRarelyAndItsLastPositionIsSavedAtExit)
{
    CSetting *settings = GetSetting();
    const auto restore = tsr::test::carTimeoutForTheTest(300);
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929"}, 12);
    ASSERT_TRUE(search(card));
    CTessaroDlg &w = window();
    const fs::path iniFile = m_dir.path() / "Player.ini";
    FileRewrites rewrites(iniFile);
    ASSERT_TRUE(rewrites.watching());

    QElapsedTimer clock;
    clock.start();
    PostMessage(w.hwnd(), UM_PICKER_PLAY, 0, 0);
    std::set<QString> positions;
    QString latitude;
    ASSERT_TRUE(waitFor(
            [&] {
                settings->GetMapAddr(nullptr, nullptr, nullptr, &latitude);
                positions.insert(latitude);
                return positions.size() >= 10 && clock.elapsed() > 3000;
            },
            30000))
            << positions.size() << " positions";
    const int written = rewrites.count();
    EXPECT_LE(written, 1 + clock.elapsed() / 5000) << "for " << positions.size() << " positions";

    // The last position waits for the exit, which writes it.
    auto fileLatitude = [&] {
        char text[64] = {};
        GetPrivateProfileStringA("MAP", "LATITUDE", "", text, sizeof text,
                                 iniFile.string().c_str());
        return QString::fromUtf8(text);
    };
    EXPECT_TRUE(waitFor(
            [&] {
                settings->GetMapAddr(nullptr, nullptr, nullptr, &latitude);
                return fileLatitude() != latitude;
            },
            10000));
    ASSERT_TRUE(w.close());
    ASSERT_TRUE(w.IsDestroyed());
    settings->GetMapAddr(nullptr, nullptr, nullptr, &latitude);
    EXPECT_EQ(fileLatitude().toStdString(), latitude.toStdString());
}

// The vehicle's popup names the time of the fix whose place it shows, while the group plays and
// once it is paused. The group has a fix on every whole second, each at its own latitude, so the
// place names the fix and its second.
TEST_F(MainWindow, TheMapPopupNamesTheTimeOfTheFixItShows)
{
    const auto restore = tsr::test::carTimeoutForTheTest(300);
    pb::GroupOptions options;
    options.channels = 1;
    options.seconds = 10;
    options.sideEvery = 25;
    options.sidePhase = 0;
    const fs::path card = m_dir.path() / "card";
    pb::writeGroup(card, options);

    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showSearched(w, card));
    QWidget *popup = tsr::test::mapPopup(w);
    ASSERT_NE(popup, nullptr) << "the map's popup";

    // The fix after video frame 25 k lies k seconds into the group.
    const auto expected = [](int frame) {
        EXPECT_EQ(frame % 25, 0) << "fix of frame " << frame;
        return tsr::test::popupTime(SYSTEMTIME{2015, 1, 5, 9, 10, 49, 29, 0}, frame / 25);
    };
    const std::map<int, QString> shown = tsr::test::playAndReadPopup(w, *popup, 5);
    EXPECT_GE(shown.size(), 5u);
    for (const auto &[frame, time] : shown) {
        EXPECT_EQ(time.toStdString(), expected(frame).toStdString()) << "fix of frame " << frame;
    }

    // Paused: what stays on the map still names its own fix.
    CDlgVideo &video = *w.GetVideo();
    ASSERT_TRUE(video.IsGroupOpen());
    video.TogglePause();
    const auto paused = tsr::test::popupFix(*popup);
    ASSERT_TRUE(paused.has_value());
    EXPECT_EQ(paused->time.toStdString(), expected(paused->frame).toStdString())
            << "paused at frame " << paused->frame;
}

TEST_F(MainWindow, ANewSearchStopsARunningOneAtOnceAndOnlyItsResultsShow)
{
    // 5,000 recordings of one second, hard links of one file, eight channels a group.
    const fs::path big = m_dir.path() / "big";
    pb::GroupOptions options;
    options.channels = 1;
    options.seconds = 1;
    options.sound = false;
    options.sideData = false;
    const std::string one = pb::writeGroup(m_dir.path() / "one", options).front();
    fs::create_directories(big / "20150109");
    for (int i = 0; i < 5000; ++i) {
        const int second = (i / 8) * 13;
        char name[64];
        std::snprintf(name, sizeof name, "%d_20150109-%02d%02d%02d_1025h.avi", i % 8 + 1,
                      second / 3600, second / 60 % 60, second % 60);
        fs::create_hard_link(one, big / "20150109" / name);
    }
    const fs::path small = m_dir.path() / "small";
    writeGrecGroup(small, "2015-01-09", 8, 15, '0');

    CTessaroDlg &w = window();
    ASSERT_EQ(w.StartSearch(qpath(big), TRUE), 1);
    // The whole search of the big card takes well over this.
    QTest::qWait(20);
    ASSERT_TRUE(w.IsSearchRunning());
    // At once: within 200 ms of the time the machine let the process run (its threads' waits
    // for a processor are not the search's doing).
    const auto waitsBefore = tsr::test::processRunQueueWaits();
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(w.StartSearch(qpath(small), TRUE), 1);
    const qint64 stopMs = clock.elapsed();
    const auto keptWaiting = std::chrono::duration_cast<std::chrono::milliseconds>(
        tsr::test::chainWaitBetween(waitsBefore, tsr::test::processRunQueueWaits()));
    EXPECT_LT(stopMs - keptWaiting.count(), 200)
        << "the running search took " << stopMs << " ms to stop, " << keptWaiting.count()
        << " ms of it waiting for a processor";
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    ASSERT_EQ(w.GetVideo()->GetGroupList()->size(), 1u);
    EXPECT_NE(std::string(w.GetPlayList()[0].group.szPath[0]).find(".grec"), std::string::npos);
    ASSERT_EQ(w.GetDayList().size(), 1u);
    EXPECT_NE(std::string(w.GetDayList()[0].szPath).find("small"), std::string::npos);
}

TEST_F(MainWindow, TheExitQuestionKeepsOrClosesTheWindow)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929"});
    ASSERT_TRUE(search(card));
    CTessaroDlg &w = window();
    ASSERT_TRUE(w.GetVideo()->PlayGroup(0));

    // In full screen Escape leaves it; the next one asks.
    w.ToggleFullScreen();
    EXPECT_FALSE(w.GetTop()->isVisible());
    EXPECT_EQ(w.GetPanelVideo()->geometry(), w.rect().adjusted(1, 1, -1, -1));
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.IsFullScreen());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(w.GetTop()->isVisible());

    m_answer = IDCANCEL;
    QTest::keyClick(&w, Qt::Key_Escape);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], LangText(11113));
    EXPECT_EQ(m_types[0] & 0xF, UINT(MB_OKCANCEL));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.GetVideo()->IsGroupOpen());

    m_answer = IDOK;
    bool finished = false;
    QObject::connect(&w, &CTessaroDlg::finished, [&] { finished = true; });
    EXPECT_TRUE(w.close());
    EXPECT_EQ(m_messages.size(), 2u);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(w.IsDestroyed());
    EXPECT_FALSE(w.IsSearchRunning());
    EXPECT_FALSE(w.IsPreviewRunning());
    EXPECT_FALSE(w.GetPreview()->IsThreadRunning());
    EXPECT_FALSE(w.GetVideo()->IsGroupOpen());
}

// Runs act, which opens a modal dialog of type T at once or through a posted message, and hands
// the dialog to answer, which closes it; false when none came up or it stayed open.
template <typename T>
bool answerModal(const std::function<void()> &act, const std::function<void(T *)> &answer)
{
    bool answered = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (dialog != nullptr && !answered && dialog->isVisible()) {
            answered = true;
            answer(dialog);
        }
    });
    poll.start();
    act();
    return waitFor([&] { return answered; }, 20000) &&
           waitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 5000);
}

// Escape on an open menu of the program's main window closes the menu and nothing else: no exit
// question, and the arrows move in the menu rather than changing the volume.
TEST_F(MainWindow, EscapeClosesAnOpenMenuWithoutTheExitQuestion)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929"});
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showSearched(w, card));
    CDlgVideo &video = *w.GetVideo();
    // Should the question come, the window stays for the next menu.
    m_answer = IDCANCEL;

    struct Case {
        const char *name;
        std::function<QMenu *()> open;
    };

    const Case cases[] = {
            {"group menu",
             [&]() -> QMenu * {
                 PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
                 CWndPreview *cell = w.GetPreview()->GetCell(0);
                 if (!waitFor([&] { return cell->isVisible(); }, 5000)) {
                     return nullptr;
                 }
                 QTest::mouseClick(&cell->GetImageWnd(), Qt::RightButton);
                 waitFor([&] { return w.GetGroupMenu() != nullptr; }, 3000);
                 return w.GetGroupMenu();
             }},
            {"pane menu",
             [&]() -> QMenu * {
                 PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kVideoPage, 0);
                 if (!video.IsGroupOpen() && !video.PlayGroup(0)) {
                     return nullptr;
                 }
                 CWndVideo &pane = *video.GetVideoWnd(0);
                 if (!waitFor([&] { return pane.GetView()->isVisible(); }, 5000)) {
                     return nullptr;
                 }
                 QTest::mouseClick(pane.GetView(), Qt::RightButton, {},
                                   pane.GetView()->rect().center());
                 waitFor([&] { return pane.GetOpenMenu() != nullptr; }, 3000);
                 return pane.GetOpenMenu();
             }},
            {"title bar menu",
             [&]() -> QMenu * {
                 QTest::mouseClick(w.GetTop()->GetButton(CDlgTop::kMenuId), Qt::LeftButton);
                 return w.GetTop()->findChild<QMenu *>();
             }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        const QPointer<QMenu> menu = c.open();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(waitFor(
                [&] { return menu->isVisible() && QApplication::activePopupWidget() == menu; },
                3000));
        const int volume = video.CtrlBar()->GetSoundSlider().GetPos();
        QTest::keyClick(menu, Qt::Key_Down);
        EXPECT_NE(menu->activeAction(), nullptr);
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return menu.isNull() || !menu->isVisible(); }, 3000));
        QTest::qWait(50);
        EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
        EXPECT_EQ(video.CtrlBar()->GetSoundSlider().GetPos(), volume);
        EXPECT_TRUE(w.isVisible());
    }

    // With nothing open, Escape on the main window still asks.
    QTest::keyClick(&w, Qt::Key_Escape);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], LangText(11113));
    EXPECT_FALSE(w.IsDestroyed());
}

// The folder browser opens at the last folder; OK at once takes that folder, not the one above
// it.
TEST_F(MainWindow, OkAtOnceInTheFolderBrowserSearchesTheFolderShown)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929"});
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showSearched(w, card));
    // The card was chosen before: the settings keep it as the last folder.
    const QString shown = qpath(card) + QLatin1Char('/');
    ASSERT_TRUE(GetSetting()->SaveLastFolder(shown));
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);

    const std::uint32_t id = w.GetSearchId();
    QString openedAt;
    QString nameField;
    tsr::test::DriveModal<tsr::FolderDialog>(
            [&](tsr::FolderDialog *dialog) {
                // As the user sees it: active, with the list taking the keys.
                ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
                ASSERT_TRUE(waitFor([&] { return dialog->folderList()->hasFocus(); }, 3000));
                openedAt = dialog->directory();
                nameField = dialog->nameEdit()->text();
                saveScreenshot(*dialog, "browser-opens");
                dialog->accept(); // OK
            },
            [&] {
                QTest::mouseClick(panel->GetFileType()->GetDriveButtons().back(), Qt::LeftButton);
            });
    EXPECT_EQ(openedAt, qpath(card));
    EXPECT_EQ(nameField, qpath(card));
    ASSERT_TRUE(waitFor([&] { return w.GetSearchId() != id && ready(w); }, 30000));
    EXPECT_EQ(w.GetShownFolder(), shown);
    EXPECT_EQ(GetSetting()->GetLastFolder(), shown);
    EXPECT_EQ(w.GetVideo()->GetGroupList()->size(), 1u);
    EXPECT_TRUE(m_messages.empty());
}

// With Chinese chosen, the windows Qt draws for the program speak it too: the find-file
// dialog's calendar names the month in Chinese, and the still picture's save dialog its file type
// and the type of a folder in its list. The window's title is the program's name in Chinese, and
// the map's own type menu names the shipped local tiles as the settings do.
TEST_F(MainWindow, InChineseTheCalendarAndTheSaveDialogSpeakChinese)
{
    // The settings as the program makes them at its first start, from the template of the
    // program folder, with Chinese then chosen; the map settings shipped with the program.
    // English again for the tests after this one.
    const fs::path config = m_dir.path() / "config";
    fs::create_directories(config / "player");
    const fs::path ini = config / "player" / "Player.ini";
    fs::copy_file((ProgramFolder() + QStringLiteral("Player.ini")).toStdString(), ini);
    WritePrivateProfileStringW(u"LANGUAGE", u"LANG", u"2", ini.u16string().c_str());
    // The file types were settled at that first start.
    WritePrivateProfileStringW(u"SYSTEM", u"AUTOCHK", u"0", ini.u16string().c_str());
    WritePrivateProfileStringW(u"CONFIG", u"PATH", (m_dir.path().u16string() + u"/").c_str(),
                               ini.u16string().c_str());

    struct Restore {
        QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        QByteArray mapConfig = qgetenv("ORVENIL_CONFIG");

        ~Restore()
        {
            qputenv("XDG_CONFIG_HOME", configHome);
            qputenv("ORVENIL_CONFIG", mapConfig);
            tsr::installQtTranslations(QString(), QString());
            tsr::setLanguageLocale(QString());
            CGMap::InitMapLanguage(QStringLiteral("english"));
            ReleaseSetting();
        }
    } restore;

    qputenv("XDG_CONFIG_HOME", QFile::encodeName(qpath(config)));
    qputenv("ORVENIL_CONFIG", QFile::encodeName(ProgramFolder() + QStringLiteral("orvenil.ini")));
    CSetting *settings = GetSetting();
    const QString program = ProgramFolder() + QStringLiteral("Tessaro");
    settings->SetProgramPath(program);
    settings->Load({program});
    settings->m_nWndNum = 4;
    settings->m_bRestart = FALSE;
    ASSERT_EQ(LangText(10001), QStringLiteral("确定"));
    // The start tells the map library the language, as the program does.
    CGMap::InitMapLanguage(settings->GetLanguageFileName());

    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929"}, 20);
    CTessaroApp::MainWindow main;
    CTessaroDlg &w = main.Window();
    ASSERT_TRUE(showSearched(w, card));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tessaro 播放器"));

    // The map's own type menu: the shipped local tiles type, named as in the settings dialog.
    QMenu *types = nullptr;
    ASSERT_TRUE(waitFor(
            [&] {
                types = w.findChild<QMenu *>(QStringLiteral("orvenil_type_menu"));
                return types != nullptr;
            },
            10000));
    QString localTiles;
    for (QAction *action : types->actions()) {
        if (action->data().toInt() == 1) {
            localTiles = action->text();
        }
    }
    EXPECT_EQ(localTiles, QStringLiteral("本地图块"));
    // The menu as the user opens it (it runs until closed), looked at and closed.
    if (auto *button = qobject_cast<QToolButton *>(types->parentWidget())) {
        PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kVideoPage, 0);
        if (waitFor([&] { return button->isVisible(); }, 5000)) {
            int polls = 0;
            QTimer look;
            look.setInterval(50);
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (types->isVisible() && ++polls > 4) {
                    saveScreenshot(*types, "map-types-chinese");
                    types->close();
                }
            });
            look.start();
            QTest::mouseClick(button, Qt::LeftButton);
            look.stop();
            EXPECT_GT(polls, 0) << "the map's type menu did not open";
        }
    }

    // The calendar of the find-file dialog's start time, opened by its arrow.
    static const char *const kMonths[] = {"一月", "二月", "三月", "四月", "五月",   "六月",
                                          "七月", "八月", "九月", "十月", "十一月", "十二月"};
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    tsr::PostUiMessage(panel, UM_FILETYPE_COMMAND, 1022, 1177);
    QWidget *find = panel->GetFileList()->GetButton(CDlgFileList::kFindFile);
    ASSERT_TRUE(waitFor([&] { return find->isVisible(); }, 3000));
    QString month;
    QString expectedMonth;
    EXPECT_TRUE(answerModal<CDlgSearchFile>(
            [&] { QTest::mouseClick(find, Qt::LeftButton); },
            [&](CDlgSearchFile *dialog) {
                ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
                auto *from = dialog->findChild<QDateTimeEdit *>();
                ASSERT_NE(from, nullptr);
                expectedMonth = QString::fromUtf8(kMonths[from->date().month() - 1]);
                QTest::mouseClick(from, Qt::LeftButton, {},
                                  QPoint(from->width() - 6, from->height() / 2));
                QWidget *popup = nullptr;
                EXPECT_TRUE(waitFor(
                        [&] {
                            popup = QApplication::activePopupWidget();
                            return popup != nullptr && popup->isVisible();
                        },
                        3000));
                if (popup != nullptr) {
                    if (auto *button = popup->findChild<QToolButton *>(
                                QStringLiteral("qt_calendar_monthbutton"))) {
                        month = button->text();
                    }
                    saveScreenshot(*popup, "calendar-chinese");
                    QTest::keyClick(popup, Qt::Key_Escape);
                    EXPECT_TRUE(waitFor([] { return !QApplication::activePopupWidget(); }, 3000));
                }
                dialog->reject();
            }));
    EXPECT_EQ(month, expectedMonth);

    // The still picture's save dialog: its file type, and the dates of its list.
    CDlgVideo &video = *w.GetVideo();
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen() && paneFrame(video, 0) > 2; }, 20000));
    // The dialog lists the current folder, where the card's folder lies.
    const QString current = QDir::currentPath();
    QDir::setCurrent(qpath(m_dir.path()));
    const QString cardChanged =
            QLocale(QLocale::Chinese, QLocale::China)
                    .toString(QFileInfo(qpath(card)).lastModified(), QLocale::ShortFormat);
    QStringList filters;
    QString proposed;
    QString cardDate;
    QString cardType;
    EXPECT_TRUE(answerModal<QFileDialog>(
            [&] { QTest::mouseClick(video.CtrlBar()->GetButton(1119u), Qt::LeftButton); },
            [&](QFileDialog *dialog) {
                filters = dialog->nameFilters();
                proposed = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
                auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
                ASSERT_NE(list, nullptr);
                waitFor(
                        [&] {
                            const QAbstractItemModel *model = list->model();
                            const QModelIndex root = list->rootIndex();
                            for (int row = 0; row < model->rowCount(root); ++row) {
                                if (model->index(row, 0, root).data() == QStringLiteral("card")) {
                                    cardType = model->index(row, 2, root).data().toString();
                                    cardDate = model->index(row, 3, root).data().toString();
                                }
                            }
                            return !cardDate.isEmpty();
                        },
                        5000);
                saveScreenshot(*dialog, "save-dialog-chinese");
                dialog->reject();
            }));
    QDir::setCurrent(current);
    EXPECT_EQ(filters, QStringList{QStringLiteral("JPG 文件 (*.jpg)")});
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("_1.jpg"))) << proposed.toStdString();
    EXPECT_EQ(cardDate, cardChanged);
    EXPECT_EQ(cardType, QStringLiteral("文件夹"));
    EXPECT_TRUE(m_messages.empty());
}

// A password that does not open the enciphered recording brings the question back, and this time
// it says that the password was wrong.
TEST_F(MainWindow, AWrongPasswordIsSaidWhenThePasswordIsAskedAgain)
{
    const fs::path card = writeSecretCard(m_dir.path() / "secret");
    GetSetting()->ResetPasswordList();

    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    ASSERT_EQ(w.GetPlayList().size(), 1u);

    // The user types a wrong password and confirms, then gives up at the second question.
    QStringList notices;
    QPointer<QWidget> last;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<CDlgPassword *>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog == last || !dialog->isVisible()) {
            return;
        }
        last = dialog;
        notices.push_back(dialog->GetNotice()->text());
        if (notices.size() == 1) {
            QTest::keyClicks(dialog->GetPasswordEdit(), QStringLiteral("wrong"));
            QTest::keyClick(dialog->GetPasswordEdit(), Qt::Key_Return);
        } else {
            saveScreenshot(*dialog, "wrong-password");
            QTest::keyClick(dialog->GetPasswordEdit(), Qt::Key_Escape);
        }
    });
    poll.start();
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(waitFor(
            [&] { return notices.size() >= 2 && QApplication::activeModalWidget() == nullptr; },
            20000))
            << notices.size();
    poll.stop();
    EXPECT_EQ(notices, (QStringList{LangText(10652), LangText(10657)}));
    EXPECT_FALSE(w.GetVideo()->IsGroupOpen());
    GetSetting()->ResetPasswordList();
}

// The password typed with "Keep the password" ticked is not stored through a link that took the
// store's name while the password dialog was open (after the start, when the store was looked
// at): the file the link leads to and its permissions stay as they were, the link stays, the
// user is told that the password is not kept, and the recording plays.
TEST_F(MainWindow, AKeptPasswordIsNotWrittenThroughALinkMadeWhileItIsTyped)
{
    const fs::path card = writeSecretCard(m_dir.path() / "secret");

    // A fresh home: no stored password yet.
    const fs::path data = m_dir.path() / "data";
    const fs::path store = data / "tessaro" / "Theme" / "authz.dat";
    const fs::path elsewhere = m_dir.path() / "elsewhere.dat";
    std::ofstream(elsewhere) << "the user's other file";
    fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read);
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((m_dir.path() / "config").string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
    ReleaseSetting();
    const QString exe = ProgramFolder() + QStringLiteral("Tessaro");
    GetSetting()->SetProgramPath(exe);
    QStringList told;
    GetSetting()->SetUnwritableNotice([&](const QString &file) { told << file; });
    GetSetting()->Load({exe});
    ASSERT_FALSE(fs::exists(store));
    {
        CTessaroApp::MainWindow program;
        CTessaroDlg &w = shown(program);
        ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
        ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
        ASSERT_EQ(w.GetPlayList().size(), 1u);

        bool typed = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<CDlgPassword *>(QApplication::activeModalWidget());
            if (dialog == nullptr || typed || !dialog->isVisible()) {
                return;
            }
            typed = true;
            // Someone puts the link while the user types.
            fs::create_directories(store.parent_path());
            fs::create_symlink(elsewhere, store);
            QCheckBox *keep = dialog->GetSaveCheck();
            if (!keep->isChecked()) {
                QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(6, keep->height() / 2));
            }
            EXPECT_TRUE(keep->isChecked());
            QTest::keyClicks(dialog->GetPasswordEdit(), QStringLiteral("p4ss"));
            QTest::keyClick(dialog->GetPasswordEdit(), Qt::Key_Return);
        });
        poll.start();
        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
        ASSERT_TRUE(waitFor([&] { return typed && w.GetVideo()->IsGroupOpen(); }, 20000));
        poll.stop();
        EXPECT_EQ(told, QStringList{qpath(store)});
        EXPECT_TRUE(fs::is_symlink(store));
        std::ifstream in(elsewhere);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's other file");
        EXPECT_EQ(fs::status(elsewhere).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read);
    }
    ReleaseSetting();
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("XDG_DATA_HOME", oldData);
}

// Started with damaged settings and a language file that holds no text, the program speaks the
// settings template's language with the English texts built into it: no label or question is
// blank.
TEST_F(MainWindow, ADamagedLanguageFileLeavesNoLabelOrQuestionBlank)
{
    // Bytes of no text format, with brackets, equals signs and line ends among them.
    QByteArray garbage;
    std::uint32_t seed = 2024;
    for (int i = 0; i < 8192; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += static_cast<char>(seed >> 24);
    }
    const auto writeBytes = [](const fs::path &path, const QByteArray &bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    };
    // A program folder as built, but for its English language file.
    const fs::path built = ProgramFolder().toStdString();
    const fs::path folder = m_dir.path() / "program";
    fs::create_directories(folder / "language");
    fs::copy(built / "Theme", folder / "Theme", fs::copy_options::recursive);
    for (const char *file : {"Player.ini", "UIStyle.ini", "language/chinese"}) {
        fs::copy_file(built / file, folder / file);
    }
    writeBytes(folder / "language" / "english", garbage);
    // The user's settings are damaged too.
    const fs::path config = m_dir.path() / "config";
    fs::create_directories(config / "player");
    writeBytes(config / "player" / "Player.ini", garbage.mid(100));
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((m_dir.path() / "data").string()));

    // The program's start: fresh settings, loaded.
    ReleaseSetting();
    const QString exe = qpath(folder / "Tessaro");
    GetSetting()->SetProgramPath(exe);
    GetSetting()->Load({exe});
    CLanguage english;
    ASSERT_EQ(english.LoadFile(ProgramFolder() + QStringLiteral("language/english")), 1);
    {
        CTessaroApp::MainWindow program;
        CTessaroDlg &w = shown(program);
        auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
        ASSERT_NE(panel, nullptr);
        const QLabel *label = panel->GetFileType()->GetLabel(CDlgFileType::kFolderLabel);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), english.GetString(11182));
        m_answer = IDCANCEL;
        EXPECT_FALSE(w.close());
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0], english.GetString(11113));
        m_answer = IDOK;
        saveScreenshot(w, "garbage-language");
    }
    ReleaseSetting();
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("XDG_DATA_HOME", oldData);
}

TEST_F(MainWindow, ARunningConversionIsAskedAboutFirst)
{
    CTessaroDlg &w = window();
    w.SetConversionCheck([] { return true; });

    struct Case {
        const char *name;
        std::vector<int> answers;
        std::vector<int> texts;
        bool closes;
    };

    const Case cases[] = {
            {"keep converting", {IDCANCEL}, {11083}, false},
            {"stop it, then stay", {IDOK, IDCANCEL}, {11083, 11113}, false},
            {"stop it and exit", {IDOK, IDOK}, {11083, 11113}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        std::size_t next = 0;
        tsr::SetMessageTextHandler([&](QWidget *, const QString &text, const QString &, UINT) {
            m_messages.push_back(text);
            return next < c.answers.size() ? c.answers[next++] : IDCANCEL;
        });
        EXPECT_EQ(w.close(), c.closes);
        ASSERT_EQ(m_messages.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(m_messages[i], LangText(c.texts[i]));
        }
    }
    EXPECT_TRUE(w.IsDestroyed());
}

TEST_F(MainWindow, PagesLieUnderTheTitleBarAndSwitchOnRequest)
{
    CTessaroDlg &w = window();
    EXPECT_EQ(w.GetTop()->geometry(), QRect(1, 1, w.width() - 2, 60));
    const QRect page(1, 60, w.width() - 2, w.height() - 61);
    EXPECT_EQ(w.GetPanelVideo()->geometry(), page);
    EXPECT_EQ(w.GetFilePage()->geometry(), page);

    struct Case {
        WPARAM page;
        bool file;
    };

    for (const Case &c : {Case{1113, true}, Case{4711, true}, Case{1114, false}}) {
        SCOPED_TRACE(c.page);
        PostMessage(w.hwnd(), UM_SHOW_PAGE, c.page, 0);
        QTest::qWait(50);
        EXPECT_EQ(w.GetFilePage()->isVisible(), c.file);
        EXPECT_EQ(w.GetPanelVideo()->isVisible(), !c.file);
    }
}

TEST_F(MainWindow, LeavingFullScreenLeavesNoPartOfItOnTheScreen)
{
    CTessaroDlg &w = window();
    PostMessage(w.hwnd(), UM_SHOW_PAGE, 1114, 0);
    ASSERT_TRUE(waitFor([&] { return w.GetPanelVideo()->isVisible(); }, 3000));
    // The band under the title bar, where the full-screen play area's top stood, as the screen
    // shows it.
    const QRect band(10, 40, w.width() - 20, 60);
    const auto onScreen = [&] {
        return w.screen()
                ->grabWindow(w.winId(), band.x(), band.y(), band.width(), band.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
    };
    QImage before;
    ASSERT_TRUE(waitFor(
            [&] {
                const QImage now = onScreen();
                const bool steady = !before.isNull() && now == before;
                before = now;
                return steady;
            },
            5000));

    w.GetVideo()->RunCommand(1117);
    ASSERT_TRUE(w.IsFullScreen());
    ASSERT_TRUE(waitFor([&] { return onScreen() != before; }, 5000)) << "full screen is shown";
    w.OnEscapeKey();
    ASSERT_FALSE(w.IsFullScreen());
    // As long as the other waits: a busy two-core machine running the sanitizer build can take
    // seconds to repaint; a band left unpainted never comes back.
    QImage after;
    EXPECT_TRUE(waitFor(
            [&] {
                after = onScreen();
                return after == before;
            },
            5000))
            << "the band looks as before full screen";
    after.save(QStringLiteral("/tmp/fullscreen-left-band.png"));
}

// The file list's find-file button reaches the main window, which opens the find-file dialog
// with today's range and the input and alarm names.
TEST_F(MainWindow, TheFindFileButtonOpensTheFindFileDialog)
{
    CTessaroDlg &w = window();
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    QWidget *button = panel->GetFileList()->GetButton(CDlgFileList::kFindFile);
    ASSERT_NE(button, nullptr);
    CDlgSearchFile *shown = nullptr;
    QDateTime from;
    // The dialog runs in a loop of its own: a timer looks for it there and closes it.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<CDlgSearchFile *>(QApplication::activeModalWidget());
        if (dialog != nullptr && shown == nullptr) {
            shown = dialog;
            from = dialog->GetChoice().from;
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    poll.start();
    // The file page's file list with its buttons, then a click on "Find file".
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    tsr::PostUiMessage(panel, UM_FILETYPE_COMMAND, 1022, 1177);
    ASSERT_TRUE(waitFor([&] { return button->isVisible(); }, 3000));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return shown != nullptr; }, 6000));
    EXPECT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 3000));
    EXPECT_EQ(from, QDateTime(QDate::currentDate(), QTime(0, 0, 0)));
}

TEST_F(MainWindow, TheFilterAndTheRemovalRefillThePlayArea)
{
    const fs::path card = m_dir.path() / "card";
    writeGrecGroup(card, "2015-01-09", 8, 15, '0');
    writeGrecGroup(card, "2015-01-09", 9, 30, '0');
    writeGrecGroup(card, "2015-01-09", 12, 0, '2');
    ASSERT_TRUE(search(card));
    CTessaroDlg &w = window();
    std::vector<int> hours;
    FilePageWindows page;
    page.hourSegments = [&] { return hours; };
    w.SetFilePageWindows(page);
    CDlgVideo &video = *w.GetVideo();

    struct Case {
        std::vector<int> hours;
        std::size_t count;
    };

    for (const Case &c : {Case{{9, 13}, 2}, Case{{-1}, 3}, Case{{1}, 0}}) {
        hours = c.hours;
        w.FillGroupLists(FALSE);
        ASSERT_TRUE(waitFor([&] { return ready(w); }, 20000));
        EXPECT_EQ(video.GetGroupList()->size(), c.count);
    }
    EXPECT_FALSE(w.IsLoadingShown());

    // Removing the playing group hands the play area the new list at once.
    hours = {};
    w.FillGroupLists(FALSE);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 20000));
    ASSERT_TRUE(video.PlayGroup(0));
    PostMessage(w.hwnd(), UM_LIST_COMMAND, 1032, 1);
    ASSERT_TRUE(waitFor([&] { return ready(w) && w.GetPlayList().size() == 2; }, 20000));
    EXPECT_EQ(video.GetGroupList()->size(), 2u);
    EXPECT_NE(std::string(video.GetGroupList()->front().group.szPath[0]).find("-093000-"),
              std::string::npos);
    // Out of range: only a refill.
    PostMessage(w.hwnd(), UM_LIST_COMMAND, 1032, 3);
    PostMessage(w.hwnd(), UM_LIST_COMMAND, 1032, 0);
    QTest::qWait(100);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 20000));
    EXPECT_EQ(w.GetPlayList().size(), 2u);
}

TEST_F(MainWindow, APickedDaySearchesItsFolderAndKeepsTheDays)
{
    const fs::path card = m_dir.path() / "card";
    writeGrecGroup(card, "2015-01-09", 8, 15, '0');
    writeGrecGroup(card, "2015-01-10", 9, 0, '0');
    writeGrecGroup(card, "2015-01-10", 7, 0, '2');
    ASSERT_TRUE(search(card));
    CTessaroDlg &w = window();
    ASSERT_EQ(w.GetPlayList().size(), 1u);

    w.SetSelDate(2015, 1, 10);
    const std::uint32_t id = w.GetSearchId();
    PostMessage(w.hwnd(), UM_DATE_PICKED, 1026, 0);
    ASSERT_TRUE(waitFor([&] { return w.GetSearchId() != id && ready(w); }, 20000));
    EXPECT_EQ(w.GetDayList().size(), 2u);
    const std::vector<FILEGROUP_ITEM> &list = *w.GetVideo()->GetGroupList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].group.stStart.wHour, 7);
    EXPECT_EQ(list[1].group.stStart.wHour, 9);

    // A day without recordings, or another wParam, searches nothing.
    w.SetSelDate(2015, 1, 11);
    PostMessage(w.hwnd(), UM_DATE_PICKED, 1026, 0);
    QTest::qWait(50);
    w.SetSelDate(2015, 1, 9);
    PostMessage(w.hwnd(), UM_DATE_PICKED, 1025, 0);
    QTest::qWait(100);
    EXPECT_EQ(w.GetSearchId(), id + 1);
    EXPECT_EQ(w.GetVideo()->GetGroupList()->size(), 2u);
}

// A day picked in the calendar whose folder cannot be read any more (its card was pulled): the
// lists of the day before go, with the group count, the strip and the timeline, and the user is
// told which folder could not be read.
TEST_F(MainWindow, ADayFolderThatCannotBeReadClearsTheDayBeforeAndSaysSo)
{
    const fs::path card = m_dir.path() / "card";
    writeGrecGroup(card, "2015-01-09", 8, 15, '0');
    writeGrecGroup(card, "2015-01-10", 9, 0, '0');
    ASSERT_TRUE(search(card));
    CTessaroDlg &w = window();
    ASSERT_EQ(w.GetPlayList().size(), 1u);
    CDlgPreview *preview = w.GetPreview();
    EXPECT_EQ(preview->GetStaticText(CDlgPreview::kGroupCount), QStringLiteral("1"));
    auto *timeline = w.GetFilePage()->findChild<CWndChannelRecord *>();
    ASSERT_NE(timeline, nullptr);
    ASSERT_TRUE(waitFor([&] { return !timeline->GetSummaryRow().IsEmpty(); }, 10000));

    fs::remove_all(card / "2015-01-10");
    m_messages.clear();
    w.SetSelDate(2015, 1, 10);
    const std::uint32_t id = w.GetSearchId();
    PostMessage(w.hwnd(), UM_DATE_PICKED, 1026, 0);
    ASSERT_TRUE(waitFor([&] { return w.GetSearchId() != id && ready(w) && !m_messages.empty(); },
                        20000));
    EXPECT_TRUE(w.GetPlayList().empty());
    EXPECT_TRUE(w.GetVideo()->GetGroupList()->empty());
    EXPECT_EQ(preview->GetStaticText(CDlgPreview::kGroupCount), QStringLiteral("0"));
    EXPECT_TRUE(timeline->GetSummaryRow().IsEmpty());
    for (int row = 0; row < timeline->GetRowCount(); ++row) {
        EXPECT_TRUE(timeline->GetChannelRow(row)->IsEmpty()) << row;
    }
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].startsWith(LangText(20702).section(QStringLiteral("%1"), 0, 0) +
                                         qpath(card / "2015-01-10")))
            << m_messages[0].toStdString();
    saveScreenshot(w, "unreadableday");
}

// The main window as the program makes it, shown.
CTessaroDlg &showProgram(CTessaroApp::MainWindow &program)
{
    CTessaroDlg &w = program.Window();
    w.resize(1280, 900);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    return w;
}

// A day picked in the calendar whose folder holds files that give no group: the lists of the day
// before go, with the group count, the strip and the timeline, and the user is told.
TEST_F(MainWindow, ADayThatGivesNoGroupClearsTheDayBeforeAndSaysSo)
{
    struct Case {
        const char *name;
        std::string bytes; // of the day's only recording
    };

    const Case cases[] = {
            {"an empty recording", ""},
            {"a recording cut in its header", std::string(10, '\x5a')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path card = m_dir.path() / ("card" + std::to_string(&c - cases));
        writeGrecGroup(card, "2015-01-09", 8, 15, '0');
        writeGrecGroup(card, "2015-01-10", 9, 0, '0');
        const fs::path day = card / "2015-01-10";
        for (const fs::directory_entry &file : fs::directory_iterator(day)) {
            std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << c.bytes;
        }
        CTessaroApp::MainWindow program;
        CTessaroDlg &w = showProgram(program);
        ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
        ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
        ASSERT_EQ(w.GetPlayList().size(), 1u);
        CDlgPreview *preview = w.GetPreview();
        EXPECT_EQ(preview->GetStaticText(CDlgPreview::kGroupCount), QStringLiteral("1"));
        auto *timeline = w.GetFilePage()->findChild<CWndChannelRecord *>();
        ASSERT_NE(timeline, nullptr);
        ASSERT_TRUE(waitFor([&] { return !timeline->GetSummaryRow().IsEmpty(); }, 10000));
        CWndPicker &strip = w.GetPanelVideo()->GetPicker()->GetPicker();
        ASSERT_TRUE(waitFor([&] { return strip.GetItemCount() == 1; }, 10000));

        m_messages.clear();
        w.SetSelDate(2015, 1, 10);
        const std::uint32_t id = w.GetSearchId();
        PostMessage(w.hwnd(), UM_DATE_PICKED, 1026, 0);
        ASSERT_TRUE(waitFor(
                [&] { return w.GetSearchId() != id && ready(w) && !m_messages.empty(); }, 20000));
        EXPECT_TRUE(w.GetPlayList().empty());
        EXPECT_TRUE(w.GetVideo()->GetGroupList()->empty());
        EXPECT_EQ(preview->GetStaticText(CDlgPreview::kGroupCount), QStringLiteral("0"));
        EXPECT_EQ(strip.GetItemCount(), 0);
        EXPECT_TRUE(timeline->GetSummaryRow().IsEmpty());
        for (int row = 0; row < timeline->GetRowCount(); ++row) {
            EXPECT_TRUE(timeline->GetChannelRow(row)->IsEmpty()) << row;
        }
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_TRUE(m_messages[0].startsWith(LangText(20800).section(QStringLiteral("%1"), 0, 0) +
                                             qpath(day)))
                << m_messages[0].toStdString();
    }
}

// A filter of the file page that keeps no group: the preview page counts none.
TEST_F(MainWindow, AFilterThatKeepsNoGroupShowsNoGroupCount)
{
    const fs::path card = m_dir.path() / "card";
    writeGrecGroup(card, "2015-01-09", 8, 15, '0');
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = showProgram(program);
    ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    CDlgPreview *preview = w.GetPreview();
    ASSERT_EQ(preview->GetStaticText(CDlgPreview::kGroupCount), QStringLiteral("1"));

    // The hours from 22:00 on, then the query.
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(w.GetTop()->GetButton(CDlgTop::kFilePageId), Qt::LeftButton);
    CDlgFileType *filter = panel->GetFileType();
    QWidget *lateHours = filter->GetSegmentButton(CDlgFileType::kSegmentCount);
    ASSERT_TRUE(waitFor([&] { return lateHours->isVisible(); }, 3000));
    QTest::mouseClick(lateHours, Qt::LeftButton);
    QTest::mouseClick(filter->GetQueryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w.GetVideo()->GetGroupList()->empty() && ready(w); }, 20000));
    EXPECT_EQ(preview->GetStaticText(CDlgPreview::kGroupCount), QStringLiteral("0"));
    EXPECT_EQ(preview->GetStaticText(CDlgPreview::kPageCount), QStringLiteral("0"));
}

// Stop, and a cancelled password of a locked group after a group that played: the control bar
// names no group, position or rate, and the panes stand as they stood, not as the locked group's.
TEST_F(MainWindow, StopAndACancelledPasswordLeaveTheControlBarEmpty)
{
    const fs::path card = m_dir.path() / "card";
    // Long enough not to end (and go on to the locked group) while the test looks at it.
    writeAviCard(card, {"104929"}, 40);
    // The locked group: one enciphered channel an hour later.
    tsr::test::ombra::Recording locked;
    locked.header.startSeconds += 3600;
    locked.header.stopSeconds = locked.header.startSeconds + 2;
    locked.header.encryption = 0x10;
    locked.password = tsr::test::ombra::makeStoredPassword("p4ss");
    locked.pluginKey = recordersKey();
    for (const tsr::test::H264AccessUnit &unit :
         tsr::test::generateH264(tsr::test::H264Options{64, 48, 25, 50, 10})) {
        locked.chunks.push_back(tsr::test::ombra::videoChunk(unit.bytes, unit.key));
    }
    tsr::test::ombra::writeRecording(card / "20150109" / "1_20150109-114929_1025h.avi", locked);

    // The user gives up at the password question.
    int asked = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<CDlgPassword *>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible()) {
            ++asked;
            QTest::keyClick(dialog->GetPasswordEdit(), Qt::Key_Escape);
        }
    });
    poll.start();

    CTessaroApp::MainWindow program;
    CTessaroDlg &w = showProgram(program);
    ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 2u);
    CDlgCtrlBar &bar = *video.CtrlBar();
    const auto shownPanes = [&] {
        int shown = 0;
        for (int i = 0; i < CDlgVideo::kPaneCount; ++i) {
            shown += video.GetVideoWnd(i)->isVisible() ? 1 : 0;
        }
        return shown;
    };
    // The panes as they stand before anything plays.
    const int idlePanes = shownPanes();
    const auto playsFaster = [&] {
        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
        EXPECT_TRUE(waitFor([&] { return video.IsGroupOpen() && paneFrame(video, 0) >= 0; },
                            15000));
        QTest::mouseClick(bar.GetButton(1144), Qt::LeftButton);
        EXPECT_TRUE(waitFor(
                [&] {
                    return bar.GetRateText() != QStringLiteral("1X") &&
                           bar.GetProgress().GetPos() > 0;
                },
                10000));
        EXPECT_FALSE(bar.GetClockText().isEmpty());
        EXPECT_FALSE(bar.GetPosText().isEmpty());
        EXPECT_FALSE(bar.GetSpanText().isEmpty());
    };
    const auto expectIdle = [&] {
        EXPECT_FALSE(video.IsGroupOpen());
        // The rate chosen stays for the next play, and the bar shows it.
        EXPECT_NE(bar.GetRateText(), QStringLiteral("1X"));
        EXPECT_TRUE(bar.GetClockText().isEmpty()) << bar.GetClockText().toStdString();
        EXPECT_TRUE(bar.GetPosText().isEmpty()) << bar.GetPosText().toStdString();
        EXPECT_TRUE(bar.GetSpanText().isEmpty()) << bar.GetSpanText().toStdString();
        EXPECT_EQ(bar.GetProgress().GetPos(), 0);
        EXPECT_EQ(shownPanes(), idlePanes);
    };

    {
        SCOPED_TRACE("stop");
        playsFaster();
        QTest::mouseClick(bar.GetButton(1116), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !video.IsGroupOpen(); }, 5000));
        expectIdle();
    }
    {
        SCOPED_TRACE("cancelled password");
        playsFaster();
        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 1);
        ASSERT_TRUE(waitFor([&] { return asked == 1 && !video.IsGroupOpen(); }, 15000));
        QTest::qWait(200);
        expectIdle();
        EXPECT_TRUE(m_messages.empty());
    }
}

// The sound slider shows the level the sound plays at, before anything plays and once a group
// plays, and every way of moving it gives the sound its level at once: the arrow keys, a press and
// a drag on the slider (before the button is let go) and the wheel.
TEST_F(MainWindow, TheSoundSliderSaysTheLevelTheSoundPlaysAt)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929"}, 40);
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = showProgram(program);
    CDlgVideo &video = *w.GetVideo();
    CStaticProgress &slider = video.CtrlBar()->GetSoundSlider();
    // The level a group plays at.
    EXPECT_EQ(slider.GetPos(), 50);
    ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen() && paneFrame(video, 0) >= 0; }, 15000));
    // What the engine was told is what the slider shows.
    const auto level = [&] { return video.Player().GetVolume(); };
    EXPECT_EQ(slider.GetPos(), 50);
    EXPECT_EQ(level(), 50);

    struct Move {
        const char *name;
        std::function<void()> act;
        int position;
    };

    const QPoint left(0, slider.height() / 2);
    const QPoint quarter(slider.width() / 4, slider.height() / 2);
    const auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(quarter), slider.mapToGlobal(QPointF(quarter)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&slider, &event);
    };
    const Move moves[] = {
            {"key up", [&] { QTest::keyClick(&w, Qt::Key_Up); }, 60},
            {"key down twice",
             [&] {
                 QTest::keyClick(&w, Qt::Key_Down);
                 QTest::keyClick(&w, Qt::Key_Down);
             },
             40},
            {"press", [&] { QTest::mousePress(&slider, Qt::LeftButton, {}, quarter); },
             slider.PositionFromX(quarter.x())},
            {"drag to the left end", [&] { QTest::mouseMove(&slider, left); }, 0},
            {"release", [&] { QTest::mouseRelease(&slider, Qt::LeftButton, {}, left); }, 0},
            {"wheel up", [&] { wheel(120); }, 10},
            {"wheel down", [&] { wheel(-120); }, 0},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(m.name);
        m.act();
        // At 0 the sound is switched off (and the engine keeps the level it had).
        EXPECT_TRUE(waitFor(
                [&] {
                    const bool off = video.Player().IsSoundOff() != FALSE;
                    return slider.GetPos() == m.position &&
                           (m.position == 0 ? off : level() == m.position && !off);
                },
                3000))
                << slider.GetPos() << " " << level() << " " << video.Player().IsSoundOff();
    }
}

TEST_F(MainWindow, DroppedAndChosenFoldersAreSearchedAndADroppedFilePlays)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929", "110000"});
    CTessaroDlg &w = window();
    auto drop = [&](const std::vector<fs::path> &paths) { dropPaths(w, paths); };

    // The first path only.
    drop({card, m_dir.path() / "elsewhere"});
    // A search, its previews and the opening of a group take long on a loaded sanitizer run.
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 45000));
    EXPECT_EQ(w.GetVideo()->GetGroupList()->size(), 2u);
    EXPECT_FALSE(w.GetVideo()->IsGroupOpen());

    drop({card / "20150109" / "1_20150109-110000_1025h.avi"});
    ASSERT_TRUE(waitFor([&] { return ready(w) && w.GetVideo()->IsGroupOpen(); }, 45000));
    EXPECT_EQ(w.GetVideo()->GetCurrentIndex(), 1);

    // The folder chosen in the file page is searched and becomes the last folder.
    const fs::path other = m_dir.path() / "other";
    writeAviCard(other, {"104929"});
    FilePageWindows page;
    page.folder = [&] { return qpath(other); };
    w.SetFilePageWindows(page);
    const std::uint32_t id = w.GetSearchId();
    PostMessage(w.hwnd(), UM_LIST_COMMAND, 1027, 0);
    ASSERT_TRUE(waitFor([&] { return w.GetSearchId() != id && ready(w); }, 20000));
    EXPECT_EQ(w.GetVideo()->GetGroupList()->size(), 1u);
    EXPECT_EQ(GetSetting()->GetLastFolder(), qpath(other) + QLatin1Char('/'));
}

// Every way of choosing a folder keeps it in the settings file as the last folder, where the
// folder browser starts the next time; a language change closes the window for the restart,
// which searches the folder whose recordings were shown.
TEST_F(MainWindow, EveryChosenFolderIsKeptForTheBrowserAndTheRestart)
{
    const QString ini = qpath(m_dir.path() / "Player.ini");
    WritePrivateProfileStringA("LANGUAGE", "LANG", "1", ini.toUtf8().constData());
    WritePrivateProfileStringA("LANGUAGE", "COUNT", "2", ini.toUtf8().constData());
    WritePrivateProfileStringA("LANGUAGE", "FILE1", "english", ini.toUtf8().constData());
    WritePrivateProfileStringA("LANGUAGE", "FILE2", "chinese", ini.toUtf8().constData());
    CTessaroDlg &w = window();
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    const auto lastFolderInFile = [&] {
        char value[MAX_PATH] = {};
        GetPrivateProfileStringA("CONFIG", "LAST_FOLDER", "", value, MAX_PATH,
                                 ini.toUtf8().constData());
        return QString::fromUtf8(value);
    };
    ChooseFolder chooser;

    struct Way {
        const char *name;
        fs::path folder;
        std::function<void(const fs::path &)> choose;
        bool browser;          // the folder browser opens
        const char *kept = ""; // the folder kept, below the chosen one
    };

    const Way ways[] = {
            {"folder browser", m_dir.path() / "a",
             [&](const fs::path &f) {
                 chooser.Choose(qpath(f));
                 PostMessage(w.hwnd(), CTessaroDlg::kWmCommand, CTessaroDlg::kCmdFileOpen, 0);
             },
             true},
            {"other-folder button", m_dir.path() / "b",
             [&](const fs::path &f) {
                 chooser.Choose(qpath(f));
                 QTest::mouseClick(panel->GetFileType()->GetDriveButtons().back(), Qt::LeftButton);
             },
             true},
            {"dropped folder", m_dir.path() / "c", [&](const fs::path &f) { dropPaths(w, {f}); },
             false},
            {"dropped recording", m_dir.path() / "d",
             [&](const fs::path &f) {
                 dropPaths(w, {f / "20150109" / "1_20150109-104929_1025h.avi"});
             },
             false, "20150109"},
            {"folder browser again", m_dir.path() / "a",
             [&](const fs::path &f) {
                 chooser.Choose(qpath(f));
                 PostMessage(w.hwnd(), CTessaroDlg::kWmCommand, CTessaroDlg::kCmdFileOpen, 0);
             },
             true},
    };
    QString previous;
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        if (!fs::exists(way.folder)) {
            writeAviCard(way.folder, {"104929"});
        }
        const std::uint32_t id = w.GetSearchId();
        way.choose(way.folder);
        ASSERT_TRUE(waitFor([&] { return w.GetSearchId() != id && ready(w); }, 30000));
        const QString kept =
                qpath(*way.kept != '\0' ? way.folder / way.kept : way.folder) + QLatin1Char('/');
        EXPECT_EQ(lastFolderInFile(), kept);
        EXPECT_EQ(GetSetting()->GetLastFolder(), kept);
        EXPECT_EQ(w.GetShownFolder(), kept);
        EXPECT_EQ(w.GetVideo()->GetGroupList()->size(), 1u);
        if (way.browser && !previous.isEmpty()) {
            EXPECT_EQ(chooser.StartedIn() + QLatin1Char('/'), previous);
        }
        previous = kept;
    }

    // Another language: the window closes for the restart, which opens the shown folder.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<CConfigDlg *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        poll.stop();
        QComboBox *languages = nullptr;
        for (QComboBox *combo : dialog->findChildren<QComboBox *>()) {
            if (tsr::GetDlgCtrlID(combo) == CConfigDlg::kLanguageList) {
                languages = combo;
            }
        }
        ASSERT_NE(languages, nullptr);
        languages->setFocus();
        QTest::keyClick(languages, Qt::Key_Down);
        QTest::mouseClick(tsr::GetDlgItem(dialog, IDOK), Qt::LeftButton);
    });
    poll.start();
    QTest::mouseClick(w.GetTop()->GetButton(CDlgTop::kMenuId), Qt::LeftButton);
    auto *menu = w.GetTop()->findChild<QMenu *>();
    ASSERT_TRUE(menu != nullptr && waitFor([&] { return menu->isVisible(); }, 3000));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[0]).center());
    ASSERT_TRUE(waitFor([&] { return w.IsDestroyed(); }, 10000));
    EXPECT_TRUE(GetSetting()->m_bRestart);
    EXPECT_EQ(w.GetShownFolder(), qpath(m_dir.path() / "a") + QLatin1Char('/'));
    EXPECT_EQ(lastFolderInFile(), w.GetShownFolder());
}

// The still picture is the picture on screen when the button was pressed, however long the save
// dialog stays open while the group plays on; a cancelled dialog leaves no file behind.
TEST_F(MainWindow, TheStillPictureIsThePictureShownAtThePress)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929"}, 20);
    ASSERT_TRUE(search(card));
    CTessaroDlg &w = window();
    CDlgVideo &video = *w.GetVideo();
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen() && paneFrame(video, 0) > 5; }, 20000));
    QWidget *still = video.CtrlBar()->GetButton(1119u);
    ASSERT_NE(still, nullptr);
    const QString privateTemp = tsr::privateTempFolder();
    const auto takenFiles = [&] {
        return QDir(privateTemp).entryList({QStringLiteral("tessaro*.jpg")}, QDir::Files);
    };

    const fs::path saved = m_dir.path() / "still.jpg";
    int atDialog = -1;
    int atSave = -1;
    QElapsedTimer open;
    QTimer poll;
    poll.setInterval(20);
    bool cancel = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        if (atDialog < 0) {
            atDialog = paneFrame(video, 0);
            open.start();
            return;
        }
        // A second of playback behind the dialog (less only on a machine too busy to play).
        const int now = paneFrame(video, 0);
        if (now < atDialog + 25 && open.elapsed() < 8000) {
            return;
        }
        poll.stop();
        atSave = now;
        if (cancel) {
            dialog->reject();
        } else {
            // The user types the whole path over the proposed name.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(qpath(saved));
            static_cast<QDialog *>(dialog)->accept();
        }
    });

    poll.start();
    const int atPress = paneFrame(video, 0);
    QTest::mouseClick(still, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return atSave >= 0 && QApplication::activeModalWidget() == nullptr; },
                        20000));
    ASSERT_TRUE(fs::exists(saved));
    const std::vector<std::uint8_t> yuv = tsr::test::ffmpegDecodeYuv420({}, saved.string());
    ASSERT_GE(yuv.size(), static_cast<std::size_t>(pb::kWidth * pb::kHeight));
    const auto number = tsr::test::readFrameNumber(yuv.data(), pb::kWidth, pb::kWidth, pb::kHeight);
    ASSERT_TRUE(number.has_value());
    const int inFile = pb::frameIndex(*number, 0);
    EXPECT_GE(inFile, atPress);
    EXPECT_LE(inFile, atDialog);
    EXPECT_GT(atSave, atDialog); // the group played on behind the dialog
    EXPECT_TRUE(takenFiles().isEmpty());
    EXPECT_TRUE(m_messages.empty());

    // Cancelled: nothing is saved, and the picture taken at the press is gone.
    fs::remove(saved);
    cancel = true;
    atDialog = atSave = -1;
    poll.start();
    QTest::mouseClick(still, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return atSave >= 0 && QApplication::activeModalWidget() == nullptr; },
                        20000));
    EXPECT_FALSE(fs::exists(saved));
    EXPECT_TRUE(takenFiles().isEmpty());
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(MainWindow, PlayKeysLeaveTypingToTextFields)
{
    CTessaroDlg &w = window();
    CPlayKeyFilter filter;
    filter.SetTarget(w.GetVideo());
    int escapes = 0;
    filter.SetEscapeHandler([&] { ++escapes; });
    qApp->installEventFilter(&filter);
    QLineEdit edit(&w);
    edit.show();
    edit.setFocus();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(waitFor([&] { return edit.hasFocus(); }, 2000));

    const BOOL sound = w.GetVideo()->IsSoundOn();
    QTest::keyClicks(&edit, "m s");
    QTest::keyClick(&edit, Qt::Key_Left);
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_X);
    QTest::qWait(50);
    EXPECT_EQ(edit.text(), QStringLiteral("xm s"));
    EXPECT_EQ(w.GetVideo()->IsSoundOn(), sound);
    // Ctrl+S stays the stop key; with the focus elsewhere the letters are play keys again.
    EXPECT_EQ(CPlayKeyFilter::TypingKey(Qt::Key_S, Qt::ControlModifier), false);
    KeyCounter other(&w);
    other.show();
    other.setFocus();
    ASSERT_TRUE(waitFor([&] { return other.hasFocus(); }, 2000));
    QTest::keyClick(&other, Qt::Key_M);
    QTest::keyClick(&other, Qt::Key_Space);
    EXPECT_EQ(other.presses, 0);
    QTest::keyClick(&other, Qt::Key_Q);
    EXPECT_EQ(other.presses, 1);
    EXPECT_EQ(edit.text(), QStringLiteral("xm s"));
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);

    // A field of the file page that had the focus keeps none once the video page shows.
    edit.hide();
    other.hide();
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    QLineEdit *pageField = w.GetPreview()->findChild<QLineEdit *>();
    ASSERT_NE(pageField, nullptr);
    ASSERT_TRUE(waitFor([&] { return pageField->isVisible(); }, 2000));
    pageField->setFocus();
    ASSERT_TRUE(waitFor([&] { return pageField->hasFocus(); }, 2000));
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kVideoPage, 0);
    ASSERT_TRUE(waitFor([&] { return !pageField->isVisible(); }, 2000));
    EXPECT_FALSE(CPlayKeyFilter::IsTextField(QApplication::focusWidget()));

    // A modal dialog's keys are its own: the arrows choose in its list (they would change the
    // volume otherwise), and Escape closes it (the exit question can be cancelled by key).
    QDialog dialog(&w);
    dialog.setModal(true);
    QComboBox days(&dialog);
    days.addItems({QStringLiteral("2025-03-14"), QStringLiteral("2025-03-15")});
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == &dialog; }, 2000));
    days.setFocus();
    ASSERT_TRUE(waitFor([&] { return days.hasFocus(); }, 2000));
    QTest::keyClick(&days, Qt::Key_Down);
    EXPECT_EQ(days.currentIndex(), 1);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(escapes, 1);
    qApp->removeEventFilter(&filter);
}

} // namespace

// The group menu of a preview cell of a filtered list removes and deletes the files of the group
// the user clicked (not the group at that index of the whole list), after the question, with a
// report per file; the play area's pane menu deletes one channel's file of the playing group.
TEST_F(MainWindow, TheGroupMenuDeletesTheFilesOfTheClickedGroup)
{
    const fs::path card = m_dir.path() / "card";
    const std::map<std::string, int> hourOf = {{"080000", 8}, {"090000", 9}, {"100000", 10}};
    for (const auto &[time, hour] : hourOf) {
        writeGrecGroup(card, "2015-01-09", hour, 0, '0', 4);
    }
    auto fileOf = [&](int channel, const std::string &time) {
        grec::GrecName name;
        name.day = 9;
        name.hour = hourOf.at(time);
        name.minute = 0;
        name.second = 0;
        name.recordType = '0';
        name.channelDigit = static_cast<char>('0' + channel);
        return card / "2015-01-09" / grec::grecFileName(name);
    };
    ASSERT_TRUE(search(card));
    CTessaroDlg &w = window();
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(w.GetPlayList().size(), 3u);
    // Only the groups from 9 o'clock: the play area's first group is the whole list's second.
    std::vector<int> hours = {10, 11};
    FilePageWindows page;
    page.hourSegments = [&] { return hours; };
    w.SetFilePageWindows(page);
    w.FillGroupLists(FALSE);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 20000));
    ASSERT_EQ(video.GetGroupList()->size(), 2u);

    // A right click on the first preview cell opens the menu; a click on an item of its
    // submenu runs it.
    CDlgPreview *preview = w.GetPreview();
    auto openMenu = [&]() -> QMenu * {
        PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
        CWndPreview *cell = preview->GetCell(0);
        if (!waitFor([&] { return cell->isVisible(); }, 5000)) {
            return nullptr;
        }
        QTest::mouseClick(&cell->GetImageWnd(), Qt::RightButton);
        waitFor([&] { return w.GetGroupMenu() != nullptr && w.GetGroupMenu()->isVisible(); }, 3000);
        return w.GetGroupMenu();
    };
    auto texts = [](QMenu *menu) {
        std::vector<QString> all;
        for (QAction *action : menu->actions()) {
            all.push_back(action->text());
        }
        return all;
    };
    auto choose = [&](QMenu *menu, const QString &item) {
        QMenu *files = menu->findChild<QMenu *>(QStringLiteral("groupDeleteMenu"));
        QAction *open = files->menuAction();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(open).center());
        ASSERT_TRUE(waitFor([&] { return files->isVisible(); }, 3000));
        saveScreenshot(*files, "groupdeletemenu");
        for (QAction *action : files->actions()) {
            if (action->text() == item) {
                QTest::mouseClick(files, Qt::LeftButton, {},
                                  files->actionGeometry(action).center());
                return;
            }
        }
        ADD_FAILURE() << "no item " << item.toStdString();
    };

    QMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts(menu),
              (std::vector<QString>{QStringLiteral("Remove from list"), QStringLiteral("Delete")}));
    std::vector<QString> items = {QStringLiteral("Delete all files")};
    for (int c = 1; c <= 4; ++c) {
        items.push_back(
                QStringLiteral("Channel%1:%2")
                        .arg(c)
                        .arg(QString::fromStdString(fileOf(c, "090000").filename().string())));
    }
    EXPECT_EQ(texts(menu->findChild<QMenu *>(QStringLiteral("groupDeleteMenu"))), items);
    saveScreenshot(*menu, "groupmenu");

    // The question is answered with Cancel: nothing goes.
    m_answer = IDCANCEL;
    m_messages.clear();
    choose(menu, QStringLiteral("Delete all files"));
    ASSERT_TRUE(waitFor([&] { return !m_messages.empty(); }, 3000));
    EXPECT_TRUE(m_messages[0].startsWith(QStringLiteral("Channel1:") + qpath(fileOf(1, "090000")) +
                                         u'\n'));
    EXPECT_TRUE(
            m_messages[0].endsWith(QStringLiteral("Are you sure you want to delete these files?")));
    EXPECT_EQ(m_types[0], static_cast<UINT>(MB_OKCANCEL));
    QTest::qWait(200);
    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(fs::exists(fileOf(1, "090000")));

    // With OK the clicked group's four files go, the group leaves both lists, and the other
    // groups' files stay.
    m_answer = IDOK;
    m_messages.clear();
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    choose(menu, QStringLiteral("Delete all files"));
    ASSERT_TRUE(waitFor([&] { return m_messages.size() == 2 && ready(w); }, 20000));
    QString report;
    for (int c = 1; c <= 4; ++c) {
        EXPECT_FALSE(fs::exists(fileOf(c, "090000")));
        EXPECT_TRUE(fs::exists(fileOf(c, "080000")));
        report += QStringLiteral("%1 deleted\n").arg(qpath(fileOf(c, "090000")));
    }
    EXPECT_EQ(m_messages[1], report);
    ASSERT_EQ(w.GetPlayList().size(), 2u);
    ASSERT_EQ(video.GetGroupList()->size(), 1u);
    EXPECT_EQ(std::string(video.GetGroupList()->front().group.szPath[0]),
              fileOf(1, "100000").string());

    // The pane menu of the playing group deletes one channel's file: the group keeps the other
    // three in both lists.
    ASSERT_TRUE(video.PlayGroup(0));
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen(); }, 10000));
    m_messages.clear();
    video.GetVideoWnd(1)->OnCommand(tsr::kCmdDeleteFileFirst + 1);
    ASSERT_TRUE(waitFor([&] { return m_messages.size() == 2; }, 5000));
    EXPECT_EQ(m_messages[0], QStringLiteral("Channel2:%1\n\nAre you sure you want to delete these "
                                            "files?")
                                     .arg(qpath(fileOf(2, "100000"))));
    EXPECT_EQ(m_messages[1], QStringLiteral("%1 deleted\n").arg(qpath(fileOf(2, "100000"))));
    EXPECT_FALSE(fs::exists(fileOf(2, "100000")));
    EXPECT_EQ(w.GetPlayList().back().group.nCount, 3);
    EXPECT_EQ(video.GetGroupList()->front().group.nCount, 3);
    EXPECT_EQ(std::string(video.GetGroupList()->front().group.szPath[1]),
              fileOf(3, "100000").string());

    // A file someone else removed meanwhile cannot be deleted: it is reported and stays.
    fs::remove(fileOf(3, "100000"));
    m_messages.clear();
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    choose(menu, QStringLiteral("Delete all files"));
    ASSERT_TRUE(waitFor([&] { return m_messages.size() == 2; }, 5000));
    EXPECT_EQ(m_messages[1], QStringLiteral("%1 deleted\n%2 could not be deleted\n%3 deleted\n")
                                     .arg(qpath(fileOf(1, "100000")), qpath(fileOf(3, "100000")),
                                          qpath(fileOf(4, "100000"))));
    ASSERT_EQ(video.GetGroupList()->size(), 1u);
    EXPECT_EQ(video.GetGroupList()->front().group.nCount, 1);
    EXPECT_EQ(w.GetPlayList().size(), 2u);

    // Removal from the list deletes nothing.
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[0]).center());
    ASSERT_TRUE(waitFor([&] { return ready(w) && w.GetPlayList().size() == 1; }, 20000));
    EXPECT_TRUE(video.GetGroupList()->empty());
    EXPECT_TRUE(fs::exists(fileOf(1, "080000")));
}

// Deleting the files of the only group listed, from the strip's menu: the strip and the
// timeline keep no item of the deleted group (the next day picked finds it gone as well).
TEST_F(MainWindow, TheStripKeepsNoItemOfADeletedGroup)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929"}, 2);
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = showProgram(program);
    ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kVideoPage, 0);
    CWndPicker &strip = w.GetPanelVideo()->GetPicker()->GetPicker();
    auto *timeline = w.GetFilePage()->findChild<CWndChannelRecord *>();
    ASSERT_NE(timeline, nullptr);
    ASSERT_TRUE(waitFor(
            [&] {
                return strip.isVisible() && strip.GetItemCount() == 1 &&
                       !timeline->GetSummaryRow().IsEmpty();
            },
            10000));

    ASSERT_FALSE(deleteAllThroughGroupMenu(w, &strip, strip.ItemRect(0).center(), 5000).isEmpty());
    // The question and the report.
    ASSERT_TRUE(waitFor([&] { return m_messages.size() >= 2 && ready(w); }, 20000));
    EXPECT_FALSE(fs::exists(card / "20150109" / "1_20150109-104929_1025h.avi"));
    EXPECT_TRUE(w.GetPlayList().empty());
    EXPECT_EQ(strip.GetItemCount(), 0);
    EXPECT_TRUE(timeline->GetSummaryRow().IsEmpty());
}

// The deletion question stays open while a day search the user started just before ends and
// replaces the lists: OK deletes exactly the files of the group the question named, in the day
// folder they were found in, and nothing of the new day.
TEST_F(MainWindow, ADeletionAskedDuringADaySearchDeletesTheGroupItAskedAbout)
{
    const fs::path card = m_dir.path() / "card";
    pb::GroupOptions options;
    options.seconds = 2;
    options.sound = false;
    options.sideData = false;
    const std::vector<std::string> asked = pb::writeGroup(card, options);
    // The next day: thousands of recordings of one second, hard links of one file, so its
    // search takes long.
    options.channels = 1;
    options.seconds = 1;
    const std::string one = pb::writeGroup(m_dir.path() / "one", options).front();
    const fs::path nextDay = card / "20150110";
    fs::create_directories(nextDay);
    constexpr int kLinks = 6000;
    for (int i = 0; i < kLinks; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "1_20150110-%02d%02d%02d_1025h.avi", i / 3600, i / 60 % 60,
                      i % 60);
        fs::create_hard_link(one, nextDay / name);
    }
    ASSERT_TRUE(search(card));
    CTessaroDlg &w = window();
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(w.GetPlayList().size(), 1u);
    ASSERT_TRUE(video.PlayGroup(0));
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen(); }, 10000));

    // The question waits, as the user does, until the day search has ended and its lists are
    // shown.
    const std::uint32_t before = w.GetSearchId();
    bool searchingAtQuestion = false;
    std::vector<QString> messages;
    tsr::SetMessageTextHandler([&](QWidget *, const QString &text, const QString &, UINT type) {
        messages.push_back(text);
        if (type == static_cast<UINT>(MB_OKCANCEL)) {
            searchingAtQuestion = w.IsSearchRunning();
            EXPECT_TRUE(waitFor([&] { return w.GetSearchId() != before && ready(w); }, 120000));
        }
        return IDOK;
    });

    // The next day is picked, the video page shown at once, and the strip's group deleted.
    w.SetSelDate(2015, 1, 10);
    PostMessage(w.hwnd(), UM_DATE_PICKED, 1026, 0);
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kVideoPage, 0);
    ASSERT_TRUE(waitFor([&] { return w.GetSearchId() != before; }, 5000));
    CWndPicker &strip = w.GetPanelVideo()->GetPicker()->GetPicker();
    ASSERT_TRUE(waitFor([&] { return strip.isVisible() && strip.GetItemCount() == 1; }, 5000));
    ASSERT_EQ(deleteAllThroughGroupMenu(w, &strip, strip.ItemRect(0).center(), 5000),
              QStringLiteral("Delete all files"));
    QString report;
    for (const std::string &path : asked) {
        report += QStringLiteral("%1 deleted\n").arg(QString::fromStdString(path));
    }
    // The question, then what the day search said while it stood (the next day's recordings
    // make no group, which the user is told), then the report.
    ASSERT_TRUE(waitFor([&] { return messages.size() >= 2 && messages.back() == report; }, 120000))
            << (messages.empty() ? std::string() : messages.back().toStdString());
    EXPECT_TRUE(searchingAtQuestion) << "the search ended before the question";
    for (const std::string &path : asked) {
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    EXPECT_TRUE(fs::exists(one));
    EXPECT_EQ(std::distance(fs::directory_iterator(nextDay), fs::directory_iterator()), kLinks);
    // The next day's lists stand as its search left them.
    for (const FILEGROUP_ITEM &item : *video.GetGroupList()) {
        EXPECT_NE(std::string(item.group.szPath[0]).find("20150110"), std::string::npos);
    }
}

// A card whose folder and recording names are not UTF-8 (a line feed, Chinese and a byte 0xFF),
// as the command line, the folder browser and a drop name it: it is searched each time, and the
// group menu's "Delete all files" removes the four recordings and not the look-alike file whose
// name holds the bytes shown for 0xFF.
TEST_F(MainWindow, NamesThatAreNotUtf8AreOpenedFromTheCommandLineAndDeletedByTheirBytes)
{
    const std::string stem = " \xe4\xb8\xad\xe6\x96\x87 x\n";
    const fs::path card = m_dir.path() / ("card" + stem + "\xff");
    writeAviCard(card, {"104929", "110000"});
    const fs::path day = card / "20150109";
    std::vector<fs::path> recordings;
    for (int c = 1; c <= 4; ++c) {
        const std::string name = std::to_string(c) + "_20150109-110000_1025h";
        recordings.push_back(day / (name + stem + "\xff.avi"));
        fs::rename(day / (name + ".avi"), recordings.back());
    }

    const std::string folder = card.string();
    const char *argv[] = {"Tessaro", folder.c_str()};
    GetSetting()->loadCommandLine(tsr::ProgramArguments(2, argv));
    CTessaroDlg &w = window();
    w.ShowAndOpen();
    GetSetting()->m_strOpenFolder.clear();
    ASSERT_TRUE(waitFor([&] { return w.GetSearchId() != 0 && ready(w); }, 45000));
    ASSERT_EQ(w.GetPlayList().size(), 2u);
    const QUILLON_FILEGROUP &group = w.GetPlayList().back().group;
    ASSERT_EQ(group.nCount, 4);
    EXPECT_EQ(std::string(group.szPath[0]), recordings[0].string());

    // The folder browser of the open-folder command lists the card beside a look-alike folder
    // and opens the one chosen.
    fs::create_directories(m_dir.path() / ("card" + stem + "\xef\xbf\xbd"));
    GetSetting()->SaveLastFolder(qpath(m_dir.path()));
    std::vector<QString> listed;
    const std::uint32_t before = w.GetSearchId();
    tsr::test::DriveModal<tsr::FolderDialog>(
            [&](tsr::FolderDialog *dialog) {
                QListWidget *list = dialog->folderList();
                for (int i = 0; i < list->count(); ++i) {
                    QListWidgetItem *item = list->item(i);
                    listed.push_back(item->text());
                    if (tsr::PathBytes(item->data(Qt::UserRole).toString()).toStdString() ==
                        folder) {
                        list->setCurrentItem(item);
                    }
                }
                QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
            },
            [&] {
                PostMessage(w.hwnd(), CTessaroDlg::kWmCommand, CTessaroDlg::kCmdFileOpen, 0);
                waitFor([&] { return w.GetSearchId() != before && ready(w); }, 45000);
            });
    // Each on one line, and told apart by the escaped byte.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), QStringLiteral("card 中文 x\\n\\xff")), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), QStringLiteral("card 中文 x\\n\uFFFD")), 1);
    ASSERT_NE(w.GetSearchId(), before);
    ASSERT_EQ(w.GetPlayList().size(), 2u);
    EXPECT_EQ(w.GetPlayList().back().group.nCount, 4);
    EXPECT_EQ(w.GetListFolder(), tsr::PathFromBytes(folder + "/"));

    // Dropped, as a file manager names it: the address carries the bytes percent-encoded.
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"),
                 "file://" + QByteArray::fromStdString(folder).toPercentEncoding("/") + "\r\n");
    const std::uint32_t beforeDrop = w.GetSearchId();
    QDragEnterEvent enter(QPoint(50, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    QDropEvent event(QPointF(50, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
    ASSERT_TRUE(waitFor([&] { return w.GetSearchId() != beforeDrop && ready(w); }, 45000))
            << data.urls().size() << " " << w.GetSearchId() << " " << beforeDrop;
    // A chosen folder is kept with its closing separator, as the browser gives it.
    EXPECT_EQ(w.GetListFolder(), tsr::PathFromBytes(folder + "/"));
    ASSERT_EQ(w.GetPlayList().size(), 2u);
    EXPECT_EQ(w.GetPlayList().back().group.nCount, 4);

    // A file whose name holds, where the recording's name holds 0xFF, the bytes of the
    // character shown for it.
    const fs::path lookAlike = day / ("1_20150109-110000_1025h" + stem + "\xef\xbf\xbd.avi");
    std::ofstream(lookAlike) << "not a recording";
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    CWndPreview *cell = w.GetPreview()->GetCell(1);
    ASSERT_TRUE(waitFor([&] { return cell->isVisible(); }, 5000));
    m_messages.clear();
    ASSERT_FALSE(deleteAllThroughGroupMenu(w, &cell->GetImageWnd(),
                                           cell->GetImageWnd().rect().center(), 3000)
                         .isEmpty());
    ASSERT_TRUE(waitFor([&] { return m_messages.size() == 2 && ready(w); }, 20000));

    QString report;
    for (const fs::path &recording : recordings) {
        EXPECT_FALSE(fs::exists(recording)) << recording;
        report += tsr::ShownPath(tsr::PathFromBytes(recording.string())) +
                  QStringLiteral(" deleted\n");
    }
    EXPECT_EQ(m_messages[1], report);
    EXPECT_TRUE(fs::exists(lookAlike));
    EXPECT_EQ(w.GetPlayList().size(), 1u);
}

// Started with something that is neither a recording nor a folder, the program names it in its
// message (a path that does not exist as such; a file, as one it cannot play), over the file page
// rather than over the video page's strip of empty places, and searches nothing.
TEST_F(MainWindow, AnArgumentThatIsNotARecordingIsNamed)
{
    bool videoPageBehind = false;
    CDlgPanelVideo *videoPage = nullptr;
    tsr::SetMessageTextHandler([&](QWidget *, const QString &text, const QString &, UINT) {
        m_messages.push_back(text);
        videoPageBehind = videoPage != nullptr && videoPage->isVisible();
        return IDOK;
    });
    const fs::path fifo = m_dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path missing = m_dir.path() / "nothing \xff here";

    struct Case {
        const char *name;
        std::string argument;
        int text;
    };

    const Case cases[] = {
            {"no such path", missing.string(), 20919},
            {"a pipe", fifo.string(), 20920},
            {"an endless device", "/dev/zero", 20920},
            {"a text file", "/etc/passwd", 20950},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        const char *argv[] = {"Tessaro", c.argument.c_str()};
        GetSetting()->loadCommandLine(tsr::ProgramArguments(2, argv));
        CTessaroApp::MainWindow program;
        CTessaroDlg &w = program.Window();
        videoPage = w.GetPanelVideo();
        w.ShowAndOpen();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        GetSetting()->m_strOpenFile.clear();
        EXPECT_FALSE(videoPageBehind);
        EXPECT_TRUE(w.GetFilePage()->isVisible());
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0],
                  LangText(c.text).arg(tsr::ShownPath(tsr::PathFromBytes(c.argument))));
        EXPECT_EQ(w.GetSearchId(), 0u);
        EXPECT_TRUE(ready(w));
        EXPECT_TRUE(w.GetPlayList().empty());
    }
}

// A card folder whose name carries a line break, a byte that is not UTF-8 and a terminal escape,
// made to look like a log line of its own, opened from the command line: every log line that
// names it stays one line with the bytes escaped, the deletion question shows each file on one
// line, and the deletion removes the files of exactly those bytes.
TEST_F(MainWindow, AFolderNameCanNeitherForgeALogLineNorReshapeTheDeletionQuestion)
{
    const std::string forged = "2026-12-15   04:00:00   INJECTED LOG LINE ";
    const fs::path card = m_dir.path() / ("evil\xff\n" + forged + "\x1b[31m");
    writeAviCard(card, {"110000"});
    std::vector<fs::path> recordings;
    for (const auto &entry : fs::directory_iterator(card / "20150109")) {
        recordings.push_back(entry.path());
    }
    std::sort(recordings.begin(), recordings.end());
    ASSERT_EQ(recordings.size(), 4u);

    // The log folder is shared with other runs: only what this one appends is read.
    const fs::path logFolder = GetLogWriter()->GetFolder();
    std::map<fs::path, std::uintmax_t> logSizes;
    for (const auto &entry : fs::directory_iterator(logFolder)) {
        logSizes[entry.path()] = entry.file_size();
    }

    const std::string folder = card.string();
    const char *argv[] = {"Tessaro", folder.c_str()};
    GetSetting()->loadCommandLine(tsr::ProgramArguments(2, argv));
    CTessaroDlg &w = window();
    w.ShowAndOpen();
    GetSetting()->m_strOpenFolder.clear();
    ASSERT_TRUE(waitFor([&] { return w.GetSearchId() != 0 && ready(w); }, 45000));
    ASSERT_EQ(w.GetPlayList().size(), 1u);

    // The readers log the groups they found, with their paths.
    const std::string escapedCard = m_dir.path().string() + "/evil\\xff\\n" + forged + "\\x1b[31m";
    int naming = 0;
    for (const auto &entry : fs::directory_iterator(logFolder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(logSizes[entry.path()]));
        std::string line;
        while (std::getline(in, line)) {
            EXPECT_NE(line.rfind(forged, 0), 0u) << entry.path();
            if (line.find(escapedCard) != std::string::npos) {
                ++naming;
                EXPECT_EQ(line.find_first_of("\x1b\xff"), std::string::npos) << line;
            }
        }
    }
    EXPECT_GT(naming, 0);

    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    CWndPreview *cell = w.GetPreview()->GetCell(0);
    ASSERT_TRUE(waitFor([&] { return cell->isVisible(); }, 5000));
    m_messages.clear();
    ASSERT_FALSE(deleteAllThroughGroupMenu(w, &cell->GetImageWnd(),
                                           cell->GetImageWnd().rect().center(), 3000)
                         .isEmpty());
    ASSERT_TRUE(waitFor([&] { return m_messages.size() == 2 && ready(w); }, 20000));

    // One line per file, a blank line, the question.
    const QStringList lines = m_messages[0].split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6) << m_messages[0].toStdString();
    for (int i = 0; i < 4; ++i) {
        const std::string name = recordings[static_cast<std::size_t>(i)].filename().string();
        EXPECT_EQ(lines[i],
                  QStringLiteral("Channel%1:").arg(QString::fromStdString(name.substr(0, 1))) +
                          QString::fromStdString(escapedCard + "/20150109/" + name));
    }
    EXPECT_EQ(lines[5], LangText(20603));
    for (const fs::path &recording : recordings) {
        EXPECT_FALSE(fs::exists(recording)) << recording;
    }
}

// The title bar's menu of the main window: without a signed-in administrator it offers no user
// list; its settings item opens the configuration dialog, and closing that with Escape leaves
// the settings file as it was.
TEST_F(MainWindow, TheTitleBarMenuOpensTheConfigurationDialog)
{
    CTessaroDlg &w = window();
    const auto settingsFile = [&] {
        std::ifstream in(m_dir.path() / "Player.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = settingsFile();
    QWidget *button = w.GetTop()->GetButton(CDlgTop::kMenuId);
    QTest::mouseClick(button, Qt::LeftButton);
    auto *menu = w.GetTop()->findChild<QMenu *>();
    ASSERT_TRUE(menu != nullptr && waitFor([&] { return menu->isVisible(); }, 3000));
    std::vector<QString> texts;
    for (QAction *action : menu->actions()) {
        texts.push_back(action->text());
    }
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], LangText(10602));
    EXPECT_TRUE(texts[1].isEmpty());

    QString shown;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<CConfigDlg *>(QApplication::activeModalWidget());
        if (dialog != nullptr && shown.isEmpty() && dialog->isVisible()) {
            shown = dialog->windowTitle();
            saveScreenshot(*dialog, "config");
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    poll.start();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[0]).center());
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }, 6000));
    EXPECT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 3000));
    EXPECT_EQ(settingsFile(), before);
}

// The find-file dialog as a user fills it, with no card open: the chosen day folder is searched
// and only its groups of the time range are listed; a range without recordings says so.
TEST_F(MainWindow, TheFindFileDialogListsTheGroupsOfTheChosenRange)
{
    const fs::path card = m_dir.path() / "card";
    writeGrecGroup(card, "2015-01-09", 8, 15, '0');
    writeGrecGroup(card, "2015-01-09", 9, 30, '0');
    writeGrecGroup(card, "2015-01-09", 12, 0, '2');
    CTessaroDlg &w = window();
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    QWidget *button = panel->GetFileList()->GetButton(CDlgFileList::kFindFile);
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    tsr::PostUiMessage(panel, UM_FILETYPE_COMMAND, 1022, 1177);
    ASSERT_TRUE(waitFor([&] { return button->isVisible(); }, 3000));

    auto find = [&](const QString &from, const QString &to) {
        const std::uint32_t searches = w.GetSearchId();
        EXPECT_TRUE(tsr::test::FindFiles(button, qpath(card), 0, from, to));
        EXPECT_TRUE(waitFor([&] { return w.GetSearchId() > searches && ready(w); }, 20000));
        EXPECT_EQ(w.GetListFolder(), qpath(card / "2015-01-09"));
    };

    find(QStringLiteral("20150109090000"), QStringLiteral("20150109115959"));
    ASSERT_EQ(w.GetVideo()->GetGroupList()->size(), 1u);
    EXPECT_EQ(w.GetVideo()->GetGroupList()->front().group.stStart.wHour, 9);
    EXPECT_TRUE(m_messages.empty());

    // A range without recordings says so, and the list found before stays.
    find(QStringLiteral("20150109130000"), QStringLiteral("20150109235959"));
    EXPECT_EQ(m_messages, std::vector<QString>{LangText(11138)});
    ASSERT_EQ(w.GetVideo()->GetGroupList()->size(), 1u);
    EXPECT_EQ(w.GetVideo()->GetGroupList()->front().group.stStart.wHour, 9);
}

// Find file as it first offers itself: the whole day, 00:00:00 to 23:59:59, moved to the first
// day of the folder typed; Return lists the groups of the day's first and last minutes too.
TEST_F(MainWindow, TheFindFileDialogsFirstRangeFindsTheWholeDay)
{
    const fs::path card = m_dir.path() / "card";
    writeGrecGroup(card, "2015-01-09", 0, 0, '0');
    writeGrecGroup(card, "2015-01-09", 12, 0, '0');
    writeGrecGroup(card, "2015-01-09", 23, 59, '0');
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = showProgram(program);
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(w.GetTop()->GetButton(CDlgTop::kFilePageId), Qt::LeftButton);
    QWidget *listButton = panel->GetFileType()->GetPageButton(CDlgFileType::kFileListButton);
    ASSERT_TRUE(waitFor([&] { return listButton->isVisible(); }, 3000));
    QTest::mouseClick(listButton, Qt::LeftButton);
    QWidget *findButton = panel->GetFileList()->GetButton(CDlgFileList::kFindFile);
    ASSERT_TRUE(waitFor([&] { return findButton->isVisible(); }, 3000));

    QDateTime from;
    QDateTime to;
    const std::uint32_t searches = w.GetSearchId();
    ASSERT_TRUE(tsr::test::UseFindDialog(findButton, [&](CDlgSearchFile &dialog) {
        // The folder typed and the box left: its first day is chosen and the range moved there.
        QLineEdit *drive = dialog.GetDriveCombo()->lineEdit();
        drive->selectAll();
        QTest::keyClick(drive, Qt::Key_Delete);
        drive->setText(qpath(card));
        QTest::keyClick(drive, Qt::Key_Tab);
        from = dialog.GetFromEdit()->dateTime();
        to = dialog.GetToEdit()->dateTime();
        QTest::keyClick(dialog.GetDayCombo(), Qt::Key_Return);
    }));
    ASSERT_TRUE(waitFor([&] { return w.GetSearchId() > searches && ready(w); }, 20000));
    EXPECT_EQ(from.toString(Qt::ISODate), QStringLiteral("2015-01-09T00:00:00"));
    EXPECT_EQ(to.toString(Qt::ISODate), QStringLiteral("2015-01-09T23:59:59"));
    EXPECT_TRUE(m_messages.empty());
    std::vector<int> found;
    for (const FILEGROUP_ITEM &item : *w.GetVideo()->GetGroupList()) {
        found.push_back(item.group.stStart.wHour * 100 + item.group.stStart.wMinute);
    }
    EXPECT_EQ(found, (std::vector<int>{0, 1200, 2359}));
}

// Inputs 1 to 8 and the four alarm events of the dialog become event codes; nothing or
// everything chosen finds every recording of the range.
TEST(FindFilter, ChosenEventsBecomeTheirCodes)
{
    const QDateTime from(QDate(2015, 1, 9), QTime(9, 0, 0));
    const QDateTime to(QDate(2015, 1, 9), QTime(11, 59, 59));

    struct Case {
        std::vector<int> flags;
        std::vector<int> codes;
    };

    const std::vector<int> none(12, 0);
    const std::vector<int> all(12, 1);
    std::vector<int> some = none;
    some[0] = some[7] = some[8] = some[11] = 1;
    for (const Case &c : {Case{none, {}}, Case{all, {}}, Case{some, {1001, 1008, 1017, 1020}},
                          Case{{1, 0}, {1001}}}) {
        const tsr::GroupFilterInputs filter = CTessaroDlg::FindFilter(from, to, c.flags);
        EXPECT_EQ(filter.alarmTypes, c.codes);
        EXPECT_EQ(filter.dayEndSeconds - filter.dayStartSeconds, 3 * 3600 - 1);
    }
}

// The file list page lists the groups the play area plays, one row each; a double click on a
// row plays its group on the video page.
TEST_F(MainWindow, TheFileListListsThePlayListAndPlaysADoubleClickedRow)
{
    const fs::path card = m_dir.path() / "card";
    writeGrecGroup(card, "2015-01-09", 8, 15, '0');
    writeGrecGroup(card, "2015-01-09", 9, 30, '2');
    ASSERT_TRUE(search(card));
    CTessaroDlg &w = window();
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    QTreeWidget *rows = panel->GetFileList()->GetFileList();
    ASSERT_EQ(rows->topLevelItemCount(), 2);
    EXPECT_EQ(rows->topLevelItem(0)->text(1), QStringLiteral("08:15:00"));
    EXPECT_EQ(rows->topLevelItem(1)->text(1), QStringLiteral("09:30:00"));
    EXPECT_NE(rows->topLevelItem(0)->text(4), rows->topLevelItem(1)->text(4));

    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    tsr::PostUiMessage(panel, UM_FILETYPE_COMMAND, 1022, 1177);
    ASSERT_TRUE(waitFor([&] { return rows->isVisible(); }, 3000));
    const QRect second = rows->visualItemRect(rows->topLevelItem(1));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, second.center());
    CDlgVideo &video = *w.GetVideo();
    EXPECT_TRUE(
            waitFor([&] { return video.GetCurrentIndex() == 1 && video.IsGroupOpen(); }, 15000));
    EXPECT_TRUE(waitFor([&] { return w.GetPanelVideo()->isVisible(); }, 3000));

    // A filtered list is what the rows show.
    std::vector<int> hours = {10};
    FilePageWindows page;
    page.hourSegments = [&] { return hours; };
    w.SetFilePageWindows(page);
    w.FillGroupLists(FALSE);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 20000));
    ASSERT_EQ(rows->topLevelItemCount(), 1);
    EXPECT_EQ(rows->topLevelItem(0)->text(1), QStringLiteral("09:30:00"));
}

// A group's duration reads the same in the file list, on its preview cell and in the control bar
// playing it: one form, minutes and seconds.
TEST_F(MainWindow, AGroupsDurationIsWrittenAlikeEverywhere)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929"}, 20);
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = showProgram(program);
    ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    QTreeWidget *rows = panel->GetFileList()->GetFileList();
    ASSERT_EQ(rows->topLevelItemCount(), 1);
    const QString listed = rows->topLevelItem(0)->text(2);
    EXPECT_EQ(listed, QStringLiteral("00:20"));
    EXPECT_EQ(w.GetPreview()->GetCell(0)->GetDurationText(), listed);
    CDlgVideo &video = *w.GetVideo();
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen(); }, 15000));
    EXPECT_TRUE(video.CtrlBar()->GetPosText().endsWith(QLatin1Char('/') + listed))
            << video.CtrlBar()->GetPosText().toStdString();
}

// ---- The main window as the program builds it ------------------------------------------------

namespace {

namespace oavi = tsr::test::ombra;

// A two-channel group of 2015-01-09 at hh:mm:00 (the recorder's clock), seconds long, with a GPS
// fix and ten G-sensor samples a second; its pictures are numbered as the playback tests read them.
void writeSensorGroup(const fs::path &card, int hour, int minute, int seconds)
{
    const fs::path day = card / "20150109";
    fs::create_directories(day);
    const int frames = seconds * 1000 / pb::kFrameMs;
    // 2015-01-09 00:00:00 as the recorder counts it (its clock taken as UTC).
    const std::int32_t start = 1420761600 + hour * 3600 + minute * 60;
    for (int c = 0; c < 2; ++c) {
        tsr::test::H264Options h;
        h.width = pb::kWidth;
        h.height = pb::kHeight;
        h.gopFrames = 10;
        h.frameCount = frames;
        h.firstFrameNumber = c * pb::kChannelNumberBase;
        const std::vector<tsr::test::H264AccessUnit> units = tsr::test::generateH264(h);
        oavi::Recording r;
        r.width = h.width;
        r.height = h.height;
        r.header.channel = static_cast<std::int8_t>(c);
        r.header.startSeconds = start;
        r.header.stopSeconds = start + seconds;
        for (int i = 0; i < frames; ++i) {
            const tsr::test::H264AccessUnit &unit = units[static_cast<std::size_t>(i)];
            r.chunks.push_back(oavi::videoChunk(unit.bytes, unit.key));
            if (i % 25 != 2) {
                continue;
            }
            oavi::GprmcFix fix;
            fix.latitude = 48.2;
            fix.longitude = 16.37;
            fix.knots = 20;
            fix.hour = hour;
            fix.minute = minute;
            fix.second = i / 25;
            std::vector<oavi::Acceleration> samples;
            for (int k = 0; k < 10; ++k) {
                // A sway of about half a g on X, steady on Y and Z.
                const int phase = (i / 25 * 10 + k) % 20;
                samples.push_back({static_cast<std::int16_t>(phase < 10 ? 100 * phase
                                                                        : 100 * (20 - phase)),
                                   -300, 1024});
            }
            r.chunks.push_back(oavi::sideDataChunk(
                    oavi::sideDataPayload(oavi::gprmcSentence(fix), samples, 417)));
        }
        char name[64];
        std::snprintf(name, sizeof name, "%d_20150109-%02d%02d00_1025h.avi", c + 1, hour, minute);
        oavi::writeRecording(day / name, r);
    }
}

// Opens a modal dialog of type T with act, answers whether it showed (saved as a screenshot under
// name) and closes it with Escape.
template <typename T>
bool modalShows(const std::function<void()> &act, const char *name)
{
    return answerModal<T>(act, [name](T *dialog) {
        QTest::qWait(200);
        saveScreenshot(*dialog, name);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
}

// Right-clicks a pane and clicks the item of the command in the menu that opens.
bool choosePaneItem(CWndVideo &pane, int command)
{
    QTest::mouseClick(pane.GetView(), Qt::RightButton, {}, pane.GetView()->rect().center());
    if (!waitFor([&] { return pane.GetOpenMenu() != nullptr && pane.GetOpenMenu()->isVisible(); },
                 3000)) {
        return false;
    }
    QMenu *menu = pane.GetOpenMenu();
    for (QAction *action : menu->actions()) {
        if (action->data().toInt() == command && action->isEnabled()) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    menu->close();
    return false;
}

// The pixels of a colour inside a rectangle of a picture.
int countColour(const QImage &image, const RECT &box, QRgb colour)
{
    int found = 0;
    for (int y = std::max<int>(box.top, 0); y < std::min<int>(box.bottom, image.height()); ++y) {
        for (int x = std::max<int>(box.left, 0); x < std::min<int>(box.right, image.width());
             ++x) {
            found += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
        }
    }
    return found;
}

} // namespace

// No figure stays of what is no longer shown: the charts' cursor texts name the stopped group's
// date no more after Stop, nor the card before after a find on another card; that find's
// calendar marks the days of the card it searched, not only the day it found.
TEST_F(MainWindow, StopAndAFindOnAnotherCardLeaveNoFigureOfWhatWentBefore)
{
    const fs::path card = m_dir.path() / "card";
    writeSensorGroup(card, 10, 0, 20);
    const fs::path other = m_dir.path() / "other";
    writeGrecGroup(other, "2015-01-20", 8, 15, '0');
    writeGrecGroup(other, "2015-01-21", 9, 30, '0');
    writeGrecGroup(other, "2015-01-23", 9, 30, '0');

    CTessaroApp::MainWindow program;
    CTessaroDlg &w = showProgram(program);
    ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    CDlgVideo &video = *w.GetVideo();
    CDlgCurve &curve = *w.GetPanelVideo()->GetCurve();
    CWndSpeedCurve &speed = *curve.GetSpeedCurve();
    const std::vector<CWndCurveBase *> charts{&speed, curve.GetIO(), curve.GetSensor()};
    const auto placeCursor = [&] {
        const QRect plot = tsr::ToQRect(speed.GetPlotRect());
        QTest::mouseClick(&speed, Qt::LeftButton, {}, plot.center());
        return speed.CursorText();
    };
    const auto textsShown = [&] {
        QStringList texts;
        for (CWndCurveBase *chart : charts) {
            if (!chart->CursorText().isEmpty()) {
                texts << chart->CursorText();
            }
        }
        return texts.join(QLatin1Char(' ')).toStdString();
    };

    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen() && speed.isVisible(); }, 15000));
    EXPECT_TRUE(placeCursor().startsWith(QStringLiteral("2015-01-09 ")));
    QTest::mouseClick(video.CtrlBar()->GetButton(1116), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !video.IsGroupOpen(); }, 5000));
    EXPECT_EQ(textsShown(), "") << "after Stop";

    // The cursor placed again over the chart still drawn, then a find of another card's day.
    EXPECT_TRUE(placeCursor().startsWith(QStringLiteral("2015-01-09 ")));
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    QWidget *find = panel->GetFileList()->GetButton(CDlgFileList::kFindFile);
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    tsr::PostUiMessage(panel, UM_FILETYPE_COMMAND, 1022, 1177);
    ASSERT_TRUE(waitFor([&] { return find->isVisible(); }, 3000));
    const std::uint32_t searches = w.GetSearchId();
    ASSERT_TRUE(tsr::test::FindFiles(find, qpath(other), 0, QStringLiteral("20150120000001"),
                                     QStringLiteral("20150120235959")));
    ASSERT_TRUE(waitFor([&] { return w.GetSearchId() > searches && ready(w); }, 20000));
    ASSERT_EQ(w.GetListFolder(), qpath(other / "2015-01-20"));
    ASSERT_EQ(video.GetGroupList()->size(), 1u);
    EXPECT_EQ(textsShown(), "") << "after the find";
    std::vector<std::string> marked;
    for (const CALENDAR_DATE &d : panel->GetCalendar()->GetDays()) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.nYear, d.nMonth, d.nDay);
        marked.emplace_back(text);
    }
    EXPECT_EQ(marked, (std::vector<std::string>{"2015-01-20", "2015-01-21", "2015-01-23"}));
    const CALENDAR_DATE chosen = panel->GetCalendar()->GetChosenDate();
    EXPECT_EQ(std::vector<int>({chosen.nYear, chosen.nMonth, chosen.nDay}),
              std::vector<int>({2015, 1, 20}));
    // A day of that card picked in the calendar is searched on it.
    w.SetSelDate(2015, 1, 21);
    PostMessage(w.hwnd(), UM_DATE_PICKED, 1026, 0);
    ASSERT_TRUE(waitFor(
            [&] {
                return QDir::cleanPath(w.GetListFolder()) == qpath(other / "2015-01-21") &&
                       ready(w);
            },
            20000))
            << w.GetListFolder().toStdString();
    EXPECT_EQ(video.GetGroupList()->size(), 1u);
    EXPECT_TRUE(m_messages.empty());
}

// The main window made as the program makes it (no hook, target or pointer set by the test), on a
// card recorded on another day than today: every way between its windows works by clicks.
TEST_F(MainWindow, EveryWindowIsConnectedInTheProgramsMainWindow)
{
    const fs::path card = m_dir.path() / "card";
    // Nine groups ten minutes apart from 10:00: the ninth lies on the preview page's second page.
    for (int g = 0; g < 9; ++g) {
        writeSensorGroup(card, 10 + g / 6, g % 6 * 10, 8);
    }
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showSearched(w, card));
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 9u);
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);

    // The file list page by its button in the filter panel; a double click on a row plays.
    QTest::mouseClick(w.GetTop()->GetButton(CDlgTop::kFilePageId), Qt::LeftButton);
    QWidget *listButton = panel->GetFileType()->GetPageButton(CDlgFileType::kFileListButton);
    EXPECT_TRUE(waitFor([&] { return listButton->isVisible(); }, 3000)) << "page button";
    if (listButton->isVisible()) {
        QTest::mouseClick(listButton, Qt::LeftButton);
    } else {
        tsr::PostUiMessage(panel, UM_FILETYPE_COMMAND, 1022, 1177);
    }
    QTreeWidget *rows = panel->GetFileList()->GetFileList();
    EXPECT_TRUE(waitFor([&] { return rows->isVisible(); }, 3000)) << "file list page";
    saveScreenshot(w, "file-list-page");
    if (rows->isVisible() && rows->topLevelItemCount() > 0) {
        const QRect first = rows->visualItemRect(rows->topLevelItem(0));
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, first.center());
        QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, first.center());
    } else {
        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, CTessaroDlg::kFileListDoubleClick, 0);
    }
    ASSERT_TRUE(waitFor([&] { return video.GetCurrentIndex() == 0 && video.IsGroupOpen(); },
                        15000));
    ASSERT_TRUE(waitFor([&] { return paneFrame(video, 0) >= 0; }, 10000));

    // The acceleration page, chosen in the curve page's tree, draws the group's samples (its
    // day is not today).
    CDlgCurve *curve = w.GetPanelVideo()->GetCurve();
    ASSERT_NE(curve, nullptr);
    CWndTree &tree = *curve->GetTree();
    const auto treeRow = [&](int id) {
        for (const std::vector<TREE_ITEM> &group : tree.GetGroups()) {
            for (const TREE_ITEM &item : group) {
                if (item.nId == id) {
                    return tsr::ToQRect(item.rc);
                }
            }
        }
        return QRect();
    };
    // The entry of the acceleration page (2003) lies in the first group, unfolded at start.
    ASSERT_FALSE(treeRow(2003).isEmpty());
    QTest::mouseClick(&tree, Qt::LeftButton, {}, treeRow(2003).center());
    CWndSensor &sensor = *curve->GetSensor();
    ASSERT_TRUE(waitFor([&] { return sensor.isVisible(); }, 3000));
    const QRgb xColour = tsr::ColorFromRef(0xE61414).rgb();
    const auto drawnSamples = [&] {
        return countColour(sensor.RenderImage(), sensor.GetContentRect(), xColour);
    };
    EXPECT_TRUE(waitFor([&] { return drawnSamples() > 20; }, 10000))
            << "G-sensor curve: " << drawnSamples() << " pixels, " << sensor.GetDays().size()
            << " days";
    saveScreenshot(w, "acceleration");

    // The pane menu: Mirror turns pane 1's picture (read turned back it shows the moment pane 0
    // shows; read as it is, it does not); Settings opens the configuration dialog.
    CWndVideo &pane = *video.GetVideoWnd(1);
    const auto turned = [&] {
        const int reference = paneFrame(video, 0);
        const int back = tsr::test::numberIn(tsr::test::renderedPane(video, 1).mirrored(true, false));
        return reference >= 0 && back >= 0 && std::abs(pb::frameIndex(back, 1) - reference) <= 1 &&
               std::abs(paneFrame(video, 1) - reference) > 1;
    };
    EXPECT_FALSE(turned());
    EXPECT_TRUE(choosePaneItem(pane, tsr::kCmdMirror)) << "mirror item";
    EXPECT_TRUE(waitFor(turned, 5000)) << "mirror";
    saveScreenshot(w, "mirrored");
    EXPECT_TRUE(modalShows<CConfigDlg>(
            [&] { EXPECT_TRUE(choosePaneItem(pane, tsr::kCmdSettings)) << "settings item"; },
            "pane-settings"))
            << "settings";

    // A click on the strip's ninth item turns the preview page to its second page.
    CWndPicker &strip = w.GetPanelVideo()->GetPicker()->GetPicker();
    ASSERT_TRUE(waitFor([&] { return strip.GetItemCount() == 9 && strip.IsLoaded(); }, 10000));
    strip.EnsureVisible(8);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.ItemRect(8).center());
    EXPECT_TRUE(waitFor([&] { return w.GetPreview()->GetCurPage() == 2; }, 10000))
            << "preview page " << w.GetPreview()->GetCurPage();
    // Two choices at once: when the second one comes while the first one's previews are being
    // made, it waits for them; no message box shows and the last choice's page stays.
    ASSERT_TRUE(waitFor([&] { return !w.GetPreview()->IsThreadRunning(); }, 10000));
    const std::size_t messages = m_messages.size();
    strip.EnsureVisible(0);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.ItemRect(0).center());
    strip.EnsureVisible(8);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.ItemRect(8).center());
    EXPECT_TRUE(waitFor(
            [&] {
                return w.GetPreview()->GetCurPage() == 2 && !w.GetPreview()->IsThreadRunning();
            },
            10000))
            << "preview page " << w.GetPreview()->GetCurPage();
    EXPECT_EQ(m_messages.size(), messages);

    // Stopped, a double click on the channel timeline at 11:21 plays the group of 11:20.
    video.StopPlay();
    QTest::mouseClick(w.GetTop()->GetButton(CDlgTop::kFilePageId), Qt::LeftButton);
    CWndChannelRecord &timeline = *panel->GetChannelRecord();
    ASSERT_TRUE(waitFor([&] { return timeline.isVisible(); }, 3000));
    const RECT content = timeline.GetContentRect();
    const QPoint at(ValueToX(content, 11 * 3600 + 21 * 60, timeline.GetTimeScale().GetViewStart(),
                             timeline.GetTimeScale().GetViewEnd()),
                    (content.top + content.bottom) / 2);
    QTest::mouseClick(&timeline, Qt::LeftButton, {}, at);
    QTest::mouseDClick(&timeline, Qt::LeftButton, {}, at);
    EXPECT_TRUE(waitFor([&] { return video.GetCurrentIndex() == 8 && video.IsGroupOpen(); },
                        10000))
            << "timeline seek: group " << video.GetCurrentIndex();

    // The find-file dialog from the file list page's button.
    QTest::mouseClick(w.GetTop()->GetButton(CDlgTop::kFilePageId), Qt::LeftButton);
    QWidget *findButton = panel->GetFileList()->GetButton(CDlgFileList::kFindFile);
    EXPECT_TRUE(waitFor([&] { return findButton->isVisible(); }, 3000));
    EXPECT_TRUE(modalShows<CDlgSearchFile>(
            [&] { QTest::mouseClick(findButton, Qt::LeftButton); }, "find-file"))
            << "find-file dialog";
    video.StopPlay();
}

// Every hook, target and window pointer the windows offer is set by the main window's own set-up,
// but for the few whose default is the behaviour wanted (named below with the reason).
TEST_F(MainWindow, TheProgramsMainWindowLeavesNoHookUnset)
{
    // A hook added to one of these sets must be checked here.
    constexpr std::size_t kFunction = sizeof(std::function<void()>);
    static_assert(sizeof(PlayAreaHooks) == 12 * kFunction + 2 * sizeof(void *));
    static_assert(sizeof(VideoPageHooks) == 3 * kFunction);
    static_assert(sizeof(SideDataWindows) == 5 * sizeof(void *) + 2 * kFunction);
    static_assert(sizeof(FilePageWindows) ==
                  4 * sizeof(void *) + 7 * kFunction + sizeof(QPointer<QObject>));

    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    CDlgVideo &video = *w.GetVideo();
    std::vector<std::string> unset;
    const auto need = [&](const char *name, bool set) {
        if (!set) {
            unset.emplace_back(name);
        }
    };

    const PlayAreaHooks &play = video.GetHooks();
    need("PlayAreaHooks::groupOpened", bool(play.groupOpened));
    need("PlayAreaHooks::groupChosen", bool(play.groupChosen));
    need("PlayAreaHooks::sideData", play.sideData != nullptr);
    need("PlayAreaHooks::sideDataUser", play.sideDataUser != nullptr);
    need("PlayAreaHooks::resetCurves", bool(play.resetCurves));
    need("PlayAreaHooks::playStopped", bool(play.playStopped));
    need("PlayAreaHooks::sought", bool(play.sought));
    need("PlayAreaHooks::toggleFullScreen", bool(play.toggleFullScreen));
    need("PlayAreaHooks::openSettings", bool(play.openSettings));
    need("PlayAreaHooks::showConvert", bool(play.showConvert));
    need("PlayAreaHooks::isConverting", bool(play.isConverting));
    need("PlayAreaHooks::openReport", bool(play.openReport));
    need("PlayAreaHooks::isMainWindowMaximised", bool(play.isMainWindowMaximised));
    // askSnapshotPath stays unset: the play area then asks with the system's save dialog.

    const VideoPageHooks &page = w.GetPanelVideo()->GetHooks();
    need("VideoPageHooks::escapeKey", bool(page.escapeKey));
    need("VideoPageHooks::mapMoved", bool(page.mapMoved));
    // keyDown stays unset: the play keys are taken by the program's key filter before any
    // window, and the other keys stay with the window they were typed in.

    const SideDataWindows &side = w.GetSideData().GetWindows();
    need("SideDataWindows::video", side.video == &video);
    need("SideDataWindows::speedCurve", side.speedCurve != nullptr);
    need("SideDataWindows::sensor", side.sensor != nullptr);
    need("SideDataWindows::io", side.io != nullptr);
    need("SideDataWindows::eventTemplate", side.eventTemplate != nullptr);
    need("SideDataWindows::isVideoPageVisible", bool(side.isVideoPageVisible));
    need("SideDataWindows::showVideoPage", bool(side.showVideoPage));

    const FilePageWindows &files = w.GetFilePageWindows();
    need("FilePageWindows::page", files.page == w.GetFilePage());
    need("FilePageWindows::preview", files.preview == w.GetPreview());
    need("FilePageWindows::calendar", files.calendar != nullptr);
    need("FilePageWindows::timeline", files.timeline != nullptr);
    need("FilePageWindows::enableControls", bool(files.enableControls));
    need("FilePageWindows::setEventNames", bool(files.setEventNames));
    need("FilePageWindows::alarmTypes", bool(files.alarmTypes));
    need("FilePageWindows::hourSegments", bool(files.hourSegments));
    need("FilePageWindows::fillFileList", bool(files.fillFileList));
    need("FilePageWindows::folder", bool(files.folder));
    need("FilePageWindows::folderSearched", bool(files.folderSearched));
    need("FilePageWindows::channelsReadyTarget", files.channelsReadyTarget != nullptr);

    // The window pointers and targets of the windows themselves.
    for (int i = 0; i < CDlgVideo::kPaneCount; ++i) {
        CWndVideo *pane = video.GetVideoWnd(i);
        need("CWndVideo main window", pane->GetMainWindow() == &w);
        need("CWndVideo owner", pane->GetOwner() == &video);
    }
    need("CWndChannelRecord seek target",
         files.timeline != nullptr && files.timeline->GetSeekTarget() == &video);
    need("CWndPickerManager selection hook", w.GetPanelVideo()->GetPicker()->HasSelectionHook());
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    need("CDlgPanelFile main window", panel != nullptr && panel->GetMainWindow() == &w);
    need("CPlayKeyFilter target", program.KeyFilter().GetTarget() == &video);

    EXPECT_TRUE(unset.empty()) << ::testing::PrintToString(unset);
}

// ---- Loop play, the page and the rate ----------------------------------------------------------

namespace {

// A one-channel group of 2015-01-09 at hh:mm:00 whose only picture is noise: it opens but gives
// no picture, and ends as soon as it starts.
void writeNoPictureGroup(const fs::path &card, int hour, int minute)
{
    const fs::path day = card / "20150109";
    fs::create_directories(day);
    tsr::test::ombra::Recording r;
    r.header.startSeconds = 1420761600 + hour * 3600 + minute * 60;
    r.header.stopSeconds = r.header.startSeconds + 1;
    std::vector<std::uint8_t> noise(3000);
    std::uint32_t x = 0x9E3779B9u;
    for (std::uint8_t &b : noise) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    r.chunks.push_back(tsr::test::ombra::videoChunk(noise, true));
    char name[64];
    std::snprintf(name, sizeof name, "1_20150109-%02d%02d00_1025h.avi", hour, minute);
    tsr::test::ombra::writeRecording(day / name, r);
}

} // namespace

// With Loop play on (the default), a play list whose groups give no picture does not go round:
// the chosen group stops with the word at once, no other group opens after it and the
// user-interface thread idles. Stop answers after such a group.
TEST_F(MainWindow, ALoopRoundWithoutAPictureStopsAndSaysSo)
{
    const fs::path card = m_dir.path() / "card";
    writeNoPictureGroup(card, 10, 0);
    writeNoPictureGroup(card, 11, 0);
    GetSetting()->SetLoop(1);
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = showProgram(program);
    ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 2u);
    CDlgCtrlBar &bar = *video.CtrlBar();

    int ends = 0;
    QObject::connect(&video, &tsr::PortWidget::messagePosted, &video,
                     [&](quint32 message, quintptr, qintptr) { ends += message == UM_PLAY_END; });
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 1);
    ASSERT_TRUE(waitFor([&] { return !m_messages.empty(); }, 30000))
            << ends << " ends, open " << video.IsGroupOpen();
    // The word names the group the user chose.
    EXPECT_EQ(m_messages,
              std::vector<QString>{LangText(20840).arg(QStringLiteral("2015-01-09 11:00:00"))});
    EXPECT_FALSE(video.IsGroupOpen());
    EXPECT_EQ(bar.GetProgress().GetPos(), 0);
    // The search found no picture in either: neither was opened to end.
    EXPECT_EQ(ends, 0);
    EXPECT_LT(tsr::test::loadOverASecond(false), 0.5);
    EXPECT_FALSE(video.IsGroupOpen());
    EXPECT_EQ(m_messages.size(), 1u);

    // Stop while a group ends: nothing opens after it.
    m_messages.clear();
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen() || !m_messages.empty(); }, 15000));
    QTest::mouseClick(bar.GetButton(1116), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !video.IsGroupOpen(); }, 5000));
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 1500) {
        QTest::qWait(20);
        EXPECT_FALSE(video.IsGroupOpen());
    }
    EXPECT_LT(tsr::test::loadOverASecond(false), 0.5);
    saveScreenshot(w, "no-picture-round");
}

// A restart by Loop play and the next group at a group's end keep the page the user is on; a
// group the user plays shows the video page.
TEST_F(MainWindow, TheGroupThatFollowsAnEndedOneKeepsThePage)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929", "114929"}, 2);
    GetSetting()->SetLoop(1);
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = showProgram(program);
    ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 2u);

    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    ASSERT_TRUE(waitFor([&] { return w.GetFilePage()->isVisible(); }, 3000));
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen() && w.GetPanelVideo()->isVisible(); },
                        15000));
    QTest::mouseClick(w.GetTop()->GetButton(CDlgTop::kFilePageId), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w.GetFilePage()->isVisible(); }, 3000));
    // The next group, then group 0 again by Loop play.
    for (const int next : {1, 0}) {
        SCOPED_TRACE(next);
        ASSERT_TRUE(waitFor(
                [&] { return video.GetCurrentIndex() == next && paneFrame(video, 0) >= 0; },
                20000));
        QTest::qWait(100);
        EXPECT_TRUE(w.GetFilePage()->isVisible());
        EXPECT_FALSE(w.GetPanelVideo()->isVisible());
    }
    video.StopPlay();
}

// After Stop the control bar shows the rate that the next Play takes, and the next Play takes it.
TEST_F(MainWindow, AfterStopTheBarShowsTheRateTheNextPlayTakes)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929"}, 40);
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = showProgram(program);
    ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    CDlgVideo &video = *w.GetVideo();
    CDlgCtrlBar &bar = *video.CtrlBar();
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen() && paneFrame(video, 0) >= 0; }, 15000));
    QTest::mouseClick(bar.GetButton(1145), Qt::LeftButton);
    QTest::mouseClick(bar.GetButton(1145), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return video.GetRate() == -2; }, 5000));
    const QString slow = bar.GetRateText();
    EXPECT_NE(slow, QStringLiteral("1X"));

    QTest::mouseClick(bar.GetButton(1116), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !video.IsGroupOpen(); }, 5000));
    EXPECT_EQ(bar.GetRateText(), slow);

    // Play: the group starts over at that rate, a third of the normal speed or slower.
    QTest::mouseClick(bar.GetButton(1115), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen(); }, 15000));
    EXPECT_EQ(bar.GetRateText(), slow);
    ASSERT_TRUE(waitFor([&] { return video.GetPlayTime() > 0; }, 15000));
    const std::int64_t from = video.GetPlayTime();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(3000);
    const std::int64_t played = video.GetPlayTime() - from;
    EXPECT_LT(static_cast<double>(played), clock.elapsed() * 0.5)
            << played << " ms played in " << clock.elapsed() << " ms";
    video.StopPlay();
}

// Made as small as the user can (the 400 x 300 a user tried), with a group playing, the main
// window keeps every control whole on both pages: each inside its parent, no two buttons over
// each other, the control bar's times side by side, and a channel timeline row as high as its
// label. The pages are saved as screenshots (TSR_SCREENSHOT_DIR) to be looked at.
TEST_F(MainWindow, AtItsSmallestEveryControlStaysWholeAndApart)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"104929", "110000"}, 8);
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    ASSERT_TRUE(showSearched(w, card));
    CDlgVideo &video = *w.GetVideo();
    PostMessage(w.hwnd(), UM_PICKER_PLAY, 0, 0);
    ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen() && paneFrame(video, 0) >= 0; }, 15000));
    CDlgCtrlBar &bar = *video.CtrlBar();
    ASSERT_TRUE(waitFor([&] { return !bar.GetSpanText().isEmpty() && !bar.GetPosText().isEmpty(); },
                        10000));
    w.resize(400, 300);
    QTest::qWait(100);
    SCOPED_TRACE(QStringLiteral("window %1 x %2").arg(w.width()).arg(w.height()).toStdString());

    // Every visible widget inside its parent; visible buttons of one parent apart.
    const auto checkWhole = [&](const char *page) {
        SCOPED_TRACE(page);
        for (QWidget *child : w.findChildren<QWidget *>()) {
            QWidget *parent = child->parentWidget();
            if (!child->isVisibleTo(&w) || parent == nullptr || child->isWindow() ||
                qobject_cast<QAbstractScrollArea *>(parent->parentWidget()) != nullptr) {
                continue;
            }
            const QString name = QStringLiteral("%1 %2 in %3")
                                         .arg(QLatin1String(child->metaObject()->className()),
                                              child->objectName(),
                                              QLatin1String(parent->metaObject()->className()));
            EXPECT_TRUE(parent->rect().contains(child->geometry()))
                    << name.toStdString() << " at " << child->x() << "," << child->y() << " "
                    << child->width() << "x" << child->height() << " in " << parent->width() << "x"
                    << parent->height();
            if (qobject_cast<QAbstractButton *>(child) == nullptr) {
                continue;
            }
            for (QObject *other : parent->children()) {
                auto *button = qobject_cast<QAbstractButton *>(other);
                if (button != nullptr && button != child && button->isVisibleTo(&w) &&
                    child < button) {
                    EXPECT_FALSE(child->geometry().intersects(button->geometry()))
                            << name.toStdString() << " over " << button->text().toStdString();
                }
            }
        }
    };

    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kVideoPage, 0);
    ASSERT_TRUE(waitFor([&] { return w.GetPanelVideo()->isVisible(); }, 3000));
    QTest::qWait(200);
    checkWhole("video page");
    saveScreenshot(w, "smallest-video-page");
    // The control bar's three times, as it draws them: the span from the left after the rate,
    // the clock in the middle, the position at the right.
    const QFontMetrics metrics(CreateSysFont(14, 400));
    const RECT time = bar.GetTimeRect();
    const int spanLeft = std::max<int>(
            time.left, bar.GetRateRect().left + metrics.horizontalAdvance(bar.GetRateText()) + 6);
    const int spanRight = spanLeft + metrics.horizontalAdvance(bar.GetSpanText());
    const QString clock = bar.DrawnClockText();
    const int clockLeft = (bar.width() - metrics.horizontalAdvance(clock.trimmed())) / 2;
    const int clockRight = clockLeft + metrics.horizontalAdvance(clock.trimmed());
    const int posLeft = time.right - metrics.horizontalAdvance(bar.GetPosText());
    EXPECT_LT(spanRight, clockLeft)
            << bar.GetSpanText().toStdString() << " | " << clock.toStdString();
    EXPECT_LT(clockRight, posLeft)
            << clock.toStdString() << " | " << bar.GetPosText().toStdString();

    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    ASSERT_TRUE(waitFor([&] { return w.GetFilePage()->isVisible(); }, 3000));
    QTest::qWait(200);
    checkWhole("file page");
    saveScreenshot(w, "smallest-file-page");
    // The timeline's rows (one for all channels and one for each shown channel) each as high
    // as the ink of the bold label beside it, so that no two labels run into each other.
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    auto *timeline = panel->findChild<CWndChannelRecord *>();
    ASSERT_NE(timeline, nullptr);
    const RECT content = timeline->GetContentRect();
    const int rowHeight = (content.bottom - content.top) / (timeline->GetVisibleRows() + 1);
    const QString label = timeline->GetChannelRow(0)->GetName();
    EXPECT_GE(rowHeight, QFontMetrics(CreateSysFont(14, 700)).tightBoundingRect(label).height())
            << "rows of the timeline, labelled " << label.toStdString();
}
