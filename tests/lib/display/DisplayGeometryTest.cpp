// What the compositors put into the window, checked on the presented picture's pixels.

#include "CDirectDraw.h"
#include "display_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using namespace tsr::test;

// Picture size for the Direct3D tests. Their windows have the same size, so each view pixel is one
// picture pixel.
constexpr int kPictureW = 160;
constexpr int kPictureH = 120;

// The view of the Direct3D copies: mirror mode, zoom factor and origin in picture units.
struct View {
    int mirror;
    int zoom;
    int ox;
    int oy;
};

// Keeps a sample index inside a plane of the given size; size must be at least 1.
int clampTo(int value, int size)
{
    return std::clamp(value, 0, size - 1);
}

// The copy table: plain copies for zoom 1, source window (sl, st, sr, sb) repeated z times for
// zoom 2..8, on each plane with its own size.
Yv12Picture expectedView(const Yv12Picture &src, const View &view)
{
    // The expected picture has the source's size, and every sample of each plane is written below.
    Yv12Picture out(src.width, src.height);
    const int z = view.zoom;
    // Source window in luma pixels. Example: zoom 2 about the centre has origin 250,250 on a 160 x
    // 120 picture, so sl = 250 * 160 / 1000 = 40, st = 30, sr = 40 + 80 = 120 and sb = 30 + 60 =
    // 90. Columns 40..119 and rows 30..89 then fill the view.
    const int sl = view.ox * src.width / 1000;
    const int st = view.oy * src.height / 1000;
    const int sr = sl + src.width / z;
    const int sb = st + src.height / z;
    // Fills one plane. At zoom 1 the whole plane is flipped as the mirror asks. At higher zooms
    // each source sample in (l, t, r, b) is repeated z times, counted from r - 1 or b - 1 when
    // flipped. Example at zoom 2 with l = 40 and no mirror: view column 5 takes source column 40 +
    // 5 / 2 = 42. Mirrored with r = 120, it takes 119 - 2 = 117.
    const auto plane = [&](int w, int h, int l, int t, int r, int b, auto sample, auto put) {
        for (int i = 0; i < h; ++i) {
            for (int j = 0; j < w; ++j) {
                int row = i;
                int col = j;
                if (z == 1) {
                    col = view.mirror == 0 ? j : w - 1 - j;
                    // Mode 1 keeps the rows; only mode 2 flips them, while both 1 and 2 flip the
                    // columns.
                    row = view.mirror == 2 ? h - 1 - i : i;
                } else {
                    col = view.mirror == 0 ? l + j / z : r - 1 - j / z;
                    row = view.mirror == 2 ? b - 1 - i / z : t + i / z;
                }
                // The clamp keeps every read inside the plane, whatever the window's edges are.
                put(j, i, sample(clampTo(col, w), clampTo(row, h)));
            }
        }
    };
    plane(
            src.width, src.height, sl, st, sr, sb, [&](int x, int y) { return src.Y(x, y); },
            [&](int x, int y, BYTE value) { out.Y(x, y) = value; });
    // Chroma planes are half size, so the window is halved too: columns 40..120 become 20..60 in
    // the 80-wide chroma plane.
    plane(
            src.chromaWidth(), src.chromaHeight(), sl / 2, st / 2, sr / 2, sb / 2,
            [&](int x, int y) { return src.U(x, y); },
            [&](int x, int y, BYTE value) { out.U(x, y) = value; });
    plane(
            src.chromaWidth(), src.chromaHeight(), sl / 2, st / 2, sr / 2, sb / 2,
            [&](int x, int y) { return src.V(x, y); },
            [&](int x, int y, BYTE value) { out.V(x, y) = value; });
    return out;
}

// Pixelation of a view rectangle in pixels: one source luma sample per 16 z view pixels.
void pixelate(Yv12Picture &out, const Yv12Picture &src, const View &view, int x0, int y0, int x1,
              int y1)
{
    // Overwrites only the luma inside the view rectangle; the chroma stays as expectedView left
    // it.
    const int z = view.zoom;
    const int sl = view.ox * src.width / 1000;
    const int st = view.oy * src.height / 1000;
    const int sr = sl + src.width / z;
    const int sb = st + src.height / z;
    for (int i = y0; i < y1; ++i) {
        for (int j = x0; j < x1; ++j) {
            // Picks the sample at the top of each 16-row source block. With zoom 2 and st = 30,
            // view row 10 maps to source row 10 / 2 + 30 = 35, which rounds down to 32.
            int row = 16 * ((i / z + st) / 16);
            // Columns start from sl rounded down to a multiple of 16 and step by 16 every 16 z
            // view pixels. With zoom 2 and sl = 40, view column 40 gives 32 + 16 * 1 = 48.
            int col = 16 * (sl / 16) + 16 * (j / (16 * z));
            // Any mirror counts columns back from sr - 1 instead, and mode 2 also counts rows back
            // from sb - 1.
            if (view.mirror != 0) {
                col = sr - 1 - 16 * (j / (16 * z));
            }
            if (view.mirror == 2) {
                row = sb - 1 - 16 * (i / (16 * z));
            }
            out.Y(j, i) = src.Y(clampTo(col, src.width), clampTo(row, src.height));
        }
    }
}

