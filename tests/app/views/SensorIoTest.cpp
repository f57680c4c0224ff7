// The G-sensor curve and the input/output rows: the sensor's point thinning, days and markers,
// the rows' names, slider ranges, pulses and trimming, and the pixels both windows paint.
#include "CPathManager.h"
#include "CWndIO.h"
#include "CWndPickerSlider.h"
#include "CWndSensor.h"
#include "quillon.h"
#include "ui_color.h"
#include "ui_test_support.h"
#include "utilities.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using tsr::test::ProgramFolder;

// Delivers only this window's posted UiMessageEvent messages, and does so at once, so that a
// message posted by a child widget, such as a slider press, takes effect before the next
// assertion.
void deliverEvents(QObject *receiver)
{
    QCoreApplication::sendPostedEvents(receiver, tsr::UiMessageEvent::EventType());
}

SYSTEMTIME date(int year, int month, int day)
{
    // The zero-initialised structure leaves hour, minute, second and milliseconds at zero, so
    // every date built here is that day's midnight.
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    return st;
}

std::int64_t dayKey(int year, int month, int day)
{
    // The day's key is a 64-bit count of seconds. Every frame time in the sensor tests is built on
    // it, and the sensor files each sample under such a key.
    return SystemTimeToTime64(date(year, month, day), FALSE);
}

// Whether a pixel within `slack` of (x, y) has the colour.
bool colourNear(const QImage &image, int x, int y, COLORREF colour, int slack = 2)
{
    // Scans a square of (2 * slack + 1) pixels on each side, so the default slack of 2 checks 25
    // pixels. Any pixel within a tolerance of 40 of the wanted colour counts as a match.
    const QRgb want = tsr::ColorFromRef(colour).rgb();
    for (int dy = -slack; dy <= slack; ++dy) {
        for (int dx = -slack; dx <= slack; ++dx) {
            const int px = x + dx;
            const int py = y + dy;
            // Pixels outside the image are skipped rather than clamped, so a probe near a border
            // only looks at the part of the square that exists.
            if (px >= 0 && py >= 0 && px < image.width() && py < image.height() &&
                tsr::test::Near(image.pixel(px, py), want, 40)) {
                return true;
            }
        }
    }
    return false;
}

// The base constructor runs before the derived fixture's window members are built, so the global
// path manager already points at the program folder when each window is constructed.
class ThemedSensorTest : public ::testing::Test {
protected:
    ThemedSensorTest() { CPathManager::ResetGlobal(ProgramFolder()); }
};

// ---------------------------------------------------------------------------------------------
// G-sensor curve

class SensorTest : public ThemedSensorTest {
protected:
    // Every sensor test starts from a 900 × 260 window that is shown and has 2024-03-10 as its
    // shown day. Samples of other days therefore exercise the not-shown path.
    SensorTest()
    {
        m_sensor.SetLeftMargin(90);
        m_sensor.resize(900, 260);
        m_sensor.show();
        const SYSTEMTIME day = date(2024, 3, 10);
        m_sensor.SetDay(&day);
    }

    // The frame time of a second of a day.
    static std::uint64_t at(std::int64_t day, std::int64_t second)
    {
        // Frame times are microseconds since the key's epoch. For example, second 3600 of the day
        // gives (day + 3600) × 1,000,000. A sub-second offset can be added on top, as one test
        // does with 999999.
        return static_cast<std::uint64_t>(day + second) * 1000000;
    }

    // Copies one axis of one stored day as (second, value) pairs. The axes are 0 for X, 1 for Y
    // and 2 for Z. Using at() makes a missing day throw and fail the test instead of reading out
    // of range.
    std::vector<std::pair<int, int>> axis(std::size_t day, int index) const
    {
        std::vector<std::pair<int, int>> out;
        for (const DRAW_POINT &p : m_sensor.GetDays().at(day).axes[index]) {
            out.emplace_back(p.nTime, p.nValue);
        }
        return out;
    }

