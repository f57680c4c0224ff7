// The channel timeline and the template curves. The timeline: cells made from the play list
// (midnight, alarms, broken durations), the four rows and the row slider, the painted cells, the
// cursor text and the seek a double click sends to the play area. The template curves: the example
// values, which page shows what, the caption that marks made-up values and the staggered event
// marks.
#include "CDrawColorCell.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "CWndChannelRecord.h"
#include "CWndCurveTemplate.h"
#include "CWndPickerSlider.h"
#include "draw_helpers.h"
#include "play_list_records.h"
#include "ui_color.h"
#include "ui_message.h"
#include "ui_test_support.h"
#include "utilities.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using tsr::test::MessageSink;
using tsr::test::ProgramFolder;

// Only the date and clock fields are set; every other SYSTEMTIME field stays zero from the `= {}`,
// so two values built here compare equal when their six fields do.
SYSTEMTIME makeTime(int year, int month, int day, int hour, int minute, int second)
{
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    return st;
}

// Builds a play-list entry whose group starts at start, lasts durationMs and carries alarm. nCount
// is fixed at 4, the same number the fixture passes to SetChannelCount, and every other field is
// zeroed.
FILEGROUP_ITEM makeGroup(const SYSTEMTIME &start, std::int32_t durationMs, std::int32_t alarm)
{
    FILEGROUP_ITEM item = {};
    item.group.nCount = 4;
    item.group.stStart = start;
    item.group.nDuration = durationMs;
    item.group.nAlarm = alarm;
    return item;
}

// A user's double click: the first press places the cursor, the second one arrives as the
// double click.
void doubleClick(QWidget *widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// Compares two cell lists position by position on start, end and colour only. Cell order therefore
// matters, and any other DRAW_CELL field is ignored.
bool sameCells(const std::vector<DRAW_CELL> &a, const std::vector<DRAW_CELL> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].nStart != b[i].nStart || a[i].nEnd != b[i].nEnd || a[i].crColor != b[i].crColor) {
            return false;
        }
    }
    return true;
}

// Each test gets a fresh 700x220 timeline with English texts, seeks posted into m_sink, four
// channels and m_list as its play list. The timeline keeps a pointer to m_list, so a test fills
// m_list first and then calls LoadGroups.
class TimelineTest : public ::testing::Test {
protected:
    TimelineTest()
    {
        CPathManager::ResetGlobal(ProgramFolder());
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        m_timeline = std::make_unique<CWndChannelRecord>();
        m_timeline->resize(700, 220);
        m_timeline->SetSeekTarget(&m_sink);
        m_timeline->SetGroupList(&m_list);
        m_timeline->SetChannelCount(4);
        m_timeline->show();
    }

    // Where a second of the day lies in the content band as last laid out.
    int xOf(double second)
    {
        // Maps a second of the day to a pixel column through ValueToX over the content rect and
        // the time scale's current view range. The result only matches the picture once the window
        // has been laid out, for example by RenderImage.
        return ValueToX(m_timeline->GetContentRect(), second,
                        m_timeline->GetTimeScale().GetViewStart(),
                        m_timeline->GetTimeScale().GetViewEnd());
    }

    // The middle of the summary band (index -1) or of a channel band.
    int yOfBand(int band)
    {
        // The content height is split into five equal bands, the summary and four channel rows,
        // and band + 1 picks one. For a content 200 high, h = 40, so band 0 (the first channel)
        // gives top + 40 + 20 = top + 60.
        const RECT c = m_timeline->GetContentRect();
        const double h = (c.bottom - c.top) / 5.0;
        return c.top + static_cast<int>(h * (band + 1) + h / 2);
    }

    std::vector<FILEGROUP_ITEM> m_list;
    MessageSink m_sink;
    // Declared last so it is destroyed first, while the list and the sink it points at still
    // exist.
    std::unique_ptr<CWndChannelRecord> m_timeline;
};

TEST_F(TimelineTest, OneTimelineIsPublished)
{
    EXPECT_EQ(CWndChannelRecord::GetInstance(), m_timeline.get());
    // Destroying the timeline must withdraw it, so GetInstance no longer returns a dangling
    // pointer.
    m_timeline.reset();
    EXPECT_EQ(CWndChannelRecord::GetInstance(), nullptr);
}

