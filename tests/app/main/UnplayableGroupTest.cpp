// Groups that cannot play as a whole, in the main window as the program builds it: a group whose
// files give no picture stops with its word, whichever way it was asked for and with Loop play
// on or off, and no other group plays in its place; a group one of whose channel files went
// after the search plays the others, is heard and stepped, and one message names the missing
// channel; a channel that opens but shows no picture is named once.

#include "CDlgCtrlBar.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "CWndVideo.h"
#include "PortWidget.h"
#include "avi_card.h"
#include "main_window_fixture.h"
#include "path_bytes.h"
#include "sound_tone.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "unplayable_card.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
namespace uc = tsr::test::unplayable;
using tsr::test::qpath;
using tsr::test::waitFor;

// The engine and the map library are started once for this test program, by the main window's
// tests beside this file.
namespace unplayable_group {

class UnplayableGroup : public tsr::test::MainWindowFixture {
protected:
    UnplayableGroup()
        : MainWindowFixture(4)
    {}

    bool searched(CTessaroDlg &w, const fs::path &folder)
    {
        const std::uint32_t id = w.GetSearchId();
        return w.StartSearch(qpath(folder) + QLatin1Char('/'), TRUE) == 1 &&
               waitFor([&] { return w.GetSearchId() != id && ready(w); }, 30000);
    }
};

// Nothing opens and no pane shows a picture for the whole of ms.
bool staysIdle(CDlgVideo &video, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QTest::qWait(20);
        if (video.IsGroupOpen() || uc::panesShowingPictures(video) != 0) {
            return false;
        }
    }
    return true;
}

// A day of two groups: 08:00 plays, 10:00 gives no picture (its picture chunks zeroed, as the
// search finds and lists "Damaged", or holding a coded unit that does not decode, which the
// search cannot tell). Asked for by a double click or the strip, with Loop play on or off, or
// reached by Loop play after 08:00 ended, 10:00 stops with the word; nothing else plays.
TEST_F(UnplayableGroup, AGroupWithoutAPictureStopsWithItsWordAndNothingElsePlays)
{
    struct Case {
        const char *name;
        uc::Spoil spoil;
        int loop;

        // Asks for group 1 (the group at 10:00) as the user does.
        enum { DoubleClick, Strip, AfterTheFirstGroup } how;
    };

    const Case cases[] = {
            {"zeroed pictures, double click, Loop on", uc::Spoil::ZeroPictures, 1,
             Case::DoubleClick},
            {"zeroed pictures, double click, Loop off", uc::Spoil::ZeroPictures, 0,
             Case::DoubleClick},
            {"zeroed pictures, strip, Loop on", uc::Spoil::ZeroPictures, 1, Case::Strip},
            {"undecodable pictures, double click, Loop on", uc::Spoil::UndecodablePictures, 1,
             Case::DoubleClick},
            {"undecodable pictures, double click, Loop off", uc::Spoil::UndecodablePictures, 0,
             Case::DoubleClick},
            {"zeroed pictures, reached by Loop", uc::Spoil::ZeroPictures, 1,
             Case::AfterTheFirstGroup},
            {"undecodable pictures, reached by Loop", uc::Spoil::UndecodablePictures, 1,
             Case::AfterTheFirstGroup},
    };
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    CDlgVideo &video = *w.GetVideo();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path card = m_dir.path() / ("card" + std::to_string(n++));
        const auto groups = tsr::test::writeAviCard(card, {"080000", "100000"}, 2, 1);
        for (const fs::path &file : groups[1]) {
            uc::spoilPictures(file, c.spoil);
        }
        GetSetting()->SetLoop(c.loop);
        ASSERT_TRUE(searched(w, card));
        ASSERT_EQ(video.GetGroupList()->size(), 2u);
        EXPECT_EQ((*video.GetGroupList())[1].group.nDuration == QUILLON_DURATION_DAMAGED,
                  c.spoil == uc::Spoil::ZeroPictures);
        m_messages.clear();

        switch (c.how) {
        case Case::DoubleClick:
            PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 1);
            break;
        case Case::Strip:
            PostMessage(w.hwnd(), UM_PICKER_PLAY, 1, 0);
            break;
        case Case::AfterTheFirstGroup:
            PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
            ASSERT_TRUE(waitFor([&] { return uc::panesShowingPictures(video) > 0; }, 15000));
            break;
        }
        ASSERT_TRUE(waitFor([&] { return !m_messages.empty(); }, 30000))
                << "open " << video.IsGroupOpen() << " at group " << video.GetCurrentIndex();
        // Named by its start: reached by Loop play, it is not the group the user chose.
        EXPECT_EQ(m_messages,
                  std::vector<QString>{LangText(20840).arg(QStringLiteral("2015-01-09 10:00:00"))});
        EXPECT_EQ(video.GetCurrentIndex(), 1);
        EXPECT_FALSE(video.IsGroupOpen());
        // Neither the group at 08:00 nor anything else starts after the word.
        EXPECT_TRUE(staysIdle(video, 1500));
        EXPECT_EQ(m_messages.size(), 1u);
    }
}

