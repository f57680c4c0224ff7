// On-screen text lines: colour, place, size and clipping in the presented picture.

#include "OsdTextLines.h"
#include "display_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace {

using namespace tsr::test;

// Red sits in the lowest byte of a COLORREF, while the shown frame is compared against rgb(255, 0,
// 0); kYellow fills the red and green bytes and so shows as rgb(255, 255, 0).
constexpr COLORREF kRed = 0x0000FF; // COLORREF 0x00BBGGRR
constexpr COLORREF kYellow = 0x00FFFF;

// The box of every pixel that differs from the background; empty (right <= left) when none.
struct Ink {
    // Left and top start far past any frame so the first differing pixel's std::min replaces them;
    // right and bottom start at -1 for the same reason with std::max.
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;
    int exact = 0; // pixels of exactly the text colour

    // Stays true until a pixel is found: one pixel at x gives left x and right x + 1.
    bool empty() const { return right < left; }
};

// Scans the half-open rectangle [x0, x1) by [y0, y1), where a negative x1 or y1 means the frame's
// full width or height; right and bottom come out one past the last differing pixel. Callers that
// read only the box pass colour 0.
Ink inkOf(const Frame &f, std::uint32_t background, std::uint32_t colour, int x0 = 0, int y0 = 0,
          int x1 = -1, int y1 = -1)
{
    Ink ink;
    x1 = x1 < 0 ? f.width : x1;
    y1 = y1 < 0 ? f.height : y1;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = f.at(x, y);
            // The stretch may round the picture's edge rows a few levels apart.
            if (distance(p, background) <= 4) {
                continue;
            }
            ink.left = std::min(ink.left, x);
            ink.top = std::min(ink.top, y);
            ink.right = std::max(ink.right, x + 1);
            ink.bottom = std::max(ink.bottom, y + 1);
            // Blended edge pixels differ from the background but not from the colour, so they
            // widen the box without adding to exact.
            ink.exact += p == colour ? 1 : 0;
        }
    }
    return ink;
}

class Direct3DTextTest : public ::testing::Test {
protected:
    // As a member it is made before the test body runs and lives until the test object is
    // destroyed, so it spans every window and display the test creates.
    ProbeScope m_probe{direct3DProbe()};
};

// At 1:1 the font is 40 pixels high, so text set at x 20 starts at window x 20. From the bottom,
// anchor 1 with y 60 puts the line's top at 480 - 60 = 420. At half size every number halves. At
// double width only x doubles, so x 20 becomes 40.
TEST_F(Direct3DTextTest, ALineAppearsInItsColourAtItsPlaceScaledWithThePicture)
{
    // A 640 x 480 picture gets a font of 2 x 20 pixels height and 2 x 8 width; the window
    // scales both with the picture.
    struct Case {
        const char *name;
        int windowW, windowH;
        int y, anchor;
        // Expected text line in window pixels.
        int left, top, lineHeight;
    } cases[] = {
            {"1:1, from the top", 640, 480, 10, 0, 20, 10, 40},
            {"1:1, from the bottom", 640, 480, 60, 1, 20, 420, 40},
            {"half size", 320, 240, 10, 0, 10, 5, 20},
            {"double width only", 1280, 480, 10, 0, 40, 10, 40},
    };

    const auto picture = Yv12Picture::flat(640, 480, 60);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(c.windowW, c.windowH);
        Display display(window.hwnd(), 640, 480);
        ASSERT_EQ(LUMETRA_DWSetOSDText(display.handle(), 0, "HELLO", 20, c.y, c.anchor, kRed), 0);
        ASSERT_EQ(display.draw(picture), 0);
        const Frame shown = window.shown();
        // The right edge, halfway down, lies past where "HELLO" from x 20 ends in every case, so
        // it reads the picture there.
        const std::uint32_t background = shown.at(c.windowW - 1, c.windowH / 2);
        const Ink ink = inkOf(shown, background, rgb(255, 0, 0));
        ASSERT_FALSE(ink.empty());
        EXPECT_GT(ink.exact, 20) << "solid strokes carry the exact colour";
        EXPECT_GE(ink.left, c.left);
        // Allows for the glyph's side bearing, for example 20 to 30 at 1:1.
        EXPECT_LE(ink.left, c.left + c.lineHeight / 4);
        EXPECT_GE(ink.top, c.top);
        // At 1:1 from the top the ink must end by row 10 + 40 = 50.
        EXPECT_LE(ink.bottom, c.top + c.lineHeight);
        // Capitals fill most of the line above the baseline.
        EXPECT_GE(ink.bottom - ink.top, c.lineHeight * 6 / 10);
        // Five capitals at about the average width each (wider for the double-width window).
        const int widthScale = c.windowW / 640 > 1 ? 2 : 1;
        // At 1:1 the width must be 50 to 200 pixels; at 1280 wide, widthScale 2 makes it 100 to
        // 400. Only the 1280 case has windowW / 640 above 1.
        EXPECT_GE(ink.right - ink.left, 5 * c.lineHeight / 4 * widthScale);
        EXPECT_LE(ink.right - ink.left, 5 * c.lineHeight * widthScale);
    }
}

