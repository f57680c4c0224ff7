// The charts of the video page after a search of another day, in the main window as the program
// builds it: the speed, acceleration and input/output charts lose the points, the cursor text and
// the day of the group played before, whether that group still played or had been stopped.

#include "CDlgCurve.h"
#include "CDlgMsgTip.h"
#include "CDlgPanelVideo.h"
#include "CDlgPopupBase.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "CWndIO.h"
#include "CWndSensor.h"
#include "CWndSpeedCurve.h"
#include "TempDir.h"
#include "main_window_fixture.h"
#include "playback_support.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QDate>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
using tsr::test::ProgramFolder;
using tsr::test::qpath;
using tsr::test::waitFor;

// A namespace of its own: the test program's sources are compiled as one.
namespace charts_after_search {

constexpr UINT kStop = 1116;

// A card of two days, 2015-01-09 with a group of GPS side data, and 2015-01-10.
void writeTwoDayCard(const fs::path &card)
{
    pb::GroupOptions options;
    options.channels = 1;
    options.seconds = 8;
    options.sound = false;
    const fs::path scratch = card.parent_path() / "scratch";
    const std::vector<std::string> paths = pb::writeGroup(scratch, options);
    for (const char *day : {"20150109", "20150110"}) {
        fs::create_directories(card / day);
        fs::copy_file(paths[0], card / day / (std::string("1_") + day + "-104929_1025h.avi"));
    }
    fs::remove_all(scratch);
}

class ChartsAfterSearch : public tsr::test::MainWindowFixture {
protected:
    ChartsAfterSearch()
        : MainWindowFixture(4)
    {}
};

TEST_F(ChartsAfterSearch, ASearchOfAnotherDayClearsTheChartsTheirCursorAndTheirDay)
{
    const fs::path card = m_dir.path() / "card";
    writeTwoDayCard(card);
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    w.resize(1280, 900);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    CDlgVideo &video = *w.GetVideo();
    CDlgCurve *curve = w.GetPanelVideo()->GetCurve();
    ASSERT_NE(curve, nullptr);
    CWndSpeedCurve &speed = *curve->GetSpeedCurve();
    CWndSensor &sensor = *curve->GetSensor();
    CWndIO &io = *curve->GetIO();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

    struct Chart {
        const char *name;
        int page;
        CWndCurveBase *window;
    };

    const Chart charts[] = {{"speed", CDlgCurve::kSpeedPage, &speed},
                            {"acceleration", CDlgCurve::kSensorPage, &sensor},
                            {"input/output", CDlgCurve::kIOPage, &io}};
    // The chart shown and clicked in its middle: the cursor's text there.
    const auto cursorAt = [&](const Chart &chart) {
        curve->ShowPage(chart.page);
        QTest::mouseClick(chart.window, Qt::LeftButton, {}, chart.window->rect().center());
        return chart.window->CursorText();
    };

    struct Case {
        const char *name;
        bool stopFirst;
    };

    for (const Case &c : {Case{"the group still plays", false}, Case{"stopped", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
        ASSERT_TRUE(waitFor([&] { return ready(w); }, 30000));
        // The group of the first day plays until the speed curve has its points; each chart's
        // cursor names the group's day.
        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
        ASSERT_TRUE(waitFor(
                [&] { return video.IsGroupOpen() && speed.GetCurve().GetPoints().size() >= 3; },
                30000));
        for (const Chart &chart : charts) {
            EXPECT_TRUE(cursorAt(chart).startsWith(QStringLiteral("2015-01-")))
                    << chart.name << ": " << chart.window->CursorText().toStdString();
        }
        if (c.stopFirst) {
            PostMessage(video.hwnd(), UM_PLAY_COMMAND, kStop, 0);
            ASSERT_TRUE(waitFor([&] { return !video.IsGroupOpen(); }, 10000));
        }

        // The other day picked in the calendar.
        const std::uint32_t id = w.GetSearchId();
        w.SetSelDate(2015, 1, 10);
        PostMessage(w.hwnd(), UM_DATE_PICKED, 1026, 0);
        ASSERT_TRUE(waitFor([&] { return w.GetSearchId() != id && ready(w); }, 30000));
        ASSERT_FALSE(video.IsGroupOpen());

        EXPECT_TRUE(speed.GetCurve().GetPoints().empty());
        EXPECT_TRUE(sensor.GetDays().empty());
        for (int axis = 0; axis < CWndSensor::kAxisCount; ++axis) {
            EXPECT_EQ(sensor.GetLatest(axis).nTime, -1) << "axis " << axis;
        }
        for (int lane = 0; lane < CWndIO::kLaneCount; ++lane) {
            EXPECT_TRUE(io.GetLane(lane).GetPulses().empty()) << "lane " << lane;
        }
        // No cursor text stays, and the cursor placed again names no day of the group before.
        PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kVideoPage, 0);
        ASSERT_TRUE(waitFor([&] { return w.GetPanelVideo()->isVisible(); }, 5000));
        for (const Chart &chart : charts) {
            EXPECT_TRUE(chart.window->CursorText().isEmpty())
                    << chart.name << ": " << chart.window->CursorText().toStdString();
            EXPECT_TRUE(cursorAt(chart).startsWith(today))
                    << chart.name << ": " << chart.window->CursorText().toStdString();
        }
    }
}

} // namespace charts_after_search