// A four-channel group one of whose channel files was moved away after the search: the other
// three panes play, the pane of the missing channel keeps showing what an idle pane shows, and
// one message, when the group starts, names the channel, its file and why; Loop play starting
// the group again does not repeat it.
TEST_F(UnplayableGroup, AChannelFileGoneAfterTheSearchLeavesTheOthersPlaying)
{
    const fs::path card = m_dir.path() / "card";
    const auto groups = tsr::test::writeAviCard(card, {"100000"}, 4, 4);
    GetSetting()->SetLoop(1);
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    ASSERT_TRUE(searched(w, card));
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 1u);
    ASSERT_EQ((*video.GetGroupList())[0].group.nCount, 4);

    const fs::path gone = groups[0][1];
    fs::rename(gone, m_dir.path() / "moved.avi");
    const QImage idle = uc::paneLook(video, 1);
    m_messages.clear();
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(waitFor([&] { return uc::panesShowingPictures(video) == 3; }, 15000))
            << "open " << video.IsGroupOpen() << ", " << m_messages.size() << " messages";
    EXPECT_TRUE(video.IsGroupOpen());
    for (int pane : {0, 2, 3}) {
        EXPECT_NE(uc::paneLook(video, pane), idle) << "pane " << pane;
    }
    EXPECT_FALSE(video.GetVideoWnd(1)->GetView()->hasPresentedPicture());
    EXPECT_EQ(uc::paneLook(video, 1), idle);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0],
              LangText(20841).arg(QStringLiteral("2"), qpath(gone), LangText(20971)));
    // Said when the group started, not again as it plays, nor when Loop play starts it again.
    int ends = 0;
    QObject::connect(&video, &tsr::PortWidget::messagePosted, &video,
                     [&](quint32 message, quintptr, qintptr) { ends += message == UM_PLAY_END; });
    ASSERT_TRUE(waitFor([&] { return ends > 0; }, 30000));
    ASSERT_TRUE(waitFor([&] { return uc::panesShowingPictures(video) == 3; }, 15000));
    EXPECT_TRUE(video.IsGroupOpen());
    EXPECT_EQ(m_messages.size(), 1u);
    video.StopPlay();
}

// A four-channel group whose second channel's file became a folder or a pipe after the search:
// the others play, and the message names the channel as such, not as a damaged recording.
TEST_F(UnplayableGroup, AChannelFileThatBecameAFolderOrAPipeIsNamedSo)
{
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> replace;
        int reason;
    };

    const Case cases[] = {
            {"a folder", [](const fs::path &f) { fs::create_directory(f); }, 20975},
            {"a pipe", [](const fs::path &f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, 20976},
    };
    const fs::path card = m_dir.path() / "card";
    const auto groups = tsr::test::writeAviCard(card, {"100000", "110000"}, 4, 4);
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    ASSERT_TRUE(searched(w, card));
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 2u);
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path changed = groups[static_cast<std::size_t>(index)][1];
        fs::remove(changed);
        c.replace(changed);
        m_messages.clear();
        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, index);
        ASSERT_TRUE(waitFor([&] { return uc::panesShowingPictures(video) == 3; }, 15000))
                << "open " << video.IsGroupOpen() << ", " << m_messages.size() << " messages";
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0],
                  LangText(20841).arg(QStringLiteral("2"), qpath(changed), LangText(c.reason)));
        video.StopPlay();
        ++index;
    }
}

// The tone the null sound device heard in its first file, once it wrote `seconds` of sound; 0
// while it has not.
double heardToneHz(const fs::path &folder, double seconds)
{
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("sound-") || entry.path().extension() != ".wav") {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // The header's format is written when the device opens, its lengths when it closes.
        if (bytes.size() <= 44) {
            return 0;
        }
        const int channels = bytes[22] | bytes[23] << 8;
        const int rate = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | bytes[27] << 24;
        const std::vector<std::int16_t> samples =
                tsr::test::pcmSamples(std::span<const std::uint8_t>(bytes).subspan(44));
        if (channels <= 0 || rate <= 0 ||
            static_cast<double>(samples.size()) < seconds * rate * channels) {
            return 0;
        }
        const std::vector<std::int16_t> mono = tsr::test::channelOf(samples, channels, 0);
        // The last second written: the start of a device may be silence.
        const std::size_t last = std::min<std::size_t>(mono.size(), static_cast<std::size_t>(rate));
        return tsr::test::measureToneHz(
                std::span<const std::int16_t>(mono).subspan(mono.size() - last), rate);
    }
    return 0;
}

