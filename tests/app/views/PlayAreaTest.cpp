// The play area with the real engine: groups of the AVI recorders written at test time, whose
// pictures carry their frame numbers, played in a shown play area; the panes' pixels are read
// back to see which picture each pane shows.

#include "CArrangeWindow.h"
#include "CDlgCtrlBar.h"
#include "CDlgMsgTip.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "CPlayKeyFilter.h"
#include "CSetting.h"
#include "CStaticProgress.h"
#include "CWndVideo.h"
#include "GrecWriter.h"
#include "RunQueueWait.h"
#include "TempDir.h"
#include "frame_number_picture.h"
#include "pane_picture_support.h"
#include "playback_support.h"
#include "run_tool.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"
#include "utilities.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
using tsr::test::ProgramFolder;

namespace {

constexpr int kChannels = 4;
constexpr int kSeconds = 20;
constexpr int kGop = 10; // the group writer's key frame interval

const testing::Environment *const kEngine = tsr::test::AddEngineEnvironment();

// The play list entry of a group written by the playback tests' writer.
FILEGROUP_ITEM groupItem(const std::vector<std::string> &paths, int seconds)
{
    FILEGROUP_ITEM item{};
    for (std::size_t i = 0; i < paths.size() && i < QUILLON_MAX_CHANNELS; ++i) {
        std::strncpy(item.group.szPath[i], paths[i].c_str(), MAX_PATH - 1);
        item.group.nChannel[i] = static_cast<std::int32_t>(i);
    }
    item.group.nCount = static_cast<std::int32_t>(paths.size());
    item.group.stStart = SYSTEMTIME{2015, 1, 5, 9, 10, 49, 29, 0};
    item.group.nDuration = seconds * 1000;
    return item;
}

using tsr::test::paneFrame;

QImage rendered(CDlgVideo &area, int pane)
{
    return tsr::test::renderedPane(area, pane);
}

// The frame index in a rendered picture of a pane's channel; -1 when none is readable.
int frameOf(const QImage &picture, int pane)
{
    const int number = tsr::test::numberIn(picture);
    return number >= 0 ? pb::frameIndex(number, pane) : -1;
}

class PlayArea : public testing::Test {
protected:
    PlayArea()
    {
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        CPathManager::ResetGlobal(ProgramFolder());
        CSetting *settings = GetSetting();
        settings->m_strIniFile = QString::fromStdString((m_dir.path() / "Player.ini").string());
        settings->m_nWndNum = 2;
        settings->m_nFilmMode = 1;
        settings->SetLoop(0);
        settings->SetShowBar(1);
        tsr::SetMessageTextHandler([this](QWidget *, const QString &text, const QString &, UINT) {
            m_messages << text;
            return IDOK;
        });
    }

    ~PlayArea() override
    {
        m_area.reset();
        tsr::SetMessageTextHandler({});
        GetSetting()->m_strIniFile.clear();
    }

    // A group of `channels` channels in its own folder.
    FILEGROUP_ITEM writeGroup(const std::string &name, int channels = kChannels,
                              int seconds = kSeconds)
    {
        pb::GroupOptions options;
        options.channels = channels;
        options.seconds = seconds;
        options.sideData = false;
        return groupItem(pb::writeGroup(m_dir.path() / name, options), seconds);
    }

