// The demo card in the main window, with the real engine and the six reader plug-ins: every
// family's folder is searched and lists its groups, and a group of each plays its numbered
// pictures in the panes, opens its sound and feeds its side data (GPS on the route, G-sensor,
// inputs) to the curves and the map. The enciphered recording's pictures decode only with the
// recorders' key beside the plug-in. Find file finds on the day chosen in its day list, and a
// folder no reader knows is named in a message.
#include "CCorvaneer.h"
#include "CCxMorvelButton.h"
#include "CDlgFileList.h"
#include "CDlgFileType.h"
#include "CDlgMsgTip.h"
#include "CDlgPanelFile.h"
#include "CDlgSearchFile.h"
#include "CDlgTop.h"
#include "CDlgVideo.h"
#include "CPasswordPrompt.h"
#include "CSetting.h"
#include "CSideDataFeed.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "CTessaroSideData.h"
#include "CWndVideo.h"
#include "DemoCard.h"
#include "SharedDemoCard.h"
#include "find_file_support.h"
#include "frame_number_picture.h"
#include "main_window_fixture.h"
#include "pane_picture_support.h"
#include "playback_support.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

class DemoCard : public tsr::test::MainWindowFixture {
protected:
    DemoCard()
        : MainWindowFixture(9, 0)
    {
        CCorvaneer::SetDefaultPasswordPrompt(&m_prompt);
        const std::string wav = (m_dir.path() / "sound-%d.wav").string();
        setenv("TESSARO_AUDIO_WAV", wav.c_str(), 1);
    }

    ~DemoCard() override
    {
        m_window.reset();
        CCorvaneer::SetDefaultPasswordPrompt(nullptr);
        unsetenv("TESSARO_AUDIO_WAV");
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
        return waitFor([&] { return ready(w); }, 45000);
    }

