// The demo card in the main window, with the real engine and the six reader plug-ins: every
// family's folder is searched and lists its groups, and a group of each plays its numbered
// pictures in the panes, opens its sound and feeds its side data (GPS on the route, G-sensor,
// inputs) to the curves and the map. The enciphered recording's pictures decode only with the
// recorders' key beside the plug-in.
#include "CCorvaneer.h"
#include "CCxMorvelButton.h"
#include "CDlgFileList.h"
#include "CDlgFileType.h"
#include "CDlgMsgTip.h"
#include "CDlgPanelFile.h"
#include "CDlgSearchFile.h"
#include "CDlgTop.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CPasswordPrompt.h"
#include "CSetting.h"
#include "CSideDataFeed.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "CTessaroSideData.h"
#include "CWndVideo.h"
#include "DemoCard.h"
#include "SharedDemoCard.h"
#include "TempDir.h"
#include "find_file_support.h"
#include "frame_number_picture.h"
#include "pane_picture_support.h"
#include "playback_support.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
namespace demo = tsr::democard;
using tsr::test::paneNumber;
using tsr::test::ProgramFolder;
using tsr::test::qpath;
using tsr::test::sharedDemoCard;
using tsr::test::waitFor;

namespace {

// The shared demo card lasts this long a group: short, as the tests play only its start.
constexpr int kCardSeconds = 10;

const testing::Environment *const kEngine =
        tsr::test::AddEngineEnvironment(tsr::StartMapLibrary, tsr::StopMapLibrary);

// With TSR_SCREENSHOT_DIR set, the window as shown is saved there as democard-<name>.png.
void saveScreenshot(QWidget &w, const std::string &name)
{
    const QString folder = qEnvironmentVariable("TSR_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        w.grab().save(folder +
                      QStringLiteral("/democard-%1.png").arg(QString::fromStdString(name)));
    }
}

// Answers the recording password question as a user would: gives up, or types the password.
class Prompt : public CPasswordPrompt {
public:
    bool AskPassword(QWidget *, bool) override
    {
        // A user who was asked again after typing the password gives up.
        if (++asked > answers) {
            return false;
        }
        return !password.empty() && GetSetting()->AddPassword(password.c_str());
    }

    std::string password;
    int asked = 0;
    int answers = 1;
};

struct SideCounts {
    int gps = 0;
    int onRoute = 0; // fixes within the demo city
    int sensor = 0;
    int io = 0;
    int ignition = 0;
};

class DemoCard : public testing::Test {
protected:
    DemoCard()
    {
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        CSetting *settings = GetSetting();
        settings->m_strAppDir = ProgramFolder();
        settings->m_strIniFile = qpath(m_dir.path() / "Player.ini");
        settings->m_nMapType = 0;
        settings->m_nWndNum = 9;
        settings->m_bHandOver = FALSE;
        settings->m_bRestart = FALSE;
        settings->SetLoop(0);
        tsr::SetMessageTextHandler([this](QWidget *, const QString &text, const QString &, UINT) {
            m_messages.push_back(text);
            return IDOK;
        });
        CCorvaneer::SetDefaultPasswordPrompt(&m_prompt);
        const std::string wav = (m_dir.path() / "sound-%d.wav").string();
        setenv("TESSARO_AUDIO_WAV", wav.c_str(), 1);
    }

    ~DemoCard() override
    {
        m_window.reset();
        CCorvaneer::SetDefaultPasswordPrompt(nullptr);
        tsr::SetMessageTextHandler({});
        unsetenv("TESSARO_AUDIO_WAV");
        GetSetting()->m_strIniFile.clear();
    }

    CTessaroDlg &window()
    {
        if (!m_window) {
            m_window = std::make_unique<CTessaroDlg>();
            m_window->resize(1280, 900);
            m_window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
            CSideDataFeed &feed = m_window->GetSideData().GetFeed();
            QObject::connect(&feed, &CSideDataFeed::gpsData, &feed,
                             [this](const QUILLON_GPSINFO &gps, qint64) {
                                 ++m_side.gps;
                                 if (gps.nValid == 1 && std::abs(gps.dLatitude - 48.209) < 0.02 &&
                                     std::abs(gps.dLongitude - 16.371) < 0.03) {
                                     ++m_side.onRoute;
                                 }
                             });
            QObject::connect(&feed, &CSideDataFeed::sensorData, &feed,
                             [this](const QUILLON_SENSORINFO &, qint64) { ++m_side.sensor; });
            QObject::connect(&feed, &CSideDataFeed::ioData, &feed,
                             [this](const QUILLON_IOINFO &io, qint64) {
                                 ++m_side.io;
                                 if (io.bAcc != 0) {
                                     ++m_side.ignition;
                                 }
                             });
        }
        return *m_window;
    }