    CDlgVideo &area(const std::vector<FILEGROUP_ITEM> &list)
    {
        m_area = std::make_unique<CDlgVideo>();
        PlayAreaHooks hooks;
        hooks.askSnapshotPath = [this](const QString &proposed) {
            m_proposed = proposed;
            if (m_atSnapshotDialog) {
                m_atSnapshotDialog();
            }
            return m_snapshotPath;
        };
        hooks.toggleFullScreen = [this] { m_area->SetFullScreen(!m_area->IsFullScreen()); };
        hooks.openReport = [this](const QStringList &pictures) { m_report = pictures; };
        m_area->SetHooks(hooks);
        m_area->resize(900, 640);
        m_area->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_area.get()));
        for (int i = 0; i < CDlgVideo::kPaneCount; ++i) {
            m_area->GetVideoWnd(i)->SetMainWindow(m_area.get(), nullptr);
        }
        CORVANE_PLUGINNAME plugin{};
        EXPECT_EQ(CORVANE_CheckFileName(list.front().group.szPath[0], plugin), 0);
        m_area->SetPluginName(plugin);
        m_area->SetGroupList(list);
        return *m_area;
    }

    // The frames the first n panes render.
    std::vector<int> frames(int n = kChannels)
    {
        std::vector<int> f;
        for (int pane = 0; pane < n; ++pane) {
            f.push_back(paneFrame(*m_area, pane));
        }
        return f;
    }

    // The frames the first n panes were last given: the pictures are taken first, all within
    // a few milliseconds (*takingMs tells how many), and read afterwards.
    std::vector<int> framesNow(qint64 *takingMs = nullptr, int n = kChannels)
    {
        QElapsedTimer taking;
        taking.start();
        std::vector<QImage> pictures;
        for (int pane = 0; pane < n; ++pane) {
            pictures.push_back(m_area->GetVideoWnd(pane)->GetView()->presentedPicture());
        }
        if (takingMs != nullptr) {
            *takingMs = taking.elapsed();
        }
        std::vector<int> f;
        for (int pane = 0; pane < n; ++pane) {
            f.push_back(frameOf(pictures[static_cast<std::size_t>(pane)], pane));
        }
        return f;
    }

    // Waits until the first n panes show the picture the paused clock makes due, which paused
    // panes come to (a channel the machine held back shows the pictures it was late for first)
    // and stay on; answers it, or -1 when they do not come to it.
    int waitForPausedPicture(int n = kChannels)
    {
        const int due = pb::dueFrame(static_cast<int>(m_area->GetPlayTime()));
        const auto there = [&] {
            const std::vector<int> f = frames(n);
            return std::all_of(f.begin(), f.end(), [&](int frame) { return frame == due; });
        };
        return waitFor(there, 10000) ? due : -1;
    }

    // Waits until each of the first n panes was given another picture than it has now.
    bool waitForNextPictures(int n = kChannels)
    {
        std::vector<DWORD> before;
        for (int pane = 0; pane < n; ++pane) {
            before.push_back(tsr::test::presentedCount(*m_area, pane));
        }
        return waitFor([&] {
            for (int pane = 0; pane < n; ++pane) {
                if (tsr::test::presentedCount(*m_area, pane) == before[std::size_t(pane)]) {
                    return false;
                }
            }
            return true;
        });
    }

    static int spread(const std::vector<int> &f)
    {
        const auto [low, high] = std::minmax_element(f.begin(), f.end());
        return *low < 0 ? 1000 : *high - *low;
    }

    // Runs the event loop until pred holds or the time-out passes.
    static bool waitFor(const std::function<bool()> &pred, int timeoutMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!pred()) {
            if (timer.elapsed() > timeoutMs) {
                return false;
            }
            QTest::qWait(10);
        }
        return true;
    }

    // Samples the panes for ms: every sample whose panes all show a picture must be within one
    // frame (a second read at once is allowed, as a new picture may land between two panes'
    // reads). A sample whose panes stand L ms apart is not judged when the three threads that
    // waited longest for a processor in the L + 40 ms before it waited L - 40 ms or more in
    // all: the machine, not the panes, put them apart. Answers the frames of the last sample; *heldMs
    // (when given) tells for how long in all the machine kept one of the process's threads
    // from running meanwhile.
    // At fast rates the engine shows key frames only: there one shown picture apart is a key
    // frame interval.
    std::vector<int> expectInStep(int ms, const char *when, int apart = 1,
                                  qint64 *heldMs = nullptr, int rate = 1)
    {
        using std::chrono::milliseconds;
        constexpr int kFrameMs = 40;
        // The real time between two pictures at the rate played.
        const int frameMs = kFrameMs / rate;
        QElapsedTimer timer;
        timer.start();
        std::vector<int> f;
        std::vector<int> worst;
        int samples = 0;
        int judged = 0;
        int inStep = 0;
        tsr::test::RunQueueWatch watch;
        std::chrono::nanoseconds heldInAll{0};
        // Each sample's time and every thread's run-queue wait so far.
        std::vector<std::pair<qint64, std::map<std::string, std::uint64_t>>> waits;
        while (timer.elapsed() < ms) {
            // The panes may move on while their pictures are taken: a sample taken over T ms
            // allows T / 40 more frames between them. A new picture may also land between two
            // reads; such a sample is taken once more at once.
            qint64 takingMs = 0;
            f = framesNow(&takingMs);
            int allowed = apart + static_cast<int>(takingMs / 40);
            if (spread(f) > allowed) {
                f = framesNow(&takingMs);
                allowed = apart + static_cast<int>(takingMs / 40);
            }
            ++samples;
            heldInAll += watch.longestWaitSinceLast();
            const qint64 now = timer.elapsed();
            waits.emplace_back(now, tsr::test::processRunQueueWaits());
            bool machineHeld = false;
            if (spread(f) > allowed) {
                // How far apart the panes stand (a pane without a picture: as far as the time
                // gone), and how long the threads waited for a processor just before.
                const qint64 apartMs = spread(f) >= 1000 ? now : qint64{spread(f)} * frameMs;
                // From the last sample taken that long or longer before, so that the waits
                // cover the whole time even when this thread itself was held back across it.
                std::size_t from = waits.size() - 1;
                while (from > 0 && now - waits[from].first < apartMs + kFrameMs) {
                    --from;
                }
                const auto waited =
                        tsr::test::chainWaitBetween(waits[from].second, waits.back().second);
                machineHeld = waited + milliseconds(kFrameMs) >= milliseconds(apartMs);
            }
            if (!machineHeld) {
                ++judged;
                if (spread(f) <= allowed) {
                    ++inStep;
                } else if (worst.empty() || spread(f) > spread(worst)) {
                    worst = f;
                }
            }
            QTest::qWait(25);
        }
        if (heldMs != nullptr) {
            *heldMs = std::chrono::duration_cast<milliseconds>(heldInAll).count();
        }
        EXPECT_GT(samples, 2) << when;
        if (judged <= 2) {
            std::cout << "[ NOTE     ] " << when << ": the machine held the process back at "
                      << samples - judged << " of " << samples
                      << " samples: the step is not judged\n";
            return f;
        }
        // A loaded sanitizer build may drop behind for a moment; the panes must be in step in
        // nine samples of ten the machine let run.
        EXPECT_GE(inStep * 10, judged * 9)
                << when << ": " << inStep << " of " << judged << " samples in step; worst "
                << worst[0] << " " << worst[1] << " " << worst[2] << " " << worst[3];
        return f;
    }

    tsr::test::TempDir m_dir;
    std::unique_ptr<CDlgVideo> m_area;
    QStringList m_messages;
    QString m_proposed;
    QString m_snapshotPath;
    // Runs while the still picture's save dialog is open.
    std::function<void()> m_atSnapshotDialog;
    QStringList m_report;
};

} // namespace