void expectFramesMatch(const Frame &got, const Frame &expected, int tolerance)
{
    // Stops at a size mismatch. Otherwise it counts the pixels farther than the tolerance from the
    // expected ones, reports only the first three, and fails once on the count.
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    int bad = 0;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            if (distance(got.at(x, y), expected.at(x, y)) > tolerance && ++bad <= 3) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got.at(x, y)
                              << " expected " << expected.at(x, y);
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

// One Direct3D case: the calls made on a fresh handle before its single draw, the view the result
// should show, and an optional pixelated rectangle.
struct Direct3DCase {
    const char *name;
    std::function<void(void *)> calls;
    View view;
    // A pixelated rectangle in view pixels, when x1 > x0.
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

class Direct3DGeometryTest : public ::testing::Test {
protected:
    // The member probe is installed before each test body, so every handle the body opens is
    // Direct3D.
    ProbeScope m_probe{direct3DProbe()};
};

TEST_F(Direct3DGeometryTest, ZoomPanMirrorAndMosaicsFollowTheTables)
{
    // The expected origins in these rows fit centre - 1000 / (2 * zoom), kept within 0..1000 -
    // 1000 / zoom, with a mirrored axis read as 1000 minus the coordinate. Zoom 2 at 500 gives
    // 250; at 1000 it gives 750, held to 500; mirrored at 750 it gives 250 - 250 = 0. Factor 8
    // about 500 gives 437.5, expected as 438.
    const Direct3DCase cases[] = {
            {"identity", [](void *) {}, {0, 1, 0, 0}},
            {"mirror left-right", [](void *h) { LUMETRA_DWSetMirrorMode(h, 1); }, {1, 1, 0, 0}},
            {"mirror both axes", [](void *h) { LUMETRA_DWSetMirrorMode(h, 2); }, {2, 1, 0, 0}},
            {"zoom 2 about the centre",
             [](void *h) { LUMETRA_DWSetZoom(h, 500, 500, 2); },
             {0, 2, 250, 250}},
            {"zoom 2 about the top-left corner",
             [](void *h) { LUMETRA_DWSetZoom(h, 0, 0, 2); },
             {0, 2, 0, 0}},
            {"zoom 2 about the bottom-right corner",
             [](void *h) { LUMETRA_DWSetZoom(h, 1000, 1000, 2); },
             {0, 2, 500, 500}},
            {"zoom 4 about the centre",
             [](void *h) { LUMETRA_DWSetZoom(h, 500, 500, 4); },
             {0, 4, 375, 375}},
            {"zoom 2 then 4 about the view's centre",
             [](void *h) {
                 LUMETRA_DWSetZoom(h, 500, 500, 2);
                 // At zoom 2 the view's centre is picture point 250 + 500 / 2 = 500, so zoom 4
                 // about it gives 500 - 125 = 375.
                 LUMETRA_DWSetZoom(h, 500, 500, 4);
             },
             {0, 4, 375, 375}},
            {"zoom 2 mirrored left-right",
             [](void *h) {
                 LUMETRA_DWSetMirrorMode(h, 1);
                 LUMETRA_DWSetZoom(h, 200, 500, 2);
             },
             {1, 2, 500, 250}},
            {"zoom 2 mirrored both axes",
             [](void *h) {
                 LUMETRA_DWSetMirrorMode(h, 2);
                 LUMETRA_DWSetZoom(h, 750, 750, 2);
             },
             {2, 2, 0, 0}},
            {"factor 9 gives 8 and keeps the origin",
             [](void *h) {
                 LUMETRA_DWSetZoom(h, 500, 500, 2);
                 // A factor above 8 is treated as 8, and this call leaves the origin at 250 even
                 // though its point is 0,0.
                 LUMETRA_DWSetZoom(h, 0, 0, 9);
             },
             {0, 8, 250, 250}},
            {"8 twice does not re-centre",
             [](void *h) {
                 LUMETRA_DWSetZoom(h, 500, 500, 8);
                 // A second factor of 8 changes nothing, so the origin stays at 438 rather than
                 // moving toward 0,0.
                 LUMETRA_DWSetZoom(h, 0, 0, 8);
             },
             {0, 8, 438, 438}},
            {"factor 1 resets",
             [](void *h) {
                 LUMETRA_DWSetZoom(h, 500, 500, 4);
                 // Factor 1 returns to the plain view with origin 0,0, whatever point is given.
                 LUMETRA_DWSetZoom(h, 10, 10, 1);
             },
             {0, 1, 0, 0}},
            {"factor 0 changes nothing",
             [](void *h) {
                 LUMETRA_DWSetZoom(h, 500, 500, 2);
                 // Factors of 0 and below are refused with 1 and keep the zoom 2 view.
                 EXPECT_EQ(LUMETRA_DWSetZoom(h, 500, 500, 0), 1);
                 EXPECT_EQ(LUMETRA_DWSetZoom(h, 500, 500, -3), 1);
             },
             {0, 2, 250, 250}},
            {"a pan drag moves the picture while it lasts",
             [](void *h) {
                 LUMETRA_DWSetZoom(h, 500, 500, 2);
                 // A drag of -200, -100 view thousandths at zoom 2 moves the origin the other way
                 // by half the drag: 250 + 100 = 350 and 250 + 50 = 300.
                 EXPECT_EQ(LUMETRA_DWSetOffsetStart(h, 1, 500, 500), 0);
                 EXPECT_EQ(LUMETRA_DWSetOffsetEnd(h, 300, 400), 0);
             },
             {0, 2, 350, 300}},
            {"a pan stops at the picture's right and bottom edge",
             [](void *h) {
                 LUMETRA_DWSetZoom(h, 500, 500, 2);
                 LUMETRA_DWSetOffsetStart(h, 1, 500, 500);
                 // A huge drag is held at the largest origin for zoom 2, which is 500, so the view
                 // never shows past the picture.
                 LUMETRA_DWSetOffsetEnd(h, -5000, -5000);
             },
             {0, 2, 500, 500}},
            {"a pan stops at the picture's left and top edge",
             [](void *h) {
                 LUMETRA_DWSetZoom(h, 500, 500, 2);
                 LUMETRA_DWSetOffsetStart(h, 1, 500, 500);
                 // The opposite drag is held at origin 0,0.
                 LUMETRA_DWSetOffsetEnd(h, 5000, 5000);
             },
             {0, 2, 0, 0}},
            {"the end of a pan keeps its shift once",
             [](void *h) {
                 LUMETRA_DWSetZoom(h, 500, 500, 2);
                 LUMETRA_DWSetOffsetStart(h, 1, 500, 500);
                 LUMETRA_DWSetOffsetEnd(h, 400, 400);
                 // A start with 0 ends the pan. The shift of 50 from the 100 drag is kept (250 +
                 // 50 = 300), and a second end does not apply it again.
                 EXPECT_EQ(LUMETRA_DWSetOffsetStart(h, 0, 400, 400), 0);
                 EXPECT_EQ(LUMETRA_DWSetOffsetStart(h, 0, 400, 400), 0);
             },
             {0, 2, 300, 300}},
            {"no pan at zoom 1",
             [](void *h) {
                 // At zoom 1 a pan is refused with 1, and the following end moves nothing.
                 EXPECT_EQ(LUMETRA_DWSetOffsetStart(h, 1, 500, 500), 1);
                 LUMETRA_DWSetOffsetEnd(h, 0, 0);
             },
             {0, 1, 0, 0}},
            {"mosaic at zoom 1",
             [](void *h) { EXPECT_EQ(LUMETRA_DWSetMosaics(h, 0, 0, 500, 500), 0); },
             {0, 1, 0, 0},
             0,
             0,
             80,
             60},
            {"mosaic mirrored left-right",
             [](void *h) {
                 // Mosaic rectangles are given in view thousandths. On 160 x 120, 100..600 by
                 // 250..750 is view pixels 16..96 by 30..90, and the zoom 1 row's 0..500 is 0..80
                 // by 0..60.
                 LUMETRA_DWSetMirrorMode(h, 1);
                 LUMETRA_DWSetMosaics(h, 100, 250, 600, 750);
             },
             {1, 1, 0, 0},
             16,
             30,
             96,
             90},
            {"mosaic at zoom 2",
             [](void *h) {
                 // The mosaic rectangle is in view pixels: the same 0..500 covers view pixels
                 // 0..80 by 0..60 at zoom 2, and pixelate maps them through the zoomed window.
                 LUMETRA_DWSetZoom(h, 500, 500, 2);
                 LUMETRA_DWSetMosaics(h, 0, 0, 500, 500);
             },
             {0, 2, 250, 250},
             0,
             0,
             80,
             60},
            {"a stored mosaic stays after the current one is cleared",
             [](void *h) {
                 LUMETRA_DWSetMosaics(h, 500, 500, 1000, 1000);
                 // UpdateMosaics(1) stores the current rectangle. The next one, zero wide at 300,
                 // is refused, and the stored one still pixelates view pixels 80..160 by 60..120.
                 EXPECT_EQ(LUMETRA_DWUpdateMosaics(h, 1), 0);
                 EXPECT_EQ(LUMETRA_DWSetMosaics(h, 300, 300, 300, 400), 1);
                 EXPECT_EQ(LUMETRA_DWUpdateMosaics(h, 1), 0);
             },
             {0, 1, 0, 0},
             80,
             60,
             160,
             120},
            {"a right click on a stored mosaic removes it",
             [](void *h) {
                 LUMETRA_DWSetMosaics(h, 500, 500, 1000, 1000);
                 LUMETRA_DWUpdateMosaics(h, 1);
                 // A right click at 100,100 misses the stored mosaic (1). One at 700,700 lies
                 // inside it and removes it (0), so this case expects no pixelation.
                 EXPECT_EQ(LUMETRA_DWSetRClickPt(h, 100, 100), 1);
                 LUMETRA_DWUpdateMosaics(h, 0);
                 EXPECT_EQ(LUMETRA_DWSetRClickPt(h, 700, 700), 0);
                 LUMETRA_DWUpdateMosaics(h, 0);
             },
             {0, 1, 0, 0}},
    };
    // One random picture serves every case. Each case gets a fresh window and handle, so no zoom,
    // pan or mosaic carries over from one case to the next.
    const auto source = Yv12Picture::random(kPictureW, kPictureH, 5);
    for (const Direct3DCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(kPictureW, kPictureH);
        Display display(window.hwnd(), kPictureW, kPictureH);
        c.calls(display.handle());
        ASSERT_EQ(display.draw(source), 0);
        Yv12Picture expected = expectedView(source, c.view);
        if (c.x1 > c.x0) {
            pixelate(expected, source, c.view, c.x0, c.y0, c.x1, c.y1);
        }
        // Both sides go through the same conversion to a frame, and each pixel may differ by a
        // distance of at most 2.
        expectFramesMatch(window.shown(), convertSameSize(expected), 2);
    }
}

TEST_F(Direct3DGeometryTest, ThePictureIsStretchedOntoTheWholeClientArea)
{
    // Four flat quarters; a window twice the picture's size shows each over a quarter.
    auto source = Yv12Picture::flat(64, 48, 0);
    const BYTE lumas[2][2] = {{40, 90}, {150, 210}};
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            source.Y(x, y) = lumas[y / 24][x / 32];
        }
    }
    TestWindow window(128, 96);
    Display display(window.hwnd(), 64, 48);
    ASSERT_EQ(display.draw(source), 0);
    const Frame shown = window.shown();
    ASSERT_EQ(shown.width, 128);
    const Frame flat = convertSameSize(source);
    for (int qy = 0; qy < 2; ++qy) {
        for (int qx = 0; qx < 2; ++qx) {
            // Compares the centre of each quarter on screen (32 + 64 qx, 24 + 48 qy) with the
            // centre of that quarter in the picture, away from the borders where a stretch blends
            // neighbours.
            EXPECT_LE(distance(shown.at(32 + 64 * qx, 24 + 48 * qy),
                               flat.at(16 + 32 * qx, 12 + 24 * qy)),
                      1);
        }
    }
}