TEST_F(TimelineTest, GroupsBecomeCellsOnEveryRow)
{
    struct Case {
        const char *name;
        SYSTEMTIME start;
        std::int32_t durationMs;
        std::int32_t alarm;
        DRAW_CELL cell;
    };

    // Expected cells in seconds of the day. 06:00 is 21600, and 600999 ms adds only 600, so the
    // fraction of a second is dropped. 12:30:15 is 45015, and a nonzero alarm picks the alarm
    // colour. 23:59:30 + 60 s gives an end of 86430, not clipped to 86400 in the cell. A negative
    // duration and 999 ms both give a zero-length cell.
    const Case cases[] = {
            {"normal morning",
             makeTime(2015, 6, 1, 6, 0, 0),
             600999,
             0,
             {21600, 22200, CWndChannelRecord::kNormalColour}},
            {"alarm",
             makeTime(2015, 6, 1, 12, 30, 15),
             30000,
             3,
             {45015, 45045, CWndChannelRecord::kAlarmColour}},
            {"past midnight",
             makeTime(2015, 6, 1, 23, 59, 30),
             60000,
             0,
             {86370, 86430, CWndChannelRecord::kNormalColour}},
            {"negative duration",
             makeTime(2015, 6, 1, 8, 0, 0),
             -5000,
             0,
             {28800, 28800, CWndChannelRecord::kNormalColour}},
            {"under a second",
             makeTime(2015, 6, 1, 0, 0, 0),
             999,
             1,
             {0, 0, CWndChannelRecord::kAlarmColour}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // LoadGroups adds to the rows without clearing them, as the worker test's 20 × 200 count
        // shows, so each case starts from empty rows.
        m_timeline->ClearCells();
        m_list = {makeGroup(c.start, c.durationMs, c.alarm)};
        // The rows, not the return value, show what was loaded: 0 comes back here as well as for
        // an empty or missing list.
        EXPECT_EQ(m_timeline->LoadGroups(), 0);
        const std::vector<DRAW_CELL> summary = m_timeline->GetSummaryRow().GetCells();
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(summary[0].nStart, c.cell.nStart);
        EXPECT_EQ(summary[0].nEnd, c.cell.nEnd);
        EXPECT_EQ(summary[0].crColor, c.cell.crColor);
        // Only the first four of the kMaxRows rows get the cell, matching the four channels set in
        // the fixture; the rest stay empty.
        for (int r = 0; r < CWndChannelRecord::kMaxRows; ++r) {
            EXPECT_EQ(m_timeline->GetChannelRow(r)->GetCells().size(), r < 4 ? 1u : 0u) << r;
        }
    }
}

TEST_F(TimelineTest, LoadingTakesTheFirstGroupsDayAndKeepsCellsInOrder)
{
    // The groups are out of order, and the third falls on the next day. The shown date comes from
    // the first entry (1 June), the cells come out sorted by start, and the 2 June 01:00 group
    // lands at second 3600, its time of day only.
    m_list = {makeGroup(makeTime(2015, 6, 1, 10, 0, 0), 60000, 0),
              makeGroup(makeTime(2015, 6, 1, 9, 0, 0), 60000, 1),
              makeGroup(makeTime(2015, 6, 2, 1, 0, 0), 60000, 0)};
    m_timeline->LoadGroups();
    EXPECT_EQ(m_timeline->GetDate().wYear, 2015);
    EXPECT_EQ(m_timeline->GetDate().wMonth, 6);
    EXPECT_EQ(m_timeline->GetDate().wDay, 1);
    const std::vector<DRAW_CELL> summary = m_timeline->GetSummaryRow().GetCells();
    ASSERT_EQ(summary.size(), 3u);
    EXPECT_EQ(summary[0].nStart, 3600);
    EXPECT_EQ(summary[1].nStart, 32400);
    EXPECT_EQ(summary[2].nStart, 36000);
    // Each channel row must hold exactly the summary row's cells.
    for (int r = 0; r < 4; ++r) {
        EXPECT_TRUE(sameCells(m_timeline->GetChannelRow(r)->GetCells(), summary)) << r;
    }
    // Out of range rows are refused.
    EXPECT_EQ(m_timeline->GetChannelRow(-1), nullptr);
    EXPECT_EQ(m_timeline->GetChannelRow(16), nullptr);
}

TEST_F(TimelineTest, NoListOrAnEmptyListLoadsNothing)
{
    // Two ways to have nothing loaded: an empty list, and a null list pointer even though m_list
    // then holds an entry. Both must load nothing.
    m_list.clear();
    EXPECT_EQ(m_timeline->LoadGroups(), 0);
    EXPECT_TRUE(m_timeline->GetSummaryRow().IsEmpty());
    m_list = {makeGroup(makeTime(2015, 6, 1, 10, 0, 0), 60000, 0)};
    m_timeline->SetGroupList(nullptr);
    EXPECT_EQ(m_timeline->LoadGroups(), 0);
    EXPECT_TRUE(m_timeline->GetSummaryRow().IsEmpty());
}

TEST_F(TimelineTest, ThereAreAlwaysFourRowsAndTheRowSliderStaysPut)
{
    // Counts below, at and above four, and a negative one. The row count, the visible rows and the
    // row names stay at four whatever is asked, and the slider keeps its 0..4 range while staying
    // hidden. Names are language text 10004 followed by the row's 1-based number.
    const int counts[] = {0, 1, 4, 9, 16, 17, -3};
    for (int count : counts) {
        SCOPED_TRACE(count);
        m_timeline->SetChannelCount(count);
        EXPECT_EQ(m_timeline->GetRowCount(), 4);
        EXPECT_EQ(m_timeline->GetVisibleRows(), 4);
        EXPECT_FALSE(m_timeline->IsRowSliderShown());
        EXPECT_EQ(m_timeline->GetRowSlider()->GetMin(), 0);
        EXPECT_EQ(m_timeline->GetRowSlider()->GetMax(), 4);
        EXPECT_EQ(m_timeline->GetChannelRow(0)->GetName(), LangText(10004) + QStringLiteral("1"));
        EXPECT_EQ(m_timeline->GetChannelRow(3)->GetName(), LangText(10004) + QStringLiteral("4"));
    }
    // With every row in view, no slider position moves the first row off the top.
    const int positions[] = {-5, -1, 0, 1, 2, 3, 4, 5, 100};
    for (int pos : positions) {
        SCOPED_TRACE(pos);
        m_timeline->ScrollRows(pos);
        EXPECT_EQ(m_timeline->GetFirstRow(), 0);
    }
    // The same through the message path: a UM_SLIDER_POS posted from the row slider and delivered
    // by sendPostedEvents must also leave the first row at 0.
    tsr::PostUiMessage(m_timeline.get(), UM_SLIDER_POS, CWndCurveBase::kRowSliderId, 3);
    QCoreApplication::sendPostedEvents(m_timeline.get(), tsr::UiMessageEvent::EventType());
    EXPECT_EQ(m_timeline->GetFirstRow(), 0);
}

TEST_F(TimelineTest, CellsArePaintedWhereTheirTimesFall)
{
    // 06:00 to 12:00 is normal, 15:00 to 17:00 is an alarm, and 23:30 runs an hour past midnight.
    // The probes below are 09:00 (green), 16:00 (red) and 23:45 (green), plus 03:00 and 13:30,
    // which fall outside every group.
    m_list = {makeGroup(makeTime(2015, 6, 1, 6, 0, 0), 6 * 3600 * 1000, 0),
              makeGroup(makeTime(2015, 6, 1, 15, 0, 0), 2 * 3600 * 1000, 1),
              makeGroup(makeTime(2015, 6, 1, 23, 30, 0), 3600 * 1000, 0)};
    m_timeline->LoadGroups();
    const QImage image = m_timeline->RenderImage();
    EXPECT_TRUE(image.save(QStringLiteral("/tmp/g2-timeline.png")));
    const QRgb green = tsr::ColorFromRef(CWndChannelRecord::kNormalColour).rgb();
    const QRgb red = tsr::ColorFromRef(CWndChannelRecord::kAlarmColour).rgb();
    // Band -1 is the summary; 0 to 3 are the channel rows. All five must show the same cells.
    for (int band = -1; band < 4; ++band) {
        SCOPED_TRACE(band);
        const int y = yOfBand(band);
        EXPECT_EQ(image.pixel(xOf(9 * 3600), y), green);
        EXPECT_EQ(image.pixel(xOf(16 * 3600), y), red);
        EXPECT_EQ(image.pixel(xOf(23 * 3600 + 45 * 60), y), green); // clipped at midnight
        // The gaps must show neither cell colour; the band colour checks below pin down what is
        // there instead.
        EXPECT_NE(image.pixel(xOf(3 * 3600), y), green);
        EXPECT_NE(image.pixel(xOf(13 * 3600 + 30 * 60), y), green);
        EXPECT_NE(image.pixel(xOf(13 * 3600 + 30 * 60), y), red);
    }
    // The band colours: summary, then even and odd channel rows.
    EXPECT_EQ(image.pixel(xOf(3 * 3600), yOfBand(-1)),
              tsr::ColorFromRef(CWndChannelRecord::kSummaryBand).rgb());
    EXPECT_EQ(image.pixel(xOf(3 * 3600), yOfBand(0)),
              tsr::ColorFromRef(CWndChannelRecord::kEvenBand).rgb());
    EXPECT_EQ(image.pixel(xOf(3 * 3600), yOfBand(1)),
              tsr::ColorFromRef(CWndChannelRecord::kOddBand).rgb());

    // Cleared: no cell is left.
    m_timeline->ClearCells();
    const QImage cleared = m_timeline->RenderImage();
    // Only the cell is checked as gone after clearing; the rows themselves still paint.
    EXPECT_NE(cleared.pixel(xOf(9 * 3600), yOfBand(0)), green);
}

TEST_F(TimelineTest, ADayOfManyGroupsShowsEveryGroup)
{
    // 1,250 one-minute groups, one a minute from midnight: the last starts at 20:49.
    for (int i = 0; i < 1250; ++i) {
        // i / 60 and i % 60 give the hour and minute, so group i starts i minutes after midnight
        // and ends a minute later.
        m_list.push_back(makeGroup(makeTime(2015, 1, 9, i / 60, i % 60, 0), 60 * 1000, 0));
    }
    m_timeline->LoadGroups();
    // Every group keeps its own cell; none are merged, even though 1250 of them share one day.
    EXPECT_EQ(m_timeline->GetSummaryRow().GetCells().size(), 1250u);
    const QImage image = m_timeline->RenderImage();
    const QRgb green = tsr::ColorFromRef(CWndChannelRecord::kNormalColour).rgb();
    for (int band = -1; band < 4; ++band) {
        SCOPED_TRACE(band);
        const int y = yOfBand(band);
        // Each probe sits 30 s into minute 1, 290, 720 or 1245, all inside groups. 22:00 lies
        // after the last group, which ends at 20:50.
        for (const int minute : {1, 4 * 60 + 50, 12 * 60, 20 * 60 + 45}) {
            EXPECT_EQ(image.pixel(xOf(minute * 60 + 30), y), green) << minute;
        }
        EXPECT_NE(image.pixel(xOf(22 * 3600), y), green);
    }
}

// Recorders that cut every 30 s (or less): at the day's scale each group is far under a pixel,
// yet each one shows on every row, in English and in Chinese (whose row names take a wider
// margin and so leave fewer pixels for the day).
TEST_F(TimelineTest, ShortGroupsShowOnEveryRowInEitherLanguage)
{
    struct Language {
        const char *name;
        const char *file;
        int lang;
    };

    // Each language file is paired with the number passed to SetLang.
    const Language languages[] = {{"English", "english", 1}, {"Chinese", "chinese", 2}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CSetting *settings = GetSetting();
    // The ini path is set on the object GetSetting returns and cleared again at the end of the
    // test. English is reloaded there too, so later tests start from it.
    settings->m_strIniFile = dir.filePath(QStringLiteral("Player.ini"));
    // Group starts and lengths. The 06:00:30 group begins right where the 30 s group at 06:00
    // ends, 12:00:17 is the one alarm (i == 3), and 23:59:30 with 29 s ends just before midnight.
    const int starts[] = {0, 6 * 3600, 6 * 3600 + 30, 12 * 3600 + 17, 23 * 3600 + 59 * 60 + 30};
    const std::int32_t lengthsMs[] = {30000, 30000, 1000, 59000, 29000};
    for (const Language &language : languages) {
        SCOPED_TRACE(language.name);
        settings->SetLang(language.lang);
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/") +
                                QLatin1String(language.file));
        // A new timeline is built after the language is loaded, so its row names and margin come
        // from that language. This one is given no seek target.
        m_timeline = std::make_unique<CWndChannelRecord>();
        m_timeline->resize(1000, 160);
        m_timeline->SetGroupList(&m_list);
        m_timeline->SetChannelCount(4);
        m_timeline->show();
        m_list.clear();
        for (std::size_t i = 0; i < std::size(starts); ++i) {
            const int second = starts[i];
            m_list.push_back(
                    makeGroup(makeTime(2015, 6, 1, second / 3600, second / 60 % 60, second % 60),
                              lengthsMs[i], i == 3 ? 1 : 0));
        }
        m_timeline->LoadGroups();
        const QImage image = m_timeline->RenderImage();
        // Screenshots are written only when TSR_SCREENSHOT_DIR is set.
        const QString shot = qEnvironmentVariable("TSR_SCREENSHOT_DIR");
        if (!shot.isEmpty()) {
            image.save(shot + QStringLiteral("/timeline-short-%1.png").arg(language.file));
        }
        const RECT content = m_timeline->GetContentRect();
        // A precondition for the test to mean anything: the content must be under 1440 px wide, so
        // each pixel covers more than 60 s and every group here is narrower than one pixel at true
        // scale.
        ASSERT_GT(86400.0 / (content.right - content.left), 60.0); // over a minute a pixel
        for (std::size_t i = 0; i < std::size(starts); ++i) {
            const QRgb colour = tsr::ColorFromRef(i == 3 ? CWndChannelRecord::kAlarmColour
                                                         : CWndChannelRecord::kNormalColour)
                                        .rgb();
            for (int band = -1; band < 4; ++band) {
                SCOPED_TRACE(testing::Message() << "group " << i << " band " << band);
                // Counts the pixels of the group's colour in a seven-pixel window around its
                // start. At least kMinCellWidth must match, so each short group has to be drawn
                // wider than its true scale.
                const int x = xOf(starts[i]);
                int pixels = 0;
                for (int dx = -3; dx <= 3; ++dx) {
                    pixels += image.pixel(x + dx, yOfBand(band)) == colour ? 1 : 0;
                }
                EXPECT_GE(pixels, CDrawColorCell::kMinCellWidth);
            }
        }
    }
    settings->m_strIniFile.clear();
    GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
}

TEST_F(TimelineTest, CursorTextIsTheDateAndRoundedTime)
{
    m_list = {makeGroup(makeTime(2015, 6, 1, 10, 0, 0), 60000, 0)};
    m_timeline->LoadGroups();
    // The expected text takes the cursor's second, rounds it half up with trunc(x + 0.5), and adds
    // it to midnight of the loaded day. For example, 36000.6 becomes 36001, which is 10:00:01.
    m_timeline->UpdateCursorText();
    const double cursor = m_timeline->GetTimeScale().GetCurTime();
    SYSTEMTIME at = {};
    AddSecondsToSystemTime(&at, makeTime(2015, 6, 1, 0, 0, 0),
                           static_cast<int>(std::trunc(cursor + 0.5)));
    EXPECT_EQ(m_timeline->CursorText(), FormatDateTime(at));
    EXPECT_TRUE(m_timeline->CursorText().startsWith(QStringLiteral("2015-06-01 ")));
}

TEST_F(TimelineTest, DoubleClickSeeksThePlayAreaToThatLocalTime)
{
    m_timeline->RenderImage(); // lays the window out
    const RECT content = m_timeline->GetContentRect();
    // Noon's column at the content's vertical middle.
    const QPoint noon(xOf(12 * 3600), (content.top + content.bottom) / 2);

    // Nothing recorded: nothing is posted.
    doubleClick(m_timeline.get(), noon);
    EXPECT_TRUE(m_sink.Take().empty());

    // An 11:00 to 13:00 group covers noon, so the same double click now has a recording under it.
    m_list = {makeGroup(makeTime(2015, 6, 1, 11, 0, 0), 2 * 3600 * 1000, 0)};
    m_timeline->LoadGroups();
    doubleClick(m_timeline.get(), noon);
    const auto &messages = m_sink.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, UM_SEEK_TIME);
    EXPECT_EQ(messages[0].wParam, 1034u);
    // The expected seek is 12:00 that day as local epoch seconds. It may miss by one pixel's worth
    // of seconds plus one, since the click picks a pixel rather than an exact second, but it must
    // equal TimeOfSecond at the cursor the click set.
    const std::int64_t local = SystemTimeToTime64(makeTime(2015, 6, 1, 12, 0, 0), TRUE);
    const double perPixel = 86400.0 / (content.right - content.left);
    EXPECT_NEAR(static_cast<double>(messages[0].lParam), static_cast<double>(local), perPixel + 1);
    EXPECT_EQ(messages[0].lParam,
              m_timeline->TimeOfSecond(m_timeline->GetTimeScale().GetCurTime()));
}