TEST_F(PlayArea, FourPanesStayInStepWhilePlayingSeekingFastPausedAndStepping)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "a real X server";
    CDlgVideo &a = area({writeGroup("g")});
    ASSERT_TRUE(a.PlayGroup(0));
    ASSERT_TRUE(waitFor([&] { return spread(frames()) <= 1 && frames()[0] > 5; }));
    const std::vector<int> playing = expectInStep(1200, "playing");
    EXPECT_GT(playing[0], 20);

    // A seek through the progress bar, as its release reports it.
    a.CtrlBar()->GetProgress().SetPos(10000);
    tsr::PostUiMessage(&a, UM_PROGRESS_POS, 507, 10000);
    ASSERT_TRUE(waitFor([&] {
        const std::vector<int> f = frames();
        return spread(f) <= 1 && f[0] >= 250 && f[0] < 300;
    })) << "after the seek the panes show "
        << frames()[0];
    expectInStep(600, "after the seek");

    // Two steps faster: three times the speed, still in step.
    a.RunCommand(1144);
    a.RunCommand(1144);
    EXPECT_EQ(a.GetRate(), 2);
    EXPECT_EQ(a.CtrlBar()->GetRateText(), QStringLiteral("3X"));
    // Key frames only at this rate (above the settings' lowest rate of key-frame play).
    const int before = frames()[0];
    QElapsedTimer clock;
    clock.start();
    qint64 heldMs = 0;
    const std::vector<int> fast = expectInStep(800, "fast", kGop, &heldMs, 3);
    const qint64 elapsed = clock.elapsed();
    const double perSecond = (fast[0] - before) * 1000.0 / static_cast<double>(elapsed);
    // The time the machine held the process back does not count against the pictures' pace.
    const double perSecondRunning = (fast[0] - before) * 1000.0 /
                                    static_cast<double>(std::max<qint64>(elapsed - heldMs, 1));
    EXPECT_GT(perSecondRunning, 50.0)
            << "three times 25 pictures a second (held back " << heldMs << " ms)";
    EXPECT_LT(perSecond, 110.0);

    // Back to normal speed and sought to where play stands (the channels come out of key-frame
    // play with only key frames read ahead), then paused: every pane comes to the paused
    // clock's picture and holds it.
    a.RunCommand(1145);
    a.RunCommand(1145);
    const int here = static_cast<int>(a.GetPlayTime());
    a.CtrlBar()->GetProgress().SetPos(here);
    tsr::PostUiMessage(&a, UM_PROGRESS_POS, 507, here);
    QTest::qWait(300);
    a.RunCommand(1115);
    EXPECT_TRUE(a.Player().IsPaused());
    const int pausedAt = static_cast<int>(a.GetPlayTime());
    const std::vector<int> held(kChannels, waitForPausedPicture());
    ASSERT_GE(held[0], 0) << "paused at " << pausedAt << " ms, the panes show " << frames()[0]
                          << " " << frames()[1] << " " << frames()[2] << " " << frames()[3];
    QTest::qWait(700);
    EXPECT_EQ(frames(), held);
    EXPECT_EQ(a.GetPlayTime(), pausedAt);

    // One picture on in every pane. (The first step goes to the next picture each channel has
    // read ahead, which after key-frame play may still be a key frame; the second is one on.) A
    // step places the clock so that the picture stepped to is the one it makes due.
    a.RunCommand(1146);
    const int stepFrom = waitForPausedPicture();
    ASSERT_GT(stepFrom, held[0]) << "after a step at " << a.GetPlayTime() << " ms the panes show "
                                 << frames()[0] << " " << frames()[1] << " " << frames()[2]
                                 << " " << frames()[3];
    a.RunCommand(1146);
    ASSERT_TRUE(waitFor(
            [&] {
                const std::vector<int> f = frames();
                return std::all_of(f.begin(), f.end(), [&](int v) { return v == stepFrom + 1; });
            },
            5000))
            << "after a step the panes show " << frames()[0] << " " << frames()[1] << " "
            << frames()[2] << " " << frames()[3] << ", not " << stepFrom + 1;
    QTest::qWait(300);
    EXPECT_EQ(frames(), std::vector<int>(kChannels, stepFrom + 1));
    EXPECT_TRUE(a.Player().IsPaused());
}

