// Time to compose a 704 x 576 picture and present it into a 640 x 480 window, in each drawing
// mode, beside a plain libswscale conversion of the same picture to the same size measured in the
// same run.

#include "display_probe.h"
#include "lumetra.h"
#include "winport.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// A 704 x 576 picture shown in a 640 x 480 window; each figure is taken from 9 batches of 40
// draws.
constexpr int kPictureWidth = 704;
constexpr int kPictureHeight = 576;
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;
constexpr int kBatches = 9;
constexpr int kPerBatch = 40;

struct Picture {
    // Rows are rounded up to a multiple of 64 bytes: 704 already is one, so yStride = 704 and
    // uvStride = 352. Each plane also gets 64 spare bytes.
    int yStride = (kPictureWidth + 63) / 64 * 64;
    int uvStride = yStride / 2;
    std::vector<BYTE> y;
    std::vector<BYTE> u;
    std::vector<BYTE> v;

    Picture()
        : y(static_cast<std::size_t>(yStride) * kPictureHeight + 64)
        , u(static_cast<std::size_t>(uvStride) * kPictureHeight / 2 + 64)
        , v(static_cast<std::size_t>(uvStride) * kPictureHeight / 2 + 64)
    {
        // Smooth content with some noise, like a camera picture.
        std::mt19937 rng(1);
        // The fixed seed 1 makes every run draw the same picture. Luma stays within 16..235 after
        // the noise, for example 40 + 0 + noise at the top-left corner.
        std::uniform_int_distribution<int> noise(-6, 6);
        for (int row = 0; row < kPictureHeight; ++row) {
            for (int x = 0; x < kPictureWidth; ++x) {
                y[static_cast<std::size_t>(row) * yStride + x] =
                        static_cast<BYTE>(std::clamp(40 + (x + row) / 8 + noise(rng), 16, 235));
            }
        }
        // The chroma planes are half size in both directions; u rises along each row and v falls
        // down the rows.
        for (int row = 0; row < kPictureHeight / 2; ++row) {
            for (int x = 0; x < kPictureWidth / 2; ++x) {
                u[static_cast<std::size_t>(row) * uvStride + x] = static_cast<BYTE>(100 + x / 8);
                v[static_cast<std::size_t>(row) * uvStride + x] = static_cast<BYTE>(150 - row / 8);
            }
        }
    }
};

// Microseconds per run of body over one batch.
double batchMicroseconds(const std::function<void()> &body)
{
    // Wall-clock time, so a busy machine shows in it; compare alternates batches so that both
    // sides feel it alike.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPerBatch; ++i) {
        body();
    }
    const std::chrono::duration<double, std::micro> spent =
            std::chrono::steady_clock::now() - start;
    return spent.count() / kPerBatch;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Picks the upper middle after sorting: with 9 batches, the fifth smallest.
    return values[values.size() / 2];
}

// The plain conversion the modes are compared with: the same picture to the same size.
class Reference {
public:
    // m_stride is declared before m_out, so it is set first and can size m_out; 640 * 4 = 2560 is
    // already a multiple of 64. The Picture is held by reference and must outlive this object, as
    // main's does.
    explicit Reference(const Picture &p)
        : m_stride((kWindowWidth * 4 + 63) / 64 * 64)
        , m_out(static_cast<std::size_t>(m_stride) * kWindowHeight + 64)
        , m_context(sws_getContext(kPictureWidth, kPictureHeight, AV_PIX_FMT_YUV420P, kWindowWidth,
                                   kWindowHeight, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr))
        , m_picture(p)
    {}

    ~Reference() { sws_freeContext(m_context); }

    Reference(const Reference &) = delete;
    Reference &operator=(const Reference &) = delete;

    // Converts the whole picture, rows 0 to 576, in one call into a single packed plane,
    // overwriting m_out each time.
    void operator()()
    {
        const BYTE *const planes[4] = {m_picture.y.data(), m_picture.u.data(), m_picture.v.data(),
                                       nullptr};
        const int strides[4] = {m_picture.yStride, m_picture.uvStride, m_picture.uvStride, 0};
        BYTE *const dst[4] = {m_out.data(), nullptr, nullptr, nullptr};
        const int dstStrides[4] = {m_stride, 0, 0, 0};
        sws_scale(m_context, planes, strides, 0, kPictureHeight, dst, dstStrides);
    }

private:
    int m_stride;
    std::vector<BYTE> m_out;
    SwsContext *m_context;
    const Picture &m_picture;
};

struct Comparison {
    double referenceUs;
    double modeUs;
    double ratio;
};