// Line indices 0 and 5 are both accepted and drawn together; each colour is looked for only in the
// band of rows around its own y.
TEST_F(Direct3DTextTest, LinesAreDrawnInOrderAndAnEmptyTextClearsOne)
{
    const auto picture = Yv12Picture::flat(320, 240, 60);
    TestWindow window(320, 240);
    Display display(window.hwnd(), 320, 240);
    ASSERT_EQ(LUMETRA_DWSetOSDText(display.handle(), 0, "AAAA", 10, 10, 0, kRed), 0);
    ASSERT_EQ(LUMETRA_DWSetOSDText(display.handle(), 5, "BBBB", 10, 100, 0, kYellow), 0);
    ASSERT_EQ(display.draw(picture), 0);
    Frame shown = window.shown();
    // Below and right of both lines, so it reads the plain picture.
    const std::uint32_t background = shown.at(300, 200);
    EXPECT_GT(inkOf(shown, background, rgb(255, 0, 0), 0, 0, 320, 50).exact, 0);
    EXPECT_GT(inkOf(shown, background, rgb(255, 255, 0), 0, 90, 320, 140).exact, 0);

    // An empty string and a null pointer both clear a line; the other arguments of these calls do
    // not matter.
    ASSERT_EQ(LUMETRA_DWSetOSDText(display.handle(), 0, "", 10, 10, 0, kRed), 0);
    ASSERT_EQ(LUMETRA_DWSetOSDText(display.handle(), 5, nullptr, 10, 100, 0, kRed), 0);
    ASSERT_EQ(display.draw(picture), 0);
    shown = window.shown();
    // Checks the whole frame against the background taken from the first draw.
    EXPECT_TRUE(inkOf(shown, background, 0).empty());
}

TEST_F(Direct3DTextTest, LinesOutsideZeroToFiveAreRefused)
{
    const auto picture = Yv12Picture::flat(320, 240, 60);
    TestWindow window(320, 240);
    Display display(window.hwnd(), 320, 240);
    // A refused line returns 1, where accepted calls elsewhere return 0.
    for (int line : {-1, 6, 1000}) {
        EXPECT_EQ(LUMETRA_DWSetOSDText(display.handle(), line, "X", 10, 10, 0, kRed), 1) << line;
    }
    ASSERT_EQ(display.draw(picture), 0);
    const Frame shown = window.shown();
    // Nothing may be drawn anywhere, so the corner pixel serves as background.
    EXPECT_TRUE(inkOf(shown, shown.at(0, 0), 0).empty());
}

TEST_F(Direct3DTextTest, TextPastTheEdgesIsClippedToThePicture)
{
    const auto picture = Yv12Picture::flat(320, 240, 60);
    TestWindow window(320, 240);
    Display display(window.hwnd(), 320, 240);
    // Starts 40 pixels from the right edge, too little for ten W's.
    LUMETRA_DWSetOSDText(display.handle(), 0, "WWWWWWWWWW", 280, 5, 0, kRed);
    // Starts above and left of the picture, so only its lower right part can show.
    LUMETRA_DWSetOSDText(display.handle(), 1, "WWWW", -30, -8, 0, kRed);
    // Starts 10 rows from the bottom, fewer than a line's height.
    LUMETRA_DWSetOSDText(display.handle(), 2, "WWWW", 100, 230, 0, kRed);
    // Lies wholly outside; the draw must still succeed, and the return values of these calls are
    // not checked.
    LUMETRA_DWSetOSDText(display.handle(), 3, "far away", 1 << 30, -(1 << 30), 0, kRed);
    ASSERT_EQ(display.draw(picture), 0);
    const Frame shown = window.shown();
    const std::uint32_t background = shown.at(160, 120);
    // A right of 320 means ink reaches the last column instead of stopping short of the edge.
    EXPECT_EQ(inkOf(shown, background, 0, 280, 0, 320, 30).right, 320) << "cut at the right";
    EXPECT_EQ(inkOf(shown, background, 0, 0, 0, 60, 30).left, 0) << "cut at the left";
    EXPECT_EQ(inkOf(shown, background, 0, 90, 220, 200, 240).bottom, 240) << "cut at the bottom";
}