    bool search(const fs::path &folder, BOOL whole)
    {
        CTessaroDlg &w = window();
        if (w.StartSearch(qpath(folder), whole) != 1) {
            return false;
        }
        return waitFor(
                [&] {
                    return !w.IsSearchRunning() && !w.IsPreviewRunning() && !w.IsLoadingShown() &&
                           w.IsFilePageEnabled();
                },
                45000);
    }

    // Plays group index of the list and waits until the first panes show their cameras'
    // pictures moving on.
    ::testing::AssertionResult plays(int index, int cameras)
    {
        CTessaroDlg &w = window();
        CDlgVideo &video = *w.GetVideo();
        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, index);
        const int panes = std::min(cameras, 9);
        const bool shown = waitFor(
                [&] {
                    if (video.GetCurrentIndex() != index || !video.IsGroupOpen()) {
                        return false;
                    }
                    for (int pane = 0; pane < panes; ++pane) {
                        const int number = paneNumber(video, pane);
                        if (number < 0 || number / 1000 != pane) {
                            return false;
                        }
                    }
                    return true;
                },
                30000);
        if (!shown) {
            std::string seen;
            for (int pane = 0; pane < panes; ++pane) {
                seen += " " + std::to_string(paneNumber(video, pane));
            }
            return ::testing::AssertionFailure()
                   << "group " << index << " open " << video.IsGroupOpen() << " current "
                   << video.GetCurrentIndex() << " panes" << seen;
        }
        const int first = paneNumber(video, 0);
        if (!waitFor([&] { return paneNumber(video, 0) > first; }, 10000)) {
            return ::testing::AssertionFailure() << "pane 0 stays at " << first;
        }
        return ::testing::AssertionSuccess();
    }

    // Bytes of sound the null device wrote so far, over every device.
    std::uintmax_t soundBytes() const
    {
        std::uintmax_t total = 0;
        for (const auto &entry : fs::directory_iterator(m_dir.path())) {
            if (entry.path().extension() == ".wav") {
                std::error_code error;
                const std::uintmax_t size = fs::file_size(entry.path(), error);
                total += error || size < 44 ? 0 : size - 44;
            }
        }
        return total;
    }

    tsr::test::TempDir m_dir;
    std::unique_ptr<CTessaroDlg> m_window;
    std::vector<QString> m_messages;
    Prompt m_prompt;
    SideCounts m_side;
};

// The groups of a family's first recorded day, as the whole search lists them.
std::vector<demo::Group> firstDayGroups(const std::string &family)
{
    std::vector<demo::Group> groups;
    for (const demo::Group &g : sharedDemoCard(kCardSeconds).card.groups) {
        if (g.family == family) {
            groups.push_back(g);
        }
    }
    if (groups.empty()) {
        return groups;
    }
    const auto dayOf = [](const demo::Group &g) { return g.year * 10000 + g.month * 100 + g.day; };
    const int first = dayOf(*std::min_element(
            groups.begin(), groups.end(),
            [&](const demo::Group &a, const demo::Group &b) { return dayOf(a) < dayOf(b); }));
    std::erase_if(groups, [&](const demo::Group &g) { return dayOf(g) != first; });
    std::sort(groups.begin(), groups.end(), [](const demo::Group &a, const demo::Group &b) {
        return a.hour * 3600 + a.minute * 60 + a.second < b.hour * 3600 + b.minute * 60 + b.second;
    });
    return groups;
}

