// The H.264 decoder against ffmpeg's decode of the same stream, its display set-up notices, and
// its still pictures checked with ffprobe and ffmpeg.

#include "CAutoLock.h"
#include "CDraw.h"
#include "CLogWriter.h"
#include "CVDECH264.h"
#include "ChannelLink.h"
#include "media_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using tsr::test::H264AccessUnit;

// The message number posted once for each set-up notice; the window test expects exactly this
// number back, carrying the channel's slot as its WPARAM.
constexpr UINT kInitDrawMessage = 0x1413;

// The channel side of a decoder: counts set-up notices and, given a window, posts them there as
// the playback handle does.
class NoticeChannel : public tsr::ChannelLink {
public:
    // Counts every call, and posts only when a window has been given, so tests without a window
    // still see how many notices the decoder raised.
    void postInitDraw() override
    {
        ++notices;
        if (window != nullptr) {
            PostMessageA(window, kInitDrawMessage, static_cast<WPARAM>(slot), 0);
        }
    }

    // Audio type 0 and an empty adopt: these tests feed pictures only, so nothing here touches
    // sound.
    int audioType() const override { return 0; }

    void adoptAudioDecoder(CADEC *) override {}

    // Goes up on each postInitDraw call, whether or not a window is set.
    int notices = 0;
    // Null keeps notices local; when set, each notice is also posted here.
    HWND window = nullptr;
    // Sent as the WPARAM of each posted message; the window test sets 3 and expects 3 in both
    // messages.
    int slot = 0;
};

// The display stands in for the library's: it records what the decoder asks of it and fails
// the draws it is told to.
struct DisplayLog {
    // One entry per init or free call, as "init WxH force" or "free", in call order; tests compare
    // the whole list at once.
    std::vector<std::string> calls;
    // Draws still to fail; each failed draw takes one off, so 1 fails exactly the next draw and
    // later draws succeed.
    int failDraws = 0;
    // Counts every draw call, the failed ones included.
    int draws = 0;
    // Flag and first time stamp of each draw, in call order; tests read the newest with back().
    std::vector<int> drawFlags;
    std::vector<std::uint32_t> drawStamps;
};

// Global because the display lambdas cannot capture; it outlives each test, so tests that draw
// reset it to DisplayLog{} before building their CDraw.
DisplayLog g_display;
// Only its address matters: the create call hands it out as the display handle.
int g_displayHandle;

// Returns one table built on first use and shared by every CDraw; the lambdas fill DisplayCalls in
// member order, so each one must stay at its member's position, and only init, free and draw
// record anything while every other entry returns 0.
const tsr::DisplayCalls &recordingDisplay()
{
    static const tsr::DisplayCalls calls{
            [](void **handle) {
                *handle = &g_displayHandle;
                return 0;
            },
            [](void *) { return 0; },
            [](void *, void *, LUMETRA_DisplayCallBack) { return 0; },
            [](void *, HWND) { return 0; },
            [](void *, int) { return 0; },
            [](void *, int w, int h, int force) {
                // Records width, height and the force argument, e.g. "init 704x576 0".
                g_display.calls.push_back("init " + std::to_string(w) + "x" + std::to_string(h) +
                                          " " + std::to_string(force));
                return 0;
            },
            [](void *) {
                g_display.calls.push_back("free");
                return 0;
            },
            [](void *) { return 0; },
            [](void *, const BYTE *, int, const BYTE *, const BYTE *, int, int flag,
               unsigned int ts1, unsigned int) {
                // The draw is counted and its flag and stamp recorded before any failure, so
                // failed draws show up in draws too.
                ++g_display.draws;
                g_display.drawFlags.push_back(flag);
                g_display.drawStamps.push_back(ts1);
                // A nonzero return while failDraws lasts is what the failed-draw test expects to
                // clear IsReady.
                if (g_display.failDraws > 0) {
                    --g_display.failDraws;
                    return 0x2FFF;
                }
                return 0;
            },
            [](void *, int, const char *, int, int, int, COLORREF) { return 0; },
            [](void *, const RECT *) { return 0; },
            [](void *, int) { return 0; },
            [](void *, int, int, int) { return 0; },
            [](void *, int, int, int, int) { return 0; },
            [](void *, int, int) { return 0; },
            [](void *, int) { return 0; },
            [](void *, int, int, int) { return 0; },
            [](void *, int, int) { return 0; },
    };
    return calls;
}