TEST_F(Direct3DTextTest, ChineseTextIsDrawnWithTheCjkFont)
{
    const auto picture = Yv12Picture::flat(320, 240, 60);
    TestWindow window(320, 240);
    Display display(window.hwnd(), 320, 240);
    const auto maskOf = [&](const char *text) {
        LUMETRA_DWSetOSDText(display.handle(), 0, text, 10, 10, 0, kRed);
        EXPECT_EQ(display.draw(picture), 0);
        const Frame shown = window.shown();
        std::vector<bool> mask;
        for (std::uint32_t p : shown.pixels) {
            mask.push_back(distance(p, shown.at(300, 200)) > 4);
        }
        return mask;
    };
    const auto zhong = maskOf("\xE4\xB8\xAD");   // U+4E2D
    const auto wen = maskOf("\xE6\x96\x87");     // U+6587
    const auto missing = maskOf("\xEE\x80\x80"); // U+E000, in no font: the missing-glyph box
    EXPECT_GT(std::count(zhong.begin(), zhong.end(), true), 20);
    EXPECT_GT(std::count(wen.begin(), wen.end(), true), 20);
    // Distinct characters give distinct masks, and neither matches the missing-glyph box, so each
    // was found in a font.
    EXPECT_NE(zhong, wen);
    EXPECT_NE(zhong, missing);
}

// Works on OsdTextLines alone, with no display or window.
TEST(OsdTextLinesTest, ALongTextKeepsItsFirst511BytesAndWholeCharacters)
{
    tsr::OsdTextLines lines;
    const std::string ascii(600, 'a');
    ASSERT_TRUE(lines.Set(0, ascii.c_str(), 1, 2, 0, kRed));
    // 600 bytes in, 511 kept.
    EXPECT_EQ(std::string(lines.Line(0).text).size(), 511u);

    std::string accented;
    for (int i = 0; i < 255; ++i) {
        accented += "\xC3\xA9"; // 510 bytes
    }
    accented += "\xE2\x82\xAC"; // a 3-byte character across the limit
    ASSERT_TRUE(lines.Set(1, accented.c_str(), 1, 2, 0, kRed));
    // Keeping 511 bytes would split the 3-byte character after 510, so all of it is dropped.
    EXPECT_EQ(std::string(lines.Line(1).text), accented.substr(0, 510));
    // Indices outside 0 to 5 return false here, as the display call returns 1.
    EXPECT_FALSE(lines.Set(6, "x", 0, 0, 0, 0));
    EXPECT_FALSE(lines.Set(-1, "x", 0, 0, 0, 0));
}

class DirectDrawTextTest : public ::testing::Test {
protected:
    ProbeScope m_probe{directDrawProbe()};
};

TEST_F(DirectDrawTextTest, ALineFeedStartsANewLineOneLineHeightLowerInBothPaths)
{
    const auto picture = Yv12Picture::flat(200, 100, 60);
    for (int forceGdi : {0, 1}) {
        SCOPED_TRACE(forceGdi != 0 ? "GDI" : "surfaces");
        // GDI draws two pixels smaller than the output, so give it two more to stay 1:1.
        const int extra = forceGdi != 0 ? 2 : 0;
        TestWindow window(200 + extra, 100 + extra);
        Display display(window.hwnd(), 200, 100, forceGdi);
        ASSERT_EQ(LUMETRA_DWSetOSDText(display.handle(), 0, "AB\nCD", 10, 10, 0, kYellow), 0);
        ASSERT_EQ(display.draw(picture), 0);
        const Frame shown = window.shown();
        const std::uint32_t background = shown.at(150, 80);
        const Ink first = inkOf(shown, background, rgb(255, 255, 0), 0, 0, 200, 26);
        const Ink second = inkOf(shown, background, rgb(255, 255, 0), 0, 26, 200, 100);
        const Ink all = inkOf(shown, background, rgb(255, 255, 0), 0, 0, 200, 100);
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(second.empty());
        EXPECT_GE(first.top, 10);
        EXPECT_GE(second.top, 26) << "the system font's line is 16 pixels";
        EXPECT_LE(second.bottom, 42);
        EXPECT_GE(all.left, 10 - 1) << "the text's outline reaches one pixel before x";
        EXPECT_LE(std::abs(first.left - second.left), 2) << "both lines start at x";
        EXPECT_GT(first.exact + second.exact, 10);
    }
}

// Uses the 299, 587 and 114 per-thousand weights; pure red gives 255 × 299 / 1000 = 76, so the red
// text counts neither as dark (below 40) nor as bright (above 200).
int luma(std::uint32_t p)
{
    return (channel(p, 16) * 299 + channel(p, 8) * 587 + channel(p, 0) * 114) / 1000;
}