TEST_F(Direct3DGeometryTest, PicturesFollowTheHandleToAnotherWindowOfTheSameSize)
{
    // serial counts the pictures presented in a window. After DWSetHwnd and DWInitDraw, the second
    // draw reaches only the second window, so each window shows exactly one picture.
    const auto picture = Yv12Picture::random(kPictureW, kPictureH, 8);
    TestWindow first(kPictureW, kPictureH);
    TestWindow second(kPictureW, kPictureH);
    Display display(first.hwnd(), kPictureW, kPictureH);
    ASSERT_EQ(display.draw(picture), 0);
    ASSERT_EQ(LUMETRA_DWSetHwnd(display.handle(), second.hwnd()), 0);
    ASSERT_EQ(LUMETRA_DWInitDraw(display.handle(), kPictureW, kPictureH, 0), 0);
    ASSERT_EQ(display.draw(picture), 0);
    EXPECT_EQ(first.serial(), 1u);
    EXPECT_EQ(second.serial(), 1u);
}

TEST_F(Direct3DGeometryTest, NoDisplayCallbackIsCalledInThisMode)
{
    TestWindow window(kPictureW, kPictureH);
    Display display(window.hwnd(), kPictureW, kPictureH);
    // The counter is passed as the user value and the capture-free lambda as the callback; in
    // Direct3D mode the counter must stay 0 after a draw.
    int calls = 0;
    LUMETRA_DWSetDisplayCB(display.handle(), &calls,
                           [](int, HDC, int, int, unsigned, unsigned, int, int, int, void *user) {
                               ++*static_cast<int *>(user);
                           });
    ASSERT_EQ(display.draw(Yv12Picture::random(kPictureW, kPictureH, 1)), 0);
    EXPECT_EQ(calls, 0);
}

