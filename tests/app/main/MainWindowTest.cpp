// The main window with the real engine and plug-ins on generated cards: the search of a folder
// into days and groups, the play requests and the pictures they put into the panes, opening one
// recording, the hand-over to the sibling player, a search replacing a running one, and the exit.

#include "CDlgLoading.h"
#include "CDlgMsgTip.h"
#include "CDlgPanelVideo.h"
#include "CDlgPreview.h"
#include "CDlgTop.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CPlayKeyFilter.h"
#include "CSetting.h"
#include "CTessaroDlg.h"
#include "CWndVideo.h"
#include "GrecWriter.h"
#include "TempDir.h"
#include "frame_number_picture.h"
#include "playback_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
namespace grec = tsr::test::brisca;
using tsr::test::ProgramFolder;

namespace {

class EngineEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        CORVANE_Initialize();
        tsr::StartMapLibrary();
    }

    void TearDown() override
    {
        CORVANE_UnInitialize();
        tsr::StopMapLibrary();
    }
};

const testing::Environment *const kEngine =
        testing::AddGlobalTestEnvironment(new EngineEnvironment);

bool waitFor(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < ms) {
        QTest::qWait(10);
    }
    return pred();
}

QString qpath(const fs::path &p)
{
    return QString::fromStdString(p.string());
}

// The AVI recorder's groups: one four-channel group written once, then copied under the names of
// further start times into the day folder 20150109 of the card.
void writeAviCard(const fs::path &card, const std::vector<std::string> &times, int seconds = 6)
{
    pb::GroupOptions options;
    options.seconds = seconds;
    options.sound = false;
    const fs::path scratch = card.parent_path() / (card.filename().string() + "_scratch");
    const std::vector<std::string> paths = pb::writeGroup(scratch, options);
    fs::create_directories(card / "20150109");
    for (const std::string &time : times) {
        for (std::size_t c = 0; c < paths.size(); ++c) {
            const std::string name = std::to_string(c + 1) + "_20150109-" + time + "_1025h.avi";
            fs::copy_file(paths[c], card / "20150109" / name);
        }
    }
    fs::remove_all(scratch);
}

// The ".grec" recorder's groups: one channel each, in day folders; type '2' is an alarm.
void writeGrecGroup(const fs::path &card, const std::string &day, int hour, int minute, char type)
{
    grec::RecordingOptions o;
    o.video = tsr::test::H264Options{64, 48, 25, 5, 10};
    o.header.hour = hour;
    o.header.minute = minute;
    o.header.second = 0;
    grec::GrecName name;
    name.day = std::stoi(day.substr(8, 2));
    name.hour = hour;
    name.minute = minute;
    name.second = 0;
    name.recordType = type;
    fs::create_directories(card / day);
    grec::writeGrec(card / day / grec::grecFileName(name), grec::makeRecording(o));
}

int paneFrame(CDlgVideo &area, int pane)
{
    const QImage picture = area.GetVideoWnd(pane)->GetView()->grab().toImage().convertToFormat(
            QImage::Format_RGB32);
    if (picture.isNull()) {
        return -1;
    }
    const std::vector<std::uint8_t> luma =
            pb::lumaOf(picture.constBits(), picture.width(), picture.height(),
                       static_cast<int>(picture.bytesPerLine()));
    const auto number = tsr::test::readFrameNumber(luma.data(), picture.width(), picture.width(),
                                                   picture.height());
    return number ? pb::frameIndex(*number, pane) : -1;
}

class MainWindow : public testing::Test {
protected:
    MainWindow()
    {
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        CSetting *settings = GetSetting();
        settings->m_strAppDir = m_programDir;
        settings->m_strIniFile = qpath(m_dir.path() / "Player.ini");
        settings->m_nMapType = 0;
        settings->m_nWndNum = 4;
        settings->m_bHandOver = FALSE;
        settings->m_bRestart = FALSE;
        settings->SetLoop(0);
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
        tsr::SetMessageTextHandler({});
        CSetting *settings = GetSetting();
        settings->m_strIniFile.clear();
        settings->m_bHandOver = FALSE;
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

    // The lists are ready: no worker runs, the popup is hidden, the file page enabled.
    static bool ready(CTessaroDlg &w)
    {
        return !w.IsSearchRunning() && !w.IsPreviewRunning() && !w.IsLoadingShown() &&
               w.IsFilePageEnabled();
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

    tsr::test::TempDir m_dir;
    QString m_programDir = ProgramFolder();
    std::unique_ptr<CTessaroDlg> m_window;
    std::vector<QString> m_messages;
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
            // The recordings start when their headers say: equal starts keep the order the
            // plug-in reported them in.
            {"AVI recorder: three groups of one start",
             [](const fs::path &card) {
                 writeAviCard(card, {"113000", "104929", "110000"});
             },
             {9},
             {{10, 49, 29, 4, 0, "104929"},
              {10, 49, 29, 4, 0, "110000"},
              {10, 49, 29, 4, 0, "113000"}}},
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
        const int first = paneFrame(video, 0);
        EXPECT_TRUE(waitFor([&] { return paneFrame(video, 0) > first; }, 5000));
    }

    // A click, another wParam and an index past the list change nothing.
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1020, 0);
    PostMessage(w.hwnd(), UM_PLAY_GROUP, 1003, 0);
    PostMessage(w.hwnd(), UM_PICKER_PLAY, 2, 0);
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, static_cast<LPARAM>(-1));
    QTest::qWait(300);
    EXPECT_EQ(video.GetCurrentIndex(), 1);
    EXPECT_TRUE(video.IsGroupOpen());
}

} // namespace