// The red alarm text on a bright picture: the text keeps its colour, and a dark outline
// stands between every fully covered text pixel and the picture, in every drawing path.
void expectOutlinedOnBrightPicture(int forceGdi)
{
    // A flat luma of 235 makes the picture bright, so that red text needs an outline to stand out.
    const auto picture = Yv12Picture::flat(320, 120, 235);
    const int extra = forceGdi != 0 ? 2 : 0;
    TestWindow window(320 + extra, 120 + extra);
    Display display(window.hwnd(), 320, 120, forceGdi);
    ASSERT_EQ(LUMETRA_DWSetOSDText(display.handle(), 0, "ALARM IN 1", 10, 10, 0, kRed), 0);
    ASSERT_EQ(display.draw(picture), 0);
    const Frame shown = window.shown();
    {
        // For looking at: the picture with its text, as a PPM file.
        std::FILE *ppm =
                std::fopen(("/tmp/osd-outline-" + std::to_string(forceGdi) + ".ppm").c_str(), "wb");
        if (ppm != nullptr) {
            // Writes a binary PPM header followed by each pixel's bytes at bits 16, 8 and 0 as
            // red, green and blue; if the file cannot be opened, the dump is skipped.
            std::fprintf(ppm, "P6 %d %d 255\n", shown.width, shown.height);
            for (std::uint32_t p : shown.pixels) {
                const unsigned char rgbBytes[3] = {static_cast<unsigned char>(p >> 16),
                                                   static_cast<unsigned char>(p >> 8),
                                                   static_cast<unsigned char>(p)};
                std::fwrite(rgbBytes, 1, 3, ppm);
            }
            std::fclose(ppm);
        }
    }
    const std::uint32_t background = shown.at(300, 100);
    ASSERT_GT(luma(background), 200) << "a bright picture";
    const std::uint32_t red = rgb(255, 0, 0);
    int exact = 0;
    int dark = 0;
    int touching = 0;
    // Leaves out the outermost ring so that all four neighbours of a checked pixel lie inside the
    // frame.
    for (int y = 1; y + 1 < 120; ++y) {
        for (int x = 1; x + 1 < 320; ++x) {
            const std::uint32_t p = shown.at(x, y);
            // Counts every dark pixel in the frame, which on this picture can only be the outline.
            dark += luma(p) < 40 ? 1 : 0;
            if (p != red) {
                continue;
            }
            ++exact;
            for (const auto &[dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                // Counts a neighbour of an exact red pixel that is within 8 levels of the bright
                // background.
                touching += distance(shown.at(x + dx, y + dy), background) <= 8 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(exact, 40) << "the text keeps its colour";
    // For example, 100 exact red pixels need more than 50 dark ones.
    EXPECT_GT(dark, exact / 2) << "an outline is drawn";
    EXPECT_EQ(touching, 0) << "the text never meets the bright picture directly";
}

TEST_F(DirectDrawTextTest, TheAlarmTextIsOutlinedOnABrightPictureInBothPaths)
{
    for (int forceGdi : {0, 1}) {
        SCOPED_TRACE(forceGdi != 0 ? "GDI" : "surfaces");
        expectOutlinedOnBrightPicture(forceGdi);
    }
}

TEST_F(Direct3DTextTest, TheAlarmTextIsOutlinedOnABrightPicture)
{
    // The Direct3D fixture has no GDI path, so only forceGdi 0 is checked.
    expectOutlinedOnBrightPicture(0);
}

TEST_F(DirectDrawTextTest, AnchorOneCountsFromTheBottomAndTextNeverLeavesThePicture)
{
    // The display uses GDI (forceGdi 1), which needs the window two pixels larger, as in the tests
    // above.
    const auto picture = Yv12Picture::flat(80, 60, 60);
    TestWindow window(82, 62);
    Display display(window.hwnd(), 80, 60, 1);
    // Anchor 1 with y 20 on a 60-row picture puts the line's top at 60 - 20 = 40, and eight W's
    // from x 40 run past the right edge at 80.
    ASSERT_EQ(LUMETRA_DWSetOSDText(display.handle(), 2, "WWWWWWWW", 40, 20, 1, kRed), 0);
    ASSERT_EQ(display.draw(picture), 0);
    const Frame shown = window.shown();
    const Ink ink = inkOf(shown, shown.at(5, 5), rgb(255, 0, 0), 0, 0, 80, 60);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.top, 40);
    // The text is cut exactly at the picture's right edge.
    EXPECT_EQ(ink.right, 80);
    // Outside the picture (the two-pixel margin of the GDI output) everything stays black.
    for (int y = 0; y < 62; ++y) {
        for (int x = 80; x < 82; ++x) {
            // Columns 80 and 81 lie in the GDI margin and must stay pure black, with no text
            // spilling into them.
            ASSERT_EQ(shown.at(x, y), 0u) << x << "," << y;
        }
    }
    for (int x = 0; x < 82; ++x) {
        // The last row, 61, is also margin and must stay black.
        ASSERT_EQ(shown.at(x, 61), 0u);
    }
}

} // namespace