// Builds H.264 access units with one key frame every gop frames; first sets the number of the
// first frame, so a second stream (100 on) is told apart from the first. With gop 8, unit 8 is the
// first key frame after unit 0.
std::vector<H264AccessUnit> stream(int width, int height, int frames, int gop, int first = 0)
{
    tsr::test::H264Options options;
    options.width = width;
    options.height = height;
    options.frameCount = frames;
    options.gopFrames = gop;
    options.firstFrameNumber = first;
    return tsr::test::generateH264(options);
}

// Frame type 0 for key units and 1 for the rest, ts as the first stamp and 0 as the second; tests
// read a return of 1 as a picture out and 0 as none.
int feed(CVDECH264 &decoder, const H264AccessUnit &unit, std::uint32_t ts = 0)
{
    return decoder.DecoderFrame(unit.key ? 0 : 1, unit.bytes.data(),
                                static_cast<int>(unit.bytes.size()), ts, 0);
}

// The kept picture as one yuv420p frame.
std::vector<std::uint8_t> keptPicture(CVDEC &decoder)
{
    // The lock keeps the kept planes from changing while their rows are copied.
    CAutoLock hold(&decoder.PictureLock());
    const CVDEC::Planes kept = decoder.KeptPlanes();
    std::vector<std::uint8_t> frame;
    // Copies only width bytes of each row and skips the stride padding, so the frame is packed
    // like ffmpeg's rawvideo output.
    const auto append = [&](const BYTE *plane, int stride, int width, int height) {
        for (int row = 0; row < height; ++row) {
            const BYTE *line = plane + static_cast<std::ptrdiff_t>(row) * stride;
            frame.insert(frame.end(), line, line + width);
        }
    };
    // Planes go in Y, U, V order at their chroma sizes, which gives 352*288*3/2 bytes for a
    // 352x288 picture as the window test checks.
    const int chromaWidth = CVDEC::ChromaSize(kept.width);
    const int chromaHeight = CVDEC::ChromaSize(kept.height);
    append(kept.y, kept.yStride, kept.width, kept.height);
    append(kept.u, kept.uvStride, chromaWidth, chromaHeight);
    append(kept.v, kept.uvStride, chromaWidth, chromaHeight);
    return frame;
}