// ---- DirectDraw mode -------------------------------------------------------------------------

constexpr int kPw = 80;
constexpr int kPh = 60;

// Expected GDI colour of one pixel, in fixed point with 13 fraction bits. 9535 / 8192 is about
// 1.164 applied to luma minus 16, and 13074, 3203, 6660 and 16531 are the chroma weights; each
// channel is clamped to 0..255. Example: Y 16 with U and V at 128 gives black, and Y 235 gives 219
// * 9535 >> 13 = 254. The GDI tests compare exactly, so this rounding must match.
std::uint32_t xvidPixel(const Yv12Picture &p, int x, int y)
{
    const int luma = (p.Y(x, y) - 16) * 9535;
    const int u = p.U(x / 2, y / 2) - 128;
    const int v = p.V(x / 2, y / 2) - 128;
    const auto c = [](int value) { return std::clamp(value >> 13, 0, 255); };
    return rgb(c(luma + v * 13074), c(luma - u * 3203 - v * 6660), c(luma + u * 16531));
}

// One GDI case: the calls made on a fresh handle, and, for each output pixel inside 160 x 120, the
// picture pixel it must show.
struct GdiCase {
    const char *name;
    std::function<void(void *)> calls;
    // Source pixel of the view pixel (x, y) of a 160 x 120 picture area.
    std::function<std::pair<int, int>(int, int)> source;
};

