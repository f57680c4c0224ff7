// Direct3D draw failures and the switch to DirectDraw they cause. A failure is remembered for the
// whole process, so these tests live in their own program; the count test runs first, before any
// failure was seen.

#include "display_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace tsr::test;

constexpr int kW = 64;
constexpr int kH = 48;

int modeOfNewHandle()
{
    void *handle = nullptr;
    EXPECT_EQ(LUMETRA_DWOpenDraw(&handle), 0);
    const int mode = LUMETRA_DWSetMosaics(handle, 0, 0, 10, 10) == 0 ? 0 : 1;
    LUMETRA_DWCloseDraw(handle);
    return mode;
}

// Device state answered to every draw: 0 ready, 1 lost, 2 ready to be reset.
std::atomic<int> g_deviceState{0};

tsr::DisplayProbe probeWithDeviceState(bool canCreate = true)
{
    tsr::DisplayProbe probe;
    probe.d3dCreate = canCreate;
    probe.d3dDeviceState = [] { return g_deviceState.load(); };
    return probe;
}

TEST(DisplayFailureTest, TheOpenCountStaysExactUnderConcurrentOpensAndCloses)
{
    g_deviceState = 0;
    ProbeScope probe(probeWithDeviceState());
    const auto picture = Yv12Picture::random(kW, kH, 3);
    TestWindow window(kW, kH);
    auto kept = std::make_unique<Display>(window.hwnd(), kW, kH);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                void *handle = nullptr;
                LUMETRA_DWOpenDraw(&handle);
                LUMETRA_DWCloseDraw(handle);
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(modeOfNewHandle(), 0);
    // One failed draw; when the last handle closes, the count must reach exactly 0 to switch.
    g_deviceState = 1;
    EXPECT_EQ(kept->draw(picture), 0x2FFF);
    g_deviceState = 0;
    EXPECT_EQ(modeOfNewHandle(), 0) << "a handle is still open";
    kept.reset();
    EXPECT_EQ(modeOfNewHandle(), 1) << "the last close brought the count to exactly 0";
}

TEST(DisplayFailureTest, AfterAFailedDrawTheHandleOpenedWhenAllWereClosedIsDirectDraw)
{
    g_deviceState = 0;
    ProbeScope probe(probeWithDeviceState());
    const auto picture = Yv12Picture::random(kW, kH, 3);
    TestWindow window(kW, kH);
    auto first = std::make_unique<Display>(window.hwnd(), kW, kH);
    auto second = std::make_unique<Display>(window.hwnd(), kW, kH);
    g_deviceState = 1;
    EXPECT_EQ(first->draw(picture), 0x2FFF);
    g_deviceState = 0;
    first.reset();
    // Still open: `second`. Handles are never converted, and new ones stay Direct3D meanwhile.
    EXPECT_EQ(LUMETRA_DWSetMosaics(second->handle(), 0, 0, 10, 10), 0);
    auto third = std::make_unique<Display>(window.hwnd(), kW, kH);
    EXPECT_EQ(LUMETRA_DWSetMosaics(third->handle(), 0, 0, 10, 10), 0);
    EXPECT_EQ(second->draw(picture), 0);
    second.reset();
    third.reset();
    EXPECT_EQ(modeOfNewHandle(), 1);
    EXPECT_EQ(modeOfNewHandle(), 1);
    // A new choice starts over.
    ProbeScope again(probeWithDeviceState());
    EXPECT_EQ(modeOfNewHandle(), 0);
}

