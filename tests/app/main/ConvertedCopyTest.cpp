// The program's own converted copies in the main window as the program builds it: the map popup
// names each fix's own time, a copy named on the command line plays (beside an earlier copy of
// the same recording), and a re-encoded copy, which the player cannot decode, is neither listed
// nor played but named when asked for.

#include "CDlgMsgTip.h"
#include "CDlgPanelVideo.h"
#include "CDlgPopupBase.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "TempDir.h"
#include "corvane.h"
#include "main_window_fixture.h"
#include "path_bytes.h"
#include "playback_support.h"
#include "runtime_helpers.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
using tsr::test::ProgramFolder;
using tsr::test::qpath;
using tsr::test::waitFor;

// A namespace of its own: the test program's sources are compiled as one.
namespace converted_copy {

// The recording's start, 2015-01-09 10:49:29.
const SYSTEMTIME kStart{2015, 1, 5, 9, 10, 49, 29, 0};

// Converts startMs to endMs of one recording file into target, as the conversion window does;
// true once the engine reports the file finished.
bool convert(const std::string &source, const fs::path &target, bool encode, int startMs, int endMs)
{
    char names[1][MAX_PATH] = {};
    std::strncpy(names[0], source.c_str(), MAX_PATH - 1);
    const int channels[1] = {0};
    int widths[16] = {};
    int heights[16] = {};
    CAVConvert *job = nullptr;
    if (CORVANE_OpenConvert("libquillon_ombra.so", names, channels, 1, encode ? 1 : 0, 0, nullptr,
                            0, widths, heights, &job) != 0) {
        return false;
    }
    std::atomic<int> result{-1};
    CORVANE_SetConvertCallBack(job, &result, [](int type, int, void *user) {
        auto *outcome = static_cast<std::atomic<int> *>(user);
        if (type == CORVANE_CONVERT_FINISHED || type == CORVANE_CONVERT_FAILED) {
            outcome->store(type);
        }
        return 0;
    });
    const bool started = CORVANE_StartConvert(job, startMs, endMs, target.c_str(), 0) == 0;
    const bool ended = started && waitFor([&] { return result.load() >= 0; }, 60000);
    CORVANE_CloseConvert(job);
    return ended && result.load() == CORVANE_CONVERT_FINISHED;
}

class ConvertedCopy : public tsr::test::MainWindowFixture {
protected:
    ConvertedCopy()
        : MainWindowFixture(4)
    {}

    // A one-channel group of the recorders' AVI family with a fix on every whole second (the
    // fix after video frame 25 k lies k seconds into the group, at latitude 10 + 25 k / 6000).
    std::string writeSource(int seconds)
    {
        pb::GroupOptions options;
        options.channels = 1;
        options.seconds = seconds;
        options.sideEvery = 25;
        options.sidePhase = 0;
        return pb::writeGroup(m_dir.path() / "card", options).front();
    }
};

// A copy of 9.5 seconds keeps a range of whole seconds (9): its pictures are shown at their own
// times all the same, so each fix on the map names its own second.
TEST_F(ConvertedCopy, TheMapPopupNamesEachFixsOwnTime)
{
    const auto restore = tsr::test::carTimeoutForTheTest(300);
    const std::string source = writeSource(10);
    const fs::path output = m_dir.path() / "Tessaro Output";
    fs::create_directories(output);
    ASSERT_TRUE(convert(source, output / "1_20150109-104929_1025h.avi", false, 0, 9500));

    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    ASSERT_EQ(w.StartSearch(qpath(output), TRUE), 1);
    ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
    ASSERT_EQ(w.GetPlayList().size(), 1u);
    QWidget *popup = tsr::test::mapPopup(w);
    ASSERT_NE(popup, nullptr) << "the map's popup";

    const std::map<int, QString> shown = tsr::test::playAndReadPopup(w, *popup, 5);
    EXPECT_GE(shown.size(), 5u);
    for (const auto &[frame, time] : shown) {
        EXPECT_EQ(time.toStdString(), tsr::test::popupTime(kStart, frame / 25).toStdString())
                << "fix of frame " << frame;
    }
}

// The output folder holds a re-encoded copy and, as "…_1.avi", a copied one of the same
// recording (which the folder's search takes for a second copy of the first file). Named on the
// command line (relative to the current folder, as a user types it), the copy plays; the
// re-encoded one is never listed, and asked for, it is named in a message.
TEST_F(ConvertedCopy, ACopyNamedOnTheCommandLinePlaysAndAReEncodedOneIsNamed)
{
    const std::string source = writeSource(4);
    const fs::path output = m_dir.path() / "Tessaro Output";
    fs::create_directories(output);
    const fs::path encoded = output / "1_20150109-104929_1025h.avi";
    const fs::path copied = output / "1_20150109-104929_1025h_1.avi";
    ASSERT_TRUE(convert(source, encoded, true, 0, 4000));
    ASSERT_TRUE(convert(source, copied, false, 0, 4000));

    const fs::path before = fs::current_path();
    fs::current_path(m_dir.path());
    const std::shared_ptr<void> back(nullptr, [&](void *) { fs::current_path(before); });

    struct Case {
        const char *name;
        std::string argument;
        bool plays;
    };

    for (const Case &c :
         {Case{"the copy", "Tessaro Output/" + copied.filename().string(), true},
          Case{"the re-encoded copy", "Tessaro Output/" + encoded.filename().string(), false}}) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        const char *argv[] = {"Tessaro", c.argument.c_str()};
        GetSetting()->loadCommandLine(tsr::ProgramArguments(2, argv));
        CTessaroApp::MainWindow program;
        CTessaroDlg &w = program.Window();
        w.resize(1280, 900);
        w.ShowAndOpen();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        GetSetting()->m_strOpenFile.clear();
        ASSERT_TRUE(waitFor([&] { return w.GetSearchId() != 0 && ready(w); }, 30000));
        CDlgVideo &video = *w.GetVideo();

        // The re-encoded copy is never listed.
        std::vector<std::string> listed;
        for (const FILEGROUP_ITEM &item : w.GetPlayList()) {
            listed.push_back(fs::path(tsr::fixedText(item.group.szPath[0])).filename().string());
        }
        for (const std::string &name : listed) {
            EXPECT_NE(name, encoded.filename().string());
        }
        if (c.plays) {
            EXPECT_EQ(listed, std::vector<std::string>{copied.filename().string()});
            ASSERT_TRUE(waitFor([&] { return video.IsGroupOpen(); }, 10000));
            const int index = video.GetCurrentIndex();
            ASSERT_GE(index, 0);
            EXPECT_EQ(fs::path(tsr::fixedText(video.GetGroupList()
                                                      ->at(static_cast<std::size_t>(index))
                                                      .group.szPath[0])),
                      copied);
            EXPECT_TRUE(waitFor([&] { return w.GetPanelVideo()->isVisible(); }, 5000));
            EXPECT_TRUE(m_messages.empty());
        } else {
            QTest::qWait(300);
            EXPECT_FALSE(video.IsGroupOpen());
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0], LangText(20950).arg(tsr::ShownPath(qpath(encoded))));
        }
    }
}

} // namespace converted_copy