    // Shows the file list as a user does (the file page's button, then the list's) and answers
    // its Find file button once that shows; null when the page, the list or the button does not
    // show within 3 s.
    static QWidget *showFindButton(CTessaroDlg &w)
    {
        auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
        if (panel == nullptr) {
            return nullptr;
        }
        QTest::mouseClick(w.GetTop()->GetButton(CDlgTop::kFilePageId), Qt::LeftButton);
        QWidget *listButton = panel->GetFileType()->GetPageButton(CDlgFileType::kFileListButton);
        if (!waitFor([&] { return listButton->isVisible(); }, 3000)) {
            return nullptr;
        }
        QTest::mouseClick(listButton, Qt::LeftButton);
        QWidget *findButton = panel->GetFileList()->GetButton(CDlgFileList::kFindFile);
        return waitFor([&] { return findButton->isVisible(); }, 3000) ? findButton : nullptr;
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

    std::unique_ptr<CTessaroDlg> m_window;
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
    // Without the key, or with a malformed one, no password can be checked: none is asked for
    // (the right one would be refused as wrong), and the message names the recording and the
    // key's file.
    const fs::path keyFile = plugins / demo::kKeyPluginFolder / demo::kKeyFileName;
    const QString noKey = LangText(20912).arg(qpath(secret->files.front()), qpath(keyFile));
    for (const char *keyText : {static_cast<const char *>(nullptr), "[DES]\nKEY=5A3C96E1\n"}) {
        SCOPED_TRACE(keyText != nullptr ? "malformed key" : "no key");
        if (keyText != nullptr) {
            std::ofstream(keyFile) << keyText;
        }
        m_messages.clear();
        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
        ASSERT_TRUE(waitFor([&] { return !m_messages.empty(); }, 15000));
        EXPECT_EQ(m_messages, std::vector<QString>{noKey});
        EXPECT_EQ(m_prompt.asked, 0);
        EXPECT_FALSE(video.IsGroupOpen());
    }
    fs::remove(keyFile);
    GetSetting()->ResetPasswordList();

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
// searched and refused as without a key (no password asked for, the message naming the key's
// file, the recording not opened), within seconds, while nothing waits on the pipe.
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
        m_messages.clear();
        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
        ASSERT_TRUE(waitFor([&] { return !m_messages.empty(); }, 15000));
        EXPECT_EQ(m_messages, std::vector<QString>{LangText(20912).arg(
                                      qpath(secret->files.front()), qpath(key))});
        EXPECT_EQ(m_prompt.asked, 0);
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
    ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 45000));
    const std::vector<FILEGROUP_ITEM> &list = *w.GetVideo()->GetGroupList();
    ASSERT_EQ(list.size(), 2u);
    const auto selectedDay = [&] {
        int year = 0, month = 0, day = 0;
        w.GetSelDate(&year, &month, &day);
        return year * 10000 + month * 100 + day;
    };
    EXPECT_EQ(selectedDay(), 20250314);

    QWidget *findButton = showFindButton(w);
    ASSERT_NE(findButton, nullptr);
    QTreeWidget *rows =
            qobject_cast<CDlgPanelFile *>(w.GetFilePage())->GetFileList()->GetFileList();

    // The user types the card's folder, picks the 15th and a range of that day, and presses
    // Return.
    const auto find = [&](const QString &from, const QString &to) {
        const std::uint32_t searches = w.GetSearchId();
        EXPECT_TRUE(tsr::test::FindFiles(findButton, qpath(card), 1, from, to));
        EXPECT_TRUE(waitFor([&] { return w.GetSearchId() > searches && ready(w); }, 30000));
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

// Find file as it first offers itself, on an open card of each of two families: the drive box
// holds the card's folder, the day list the days its reader reports as dates (the second family
// names its day folders "20250314"), and choosing the second day moves the range there, so Return
// with the times untouched lists that day's group. A folder typed into the drive box is offered
// again at the next find on the same card.
TEST_F(DemoCard, FindFileFindsOnTheDayChosenWithTheRangeUntouched)
{
    const fs::path card = sharedDemoCard(kCardSeconds, {"brisca", "ombra"}).card.folder;
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    w.resize(1280, 900);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QWidget *findButton = showFindButton(w);
    ASSERT_NE(findButton, nullptr);
    const std::vector<FILEGROUP_ITEM> &list = *w.GetVideo()->GetGroupList();

    // What the dialog offered when it opened.
    struct Offered {
        QString drive;
        QStringList days;
        QDateTime from, to;
    };

    // Opens the dialog, notes what it offers, optionally types a drive (and leaves its box),
    // chooses the day given (arrow keys in the day list) and presses Return; waits for the
    // find's lists.
    const auto find = [&](int dayIndex, const QString &typedDrive = {},
                          const std::string &shot = {}) {
        Offered offered;
        const std::uint32_t searches = w.GetSearchId();
        EXPECT_TRUE(tsr::test::UseFindDialog(findButton, [&](CDlgSearchFile &dialog) {
            offered.drive = dialog.GetDriveCombo()->currentText();
            if (!typedDrive.isEmpty()) {
                QLineEdit *drive = dialog.GetDriveCombo()->lineEdit();
                drive->selectAll();
                QTest::keyClick(drive, Qt::Key_Delete);
                drive->setText(typedDrive);
                QTest::keyClick(drive, Qt::Key_Tab);
            }
            QComboBox *days = dialog.GetDayCombo();
            for (int i = 0; i < days->count(); ++i) {
                offered.days << days->itemText(i);
            }
            days->setFocus();
            for (int i = 0; i < dayIndex; ++i) {
                QTest::keyClick(days, Qt::Key_Down);
            }
            offered.from = dialog.GetFromEdit()->dateTime();
            offered.to = dialog.GetToEdit()->dateTime();
            if (!shot.empty()) {
                saveScreenshot(dialog, shot);
            }
            QTest::keyClick(days, Qt::Key_Return);
        }));
        EXPECT_TRUE(waitFor([&] { return w.GetSearchId() > searches && ready(w); }, 30000));
        return offered;
    };
    const QStringList cardDays = {QStringLiteral("2025-03-14"), QStringLiteral("2025-03-15")};
    const QDateTime from15(QDate(2025, 3, 15), QTime(0, 0, 0));
    const QDateTime to15(QDate(2025, 3, 15), QTime(23, 59, 59));

    struct Case {
        const char *family;
        int hour;
        int channels;
    };

    for (const Case &c : {Case{"brisca", 9, 4}, Case{"ombra", 12, 1}}) {
        SCOPED_TRACE(c.family);
        m_messages.clear();
        const fs::path folder = card / c.family;
        ASSERT_EQ(w.StartSearch(qpath(folder), TRUE), 1);
        ASSERT_TRUE(waitFor([&] { return ready(w); }, 45000));
        const Offered offered = find(1, {}, std::string("find-dialog-") + c.family);
        EXPECT_EQ(tsr::SearchDriveFolder(offered.drive), qpath(folder) + u'/');
        EXPECT_EQ(offered.days, cardDays);
        EXPECT_EQ(offered.from.toString(Qt::ISODate), from15.toString(Qt::ISODate));
        EXPECT_EQ(offered.to.toString(Qt::ISODate), to15.toString(Qt::ISODate));
        EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].group.stStart.wDay, 15);
        EXPECT_EQ(list[0].group.stStart.wHour, c.hour);
        EXPECT_EQ(list[0].group.nCount, c.channels);
        saveScreenshot(w, std::string("find-day-") + c.family);
    }

    // On the second card, the first card's folder typed: its day is found, and the next find
    // offers the typed folder again.
    m_messages.clear();
    const QString typed = qpath(card / "brisca");
    find(1, typed);
    EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].group.stStart.wHour, 9);
    const Offered again = find(0);
    EXPECT_EQ(again.drive, typed);
    EXPECT_EQ(again.days, cardDays);
    // The first day of that folder: its two groups.
    EXPECT_EQ(list.size(), 2u);
}