TEST_F(PlayArea, CommandsDriveTheEngineAndThePanes)
{
    CDlgVideo &a = area({writeGroup("g1"), writeGroup("g2")});
    ASSERT_TRUE(a.PlayGroup(0));
    ASSERT_TRUE(waitFor([&] { return frames()[0] >= 0; }));

    struct Case {
        const char *name;
        std::function<void()> act;
        std::function<bool()> holds;
    };

    CStaticProgress &volume = a.CtrlBar()->GetSoundSlider();
    const std::vector<Case> cases = {
            {"faster", [&] { a.RunCommand(1144); }, [&] { return a.GetRate() == 1; }},
            {"slower", [&] { a.RunCommand(1145); }, [&] { return a.GetRate() == 0; }},
            {"slower again", [&] { a.RunCommand(1145); },
             [&] { return a.GetRate() == -1 && a.CtrlBar()->GetRateText() == "1/2X"; }},
            {"normal speed", [&] { a.RunCommand(1144); }, [&] { return a.GetRate() == 0; }},
            {"sound off", [&] { a.RunCommand(1125); },
             [&] { return !a.IsSoundOn() && a.Player().IsSoundOff(); }},
            {"sound on", [&] { a.RunCommand(1125); },
             [&] { return a.IsSoundOn() && !a.Player().IsSoundOff(); }},
            {"volume up", [&] { a.RunCommand(5175); }, [&] { return volume.GetPos() == 60; }},
            {"volume down", [&] { a.RunCommand(5176); }, [&] { return volume.GetPos() == 50; }},
            {"one pane", [&] { a.RunCommand(1122); },
             [&] {
                 return a.Arrangement().GetVisiblePaneCount() == 1 &&
                        GetSetting()->m_nWndNum == 1 && a.GetVideoWnd(0)->isVisible() &&
                        !a.GetVideoWnd(1)->isVisible();
             }},
            {"nine panes", [&] { a.RunCommand(1124); },
             [&] {
                 return a.Arrangement().GetVisiblePaneCount() == 9 && a.GetVideoWnd(8)->isVisible();
             }},
            {"four panes", [&] { a.RunCommand(1123); },
             [&] {
                 return a.Arrangement().GetVisiblePaneCount() == 4 &&
                        !a.GetVideoWnd(4)->isVisible();
             }},
            {"select pane 2",
             [&] { QTest::mouseClick(a.GetVideoWnd(2)->GetView(), Qt::LeftButton); },
             [&] { return a.GetSelectedPane() == 2 && a.GetVideoWnd(2)->IsSelected(); }},
            {"pane 2 alone",
             [&] { QTest::mouseDClick(a.GetVideoWnd(2)->GetView(), Qt::LeftButton); },
             [&] {
                 return a.Arrangement().GetVisiblePaneCount() == 1 &&
                        a.GetVideoWnd(2)->isVisible() && !a.GetVideoWnd(0)->isVisible();
             }},
            {"back to the grid",
             [&] { QTest::mouseDClick(a.GetVideoWnd(2)->GetView(), Qt::LeftButton); },
             [&] { return a.Arrangement().GetVisiblePaneCount() == 4; }},
            {"mirror channel 1", [&] { a.GetVideoWnd(1)->OnCommand(32780); },
             [&] { return a.IsMirrored(1) && !a.IsMirrored(0); }},
            {"mirror all", [&] { a.GetVideoWnd(0)->OnCommand(32781); },
             [&] { return a.AreAllMirrored(); }},
            {"mirror none", [&] { a.GetVideoWnd(0)->OnCommand(32781); },
             [&] { return !a.IsMirrored(0) && !a.IsMirrored(1) && !a.AreAllMirrored(); }},
            {"aspect 16:9", [&] { a.GetVideoWnd(0)->OnCommand(32784); },
             [&] {
                 const QWidget *view = a.GetVideoWnd(0)->GetView();
                 return GetSetting()->m_nFilmMode == 2 &&
                        std::abs(view->height() * 16 - view->width() * 9) < 32;
             }},
            {"aspect fill", [&] { a.GetVideoWnd(0)->OnCommand(32778); },
             [&] {
                 const QWidget *view = a.GetVideoWnd(0)->GetView();
                 return GetSetting()->m_nFilmMode == 1 &&
                        view->width() == a.GetVideoWnd(0)->width() - 2;
             }},
            {"full screen", [&] { a.RunCommand(1117); },
             [&] { return a.IsFullScreen() && a.CtrlBar()->isVisible(); }},
            {"full screen off", [&] { a.RunCommand(1117); }, [&] { return !a.IsFullScreen(); }},
            {"next group", [&] { a.RunCommand(1148); },
             [&] { return a.GetCurrentIndex() == 1 && a.IsGroupOpen(); }},
            {"no group after the last", [&] { a.RunCommand(1148); },
             [&] { return a.GetCurrentIndex() == 1; }},
            {"previous group", [&] { a.RunCommand(1149); },
             [&] { return a.GetCurrentIndex() == 0 && a.IsGroupOpen(); }},
            {"pause", [&] { a.RunCommand(1115); }, [&] { return a.Player().IsPaused(); }},
            {"play", [&] { a.RunCommand(1115); }, [&] { return !a.Player().IsPaused(); }},
            {"stop", [&] { a.RunCommand(1116); },
             [&] { return !a.IsGroupOpen() && paneFrame(a, 0) < 0; }},
            {"play after stop", [&] { a.RunCommand(1115); },
             [&] { return a.IsGroupOpen() && a.GetCurrentIndex() == 0; }},
    };
    for (const Case &c : cases) {
        c.act();
        EXPECT_TRUE(waitFor(c.holds, 5000)) << c.name;
    }
}