// The 162 x 122 window gets a 160 x 120 output, two pixels short on each axis, and the pixels
// outside it must be black (0). The 80 x 60 picture is doubled, so output x maps to x / 2. A 40 x
// 30 crop is scaled by four, so output x maps to 10 + x / 4.
TEST(GdiPathTest, TheOutputIsTwoPixelsSmallerThanTheClientCroppedAndMirroredAsAsked)
{
    ProbeScope probe(directDrawProbe());
    const GdiCase cases[] = {
            {"whole picture", [](void *) {},
             [](int x, int y) {
                 return std::pair{x / 2, y / 2};
             }},
            {"mirrored", [](void *h) { LUMETRA_DWSetMirrorMode(h, 1); },
             [](int x, int y) {
                 return std::pair{kPw - 1 - x / 2, y / 2};
             }},
            {"cropped",
             [](void *h) {
                 const RECT crop{10, 10, 50, 40};
                 EXPECT_EQ(LUMETRA_DWSetPlayRect(h, &crop), 0);
             },
             [](int x, int y) {
                 return std::pair{10 + x / 4, 10 + y / 4};
             }},
            {"cropped and mirrored",
             [](void *h) {
                 const RECT crop{10, 10, 50, 40};
                 LUMETRA_DWSetPlayRect(h, &crop);
                 LUMETRA_DWSetMirrorMode(h, 1);
             },
             [](int x, int y) {
                 // The crop's right edge, 50, is excluded, so the mirrored view counts back from
                 // column 49.
                 return std::pair{49 - x / 4, 10 + y / 4};
             }},
            {"a crop reaching the picture's right edge is refused",
             [](void *h) {
                 // A crop whose right edge equals the picture width is refused, and the whole
                 // picture is shown.
                 const RECT crop{10, 10, kPw, 40};
                 EXPECT_EQ(LUMETRA_DWSetPlayRect(h, &crop), 1);
             },
             [](int x, int y) {
                 return std::pair{x / 2, y / 2};
             }},
            {"an inverted crop is refused and clears the one before",
             [](void *h) {
                 const RECT good{10, 10, 50, 40};
                 LUMETRA_DWSetPlayRect(h, &good);
                 const RECT inverted{50, 10, 10, 40};
                 // The refusal also drops the good crop set just before, so the whole picture is
                 // shown again.
                 EXPECT_EQ(LUMETRA_DWSetPlayRect(h, &inverted), 1);
             },
             [](int x, int y) {
                 return std::pair{x / 2, y / 2};
             }},
            {"a null crop clears it",
             [](void *h) {
                 const RECT good{10, 10, 50, 40};
                 LUMETRA_DWSetPlayRect(h, &good);
                 EXPECT_EQ(LUMETRA_DWSetPlayRect(h, nullptr), 0);
             },
             [](int x, int y) {
                 return std::pair{x / 2, y / 2};
             }},
    };
    const auto source = Yv12Picture::random(kPw, kPh, 9);
    for (const GdiCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(162, 122);
        Display display(window.hwnd(), kPw, kPh, 1);
        c.calls(display.handle());
        ASSERT_EQ(display.draw(source), 0);
        const Frame shown = window.shown();
        ASSERT_EQ(shown.width, 162);
        ASSERT_EQ(shown.height, 122);
        int bad = 0;
        for (int y = 0; y < 122; ++y) {
            for (int x = 0; x < 162; ++x) {
                std::uint32_t expected = 0;
                // Only the 160 x 120 output holds the picture; the two-pixel margin is expected
                // black.
                if (x < 160 && y < 120) {
                    const auto [sx, sy] = c.source(x, y);
                    expected = xvidPixel(source, sx, sy);
                }
                if (shown.at(x, y) != expected && ++bad <= 3) {
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << shown.at(x, y)
                                  << " expected " << expected;
                }
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST(GdiPathTest, SetHwndExGivesTheOutputSizeAndCanDisableDrawing)
{
    // An output rectangle of 82 x 62 gives an 80 x 60 output, so the picture is drawn 1:1 and
    // column 80 stays black. An inverted rectangle is refused. A null rectangle with 0 turns
    // drawing off, after which draw answers -1 and presents nothing.
    ProbeScope probe(directDrawProbe());
    const auto source = Yv12Picture::random(kPw, kPh, 4);
    TestWindow window(200, 200);
    Display display(window.hwnd(), kPw, kPh, 1);
    const RECT output{0, 0, 82, 62};
    ASSERT_EQ(LUMETRA_DWSetHwndEx(display.handle(), window.hwnd(), &output, 1), 0);
    ASSERT_EQ(display.draw(source), 0);
    const Frame shown = window.shown();
    EXPECT_EQ(shown.at(79, 59), xvidPixel(source, 79, 59)) << "1:1 into 80 x 60";
    EXPECT_EQ(shown.at(80, 30), 0u);

    const RECT inverted{0, 0, -5, 10};
    EXPECT_EQ(LUMETRA_DWSetHwndEx(display.handle(), window.hwnd(), &inverted, 1), 1);
    ASSERT_EQ(LUMETRA_DWSetHwndEx(display.handle(), window.hwnd(), nullptr, 0), 0);
    const DWORD before = window.serial();
    EXPECT_EQ(display.draw(source), -1);
    EXPECT_EQ(window.serial(), before);
}

class DirectDrawTest : public ::testing::Test {
protected:
    ProbeScope m_probe{directDrawProbe()};
};

// A picture whose luma grows smoothly, so a bilinear stretch stays close to the nearest pixel.
Yv12Picture gradient(int w, int h)
{
    auto p = Yv12Picture::flat(w, h, 0, 110, 150);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Luma 30 + 2x + y stays within a byte for 80 x 60, reaching at most 247; the chroma
            // is flat at 110 and 150.
            p.Y(x, y) = static_cast<BYTE>(30 + 2 * x + y);
        }
    }
    return p;
}

TEST_F(DirectDrawTest, SurfacePathShowsThePictureCroppedAndMirrored)
{
    struct Case {
        const char *name;
        std::function<void(void *)> calls;
        std::function<std::pair<int, int>(int, int)> source;
    } cases[] = {
            {"whole", [](void *) {},
             [](int x, int y) {
                 return std::pair{x, y};
             }},
            {"mirrored", [](void *h) { LUMETRA_DWSetMirrorMode(h, 1); },
             [](int x, int y) {
                 return std::pair{kPw - 1 - x, y};
             }},
            {"any other mirror value is none", [](void *h) { LUMETRA_DWSetMirrorMode(h, 2); },
             [](int x, int y) {
                 return std::pair{x, y};
             }},
            {"cropped to the top-left quarter, stretched",
             [](void *h) {
                 const RECT crop{0, 0, 40, 30};
                 LUMETRA_DWSetPlayRect(h, &crop);
             },
             [](int x, int y) {
                 return std::pair{x / 2, y / 2};
             }},
    };

    // Checks every third pixel starting 2 in from the edges, where a stretch blends with the
    // border, within a distance of 6. The 40 x 30 crop fills the 80 x 60 window doubled, so view x
    // reads picture x / 2.
    const auto source = gradient(kPw, kPh);
    const Frame flat = convertSameSize(source);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(kPw, kPh);
        Display display(window.hwnd(), kPw, kPh);
        c.calls(display.handle());
        ASSERT_EQ(display.draw(source), 0);
        const Frame shown = window.shown();
        ASSERT_EQ(shown.width, kPw);
        for (int y = 2; y < kPh - 2; y += 3) {
            for (int x = 2; x < kPw - 2; x += 3) {
                const auto [sx, sy] = c.source(x, y);
                ASSERT_LE(distance(shown.at(x, y), flat.at(sx, sy)), 6) << x << "," << y;
            }
        }
    }
}

// The probe flags for conversion blits, plain blits and a YV12 surface; the surface mode that
// InitDraw must pick; and the format number the decode callback must report.
struct SurfaceKind {
    const char *name;
    bool fourCC;
    bool blt;
    bool yv12;
    int mode;
    int format; // reported to the decode callback
};

TEST_F(DirectDrawTest, TheSurfaceKindFollowsTheHardware)
{
    // YV12 is picked when conversion blits and a YV12 surface exist, UYVY when the YV12 surface is
    // missing, RGB 5-6-5 when only plain blits exist, and YV12 again when there are no blits at
    // all.
    const SurfaceKind kinds[] = {
            {"conversion blits: YV12", true, true, true, CDirectDraw::kModeYv12, 3},
            {"no YV12 surface: UYVY", true, true, false, CDirectDraw::kModeUyvy, 3},
            {"plain blits only: RGB 5-6-5", false, true, true, CDirectDraw::kModeRgb565, 2},
            {"no blits at all: YV12", false, false, true, CDirectDraw::kModeYv12, 3},
    };
    const auto source = gradient(kPw, kPh);
    for (const SurfaceKind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto probe = directDrawProbe();
        probe.ddBltFourCC = kind.fourCC;
        probe.ddBlt = kind.blt;
        probe.ddYv12Surface = kind.yv12;
        ProbeScope scope(probe);
        TestWindow window(kPw, kPh);
        CDirectDraw draw;
        draw.SetHwnd(window.hwnd());
        draw.InitDraw(kPw, kPh, 0);
        EXPECT_EQ(draw.SurfaceMode(), kind.mode);

        struct Seen {
            int calls = 0;
            int format = 0;
            int size = 0;
            int width = 0;
            unsigned value1 = 0;
        } seen;

        // The callback records its last call. value1 must be the 1234 passed to Draw. The size
        // must be a whole number of rows and at least height x width x bytes per pixel: 1 for YV12
        // luma, 2 for the other kinds.
        draw.SetDecodeCallBack(&seen, [](void *pixels, int size, int w, int, unsigned value1,
                                         int format, void *user) {
            auto *s = static_cast<Seen *>(user);
            ++s->calls;
            s->format = format;
            s->size = size;
            s->width = w;
            s->value1 = value1;
            EXPECT_NE(pixels, nullptr);
        });
        ASSERT_EQ(draw.Draw(source.y.data(), source.yStride, source.u.data(), source.v.data(),
                            source.uvStride, 0, 1234, 0),
                  0);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.format, kind.format);
        EXPECT_EQ(seen.width, kPw);
        EXPECT_EQ(seen.value1, 1234u);
        EXPECT_GE(seen.size, kPh * kPw * (kind.mode == CDirectDraw::kModeYv12 ? 1 : 2));
        EXPECT_EQ(seen.size % kPh, 0) << "height x pitch";

        // Every kind shows the picture; the 5-6-5 one converts full-range, so only look at the
        // order of brightness there.
        const Frame shown = window.shown();
        const Frame flat = convertSameSize(source);
        if (kind.mode == CDirectDraw::kModeRgb565) {
            // Checks only the order of brightness: the gradient grows toward the bottom right, so
            // the channel at bit 8 must be larger at 70,50 than at 5,5.
            EXPECT_LT(channel(shown.at(5, 5), 8), channel(shown.at(70, 50), 8));
        } else {
            for (int y = 0; y < kPh; y += 7) {
                for (int x = 0; x < kPw; x += 7) {
                    ASSERT_LE(distance(shown.at(x, y), flat.at(x, y)), 3) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(DirectDrawTest, ADecodeCallbackWithoutAUserValueIsNotCalled)
{
    TestWindow window(kPw, kPh);
    Display display(window.hwnd(), kPw, kPh);
    // A null user value turns the decode callback off. The counter is static so that the
    // capture-free lambda can reach it, and it is reset because a static keeps its value from
    // earlier runs.
    static int calls = 0;
    calls = 0;
    LUMETRA_DWSetDecCB(display.handle(), nullptr,
                       [](void *, int, int, int, unsigned, int, void *) { ++calls; });
    ASSERT_EQ(display.draw(gradient(kPw, kPh)), 0);
    EXPECT_EQ(calls, 0);
}

// The last arguments seen by markCorner; the -1 defaults show an index or a mirror that was never
// passed.
struct CallbackSeen {
    int calls = 0;
    int index = -1;
    int width = 0;
    int height = 0;
    unsigned value1 = 0;
    unsigned value2 = 0;
    int outWidth = 0;
    int outHeight = 0;
    int mirror = -1;
};

void STDCALL markCorner(int index, HDC dc, int width, int height, unsigned value1, unsigned value2,
                        int outWidth, int outHeight, int mirror, void *user)
{
    // Records every argument in field order with the count raised by one, and checks that the DC
    // is picture-sized. It then writes bytes 0, 255, 0 into the first four 4-byte pixels of each
    // of the first four rows, which the test reads as pure green.
    auto *seen = static_cast<CallbackSeen *>(user);
    *seen = {seen->calls + 1, index, width, height, value1, value2, outWidth, outHeight, mirror};
    ASSERT_NE(dc, nullptr);
    ASSERT_EQ(dc->width, width);
    ASSERT_EQ(dc->height, height);
    // A pure green 4 x 4 square at the top-left corner of the picture.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            BYTE *p = dc->bits + y * dc->stride + x * 4;
            p[0] = 0;
            p[1] = 255;
            p[2] = 0;
        }
    }
}

TEST_F(DirectDrawTest, TheDisplayCallbackGetsTheFinishedPictureInBothPaths)
{
    // Both paths pass index 7, the picture size, the two values, the mirror, and the window's
    // client size as the output size. The square drawn before the mirrored blit shows at the
    // right: at column 79 on GDI, whose output is 80 wide in the 82-wide window, and at 81 on
    // surfaces, which fill the window.
    const auto source = gradient(kPw, kPh);
    for (int forceGdi : {0, 1}) {
        SCOPED_TRACE(forceGdi != 0 ? "GDI" : "surfaces");
        TestWindow window(kPw + 2, kPh + 2);
        Display display(window.hwnd(), kPw, kPh, forceGdi);
        CallbackSeen seen;
        LUMETRA_DWSetIndex(display.handle(), 7);
        LUMETRA_DWSetMirrorMode(display.handle(), 1);
        LUMETRA_DWSetDisplayCB(display.handle(), &seen, markCorner);
        ASSERT_EQ(display.draw(source, 0x1111, 0x2222), 0);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.index, 7);
        EXPECT_EQ(seen.width, kPw);
        EXPECT_EQ(seen.height, kPh);
        EXPECT_EQ(seen.value1, 0x1111u);
        EXPECT_EQ(seen.value2, 0x2222u);
        EXPECT_EQ(seen.outWidth, kPw + 2);
        EXPECT_EQ(seen.outHeight, kPh + 2);
        EXPECT_EQ(seen.mirror, 1);
        // Drawn on the picture before the mirrored blit: it shows at the top-right.
        const Frame shown = window.shown();
        const int right = forceGdi != 0 ? kPw - 1 : kPw + 1;
        EXPECT_LE(distance(shown.at(right, 1), rgb(0, 255, 0)), 8);
        EXPECT_GT(distance(shown.at(1, 1), rgb(0, 255, 0)), 60);
    }
}

TEST_F(DirectDrawTest, DrawResults)
{
    // Return codes of a DirectDraw draw. It answers -1 without a window or before InitDraw,
    // without calling the display callback. It answers -9 after DWFreeDraw until DWInitDraw runs
    // again, and -3 for a picture whose surface lock fails. Once the window is destroyed it
    // answers -1 on both paths.
    const auto source = gradient(kPw, kPh);
    TestWindow window(kPw, kPh);
    {
        void *handle = nullptr;
        ASSERT_EQ(LUMETRA_DWOpenDraw(&handle), 0);
        CallbackSeen seen;
        LUMETRA_DWSetDisplayCB(handle, &seen, markCorner);
        EXPECT_EQ(LUMETRA_DWDrawYUV420(handle, source.y.data(), source.yStride, source.u.data(),
                                       source.v.data(), source.uvStride, 0, 0, 0),
                  -1)
                << "no window";
        LUMETRA_DWSetHwnd(handle, window.hwnd());
        EXPECT_EQ(LUMETRA_DWDrawYUV420(handle, source.y.data(), source.yStride, source.u.data(),
                                       source.v.data(), source.uvStride, 0, 0, 0),
                  -1)
                << "before InitDraw";
        EXPECT_EQ(seen.calls, 0);
        LUMETRA_DWCloseDraw(handle);
    }
    {
        Display display(window.hwnd(), kPw, kPh);
        ASSERT_EQ(display.draw(source), 0);
        LUMETRA_DWFreeDraw(display.handle());
        EXPECT_EQ(display.draw(source), -9);
        LUMETRA_DWInitDraw(display.handle(), kPw, kPh, 0);
        EXPECT_EQ(display.draw(source), 0);

        auto probe = directDrawProbe();
        probe.surfaceLock = [] { return false; };
        tsr::setDisplayProbe(std::make_shared<tsr::DisplayProbe>(probe));
        EXPECT_EQ(display.draw(source), -3);
        tsr::setDisplayProbe(std::make_shared<tsr::DisplayProbe>(directDrawProbe()));
        EXPECT_EQ(display.draw(source), 0) << "the next picture tries again";
    }
    {
        // A window that went away: nothing was drawn, and the caller hears it.
        auto gone = std::make_unique<TestWindow>(kPw, kPh);
        Display surfaces(gone->hwnd(), kPw, kPh);
        Display gdi(gone->hwnd(), kPw, kPh, 1);
        gone.reset();
        EXPECT_EQ(surfaces.draw(source), -1);
        EXPECT_EQ(gdi.draw(source), -1);
    }
}

TEST_F(DirectDrawTest, FailedSetUpsFallBackToGdi)
{
    // Each case breaks one DirectDraw set-up step in an otherwise full probe. InitDraw still
    // answers 0, picks the GDI mode and draws, and the black bottom-right pixel shows the GDI
    // margin inside an 80 x 60 window.
    struct Case {
        const char *name;
        void (*breakIt)(tsr::DisplayProbe &);
    } cases[] = {
            {"no DirectDraw", [](tsr::DisplayProbe &p) { p.ddCreate = false; }},
            {"no capabilities", [](tsr::DisplayProbe &p) { p.ddCaps = false; }},
            {"no primary surface", [](tsr::DisplayProbe &p) { p.ddPrimary = false; }},
            {"no YUV surface",
             [](tsr::DisplayProbe &p) {
                 p.ddYv12Surface = false;
                 p.ddUyvySurface = false;
             }},
            {"no 5-6-5 surface",
             [](tsr::DisplayProbe &p) {
                 p.ddBltFourCC = false;
                 p.ddRgb565Surface = false;
             }},
            {"no screen-format surface", [](tsr::DisplayProbe &p) { p.ddRgbSurface = false; }},
            {"no clipper", [](tsr::DisplayProbe &p) { p.ddClipper = false; }},
            {"blits not implemented", [](tsr::DisplayProbe &p) { p.ddBlitImplemented = false; }},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto probe = directDrawProbe();
        c.breakIt(probe);
        ProbeScope scope(probe);
        TestWindow window(kPw, kPh);
        CDirectDraw draw;
        draw.SetHwnd(window.hwnd());
        EXPECT_EQ(draw.InitDraw(kPw, kPh, 0), 0);
        EXPECT_EQ(draw.SurfaceMode(), CDirectDraw::kModeGdi);
        const auto source = gradient(kPw, kPh);
        EXPECT_EQ(draw.Draw(source.y.data(), source.yStride, source.u.data(), source.v.data(),
                            source.uvStride, 0, 0, 0),
                  0);
        EXPECT_EQ(window.shown().at(kPw - 1, kPh - 1), 0u) << "the GDI output's 2-pixel margin";
    }
}

TEST_F(DirectDrawTest, ColourControlsChangeTheShownPicture)
{
    const auto source = Yv12Picture::flat(kPw, kPh, 120, 90, 160); // a reddish grey
    TestWindow window(kPw, kPh);
    Display display(window.hwnd(), kPw, kPh);
    // The defaults are brightness 750, contrast and saturation 10000, and hue 0, and a null output
    // pointer is refused. Raising brightness by 2000 lifts each channel by about 51, a contrast of
    // 30000 is refused, and the reset flag turns the picture grey. A GDI display refuses both
    // colour calls.
    int b = 0;
    int c = 0;
    int s = 0;
    int h = 0;
    ASSERT_EQ(LUMETRA_GetColorParams(display.handle(), &b, &c, &s, &h), 0);
    EXPECT_EQ(b, 750);
    EXPECT_EQ(c, 10000);
    EXPECT_EQ(s, 10000);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(LUMETRA_GetColorParams(display.handle(), &b, nullptr, &s, &h), 1);
    ASSERT_EQ(display.draw(source), 0);
    const std::uint32_t plain = window.shown().at(10, 10);

    ASSERT_EQ(LUMETRA_SetColorParams(display.handle(), 2750, 10000, 10000, 0, 0), 0);
    ASSERT_EQ(display.draw(source), 0);
    const std::uint32_t brighter = window.shown().at(10, 10);
    for (int shift : {0, 8, 16}) {
        EXPECT_NEAR(channel(brighter, shift), channel(plain, shift) + 51, 2);
    }
    ASSERT_EQ(LUMETRA_GetColorParams(display.handle(), &b, &c, &s, &h), 0);
    EXPECT_EQ(b, 2750);

    EXPECT_EQ(LUMETRA_SetColorParams(display.handle(), 750, 30000, 10000, 0, 0), 1)
            << "contrast beyond its range";
    // The reset switches colour off: the picture turns grey.
    ASSERT_EQ(LUMETRA_SetColorParams(display.handle(), 0, 0, 0, 0, 1), 0);
    ASSERT_EQ(display.draw(source), 0);
    const std::uint32_t grey = window.shown().at(10, 10);
    // Grey means all three channels are equal, within 1, to the channel at bit 16.
    EXPECT_LE(distance(grey, rgb(channel(grey, 16), channel(grey, 16), channel(grey, 16))), 1);

    // Without surfaces (the GDI path) there is no colour control.
    Display gdi(window.hwnd(), kPw, kPh, 1);
    EXPECT_EQ(LUMETRA_SetColorParams(gdi.handle(), 750, 10000, 10000, 0, 0), 1);
    EXPECT_EQ(LUMETRA_GetColorParams(gdi.handle(), &b, &c, &s, &h), 1);
}

} // namespace