    QImage picture()
    {
        // The zoom tip is hidden before grabbing so it cannot cover the curve. The RGB32
        // conversion makes pixel() return values that compare directly with ColorFromRef colours.
        m_sensor.HideZoomTip();
        return m_sensor.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    CWndSensor m_sensor;
};

TEST_F(SensorTest, PointsAreThinnedPerSecondAndAlongFlatRuns)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> samples; // (second, value)
        std::vector<std::pair<int, int>> kept;
    };

    // These cases pin down the thinning. A sample in the same or an earlier second than the last
    // kept point is dropped. Three or more samples that stay within one of each other collapse
    // into two points, the first one and one at the run's last second. A change of two keeps every
    // point, as does a pair of close values that follows a far one.
    const Case cases[] = {
            {"same second dropped", {{5, 10}, {5, 500}}, {{5, 10}}},
            {"back in time dropped", {{5, 10}, {4, 500}, {6, 20}}, {{5, 10}, {6, 20}}},
            {"flat run stretched", {{1, 100}, {2, 101}, {3, 100}}, {{1, 100}, {3, 101}}},
            {"long flat run", {{1, 0}, {2, 0}, {3, 1}, {4, -1}, {9, 0}}, {{1, 0}, {9, 0}}},
            {"a step of two grows", {{1, 100}, {2, 100}, {3, 102}}, {{1, 100}, {2, 100}, {3, 102}}},
            {"one near neighbour only", {{1, 0}, {2, 50}, {3, 51}}, {{1, 0}, {2, 50}, {3, 51}}},
            {"from midnight to the last second", {{0, 7}, {86399, -7}}, {{0, 7}, {86399, -7}}},
    };
    const std::int64_t day = dayKey(2024, 3, 10);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_sensor.Clear();
        for (const auto &[second, value] : c.samples) {
            // Y gets the negated value and Z twice the value, so the three axes get different
            // values at the same seconds. The loop below checks only that their seconds match.
            m_sensor.AddSample(at(day, second), value, -value, value * 2);
        }
        // Every case's samples fall on the shown day, so exactly one day entry must exist after
        // Clear and the refill.
        ASSERT_EQ(m_sensor.GetDays().size(), 1u);
        EXPECT_EQ(axis(0, 0), c.kept);
        // The three axes share their seconds; Y runs opposite, Z twice as far.
        ASSERT_EQ(axis(0, 1).size(), c.kept.size());
        for (std::size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(axis(0, 1)[i].first, c.kept[i].first);
        }
    }
}

TEST_F(SensorTest, SamplesAreFiledUnderTheirDay)
{
    const std::int64_t shown = dayKey(2024, 3, 10);
    const std::int64_t next = dayKey(2024, 3, 11);
    // The fixture's SetDay has already made the shown day's key equal the midnight key of
    // 2024-03-10.
    EXPECT_EQ(m_sensor.GetShownDayKey(), shown);
    // Microseconds within the second are cut off.
    m_sensor.AddSample(at(shown, 3600) + 999999, 10, 20, 30);
    // 999999 µs past second 3600 is still filed at second 3600, so the fraction is truncated, not
    // rounded.
    EXPECT_EQ(m_sensor.GetLatest(0).nTime, 3600);
    EXPECT_EQ(m_sensor.GetLatest(2).nValue, 30);
    // The next day: a day of its own, no markers.
    m_sensor.AddSample(at(next, 5), 1, 2, 3);
    // The sample of 2024-03-11 opens a second day entry. Because that day is not the shown one,
    // GetLatest reports nTime -1 on every axis.
    ASSERT_EQ(m_sensor.GetDays().size(), 2u);
    EXPECT_EQ(m_sensor.GetDays()[1].nDay, next);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_sensor.GetLatest(i).nTime, -1);
    }
    // Back on the shown day: the markers return and the first day grows.
    m_sensor.AddSample(at(shown, 3700), 500, 20, 30);
    // A new sample on the shown day brings the markers back. X now holds two points (3600 and
    // 3700, values 10 and 500), while the other day still holds one.
    EXPECT_EQ(m_sensor.GetLatest(1).nTime, 3700);
    EXPECT_EQ(axis(0, 0).size(), 2u);
    EXPECT_EQ(axis(1, 0).size(), 1u);
    // Axis indices outside 0..2 also report nTime -1 rather than failing.
    EXPECT_EQ(m_sensor.GetLatest(-1).nTime, -1);
    EXPECT_EQ(m_sensor.GetLatest(3).nTime, -1);

    // The same date again keeps every day; another date clears them all.
    SYSTEMTIME again = date(2024, 3, 10);
    // The hour is set to 17 to show that only the date counts. The days are kept and the shown day
    // comes back with hour 0.
    again.wHour = 17;
    m_sensor.SetDay(&again);
    EXPECT_EQ(m_sensor.GetDays().size(), 2u);
    EXPECT_EQ(m_sensor.GetShownDay().wHour, 0);
    const SYSTEMTIME other = date(2024, 3, 11);
    m_sensor.SetDay(&other);
    EXPECT_TRUE(m_sensor.GetDays().empty());
    EXPECT_EQ(m_sensor.GetShownDayKey(), next);
    // A null day pointer leaves the shown day as it was.
    m_sensor.SetDay(nullptr);
    EXPECT_EQ(m_sensor.GetShownDayKey(), next);

    // Days past 2038 keep their place: the day key is 64-bit.
    const SYSTEMTIME late = date(2110, 6, 1);
    m_sensor.SetDay(&late);
    const std::int64_t lateKey = dayKey(2110, 6, 1);
    // Guards the case itself: the 2110 key must exceed 32 bits, or the check below would prove
    // nothing about 64-bit keys.
    ASSERT_GT(lateKey, std::int64_t{0xFFFFFFFF});
    m_sensor.AddSample(at(lateKey, 86399), 1, 1, 1);
    ASSERT_EQ(m_sensor.GetDays().size(), 1u);
    EXPECT_EQ(m_sensor.GetDays()[0].nDay, lateKey);
    EXPECT_EQ(m_sensor.GetLatest(0).nTime, 86399);
}