TEST(VideoDecoder, PicturesAreBitExactWithFfmpeg)
{
    // 40 pictures with a key frame every 12.
    const auto units = stream(352, 288, 40, 12);
    tsr::test::TempDir dir;
    const auto path = dir.file("stream.h264");
    tsr::test::writeFile(path, tsr::test::joinAccessUnits(units));
    // ffmpeg decodes the same bytes to packed yuv420p on stdout, the reference for every picture.
    const auto result = tsr::test::runTool({"ffmpeg", "-v", "error", "-i", path.string(), "-f",
                                            "rawvideo", "-pix_fmt", "yuv420p", "-"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // 352 * 288 * 3 / 2 = 152064 bytes for each picture.
    const std::size_t frameBytes = 352 * 288 * 3 / 2;
    // One reference picture per access unit, so picture i lies at i * frameBytes.
    ASSERT_EQ(result.out.size(), units.size() * frameBytes);

    CVDECH264 decoder;
    ASSERT_EQ(decoder.OpenDecoder(0), 1);
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Each unit must give its picture at once; a decoder that held pictures back would fail
        // here on unit 0.
        ASSERT_EQ(feed(decoder, units[i]), 1) << "one packet in, its picture out: " << i;
        const std::vector<std::uint8_t> reference(
                result.out.begin() + static_cast<std::ptrdiff_t>(i * frameBytes),
                result.out.begin() + static_cast<std::ptrdiff_t>((i + 1) * frameBytes));
        ASSERT_EQ(keptPicture(decoder), reference) << "picture " << i;
    }
    EXPECT_EQ(decoder.GetWidth(), 352);
    EXPECT_EQ(decoder.GetHeight(), 288);
    EXPECT_EQ(decoder.CloseDecoder(), 1);
    // Still pictures and redraws may come after the codec is gone.
    const std::vector<std::uint8_t> last(result.out.end() - static_cast<std::ptrdiff_t>(frameBytes),
                                         result.out.end());
    // The kept picture still equals ffmpeg's last frame after CloseDecoder.
    EXPECT_EQ(keptPicture(decoder), last) << "the last picture outlives the codec";
}

TEST(VideoDecoder, NothingBeforeTheFirstKeyFrame)
{
    // A recording that starts in the middle of a group of pictures.
    const auto units = stream(176, 144, 20, 8);
    CVDECH264 decoder;
    NoticeChannel channel;
    decoder.SetOwner(&channel);
    EXPECT_EQ(decoder.GetWidth(), 0);
    // Units 3 to 7 come before any key frame: each is refused with 0 and sets no size, planes or
    // notice.
    for (int i = 3; i < 8; ++i) {
        ASSERT_FALSE(units[static_cast<std::size_t>(i)].key);
        EXPECT_EQ(feed(decoder, units[static_cast<std::size_t>(i)]), 0) << i;
    }
    EXPECT_EQ(channel.notices, 0);
    EXPECT_EQ(decoder.GetWidth(), 0);
    EXPECT_EQ(decoder.GetHeight(), 0);
    EXPECT_EQ(decoder.KeptPlanes().y, nullptr);

    ASSERT_TRUE(units[8].key);
    // The first key frame ends the wait, gives a picture and raises exactly one notice.
    EXPECT_EQ(feed(decoder, units[8]), 1);
    EXPECT_EQ(channel.notices, 1);
    EXPECT_EQ(decoder.GetWidth(), 176);
    const auto picture = keptPicture(decoder);
    // The number drawn into the picture is 8, so the picture comes from unit 8 and not from an
    // earlier refused unit.
    EXPECT_EQ(tsr::test::readFrameNumber(picture.data(), 176, 176, 144), 8);
    for (int i = 9; i < 20; ++i) {
        EXPECT_EQ(feed(decoder, units[static_cast<std::size_t>(i)]), 1) << i;
    }
    EXPECT_EQ(channel.notices, 1) << "the next key frame of the same size posts nothing new";
}

TEST(VideoDecoder, SizeChangePostsASecondNoticeThroughTheWindow)
{
    // The mutex guards messages between the window's callback and the checks at the end.
    struct Posted {
        std::mutex lock;
        std::vector<std::pair<UINT, WPARAM>> messages;
    } posted;

    HWND window = CreatePortWindow(
            &posted,
            [](void *owner, UINT message, WPARAM wParam, LPARAM) {
                auto *p = static_cast<Posted *>(owner);
                std::lock_guard<std::mutex> hold(p->lock);
                p->messages.emplace_back(message, wParam);
            },
            nullptr);
    ASSERT_NE(window, nullptr);

    // Clears what earlier tests left in the shared display record.
    g_display = DisplayLog{};
    CDraw draw(recordingDisplay());
    NoticeChannel channel;
    channel.window = window;
    channel.slot = 3;
    CVDECH264 decoder;
    decoder.SetDraw(&draw);
    decoder.SetOwner(&channel);

    // 704x576 with gop 25 and 3 frames: only the first unit is a key frame; every draw carries
    // stamp 1000.
    for (const auto &unit : stream(704, 576, 3, 25)) {
        EXPECT_EQ(feed(decoder, unit, 1000), 1);
    }
    // The second stream starts at frame 100; its first unit is a key frame at the new size, which
    // frees the display and sets it up again.
    for (const auto &unit : stream(352, 288, 3, 25, 100)) {
        EXPECT_EQ(feed(decoder, unit, 2000), 1);
    }
    EXPECT_EQ(decoder.GetWidth(), 352);
    EXPECT_EQ(decoder.GetHeight(), 288);
    // Set-up at the first size, free, set-up at the second, each with force 0.
    EXPECT_EQ(g_display.calls,
              (std::vector<std::string>{"init 704x576 0", "free", "init 352x288 0"}));
    // 3 pictures at each size, each drawn once: 6.
    EXPECT_EQ(g_display.draws, 6);
    // The stamp passed to DecoderFrame reaches the draw unchanged.
    EXPECT_EQ(g_display.drawStamps.back(), 2000u);
    EXPECT_EQ(keptPicture(decoder).size(), 352u * 288u * 3u / 2u);
    DestroyPortWindow(window);
    std::lock_guard<std::mutex> hold(posted.lock);
    // Two notices, one for each set-up, both carrying slot 3.
    EXPECT_EQ(posted.messages,
              (std::vector<std::pair<UINT, WPARAM>>{{kInitDrawMessage, 3}, {kInitDrawMessage, 3}}));
}

TEST(VideoDecoder, AFailedDrawSetsTheDisplayUpAgainAtTheNextKeyFrame)
{
    g_display = DisplayLog{};
    CDraw draw(recordingDisplay());
    NoticeChannel channel;
    CVDECH264 decoder;
    decoder.SetDraw(&draw);
    decoder.SetOwner(&channel);
    // 10 frames with gop 5: units 0 and 5 are the key frames.
    const auto units = stream(176, 144, 10, 5);
    EXPECT_EQ(feed(decoder, units[0]), 1);
    EXPECT_EQ(feed(decoder, units[1]), 1);
    // Only the draw of unit 2 fails; later draws succeed.
    g_display.failDraws = 1;
    EXPECT_EQ(feed(decoder, units[2]), 1); // this draw fails
    EXPECT_FALSE(decoder.IsReady());
    EXPECT_EQ(feed(decoder, units[3]), 1); // kept, not drawn
    EXPECT_EQ(feed(decoder, units[4]), 1);
    EXPECT_EQ(feed(decoder, units[5]), 1); // key frame: set up again, drawn
    EXPECT_TRUE(decoder.IsReady());
    // The failed draw leads to free, then init again at the same 176x144 once unit 5 arrives.
    EXPECT_EQ(g_display.calls,
              (std::vector<std::string>{"init 176x144 0", "free", "init 176x144 0"}));
    // Units 0, 1, 2 (failed) and 5 are drawn; 3 and 4 are not: 4 draws.
    EXPECT_EQ(g_display.draws, 4);
    // One notice for the first set-up and one for the set-up after the failure.
    EXPECT_EQ(channel.notices, 2);

    // A redraw draws the kept picture again with the redraw flag and no time stamp.
    decoder.Redraw();
    // One draw more, of the kept picture.
    EXPECT_EQ(g_display.draws, 5);
    EXPECT_EQ(g_display.drawFlags.back(), 1);
    EXPECT_EQ(g_display.drawStamps.back(), 0u);
}

TEST(VideoDecoder, RefusesFramesItCannotTake)
{
    CVDECH264 decoder;
    const auto units = stream(176, 144, 2, 25);
    // One byte over kMaxFrameBytes, starting with a valid key frame, so only the size gets it
    // refused.
    std::vector<std::uint8_t> huge(CVDECH264::kMaxFrameBytes + 1, 0);
    std::memcpy(huge.data(), units[0].bytes.data(), units[0].bytes.size());
    EXPECT_EQ(decoder.DecoderFrame(0, huge.data(), static_cast<int>(huge.size()), 0, 0), 0);
    // A null buffer with a nonzero length is refused with 0.
    EXPECT_EQ(decoder.DecoderFrame(0, nullptr, 10, 0, 0), 0);
    // A zero length is refused even with a valid buffer.
    EXPECT_EQ(decoder.DecoderFrame(0, units[0].bytes.data(), 0, 0, 0), 0);
    // The refused key frame did not end the wait for one.
    EXPECT_EQ(feed(decoder, units[1]), 0);
    // The key frame, now at an allowed size, is taken.
    EXPECT_EQ(feed(decoder, units[0]), 1);
    // Garbage after a good start gives no picture and harms nothing.
    const std::vector<std::uint8_t> garbage(5000, 0xA5);
    // 5000 bytes of 0xA5 sent as a non-key frame: refused, with the decoder still usable.
    EXPECT_EQ(decoder.DecoderFrame(1, garbage.data(), 5000, 0, 0), 0);
}

// ---- Still pictures --------------------------------------------------------------------------

// A decoder fed with planes directly, for picture sizes an H.264 encoder cannot make.
class PictureFeeder : public CVDEC {
public:
    // Opening always succeeds and DecoderFrame ignores its input: pictures arrive only through
    // feed.
    int OpenDecoder(int) override { return 1; }

    int DecoderFrame(int, const BYTE *, int, std::uint32_t, std::uint32_t) override { return 0; }

    // Hands planes to OnPicture as a decoded picture would, with both stamps 0, so the base class
    // keeps and draws them as usual.
    void feed(bool key, int width, int height, const BYTE *y, int yStride, const BYTE *u,
              const BYTE *v, int uvStride)
    {
        OnPicture(key, width, height, y, yStride, u, v, uvStride, 0, 0);
    }
};

// Converts the kept planes under the picture lock into a packed w*h*3 buffer, the form ffmpeg's
// bgr24 output is compared with.
std::vector<std::uint8_t> keptBgr(CVDEC &decoder)
{
    CAutoLock hold(&decoder.PictureLock());
    const CVDEC::Planes kept = decoder.KeptPlanes();
    const int w = kept.width;
    const int h = kept.height;
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w * h * 3));
    LUMETRA_yv12_to_rgb24_c(bgr.data(), w, kept.y, kept.u, kept.v, kept.yStride, kept.uvStride, w,
                            h);
    return bgr;
}

