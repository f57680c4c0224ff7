// Playing the demo card's groups in the program's main window as a user does, with Loop play on:
// a click near the end of the position bar shows the pictures from the key frame before the
// clicked time and plays on to the group's last picture, and the sound goes on without a gap when
// the rate comes back from 2X to 1X.
#include "CCxMorvelButton.h"
#include "CDlgCtrlBar.h"
#include "CDlgMsgTip.h"
#include "CDlgPopupBase.h"
#include "CDlgVideo.h"
#include "CStaticProgress.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "DemoCard.h"
#include "SharedDemoCard.h"
#include "main_window_fixture.h"
#include "pane_picture_support.h"
#include "sound_tone.h"
#include "ui_engine_support.h"
#include "ui_test_support.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
namespace demo = tsr::democard;
using tsr::test::paneNumber;
using tsr::test::sharedDemoCard;
using tsr::test::waitFor;

// A namespace of its own: the test program's sources are compiled as one.
namespace demo_play {

// The engine and the map library are started for the whole test program by the demo card's
// other tests (DemoCardTest.cpp).

// The demo card's groups last this long; a key frame starts every second of 25 pictures.
constexpr int kCardSeconds = 10;
constexpr int kPicturesPerSecond = 25;
constexpr int kFrameMs = 1000 / kPicturesPerSecond;
constexpr int kLastFrame = kCardSeconds * kPicturesPerSecond - 1;

// The control bar's buttons.
constexpr UINT kPlayPause = 1115;
constexpr UINT kFaster = 1144;
constexpr UINT kSlower = 1145;

// The picture number's frame in pane (camera c counts from 1000 c), or -1.
int paneFrame(CDlgVideo &video, int pane)
{
    const int number = paneNumber(video, pane);
    return number < 0 ? -1 : number - 1000 * pane;
}

// What the play area shows when the engine reports the end of the group: taken as the report
// arrives, before the play area moves on.
class EndWatch : public QObject {
public:
    explicit EndWatch(CDlgVideo &video, int panes)
        : m_video(video)
        , m_panes(panes)
    {
        video.installEventFilter(this);
    }

    ~EndWatch() override { m_video.removeEventFilter(this); }

    bool ended = false;
    std::int64_t playTimeMs = -1;
    std::vector<int> frames;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        UINT message = 0;
        if (!ended && watched == &m_video && tsr::PortWidget::PostedMessageOf(event, &message) &&
            message == UM_PLAY_END) {
            ended = true;
            playTimeMs = m_video.GetPlayTime();
            for (int pane = 0; pane < m_panes; ++pane) {
                frames.push_back(paneFrame(m_video, pane));
            }
        }
        return false;
    }

private:
    CDlgVideo &m_video;
    int m_panes;
};

class DemoPlay : public tsr::test::ShownMainWindowFixture {
protected:
    DemoPlay()
        : ShownMainWindowFixture(9, 1)
    {
        const std::string wav = (m_dir.path() / "sound-%d.wav").string();
        setenv("TESSARO_AUDIO_WAV", wav.c_str(), 1);
    }

    ~DemoPlay() override { unsetenv("TESSARO_AUDIO_WAV"); }

    // Plays the first group of the list, as a double click on it does, until its first panes
    // show their cameras' pictures moving on.
    ::testing::AssertionResult plays(int panes)
    {
        PostMessage(window().hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
        const auto shown = [&] {
            if (video().GetCurrentIndex() != 0 || !video().IsGroupOpen()) {
                return false;
            }
            for (int pane = 0; pane < panes; ++pane) {
                const int frame = paneFrame(video(), pane);
                if (frame < 0 || frame >= 1000) {
                    return false;
                }
            }
            return true;
        };
        if (!waitFor(shown, 30000)) {
            return ::testing::AssertionFailure() << "the group's pictures do not show";
        }
        const int first = paneFrame(video(), 0);
        if (!waitFor([&] { return paneFrame(video(), 0) > first; }, 10000)) {
            return ::testing::AssertionFailure() << "pane 0 stays at " << first;
        }
        return ::testing::AssertionSuccess();
    }

    // A click on the position bar at fraction of its width; the position the click chose.
    int clickPositionBar(double fraction)
    {
        CStaticProgress &bar = video().CtrlBar()->GetProgress();
        const int x = static_cast<int>(bar.width() * fraction);
        QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(x, bar.height() / 2));
        return bar.GetPos();
    }