TEST_F(TimelineTest, SeekTimesAreLocalAndNotCutTo32Bits)
{
    struct Case {
        SYSTEMTIME day;
        double second;
        SYSTEMTIME expected;
    };

    // 43200.9 still gives 12:00:00, so TimeOfSecond drops fractions where the cursor text rounds
    // them. 2040 lies beyond 2^31 seconds after 1970.
    const Case cases[] = {
            {makeTime(2015, 6, 1, 0, 0, 0), 43200, makeTime(2015, 6, 1, 12, 0, 0)},
            {makeTime(2015, 6, 1, 0, 0, 0), 43200.9, makeTime(2015, 6, 1, 12, 0, 0)},
            {makeTime(2040, 1, 1, 0, 0, 0), 3600, makeTime(2040, 1, 1, 1, 0, 0)},
    };
    for (const Case &c : cases) {
        m_list = {makeGroup(c.day, 1000, 0)};
        // Each case starts from empty rows, so its own group sets the loaded day.
        m_timeline->ClearCells();
        m_timeline->LoadGroups();
        EXPECT_EQ(m_timeline->TimeOfSecond(c.second), SystemTimeToTime64(c.expected, TRUE));
    }
    // The last case left 1 January 2040 loaded; 01:00 that day must stay above 2^31, so the value
    // is not cut to 32 bits.
    EXPECT_GT(m_timeline->TimeOfSecond(3600), std::int64_t{1} << 31);
}

