// The ways a pane's picture can be made: 704 x 576 decoded pictures of the recorder-like stream
// scaled and converted to BGRX at pane sizes, each way timed in the same run as libswscale's
// bilinear filter straight to BGRX (the reference), in thread CPU time, and compared with its
// pictures (PSNR over the three colour channels). The panes take the cheapest way whose PSNR is at
// least 35 dB.
//
// The last column counts the bytes a way wrote past the end of an exactly sized picture (the
// windows' canvases leave room for them).
//
// Ways: fast bilinear and area straight to BGRX; bilinear, fast bilinear and area in YUV then
// an unscaled conversion; and for a pane of exactly half the picture's size, an average of each
// 2 x 2 block then the unscaled conversion, and the display library's own one-pass halving (the
// panes' way at that size); for other sizes within its reach, the display library's own one-pass
// scaling (the panes' way there).
//
// Usage: pane_scale_bench [--batches N, default 9] [--pane WxH ...]

#include "PictureScaler.h"
#include "bench_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// This thread's CPU time: a busy machine that takes the processor away does not count.
double threadCpuMicroseconds()
{
    // Adds seconds and nanoseconds into microseconds of CPU time used by the calling thread only.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// One second of the stream at its 25 pictures a second.
constexpr int kPictures = 25;
// Each BGRX buffer has 256 bytes after the picture filled with 0xA5; a way that writes past the
// picture changes some of them.
constexpr std::size_t kGuardBytes = 256;
constexpr std::uint8_t kGuard = 0xA5;

struct Yuv {
    int width = 0;
    int height = 0;
    int yStride = 0;
    int uvStride = 0;
    std::vector<std::uint8_t> y, u, v;

    // Rows are rounded up to a multiple of 64: width 352 gives yStride 384 and uvStride 192.
    // Chroma has (h + 1) / 2 rows, so 144 for height 288, plus 64 spare bytes per plane.
    Yuv(int w, int h)
        : width(w)
        , height(h)
        , yStride((w + 63) / 64 * 64)
        , uvStride(yStride / 2)
        , y(static_cast<std::size_t>(yStride) * h + 64)
        , u(static_cast<std::size_t>(uvStride) * ((h + 1) / 2) + 64)
        , v(static_cast<std::size_t>(uvStride) * ((h + 1) / 2) + 64)
    {}

    // Fills the caller's four-entry array and returns it, so the call can sit directly in the
    // sws_scale argument list. The const overload serves sources and the other serves
    // destinations.
    const std::uint8_t *const *planes(const std::uint8_t *out[4]) const
    {
        out[0] = y.data();
        out[1] = u.data();
        out[2] = v.data();
        out[3] = nullptr;
        return out;
    }

    std::uint8_t *const *planes(std::uint8_t *out[4])
    {
        out[0] = y.data();
        out[1] = u.data();
        out[2] = v.data();
        out[3] = nullptr;
        return out;
    }

    const int *strides(int out[4]) const
    {
        out[0] = yStride;
        out[1] = uvStride;
        out[2] = uvStride;
        out[3] = 0;
        return out;
    }
};

struct Bgrx {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;

    // The whole buffer starts as guard bytes; each conversion then overwrites the picture part.
    Bgrx(int w, int h)
        : width(w)
        , height(h)
        , bits(static_cast<std::size_t>(w) * h * 4 + kGuardBytes, kGuard)
    {}

    void guard()
    {
        // Refills only the tail, which is all that overrun inspects.
        std::fill(bits.begin() + static_cast<std::ptrdiff_t>(width) * height * 4, bits.end(),
                  kGuard);
    }

    // Bytes past the picture that a conversion wrote.
    int overrun() const
    {
        // A stray byte that happens to be written as 0xA5 is not counted.
        const std::size_t end = static_cast<std::size_t>(width) * height * 4;
        int count = 0;
        for (std::size_t i = end; i < bits.size(); ++i) {
            count += bits[i] != kGuard ? 1 : 0;
        }
        return count;
    }
};

// The first kPictures pictures of the stream, decoded on one thread.
std::vector<Yuv> decodePictures(const fs::path &stream)
{
    std::vector<Yuv> pictures;
    // The units keep their delimiters; the decoder takes them as they come from the file.
    const auto units = tsr::bench::splitAccessUnits(tsr::bench::readFileBytes(stream));
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        return pictures;
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    for (const auto &unit : units) {
        // Checked before each unit is sent, so decoding stops once kPictures are held.
        if (pictures.size() >= kPictures) {
            break;
        }
        std::vector<std::uint8_t> data(unit.bytes);
        // libavcodec reads past the end of a packet, so the copy carries
        // AV_INPUT_BUFFER_PADDING_SIZE zero bytes that are left out of packet->size.
        data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = data.data();
        packet->size = static_cast<int>(unit.bytes.size());
        // A unit the decoder refuses is skipped rather than ending the decode.
        if (avcodec_send_packet(context, packet) < 0) {
            continue;
        }
        // Drains every frame the decoder has ready after this unit.
        while (avcodec_receive_frame(context, frame) >= 0) {
            Yuv p(frame->width, frame->height);
            // Copies row by row from the decoder's linesize into this picture's own strides;
            // chroma rows are (width + 1) / 2 bytes long.
            for (int row = 0; row < p.height; ++row) {
                std::copy_n(frame->data[0] + row * frame->linesize[0], p.width,
                            p.y.data() + row * p.yStride);
            }
            for (int row = 0; row < (p.height + 1) / 2; ++row) {
                std::copy_n(frame->data[1] + row * frame->linesize[1], (p.width + 1) / 2,
                            p.u.data() + row * p.uvStride);
                std::copy_n(frame->data[2] + row * frame->linesize[2], (p.width + 1) / 2,
                            p.v.data() + row * p.uvStride);
            }
            pictures.push_back(std::move(p));
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures;
}

SwsContext *context(int sw, int sh, AVPixelFormat from, int dw, int dh, AVPixelFormat to, int flags)
{
    // No source or destination filter, no extra parameters.
    return sws_getContext(sw, sh, from, dw, dh, to, flags, nullptr, nullptr, nullptr);
}

void toBgrx(SwsContext *ctx, const Yuv &src, Bgrx &dst)
{
    const std::uint8_t *in[4];
    int inStrides[4];
    std::uint8_t *out[4] = {dst.bits.data(), nullptr, nullptr, nullptr};
    // Packed rows of exactly width * 4 bytes, so the guard tail starts right after the last pixel.
    const int outStrides[4] = {dst.width * 4, 0, 0, 0};
    sws_scale(ctx, src.planes(in), src.strides(inStrides), 0, src.height, out, outStrides);
}

void toYuv(SwsContext *ctx, const Yuv &src, Yuv &dst)
{
    const std::uint8_t *in[4];
    int inStrides[4];
    std::uint8_t *out[4];
    int outStrides[4];
    // Writes all three planes of dst with dst's own strides.
    sws_scale(ctx, src.planes(in), src.strides(inStrides), 0, src.height, dst.planes(out),
              dst.strides(outStrides));
}

// Each output sample the rounded average of a 2 x 2 block.
void halve(const std::uint8_t *src, int srcStride, int w, int h, std::uint8_t *dst, int dstStride)
{
    // Needs 2h rows and 2w columns of source. The + 2 rounds to nearest: 10 + 11 + 12 + 13 = 46,
    // plus 2 is 48, and 48 >> 2 gives 12 for 11.5.
    for (int row = 0; row < h; ++row) {
        const std::uint8_t *a = src + static_cast<std::ptrdiff_t>(2 * row) * srcStride;
        const std::uint8_t *b = a + srcStride;
        std::uint8_t *out = dst + static_cast<std::ptrdiff_t>(row) * dstStride;
        for (int x = 0; x < w; ++x) {
            out[x] = static_cast<std::uint8_t>(
                    (a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
        }
    }
}

double psnr(const Bgrx &a, const Bgrx &b)
{
    double sum = 0;
    std::size_t count = 0;
    // Compares B, G and R of each four-byte pixel and skips the fourth byte.
    for (std::size_t i = 0; i < a.bits.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            const double d = double(a.bits[i + c]) - double(b.bits[i + c]);
            sum += d * d;
            ++count;
        }
    }
    const double mse = sum / double(count);
    // Identical pictures would make log10 infinite, so they score 99. Otherwise, for example, mse
    // 6.5 gives 10 * log10(65025 / 6.5) ≈ 40.0 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Way {
    std::string name;
    // Makes the pane picture of a source picture.
    std::function<void(const Yuv &, Bgrx &)> make;
};

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // The upper middle value, as in the other benchmarks.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    struct Pane {
        int width;
        int height;
        std::string what;
    };

    int batches = 9;
    // The 3x3 sizes are a third of each area, rounded down: 704 / 3 → 234, 576 / 3 = 192, 1280 / 3
    // → 426, 960 / 3 = 320.
    std::vector<Pane> panes = {{352, 288, "half size (2:1)"},
                               {234, 192, "a 3x3 pane of a 704 x 576 area"},
                               {426, 320, "a 3x3 pane of a 1280 x 960 area"},
                               {640, 480, "one large pane"}};
    bool ownPanes = false;
    // Options are read in pairs, so a last option without a value is ignored, and unknown options
    // are skipped along with their value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--batches") {
            // A value that is missing a number or below 1 becomes 1.
            batches = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--pane") {
            int w = 0;
            int h = 0;
            if (std::sscanf(argv[i + 1], "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
                // The first valid --pane replaces all the default panes; later ones add to it. A
                // malformed size is skipped without a message.
                if (!ownPanes) {
                    panes.clear();
                    ownPanes = true;
                }
                panes.push_back({w, h, "asked for"});
            }
        }
    }
    const fs::path folder =
            fs::temp_directory_path() / ("pane_scale_bench." + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path stream = folder / "stream.264";
    // Two seconds give 50 pictures, more than the 25 decoded.
    if (!tsr::bench::makeRecorderStream(stream.string(), 2)) {
        std::fprintf(stderr, "ffmpeg could not write the stream\n");
        return 1;
    }
    const std::vector<Yuv> pictures = decodePictures(stream);
    // Removed straight after decoding, whether or not any picture came out.
    fs::remove_all(folder);
    if (pictures.empty()) {
        std::fprintf(stderr, "no picture decoded\n");
        return 1;
    }
    // Every way scales from the first picture's size.
    const int sw = pictures[0].width;
    const int sh = pictures[0].height;

    std::printf("%d pictures of %d x %d, median of %d batches of thread CPU time; ratio = time / "
                "the reference's time\n",
                static_cast<int>(pictures.size()), sw, sh, batches);
    for (const Pane &pane : panes) {
        const int dw = pane.width;
        const int dh = pane.height;
        std::vector<SwsContext *> made;
        // keep returns its argument, so each context is recorded for freeing as it is created.
        const auto keep = [&](SwsContext *c) {
            made.push_back(c);
            return c;
        };
        SwsContext *bilinearDirect =
                keep(context(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_BGR0, SWS_BILINEAR));
        SwsContext *fastDirect = keep(
                context(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_BGR0, SWS_FAST_BILINEAR));
        SwsContext *areaDirect =
                keep(context(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_BGR0, SWS_AREA));
        SwsContext *bilinearYuv =
                keep(context(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_YUV420P, SWS_BILINEAR));
        SwsContext *fastYuv = keep(
                context(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR));
        SwsContext *areaYuv =
                keep(context(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_YUV420P, SWS_AREA));
        // Same size in and out: this context only converts colour.
        SwsContext *unscaled =
                keep(context(dw, dh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_BGR0, SWS_BILINEAR));
        // One intermediate picture per pane, shared by every way that goes through YUV; each of
        // them fills it before converting it.
        Yuv middle(dw, dh);
        tsr::OnePassScaler onePass;
        const auto inYuv = [&](SwsContext *scale) {
            // scale is captured by value because it is inYuv's parameter and is gone when inYuv
            // returns; middle and unscaled stay alive for the whole pane.
            return [&, scale](const Yuv &src, Bgrx &out) {
                toYuv(scale, src, middle);
                toBgrx(unscaled, middle, out);
            };
        };
        // ways[0] must stay the reference: quality and ratios are measured against index 0.
        std::vector<Way> ways = {
                {"reference: bilinear to BGRX",
                 [&](const Yuv &s, Bgrx &o) { toBgrx(bilinearDirect, s, o); }},
                {"fast bilinear to BGRX", [&](const Yuv &s, Bgrx &o) { toBgrx(fastDirect, s, o); }},
                {"area to BGRX", [&](const Yuv &s, Bgrx &o) { toBgrx(areaDirect, s, o); }},
                {"bilinear in YUV, then unscaled", inYuv(bilinearYuv)},
                {"fast bilinear in YUV, then unscaled", inYuv(fastYuv)},
                {"area in YUV, then unscaled", inYuv(areaYuv)},
        };
        // Only an exact half, 352 x 288 for a 704 x 576 source, offers the 2x2 ways.
        if (dw * 2 == sw && dh * 2 == sh) {
            ways.push_back({"2x2 average, then unscaled", [&](const Yuv &s, Bgrx &o) {
                                halve(s.y.data(), s.yStride, dw, dh, middle.y.data(),
                                      middle.yStride);
                                halve(s.u.data(), s.uvStride, (dw + 1) / 2, (dh + 1) / 2,
                                      middle.u.data(), middle.uvStride);
                                halve(s.v.data(), s.uvStride, (dw + 1) / 2, (dh + 1) / 2,
                                      middle.v.data(), middle.uvStride);
                                toBgrx(unscaled, middle, o);
                            }});
            ways.push_back({"one pass, halved (the panes' way)", [&](const Yuv &s, Bgrx &o) {
                                // The canvas covers o.bits with the pane's size and dw * 4 bytes
                                // per row, the same packed layout that toBgrx writes.
                                HDC__ canvas{o.bits.data(), dw, dh, dw * 4};
                                tsr::halveYv12ToBgrx(s.y.data(), s.yStride, s.u.data(),
                                                     s.v.data(), s.uvStride, sw, sh, canvas);
                            }});
            // Times a run forced to Vectors::Narrow as well, but only when the widest available is
            // Wide, so both widths are measured on the same machine.
            if (tsr::widestVectors() == tsr::Vectors::Wide) {
                ways.push_back({"the same in 128-bit vectors", [&](const Yuv &s, Bgrx &o) {
                                    HDC__ canvas{o.bits.data(), dw, dh, dw * 4};
                                    tsr::halveYv12ToBgrx(s.y.data(), s.yStride, s.u.data(),
                                                         s.v.data(), s.uvStride, sw, sh, canvas,
                                                         tsr::Vectors::Narrow);
                                }});
            }
        } else if (tsr::scalableInOnePass(sw, sh, dw, dh)) {
            // Offered only when scalableInOnePass accepts the sizes; otherwise the pane is timed
            // with the libswscale ways alone.
            ways.push_back({"one pass of our own (the panes' way)", [&](const Yuv &s, Bgrx &o) {
                                HDC__ canvas{o.bits.data(), dw, dh, dw * 4};
                                onePass.Yv12ToBgrx(s.y.data(), s.yStride, s.u.data(), s.v.data(),
                                                   s.uvStride, sw, sh, canvas);
                            }});
            if (tsr::widestVectors() == tsr::Vectors::Wide) {
                ways.push_back({"the same in 128-bit vectors", [&](const Yuv &s, Bgrx &o) {
                                    HDC__ canvas{o.bits.data(), dw, dh, dw * 4};
                                    onePass.Yv12ToBgrx(s.y.data(), s.yStride, s.u.data(),
                                                       s.v.data(), s.uvStride, sw, sh, canvas,
                                                       tsr::Vectors::Narrow);
                                }});
            }
        }

        // Quality: every picture against the reference's.
        std::vector<double> quality(ways.size(), 99.0);
        std::vector<int> overrun(ways.size(), 0);
        Bgrx reference(dw, dh);
        Bgrx candidate(dw, dh);
        // The worst picture decides: overrun keeps the largest count per way and quality the
        // lowest PSNR.
        for (const Yuv &p : pictures) {
            // The guard is refilled before every conversion, so each overrun count belongs to that
            // one picture.
            reference.guard();
            ways[0].make(p, reference);
            overrun[0] = std::max(overrun[0], reference.overrun());
            for (std::size_t w = 1; w < ways.size(); ++w) {
                candidate.guard();
                ways[w].make(p, candidate);
                overrun[w] = std::max(overrun[w], candidate.overrun());
                quality[w] = std::min(quality[w], psnr(reference, candidate));
            }
        }
        // Cost: batches alternate the ways, so a busy moment falls on all of them.
        std::vector<std::vector<double>> times(ways.size());
        // Each batch runs every way over all pictures in turn, writing into candidate; times[w]
        // gets one average per batch.
        for (int b = 0; b < batches; ++b) {
            for (std::size_t w = 0; w < ways.size(); ++w) {
                const double start = threadCpuMicroseconds();
                for (const Yuv &p : pictures) {
                    ways[w].make(p, candidate);
                }
                times[w].push_back((threadCpuMicroseconds() - start) / double(pictures.size()));
            }
        }
        std::printf("\npane %d x %d (%s)\n", dw, dh, pane.what.c_str());
        std::printf("  %-38s %10s %7s %12s %s\n", "way", "us/picture", "ratio", "PSNR min dB",
                    "bytes written past the end");
        // The reference's median time, against which every ratio is taken, so its own ratio is
        // 1.00.
        const double base = medianOf(times[0]);
        for (std::size_t w = 0; w < ways.size(); ++w) {
            const double t = medianOf(times[w]);
            // The reference is never compared with itself, so its row shows 99.
            std::printf("  %-38s %10.1f %7.2f %12.1f %d\n", ways[w].name.c_str(), t, t / base,
                        w == 0 ? 99.0 : quality[w], overrun[w]);
        }
        // The contexts are freed at the end of each pane, since the next pane needs contexts of
        // its own size.
        for (SwsContext *c : made) {
            sws_freeContext(c);
        }
    }
    return 0;
}
