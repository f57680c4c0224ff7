// Pictures, windows and probes for the display library's tests.
#pragma once

#include "PictureScaler.h"
#include "display_probe.h"
#include "lumetra.h"
#include "winport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace tsr::test {

// A YV12 picture with padded strides, so that a reader ignoring the stride reads wrong pixels.
struct Yv12Picture {
    int width = 0;
    int height = 0;
    int yStride = 0;
    int uvStride = 0;
    std::vector<BYTE> y;
    std::vector<BYTE> u;
    std::vector<BYTE> v;

    // Builds a padded picture whose padding and unwritten samples keep the fill bytes. Luma starts
    // at 0xEE (238), above the 16–235 that random() writes, and chroma starts at 0x11 (17), below
    // its 40–216, so a stray read stands out. Odd sizes round the chroma plane up: w=33, h=5 with
    // padding 24 gives yStride 57, uvStride 17+12=29 and 3 chroma rows.
    Yv12Picture(int w, int h, int padding = 24)
        : width(w)
        , height(h)
        , yStride(w + padding)
        , uvStride((w + 1) / 2 + padding / 2)
        , y(static_cast<std::size_t>(yStride) * h, 0xEE)
        , u(static_cast<std::size_t>(uvStride) * ((h + 1) / 2), 0x11)
        , v(static_cast<std::size_t>(uvStride) * ((h + 1) / 2), 0x11)
    {}

    // Indexes row*stride+x with no bounds check. x must stay below width (or chromaWidth for U and
    // V) to keep out of the padding.
    BYTE &Y(int x, int row) { return y[static_cast<std::size_t>(row) * yStride + x]; }

    BYTE &U(int x, int row) { return u[static_cast<std::size_t>(row) * uvStride + x]; }

    BYTE &V(int x, int row) { return v[static_cast<std::size_t>(row) * uvStride + x]; }

    BYTE Y(int x, int row) const { return y[static_cast<std::size_t>(row) * yStride + x]; }

    BYTE U(int x, int row) const { return u[static_cast<std::size_t>(row) * uvStride + x]; }

    BYTE V(int x, int row) const { return v[static_cast<std::size_t>(row) * uvStride + x]; }

    // Rounds up for odd sizes, e.g. width 7 gives 4 chroma columns, so the last column of luma
    // still has a chroma sample.
    int chromaWidth() const { return (width + 1) / 2; }

    int chromaHeight() const { return (height + 1) / 2; }

    // Every sample random within the studio range; neighbours differ, so a misplaced pixel shows.
    static Yv12Picture random(int w, int h, unsigned seed)
    {
        // The seeded mt19937 makes the same seed give the same picture in every run. Only visible
        // samples are written; the padding keeps its fill.
        Yv12Picture p(w, h);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> luma(16, 235);
        std::uniform_int_distribution<int> chroma(40, 216);
        for (int row = 0; row < h; ++row) {
            for (int x = 0; x < w; ++x) {
                p.Y(x, row) = static_cast<BYTE>(luma(rng));
            }
        }
        // U and V are drawn alternately from one generator, so the two planes differ even at equal
        // positions.
        for (int row = 0; row < p.chromaHeight(); ++row) {
            for (int x = 0; x < p.chromaWidth(); ++x) {
                p.U(x, row) = static_cast<BYTE>(chroma(rng));
                p.V(x, row) = static_cast<BYTE>(chroma(rng));
            }
        }
        return p;
    }

    static Yv12Picture flat(int w, int h, BYTE luma, BYTE cb = 128, BYTE cr = 128)
    {
        // Cb and Cr default to 128, the neutral point of YCbCr, so the default is a grey of the
        // given luma.
        Yv12Picture p(w, h);
        for (int row = 0; row < h; ++row) {
            for (int x = 0; x < w; ++x) {
                p.Y(x, row) = luma;
            }
        }
        for (int row = 0; row < p.chromaHeight(); ++row) {
            for (int x = 0; x < p.chromaWidth(); ++x) {
                p.U(x, row) = cb;
                p.V(x, row) = cr;
            }
        }
        return p;
    }
};

