// The result of every export in each display mode and with a null handle, and the choice of the
// mode.

#include "display_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace tsr::test;

// Picture size for every handle and picture in this file; the table's DWInitDraw row and the
// random picture both use it, so they agree.
constexpr int kW = 64;
constexpr int kH = 48;

// One export call and what it returns in three situations: on an open Direct3D handle, on an open
// DirectDraw handle, and with a null handle. A 1 in the nullHandle column marks a refusal, and
// every row expects it.
struct ExportCase {
    const char *name;
    std::function<int(void *handle)> call;
    int direct3D;
    int directDraw;
    int nullHandle;
};

// Wave write callback that reports 0 and does nothing; only its address is used, as a non-null
// callback for WVSetWriteWaveCB.
int STDCALL writeNothing(char *, int, void *)
{
    return 0;
}

// In the order a caller uses them; each row runs on the same handle.
std::vector<ExportCase> exportCases(const Yv12Picture &picture, HWND window)
{
    // Static so that the capture-free lambdas below can pass its address as the user value, and so
    // that it outlives the returned table.
    static int value = 0;
    // Captures the picture by reference, so the table must not be called after the picture is
    // gone. The same call is used twice: once on a drawable handle and once after DWFreeDraw,
    // where DirectDraw answers -9.
    const auto draw = [&picture](void *h) {
        return LUMETRA_DWDrawYUV420(h, picture.y.data(), picture.yStride, picture.u.data(),
                                    picture.v.data(), picture.uvStride, 0, 1, 2);
    };
    // Rows whose columns differ show where the modes part. Mosaic, mosaic update and pan calls
    // work only in Direct3D (0 against 1). Mirror mode 3, zoom factor 0 and the colour calls are
    // refused by Direct3D and accepted by DirectDraw. The pan rows rely on running in order:
    // start, then end, then a start with 0 that ends the pan.
    return {
            {"DWSetHwnd", [window](void *h) { return LUMETRA_DWSetHwnd(h, window); }, 0, 0, 1},
            {"DWSetHwndEx",
             [window](void *h) { return LUMETRA_DWSetHwndEx(h, window, nullptr, 1); }, 0, 0, 1},
            {"DWSetIndex", [](void *h) { return LUMETRA_DWSetIndex(h, 3); }, 0, 0, 1},
            {"DWSetDisplayCB", [](void *h) { return LUMETRA_DWSetDisplayCB(h, &value, nullptr); },
             0, 0, 1},
            {"DWSetDecCB", [](void *h) { return LUMETRA_DWSetDecCB(h, &value, nullptr); }, 0, 0, 1},
            {"DWInitDraw", [](void *h) { return LUMETRA_DWInitDraw(h, kW, kH, 0); }, 0, 0, 1},
            {"DWAdjustedWnd", [](void *h) { return LUMETRA_DWAdjustedWnd(h); }, 0, 0, 1},
            {"DWDrawYUV420", draw, 0, 0, 1},
            {"DWDrawYUV420 without planes",
             [](void *h) {
                 // Null planes with otherwise plausible strides: Direct3D answers 1 and DirectDraw
                 // -1, so the two modes report this refusal with different codes.
                 return LUMETRA_DWDrawYUV420(h, nullptr, kW, nullptr, nullptr, 32, 0, 0, 0);
             },
             1, -1, 1},
            {"DWSetOSDText", [](void *h) { return LUMETRA_DWSetOSDText(h, 0, "x", 1, 1, 0, 0); }, 0,
             0, 1},
            {"DWSetOSDText line 6",
             [](void *h) { return LUMETRA_DWSetOSDText(h, 6, "x", 1, 1, 0, 0); }, 1, 1, 1},
            {"DWSetPlayRect", [](void *h) { return LUMETRA_DWSetPlayRect(h, nullptr); }, 0, 0, 1},
            {"DWSetMirrorMode", [](void *h) { return LUMETRA_DWSetMirrorMode(h, 1); }, 0, 0, 1},
            {"DWSetMirrorMode 3", [](void *h) { return LUMETRA_DWSetMirrorMode(h, 3); }, 1, 0, 1},
            {"DWSetZoom", [](void *h) { return LUMETRA_DWSetZoom(h, 500, 500, 2); }, 0, 0, 1},
            {"DWSetZoom factor 0", [](void *h) { return LUMETRA_DWSetZoom(h, 500, 500, 0); }, 1, 0,
             1},
            {"SetColorParams",
             [](void *h) { return LUMETRA_SetColorParams(h, 750, 10000, 10000, 0, 0); }, 1, 0, 1},
            {"GetColorParams",
             [](void *h) {
                 // Outputs only. The expected results say Direct3D refuses the call (1) and
                 // DirectDraw fills them (0).
                 int b, c, s, u;
                 return LUMETRA_GetColorParams(h, &b, &c, &s, &u);
             },
             1, 0, 1},
            {"DWSetMosaics", [](void *h) { return LUMETRA_DWSetMosaics(h, 100, 100, 300, 300); }, 0,
             1, 1},
            {"DWSetMosaics inverted",
             [](void *h) { return LUMETRA_DWSetMosaics(h, 300, 100, 100, 300); }, 1, 1, 1},
            {"DWUpdateMosaics", [](void *h) { return LUMETRA_DWUpdateMosaics(h, 1); }, 0, 1, 1},
            {"DWSetRClickPt miss", [](void *h) { return LUMETRA_DWSetRClickPt(h, 900, 900); }, 1, 1,
             1},
            {"DWSetOffsetStart", [](void *h) { return LUMETRA_DWSetOffsetStart(h, 1, 500, 500); },
             0, 1, 1},
            {"DWSetOffsetEnd", [](void *h) { return LUMETRA_DWSetOffsetEnd(h, 400, 400); }, 0, 1,
             1},
            {"DWSetOffsetStart end", [](void *h) { return LUMETRA_DWSetOffsetStart(h, 0, 0, 0); },
             0, 1, 1},
            {"DWFreeDraw", [](void *h) { return LUMETRA_DWFreeDraw(h); }, 0, 0, 1},
            {"DWDrawYUV420 after DWFreeDraw", draw, 0, -9, 1},
    };
}