TEST(DisplayFailureTest, DrawResultsOfTheDirect3DCompositor)
{
    g_deviceState = 0;
    ProbeScope probe(probeWithDeviceState());
    const auto picture = Yv12Picture::random(kW, kH, 3);
    TestWindow window(kW, kH);
    // Opened now: once every handle is closed after these failures, new ones are DirectDraw.
    auto gone = std::make_unique<TestWindow>(kW, kH);
    Display display(gone->hwnd(), kW, kH);
    void *handle = nullptr;
    ASSERT_EQ(LUMETRA_DWOpenDraw(&handle), 0);
    const auto draw = [&] {
        return LUMETRA_DWDrawYUV420(handle, picture.y.data(), picture.yStride, picture.u.data(),
                                    picture.v.data(), picture.uvStride, 0, 0, 0);
    };
    EXPECT_EQ(draw(), 0x2001) << "not initialised";
    LUMETRA_DWInitDraw(handle, kW, kH, 0);
    EXPECT_EQ(draw(), 0x2001) << "no window: no device could be made";
    LUMETRA_DWSetHwnd(handle, window.hwnd());
    LUMETRA_DWInitDraw(handle, kW, kH, 0);
    EXPECT_EQ(draw(), 0x2001) << "the same size again makes nothing";
    LUMETRA_DWInitDraw(handle, kW + 2, kH, 0);
    LUMETRA_DWInitDraw(handle, kW, kH, 0);
    ASSERT_EQ(draw(), 0);

    // A lost device: nothing shown until it can be reset; then the next draw re-creates it.
    const DWORD shownBefore = window.serial();
    g_deviceState = 1;
    EXPECT_EQ(draw(), 0x2FFF);
    EXPECT_EQ(draw(), 0x2FFF);
    EXPECT_EQ(window.serial(), shownBefore);
    g_deviceState = 2;
    EXPECT_EQ(draw(), 0);
    g_deviceState = 0;
    EXPECT_EQ(window.serial(), shownBefore + 1);
    EXPECT_LE(distance(window.shown().at(10, 10), convertSameSize(picture).at(10, 10)), 2);

    // A reset whose re-creation fails: 0x2004, then not initialised until another size comes.
    tsr::setDisplayProbe(std::make_shared<tsr::DisplayProbe>(probeWithDeviceState(false)));
    g_deviceState = 2;
    EXPECT_EQ(draw(), 0x2004);
    g_deviceState = 0;
    tsr::setDisplayProbe(std::make_shared<tsr::DisplayProbe>(probeWithDeviceState()));
    EXPECT_EQ(draw(), 0x2001);
    const auto taller = Yv12Picture::random(kW, kH + 2, 4);
    LUMETRA_DWInitDraw(handle, kW, kH + 2, 0);
    EXPECT_EQ(LUMETRA_DWDrawYUV420(handle, taller.y.data(), taller.yStride, taller.u.data(),
                                   taller.v.data(), taller.uvStride, 0, 0, 0),
              0);
    LUMETRA_DWInitDraw(handle, kW, kH, 0);

    // A failed lock of the picture surface.
    auto lockFails = probeWithDeviceState();
    lockFails.surfaceLock = [] { return false; };
    tsr::setDisplayProbe(std::make_shared<tsr::DisplayProbe>(lockFails));
    EXPECT_EQ(draw(), 0x2FFF);
    tsr::setDisplayProbe(std::make_shared<tsr::DisplayProbe>(probeWithDeviceState()));
    EXPECT_EQ(draw(), 0);
    EXPECT_EQ(LUMETRA_DWCloseDraw(handle), 0);

    // The device's window went away: the picture cannot be shown, and the caller hears it.
    ASSERT_EQ(display.draw(picture), 0);
    gone.reset();
    EXPECT_EQ(display.draw(picture), 0x2FFF);
}

TEST(DisplayFailureTest, SizesOfZeroOrSixteenKeepTheDevice)
{
    g_deviceState = 0;
    ProbeScope probe(probeWithDeviceState());
    const auto picture = Yv12Picture::random(kW, kH, 3);
    TestWindow window(kW, kH);
    Display display(window.hwnd(), kW, kH);
    for (auto [w, h] : {std::pair{0, 48}, {64, 0}, {16, 48}, {64, 16}}) {
        EXPECT_EQ(LUMETRA_DWInitDraw(display.handle(), w, h, 0), 0);
        EXPECT_EQ(display.draw(picture), 0) << w << "x" << h << " kept the 64 x 48 device";
    }
    EXPECT_LE(distance(window.shown().at(63, 47), convertSameSize(picture).at(63, 47)), 2);
}

} // namespace