std::uint32_t u32At(const std::vector<std::uint8_t> &b, std::size_t at)
{
    // The top byte is widened before its shift, since 0xFF shifted left by 24 does not fit in an
    // int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

TEST(StillPictures, OddWidthBmpHasPaddedRowsAndOpensInFfprobe)
{
    // An odd width: 353 * 3 = 1059 bytes of pixels a row, padded to 1060, a multiple of 4.
    constexpr int kWidth = 353;
    constexpr int kHeight = 31;
    // Planes with padded strides, as a decoder hands them out.
    const int yStride = 384;
    const int uvStride = 192;
    std::vector<BYTE> y(static_cast<std::size_t>(yStride * kHeight));
    // 16 chroma rows cover the 31 picture rows, two picture rows to each.
    std::vector<BYTE> u(static_cast<std::size_t>(uvStride * 16));
    std::vector<BYTE> v(u.size());
    // Patterns that vary across each row, so a shifted or flipped row does not match.
    for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] = static_cast<BYTE>(16 + (i * 7) % 220);
    }
    for (std::size_t i = 0; i < u.size(); ++i) {
        u[i] = static_cast<BYTE>(64 + i % 128);
        v[i] = static_cast<BYTE>(200 - i % 128);
    }
    PictureFeeder decoder;
    tsr::test::TempDir dir;
    // With no picture yet, CaptureBMP returns 1 and creates no file.
    EXPECT_EQ(decoder.CaptureBMP(dir.file("none.bmp").c_str()), 1) << "no picture yet";
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.bmp")));

    decoder.feed(true, kWidth, kHeight, y.data(), yStride, u.data(), v.data(), uvStride);
    const auto path = dir.file("still.bmp");
    ASSERT_EQ(decoder.CaptureBMP(path.c_str()), 0);

    const auto bmp = tsr::test::readFile(path);
    // 54 header bytes plus 1060 * 31 = 32860 pixel bytes.
    ASSERT_EQ(bmp.size(), 54u + 1060u * kHeight) << "1,059 bytes of pixels and 1 pad byte a row";
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // The BMP header: file size at 2, pixel offset 54 at 10, header size 40 at 14, width at 18,
    // height at 22, pixel bytes at 34.
    EXPECT_EQ(u32At(bmp, 2), bmp.size());
    EXPECT_EQ(u32At(bmp, 10), 54u);
    EXPECT_EQ(u32At(bmp, 14), 40u);
    EXPECT_EQ(u32At(bmp, 18), std::uint32_t(kWidth));
    // A positive height means bottom-up rows in BMP; ffmpeg turns them back to top row first for
    // the comparison.
    EXPECT_EQ(u32At(bmp, 22), std::uint32_t(kHeight));
    EXPECT_EQ(u32At(bmp, 34), 1060u * kHeight);
    EXPECT_EQ(bmp[54 + 1059], 0) << "the pad byte";

    const auto probe = tsr::test::runTool({"ffprobe", "-v", "error", "-show_entries",
                                           "stream=codec_name,width,height", "-of", "default=nw=1",
                                           path.string()});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.outText(), "codec_name=bmp\nwidth=353\nheight=31\n");
    const auto decoded = tsr::test::runTool({"ffmpeg", "-v", "error", "-i", path.string(), "-f",
                                             "rawvideo", "-pix_fmt", "bgr24", "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    // keptBgr is computed after the capture from the same kept planes, so any difference comes
    // from the file.
    EXPECT_EQ(decoded.out, keptBgr(decoder)) << "top row first once decoded, pixel for pixel";

    // A folder that does not exist makes both captures return 1, and neither creates it.
    EXPECT_EQ(decoder.CaptureBMP(dir.file("missing/still.bmp").c_str()), 1);
    EXPECT_EQ(decoder.CaptureJPEG(dir.file("missing/still.jpg").c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(StillPictures, JpegOfADecodedPictureIsCloseToIt)
{
    const auto units = stream(352, 288, 5, 25);
    CVDECH264 decoder;
    tsr::test::TempDir dir;
    // With no picture yet, CaptureJPEG returns 1.
    EXPECT_EQ(decoder.CaptureJPEG(dir.file("none.jpg").c_str()), 1) << "no picture yet";
    for (const auto &unit : units) {
        feed(decoder, unit);
    }
    const auto path = dir.file("still.jpg");
    ASSERT_EQ(decoder.CaptureJPEG(path.c_str()), 0);
    const auto decoded = tsr::test::runTool({"ffmpeg", "-v", "error", "-i", path.string(), "-f",
                                             "rawvideo", "-pix_fmt", "bgr24", "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    const auto reference = keptBgr(decoder);
    ASSERT_EQ(decoded.out.size(), reference.size());
    // PSNR over all BGR bytes; 35 dB allows a mean squared error up to about 65025 / 3162, or
    // 20.6.
    double sum = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const double d = double(decoded.out[i]) - reference[i];
        sum += d * d;
    }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (sum / double(reference.size())));
    EXPECT_GE(psnr, 35.0);
}

// A still picture that replaces an earlier one of its name but does not fit the disk (here:
// files may not grow past a limit of the process) leaves the earlier picture whole, and nothing
// beside it; a link under the name is not written through.
TEST(StillPictures, AStillThatDoesNotFitKeepsTheEarlierPicture)
{
    const auto units = stream(352, 288, 5, 25);
    CVDECH264 decoder;
    for (const auto &unit : units) {
        feed(decoder, unit);
    }
    tsr::test::TempDir dir;
    // 20000 bytes, well past the 4096-byte limit set below, so any rewrite of the file must hit
    // the limit.
    const std::string earlier(20000, 'e');
    const std::vector<std::uint8_t> earlierBytes(earlier.begin(), earlier.end());
    for (const char *name : {"still.bmp", "still.jpg"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name).string();
        std::ofstream(path, std::ios::binary) << earlier;
        const bool bmp = std::string(name).ends_with(".bmp");
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit full = old;
        // Lowers only the soft limit, so the old one can be put back.
        full.rlim_cur = 4096;
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // test process.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        const int result =
                bmp ? decoder.CaptureBMP(path.c_str()) : decoder.CaptureJPEG(path.c_str());
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(result, 1);
        ASSERT_TRUE(std::filesystem::exists(path)) << "the earlier picture is gone";
        EXPECT_EQ(tsr::test::readFile(path), earlierBytes);

        const std::string other = dir.file("other").string();
        std::ofstream(other) << "other";
        std::filesystem::remove(path);
        // The name becomes a link to another file; the capture must refuse it with 1 and leave
        // that file as "other".
        std::filesystem::create_symlink(other, path);
        EXPECT_EQ(bmp ? decoder.CaptureBMP(path.c_str()) : decoder.CaptureJPEG(path.c_str()), 1);
        EXPECT_EQ(tsr::test::readFile(other), std::vector<std::uint8_t>({'o', 't', 'h', 'e', 'r'}));
        std::filesystem::remove(path);
        std::filesystem::remove(other);
    }
    // An empty folder shows that neither capture left a temporary file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(StillPictures, SizeChangeOnANonKeyPictureIsKeptButNotDrawn)
{
    g_display = DisplayLog{};
    CDraw draw(recordingDisplay());
    NoticeChannel channel;
    PictureFeeder decoder;
    decoder.SetDraw(&draw);
    decoder.SetOwner(&channel);
    // One grey plane of 352*288 bytes serves as Y, U and V at both sizes.
    const std::vector<BYTE> plane(352 * 288, 128);
    // Key picture at 176x144: set-up, notice and one draw.
    decoder.feed(true, 176, 144, plane.data(), 176, plane.data(), plane.data(), 88);
    // A non-key picture at a new size is kept at that size but leaves the display not ready.
    decoder.feed(false, 352, 288, plane.data(), 352, plane.data(), plane.data(), 176);
    EXPECT_FALSE(decoder.IsReady());
    EXPECT_EQ(decoder.GetWidth(), 352);
    EXPECT_EQ(decoder.KeptPlanes().width, 352) << "kept at the new size";
    decoder.feed(false, 352, 288, plane.data(), 352, plane.data(), plane.data(), 176);
    EXPECT_EQ(g_display.draws, 1) << "nothing drawn until a key-frame picture";
    // The key picture at 352x288 frees the display, sets it up again, raises the second notice and
    // draws.
    decoder.feed(true, 352, 288, plane.data(), 352, plane.data(), plane.data(), 176);
    EXPECT_EQ(g_display.draws, 2);
    EXPECT_EQ(g_display.calls,
              (std::vector<std::string>{"init 176x144 0", "free", "init 352x288 0"}));
    EXPECT_EQ(channel.notices, 2);
}

} // namespace