// Opens one handle under the probe of the given mode (0 Direct3D, any other value DirectDraw),
// runs every table row on it in order and closes it. The ProbeScope is built first because a
// handle's mode is fixed when it opens.
void runTable(int mode)
{
    ProbeScope probe(mode == 0 ? direct3DProbe() : directDrawProbe());
    const auto picture = Yv12Picture::random(kW, kH, 2);
    TestWindow window(kW, kH);
    void *handle = nullptr;
    // ASSERT ends the test here if no handle could be opened, so the rows never run on a null
    // handle, which would answer with the nullHandle column instead.
    ASSERT_EQ(LUMETRA_DWOpenDraw(&handle), 0);
    ASSERT_NE(handle, nullptr);
    // Each row sees the state left by the rows above it; for example DWSetOffsetEnd follows the
    // pan that DWSetOffsetStart began, and the last draw follows DWFreeDraw.
    for (const ExportCase &c : exportCases(picture, window.hwnd())) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(handle), mode == 0 ? c.direct3D : c.directDraw);
    }
    EXPECT_EQ(LUMETRA_DWCloseDraw(handle), 0);
}

TEST(DisplayExportsTest, ResultsInDirect3DMode)
{
    runTable(0);
}

TEST(DisplayExportsTest, ResultsInDirectDrawMode)
{
    runTable(1);
}