    void clickBarButton(UINT id)
    {
        QTest::mouseClick(video().CtrlBar()->GetButton(id), Qt::LeftButton);
    }

    // The null sound device's files in the order the devices were opened.
    std::vector<fs::path> soundFiles() const
    {
        std::vector<std::pair<int, fs::path>> numbered;
        for (const auto &entry : fs::directory_iterator(m_dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("sound-") && entry.path().extension() == ".wav") {
                numbered.emplace_back(std::atoi(name.c_str() + 6), entry.path());
            }
        }
        std::sort(numbered.begin(), numbered.end());
        std::vector<fs::path> files;
        for (auto &[number, path] : numbered) {
            files.push_back(path);
        }
        return files;
    }
};

// The samples a null device wrote so far (its header is completed only when it closes).
std::vector<std::int16_t> samplesOf(const fs::path &wav)
{
    std::ifstream in(wav, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() <= 44) {
        return {};
    }
    return tsr::test::pcmSamples(std::span<const std::uint8_t>(bytes).subspan(44));
}

TEST_F(DemoPlay, ASeekIntoTheLastSecondShowsItsPicturesAndPlaysToTheGroupsLastPicture)
{
    const fs::path card = sharedDemoCard(kCardSeconds).card.folder;
    for (const std::string &family : demo::familyNames()) {
        SCOPED_TRACE(family);
        ASSERT_TRUE(open(card / family));
        ASSERT_FALSE(video().GetGroupList()->empty());
        const int panes = std::min(video().GetGroupList()->front().group.nCount, 9);

        // The bar spans the group's length as its recorder tells it, which may end before its
        // last pictures (a ".grec" file's last key frame).
        const struct {
            const char *name;
            double fraction; // of the bar, or, below 0, this many ms before its end
        } clicks[] = {
                {"97 % of the bar", 0.97},
                {"the group's last second", -600},
        };

        for (const auto &click : clicks) {
            SCOPED_TRACE(click.name);
            ASSERT_TRUE(plays(panes));
            QUILLON_FILEINFO info{};
            video().GetFileInfo(&info);
            const int duration = info.nDuration;
            ASSERT_GE(duration, (kCardSeconds - 1) * 1000);

            // Paused, so that the pictures stand where the seek put them.
            clickBarButton(kPlayPause);
            ASSERT_TRUE(waitFor([&] { return video().Player().IsPaused(); }, 5000));
            EndWatch end(video(), panes);
            const double fraction =
                    click.fraction > 0 ? click.fraction : (duration + click.fraction) / duration;
            const int target = clickPositionBar(fraction);
            ASSERT_GT(target, duration - 1000);
            ASSERT_LT(target, duration);
            // Every pane shows the picture of the time, decoded on from the key frame before it
            // (a picture of the key frame after it would stand later).
            const int due = target / kFrameMs;
            std::vector<int> shown(static_cast<std::size_t>(panes), -1);
            const auto landed = [&] {
                for (int pane = 0; pane < panes; ++pane) {
                    shown[static_cast<std::size_t>(pane)] = paneFrame(video(), pane);
                }
                return std::all_of(shown.begin(), shown.end(),
                                   [&](int frame) { return frame >= due - 1 && frame <= due + 2; });
            };
            EXPECT_TRUE(waitFor(landed, 10000))
                    << "picture " << due << " due at " << target << " ms, the panes show "
                    << ::testing::PrintToString(shown);
            EXPECT_FALSE(end.ended)
                    << "the group ended at the seek, at " << end.playTimeMs << " ms";

            // Played on, the group ends once, after every pane showed its last pictures.
            clickBarButton(kPlayPause);
            ASSERT_TRUE(waitFor([&] { return end.ended; }, 20000));
            EXPECT_GE(end.playTimeMs, (kLastFrame - 3) * kFrameMs);
            for (int pane = 0; pane < panes; ++pane) {
                EXPECT_GE(end.frames[static_cast<std::size_t>(pane)], kLastFrame - 2)
                        << "pane " << pane << " at the end, " << end.playTimeMs << " ms";
            }
        }
        video().StopPlay();
    }
    EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
}