TEST_F(DemoCard, EveryFamilysFolderListsItsGroupsAndPlaysPicturesSoundAndSideData)
{
    const fs::path card = sharedDemoCard(kCardSeconds).card.folder;
    for (const std::string &family : demo::familyNames()) {
        SCOPED_TRACE(family);
        const std::vector<demo::Group> expected = firstDayGroups(family);
        ASSERT_FALSE(expected.empty());
        ASSERT_TRUE(search(card / family, TRUE));
        CTessaroDlg &w = window();
        const std::vector<FILEGROUP_ITEM> &list = *w.GetVideo()->GetGroupList();
        ASSERT_EQ(list.size(), expected.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const QUILLON_FILEGROUP &g = list[i].group;
            EXPECT_EQ(g.stStart.wYear, expected[i].year) << i;
            EXPECT_EQ(g.stStart.wMonth, expected[i].month) << i;
            EXPECT_EQ(g.stStart.wDay, expected[i].day) << i;
            EXPECT_EQ(g.stStart.wHour, expected[i].hour) << i;
            EXPECT_EQ(g.stStart.wMinute, expected[i].minute) << i;
            EXPECT_EQ(g.nCount, expected[i].channels) << i;
            EXPECT_EQ(g.nAlarm != 0, expected[i].alarm) << i;
        }

        m_side = {};
        const std::uintmax_t soundBefore = soundBytes();
        ASSERT_TRUE(plays(0, expected[0].channels));
        CDlgVideo &video = *w.GetVideo();
        EXPECT_TRUE(waitFor([&] { return video.Player().GetSoundChannel() >= 0; }, 5000));
        EXPECT_TRUE(video.IsSoundOn());
        // The sound of the selected camera reaches the (null) device.
        EXPECT_TRUE(waitFor([&] { return soundBytes() > soundBefore + 8000; }, 15000))
                << soundBytes() - soundBefore << " bytes";
        if (expected[0].gps) {
            EXPECT_TRUE(waitFor([&] { return m_side.onRoute >= 2; }, 15000))
                    << m_side.gps << " fixes, " << m_side.onRoute << " on the route";
            EXPECT_EQ(m_side.onRoute, m_side.gps) << "every fix lies on the route";
        }
        if (expected[0].sensor) {
            EXPECT_TRUE(waitFor([&] { return m_side.sensor >= 1; }, 15000));
        }
        if (expected[0].io) {
            EXPECT_TRUE(waitFor([&] { return m_side.ignition >= 1; }, 15000)) << m_side.io;
        }
        saveScreenshot(w, family);
        video.StopPlay();
    }
    EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
}

TEST_F(DemoCard, TheEncipheredRecordingDecodesOnlyWithTheKeyBesideThePlugIn)
{
    const auto &groups = sharedDemoCard(kCardSeconds, {"ombra"}).card.groups;
    const auto secret = std::find_if(groups.begin(), groups.end(),
                                     [](const demo::Group &g) { return g.enciphered; });
    ASSERT_NE(secret, groups.end());
    const fs::path day = secret->files.front().parent_path();
    const fs::path plugins = fs::path(TSR_TEST_ENGINE_FOLDER) / "plugin";
    fs::remove(plugins / demo::kKeyPluginFolder / demo::kKeyFileName);
    // Should the password be asked for, it is typed.
    m_prompt.password = demo::kPassword;

    ASSERT_TRUE(search(day, FALSE));
    CTessaroDlg &w = window();
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 1u);
    // Without the key no password can be checked: the password is asked for and the
    // recording does not open, even with the right one.
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    EXPECT_TRUE(waitFor([&] { return m_prompt.asked >= 2; }, 15000));
    QTest::qWait(300);
    EXPECT_FALSE(video.IsGroupOpen());
    GetSetting()->ResetPasswordList();
    m_prompt.asked = 0;

    // The key written into the plug-in folder of this copy of the program folder: the
    // pictures decode.
    const fs::path key = demo::writeKeyFile(plugins.parent_path());
    EXPECT_EQ(key, plugins / demo::kKeyPluginFolder / demo::kKeyFileName);
    EXPECT_TRUE(plays(0, 1));
    EXPECT_EQ(m_prompt.asked, 1);
    saveScreenshot(w, "enciphered");
    video.StopPlay();
    fs::remove(key);

    // Only a folder that holds the plug-in takes the key.
    EXPECT_THROW(demo::writeKeyFile(m_dir.path()), std::runtime_error);
}