TEST_F(PlayArea, AMirroredChannelShowsItsPictureTurnedAndStaysMirroredInTheNextGroup)
{
    CDlgVideo &a = area({writeGroup("g1"), writeGroup("g2")});
    ASSERT_TRUE(a.PlayGroup(0));
    ASSERT_TRUE(waitFor([&] { return frames()[1] >= 0; }));
    a.ToggleMirror(1);
    const auto mirroredFrame = [&] {
        const QImage picture = rendered(a, 1).mirrored(true, false);
        const std::vector<std::uint8_t> luma =
                pb::lumaOf(picture.constBits(), picture.width(), picture.height(),
                           static_cast<int>(picture.bytesPerLine()));
        const auto number = tsr::test::readFrameNumber(luma.data(), picture.width(),
                                                       picture.width(), picture.height());
        return number ? pb::frameIndex(*number, 1) : -1;
    };
    // Read turned back, pane 1 shows the picture pane 0 shows; read as it is, it does not.
    const auto turned = [&] {
        const int reference = paneFrame(a, 0);
        return reference >= 0 && std::abs(mirroredFrame() - reference) <= 1 &&
               std::abs(paneFrame(a, 1) - reference) > 1;
    };
    EXPECT_TRUE(waitFor(turned, 5000));

    // The rate and the mirror stay in force in the next group.
    a.RunCommand(1144);
    a.RunCommand(1144);
    a.RunCommand(1148);
    ASSERT_EQ(a.GetCurrentIndex(), 1);
    EXPECT_EQ(a.GetRate(), 2);
    EXPECT_TRUE(a.IsMirrored(1));
    EXPECT_TRUE(waitFor(turned, 5000));
}

TEST_F(PlayArea, TheEndOfTheLastGroupLoopsOrStopsAsTheSettingSays)
{
    CDlgVideo &a = area({writeGroup("g1", kChannels, 2), writeGroup("g2", kChannels, 2)});
    for (const int loop : {1, 0}) {
        GetSetting()->SetLoop(loop);
        ASSERT_TRUE(a.PlayGroup(1));
        // The engine's end callback posts the end; the play area moves on when it arrives.
        ASSERT_TRUE(waitFor([&] { return !a.IsGroupOpen() || a.GetCurrentIndex() == 0; }, 20000))
                << "LOOP " << loop;
        if (loop == 1) {
            EXPECT_EQ(a.GetCurrentIndex(), 0);
            EXPECT_TRUE(a.IsGroupOpen());
        } else {
            EXPECT_FALSE(a.IsGroupOpen());
            EXPECT_EQ(a.GetCurrentIndex(), 1);
        }
        a.StopPlay();
    }
}

TEST_F(PlayArea, AOneChannelGroupAfterPaneFourWasShownAloneShowsPaneZero)
{
    CDlgVideo &a = area({writeGroup("four"), writeGroup("one", 1)});
    ASSERT_TRUE(a.PlayGroup(0));
    a.RunCommand(1124);
    a.SelectPane(4);
    a.RunCommand(1122);
    ASSERT_TRUE(a.GetVideoWnd(4)->isVisible());
    ASSERT_TRUE(a.PlayGroup(1));
    EXPECT_EQ(a.GetSelectedPane(), 0);
    EXPECT_TRUE(a.GetVideoWnd(0)->isVisible());
    EXPECT_FALSE(a.GetVideoWnd(4)->isVisible());
    EXPECT_EQ(a.Player().GetSoundChannel(), 0);
    EXPECT_TRUE(waitFor([&] { return paneFrame(a, 0) >= 0; }));
}