TEST_F(DemoPlay, BackFrom2XTo1XTheSoundGoesOnWithoutAGap)
{
    // The demo card's G.711 recorder: camera 1 sounds a 440 Hz tone throughout. Its groups last
    // long enough for a loaded machine to play a while at each rate.
    constexpr int kSeconds = 20;
    const fs::path card = sharedDemoCard(kSeconds, {"ombra"}).card.folder;
    ASSERT_TRUE(open(card / "ombra"));
    ASSERT_TRUE(plays(4));
    ASSERT_TRUE(waitFor([&] { return !soundFiles().empty(); }, 10000));

    clickBarButton(kFaster); // 2X
    ASSERT_TRUE(waitFor([&] { return video().GetRate() == 1; }, 5000));
    // Back to 1X just after a key frame (one starts each second), while the next one, read
    // ahead at 2X, lies most of a second away.
    const std::int64_t fast = video().GetPlayTime();
    ASSERT_TRUE(waitFor(
            [&] {
                const std::int64_t ms = video().GetPlayTime();
                return ms >= fast + 1500 && ms % 1000 >= 50 && ms % 1000 <= 350;
            },
            15000, 1));
    const std::size_t devices = soundFiles().size();
    clickBarButton(kSlower); // 1X
    ASSERT_TRUE(waitFor([&] { return video().GetRate() == 0; }, 5000));
    const std::int64_t normal = video().GetPlayTime();
    ASSERT_LT(normal, (kSeconds - 4) * 1000) << "too little of the group is left";
    ASSERT_TRUE(waitFor([&] { return video().GetPlayTime() >= normal + 2800; }, 15000));

    // The sound device opened again at 1X; from its first sound on it plays the tone on and on.
    const std::vector<fs::path> files = soundFiles();
    ASSERT_GT(files.size(), devices);
    const std::vector<std::int16_t> samples = samplesOf(files.back());
    constexpr int kRate = 8000;
    const auto first = std::find_if(samples.begin(), samples.end(),
                                    [](std::int16_t s) { return std::abs(s) >= 2000; });
    ASSERT_NE(first, samples.end()) << "no sound after the return to 1X";
    const auto start = static_cast<std::size_t>(first - samples.begin());
    ASSERT_GE(samples.size(), start + 2 * kRate) << "less than two seconds of sound";
    const std::span<const std::int16_t> sound(samples.data() + start, 2 * kRate);
    EXPECT_NEAR(tsr::test::measureToneHz(sound, kRate), 440.0, 10.0);
    // A tone passes zero within a sample; a gap is a run of silence.
    std::size_t quiet = 0;
    std::size_t longestQuiet = 0;
    std::size_t gapAt = 0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        quiet = std::abs(sound[i]) < 500 ? quiet + 1 : 0;
        if (quiet > longestQuiet) {
            longestQuiet = quiet;
            gapAt = i + 1 - quiet;
        }
    }
    EXPECT_LT(longestQuiet, static_cast<std::size_t>(kRate / 100))
            << "a gap of " << longestQuiet * 1000 / kRate << " ms, " << gapAt * 1000 / kRate
            << " ms after the sound came back";
    EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
}

} // namespace demo_play