// The program opened on one day folder of a card (as it is started on one): its reader lists
// the folder's groups but reports no day below it. Find file offers that day, with the range
// moved there, and Return with nothing else touched lists the folder's two groups.
TEST_F(DemoCard, FindFileOnAnOpenDayFolderOffersItsDayAndFindsItsGroups)
{
    const fs::path day = sharedDemoCard(kCardSeconds, {"ombra"}).card.folder / "ombra" / "20250314";
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    w.resize(1280, 900);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.StartSearch(qpath(day), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 45000));
    const std::vector<FILEGROUP_ITEM> &list = *w.GetVideo()->GetGroupList();
    ASSERT_EQ(list.size(), 2u);

    QWidget *findButton = showFindButton(w);
    ASSERT_NE(findButton, nullptr);

    QStringList days;
    QDateTime from, to;
    const std::uint32_t searches = w.GetSearchId();
    ASSERT_TRUE(tsr::test::UseFindDialog(findButton, [&](CDlgSearchFile &dialog) {
        QComboBox *dayBox = dialog.GetDayCombo();
        for (int i = 0; i < dayBox->count(); ++i) {
            days << dayBox->itemText(i);
        }
        from = dialog.GetFromEdit()->dateTime();
        to = dialog.GetToEdit()->dateTime();
        saveScreenshot(dialog, "find-dialog-day-folder");
        dayBox->setFocus();
        QTest::keyClick(dayBox, Qt::Key_Return);
    }));
    EXPECT_EQ(days, QStringList{QStringLiteral("2025-03-14")});
    EXPECT_EQ(from, QDateTime(QDate(2025, 3, 14), QTime(0, 0, 0)));
    EXPECT_EQ(to, QDateTime(QDate(2025, 3, 14), QTime(23, 59, 59)));
    ASSERT_TRUE(waitFor([&] { return w.GetSearchId() > searches && ready(w); }, 30000));
    EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].group.stStart.wHour, 11);
    EXPECT_EQ(list[0].group.stStart.wMinute, 0);
    EXPECT_EQ(list[1].group.stStart.wMinute, 5);
}

// A card of the family that keeps each camera in a folder of its own, copied with its camera
// folders inside day folders: no reader knows the card's root, and opening it says so, naming
// it, as for an empty folder.
TEST_F(DemoCard, AFolderNoReaderRecognisesIsNamedInAMessage)
{
    const fs::path ferro = sharedDemoCard(kCardSeconds, {"ferro"}).card.folder / "ferro";
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    w.resize(1280, 900);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.GetTop()->GetButton(CDlgTop::kFilePageId), Qt::LeftButton);
    // Day folders named as two other families name theirs, which their readers look into.
    for (const char *dayName : {"2025-03-14", "20250314"}) {
        SCOPED_TRACE(dayName);
        const fs::path root = m_dir.path() / (std::string("copied-") + dayName);
        fs::create_directories(root / dayName);
        fs::copy(ferro, root / dayName, fs::copy_options::recursive);
        ASSERT_TRUE(fs::is_directory(root / dayName / "Channel001"));
        m_messages.clear();
        ASSERT_EQ(w.StartSearch(qpath(root) + u'/', TRUE), 1);
        ASSERT_TRUE(waitFor([&] { return ready(w); }, 45000));
        EXPECT_TRUE(w.GetVideo()->GetGroupList()->empty());
        EXPECT_TRUE(w.GetDayList().empty());
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].toStdString(),
                  LangText(CTessaroDlg::kNoRecordingText).arg(qpath(root) + u'/').toStdString());
    }
}

// Where a file's first coded picture data begins: its first H.264 start code (the file's size
// when it has none).
std::uintmax_t firstPictureOffset(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 &&
            (bytes[i + 3] & 0x1F) == 7) {
            return i > 0 && bytes[i - 1] == 0 ? i - 1 : i;
        }
    }
    return bytes.size();
}