TEST_F(PlayArea, AGroupOfSixteenChannelsPlaysItsFirstNineInTheNinePanes)
{
    CDlgVideo &a = area({writeGroup("sixteen", 16, 4)});
    ASSERT_TRUE(a.PlayGroup(0));
    EXPECT_EQ(a.GetOpenChannelCount(), 9);
    EXPECT_EQ(a.Arrangement().GetVisiblePaneCount(), 9);
    EXPECT_TRUE(waitFor([&] {
        for (int pane = 0; pane < 9; ++pane) {
            if (paneFrame(a, pane) < 0) {
                return false;
            }
        }
        return true;
    }));
    // The engine's notices and the menu stop at the panes.
    tsr::PostUiMessage(&a, UM_INIT_DRAW, 12, 0);
    a.ToggleMirrorAll();
    EXPECT_TRUE(a.AreAllMirrored());
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(PlayArea, StillPicturesAreThePanesPictureAsJpegAndBitmap)
{
    CDlgVideo &a = area({writeGroup("g")});
    ASSERT_TRUE(a.PlayGroup(0));
    ASSERT_TRUE(waitFor([&] { return frames()[0] > 10; }));
    a.RunCommand(1115); // paused, so the file shows the pane's picture
    const int shown = waitForPausedPicture();
    ASSERT_GE(shown, 0);
    // A channel keeps a picture for still pictures just after showing it; its redraw comes after.
    ASSERT_TRUE(waitForNextPictures());
    ASSERT_EQ(frames(), std::vector<int>(kChannels, shown));

    m_snapshotPath = QString::fromStdString((m_dir.path() / "still.jpg").string());
    a.RunCommand(1119);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}_1$"))
                        .match(m_proposed)
                        .hasMatch())
            << m_proposed.toStdString();
    const tsr::test::ToolResult probe = tsr::test::runTool(
            {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
             "csv=p=0", m_snapshotPath.toStdString()});
    EXPECT_EQ(probe.outText(), "mjpeg,176,144\n");
    const std::vector<std::uint8_t> yuv =
            tsr::test::ffmpegDecodeYuv420({}, m_snapshotPath.toStdString());
    ASSERT_GE(yuv.size(), 176u * 144u);
    const auto number = tsr::test::readFrameNumber(yuv.data(), 176, 176, 144);
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(pb::frameIndex(*number, 0), shown);

    // A chosen file that cannot be written is named, with the reason.
    EXPECT_TRUE(m_messages.isEmpty());
    m_snapshotPath = QString::fromStdString((m_dir.path() / "gone" / "still.jpg").string());
    a.RunCommand(1119);
    EXPECT_EQ(m_messages, QStringList{LangText(20911).arg(m_snapshotPath, LangText(20913))});

    // A still that replaces an earlier picture and does not fit the disk (here: files may not
    // grow past a limit of the process) leaves the earlier picture whole.
    m_snapshotPath = QString::fromStdString((m_dir.path() / "still.jpg").string());
    const std::string earlier(2000, 'e');
    std::ofstream(m_snapshotPath.toStdString(), std::ios::binary) << earlier;
    m_messages.clear();
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = SIG_DFL;
    m_atSnapshotDialog = [&] {
        rlimit full = old;
        full.rlim_cur = 1000;
        previous = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &full);
    };
    a.RunCommand(1119);
    m_atSnapshotDialog = {};
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].startsWith(LangText(20911).arg(m_snapshotPath, QString()).chopped(1)))
            << m_messages[0].toStdString();
    std::ifstream kept(m_snapshotPath.toStdString(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier);

    // The report's pictures: one bitmap and one JPEG per channel of the group.
    a.RunCommand(1120);
    ASSERT_EQ(m_report.size(), kChannels);
    for (int c = 0; c < kChannels; ++c) {
        const fs::path base = m_report[c].toStdString();
        EXPECT_EQ(pb::frameIndex(pb::frameNumberOfBmp(base.string() + ".bmp"), c), shown) << c;
        EXPECT_TRUE(fs::exists(base.string() + ".jpg"));
        fs::remove(base.string() + ".bmp");
        fs::remove(base.string() + ".jpg");
    }
}

TEST_F(PlayArea, OnScreenTextsAppearInThePictureAtTheirPlaces)
{
    CSetting *settings = GetSetting();
    settings->SetIoAlarm(1);
    settings->SetOsdPos(4, 110, 0);
    settings->SetAcc(1);
    settings->SetAccOsdPos(4, 130, 0);
    CDlgVideo &a = area({writeGroup("g")});
    ASSERT_TRUE(a.PlayGroup(0));
    ASSERT_TRUE(waitFor([&] { return frames()[0] > 5; }));

    QUILLON_IOINFO io{};
    io.bAcc = 1;
    io.bBits = 0x5;
    io.bAlarmIn = 0x3;
    a.ShowIOAlarmOSD(&io);
    a.ShowAccOSD(&io);
    EXPECT_EQ(CDlgVideo::AccText(io), LangText(10027) + LangText(10033) + LangText(10029) +
                                              LangText(10033) + LangText(10031));

    // Red text of the alarm line near its place, in every pane; none elsewhere.
    const auto redNear = [&](int pane, int top, int bottom) {
        const QImage picture = rendered(a, pane);
        int red = 0;
        for (int y = std::max(0, top); y < std::min(bottom, picture.height()); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                red += qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80;
            }
        }
        return red;
    };
    EXPECT_TRUE(waitFor(
            [&] {
                for (int pane = 0; pane < kChannels; ++pane) {
                    if (redNear(pane, 0, 400) < 20) {
                        return false;
                    }
                }
                return true;
            },
            5000));
    const QImage picture = rendered(a, 0);
    // The text's place is given in the recording's pixels; the pane shows it scaled.
    const int alarmY = 110 * picture.height() / 144;
    EXPECT_GT(redNear(0, alarmY - 30, alarmY + 30), 20);
    EXPECT_EQ(redNear(0, 0, alarmY - 40), 0);

    // Switched off, the line goes.
    settings->SetIoAlarm(0);
    a.ShowIOAlarmOSD(&io);
    EXPECT_TRUE(waitFor([&] { return redNear(0, 0, 400) == 0; }, 5000));
}