// A group whose first channel's file went after the search, with the first pane selected as
// it is at the start: the group is heard (the first channel that opened sounds) and a step
// moves its pictures on.
TEST_F(UnplayableGroup, AGroupWithoutItsSelectedChannelIsHeardAndStepped)
{
    const fs::path card = m_dir.path() / "card";
    const auto groups = tsr::test::writeAviCard(card, {"100000"}, 6, 4, true);
    const fs::path sound = m_dir.path() / "sound";
    fs::create_directories(sound);
    setenv("TESSARO_AUDIO_WAV", (sound / "sound-%d.wav").c_str(), 1);
    const std::shared_ptr<void> unset{nullptr, [](void *) { unsetenv("TESSARO_AUDIO_WAV"); }};
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    ASSERT_TRUE(searched(w, card));
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 1u);

    fs::rename(groups[0][0], m_dir.path() / "moved.avi");
    m_messages.clear();
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(waitFor([&] { return uc::panesShowingPictures(video) == 3; }, 15000));
    ASSERT_EQ(m_messages.size(), 1u);
    double heard = 0;
    EXPECT_TRUE(waitFor([&] { return (heard = heardToneHz(sound, 1.0)) > 0; }, 10000))
            << "no sound left the device";
    EXPECT_NEAR(heard, tsr::test::playback::toneHz(1), 20.0);

    // Paused, the pictures stand; each step forward shows another.
    QTest::mouseClick(video.CtrlBar()->GetButton(1115), Qt::LeftButton);
    QTest::qWait(300);
    const std::int64_t paused = video.GetPlayTime();
    QTest::qWait(300);
    ASSERT_EQ(video.GetPlayTime(), paused);
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        const QImage before = uc::paneLook(video, 1);
        // What the control bar's step button posts.
        PostMessage(video.hwnd(), UM_PLAY_COMMAND, 1146, 0);
        EXPECT_TRUE(waitFor([&] { return uc::paneLook(video, 1) != before; }, 5000))
                << "the step showed no other picture";
    }
    video.StopPlay();
}

// A four-channel group one of whose files opens but gives no picture (its picture chunks
// zeroed, or holding units that do not decode): the others play, its pane keeps showing what
// an idle pane shows, and one message names it and its file, once, not again when Loop play
// starts the group again.
TEST_F(UnplayableGroup, AChannelWithoutAPictureIsNamedOnceWhenTheGroupStarts)
{
    GetSetting()->SetLoop(1);
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    CDlgVideo &video = *w.GetVideo();
    int n = 0;
    for (const uc::Spoil spoil : {uc::Spoil::ZeroPictures, uc::Spoil::UndecodablePictures}) {
        SCOPED_TRACE(n);
        const fs::path card = m_dir.path() / ("card" + std::to_string(n++));
        const auto groups = tsr::test::writeAviCard(card, {"100000"}, 3, 4);
        const fs::path spoiled = groups[0][2];
        uc::spoilPictures(spoiled, spoil);
        ASSERT_TRUE(searched(w, card));
        ASSERT_EQ(video.GetGroupList()->size(), 1u);
        ASSERT_EQ((*video.GetGroupList())[0].group.nCount, 4);
        const QImage idle = uc::paneLook(video, 2);
        m_messages.clear();
        int ends = 0;
        const QMetaObject::Connection counting = QObject::connect(
                &video, &tsr::PortWidget::messagePosted, &video,
                [&](quint32 message, quintptr, qintptr) { ends += message == UM_PLAY_END; });

        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
        ASSERT_TRUE(waitFor([&] { return !m_messages.empty(); }, 15000))
                << "open " << video.IsGroupOpen() << ", "
                << uc::panesShowingPictures(video) << " panes show pictures";
        EXPECT_EQ(m_messages,
                  std::vector<QString>{LangText(20842).arg(QStringLiteral("3"), qpath(spoiled))});
        EXPECT_TRUE(video.IsGroupOpen());
        EXPECT_EQ(uc::panesShowingPictures(video), 3);
        EXPECT_EQ(uc::paneLook(video, 2), idle);
        // Loop play starts the group again: nothing more is said.
        ASSERT_TRUE(waitFor([&] { return ends > 0; }, 30000));
        ASSERT_TRUE(waitFor([&] { return uc::panesShowingPictures(video) == 3; }, 15000));
        QTest::qWait(2500);
        EXPECT_TRUE(video.IsGroupOpen());
        EXPECT_EQ(m_messages.size(), 1u);
        QObject::disconnect(counting);
        video.StopPlay();
    }
}

} // namespace unplayable_group