// Damages a file as a broken card does: cut where its pictures begin (or at a given offset), or
// its headers kept and everything from its first picture on overwritten with noise (the file
// keeps its length).
enum class Damage { Cut, Noise, CutAt };

void damageFile(const fs::path &file, Damage damage, std::uintmax_t at)
{
    const std::uintmax_t size = fs::file_size(file);
    if (damage != Damage::CutAt) {
        at = firstPictureOffset(file);
    }
    if (damage != Damage::Noise) {
        fs::resize_file(file, std::min(size, at));
        return;
    }
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    std::uint32_t x = 0x2545F491u;
    for (std::uintmax_t i = at; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        f.put(static_cast<char>(x & 0xFF));
    }
}

// A copy of a family's folder of the demo card with every file of its first group damaged.
// Answers the copy and the group damaged.
std::pair<fs::path, demo::Group> damagedCard(const fs::path &into, const std::string &family,
                                             Damage damage, std::uintmax_t at)
{
    const fs::path source = sharedDemoCard(kCardSeconds).card.folder / family;
    const fs::path copy = into / family;
    fs::create_directories(into);
    fs::copy(source, copy, fs::copy_options::recursive);
    const demo::Group group = firstDayGroups(family).front();
    for (const fs::path &file : group.files) {
        damageFile(copy / fs::relative(file, source), damage, at);
    }
    return {copy, group};
}

// A group whose files give no picture is listed as damaged, never with a length, for every
// family: its files overwritten with noise from their first picture on, or cut there or inside the
// ".264" file's frame index. A cut file that no longer opens at all is not listed.
TEST_F(DemoCard, AGroupWhoseFilesGiveNoPictureIsListedDamaged)
{
    struct Case {
        std::string family;
        Damage damage;
        std::uintmax_t at; // of a cut at a given offset
    };
    std::vector<Case> cases;
    for (const std::string &family : demo::familyNames()) {
        cases.push_back({family, Damage::Noise, 0});
        cases.push_back({family, Damage::Cut, 0});
    }
    // The multi-channel ".264" file cut inside its frame index, and after its index before its
    // first frame (which lies at 0x401000).
    cases.push_back({"nyssa", Damage::CutAt, 4096 + 32 * 40});
    cases.push_back({"nyssa", Damage::CutAt, 0x300000});
    int n = 0;
    for (const Case &c : cases) {
        const std::string name = c.family + (c.damage == Damage::Noise ? " noise"
                                             : c.damage == Damage::Cut ? " cut"
                                                                       : " cut at " +
                                                                                 std::to_string(c.at));
        SCOPED_TRACE(name);
        const auto damaged =
                damagedCard(m_dir.path() / std::to_string(n++), c.family, c.damage, c.at);
        const demo::Group &group = damaged.second;
        ASSERT_TRUE(search(damaged.first, TRUE));
        CTessaroDlg &w = window();
        const std::vector<FILEGROUP_ITEM> &list = *w.GetVideo()->GetGroupList();
        const auto listed = std::find_if(list.begin(), list.end(), [&](const FILEGROUP_ITEM &i) {
            return i.group.stStart.wDay == group.day && i.group.stStart.wHour == group.hour &&
                   i.group.stStart.wMinute == group.minute;
        });
        if (listed == list.end()) {
            EXPECT_NE(c.damage, Damage::Noise) << "not listed";
            continue;
        }
        if (c.family == "talus") {
            // The data file keeps the GPS record written ahead of its first picture: a file of
            // nothing but sound and side data counts as a recording.
            EXPECT_NE(listed->group.nDuration, QUILLON_DURATION_DAMAGED);
            continue;
        }
        EXPECT_EQ(listed->group.nDuration, QUILLON_DURATION_DAMAGED);
        auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
        ASSERT_NE(panel, nullptr);
        QTreeWidget *rows = panel->GetFileList()->GetFileList();
        const auto row = static_cast<int>(listed - list.begin());
        ASSERT_LT(row, rows->topLevelItemCount());
        EXPECT_EQ(rows->topLevelItem(row)->text(2), LangText(20753));
        // The word is shown whole.
        EXPECT_GE(rows->columnWidth(2),
                  rows->fontMetrics().horizontalAdvance(LangText(20753)) + 6);
        if (c.family == "ombra" && c.damage == Damage::Noise) {
            PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
            tsr::PostUiMessage(panel, UM_FILETYPE_COMMAND, 1022, 1177);
            EXPECT_TRUE(waitFor([&] { return rows->isVisible(); }, 3000));
            saveScreenshot(w, "damaged-group");
        }
    }
}

} // namespace