TEST_F(PlayArea, PlayKeysBecomeCommandsWhereverTheFocusIs)
{
    CDlgVideo &a = area({writeGroup("g1"), writeGroup("g2")});
    ASSERT_TRUE(a.PlayGroup(0));
    CPlayKeyFilter keys;
    qApp->installEventFilter(&keys);
    int escapes = 0;
    keys.SetEscapeHandler([&] { ++escapes; });

    // Without a play area every key goes on to its window.
    QTest::keyClick(a.GetVideoWnd(0), Qt::Key_Right);
    QTest::qWait(50);
    EXPECT_EQ(a.GetRate(), 0);

    keys.SetTarget(&a);

    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> holds;
    };

    CStaticProgress &volume = a.CtrlBar()->GetSoundSlider();
    const std::vector<Case> cases = {
            {Qt::Key_Right, {}, [&] { return a.GetRate() == 1; }},
            {Qt::Key_Left, {}, [&] { return a.GetRate() == 0; }},
            {Qt::Key_Up, {}, [&] { return volume.GetPos() == 60; }},
            {Qt::Key_Down, {}, [&] { return volume.GetPos() == 50; }},
            {Qt::Key_M, {}, [&] { return !a.IsSoundOn(); }},
            {Qt::Key_M, {}, [&] { return a.IsSoundOn(); }},
            {Qt::Key_Space, {}, [&] { return a.Player().IsPaused(); }},
            {Qt::Key_Space, {}, [&] { return !a.Player().IsPaused(); }},
            {Qt::Key_PageDown, {}, [&] { return a.GetCurrentIndex() == 1; }},
            {Qt::Key_PageUp, {}, [&] { return a.GetCurrentIndex() == 0; }},
            {Qt::Key_S, {}, [&] { return a.IsGroupOpen(); }},
            {Qt::Key_Escape, {}, [&] { return escapes == 1; }},
            {Qt::Key_S, Qt::ControlModifier, [&] { return !a.IsGroupOpen(); }},
    };
    for (const Case &c : cases) {
        QTest::keyClick(a.GetVideoWnd(1)->GetView(), static_cast<Qt::Key>(c.key), c.modifiers);
        EXPECT_TRUE(waitFor(c.holds, 5000)) << "key " << c.key;
    }
    EXPECT_EQ(CPlayKeyFilter::CommandForKey(Qt::Key_Home, {}), CPlayKeyFilter::kConsumed);
    EXPECT_EQ(CPlayKeyFilter::CommandForKey(Qt::Key_A, {}), CPlayKeyFilter::kPassOn);
    qApp->removeEventFilter(&keys);
}

TEST_F(PlayArea, TheWheelZoomsAPanesPictureAboutTheCursorAndADragMovesIt)
{
    CDlgVideo &a = area({writeGroup("g")});
    ASSERT_TRUE(a.PlayGroup(0));
    ASSERT_TRUE(waitFor([&] { return frames()[0] > 5; }));
    a.RunCommand(1115);
    const int shown = waitForPausedPicture(1);
    ASSERT_GE(shown, 0);
    QWidget *view = a.GetVideoWnd(0)->GetView();
    const QImage whole = rendered(a, 0);

    const auto wheel = [&](QPointF at, int notches) {
        QWheelEvent turn(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &turn);
    };
    // Zoomed about the bottom right: the numbered cells at the top leave the picture.
    wheel(QPointF(view->width() - 2, view->height() - 2), 2);
    EXPECT_EQ(a.GetZoom(0), 3);
    EXPECT_TRUE(waitFor([&] { return paneFrame(a, 0) < 0; }, 3000));
    const QImage zoomed = rendered(a, 0);

    // A drag moves the zoomed picture.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(view, QPoint(view->width() - 10, view->height() - 10));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(view->width() - 10, view->height() - 10));
    EXPECT_TRUE(waitFor([&] { return rendered(a, 0) != zoomed; }, 3000));

    // Back to the whole picture.
    wheel(QPointF(10, 10), -5);
    EXPECT_EQ(a.GetZoom(0), 1);
    EXPECT_TRUE(waitFor([&] { return paneFrame(a, 0) == shown; }, 3000));
    EXPECT_EQ(rendered(a, 0), whole);
}

