// The display wrapper: every request reaches the display library with the channel's handle and
// the caller's arguments, and the watermark line follows the switch and the plug-in's check.

#include "CDraw.h"
#include "CLogWriter.h"
#include "CQuillon.h"
#include "CQuillonMgr.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;
// Only the address of g_handle matters: the fake open hands it out as the display handle, and h()
// recognises it in every later call.
int g_handle;
int g_opened = 0;

// A call that arrives with any handle other than the one open produced is logged with "?", so the
// comparison against the expected list fails.
std::string h(void *handle)
{
    return handle == &g_handle ? "H" : "?";
}

// The table is a function-local static, so it is built once and shared by every CDraw in these
// tests. Its lambdas follow the member order of tsr::DisplayCalls, as aggregate initialisation
// requires. Each entry except open appends one line to g_calls.
const tsr::DisplayCalls &loggingDisplay()
{
    static const tsr::DisplayCalls calls{
            [](void **handle) {
                // Open is counted rather than logged, so every expected list starts with the first
                // request after construction.
                ++g_opened;
                *handle = &g_handle;
                return 0;
            },
            [](void *handle) {
                g_calls.push_back("close " + h(handle));
                return 0;
            },
            [](void *handle, void *user, LUMETRA_DisplayCallBack fn) {
                // The user pointer is logged as an integer, so the 77 passed at construction of
                // the test reads back as "77". The callback itself is logged only as present or
                // null.
                g_calls.push_back("displayCB " + h(handle) + " " +
                                  std::to_string(reinterpret_cast<std::uintptr_t>(user)) +
                                  (fn ? " fn" : " null"));
                return 0;
            },
            [](void *handle, HWND window) {
                g_calls.push_back("hwnd " + h(handle) + " " +
                                  std::to_string(reinterpret_cast<std::uintptr_t>(window)));
                return 0;
            },
            [](void *handle, int index) {
                g_calls.push_back("index " + h(handle) + " " + std::to_string(index));
                return 0;
            },
            [](void *handle, int w, int ht, int gdi) {
                // The test expects "init H 704 576 0" from InitDraw(704, 576), so CDraw passes 0
                // for the last argument when only a size is given.
                g_calls.push_back("init " + h(handle) + " " + std::to_string(w) + " " +
                                  std::to_string(ht) + " " + std::to_string(gdi));
                return 0;
            },
            [](void *handle) {
                g_calls.push_back("free " + h(handle));
                return 0;
            },
            [](void *handle) {
                g_calls.push_back("adjusted " + h(handle));
                return 0;
            },
            [](void *handle, const BYTE *, int ys, const BYTE *, const BYTE *, int uvs, int flag,
               unsigned int lo, unsigned int hi) {
                // The plane pointers are ignored, so the test can pass nullptr for them. Only the
                // strides, the flag and the two timestamps are logged.
                g_calls.push_back("draw " + h(handle) + " " + std::to_string(ys) + " " +
                                  std::to_string(uvs) + " " + std::to_string(flag) + " " +
                                  std::to_string(lo) + " " + std::to_string(hi));
                // The return value -3 lets the test check that DrawYUV420 hands the library's
                // result back unchanged.
                return -3;
            },
            [](void *handle, int line, const char *text, int x, int y, int anchor, COLORREF c) {
                char colour[16];
                // Only the low six hex digits are printed, in lower case, so 0x00FF00 is logged as
                // "00ff00".
                std::snprintf(colour, sizeof colour, "%06x", c);
                g_calls.push_back("osd " + h(handle) + " " + std::to_string(line) + " '" + text +
                                  "' " + std::to_string(x) + " " + std::to_string(y) + " " +
                                  std::to_string(anchor) + " " + colour);
                return 0;
            },
            [](void *handle, const RECT *r) {
                // Only left and bottom are logged, so RECT{1, 2, 3, 4} gives "1,4". A null pointer
                // is logged as "null", which shows it was forwarded rather than dropped.
                g_calls.push_back("rect " + h(handle) + " " +
                                  (r ? std::to_string(r->left) + "," + std::to_string(r->bottom)
                                     : std::string("null")));
                return 0;
            },
            [](void *handle, int mode) {
                g_calls.push_back("mirror " + h(handle) + " " + std::to_string(mode));
                return 0;
            },
            [](void *handle, int x, int y, int f) {
                g_calls.push_back("zoom " + h(handle) + " " + std::to_string(x) + " " +
                                  std::to_string(y) + " " + std::to_string(f));
                // Zoom, mosaics and offsetStart return 1 rather than 0, so the test can see their
                // results passed back to the caller.
                return 1;
            },
            [](void *handle, int l, int t, int r, int b) {
                g_calls.push_back("mosaics " + h(handle) + " " + std::to_string(l) + " " +
                                  std::to_string(t) + " " + std::to_string(r) + " " +
                                  std::to_string(b));
                return 1;
            },
            [](void *handle, int x, int y) {
                g_calls.push_back("rclick " + h(handle) + " " + std::to_string(x) + " " +
                                  std::to_string(y));
                return 0;
            },
            [](void *handle, int add) {
                g_calls.push_back("update " + h(handle) + " " + std::to_string(add));
                return 0;
            },
            [](void *handle, int flag, int x, int y) {
                g_calls.push_back("offsetStart " + h(handle) + " " + std::to_string(flag) + " " +
                                  std::to_string(x) + " " + std::to_string(y));
                return 1;
            },
            [](void *handle, int x, int y) {
                g_calls.push_back("offsetEnd " + h(handle) + " " + std::to_string(x) + " " +
                                  std::to_string(y));
                return 0;
            },
    };
    return calls;
}