TEST_F(SensorTest, CursorTextShowsTheShownDay)
{
    m_sensor.RenderImage();
    const RECT plot = m_sensor.GetPlotRect();
    QTest::mouseClick(&m_sensor, Qt::LeftButton, Qt::NoModifier,
                      QPoint((plot.left + plot.right) / 2, 120));
    const int time = m_sensor.GetTimeScale().GetCurTime();
    // The cursor text is the shown date followed by the cursor's time of day. After the date
    // changes, the same cursor time gets the new date prefix.
    EXPECT_EQ(m_sensor.CursorText(),
              QStringLiteral("2024-03-10 ") + CDrawTimeScale::FormatTime(time));
    const SYSTEMTIME other = date(2023, 12, 31);
    m_sensor.SetDay(&other);
    EXPECT_EQ(m_sensor.CursorText(),
              QStringLiteral("2023-12-31 ") + CDrawTimeScale::FormatTime(time));
}

TEST_F(SensorTest, SeriesIsDrawnThroughItsPixels)
{
    const std::int64_t day = dayKey(2024, 3, 10);
    // X at +1 g from 06:00 to 18:00; Y rising from -1 g to +1 g over the same hours; Z at -2 g.
    for (int minute = 0; minute <= 720; minute += 10) {
        // Samples come every 10 minutes from 06:00 to 18:00, 73 in all. Y rises by 2048/720 per
        // minute: minute 360 (12:00) gives 0, and minute 540 (15:00) gives -1024 + 1536 = 512.
        m_sensor.AddSample(at(day, 6 * 3600 + minute * 60), 1024, -1024 + minute * 2048 / 720,
                           -2048);
    }
    const QImage image = picture();
    const RECT c = m_sensor.GetContentRect();
    // Maps a second of the day linearly over the content width, with 86400 s spanning the full
    // width.
    auto xAt = [&](double second) {
        return c.left + static_cast<int>(second * (c.right - c.left) / 86400);
    };
    auto yAt = [&](int value) { return CWndSensor::ValueToY(value, c.top, c.bottom); };
    const COLORREF x = CWndSensor::kAxisColours[0];
    const COLORREF y = CWndSensor::kAxisColours[1];
    const COLORREF z = CWndSensor::kAxisColours[2];
    // +1 g halfway up the upper half, -2 g on the bottom edge.
    EXPECT_EQ(yAt(1024), (c.top + c.bottom) / 2 - (c.bottom - c.top) / 4);
    // ±2048 reach the content edges, so the scale is 2048 per half height. Z at -2048 is therefore
    // probed one pixel inside the bottom edge with a slack of 1.
    EXPECT_EQ(yAt(-2048), c.bottom);
    EXPECT_EQ(yAt(2048), c.top);
    EXPECT_TRUE(colourNear(image, xAt(9 * 3600), yAt(1024), x));
    EXPECT_TRUE(colourNear(image, xAt(12 * 3600), yAt(0), y));
    EXPECT_TRUE(colourNear(image, xAt(15 * 3600), yAt(512), y));
    EXPECT_TRUE(colourNear(image, xAt(10 * 3600), c.bottom - 1, z, 1));
    // Nothing before the first sample, and no Y far off its line.
    EXPECT_FALSE(colourNear(image, xAt(3 * 3600), yAt(1024), x, 4));
    // At noon Y is at 0. A slack-4 probe around 800 must find no Y colour, which rules out a line
    // drawn far from its place.
    EXPECT_FALSE(colourNear(image, xAt(12 * 3600), yAt(800), y, 4));
    // The latest sample of X carries the marker.
    EXPECT_TRUE(colourNear(image, xAt(18 * 3600), yAt(1024), CWndSensor::kMarkerColour, 1));

    // A sample of another day is kept but neither drawn nor marked.
    m_sensor.AddSample(at(dayKey(2024, 3, 11), 20 * 3600), 1024, 1024, 1024);
    // The new sample of 2024-03-11 hides the markers (GetLatest gives -1 off the shown day), and
    // its 20:00 point is not drawn. The shown day's line must survive the redraw.
    const QImage other = picture();
    EXPECT_FALSE(colourNear(other, xAt(18 * 3600), yAt(1024), CWndSensor::kMarkerColour, 3));
    EXPECT_FALSE(colourNear(other, xAt(20 * 3600), yAt(1024), x, 4));
    EXPECT_TRUE(colourNear(other, xAt(9 * 3600), yAt(1024), x));
}