// The recorders' key file replaced by a pipe is a damaged key: the enciphered recording is
// searched and refused as without a key (its password asked for, the recording not opened),
// within seconds, while nothing waits on the pipe.
TEST_F(DemoCard, AKeyFileThatIsAPipeRefusesTheEncipheredRecordingAtOnce)
{
    const auto &groups = sharedDemoCard(kCardSeconds, {"ombra"}).card.groups;
    const auto secret = std::find_if(groups.begin(), groups.end(),
                                     [](const demo::Group &g) { return g.enciphered; });
    ASSERT_NE(secret, groups.end());
    const fs::path day = secret->files.front().parent_path();
    const fs::path key = fs::path(TSR_TEST_ENGINE_FOLDER) / "plugin" / demo::kKeyPluginFolder /
                         demo::kKeyFileName;
    fs::remove(key);
    ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
    // Should a read wait on the pipe, a writer comes by after a while and goes again, so that the
    // test fails instead of hanging.
    std::atomic<bool> done{false};
    std::thread unblocker([&] {
        const auto start = std::chrono::steady_clock::now();
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(40)) {
                const int fd = ::open(key.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
    });
    // However the test ends, the pipe goes and the helper is joined.
    const std::unique_ptr<void, std::function<void(void *)>> cleanup(&done, [&](void *) {
        done = true;
        unblocker.join();
        fs::remove(key);
        GetSetting()->ResetPasswordList();
    });
    m_prompt.password = demo::kPassword;

    QElapsedTimer clock;
    clock.start();
    const bool searched = search(day, FALSE);
    CTessaroDlg &w = window();
    CDlgVideo &video = *w.GetVideo();
    if (searched) {
        ASSERT_EQ(video.GetGroupList()->size(), 1u);
        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
        EXPECT_TRUE(waitFor([&] { return m_prompt.asked >= 2; }, 15000)) << m_prompt.asked;
        QTest::qWait(300);
        EXPECT_FALSE(video.IsGroupOpen());
    }
    EXPECT_TRUE(searched);
    EXPECT_LT(clock.elapsed(), 30000);
}

// Find file on the demo card's open ".grec" folder, whose first day (the 14th) the calendar shows:
// the group of the 15th is found and listed, with its day chosen in the calendar; a find that
// finds nothing says so and leaves that list as it was.
TEST_F(DemoCard, FindFileOnAnOpenCardFindsTheGroupOfAnotherDay)
{
    const fs::path card = sharedDemoCard(kCardSeconds, {"brisca"}).card.folder / "brisca";
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    w.resize(1280, 900);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const auto ready = [&] {
        return !w.IsSearchRunning() && !w.IsPreviewRunning() && !w.IsLoadingShown() &&
               w.IsFilePageEnabled();
    };
    ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
    ASSERT_TRUE(waitFor(ready, 45000));
    const std::vector<FILEGROUP_ITEM> &list = *w.GetVideo()->GetGroupList();
    ASSERT_EQ(list.size(), 2u);
    const auto selectedDay = [&] {
        int year = 0, month = 0, day = 0;
        w.GetSelDate(&year, &month, &day);
        return year * 10000 + month * 100 + day;
    };
    EXPECT_EQ(selectedDay(), 20250314);

    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(w.GetTop()->GetButton(CDlgTop::kFilePageId), Qt::LeftButton);
    QWidget *listButton = panel->GetFileType()->GetPageButton(CDlgFileType::kFileListButton);
    ASSERT_TRUE(waitFor([&] { return listButton->isVisible(); }, 3000));
    QTest::mouseClick(listButton, Qt::LeftButton);
    QWidget *findButton = panel->GetFileList()->GetButton(CDlgFileList::kFindFile);
    ASSERT_TRUE(waitFor([&] { return findButton->isVisible(); }, 3000));
    QTreeWidget *rows = panel->GetFileList()->GetFileList();

    // The user types the card's folder, picks the 15th and a range of that day, and presses
    // Return.
    const auto find = [&](const QString &from, const QString &to) {
        const std::uint32_t searches = w.GetSearchId();
        EXPECT_TRUE(tsr::test::FindFiles(findButton, qpath(card), 1, from, to));
        EXPECT_TRUE(waitFor([&] { return w.GetSearchId() > searches && ready(); }, 30000));
    };

    find(QStringLiteral("20250315000001"), QStringLiteral("20250315235959"));
    EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].group.stStart.wDay, 15);
    EXPECT_EQ(list[0].group.stStart.wHour, 9);
    EXPECT_EQ(list[0].group.nCount, 4);
    EXPECT_EQ(rows->topLevelItemCount(), 1);
    EXPECT_EQ(selectedDay(), 20250315);
    saveScreenshot(w, "find-found");

    find(QStringLiteral("20250315100000"), QStringLiteral("20250315235959"));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], LangText(11138));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].group.stStart.wHour, 9);
    EXPECT_EQ(rows->topLevelItemCount(), 1);
    EXPECT_EQ(selectedDay(), 20250315);
    saveScreenshot(w, "find-nothing");
}

} // namespace
