// The image sliders, the day-long curve window and the speed curve: thumb sizes and places,
// positions from the mouse and what the sliders post, layout, zoom, scroll and cursor of the
// curve window, and the speed curve's tops, seconds, trimming and painted line.
#include "CPathManager.h"
#include "CWndCurveBase.h"
#include "CWndPickerSlider.h"
#include "CWndSliderEx.h"
#include "CWndSpeedCurve.h"
#include "quillon.h"
#include "ui_color.h"
#include "ui_test_support.h"
#include "utilities.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using tsr::test::MessageSink;
using tsr::test::Near;
using tsr::test::ProgramFolder;

// Builds a wheel event that carries only a vertical angle delta, with no pixel delta, at a local
// point and at its global match. In these tests +120 is one notch that zooms in or steps a slider
// down, and -120 is the reverse.
void sendWheel(QWidget *widget, int delta, QPoint at = QPoint(5, 5))
{
    QWheelEvent e(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &e);
}

// Flushes only the posted events of the UI message type for this receiver. A PostUiMessage then
// reaches its handler before the next check, with no event loop running.
void deliver(QObject *receiver)
{
    QCoreApplication::sendPostedEvents(receiver, tsr::UiMessageEvent::EventType());
}

bool isRed(QRgb pixel)
{
    // A pixel counts as the curve's red only when red is above 200 and both green and blue are
    // below 80, so pale or greyish pixels never match.
    return qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

// Whether a red pixel of the curve lies within `slack` rows of (x, y).
bool redNear(const QImage &image, int x, int y, int slack = 2)
{
    // Walks rows y - slack to y + slack in column x and skips rows outside the image. The column
    // is not checked, so x must lie inside the image.
    for (int dy = -slack; dy <= slack; ++dy) {
        if (y + dy >= 0 && y + dy < image.height() && isRed(image.pixel(x, y + dy))) {
            return true;
        }
    }
    return false;
}

// The windows read the theme when they are made: the theme manager is set up before them.
class ThemedTest : public ::testing::Test {
protected:
    // The base constructor runs before the members of derived fixtures are built, so m_curve and
    // m_speed find the theme folder already set when they read it.
    ThemedTest() { CPathManager::ResetGlobal(ProgramFolder()); }
};

class SliderTest : public ThemedTest {
protected:
    // Collects what the slider posts to its owner, so the tests can check each message's id,
    // wParam and lParam.
    MessageSink m_sink;
};

// Stored ratios are held in 0.01..0.99: 1.0 and 7.5 become 0.99, while zero, negatives and NaN
// become 0.01. Values inside the range, such as 0.02 or 0.5, are kept as given.
TEST_F(SliderTest, ThumbRatioIsKeptOffBothEnds)
{
    struct Case {
        const char *name;
        double ratio;
        double stored;
    };

    const Case cases[] = {
            {"whole track", 1.0, 0.99}, {"above one", 7.5, 0.99},    {"half", 0.5, 0.5},
            {"just above", 0.99, 0.99}, {"zero", 0.0, 0.01},         {"tiny", 0.00001, 0.01},
            {"negative", -1.0, 0.01},   {"not a number", NAN, 0.01}, {"small", 0.02, 0.02},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new slider for each case, so no ratio carries over from the case before.
        CWndPickerSlider slider;
        slider.SetThumbRatio(c.ratio);
        EXPECT_DOUBLE_EQ(slider.GetThumbRatio(), c.stored);
    }
}

TEST_F(SliderTest, ThumbSizeAndPlace)
{
    struct Case {
        const char *name;
        bool vertical;
        int w, h;
        double ratio;
        int max, pos;
        RECT expected;
    };

    // The thumb is centred on pos * track / max, with a length of track * ratio - 2 but at least
    // 20 pixels across or 50 down, and is then pushed back inside the track. Pos 2 centres on x 4,
    // so 0..20. Pos 99 centres on 198, so 180..200. Vertical pos 2 of 4 centres on 100 with length
    // 98, so 51..149. In a 30-high window a 50-high thumb keeps its bottom at 30 and its top goes
    // to -20.
    const Case cases[] = {
            // A ratio of 1 still leaves the thumb short of the track: 200 * 0.99 - 2.
            {"full ratio at start", false, 200, 10, 1.0, 100, 0, {0, 0, 196, 10}},
            {"full ratio at end", false, 200, 10, 1.0, 100, 100, {4, 0, 200, 10}},
            {"narrow thumb in the middle", false, 200, 10, 0.01, 100, 50, {90, 0, 110, 10}},
            {"narrow thumb held at the left", false, 200, 10, 0.01, 100, 2, {0, 0, 20, 10}},
            {"narrow thumb held at the right", false, 200, 10, 0.01, 100, 99, {180, 0, 200, 10}},
            {"vertical half", true, 8, 200, 0.5, 4, 2, {0, 51, 8, 149}},
            {"vertical minimum height", true, 8, 200, 0.1, 4, 4, {0, 150, 8, 200}},
            {"vertical taller than the window", true, 8, 30, 0.5, 4, 4, {0, -20, 8, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CWndPickerSlider slider;
        slider.SetVertical(c.vertical);
        slider.resize(c.w, c.h);
        slider.SetRange(0, c.max);
        slider.SetThumbRatio(c.ratio);
        slider.SetPos(c.pos);
        const RECT rc = slider.GetThumbRect();
        EXPECT_EQ(rc.left, c.expected.left);
        EXPECT_EQ(rc.top, c.expected.top);
        EXPECT_EQ(rc.right, c.expected.right);
        EXPECT_EQ(rc.bottom, c.expected.bottom);
    }
}

// The track is 200 pixels and the position is at * 100 / 200, truncated, then clamped to 0..100. 5
// gives 2 and 189 gives 94. Within half a thumb of the far end it snaps to the maximum: 10 pixels
// across (190 on) or 25 pixels down (175 on). A window with no width gives 0.
TEST_F(SliderTest, PositionFromThePoint)
{
    struct Case {
        const char *name;
        bool vertical;
        int at;
        int expected;
    };

    // Track 200 pixels, range 0..100, thumb 20 (horizontal) or 50 (vertical) pixels.
    const Case cases[] = {
            {"left end", false, 0, 0},
            {"no snap at the left end", false, 5, 2},
            {"quarter", false, 50, 25},
            {"just outside half a thumb", false, 189, 94},
            {"half a thumb from the end snaps", false, 190, 100},
            {"beyond the right edge", false, 400, 100},
            {"left of the window", false, -30, 0},
            {"vertical middle", true, 100, 50},
            {"vertical half a thumb from the end", true, 175, 100},
            {"vertical just outside", true, 174, 87},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CWndPickerSlider slider;
        slider.SetVertical(c.vertical);
        slider.resize(c.vertical ? 8 : 200, c.vertical ? 200 : 10);
        slider.SetRange(0, 100);
        slider.SetThumbRatio(0.01);
        const QPoint point = c.vertical ? QPoint(4, c.at) : QPoint(c.at, 5);
        EXPECT_EQ(slider.PositionAt(point), c.expected);
    }
    CWndPickerSlider empty;
    empty.resize(0, 10);
    EXPECT_EQ(empty.PositionAt(QPoint(5, 5)), 0);
}

TEST_F(SliderTest, RangeAndPosition)
{
    CWndPickerSlider slider;
    slider.SetRange(0, 10);
    slider.SetPos(7);
    // A range whose minimum is not below its maximum leaves the old range in place.
    slider.SetRange(5, 5); // refused
    slider.SetRange(9, 2); // refused
    EXPECT_EQ(slider.GetMin(), 0);
    EXPECT_EQ(slider.GetMax(), 10);
    // SetPos clamps to the range, and narrowing the range clamps the current position: 8 becomes
    // 4.
    slider.SetPos(50);
    EXPECT_EQ(slider.GetPos(), 10);
    slider.SetPos(-3);
    EXPECT_EQ(slider.GetPos(), 0);
    slider.SetPos(8);
    slider.SetRange(0, 4);
    EXPECT_EQ(slider.GetPos(), 4);
}

TEST_F(SliderTest, MouseAndWheelPostToTheOwner)
{
    QWidget parent;
    auto *slider = new CWndPickerSlider(&parent);
    // 2012 is the control id that comes back as wParam in every posted message.
    slider->Create(tsr::MakeRect(0, 0, 200, 10), &parent, 2012, 0x50000000);
    slider->SetRange(0, 100);
    slider->SetThumbRatio(0.01);
    slider->SetNotify(&m_sink, UM_SLIDER_POS, UM_SLIDER_DRAG);
    // Positions set from code do not notify. Only mouse and wheel input post to the owner.
    slider->SetPos(40); // posts nothing
    EXPECT_TRUE(m_sink.Take().empty());

    // The press posts UM_SLIDER_POS with 50 * 100 / 200 = 25. The move posts UM_SLIDER_DRAG with
    // 50. The release adds nothing, so two messages in all.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, 5));
    QTest::mouseMove(slider, QPoint(100, 5));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(100, 5));
    QTest::mouseMove(slider, QPoint(150, 5)); // released: no drag message
    const auto &messages = m_sink.Take();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, UM_SLIDER_POS);
    EXPECT_EQ(messages[0].wParam, 2012u);
    EXPECT_EQ(messages[0].lParam, 25);
    EXPECT_EQ(messages[1].message, UM_SLIDER_DRAG);
    EXPECT_EQ(messages[1].lParam, 50);
    EXPECT_EQ(slider->GetPos(), 50);
    EXPECT_FALSE(slider->IsDragging());

    m_sink.messages.clear();
    // One notch up lowers the position by one (50 to 49), and each notch down raises it by one.
    // Every step posts UM_SLIDER_POS, so three steps give three messages, the last carrying 51.
    sendWheel(slider, 120);
    EXPECT_EQ(slider->GetPos(), 49);
    sendWheel(slider, -120);
    sendWheel(slider, -120);
    EXPECT_EQ(slider->GetPos(), 51);
    ASSERT_EQ(m_sink.Take().size(), 3u);
    EXPECT_EQ(m_sink.messages.back().message, UM_SLIDER_POS);
    EXPECT_EQ(m_sink.messages.back().lParam, 51);

    // A step out of the range changes nothing and posts nothing.
    m_sink.messages.clear();
    // At 0 a notch up would go to -1, and at 100 a notch down to 101. Both are dropped, with no
    // post.
    slider->SetPos(0);
    sendWheel(slider, 120);
    slider->SetPos(100);
    sendWheel(slider, -120);
    EXPECT_EQ(slider->GetPos(), 100);
    EXPECT_TRUE(m_sink.Take().empty());
}

TEST_F(SliderTest, FlatAndThemedPictures)
{
    CWndPickerSlider flat;
    flat.resize(200, 10);
    // The thumb is a quarter of the track at position 0, so it covers x 20, while x 150 shows the
    // track colour.
    flat.SetThumbRatio(0.25);
    flat.SetPos(0);
    QImage image = flat.RenderImage();
    EXPECT_TRUE(Near(image.pixel(20, 5), qRgb(0xC3, 0xDA, 0xE9)));  // thumb fill
    EXPECT_TRUE(Near(image.pixel(150, 5), qRgb(0xF2, 0xF2, 0xF2))); // track

    const QString folder = ProgramFolder() + QStringLiteral("Theme/slider/");
    CWndSliderEx themed;
    themed.resize(200, 10);
    themed.SetThumbRatio(0.25);
    themed.SetRange(0, 100);
    // At position 100 the quarter-length thumb sits at the right end, over x 175. Without
    // pictures, x 180 stays white because nothing is painted there.
    themed.SetPos(100);
    // Without pictures neither part is drawn.
    image = themed.RenderImage();
    EXPECT_TRUE(Near(image.pixel(180, 5), qRgb(255, 255, 255)));
    themed.SetTrackImages(folder + "slider_bk_left.jpg", folder + "slider_bk_mid.jpg",
                          folder + "slider_bk_right.jpg");
    themed.SetThumbImages(folder + "slider_thumb_left.png", folder + "slider_thumb_mid.png",
                          folder + "slider_thumb_right.png");
    image = themed.RenderImage();
    const QRgb thumb = image.pixel(175, 5);
    const QRgb track = image.pixel(60, 5);
    // Tolerance 12 allows for the blending of the scaled pictures. The values are printed in hex
    // when the check fails.
    EXPECT_TRUE(Near(thumb, qRgb(128, 170, 232), 12)) << std::hex << thumb;
    EXPECT_TRUE(Near(track, qRgb(232, 236, 241), 12)) << std::hex << track;

    // Standing on end, the themed slider shows its track and no thumb.
    themed.SetVertical(TRUE);
    themed.resize(10, 200);
    image = themed.RenderImage();
    for (int y = 10; y < 190; y += 10) {
        EXPECT_TRUE(Near(image.pixel(5, y), qRgb(232, 236, 241), 12)) << y;
    }
}

// A curve window that records what reaches its hooks.
class RecordingCurve : public CWndCurveBase {
public:
    using CWndCurveBase::CWndCurveBase;
    std::vector<int> rowScrolls;
    std::vector<double> doubleClicks;
    std::vector<std::pair<double, double>> ranges;

protected:
    // The hooks only record their arguments, so the tests can see which slider messages and clicks
    // reached the virtual calls.
    void OnRowScroll(int rowPos) override { rowScrolls.push_back(rowPos); }

    void OnDblClkTime(double time, const QPoint * /*point*/) override
    {
        doubleClicks.push_back(time);
    }

    // Receives each new visible span of the day, in seconds, after a zoom or a scroll.
    void SetTimeRange(double start, double end) override { ranges.emplace_back(start, end); }
};

class CurveBaseTest : public ThemedTest {
protected:
    CurveBaseTest()
    {
        // Shown, so the window is laid out and its geometry and focus behave as they would on
        // screen.
        m_curve.resize(650, 200);
        m_curve.show();
    }

    // Posts the message as a slider would, with the control id in wParam and the position in
    // lParam, then delivers it at once.
    void postSlider(UINT message, int id, int pos)
    {
        tsr::PostUiMessage(&m_curve, message, static_cast<WPARAM>(id), pos);
        deliver(&m_curve);
    }

    // Each notch up lowers the level by one. The loop stops as soon as the level is at or below
    // the target.
    void zoomTo(int level)
    {
        while (m_curve.GetTimeScale().GetLevel() > level) {
            sendWheel(&m_curve, 120);
        }
    }

    RecordingCurve m_curve;
};

TEST_F(CurveBaseTest, LayoutFollowsTheSlidersAndMargin)
{
    const RECT plot = m_curve.GetPlotRect();
    // Plot edges: left margin 50, top 4, right 650 - 40 = 610, bottom 200 - 10 - 12 = 178.
    EXPECT_EQ(plot.left, 50);
    EXPECT_EQ(plot.top, 4);
    EXPECT_EQ(plot.right, 650 - 40);
    EXPECT_EQ(plot.bottom, 200 - 10 - 12);
    const RECT scale = m_curve.GetTimeScaleRect();
    EXPECT_EQ(scale.bottom - scale.top, 20);
    // The scale band starts below the text line, so its top is at least 4 + 14 = 18.
    EXPECT_GE(scale.top - 4, 14); // the text height, at least 14
    EXPECT_EQ(m_curve.GetContentRect().top, scale.bottom + 4);
    EXPECT_EQ(m_curve.GetContentRect().bottom, plot.bottom);
    EXPECT_EQ(m_curve.GetZoomTipRect().right - m_curve.GetZoomTipRect().left, 60);
    // The day slider runs 1 pixel in from each side (648 wide) and ends 2 pixels above the
    // window's bottom (188 + 10 = 198).
    EXPECT_EQ(m_curve.GetDaySlider()->geometry(), QRect(1, 188, 648, 10));
    EXPECT_FALSE(m_curve.GetRowSlider()->isVisibleTo(&m_curve));

    // The row slider takes 12 pixels off the plot's right edge and stands 8 pixels wide at 602,
    // from the scale's bottom down to the plot's bottom.
    m_curve.ShowRowSlider(TRUE);
    EXPECT_EQ(m_curve.GetPlotRect().right, 650 - 40 - 12);
    EXPECT_EQ(m_curve.GetRightColumnRect().left, 650 - 40 - 12);
    EXPECT_TRUE(m_curve.GetRowSlider()->isVisibleTo(&m_curve));
    EXPECT_EQ(m_curve.GetRowSlider()->geometry(),
              QRect(650 - 48, scale.bottom, 8, plot.bottom - scale.bottom));

    m_curve.SetLeftMargin(80);
    // A resize follows the margin change, so the layout is computed again with the new left margin
    // of 80.
    m_curve.resize(651, 200);
    EXPECT_EQ(m_curve.GetPlotRect().left, 80);
}

TEST_F(CurveBaseTest, WheelZoomsThroughTheLevels)
{
    struct Step {
        int delta;
        int level;
        double ratio; // day slider's thumb ratio
    };

    // The window starts at level 7, the whole day. Each level's thumb ratio is its visible span
    // over 86400: 12 h, 6 h, 3 h, 1 h, 30 min, 10 min, 5 min. At level 0 a further notch changes
    // nothing. A zero delta zooms out, like -120.
    const Step steps[] = {
            {120, 6, 0.5},
            {120, 5, 0.25},
            {120, 4, 0.125},
            {120, 3, 3600 / 86400.0},
            {120, 2, 1800 / 86400.0},
            {120, 1, 600 / 86400.0},
            {120, 0, 300 / 86400.0},
            {120, 0, 300 / 86400.0},
            {-120, 1, 600 / 86400.0},
            {0, 2, 1800 / 86400.0},
            {-120, 3, 3600 / 86400.0},
    };
    int i = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(i++);
        sendWheel(&m_curve, s.delta);
        CDrawTimeScale &scale = m_curve.GetTimeScale();
        EXPECT_EQ(scale.GetLevel(), s.level);
        EXPECT_NEAR(m_curve.GetDaySlider()->GetThumbRatio(), s.ratio, 1e-9);
        // The day slider's position is the view end in whole seconds, not the start.
        EXPECT_EQ(m_curve.GetDaySlider()->GetPos(), static_cast<int>(scale.GetViewEnd()));
        EXPECT_TRUE(m_curve.IsZoomTipShown());
        ASSERT_FALSE(m_curve.ranges.empty());
        EXPECT_EQ(m_curve.ranges.back().first, scale.GetViewStart());
        EXPECT_EQ(m_curve.ranges.back().second, scale.GetViewEnd());
    }
    // Each zoom shows the level label and starts a 500 ms timer that hides it again.
    EXPECT_TRUE(m_curve.ZoomTipTimer().isActive());
    EXPECT_EQ(m_curve.ZoomTipTimer().interval(), 500);
    // The label shows while the timer runs, and goes when it fires.
    const RECT tip = m_curve.GetZoomTipRect();
    QImage image = m_curve.RenderImage();
    EXPECT_TRUE(Near(image.pixel(tip.left + 3, (tip.top + tip.bottom) / 2), qRgb(250, 250, 250)));
    // Fires the timeout by hand instead of waiting 500 ms.
    QMetaObject::invokeMethod(const_cast<QTimer *>(&m_curve.ZoomTipTimer()), "timeout");
    EXPECT_FALSE(m_curve.IsZoomTipShown());
    EXPECT_FALSE(m_curve.ZoomTipTimer().isActive());
}