TEST_F(SensorTest, MarkerNearTheRightEdgeIsLeftOut)
{
    const std::int64_t day = dayKey(2024, 3, 10);
    m_sensor.AddSample(at(day, 80000), 0, 0, 0);
    m_sensor.AddSample(at(day, 86399), 1024, 1024, 1024);
    const QImage image = picture();
    const RECT c = m_sensor.GetContentRect();
    const int y = CWndSensor::ValueToY(1024, c.top, c.bottom);
    const int xLast = c.left + static_cast<int>(86399.0 * (c.right - c.left) / 86400);
    // Makes sure the last point really lies within 10 pixels of the right edge. That is the only
    // situation in which the test expects the marker to be left out.
    ASSERT_GE(xLast + 10, c.right);
    EXPECT_FALSE(colourNear(image, xLast - 2, y, CWndSensor::kMarkerColour, 4));
}

TEST_F(SensorTest, ZoomedViewRunsLinesToTheEdges)
{
    const std::int64_t day = dayKey(2024, 3, 10);
    // Flat at +1 g from 01:00 to 23:00 (stretched to two points): a zoomed view round noon
    // holds no point, yet the line crosses it from edge to edge.
    for (int hour = 1; hour <= 23; ++hour) {
        // All 23 hourly X samples equal 1024, so thinning keeps only the 01:00 and 23:00 points.
        // The assertion below confirms this.
        m_sensor.AddSample(at(day, hour * 3600), 1024, 0, 0);
    }
    ASSERT_EQ(m_sensor.GetDays()[0].axes[0].size(), 2u);
    m_sensor.RenderImage();
    const RECT plot = m_sensor.GetPlotRect();
    // The click sets the cursor at mid-plot. The wheel steps (angle delta +120) are then sent
    // until the time scale's level is 4 or less, which zooms the view around noon.
    QTest::mouseClick(&m_sensor, Qt::LeftButton, Qt::NoModifier,
                      QPoint((plot.left + plot.right) / 2, 120));
    while (m_sensor.GetTimeScale().GetLevel() > 4) {
        QWheelEvent e(QPointF(5, 5), QPointF(m_sensor.mapToGlobal(QPoint(5, 5))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&m_sensor, &e);
    }
    // Both view edges must fall strictly between the two stored points, so no point is visible.
    // Any X colour found must therefore come from a line segment crossing the view.
    ASSERT_LT(m_sensor.GetTimeScale().GetViewEnd(), 23 * 3600);
    ASSERT_GT(m_sensor.GetTimeScale().GetViewStart(), 3600);
    const QImage image = picture();
    const RECT c = m_sensor.GetContentRect();
    const int y = CWndSensor::ValueToY(1024, c.top, c.bottom);
    // Probes three pixels in from the left edge, the middle, and three pixels in from the right
    // edge, all at the +1 g height.
    for (int x : {c.left + 3, (c.left + c.right) / 2, c.right - 3}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(colourNear(image, x, y, CWndSensor::kAxisColours[0]));
    }
}

TEST_F(SensorTest, ScreenshotOfADay)
{
    const std::int64_t day = dayKey(2024, 3, 10);
    for (int s = 7 * 3600; s <= 19 * 3600; s += 20) {
        // t advances one radian every 1800 s, so the mixed sines give a wavy X, a Y around -600
        // and a Z around +1 g over 07:00..19:00. Samples come every 20 s.
        const double t = s / 1800.0;
        m_sensor.AddSample(at(day, s), static_cast<int>(300 * std::sin(t) + 120 * std::sin(t * 7)),
                           static_cast<int>(-600 + 250 * std::cos(t * 1.7)),
                           static_cast<int>(1024 + 180 * std::sin(t * 3.1)));
    }
    m_sensor.RenderImage();
    const RECT plot = m_sensor.GetPlotRect();
    QTest::mouseClick(&m_sensor, Qt::LeftButton, Qt::NoModifier,
                      QPoint(plot.left + (plot.right - plot.left) * 13 / 24, 120));
    // Only the save result is checked. The picture itself is written out for inspection.
    EXPECT_TRUE(m_sensor.grab().toImage().save(QStringLiteral("/tmp/g1-sensor.png")));
}

// ---------------------------------------------------------------------------------------------
// Input/output rows

// Opens the row scrolling to the tests.
class IoRows : public CWndIO {
public:
    using CWndIO::OnRowScroll;
};

class IoTest : public ThemedSensorTest {
protected:
    // The window is shown at 900 × 260 so that grabs and content rectangles have a real size.
    IoTest()
    {
        m_io.resize(900, 260);
        m_io.show();
    }

    // llBegin is the frame time, in µs, of the recording's start second. Later, a state at llBegin
    // + 2.5 s lands two seconds after the start second.
    static QUILLON_FILEINFO fileInfo(int year, int month, int day, int hour, int minute, int second,
                                     std::int64_t beginUs)
    {
        QUILLON_FILEINFO info = {};
        info.stStart = date(year, month, day);
        info.stStart.wHour = static_cast<WORD>(hour);
        info.stStart.wMinute = static_cast<WORD>(minute);
        info.stStart.wSecond = static_cast<WORD>(second);
        info.llBegin = beginUs;
        return info;
    }

    static QUILLON_IONAME names(int count)
    {
        QUILLON_IONAME n = {};
        n.nCount = count;
        // All 16 names are always filled with In1..In16 whatever the count. This lets the tests
        // see which lanes take the given names and which keep their defaults.
        for (int i = 0; i < 16; ++i) {
            std::snprintf(n.szName[i], sizeof n.szName[i], "In%d", i + 1);
        }
        return n;
    }

    // Lists a lane's pulse seconds in stored order, so tests can check both what was kept and its
    // order.
    std::vector<std::int32_t> seconds(int lane) const
    {
        std::vector<std::int32_t> out;
        for (const DRAW_PULSE &p : m_io.GetLane(lane).GetPulses()) {
            out.push_back(p.nTime);
        }
        return out;
    }

    IoRows m_io;
};

TEST_F(IoTest, NamesSetRowsAndTheRowSlider)
{
    struct Case {
        const char *name;
        int count;
        int rows;
        bool slider;
        int max;
        double ratio;
        const char *lastName; // of lane 15
    };

    // The expected table: rows follow the count for 1..16 and otherwise stay 4. The slider shows
    // above four names. Its maximum is one and a half times the count, rounded down (5 gives 7),
    // held at the int maximum. Its thumb ratio is four over the count, kept within 0.01..0.99 (8
    // gives 0.5).
    const Case cases[] = {
            {"eight", 8, 8, true, 12, 0.5, "I/O_16"},
            {"five", 5, 5, true, 7, 0.8, "I/O_16"},
            {"four", 4, 4, false, 6, 0.99, "I/O_16"},
            {"one", 1, 1, false, 1, 0.99, "I/O_16"},
            {"sixteen", 16, 16, true, 24, 0.25, "In16"},
            // More than the record holds: sixteen names, the row count stays.
            {"twenty", 20, 4, true, 30, 0.2, "In16"},
            {"huge", 0x7FFFFFFF, 4, true, 0x7FFFFFFF, 0.01, "In16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh window, so no row count or slider state carries over from the
        // previous case.
        IoRows io;
        const QUILLON_IONAME n = names(c.count);
        io.SetIONames(&n);
        EXPECT_EQ(io.GetRowCount(), c.rows);
        EXPECT_EQ(io.IsRowSliderShown() != FALSE, c.slider);
        EXPECT_EQ(io.GetRowSlider()->GetMin(), 0);
        EXPECT_EQ(io.GetRowSlider()->GetMax(), c.max);
        EXPECT_NEAR(io.GetRowSlider()->GetThumbRatio(), c.ratio, 1e-9);
        EXPECT_EQ(io.GetLane(0).GetName(), "In1");
        // Lane 15 takes the record's name only when the count reaches 16 or more. Otherwise it
        // keeps its default, I/O_16.
        EXPECT_EQ(io.GetLane(15).GetName(), c.lastName);
    }
    // No names: the defaults stay and no slider.
    for (int count : {0, -1, -2147483647 - 1}) {
        // Zero, negative and minimum-int counts all leave the four default rows and their I/O_n
        // names, with no slider.
        SCOPED_TRACE(count);
        IoRows io;
        const QUILLON_IONAME n = names(count);
        io.SetIONames(&n);
        EXPECT_EQ(io.GetRowCount(), 4);
        EXPECT_FALSE(io.IsRowSliderShown());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(io.GetLane(i).GetName(), QStringLiteral("I/O_%1").arg(i + 1));
        }
    }
    // A name filling its 20 characters without a terminator stays within them.
    QUILLON_IONAME full = names(2);
    // memset fills the whole name buffer without any terminator, so the name must be read with a
    // length limit.
    std::memset(full.szName[0], 'A', sizeof full.szName[0]);
    m_io.SetIONames(&full);
    EXPECT_EQ(m_io.GetLane(0).GetName(), QString(20, QLatin1Char('A')));
    // A null names pointer keeps the previous two rows.
    m_io.SetIONames(nullptr);
    EXPECT_EQ(m_io.GetRowCount(), 2);
}

TEST_F(IoTest, RowSliderPicksTheTopRow)
{
    // With eight names and four visible rows, the top row can range over 0..4.
    const QUILLON_IONAME n = names(8);
    m_io.SetIONames(&n);

    struct Case {
        int pos;
        int first;
    };

    // From 4 up the last four rows stay; an out-of-range position changes nothing.
    const Case cases[] = {{0, 0},  {1, 1}, {3, 3},  {4, 4}, {5, 4},  {8, 4},
                          {12, 4}, {2, 2}, {-1, 2}, {0, 0}, {100, 4}};
    // The cases run in order on one window, so each expectation depends on the one before.
    // Positions 0..3 pick that row, 4..12 and 100 give 4, and -1 leaves the previous row (2) in
    // place.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pos);
        m_io.OnRowScroll(c.pos);
        EXPECT_EQ(m_io.GetFirstRow(), c.first);
    }
    // A press at the slider's bottom end goes through the window's message.
    m_io.OnRowScroll(0);
    // Rendering lays out and shows the slider. The click needs it visible, as asserted below.
    m_io.RenderImage();
    CWndPickerSlider *slider = m_io.GetRowSlider();
    ASSERT_TRUE(slider->isVisible());
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
                      QPoint(slider->width() / 2, slider->height() - 1));
    // The press reaches the window as a posted message, so the top row changes only after the
    // posted events are delivered.
    deliverEvents(&m_io);
    EXPECT_EQ(m_io.GetFirstRow(), 4);
    // Fewer names than the top row: the top row comes back into the list.
    const QUILLON_IONAME two = names(2);
    m_io.SetIONames(&two);
    // Setting two names while the top row is 4 pulls it back to 0. With two rows, no scroll
    // position other than 0 takes effect.
    EXPECT_EQ(m_io.GetFirstRow(), 0);
    m_io.OnRowScroll(1);
    EXPECT_EQ(m_io.GetFirstRow(), 0);
}