TEST(DisplayExportsTest, ResultsWithANullOrClosedHandle)
{
    // Every row is run with a null handle. Then a handle that was opened and closed is tried:
    // closing it twice and using it afterwards are both refused with 1, as are null arguments to
    // close and open.
    const auto picture = Yv12Picture::random(kW, kH, 2);
    TestWindow window(kW, kH);
    for (const ExportCase &c : exportCases(picture, window.hwnd())) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(nullptr), c.nullHandle);
    }
    void *closed = nullptr;
    ASSERT_EQ(LUMETRA_DWOpenDraw(&closed), 0);
    ASSERT_EQ(LUMETRA_DWCloseDraw(closed), 0);
    EXPECT_EQ(LUMETRA_DWCloseDraw(closed), 1) << "a second close is refused";
    EXPECT_EQ(LUMETRA_DWSetIndex(closed, 1), 1);
    EXPECT_EQ(LUMETRA_DWCloseDraw(nullptr), 1);
    EXPECT_EQ(LUMETRA_DWOpenDraw(nullptr), 1);

    EXPECT_EQ(LUMETRA_WVOpenWave(nullptr), 1);
    // WAVEFORMATEX in field order: PCM, one channel, 8000 samples per second, 16000 bytes per
    // second, block align 2, 16 bits, no extra bytes. The 16000 is 8000 samples of 2 bytes each.
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    EXPECT_EQ(LUMETRA_WVSetWaveFormat(nullptr, &format, 1280), 1);
    EXPECT_EQ(LUMETRA_WVSetWriteWaveCB(nullptr, nullptr, writeNothing), 1);
    EXPECT_EQ(LUMETRA_WVPlayWave(nullptr), 1);
    EXPECT_EQ(LUMETRA_WVPauseWave(nullptr, 1), 1);
    EXPECT_EQ(LUMETRA_WVSetVolume(nullptr, 50), 1);
    EXPECT_EQ(LUMETRA_WVStopWave(nullptr), 1);
    EXPECT_EQ(LUMETRA_WVCloseWave(nullptr), 1);
    // Expected here: UnInitialize answers 1, and a following Initialize answers 0.
    EXPECT_EQ(LUMETRA_UnInitialize(), 1);
    EXPECT_EQ(LUMETRA_Initialize(), 0);
}

TEST(DisplayExportsTest, WaveExportResults)
{
    // Walks one wave handle through its life. Playing before a format is set, a zero frame size
    // and a null format are all refused. After the format and the write callback are set, play, a
    // second play, pause, volume 150 and two stops all answer 0; only the second close is refused.
    void *wave = nullptr;
    ASSERT_EQ(LUMETRA_WVOpenWave(&wave), 0);
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    EXPECT_EQ(LUMETRA_WVPlayWave(wave), 1) << "no format yet: nothing started";
    EXPECT_EQ(LUMETRA_WVSetWaveFormat(wave, &format, 0), 1) << "a zero frame size is refused";
    EXPECT_EQ(LUMETRA_WVSetWaveFormat(wave, nullptr, 1280), 1);
    EXPECT_EQ(LUMETRA_WVSetWaveFormat(wave, &format, 1280), 0);
    EXPECT_EQ(LUMETRA_WVSetWriteWaveCB(wave, nullptr, writeNothing), 0);
    EXPECT_EQ(LUMETRA_WVPlayWave(wave), 0);
    EXPECT_EQ(LUMETRA_WVPlayWave(wave), 0) << "already playing";
    EXPECT_EQ(LUMETRA_WVPauseWave(wave, 1), 0);
    EXPECT_EQ(LUMETRA_WVSetVolume(wave, 150), 0);
    EXPECT_EQ(LUMETRA_WVStopWave(wave), 0);
    EXPECT_EQ(LUMETRA_WVStopWave(wave), 0);
    EXPECT_EQ(LUMETRA_WVCloseWave(wave), 0);
    EXPECT_EQ(LUMETRA_WVCloseWave(wave), 1) << "a second close is refused";
}

// ---- Choice of the mode ----------------------------------------------------------------------

// 0 Direct3D, 1 DirectDraw: only a Direct3D handle takes a mosaic.
int modeOfNewHandle()
{
    void *handle = nullptr;
    EXPECT_EQ(LUMETRA_DWOpenDraw(&handle), 0);
    // The rectangle 0,0,10,10 is not inverted, so a refusal can come only from the mode; the table
    // shows that an inverted mosaic is refused in both modes.
    const int mode = LUMETRA_DWSetMosaics(handle, 0, 0, 10, 10) == 0 ? 0 : 1;
    // The result is ignored; closing here means no extra handle stays open between one probe and
    // the next.
    LUMETRA_DWCloseDraw(handle);
    return mode;
}