TEST_F(CurveBaseTest, DaySliderScrollsTheView)
{
    // Level 3 shows one hour, so every drag position below is the end of a 3600 s span.
    zoomTo(3); // one hour

    struct Case {
        const char *name;
        int pos;
        double start, end;
    };

    // 85536 is 86400 - 864, so 864 s is 1 % of the day. A position at 99 % or above moves the end
    // to 86400. A position below 3600 cannot end a full hour, so the span is held at 0..3600.
    const Case cases[] = {
            {"middle of the day", 43200, 39600, 43200},
            {"99 % means the day's end", 85536, 82800, 86400},
            {"just below 99 %", 85535, 81935, 85535},
            {"before the first hour", 1000, 0, 3600},
            {"start", 0, 0, 3600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The drag message scrolls the view as the position message does, so the view follows the
        // thumb while it is dragged.
        postSlider(UM_SLIDER_DRAG, CWndCurveBase::kDaySliderId, c.pos);
        EXPECT_DOUBLE_EQ(m_curve.GetTimeScale().GetViewStart(), c.start);
        EXPECT_DOUBLE_EQ(m_curve.GetTimeScale().GetViewEnd(), c.end);
        EXPECT_EQ(m_curve.ranges.back().second, c.end);
    }
    // The row slider's position message scrolls rows; its drag message is ignored.
    postSlider(UM_SLIDER_POS, CWndCurveBase::kRowSliderId, 3);
    postSlider(UM_SLIDER_DRAG, CWndCurveBase::kRowSliderId, 2);
    EXPECT_EQ(m_curve.rowScrolls, std::vector<int>{3});
}

TEST_F(CurveBaseTest, CursorFollowsClicksInsideThePlotOnly)
{
    m_curve.RenderImage();
    const RECT plot = m_curve.GetPlotRect();
    // At level 7 the whole day fills the plot, so its middle reads near noon (43200 s). The slack
    // of 200 s allows for pixel rounding.
    const int x = (plot.left + plot.right) / 2;
    QTest::mouseClick(&m_curve, Qt::LeftButton, Qt::NoModifier, QPoint(x, 100));
    EXPECT_EQ(m_curve.GetCursorX(), x);
    const int time = m_curve.GetTimeScale().GetCurTime();
    EXPECT_NEAR(time, 43200, 200);
    // The cursor text is the cursor time formatted by the time scale.
    EXPECT_EQ(m_curve.CursorText(), CDrawTimeScale::FormatTime(time));

    // Outside the plot: neither the cursor nor its time move; the text is recomputed.
    QTest::mouseClick(&m_curve, Qt::LeftButton, Qt::NoModifier, QPoint(10, 100));
    EXPECT_EQ(m_curve.GetCursorX(), x);
    EXPECT_EQ(m_curve.GetTimeScale().GetCurTime(), time);
    EXPECT_EQ(m_curve.CursorText(), CDrawTimeScale::FormatTime(time));

    // The cursor picture stands at x; dragging carries it.
    QImage image = m_curve.RenderImage();
    const int y = m_curve.GetContentRect().top + 30;
    bool cursorDrawn = false;
    for (int dx = -2; dx <= 2; ++dx) {
        const QRgb pixel = image.pixel(x + dx, y);
        // The cursor counts as drawn when any of five columns round x is clearly bluer than red at
        // that row.
        cursorDrawn = cursorDrawn || (qBlue(pixel) > qRed(pixel) + 40);
    }
    EXPECT_TRUE(cursorDrawn);
    QTest::mousePress(&m_curve, Qt::LeftButton, Qt::NoModifier, QPoint(x, 100));
    QTest::mouseMove(&m_curve, QPoint(x + 40, 100));
    QTest::mouseRelease(&m_curve, Qt::LeftButton, Qt::NoModifier, QPoint(x + 40, 100));
    EXPECT_EQ(m_curve.GetCursorX(), x + 40);
    // Dragging 40 pixels to the right moves the cursor with the mouse and gives a later time.
    EXPECT_GT(m_curve.GetTimeScale().GetCurTime(), time);
    EXPECT_FALSE(m_curve.IsDragging());
}

TEST_F(CurveBaseTest, CursorLeavesWhenItsTimeLeavesTheView)
{
    m_curve.RenderImage();
    const RECT plot = m_curve.GetPlotRect();
    // The cursor is set 20 pixels into the plot, early in the day.
    QTest::mouseClick(&m_curve, Qt::LeftButton, Qt::NoModifier, QPoint(plot.left + 20, 100));
    // Zooming keeps the cursor's time in view, so its x stays inside the plot.
    zoomTo(3);
    EXPECT_GE(m_curve.GetCursorX(), plot.left); // zoomed round the cursor: still in view
    // Position 86400 shows 82800..86400, which no longer holds the cursor's early time, so its x
    // drops to 0.
    postSlider(UM_SLIDER_POS, CWndCurveBase::kDaySliderId, 86400);
    EXPECT_EQ(m_curve.GetCursorX(), 0);
    // Nothing of the cursor picture left of the plot: the strip is the plain background.
    const QImage image = m_curve.RenderImage();
    for (int x = 0; x < 8; ++x) {
        // Columns 0..7 must equal the background at column 30, so the cursor at x 0 leaves no
        // mark.
        EXPECT_EQ(image.pixel(x, 100), image.pixel(30, 100)) << x;
    }
}

TEST_F(CurveBaseTest, TipNearTheEdgeIsShiftedInsideAndStays)
{
    m_curve.RenderImage();
    const RECT plot = m_curve.GetPlotRect();
    QTest::mouseClick(&m_curve, Qt::LeftButton, Qt::NoModifier, QPoint(plot.left + 2, 100));
    // Right after the click the tip is centred on the cursor, 80 pixels to its left, which puts it
    // past the window's left edge.
    EXPECT_EQ(m_curve.GetTipRect().left, plot.left + 2 - 80);
    // A render moves the 160-wide tip inside, to 1..161. A second render leaves it there.
    m_curve.RenderImage();
    EXPECT_EQ(m_curve.GetTipRect().left, 1);
    EXPECT_EQ(m_curve.GetTipRect().right, 161);
    m_curve.RenderImage();
    EXPECT_EQ(m_curve.GetTipRect().left, 1);

    QTest::mouseClick(&m_curve, Qt::LeftButton, Qt::NoModifier, QPoint(plot.right - 2, 100));
    m_curve.RenderImage();
    // Near the right edge the tip is moved so its right side stays 1 pixel inside the window.
    EXPECT_EQ(m_curve.GetTipRect().right, 650 - 1);
}

TEST_F(CurveBaseTest, WheelGoesToAFocusedRowSlider)
{
    // A parent window that is made active is needed for the row slider to take keyboard focus.
    QWidget window;
    window.resize(650, 200);
    auto *curve = new RecordingCurve(&window);
    curve->resize(650, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    curve->ShowRowSlider(TRUE);
    curve->GetRowSlider()->SetPos(2);
    curve->GetRowSlider()->setFocus();
    if (!curve->GetRowSlider()->hasFocus()) {
        // The check cannot run without focus, so it is skipped rather than failed.
        GTEST_SKIP() << "no keyboard focus under this platform";
    }
    // With the row slider focused, a notch down steps it from 2 to 3 and the level stays at 7. The
    // step reaches OnRowScroll through a posted message, hence the deliver.
    sendWheel(curve, -120);
    deliver(curve);
    EXPECT_EQ(curve->GetTimeScale().GetLevel(), 7);
    EXPECT_EQ(curve->GetRowSlider()->GetPos(), 3);
    EXPECT_EQ(curve->rowScrolls, std::vector<int>{3});

    // Without the focus on it the wheel zooms.
    curve->setFocus();
    sendWheel(curve, 120);
    EXPECT_EQ(curve->GetTimeScale().GetLevel(), 6);
    EXPECT_EQ(curve->GetRowSlider()->GetPos(), 3);
}

TEST_F(CurveBaseTest, DoubleClickInTheContentGivesTheCursorTime)
{
    m_curve.RenderImage();
    const RECT content = m_curve.GetContentRect();
    // A double click inside the content reports the cursor time that the click has just set.
    QTest::mouseDClick(&m_curve, Qt::LeftButton, Qt::NoModifier,
                       QPoint((content.left + content.right) / 2, content.top + 10));
    ASSERT_EQ(m_curve.doubleClicks.size(), 1u);
    EXPECT_EQ(m_curve.doubleClicks[0], m_curve.GetTimeScale().GetCurTime());
    QTest::mouseDClick(&m_curve, Qt::LeftButton, Qt::NoModifier,
                       QPoint(content.left + 10, content.top - 10)); // on the axis
    EXPECT_EQ(m_curve.doubleClicks.size(), 1u);
}

class SpeedCurveTest : public ThemedTest {
protected:
    SpeedCurveTest()
    {
        m_speed.resize(900, 260);
        m_speed.show();
    }

    // Start time of the recording plus the stamp, in microseconds, of its first frame.
    static QUILLON_FILEINFO fileInfo(int year, int month, int day, int hour, int minute, int second,
                                     std::int64_t beginUs)
    {
        QUILLON_FILEINFO info = {};
        info.stStart.wYear = static_cast<WORD>(year);
        info.stStart.wMonth = static_cast<WORD>(month);
        info.stStart.wDay = static_cast<WORD>(day);
        info.stStart.wHour = static_cast<WORD>(hour);
        info.stStart.wMinute = static_cast<WORD>(minute);
        info.stStart.wSecond = static_cast<WORD>(second);
        info.llBegin = beginUs;
        return info;
    }

    // The calendar day's midnight turned into a full time, the same kind of value as FullTimeOf
    // returns.
    static std::int64_t dayKey(int year, int month, int day)
    {
        SYSTEMTIME st = {};
        st.wYear = static_cast<WORD>(year);
        st.wMonth = static_cast<WORD>(month);
        st.wDay = static_cast<WORD>(day);
        return SystemTimeToTime64(st, FALSE);
    }

    // The second of each point, in the order the points were added.
    std::vector<std::int32_t> seconds()
    {
        std::vector<std::int32_t> out;
        for (const DRAW_POINT &p : m_speed.GetCurve().GetPoints()) {
            out.push_back(p.nTime);
        }
        return out;
    }

    CWndSpeedCurve m_speed;
};

TEST_F(SpeedCurveTest, TopFollowsTheLatestFastPoint)
{
    struct Case {
        unsigned speed;
        int top;
    };

    // A speed above 150 sets the top to the next multiple of 50 at or above it: 151 gives 200 and
    // 260 gives 300. A later 160 brings it back to 200. Speeds of 150 or below, such as 90 or 0,
    // leave the top as it is.
    const Case cases[] = {
            {150, 150}, {151, 200}, {200, 200}, {201, 250}, {250, 250},
            {260, 300}, {160, 200}, {90, 200},  {655, 700}, {0, 700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        m_speed.AddSpeed(0, c.speed);
        EXPECT_EQ(m_speed.GetValueTop(), c.top);
    }
    m_speed.ResetCurve();
    m_speed.AddSpeed(0, 200);
    // Five labels from 0 in steps of top / 5: a top of 200 steps by 40, a top of 150 by 30.
    const char *labels200[] = {"0", "40", "80", "120", "160"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m_speed.GetCurve().GetValueLabel(i), labels200[i]);
    }
    m_speed.ResetCurve();
    // A reset empties the points and puts the top back to 150.
    EXPECT_EQ(m_speed.GetValueTop(), 150);
    EXPECT_TRUE(m_speed.GetCurve().GetPoints().empty());
    const char *labels150[] = {"0", "30", "60", "90", "120"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m_speed.GetCurve().GetValueLabel(i), labels150[i]);
    }
    // A speed word at its largest still gives a sane top.
    m_speed.AddSpeed(0, 4294967295u);
    EXPECT_GT(m_speed.GetValueTop(), 150);
}

TEST_F(SpeedCurveTest, SecondsCountFromTheStartOfTheDay)
{
    const QUILLON_FILEINFO info = fileInfo(2024, 3, 10, 10, 0, 0, 5000000);
    m_speed.SetFileInfo(&info);
    // 10:00:00 is 36000 seconds into the day.
    EXPECT_EQ(m_speed.GetStartSecond(), 36000);
    // The second is the start second plus (stamp - llBegin) seconds, truncated toward zero after
    // the sum. 36000 - 0.5 gives 35999, and 36002.5 gives 36002.
    m_speed.AddSpeed(5000000, 10);               // the first frame: the start second
    m_speed.AddSpeed(7500000, 10);               // 2.5 s later
    m_speed.AddSpeed(3000000, 10);               // 2 s before the first frame
    m_speed.AddSpeed(4500000, 10);               // half a second before: truncated towards zero
    m_speed.AddSpeed(0x7FFFFFFFFFFFFFFFull, 10); // a broken stamp: no place on any day
    EXPECT_EQ(seconds(), (std::vector<std::int32_t>{36000, 36002, 35998, 35999}));
}

TEST_F(SpeedCurveTest, TrimAfterKeepsTheEveningBeforeASeekPastMidnight)
{
    // 2024-03-10 23:59:50; points every 10 s into the next day.
    const QUILLON_FILEINFO info = fileInfo(2024, 3, 10, 23, 59, 50, 0);
    m_speed.SetFileInfo(&info);
    for (int i = 0; i < 4; ++i) {
        m_speed.AddSpeed(static_cast<std::uint64_t>(i) * 10000000, 40);
    }
    // Seconds keep counting past 86400 instead of starting again at 0, so the points stay in order
    // across midnight.
    EXPECT_EQ(seconds(), (std::vector<std::int32_t>{86390, 86400, 86410, 86420}));
    const std::int64_t nextDay = dayKey(2024, 3, 11);
    // Second 86410 lies 10 s into the next day, so its full time is that day's key + 10.
    EXPECT_EQ(m_speed.FullTimeOf(20000000), nextDay + 10);

    struct Case {
        const char *name;
        std::int64_t time;
        std::vector<std::int32_t> kept;
    };

    // TrimAfter keeps the points whose full time is at or before the given time. At exactly
    // midnight the point at 86400 (full time nextDay) stays.
    const Case cases[] = {
            {"after every point", nextDay + 100, {86390, 86400, 86410, 86420}},
            // Only the second of the day (15) would empty the curve here.
            {"past midnight", nextDay + 15, {86390, 86400, 86410}},
            {"exactly midnight", nextDay, {86390, 86400}},
            {"the evening before", nextDay - 5, {86390}},
            {"before every point", nextDay - 3600, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_speed.TrimAfter(c.time);
        EXPECT_EQ(seconds(), c.kept);
    }
    // Points added after a trim are trimmed by their own full time.
    m_speed.AddSpeed(30000000, 50);
    m_speed.TrimAfter(nextDay + 19);
    EXPECT_TRUE(seconds().empty());
    m_speed.TrimAfter(nextDay + 21);
    EXPECT_TRUE(seconds().empty());
}

TEST_F(SpeedCurveTest, CursorTextShowsTheRecordingsDay)
{
    m_speed.RenderImage();
    const RECT plot = m_speed.GetPlotRect();
    const QUILLON_FILEINFO first = fileInfo(2024, 3, 10, 8, 0, 0, 0);
    m_speed.SetFileInfo(&first);
    // Before any click the cursor time is 0, so the text reads the recording's day at midnight.
    EXPECT_EQ(m_speed.CursorText(), QStringLiteral("2024-03-10 00:00:00"));
    QTest::mouseClick(&m_speed, Qt::LeftButton, Qt::NoModifier,
                      QPoint((plot.left + plot.right) / 2, 120));
    const int time = m_speed.GetTimeScale().GetCurTime();
    EXPECT_EQ(m_speed.CursorText(),
              QStringLiteral("2024-03-10 ") + CDrawTimeScale::FormatTime(time));
    // Another day's recording: the same cursor reads that day.
    const QUILLON_FILEINFO second = fileInfo(2025, 1, 2, 23, 0, 0, 0);
    // A new file keeps the cursor time and changes only the date in the text.
    m_speed.SetFileInfo(&second);
    EXPECT_EQ(m_speed.CursorText(),
              QStringLiteral("2025-01-02 ") + CDrawTimeScale::FormatTime(time));
}

TEST_F(SpeedCurveTest, TheDateTextStandsClearAboveTheHourLabels)
{
    // The hour labels alone, then with the recording's date and time above them: every pixel
    // the date text adds lies above the highest label pixel.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_speed));
    // The window is exposed and its pending events handled before the first render, so both
    // renders come from the same laid-out window.
    QCoreApplication::processEvents();
    const QImage labelsOnly = m_speed.RenderImage();
    // With no recording set, the cursor text is empty, so this render shows only the hour labels.
    ASSERT_TRUE(m_speed.CursorText().isEmpty());
    const QUILLON_FILEINFO info = fileInfo(2026, 12, 13, 8, 0, 0, 0);
    m_speed.SetFileInfo(&info);
    ASSERT_FALSE(m_speed.CursorText().isEmpty());
    const QImage withDate = m_speed.RenderImage();
    withDate.save(QStringLiteral("/tmp/curve-date-and-labels.png"));
    const RECT scale = m_speed.GetTimeScaleRect();
    const int contentTop = m_speed.GetContentRect().top;

    int highestLabel = contentTop;
    int lowestDate = -1;
    for (int y = 0; y < contentTop; ++y) {
        for (int x = scale.left; x < scale.right; ++x) {
            const QRgb before = labelsOnly.pixel(x, y);
            // A label pixel is a dark one (grey below 100) in the labels-only picture, more than
            // 10 rows above the scale's bottom.
            if (y < scale.bottom - 10 && qGray(before) < 100) {
                highestLabel = std::min(highestLabel, y);
            }
            // A date pixel is one that changed by more than 24 between the two renders and is dark
            // in the second.
            if (!tsr::test::Near(before, withDate.pixel(x, y), 24) &&
                qGray(withDate.pixel(x, y)) < 100) {
                lowestDate = std::max(lowestDate, y);
            }
        }
    }
    ASSERT_LT(highestLabel, scale.top) << "the labels rise above the scale";
    ASSERT_GE(lowestDate, 0) << "the date text is drawn";
    EXPECT_LT(lowestDate, highestLabel);

    // On the screen the whole text shows, also where it stands moved inside the window.
    const QRect tip = tsr::ToQRect(m_speed.GetTipRect());
    // A tip at x 1 has been moved inside the window, so the grab below also covers the moved text.
    ASSERT_EQ(tip.left(), 1) << "the cursor's text stands at the window's left edge";
    const QImage expected = withDate.copy(tip).convertToFormat(QImage::Format_RGB32);
    // Waits up to 3 s for the pixels on screen inside the tip to match the rendered picture.
    EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return m_speed.screen()
                               ->grabWindow(m_speed.winId(), tip.x(), tip.y(), tip.width(),
                                            tip.height())
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32) == expected;
            },
            3000));
}

