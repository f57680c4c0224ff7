// The library's exported functions, its process-wide display mode and its load and unload.

#include "CDirectDraw.h"
#include "CLogWriter.h"
#include "CWaveOutPlayer.h"
#include "D3DDisplayer.h"
#include "abi_guard.h"
#include "colour_convert.h"
#include "display_probe.h"
#include "lumetra.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace {

// Values of g_displayMode and of DisplayHandle::mode.
constexpr int kModeDirect3D = 0;
constexpr int kModeDirectDraw = 1;

// Process-wide values; the engine opens and closes handles from several threads at once.
std::atomic<int> g_displayMode{kModeDirect3D};
// Raised by every LUMETRA_DWOpenDraw call, even one with a null out-pointer, and lowered by each
// close that is accepted or given null.
std::atomic<int> g_openDisplayCount{0};
// Set to 1 by any Direct3D draw that returns nonzero. While it is set, closing the last open
// display switches the mode for handles opened afterwards.
std::atomic<int> g_direct3DFailed{0};

// A display handle is the object of the mode that held when it was opened; each handle knows
// which, so a later mode change never makes one object look like the other.
struct DisplayHandle {
    // Fixed when the handle is opened. Only the pointer that matches it is filled, and the other
    // stays null.
    int mode = kModeDirect3D;
    std::unique_ptr<D3DDisplayer> d3d;
    std::unique_ptr<CDirectDraw> ddraw;
};

// The live handles: a handle that was closed (or never made) answers 1 instead of being used.
std::mutex g_handleLock;
std::unordered_map<const void *, int> g_liveHandles; // guarded by g_handleLock; 1 display, 2 wave

constexpr int kDisplayKind = 1;
constexpr int kWaveKind = 2;

// Assignment rather than insert, so a new object at an address freed by an earlier close takes
// over that address's entry.
void addHandle(const void *handle, int kind)
{
    std::lock_guard<std::mutex> guard(g_handleLock);
    g_liveHandles[handle] = kind;
}

// Succeeds only once per handle and only for the right kind. A second close, or a wave handle
// passed to a display close, is refused and nothing is deleted.
bool removeHandle(const void *handle, int kind)
{
    std::lock_guard<std::mutex> guard(g_handleLock);
    const auto it = g_liveHandles.find(handle);
    if (it == g_liveHandles.end() || it->second != kind) {
        return false;
    }
    g_liveHandles.erase(it);
    return true;
}

// Yields the object only for a live display handle; anything else gives null, which the callers
// turn into 1.
DisplayHandle *asDisplay(void *handle)
{
    std::lock_guard<std::mutex> guard(g_handleLock);
    const auto it = g_liveHandles.find(handle);
    return it != g_liveHandles.end() && it->second == kDisplayKind
                   ? static_cast<DisplayHandle *>(handle)
                   : nullptr;
}

CWaveOutPlayer *asWave(void *handle)
{
    std::lock_guard<std::mutex> guard(g_handleLock);
    const auto it = g_liveHandles.find(handle);
    return it != g_liveHandles.end() && it->second == kWaveKind
                   ? static_cast<CWaveOutPlayer *>(handle)
                   : nullptr;
}

// Runs one of two bodies by the handle's mode; 1 for a null or unknown handle.
template <class D3D, class DD>
int onDisplay(const char *name, void *handle, D3D d3dBody, DD ddBody)
{
    return tsr::guardAbi(name, [&]() -> int {
        DisplayHandle *display = asDisplay(handle);
        if (display == nullptr) {
            return 1;
        }
        // Dispatch uses the mode stored at open, not the current g_displayMode, so the selected
        // pointer is the one that was made.
        return display->mode == kModeDirect3D ? d3dBody(*display->d3d) : ddBody(*display->ddraw);
    });
}

template <class Body>
int onWave(const char *name, void *handle, Body body)
{
    return tsr::guardAbi(name, [&]() -> int {
        CWaveOutPlayer *player = asWave(handle);
        return player == nullptr ? 1 : body(*player);
    });
}