TEST_F(IoTest, InputBitsBecomePulsesAtTheirSecond)
{
    const QUILLON_FILEINFO info = fileInfo(2024, 3, 10, 10, 0, 0, 5000000);
    m_io.SetFileInfo(&info);
    // 10:00:00 is 36000 s into the day, and llBegin (5 s) maps to that second.
    EXPECT_EQ(m_io.GetStartSecond(), 36000);
    m_io.AddIOState(5000000, 0xA5, 7);               // the first frame: the start second
    m_io.AddIOState(7500000, 0x00, 0);               // 2.5 s later
    m_io.AddIOState(3000000, 0xFF, 0);               // 2 s before the first frame
    m_io.AddIOState(0x7FFFFFFFFFFFFFFFull, 0xFF, 0); // no place on any day
    // 0xA5 sets bits 0, 2, 5 and 7. Lane n's first pulse takes bit n, and every lane gets one
    // pulse per call. The pulses stay in call order, even for the earlier 35998, and the
    // out-of-range time adds nothing.
    for (int lane = 0; lane < 8; ++lane) {
        SCOPED_TRACE(lane);
        EXPECT_EQ(seconds(lane), (std::vector<std::int32_t>{36000, 36002, 35998}));
        const auto &pulses = m_io.GetLane(lane).GetPulses();
        EXPECT_EQ(pulses[0].bState, (0xA5 >> lane) & 1);
        EXPECT_EQ(pulses[0].nTag, 7);
        EXPECT_EQ(pulses[1].bState, 0);
        EXPECT_EQ(pulses[2].bState, 1);
    }
    // States are one byte wide, so lanes 8..15 never receive a pulse.
    for (int lane = 8; lane < 16; ++lane) {
        EXPECT_TRUE(m_io.GetLane(lane).GetPulses().empty());
    }
    m_io.ClearPulses();
    EXPECT_TRUE(m_io.GetLane(0).GetPulses().empty());
}

