// The display object of the DirectDraw mode: a CPU compositor standing for an off-screen video
// surface in the best format the hardware shows (YV12, UYVY or RGB 5-6-5), a surface in the
// screen's format and a primary surface clipped to the window (the window's present mailbox).
// Each picture goes into the video surface, is converted to the screen format, gets the display
// callback and the text lines, and is blitted (cropped, mirrored, stretched, colour-adjusted) to
// the window. When the surfaces cannot be set up, or the caller asks for it, the GDI path draws
// instead: the system's own conversion, then a colour-on-colour stretch into the window.
#pragma once

#include "CMutexLock.h"
#include "OsdTextLines.h"
#include "PictureScaler.h"
#include "lumetra.h"
#include "winport.h"

#include <atomic>
#include <vector>

class CDirectDraw {
public:
    // Surface modes.
    static constexpr int kModeYv12 = 0;
    static constexpr int kModeUyvy = 1;
    static constexpr int kModeRgb565 = 2;
    static constexpr int kModeGdi = 3;

    CDirectDraw();
    virtual ~CDirectDraw();

    CDirectDraw(const CDirectDraw &) = delete;
    CDirectDraw &operator=(const CDirectDraw &) = delete;

    void SetHwnd(HWND window);
    // The output rectangle is the given one or the window's. False (nothing changed) for an
    // inverted rectangle.
    bool SetHwndEx(HWND window, const RECT *output, int drawEnabled);
    void SetIndex(int index);
    void SetDisplayCallBack(void *user, LUMETRA_DisplayCallBack callback);
    void SetDecodeCallBack(void *user, LUMETRA_DecodeCallBack callback);
    void SetMirror(int mode);
    // Sets the surfaces up, or the GDI path when forceGdi is set or the set-up fails; always 0.
    int InitDraw(int width, int height, int forceGdi);
    void FreeDraw();
    void AdjustedWnd();
    // 0; -1 no window (or it is gone), InitDraw has not run, drawing is disabled, or the picture
    // could not be shown; -9 no surfaces (after FreeDraw); -3 the video surface could not be
    // locked.
    int Draw(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride, int reserved,
             unsigned int value1, unsigned int value2);
    bool SetOSDText(int line, const char *text, int x, int y, int anchor, COLORREF colour);
    // Sets the crop when left and right lie in 0..width - 1 and top and bottom in 0..height - 1,
    // with left < right and top < bottom; clears it otherwise. False when a given rectangle was
    // refused.
    bool SetPlayRect(const RECT *crop);
    // 1 on success, 0 on failure (no primary surface, or a value outside its range).
    int SetColorParams(int brightness, int contrast, int saturation, int hue, int reset);
    int GetColorParams(int *brightness, int *contrast, int *saturation, int *hue);

    // For tests: the surface mode of the last InitDraw.
    int SurfaceMode() const;

private:
    struct ColorControls {
        int brightness = 750; // IRE x 100
        int contrast = 10000; // gain x 10000
        int saturation = 10000;
        int hue = 0; // degrees
        int colorEnable = 1;
    };

    int SetupDirectDraw(int width, int height);
    void Release();
    int DrawSurface(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride,
                    unsigned int value1, unsigned int value2);
    int DrawGdi(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride,
                unsigned int value1, unsigned int value2);
    void DrawTexts(HDC__ &dc);
    void RunDisplayCallBack(HDC__ &dc, unsigned int value1, unsigned int value2, int outWidth,
                            int outHeight);
    void ApplyColorControls(HDC__ &canvas) const;
    HDC__ RgbSurface();

    // Serialises InitDraw, FreeDraw, Draw and the window (the engine's player and seek threads
    // share a handle). Lock order: draw lock, text lock, callback lock; the crop lock alone or
    // last.
    mutable CMutexLock m_drawLock;
    // Guarded by m_drawLock:
    bool m_bDirectDraw = false; // the DirectDraw object
    bool m_bPrimary = false;    // the primary surface with its clipper
    bool m_bVideoSurface = false;
    bool m_bRgbSurface = false;
    std::vector<BYTE> m_videoSurface;
    int m_nVideoPitch = 0;
    std::vector<BYTE> m_rgbSurface; // BGRX, the screen's format
    int m_nRgbPitch = 0;
    RECT m_rcOutput{};
    int m_nWidth = 0;
    int m_nHeight = 0;
    HWND m_hWnd = nullptr;
    int m_bInitialized = 0;
    int m_nSurfaceMode = kModeUyvy;
    std::vector<BYTE> m_rgbBuffer; // width x height x 4 bytes
    int m_bDrawEnabled = 1;
    int m_bForceGdi = 0;
    ColorControls m_colorControls;
    tsr::PictureScaler m_converter; // video surface to the screen's format

    CMutexLock m_callbackLock;
    // Guarded by m_callbackLock:
    LUMETRA_DisplayCallBack m_pfnDisplay = nullptr;
    void *m_pDisplayUser = nullptr;
    LUMETRA_DecodeCallBack m_pfnDecode = nullptr;
    void *m_pDecodeUser = nullptr;
    int m_nIndex = 0;

    tsr::OsdTextLines m_osdText; // its own text lock

    CMutexLock m_cropLock;
    // Guarded by m_cropLock:
    int m_bCrop = 0;
    RECT m_rcCrop{};

    std::atomic<int> m_nMirror{0};
};