TEST_F(TimelineTest, GroupsLoadOnAWorkerWhileTheWindowPaints)
{
    for (int i = 0; i < 200; ++i) {
        // Hour i / 10 and minute (i % 10) * 6, so 200 five-minute groups fall every six minutes
        // from 00:00 to 19:54, with alarms cycling 0, 1, 2.
        m_list.push_back(makeGroup(makeTime(2015, 6, 1, i / 10, (i % 10) * 6, 0), 300000, i % 3));
    }
    // A worker calls LoadGroups 20 times while this thread renders 20 frames. Because loads add
    // without clearing, the rows must end with exactly 20 × 200 cells, none lost to the concurrent
    // painting.
    std::thread worker([this] {
        for (int round = 0; round < 20; ++round) {
            m_timeline->LoadGroups();
        }
    });
    for (int frame = 0; frame < 20; ++frame) {
        m_timeline->RenderImage();
    }
    worker.join();
    EXPECT_EQ(m_timeline->GetSummaryRow().GetCells().size(), 20u * 200u);
    EXPECT_EQ(m_timeline->GetChannelRow(3)->GetCells().size(), 20u * 200u);
}

// The 700x240 template is shown and rendered once in the constructor, so GetContentRect and
// GetCaptionRect have a layout before any test reads them.
class TemplateTest : public ::testing::Test {
protected:
    TemplateTest()
    {
        CPathManager::ResetGlobal(ProgramFolder());
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        m_template.resize(700, 240);
        m_template.show();
        m_template.RenderImage(); // lays the window out
    }