// Reference and mode batches alternate, so a busy machine slows both alike; medians of each.
Comparison compare(const std::function<void()> &reference, const std::function<void()> &mode)
{
    // Ten untimed rounds of each side first, so the first timed batch carries no start-up cost.
    for (int i = 0; i < 10; ++i) {
        reference();
        mode();
    }
    std::vector<double> referenceTimes;
    std::vector<double> modeTimes;
    std::vector<double> ratios;
    for (int b = 0; b < kBatches; ++b) {
        referenceTimes.push_back(batchMicroseconds(reference));
        modeTimes.push_back(batchMicroseconds(mode));
        // The ratio is taken per batch, and the median of these ratios is reported, not the ratio
        // of the two medians.
        ratios.push_back(modeTimes.back() / referenceTimes.back());
    }
    return {median(referenceTimes), median(modeTimes), median(ratios)};
}

// probe sets DisplayProbe flags before the library is initialised; forceGdi is passed to
// DWInitDraw; setUp acts on the open handle after DWInitDraw and before any timing.
struct Mode {
    const char *name;
    std::function<void(tsr::DisplayProbe &)> probe;
    int forceGdi;
    std::function<void(void *)> setUp;
};

} // namespace

int main()
{
    const Picture picture;
    HWND window = CreatePortWindow(nullptr, nullptr, nullptr);
    const RECT client{0, 0, kWindowWidth, kWindowHeight};
    SetPortWindowRect(window, &client);

    Reference reference(picture);
    std::printf("picture %d x %d into a %d x %d window; medians of %d batches of %d, each beside a "
                "batch of the reference\n",
                kPictureWidth, kPictureHeight, kWindowWidth, kWindowHeight, kBatches, kPerBatch);
    std::printf("reference: libswscale YV12 to BGRX at the window's size, bilinear\n");
    std::printf("%-44s %12s %12s %8s\n", "mode", "us/picture", "reference", "ratio");

    // Shared by the DirectDraw modes; the UYVY and RGB modes call it, then clear one more flag.
    const auto directDraw = [](tsr::DisplayProbe &p) {
        p.softwareOnlyKey = true;
        p.softwareOnly = 1;
    };
    const Mode modes[] = {
            {"Direct3D", [](tsr::DisplayProbe &) {}, 0, [](void *) {}},
            {"Direct3D, zoom 2, mosaic and a text line", [](tsr::DisplayProbe &) {}, 0,
             [](void *h) {
                 LUMETRA_DWSetZoom(h, 400, 600, 2);
                 LUMETRA_DWSetMosaics(h, 100, 100, 400, 300);
                 LUMETRA_DWSetOSDText(h, 0, "2024-05-01 12:00:00  CH1", 20, 10, 0, 0xFFFFFF);
             }},
            {"DirectDraw, YV12 surface", directDraw, 0, [](void *) {}},
            {"DirectDraw, UYVY surface",
             [&](tsr::DisplayProbe &p) {
                 directDraw(p);
                 p.ddYv12Surface = false;
             },
             0, [](void *) {}},
            {"DirectDraw, RGB 5-6-5 surface",
             [&](tsr::DisplayProbe &p) {
                 directDraw(p);
                 p.ddBltFourCC = false;
             },
             0, [](void *) {}},
            {"DirectDraw, GDI path", directDraw, 1, [](void *) {}},
    };
    for (const Mode &mode : modes) {
        // A fresh probe for each mode, so flags set by an earlier mode do not carry over. It is
        // installed before LUMETRA_Initialize and before the handle is opened.
        auto probe = std::make_shared<tsr::DisplayProbe>();
        mode.probe(*probe);
        tsr::setDisplayProbe(probe);
        LUMETRA_Initialize();
        void *handle = nullptr;
        LUMETRA_DWOpenDraw(&handle);
        LUMETRA_DWSetHwnd(handle, window);
        LUMETRA_DWInitDraw(handle, kPictureWidth, kPictureHeight, mode.forceGdi);
        mode.setUp(handle);
        int failures = 0;
        // Reference deletes copying, and std::function needs a copyable callable, so std::ref
        // hands compare the one Reference object instead.
        const Comparison c = compare(std::ref(reference), [&] {
            // Any nonzero return counts as a failure, warm-up draws included. Failed draws are
            // still timed, and the row is then flagged.
            failures += LUMETRA_DWDrawYUV420(handle, picture.y.data(), picture.yStride,
                                             picture.u.data(), picture.v.data(), picture.uvStride,
                                             0, 0, 0) != 0;
        });
        // The handle is closed before the next mode installs its probe and initialises again.
        LUMETRA_DWCloseDraw(handle);
        std::printf("%-44s %12.1f %12.1f %8.2f%s\n", mode.name, c.modeUs, c.referenceUs, c.ratio,
                    failures != 0 ? "  (draws failed)" : "");
    }
    DestroyPortWindow(window);
    return 0;
}