// A presented picture: 0x00RRGGBB per pixel (the unused byte cleared).
struct Frame {
    int width = 0;
    int height = 0;
    // Row-major with exactly width pixels per row and no padding, unlike Yv12Picture.
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline std::uint32_t rgb(int r, int g, int b)
{
    // Expects each argument in 0..255; nothing clamps or masks them.
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
           static_cast<std::uint32_t>(b);
}

inline int channel(std::uint32_t pixel, int shift)
{
    // Shift 16 reads red, 8 green and 0 blue in the 0x00RRGGBB layout.
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Largest difference of one colour channel.
inline int distance(std::uint32_t a, std::uint32_t b)
{
    // Takes the maximum over the three channels, not their sum. For example, rgb(10,20,30) against
    // rgb(12,25,30) gives 5.
    int worst = 0;
    for (int shift : {0, 8, 16}) {
        worst = std::max(worst, std::abs(channel(a, shift) - channel(b, shift)));
    }
    return worst;
}

// The same picture converted as the Direct3D compositor's stretch does at the same size.
inline Frame convertSameSize(const Yv12Picture &p)
{
    // The canvas stride is width*4 bytes, so converted rows land back to back in f.pixels.
    Frame f{p.width, p.height,
            std::vector<std::uint32_t>(static_cast<std::size_t>(p.width) * p.height)};
    PictureScaler scaler;
    HDC__ canvas{reinterpret_cast<BYTE *>(f.pixels.data()), p.width, p.height, p.width * 4};
    // EXPECT rather than ASSERT: a failed conversion is recorded, but the frame is still returned.
    EXPECT_TRUE(scaler.Yv12ToBgrx(p.y.data(), p.yStride, p.u.data(), p.v.data(), p.uvStride,
                                  p.width, p.height, canvas));
    // Clears the top byte so frames compare equal to those from TestWindow::shown, which masks the
    // same way.
    for (auto &px : f.pixels) {
        px &= 0xFFFFFF;
    }
    return f;
}

// A platform window of a fixed client size whose presented pictures the test reads.
class TestWindow {
public:
    TestWindow(int width, int height)
        : m_hwnd(CreatePortWindow(nullptr, nullptr, nullptr))
    {
        // The client size is set right after creation; the handle is kept even if creation
        // returned nothing.
        const RECT rect{0, 0, width, height};
        SetPortWindowRect(m_hwnd, &rect);
    }

    // Copying is deleted because two copies would destroy the same window.
    ~TestWindow() { DestroyPortWindow(m_hwnd); }

    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    HWND hwnd() const { return m_hwnd; }

    // The newest presented picture; empty when none. serial counts presents.
    Frame shown(DWORD *serial = nullptr) const
    {
        WINPORT_PICTURE picture{};
        Frame f;
        // When no picture can be locked, the empty frame (width and height 0) is returned and
        // serial is left as the lock call left it.
        if (!LockPresentedPicture(m_hwnd, &picture, serial)) {
            return f;
        }
        f.width = picture.width;
        f.height = picture.height;
        f.pixels.resize(static_cast<std::size_t>(f.width) * f.height);
        for (int row = 0; row < f.height; ++row) {
            // Source rows are picture.stride bytes apart, which may be more than width*4, so each
            // row is copied separately. The unlock comes only after the copy.
            const auto *in =
                    reinterpret_cast<const std::uint32_t *>(picture.bits + row * picture.stride);
            for (int x = 0; x < f.width; ++x) {
                f.pixels[static_cast<std::size_t>(row) * f.width + x] = in[x] & 0xFFFFFF;
            }
        }
        UnlockPresentedPicture(m_hwnd);
        return f;
    }

    DWORD serial() const
    {
        // Stays 0 if the lock fails; a successful lock is released at once, since only the counter
        // is wanted.
        DWORD value = 0;
        WINPORT_PICTURE picture{};
        if (LockPresentedPicture(m_hwnd, &picture, &value)) {
            UnlockPresentedPicture(m_hwnd);
        }
        return value;
    }

private:
    HWND m_hwnd;
};

// Sets a probe and chooses the display mode with it; the default probe comes back at the end.
class ProbeScope {
public:
    explicit ProbeScope(const DisplayProbe &probe)
    {
        // The probe must be in place before LUMETRA_Initialize, which picks the mode from it.
        // Reversing the two calls would choose with the earlier probe.
        setDisplayProbe(std::make_shared<DisplayProbe>(probe));
        LUMETRA_Initialize();
    }

    // Only the probe is reset; the library is not initialized again here.
    ~ProbeScope() { setDisplayProbe(nullptr); }

    ProbeScope(const ProbeScope &) = delete;
    ProbeScope &operator=(const ProbeScope &) = delete;
};

inline DisplayProbe direct3DProbe()
{
    // A default-constructed probe, which the tests use for the Direct3D mode.
    return DisplayProbe{};
}

inline DisplayProbe directDrawProbe()
{
    // Differs from the default only in these two fields.
    DisplayProbe probe;
    probe.softwareOnlyKey = true;
    probe.softwareOnly = 1;
    return probe;
}

// A display handle of the current mode, showing in window at the picture size.
class Display {
public:
    explicit Display(HWND window, int width, int height, int forceGdi = 0)
    {
        // Open, set the window, then initialize, each expected to return 0. A failure is recorded
        // but construction goes on, and the destructor still closes the handle.
        EXPECT_EQ(LUMETRA_DWOpenDraw(&m_handle), 0);
        EXPECT_EQ(LUMETRA_DWSetHwnd(m_handle, window), 0);
        EXPECT_EQ(LUMETRA_DWInitDraw(m_handle, width, height, forceGdi), 0);
    }

    ~Display() { LUMETRA_DWCloseDraw(m_handle); }

    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    void *handle() const { return m_handle; }

    int draw(const Yv12Picture &p, unsigned value1 = 0, unsigned value2 = 0) const
    {
        // Hands over the planes with their real strides, so the padding tests the library's stride
        // handling. The fixed 0 and the two values are passed through unchanged, and the library's
        // return is given back.
        return LUMETRA_DWDrawYUV420(m_handle, p.y.data(), p.yStride, p.u.data(), p.v.data(),
                                    p.uvStride, 0, value1, value2);
    }

private:
    void *m_handle = nullptr;
};

} // namespace tsr::test