// The callback has an empty body. It only needs to be non-null so that the log shows "fn".
void STDCALL displayCallback(int, HDC, int, int, unsigned int, unsigned int, int, int, int, void *)
{}

TEST(Draw, ForwardsEveryRequestWithItsHandle)
{
    // The globals are shared by every test in this file, so they are reset before counting.
    g_calls.clear();
    g_opened = 0;
    {
        CDraw draw(loggingDisplay());
        EXPECT_EQ(g_opened, 1);
        EXPECT_EQ(draw.GetHandle(), &g_handle);
        draw.SetDisplayCB(reinterpret_cast<void *>(77), displayCallback);
        draw.SetHwnd(reinterpret_cast<HWND>(5));
        draw.SetIndex(4);
        draw.InitDraw(704, 576);
        EXPECT_EQ(draw.DrawYUV420(nullptr, 704, nullptr, nullptr, 352, 1, 10, 20), -3);
        draw.AdjustedWnd();
        draw.FreeDraw();
        const RECT crop{1, 2, 3, 4};
        draw.SetPlayRect(&crop);
        // A null play rectangle must still reach the library.
        draw.SetPlayRect(nullptr);
        draw.SetMirrorMode(2);
        EXPECT_EQ(draw.SetZoom(100, 200, 3), 1);
        EXPECT_EQ(draw.SetMosaics(RECT{10, 20, 30, 40}), 1);
        draw.SetRClickPt(7, 8);
        draw.UpdateMosaics(1);
        EXPECT_EQ(draw.SetOffsetStart(1, 9, 10), 1);
        draw.SetOffsetEnd(11, 12);
        draw.SetOSDText(2, "ABC 123", 5, 6, 1, 0x00FF00);
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                               "displayCB H 77 fn",
                               "hwnd H 5",
                               "index H 4",
                               "init H 704 576 0",
                               "draw H 704 352 1 10 20",
                               "adjusted H",
                               "free H",
                               "rect H 1,4",
                               "rect H null",
                               "mirror H 2",
                               "zoom H 100 200 3",
                               "mosaics H 10 20 30 40",
                               "rclick H 7 8",
                               "update H 1",
                               "offsetStart H 1 9 10",
                               "offsetEnd H 11 12",
                               "osd H 2 'ABC 123' 5 6 1 00ff00",
                               "close H",
                       }));
}

// A picture made ahead of its time is drawn anew when the settings it was made with changed:
// every setting counts, an on-screen line set again unchanged does not.
TEST(Draw, EveryChangedSettingCountsForPicturesMadeAhead)
{
    CDraw draw(loggingDisplay());
    const RECT crop{1, 2, 3, 4};
    // Each change is paired with a label that is printed if that change fails to move the serial.
    // The OSD entries each differ from the one before in exactly one field: text, y, colour, then
    // line number.
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
            {"callback", [&] { draw.SetDisplayCB(nullptr, displayCallback); }},
            {"window", [&] { draw.SetHwnd(reinterpret_cast<HWND>(5)); }},
            {"size", [&] { draw.InitDraw(704, 576); }},
            {"adjusted", [&] { draw.AdjustedWnd(); }},
            {"free", [&] { draw.FreeDraw(); }},
            {"play area", [&] { draw.SetPlayRect(&crop); }},
            {"mirror", [&] { draw.SetMirrorMode(1); }},
            {"zoom", [&] { draw.SetZoom(100, 200, 3); }},
            {"mosaic", [&] { draw.SetMosaics(RECT{10, 20, 30, 40}); }},
            {"right click", [&] { draw.SetRClickPt(7, 8); }},
            {"mosaics", [&] { draw.UpdateMosaics(1); }},
            {"pan start", [&] { draw.SetOffsetStart(1, 9, 10); }},
            {"pan end", [&] { draw.SetOffsetEnd(11, 12); }},
            {"new line", [&] { draw.SetOSDText(2, "ABC", 5, 6, 1, 0x00FF00); }},
            {"new text", [&] { draw.SetOSDText(2, "ABD", 5, 6, 1, 0x00FF00); }},
            {"moved", [&] { draw.SetOSDText(2, "ABD", 5, 7, 1, 0x00FF00); }},
            {"colour", [&] { draw.SetOSDText(2, "ABD", 5, 7, 1, 0x0000FF); }},
            {"other line", [&] { draw.SetOSDText(3, "ABD", 5, 7, 1, 0x0000FF); }},
    };
    // The serial is read just before each change, so every change must bump it on its own. A bump
    // left over from an earlier change does not count.
    for (const auto &[name, change] : changes) {
        const std::uint64_t before = draw.SettingsSerial();
        change();
        EXPECT_NE(draw.SettingsSerial(), before) << name;
    }
    const std::uint64_t before = draw.SettingsSerial();
    // These are the same arguments as the last "other line" change, so this call repeats an
    // unchanged line.
    draw.SetOSDText(3, "ABD", 5, 7, 1, 0x0000FF);
    draw.SetWatermarkText("WaterMark: Valid", 1);
    draw.SetWatermarkText("WaterMark: UnValid", 0);
    EXPECT_EQ(draw.SettingsSerial(), before) << "a line set again, the channel's watermark line";
}