    static QUILLON_EVENTINFO event(const SYSTEMTIME &at)
    {
        QUILLON_EVENTINFO e = {};
        e.stTime = at;
        e.nEventCode = 1001;
        return e;
    }

    // The topmost row where the column differs between the two pictures (-1: none).
    static int firstDifferentRow(const QImage &a, const QImage &b, int x)
    {
        // Scans column x from the top and expects both pictures to have the same height.
        for (int y = 0; y < a.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                return y;
            }
        }
        return -1;
    }

    CWndCurveTemplate m_template;
};

TEST_F(TemplateTest, ExampleValuesStayInTheirCurvesRanges)
{
    struct Range {
        int minimum;
        int maximum;
    };

    // Value ranges for curves 0 to 5; curves 6 and 7 are checked as trends instead. Every curve
    // has 100 points 864 s apart, and 100 × 864 = 86400 covers the day.
    const Range ranges[] = {{0, 8}, {16, 30}, {200, 239}, {0, 9}, {0, 7999}, {0, 39}};
    m_template.SetEvents(nullptr);
    std::vector<DRAW_POINT> before;
    for (int c = 0; c < CWndCurveTemplate::kCurveCount; ++c) {
        SCOPED_TRACE(c);
        const std::vector<DRAW_POINT> points = m_template.GetCurve(c)->GetPoints();
        ASSERT_EQ(points.size(), 100u);
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].nTime, static_cast<std::int32_t>(i * 864));
            if (c < 6) {
                EXPECT_GE(points[i].nValue, ranges[c].minimum);
                EXPECT_LE(points[i].nValue, ranges[c].maximum);
            } else if (c == 6) { // falls from 4500
                // Curve 6 never rises and drops less than 40 a point on average: point i stays
                // above 4500 − 40(i + 1). Curve 7 never falls and rises less than 20 a point.
                EXPECT_LE(points[i].nValue, i == 0 ? 4500 : points[i - 1].nValue);
                EXPECT_GT(points[i].nValue, 4500 - 40 * static_cast<int>(i + 1));
            } else { // climbs from 2000
                EXPECT_GE(points[i].nValue, i == 0 ? 2000 : points[i - 1].nValue);
                EXPECT_LT(points[i].nValue, 2000 + 20 * static_cast<int>(i + 1));
            }
        }
    }
    before = m_template.GetCurve(4)->GetPoints();
    // A new list: the old values go, new ones are drawn on from the generator.
    m_template.SetEvents(nullptr);
    const std::vector<DRAW_POINT> after = m_template.GetCurve(4)->GetPoints();
    ASSERT_EQ(after.size(), 100u);
    // changed stays true once any point differs, so a single changed value out of 100 is enough.
    bool changed = false;
    for (std::size_t i = 0; i < after.size(); ++i) {
        changed = changed || after[i].nValue != before[i].nValue;
    }
    EXPECT_TRUE(changed);
    // Indexes past the last curve and below zero both give null.
    EXPECT_EQ(m_template.GetCurve(8), nullptr);
    EXPECT_EQ(m_template.GetCurve(-1), nullptr);
}