// The DirectX version formula over the eight bytes of "InstalledVersion", each a signed byte.
std::int64_t directXVersion(const std::array<std::uint8_t, 8> &bytes)
{
    // Each byte is read as signed, so 0xFF counts as -1. Bytes 0–3 and 4–7 are added pairwise
    // before weighting. The default {0,0,0,9,0,0,0,0} gives 9, which passes the "< 9" test.
    std::int64_t b[8];
    for (int i = 0; i < 8; ++i) {
        b[i] = static_cast<std::int8_t>(bytes[static_cast<std::size_t>(i)]);
    }
    return (((b[0] + b[4]) * 256 + b[1] + b[5]) * 256 + b[2] + b[6]) * 256 + b[3] + b[7];
}

// Checks run in order, and the first match decides. Windows below 502 gives DirectDraw. A missing
// key leaves the mode unchanged. A version below 9 gives DirectDraw, and so does a nonzero
// SoftwareOnly. Anything else gives Direct3D. The default probe (601, version 9, SoftwareOnly 0)
// ends at Direct3D; TESSARO_DISPLAY=ddraw stops at the SoftwareOnly test.
void chooseDisplayMode()
{
    const auto probe = tsr::displayProbe();
    if (probe->windowsVersion < 502) {
        g_displayMode = kModeDirectDraw;
        return;
    }
    if (!probe->directXKey) {
        return; // the mode stays as it was
    }
    if (directXVersion(probe->directXVersion) < 9) {
        g_displayMode = kModeDirectDraw;
        return;
    }
    if (probe->softwareOnlyKey && probe->softwareOnly != 0) {
        g_displayMode = kModeDirectDraw;
        return;
    }
    // A first device, as the system makes one before choosing Direct3D; nothing of it is kept.
    {
        // The trial's result is not looked at; Direct3D is chosen whatever Init does.
        D3DDisplayer trial;
        trial.Init(nullptr, 8, 8);
        trial.Release();
    }
    g_displayMode = kModeDirect3D;
}

// Only pointers and positive strides can be checked here, because the picture size is not passed
// to the draw call.
bool planesUsable(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride)
{
    return y != nullptr && u != nullptr && v != nullptr && yStride > 0 && uvStride > 0;
}

// Runs when the library is loaded, so the colour tables exist before any export can convert a
// picture.
__attribute__((constructor)) void onLibraryLoad()
{
    tsr::buildColourTables();
    GetLogWriter()->SetModuleName("liblumetra");
}

__attribute__((destructor)) void onLibraryUnload()
{
    ReleaseLogWriter();
}

} // namespace

