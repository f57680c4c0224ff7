// The demo card's one-minute groups, family by family, in the main window: each reads "01:00" in
// the file list; played, the control bar spans the minute and its clock counts of "01:00" into
// the minute's last seconds, never past it.
#include "CDlgCtrlBar.h"
#include "CDlgFileList.h"
#include "CDlgPanelFile.h"
#include "CDlgVideo.h"
#include "CStaticProgress.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "DemoCard.h"
#include "PortWidget.h"
#include "SharedDemoCard.h"
#include "main_window_fixture.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QTest>
#include <QTime>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

// A namespace of its own: the test program's sources are compiled as one.
namespace minute_groups {

namespace fs = std::filesystem;
namespace demo = tsr::democard;
using tsr::test::sharedDemoCard;
using tsr::test::waitFor;

constexpr int kMinute = 60;
constexpr UINT kPlayPause = 1115;

class MinuteGroups : public tsr::test::ShownMainWindowFixture {
protected:
    MinuteGroups()
        : ShownMainWindowFixture(9, 0)
    {}

    QTreeWidget *rows()
    {
        auto *panel = qobject_cast<CDlgPanelFile *>(window().GetFilePage());
        return panel != nullptr ? panel->GetFileList()->GetFileList() : nullptr;
    }
};

// Seconds of a "mm:ss" text.
int secondsOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    return parts.size() == 2 ? parts[0].toInt() * 60 + parts[1].toInt() : -1;
}

TEST_F(MinuteGroups, EveryOneMinuteGroupReadsOneMinuteInTheListThePlayAreaAndTheClock)
{
    const fs::path card = sharedDemoCard(kMinute).card.folder;
    for (const std::string &family : demo::familyNames()) {
        SCOPED_TRACE(family);
        ASSERT_TRUE(open(card / family));
        QTreeWidget *list = rows();
        ASSERT_NE(list, nullptr);
        ASSERT_FALSE(video().GetGroupList()->empty());
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            EXPECT_EQ(list->topLevelItem(i)->text(2), QStringLiteral("01:00")) << "row " << i;
        }

        // The first group played: the bar spans the minute, the clock counts of "01:00".
        int ends = 0;
        const QMetaObject::Connection watch = QObject::connect(
                &video(), &tsr::PortWidget::messagePosted, &video(),
                [&](quint32 message, quintptr, qintptr) { ends += message == UM_PLAY_END; });
        PostMessage(window().hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
        ASSERT_TRUE(waitFor([&] { return video().IsGroupOpen(); }, 30000));
        const CDlgCtrlBar &bar = *video().CtrlBar();
        EXPECT_EQ(bar.GetDuration(), kMinute);
        EXPECT_TRUE(bar.GetPosText().endsWith(QStringLiteral("/01:00")))
                << bar.GetPosText().toStdString();
        const QString span = bar.GetSpanText();
        ASSERT_GE(span.size(), 18) << span.toStdString();
        // "...hh:mm:ss--hh:mm:ss": a minute from its start to its end.
        const QTime from = QTime::fromString(span.right(18).left(8), QStringLiteral("hh:mm:ss"));
        const QTime to = QTime::fromString(span.right(8), QStringLiteral("hh:mm:ss"));
        EXPECT_EQ(from.secsTo(to), kMinute) << span.toStdString();

        // Played from its last seconds to its end: the clock runs on to the minute's end and
        // stops there.
        QTest::mouseClick(video().CtrlBar()->GetButton(kPlayPause), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return video().Player().IsPaused(); }, 5000));
        CStaticProgress &progress = video().CtrlBar()->GetProgress();
        QTest::mouseClick(&progress, Qt::LeftButton, Qt::NoModifier,
                          QPoint(static_cast<int>(progress.width() * 0.96), progress.height() / 2));
        QTest::mouseClick(video().CtrlBar()->GetButton(kPlayPause), Qt::LeftButton);
        int latest = 0;
        const bool ended = waitFor(
                [&] {
                    if (video().IsGroupOpen()) {
                        latest = std::max(latest, secondsOf(bar.GetPosText().section('/', 0, 0)));
                    }
                    return ends > 0;
                },
                20000, 1);
        QObject::disconnect(watch);
        EXPECT_TRUE(ended) << bar.GetPosText().toStdString();
        // The clock's text is set once a second.
        EXPECT_GE(latest, kMinute - 2) << bar.GetPosText().toStdString();
        EXPECT_LE(latest, kMinute) << bar.GetPosText().toStdString();
        video().StopPlay();
    }
    EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
}

} // namespace minute_groups