TEST_F(TemplateTest, PagesShowTheirCurveAndMadeUpValuesSaySo)
{
    struct Case {
        int page;
        int curve; // -1: the events chart or nothing
        bool caption;
    };

    // Pages 2004 and 2005 show curves 0 and 1, 3001 shows curve 1 again, 3002 shows curve 2, and
    // 4001 to 4005 show curves 3 to 7. Each of these has the made-up-values caption; the other
    // pages show neither.
    const Case cases[] = {
            {2000, -1, false}, {2001, -1, false}, {2002, -1, false}, {2003, -1, false},
            {2004, 0, true},   {2005, 1, true},   {3001, 1, true},   {3002, 2, true},
            {4001, 3, true},   {4002, 4, true},   {4003, 5, true},   {4004, 6, true},
            {4005, 7, true},   {4006, -1, false}, {0, -1, false},    {-1, -1, false},
    };
    m_template.SetEvents(nullptr);
    // The blank reference is page 2002, which has no curve and is not the events page, rendered
    // once with this test's example values.
    const QImage blank = [this] {
        m_template.SetPage(2002);
        return m_template.RenderImage();
    }();
    const RECT content = m_template.GetContentRect();
    // The caption's background colour, probed 3 px inside its left edge at mid height.
    const QRgb fill = tsr::ColorFromRef(0xD7F4FF).rgb();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(CWndCurveTemplate::CurveOfPage(c.page), c.curve);
        m_template.SetPage(c.page);
        const QImage image = m_template.RenderImage();
        const RECT caption = m_template.GetCaptionRect();
        // A page has a caption exactly when the caption rect has width; the other pages get an
        // empty rect.
        EXPECT_EQ(caption.right > caption.left, c.caption);
        if (c.caption) {
            // The caption is painted inside the content, over the curve.
            EXPECT_GE(caption.left, content.left);
            EXPECT_LE(caption.right, content.right);
            EXPECT_EQ(image.pixel(caption.left + 3, (caption.top + caption.bottom) / 2), fill);
            EXPECT_NE(image, blank);
        }
        // Pages without a curve must render exactly like the blank page, except the events page,
        // which also maps to −1 but draws its chart.
        if (c.curve < 0 && !CWndCurveTemplate::IsEventsPage(c.page)) {
            EXPECT_EQ(image, blank); // nothing drawn
        }
    }
    // Pages 2005 and 3001 both map to curve 1, so they must render pixel for pixel the same.
    m_template.SetPage(2005);
    const QImage page2005 = m_template.RenderImage();
    m_template.SetPage(3001);
    EXPECT_EQ(m_template.RenderImage(), page2005);
    m_template.SetPage(4005);
    EXPECT_TRUE(m_template.RenderImage().save(QStringLiteral("/tmp/g2-template-curve.png")));
}