extern "C" {

// Reruns the mode choice on every call and always reports 0. Handles already open keep their mode;
// only later opens see the new choice.
int STDCALL LUMETRA_Initialize(void)
{
    return tsr::guardAbi("LUMETRA_Initialize", [] {
        chooseDisplayMode();
        return 0;
    });
}

// Does nothing and reports 1.
int STDCALL LUMETRA_UnInitialize(void)
{
    return 1;
}

int STDCALL LUMETRA_DWOpenDraw(void **handle)
{
    return tsr::guardAbi("LUMETRA_DWOpenDraw", [&] {
        // Counted before the null check. The matching LUMETRA_DWCloseDraw(nullptr) lowers the
        // count again.
        ++g_openDisplayCount;
        if (handle == nullptr) {
            return 1;
        }
        auto display = std::make_unique<DisplayHandle>();
        // Read once here; the handle keeps this mode for its lifetime.
        display->mode = g_displayMode;
        if (display->mode == kModeDirect3D) {
            display->d3d = std::make_unique<D3DDisplayer>();
        } else {
            display->ddraw = std::make_unique<CDirectDraw>();
        }
        // Registered before the caller gets the pointer, so every handle handed out is already
        // known to asDisplay.
        addHandle(display.get(), kDisplayKind);
        *handle = display.release();
        return 0;
    });
}

int STDCALL LUMETRA_DWCloseDraw(void *handle)
{
    return tsr::guardAbi("LUMETRA_DWCloseDraw", [&] {
        if (handle == nullptr) {
            // Balances an open that was given a null out-pointer.
            --g_openDisplayCount;
            return 1;
        }
        if (!removeHandle(handle, kDisplayKind)) {
            return 1; // closed before: the count was lowered then
        }
        // Takes back ownership, so the handle is deleted when this scope ends, for either mode.
        std::unique_ptr<DisplayHandle> display(static_cast<DisplayHandle *>(handle));
        // The count after this close; 0 means no display is left open.
        const int remaining = --g_openDisplayCount;
        if (display->mode == kModeDirect3D) {
            display->d3d->Release();
            display.reset();
            // Only a Direct3D close can switch the process to DirectDraw, and only when it was the
            // last open display after a failed Direct3D draw.
            if (remaining == 0 && g_direct3DFailed != 0) {
                g_displayMode = kModeDirectDraw;
            }
        }
        return 0;
    });
}

int STDCALL LUMETRA_DWSetHwnd(void *handle, HWND window)
{
    return onDisplay(
            "LUMETRA_DWSetHwnd", handle,
            [&](D3DDisplayer &d) {
                // For Direct3D the window goes through Init with a 0 x 0 size; LUMETRA_DWInitDraw
                // later calls Init with a null window and the real size.
                d.Init(window, 0, 0);
                return 0;
            },
            [&](CDirectDraw &d) {
                d.SetHwnd(window);
                return 0;
            });
}

int STDCALL LUMETRA_DWSetHwndEx(void *handle, HWND window, const RECT *output, int drawEnabled)
{
    // Direct3D has no separate output rectangle; the call succeeds with no effect.
    return onDisplay(
            "LUMETRA_DWSetHwndEx", handle, [](D3DDisplayer &) { return 0; },
            [&](CDirectDraw &d) { return d.SetHwndEx(window, output, drawEnabled) ? 0 : 1; });
}

int STDCALL LUMETRA_DWSetIndex(void *handle, int index)
{
    return onDisplay(
            "LUMETRA_DWSetIndex", handle, [](D3DDisplayer &) { return 0; },
            [&](CDirectDraw &d) {
                d.SetIndex(index);
                return 0;
            });
}

int STDCALL LUMETRA_DWSetDisplayCB(void *handle, void *user, LUMETRA_DisplayCallBack callback)
{
    return onDisplay(
            "LUMETRA_DWSetDisplayCB", handle, [](D3DDisplayer &) { return 0; },
            [&](CDirectDraw &d) {
                d.SetDisplayCallBack(user, callback);
                return 0;
            });
}

int STDCALL LUMETRA_DWSetDecCB(void *handle, void *user, LUMETRA_DecodeCallBack callback)
{
    return onDisplay(
            "LUMETRA_DWSetDecCB", handle, [](D3DDisplayer &) { return 0; },
            [&](CDirectDraw &d) {
                d.SetDecodeCallBack(user, callback);
                return 0;
            });
}

int STDCALL LUMETRA_DWInitDraw(void *handle, int width, int height, int forceGdi)
{
    return onDisplay(
            "LUMETRA_DWInitDraw", handle,
            [&](D3DDisplayer &d) {
                d.Init(nullptr, width, height);
                return 0;
            },
            [&](CDirectDraw &d) { return d.InitDraw(width, height, forceGdi); });
}

int STDCALL LUMETRA_DWFreeDraw(void *handle)
{
    return onDisplay(
            "LUMETRA_DWFreeDraw", handle, [](D3DDisplayer &) { return 0; },
            [](CDirectDraw &d) {
                d.FreeDraw();
                return 0;
            });
}

int STDCALL LUMETRA_DWAdjustedWnd(void *handle)
{
    return onDisplay(
            "LUMETRA_DWAdjustedWnd", handle, [](D3DDisplayer &) { return 0; },
            [](CDirectDraw &d) {
                d.AdjustedWnd();
                return 0;
            });
}

int STDCALL LUMETRA_DWDrawYUV420(void *handle, const BYTE *y, int yStride, const BYTE *u,
                                 const BYTE *v, int uvStride, int reserved, unsigned int value1,
                                 unsigned int value2)
{
    const bool usable = planesUsable(y, yStride, u, v, uvStride);
    return onDisplay(
            "LUMETRA_DWDrawYUV420", handle,
            [&](D3DDisplayer &d) {
                if (!usable) {
                    return 1; // no picture was given; not a device failure
                }
                // Both chroma strides are uvStride. The U and V planes are passed in the order the
                // displayer's DrawYUV420 takes them.
                const int result = d.DrawYUV420(y, yStride, u, uvStride, v, uvStride);
                if (result != 0) {
                    // Any nonzero result marks the failure; it takes effect when the last display
                    // is closed.
                    g_direct3DFailed = 1;
                }
                return result;
            },
            [&](CDirectDraw &d) {
                // reserved, value1 and value2 reach only the DirectDraw object. Unusable planes
                // give -1 there, against 1 for Direct3D.
                return usable ? d.Draw(y, yStride, u, v, uvStride, reserved, value1, value2) : -1;
            });
}

int STDCALL LUMETRA_DWSetOSDText(void *handle, int line, const char *text, int x, int y, int anchor,
                                 COLORREF colour)
{
    return onDisplay(
            "LUMETRA_DWSetOSDText", handle,
            [&](D3DDisplayer &d) { return d.SetOSDText(line, text, x, y, anchor, colour) ? 0 : 1; },
            [&](CDirectDraw &d) { return d.SetOSDText(line, text, x, y, anchor, colour) ? 0 : 1; });
}

int STDCALL LUMETRA_DWSetPlayRect(void *handle, const RECT *crop)
{
    return onDisplay(
            "LUMETRA_DWSetPlayRect", handle, [](D3DDisplayer &) { return 0; },
            [&](CDirectDraw &d) { return d.SetPlayRect(crop) ? 0 : 1; });
}

int STDCALL LUMETRA_DWSetZoom(void *handle, int x, int y, int factor)
{
    return onDisplay(
            "LUMETRA_DWSetZoom", handle, [&](D3DDisplayer &d) { return d.SetZoom(x, y, factor); },
            [](CDirectDraw &) { return 0; });
}

int STDCALL LUMETRA_DWSetMirrorMode(void *handle, int mode)
{
    return onDisplay(
            "LUMETRA_DWSetMirrorMode", handle,
            [&](D3DDisplayer &d) {
                // The copies know these three; another mode would leave the window unchanged.
                if (mode < 0 || mode > 2) {
                    return 1;
                }
                d.SetMirrorMode(mode);
                return 0;
            },
            [&](CDirectDraw &d) {
                d.SetMirror(mode);
                return 0;
            });
}

int STDCALL LUMETRA_SetColorParams(void *handle, int brightness, int contrast, int saturation,
                                   int hue, int reset)
{
    // Colour controls belong to DirectDraw only. A nonzero result from the object means success
    // and maps to 0.
    return onDisplay(
            "LUMETRA_SetColorParams", handle, [](D3DDisplayer &) { return 1; },
            [&](CDirectDraw &d) {
                return d.SetColorParams(brightness, contrast, saturation, hue, reset) != 0 ? 0 : 1;
            });
}

int STDCALL LUMETRA_GetColorParams(void *handle, int *brightness, int *contrast, int *saturation,
                                   int *hue)
{
    return onDisplay(
            "LUMETRA_GetColorParams", handle, [](D3DDisplayer &) { return 1; },
            [&](CDirectDraw &d) {
                return d.GetColorParams(brightness, contrast, saturation, hue) != 0 ? 0 : 1;
            });
}

int STDCALL LUMETRA_DWSetMosaics(void *handle, int left, int top, int right, int bottom)
{
    return onDisplay(
            "LUMETRA_DWSetMosaics", handle,
            [&](D3DDisplayer &d) { return d.SetMosaics(left, top, right, bottom); },
            [](CDirectDraw &) { return 1; });
}

int STDCALL LUMETRA_DWSetRClickPt(void *handle, int x, int y)
{
    return onDisplay(
            "LUMETRA_DWSetRClickPt", handle, [&](D3DDisplayer &d) { return d.SetRClickPt(x, y); },
            [](CDirectDraw &) { return 1; });
}

int STDCALL LUMETRA_DWUpdateMosaics(void *handle, int add)
{
    return onDisplay(
            "LUMETRA_DWUpdateMosaics", handle,
            [&](D3DDisplayer &d) { return d.UpdateMosaics(add); }, [](CDirectDraw &) { return 1; });
}

int STDCALL LUMETRA_DWSetOffsetStart(void *handle, int flag, int x, int y)
{
    return onDisplay(
            "LUMETRA_DWSetOffsetStart", handle,
            [&](D3DDisplayer &d) { return d.SetOffsetStart(flag, x, y); },
            [](CDirectDraw &) { return 1; });
}

int STDCALL LUMETRA_DWSetOffsetEnd(void *handle, int x, int y)
{
    return onDisplay(
            "LUMETRA_DWSetOffsetEnd", handle, [&](D3DDisplayer &d) { return d.SetOffsetEnd(x, y); },
            [](CDirectDraw &) { return 1; });
}

int STDCALL LUMETRA_yv12_to_rgb24_c(BYTE *dst, int dstStride, const BYTE *y, const BYTE *u,
                                    const BYTE *v, int yStride, int uvStride, int width, int height)
{
    return tsr::guardAbi("LUMETRA_yv12_to_rgb24_c", [&] {
        // Returns 1 when yv12ToRgb24 refuses, that is for null planes or a stride below the width.
        // Nothing is written in that case.
        return tsr::yv12ToRgb24(dst, dstStride, y, u, v, yStride, uvStride, width, height) ? 0 : 1;
    });
}

int STDCALL LUMETRA_WVOpenWave(void **handle)
{
    // Wave handles are not counted and do not depend on the display mode.
    return tsr::guardAbi("LUMETRA_WVOpenWave", [&] {
        if (handle == nullptr) {
            return 1;
        }
        auto player = std::make_unique<CWaveOutPlayer>();
        addHandle(player.get(), kWaveKind);
        *handle = player.release();
        return 0;
    });
}

int STDCALL LUMETRA_WVSetWaveFormat(void *handle, const WAVEFORMATEX *format, int bufferSize)
{
    return onWave("LUMETRA_WVSetWaveFormat", handle,
                  [&](CWaveOutPlayer &p) { return p.SetWaveFormat(format, bufferSize) ? 0 : 1; });
}

int STDCALL LUMETRA_WVSetWriteWaveCB(void *handle, void *user, LUMETRA_WriteWaveCallBack callback)
{
    return onWave("LUMETRA_WVSetWriteWaveCB", handle, [&](CWaveOutPlayer &p) {
        p.SetWriteCallBack(user, callback);
        return 0;
    });
}

int STDCALL LUMETRA_WVPlayWave(void *handle)
{
    return onWave("LUMETRA_WVPlayWave", handle, [](CWaveOutPlayer &p) { return p.Play() ? 0 : 1; });
}

int STDCALL LUMETRA_WVStopWave(void *handle)
{
    return onWave("LUMETRA_WVStopWave", handle, [](CWaveOutPlayer &p) {
        p.Stop();
        return 0;
    });
}

int STDCALL LUMETRA_WVPauseWave(void *handle, int pause)
{
    return onWave("LUMETRA_WVPauseWave", handle, [&](CWaveOutPlayer &p) {
        p.Pause(pause);
        return 0;
    });
}

int STDCALL LUMETRA_WVSetVolume(void *handle, int volume)
{
    return onWave("LUMETRA_WVSetVolume", handle, [&](CWaveOutPlayer &p) {
        // Only the low 16 bits of the caller's value reach the player.
        p.SetVolume(volume & 0xFFFF);
        return 0;
    });
}

int STDCALL LUMETRA_WVCloseWave(void *handle)
{
    return tsr::guardAbi("LUMETRA_WVCloseWave", [&] {
        // A null, unknown, display or already-closed handle gives 1. The player is closed, then
        // deleted when the unique_ptr goes out of scope.
        if (handle == nullptr || !removeHandle(handle, kWaveKind)) {
            return 1;
        }
        std::unique_ptr<CWaveOutPlayer> player(static_cast<CWaveOutPlayer *>(handle));
        player->Close();
        return 0;
    });
}

} // extern "C"