TEST_F(SpeedCurveTest, UnitCodeTwoShowsMph)
{
    // Sets a unit code, checks the unit word and returns the painted unit area.
    auto unitPicture = [this](int unit) {
        m_speed.SetSpeedUnit(unit);
        m_speed.RenderImage();
        EXPECT_EQ(m_speed.GetUnit(), unit == 2 ? "mph" : "km/h");
        return m_speed.RenderImage().copy(tsr::ToQRect(m_speed.GetUnitRect()));
    };
    const QImage kmh = unitPicture(0);
    const QImage mph = unitPicture(2);
    EXPECT_NE(kmh, mph);
    // Every code other than 2, including negative and large ones, shows km/h with the same picture
    // as code 0.
    for (int unit : {1, 3, -1, 2000}) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(unitPicture(unit), kmh);
    }
}

TEST_F(SpeedCurveTest, SeriesIsDrawnThroughItsPixels)
{
    const QUILLON_FILEINFO info = fileInfo(2024, 3, 10, 6, 0, 0, 0);
    m_speed.SetFileInfo(&info);
    m_speed.ResetCurve();
    // Reset and axis update set the day view before the points go in.
    m_speed.UpdateTimeAxis();
    // 06:00 at 30 rising straight to 18:00 at 120, then flat at 120 until 20:00.
    for (int minute = 0; minute <= 720; minute += 10) {
        m_speed.AddSpeed(static_cast<std::uint64_t>(minute) * 60000000,
                         30 + static_cast<unsigned>(minute) * 90 / 720);
    }
    m_speed.AddSpeed(14ull * 3600 * 1000000, 120);
    const QImage image = m_speed.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const RECT c = m_speed.GetContentRect();
    const double w = c.right - c.left;
    const double h = c.bottom - c.top;
    // Second of the day to pixel across the content width, and value to pixel over the 0..150 top
    // that these speeds leave in place.
    auto xAt = [&](double second) { return c.left + static_cast<int>(second * w / 86400); };
    auto yAt = [&](double value) { return c.bottom - static_cast<int>(value * h / 150); };
    EXPECT_TRUE(redNear(image, xAt(12 * 3600), yAt(75)));
    EXPECT_TRUE(redNear(image, xAt(9 * 3600), yAt(52.5)));
    EXPECT_TRUE(redNear(image, xAt(19 * 3600), yAt(120)));
    // Nothing before the first point or after the last one, nor far off the line.
    EXPECT_FALSE(redNear(image, xAt(4 * 3600), yAt(30), 20));
    EXPECT_FALSE(redNear(image, xAt(22 * 3600), yAt(120), 20));
    EXPECT_FALSE(redNear(image, xAt(12 * 3600), yAt(130), 6));

    // Zoomed to three hours round noon the same point moves to the middle of the plot.
    QTest::mouseClick(&m_speed, Qt::LeftButton, Qt::NoModifier, QPoint(xAt(12 * 3600), 120));
    while (m_speed.GetTimeScale().GetLevel() > 4) {
        sendWheel(&m_speed, 120);
    }
    const double start = m_speed.GetTimeScale().GetViewStart();
    const double span = m_speed.GetTimeScale().GetViewEnd() - start;
    // The zoom label is hidden so it cannot cover the pixels that are checked.
    m_speed.HideZoomTip();
    const QImage zoomed = m_speed.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int x = c.left + static_cast<int>((12 * 3600 - start) * w / span);
    EXPECT_TRUE(redNear(zoomed, x, yAt(75)));
}