// The fixture points the log writer and the plugin manager at a fake plugin tree, then opens one
// file whose watermark answer each test chooses.
class WatermarkLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetLogWriter()->SetBaseFolder(tree.folder().c_str());
        manager.LoadPlugins(tree.folder());
        g_calls.clear();
    }

    void TearDown() override
    {
        // The file is released before the plugins it was opened through are unloaded.
        file.reset();
        manager.UnloadPlugins();
        // The watermark switch is global, so it is turned off again for the tests that follow.
        tsr::setWatermarkSwitch(0);
        ReleaseLogWriter();
    }

    void open(int watermarkByte)
    {
        // This scripts the fake plugin's answers. A watermarkByte of 1 makes the opened recording
        // report a watermark, and 0 makes it report none.
        tree.setAnswers("a.open=0;a.watermark=" + std::to_string(watermarkByte));
        int result = 1;
        file.reset(manager.OpenFile("libquillon_a.so", "/f/1.264", 0, nullptr, 0, 0, &result));
        ASSERT_NE(file, nullptr);
    }

    tsr::test::FakePluginTree tree;
    CQuillonMgr manager;
    std::unique_ptr<CQuillon> file;
    // The tests expect a frame starting with 'V' to pass the plugin's check and one starting with
    // 'x' to fail it.
    const BYTE valid[3] = {'V', 0, 0};
    const BYTE invalid[3] = {'x', 0, 0};
};

TEST_F(WatermarkLine, SwitchOffClearsTheLineForEveryFrame)
{
    open(1);
    CDraw draw(loggingDisplay());
    // The recording has a watermark, but the switch is off.
    tsr::setWatermarkSwitch(0);
    draw.UpdateWatermark(file.get(), valid, 3);
    draw.UpdateWatermark(file.get(), invalid, 3);
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"osd H 5 '' 20 10 0 0000ff", "osd H 5 '' 20 10 0 0000ff"}));
    EXPECT_TRUE(tree.callers("CheckWaterMark").empty());
}

TEST_F(WatermarkLine, RecordingWithoutWatermarkLeavesTheLineAlone)
{
    // The switch is on, but the recording reports no watermark. The line is neither drawn nor
    // cleared, and the plugin is never asked.
    open(0);
    CDraw draw(loggingDisplay());
    tsr::setWatermarkSwitch(1);
    draw.UpdateWatermark(file.get(), invalid, 3);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(tree.callers("CheckWaterMark").empty());
}

TEST_F(WatermarkLine, EachFrameIsCheckedAndShown)
{
    open(1);
    CDraw draw(loggingDisplay());
    tsr::setWatermarkSwitch(1);
    // The two identical invalid frames each redraw the line, so results are not cached between
    // frames.
    draw.UpdateWatermark(file.get(), invalid, 3);
    draw.UpdateWatermark(file.get(), invalid, 3);
    draw.UpdateWatermark(file.get(), valid, 3);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"osd H 5 'WaterMark: UnValid' 20 10 0 0000ff",
                                                 "osd H 5 'WaterMark: UnValid' 20 10 0 0000ff",
                                                 "osd H 5 'WaterMark: Valid' 20 10 0 ffffff"}));
    // The plugin is asked once per frame: three frames give three calls.
    EXPECT_EQ(tree.callers("CheckWaterMark").size(), 3u);
}

} // namespace