TEST_F(IoTest, TrimAfterKeepsTheEveningBeforeASeekPastMidnight)
{
    const QUILLON_FILEINFO info = fileInfo(2024, 3, 10, 23, 59, 50, 0);
    m_io.SetFileInfo(&info);
    for (int i = 0; i < 4; ++i) {
        // Four states 10 s apart, starting from the start second 86390 (23:59:50). The seconds
        // keep counting past 86400 into the next day instead of wrapping to zero.
        m_io.AddIOState(static_cast<std::uint64_t>(i) * 10000000, static_cast<BYTE>(i & 1), 0);
    }
    EXPECT_EQ(seconds(0), (std::vector<std::int32_t>{86390, 86400, 86410, 86420}));
    const std::int64_t nextDay = dayKey(2024, 3, 11);
    // 20 s after llBegin is second 86410 of the start day, which is the next day's midnight plus
    // 10.
    EXPECT_EQ(m_io.FullTimeOf(20000000), nextDay + 10);

    struct Case {
        const char *name;
        std::int64_t time;
        std::vector<std::int32_t> kept;
    };

    const Case cases[] = {
            {"after every pulse", nextDay + 100, {86390, 86400, 86410, 86420}},
            // The second of the day alone (15) would empty the rows here.
            {"past midnight", nextDay + 15, {86390, 86400, 86410}},
            {"exactly midnight", nextDay, {86390, 86400}},
            {"the evening before", nextDay - 5, {86390}},
            {"before every pulse", nextDay - 3600, {}},
    };
    // The trims run in sequence on the same pulses and go from wide to narrow, so each case only
    // removes more. A pulse at exactly the trim time is kept (nextDay keeps 86400).
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_io.TrimAfter(c.time);
        for (int lane = 0; lane < 8; ++lane) {
            EXPECT_EQ(seconds(lane), c.kept);
        }
    }
    // The new state at 86420 (nextDay + 20) lies past nextDay + 19 and is trimmed away. Lane 3 was
    // already emptied by the earlier trims, so it ends empty.
    m_io.AddIOState(30000000, 1, 0);
    m_io.TrimAfter(nextDay + 19);
    EXPECT_TRUE(seconds(3).empty());
}