TEST_F(SpeedCurveTest, ScreenshotOfADay)
{
    const QUILLON_FILEINFO info = fileInfo(2024, 3, 10, 7, 0, 0, 1000000);
    m_speed.SetFileInfo(&info);
    m_speed.ResetCurve();
    m_speed.UpdateTimeAxis();
    for (int s = 0; s <= 12 * 3600; s += 30) {
        // A smooth speed made of two sine waves round 55, sampled every 30 s over 12 h from 07:00.
        // Values below zero are held at 0.
        const double v = 55 + 35 * std::sin(s / 2400.0) + 12 * std::sin(s / 370.0);
        m_speed.AddSpeed(1000000 + static_cast<std::uint64_t>(s) * 1000000,
                         static_cast<unsigned>(std::max(0.0, v)));
    }
    m_speed.RenderImage();
    const RECT plot = m_speed.GetPlotRect();
    // The cursor is placed at 13/24 of the plot's width, about 13:00 at full-day view.
    QTest::mouseClick(&m_speed, Qt::LeftButton, Qt::NoModifier,
                      QPoint(plot.left + (plot.right - plot.left) * 13 / 24, 120));
    const QImage image = m_speed.grab().toImage();
    // Only the saving of the picture is checked. The picture itself is for looking at.
    EXPECT_TRUE(image.save(QStringLiteral("/tmp/c1-speed.png")));
}

} // namespace