TEST_F(PlayArea, DriverAndPlateTextsAppearAtTheirPlaces)
{
    // A .grec recording carries the recorder's texts: "FW 3.2.1", driver "Ines Varga", plate
    // "B-KL 4711".
    namespace brisca = tsr::test::brisca;
    brisca::RecordingOptions options;
    options.video.frameCount = 100;
    options.sideEvery = 0;
    const fs::path folder = m_dir.path() / "grec";
    fs::create_directories(folder);
    const fs::path path = folder / brisca::grecFileName({});
    brisca::writeGrec(path, brisca::makeRecording(options));
    CSetting *settings = GetSetting();
    settings->SetDriver(0);
    settings->SetLicenseNum(0);
    settings->SetDriverOsdPos(8, 70, 0);
    settings->SetLicenseNumOsdPos(8, 110, 0);
    CDlgVideo &a = area({groupItem({path.string()}, 4)});
    ASSERT_TRUE(a.PlayGroup(0));
    ASSERT_TRUE(waitFor([&] { return paneFrame(a, 0) >= 0; }));
    a.RunCommand(1115);

    // The same picture without and with the texts: a seek to one time draws it again, from the
    // key frame before it on to the sought time's picture.
    const auto pictureAt = [&](std::int64_t ms) {
        a.Player().SetPlayTime(ms);
        EXPECT_GE(waitForPausedPicture(1), 0) << "sought " << ms << " ms";
        return rendered(a, 0);
    };
    const QImage plain = pictureAt(1000);
    const int plainFrame = paneFrame(a, 0);
    ASSERT_GE(plainFrame, 24);
    settings->SetDriver(1);
    settings->SetLicenseNum(1);
    a.ShowDriverOSD();
    a.ShowPlateOSD();
    const QImage texts = pictureAt(1000);
    ASSERT_EQ(plain.size(), texts.size());
    ASSERT_EQ(paneFrame(a, 0), plainFrame) << "the same picture";
    if (const QByteArray dir = qgetenv("TSR_SCREENSHOT_DIR"); !dir.isEmpty()) {
        a.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/play-area-texts.png"));
    }

    // Rows that changed, and how many of the changed pixels are white.
    const double scale = plain.height() / 144.0;
    std::vector<int> changedRows;
    int white = 0;
    for (int y = 0; y < plain.height(); ++y) {
        int changed = 0;
        for (int x = 0; x < plain.width(); ++x) {
            if (plain.pixel(x, y) != texts.pixel(x, y)) {
                ++changed;
                const QRgb p = texts.pixel(x, y);
                white += qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230;
            }
        }
        if (changed > 0) {
            changedRows.push_back(y);
        }
    }
    ASSERT_FALSE(changedRows.empty()) << "no text was drawn";
    EXPECT_GT(white, 100);
    // Two lines of text, from the driver's place to below the plate's; nothing above them.
    EXPECT_GE(changedRows.front(), static_cast<int>(60 * scale));
    EXPECT_LE(changedRows.back(), static_cast<int>(150 * scale));
    const auto changedNear = [&](int y) {
        return std::any_of(changedRows.begin(), changedRows.end(), [&](int row) {
            return std::abs(row - static_cast<int>(y * scale)) <= static_cast<int>(12 * scale);
        });
    };
    EXPECT_TRUE(changedNear(70 + 8)) << "driver line";
    EXPECT_TRUE(changedNear(110 + 8)) << "plate line";
}

TEST_F(PlayArea, PlayAtTimeChoosesTheGroupWhoseSpanHoldsTheTimeOrTheLastNearOne)
{
    // Four groups of 20 s starting ten minutes apart from 10:00:00.
    std::vector<FILEGROUP_ITEM> list;
    const FILEGROUP_ITEM group = writeGroup("g", kChannels, kSeconds);
    for (int i = 0; i < 4; ++i) {
        FILEGROUP_ITEM item = group;
        item.group.stStart = SYSTEMTIME{2015, 1, 5, 9, 10, static_cast<WORD>(10 * i), 0, 0};
        list.push_back(item);
    }
    CDlgVideo &a = area(list);
    const std::int64_t ten = SystemTimeToTime64(list[0].group.stStart, TRUE);

    struct Case {
        const char *name;
        std::int64_t t;
        BOOL played;
        int index;
        std::int64_t fromMs; // where play stands just after, at least
    };

    const Case cases[] = {
            {"inside group 2", ten + 1200 + 10, TRUE, 2, 9000},
            {"at the start of group 1", ten + 600, TRUE, 1, 0},
            {"near the end of group 0 and the start of group 1: the later", ten + 310, TRUE, 1, 0},
            {"within five minutes after the last", ten + 1800 + 20 + 290, TRUE, 3, 0},
            {"far from every group", ten + 1800 + 20 + 400, FALSE, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(a.PlayAtTime(c.t), c.played);
        EXPECT_EQ(a.GetCurrentIndex(), c.index);
        EXPECT_TRUE(a.IsGroupOpen());
        EXPECT_GE(a.GetPlayTime(), c.fromMs);
        EXPECT_LT(a.GetPlayTime(), c.fromMs + 3000);
    }
}