TEST_F(IoTest, CursorTextShowsTheRecordingsDay)
{
    const QUILLON_FILEINFO info = fileInfo(2024, 3, 10, 8, 0, 0, 0);
    m_io.SetFileInfo(&info);
    // Without a click, the cursor text still carries the date taken from the file information's
    // start.
    const int time = m_io.GetTimeScale().GetCurTime();
    EXPECT_EQ(m_io.CursorText(), QStringLiteral("2024-03-10 ") + CDrawTimeScale::FormatTime(time));
}

TEST_F(IoTest, KnownMaskDrawsPulsesInItsRows)
{
    const QUILLON_FILEINFO info = fileInfo(2024, 3, 10, 6, 0, 0, 0);
    m_io.SetFileInfo(&info);
    const QUILLON_IONAME n = names(8);
    m_io.SetIONames(&n);
    // Rows 0 and 2 on, rows 1 and 3 off, from 06:00 to 18:00; rows 4..7 the other way.
    for (int hour = 0; hour <= 12; ++hour) {
        // 0x55 ^ 0xF0 is 0xA5, binary 10100101, so lanes 0, 2, 5 and 7 are high. The states are
        // written hourly from the 06:00 start up to 18:00.
        m_io.AddIOState(static_cast<std::uint64_t>(hour) * 3600 * 1000000, 0x55 ^ 0xF0, 0);
    }
    auto check = [this](int firstRow) {
        const QImage image = m_io.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const RECT c = m_io.GetContentRect();
        // Four rows share the content height equally. Each row's high and low levels sit 33% of
        // the row's height above and below its middle.
        const double h = (c.bottom - c.top) / 4.0;
        // x is noon, six hours after the first state, and xBefore is 03:00, before any state. The
        // lane is expected to start at the left edge with its first state's level.
        const int x = c.left + static_cast<int>(12.0 * 3600 * (c.right - c.left) / 86400);
        const int xBefore = c.left + static_cast<int>(3.0 * 3600 * (c.right - c.left) / 86400);
        for (int row = 0; row < 4; ++row) {
            SCOPED_TRACE(row);
            const int lane = firstRow + row;
            const bool on = ((0x55 ^ 0xF0) >> lane) & 1;
            const int top = static_cast<int>(c.top + row * h);
            const int bottom = static_cast<int>(c.top + row * h + h);
            const int mid = (top + bottom) / 2;
            const int amplitude = static_cast<int>((bottom - top) * 0.33);
            const int high = mid - amplitude;
            const int low = mid + amplitude;
            // The pulse colour must appear at the expected level and be absent, within a wider
            // slack of 3, from the opposite level.
            EXPECT_TRUE(colourNear(image, x, on ? high : low, 0xFF5705, 1));
            EXPECT_FALSE(colourNear(image, x, on ? low : high, 0xFF5705, 3));
            // The lane runs in from the left edge at its first state.
            EXPECT_TRUE(colourNear(image, xBefore, on ? high : low, 0xFF5705, 1));
        }
    };
    {
        SCOPED_TRACE("rows 1 to 4");
        check(0);
    }
    // Scrolling to 4 shows lanes 4..7 in display rows 0..3, and the same check runs against them.
    m_io.OnRowScroll(4);
    {
        SCOPED_TRACE("rows 5 to 8");
        check(4);
    }
    // A few changes in the evening for the picture.
    const BYTE evening[] = {0x0F, 0x33, 0x3C, 0x00};
    for (int i = 0; i < 4; ++i) {
        m_io.AddIOState(static_cast<std::uint64_t>(13 + i) * 3600 * 1000000, evening[i], 0);
    }
    m_io.RenderImage();
    const RECT plot = m_io.GetPlotRect();
    // The cursor is set at 14/24 of the plot width, and scrolling to row 2 mixes lanes from both
    // halves. Both are for the saved picture only.
    QTest::mouseClick(&m_io, Qt::LeftButton, Qt::NoModifier,
                      QPoint(plot.left + (plot.right - plot.left) * 14 / 24, 120));
    m_io.OnRowScroll(2);
    EXPECT_TRUE(m_io.grab().toImage().save(QStringLiteral("/tmp/g1-io.png")));
}

TEST_F(IoTest, TinyWindowsDrawWithoutFault)
{
    CWndSensor sensor;
    const SYSTEMTIME day = date(2024, 3, 10);
    sensor.SetDay(&day);
    sensor.AddSample(static_cast<std::uint64_t>(dayKey(2024, 3, 10) + 60) * 1000000, 1, 2, 3);
    // Sizes down to zero are rendered for both windows. The test passes only if rendering returns
    // without crashing; nothing is asserted.
    for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(60, 30), QSize(200, 40)}) {
        SCOPED_TRACE(size.width());
        sensor.resize(size);
        m_io.resize(size);
        sensor.RenderImage();
        m_io.RenderImage();
    }
}

} // namespace
