// A channel file that the user may not read when the folder is searched, in the main window as
// the program builds it, run as an ordinary user: the search keeps the channel in its group, and
// playing the group plays the other channels and names the unreadable one and why.

#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "CWndVideo.h"
#include "corvane.h"
#include "avi_card.h"
#include "main_window_fixture.h"
#include "run_unprivileged.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "unplayable_card.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
namespace uc = tsr::test::unplayable;
using tsr::test::qpath;
using tsr::test::waitFor;

namespace {

// The engine is started in the checks, after the privilege switch: nothing of it runs in the
// process that switches.
class UnreadableChannel : public tsr::test::MainWindowFixture {
protected:
    UnreadableChannel()
        : MainWindowFixture(4)
    {}
};

TEST_F(UnreadableChannel, AChannelFileUnreadableAtTheSearchIsKeptAndNamedWhenPlayed)
{
    const fs::path card = m_dir.path() / "card";
    const auto groups = tsr::test::writeAviCard(card, {"100000"}, 4, 4);
    const fs::path denied = groups[0][2];
    tsr::test::runUnprivileged(m_dir.path(), [&] {
        fs::permissions(denied, fs::perms::none);
        CORVANE_Initialize();
        {
            CTessaroApp::MainWindow program;
            CTessaroDlg &w = shown(program);
            CDlgVideo &video = *w.GetVideo();
            const QImage idle = uc::paneLook(video, 2);
            const std::uint32_t id = w.GetSearchId();
            ASSERT_EQ(w.StartSearch(qpath(card) + QLatin1Char('/'), TRUE), 1);
            ASSERT_TRUE(waitFor([&] { return w.GetSearchId() != id && ready(w); }, 30000));
            ASSERT_EQ(video.GetGroupList()->size(), 1u);
            const QUILLON_FILEGROUP &group = (*video.GetGroupList())[0].group;
            ASSERT_EQ(group.nCount, 4);
            EXPECT_EQ(fs::path(group.szPath[2]), denied);
            EXPECT_TRUE(m_messages.empty());

            PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
            ASSERT_TRUE(waitFor([&] { return uc::panesShowingPictures(video) == 3; }, 15000))
                    << "open " << video.IsGroupOpen() << ", " << m_messages.size() << " messages";
            EXPECT_FALSE(video.GetVideoWnd(2)->GetView()->hasPresentedPicture());
            EXPECT_EQ(uc::paneLook(video, 2), idle);
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0],
                      LangText(20841).arg(QStringLiteral("3"), qpath(denied), LangText(20972)));
            video.StopPlay();
        }
        CORVANE_UnInitialize();
    });
}

} // namespace