// Each case starts from a default DisplayProbe, which the first case shows chooses Direct3D, and
// changes only what its setUp writes. The expected modes say that a Windows version of 502 or more
// with a combined DirectX version of at least 9 gives Direct3D. The software-only switch set to 1
// gives DirectDraw, and a version of 501 or 500 gives DirectDraw whatever else holds.
TEST(DisplayModeChoiceTest, FollowsTheSystemVersionDirectXAndTheSoftwareSwitch)
{
    struct Case {
        const char *name;
        void (*setUp)(tsr::DisplayProbe &);
        int mode;
    } cases[] = {
            {"a current system with DirectX 9", [](tsr::DisplayProbe &) {}, 0},
            {"a system below 5.2", [](tsr::DisplayProbe &p) { p.windowsVersion = 501; }, 1},
            {"5.2 exactly", [](tsr::DisplayProbe &p) { p.windowsVersion = 502; }, 0},
            {"DirectX 8", [](tsr::DisplayProbe &p) { p.directXVersion = {0, 0, 0, 8, 0, 0, 0, 0}; },
             1},
            {"the second half adds: 5 + 4",
             [](tsr::DisplayProbe &p) { p.directXVersion = {0, 0, 0, 5, 0, 0, 0, 4}; }, 0},
            {"bytes are signed: 10 + (-1) is 9",
             [](tsr::DisplayProbe &p) { p.directXVersion = {0, 0, 0, 10, 0, 0, 0, 0xFF}; }, 0},
            {"bytes are signed: 9 + (-1) is 8",
             [](tsr::DisplayProbe &p) { p.directXVersion = {0, 0, 0, 9, 0, 0, 0, 0xFF}; }, 1},
            {"a high byte counts 256^3",
             [](tsr::DisplayProbe &p) { p.directXVersion = {1, 0, 0, 0, 0, 0, 0, 0}; }, 0},
            {"software-only Direct3D",
             [](tsr::DisplayProbe &p) {
                 p.softwareOnlyKey = true;
                 p.softwareOnly = 1;
             },
             1},
            {"software-only switch present but off",
             [](tsr::DisplayProbe &p) {
                 p.softwareOnlyKey = true;
                 p.softwareOnly = 0;
             },
             0},
            {"a version below 5.2 wins over everything",
             [](tsr::DisplayProbe &p) {
                 p.windowsVersion = 500;
                 p.directXKey = false;
             },
             1},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh probe for each case. The ProbeScope is built after setUp so the choice is made
        // from the changed fields, and it ends with the iteration.
        tsr::DisplayProbe probe;
        c.setUp(probe);
        ProbeScope scope(probe);
        EXPECT_EQ(modeOfNewHandle(), c.mode);
    }
}

TEST(DisplayModeChoiceTest, AMissingDirectXKeyLeavesTheModeAsItWas)
{
    // A probe lacking the DirectX key is installed over a probe that has already chosen a mode.
    // For both 0 and 1, the new handle must keep that earlier mode.
    tsr::DisplayProbe missing;
    missing.directXKey = false;
    for (int before : {0, 1}) {
        SCOPED_TRACE(before);
        ProbeScope first(before == 0 ? direct3DProbe() : directDrawProbe());
        ProbeScope second(missing);
        EXPECT_EQ(modeOfNewHandle(), before);
    }
}

TEST(DisplayModeChoiceTest, AHandleKeepsItsModeWhenTheModeIsChosenAgain)
{
    // The Display opens its handle under the Direct3D probe. Installing the DirectDraw probe
    // afterwards changes only the handles opened later.
    ProbeScope first(direct3DProbe());
    TestWindow window(kW, kH);
    Display display(window.hwnd(), kW, kH);
    ProbeScope second(directDrawProbe());
    EXPECT_EQ(LUMETRA_DWSetMosaics(display.handle(), 0, 0, 10, 10), 0) << "still Direct3D";
    EXPECT_EQ(display.draw(Yv12Picture::random(kW, kH, 1)), 0);
    EXPECT_EQ(modeOfNewHandle(), 1);
}

} // namespace