TEST_F(TemplateTest, EventsOfTheDayAreStaggeredByTheirPlaceInTheList)
{
    m_template.SetPage(CWndCurveTemplate::kEventsPage);
    m_template.SetEventDay(2015, 6, 1);
    m_template.SetEvents(nullptr);
    const QImage none = m_template.RenderImage();
    const RECT c = m_template.GetContentRect();
    // The grid: nine grey lines from the bottom up.
    const QRgb grey = tsr::ColorFromRef(CWndCurveTemplate::kGridColour).rgb();
    // The loop checks the eight inner lines at c.bottom − m·height/9, at the middle column.
    for (int m = 1; m < 9; ++m) {
        EXPECT_EQ(none.pixel((c.left + c.right) / 2, c.bottom - m * (c.bottom - c.top) / 9), grey)
                << m;
    }
    // The probed column lies 11 px right of noon, where the noon mark must fall. step is the
    // stagger, (height − 22) / 20, and middle is the content's vertical centre.
    const int x = ValueToX(c, 43200, 0, 86400) + 11;
    const int step = (c.bottom - c.top - 22) / 20;
    const int middle = (c.top + c.bottom) / 2;
    const SYSTEMTIME noon = makeTime(2015, 6, 1, 12, 0, 0);
    const SYSTEMTIME otherDay = makeTime(2015, 6, 2, 12, 0, 0);

    struct Case {
        const char *name;
        std::vector<QUILLON_EVENTINFO> events;
        int top; // first row of the mark at noon, -1: no mark
    };

    // The expected top of the noon mark depends on the event's place in the whole list, counting
    // other days' events that draw nothing here. Place 0 gives middle − 22, place 1 gives middle −
    // step − 22, and place 2 gives middle + 2·step − 22. An event on another day only leaves the
    // column untouched.
    const Case cases[] = {
            {"first", {event(noon)}, middle - 22},
            {"after another day's event", {event(otherDay), event(noon)}, middle - step - 22},
            {"third", {event(otherDay), event(otherDay), event(noon)}, middle + 2 * step - 22},
            {"another day only", {event(otherDay)}, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        m_template.SetEvents(&k.events);
        const QImage image = m_template.RenderImage();
        // The first row that differs from the empty chart is the top of the mark; tops within 2 px
        // are accepted.
        const int top = firstDifferentRow(none, image, x);
        if (k.top < 0) {
            EXPECT_EQ(top, -1);
        } else {
            EXPECT_NEAR(top, k.top, 2);
        }
    }
    const std::vector<QUILLON_EVENTINFO> shot = {event(makeTime(2015, 6, 1, 3, 0, 0)),
                                                 event(makeTime(2015, 6, 1, 8, 30, 0)), event(noon),
                                                 event(makeTime(2015, 6, 1, 18, 0, 0))};
    m_template.SetEvents(&shot);
    EXPECT_TRUE(m_template.RenderImage().save(QStringLiteral("/tmp/g2-template-events.png")));
}

TEST_F(TemplateTest, FileInfoGivesTheStart)
{
    QUILLON_FILEINFO info = {};
    info.stStart = makeTime(2015, 6, 1, 1, 2, 3);
    m_template.SetFileInfo(&info);
    // 01:02:03 is 3600 + 120 + 3 = 3723 s into the day.
    EXPECT_EQ(m_template.GetStartSecond(), 3723);
    EXPECT_EQ(m_template.GetStartTime().wYear, 2015);
    // Passing null keeps the last start rather than clearing it.
    m_template.SetFileInfo(nullptr);
    EXPECT_EQ(m_template.GetStartSecond(), 3723);
}

} // namespace
