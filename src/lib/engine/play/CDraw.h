#pragma once

#include "lumetra.h"
#include "winport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CQuillon;

namespace tsr {

// The display library functions a CDraw calls, so that tests can watch them.
struct DisplayCalls {
    decltype(&LUMETRA_DWOpenDraw) openDraw;
    decltype(&LUMETRA_DWCloseDraw) closeDraw;
    decltype(&LUMETRA_DWSetDisplayCB) setDisplayCB;
    decltype(&LUMETRA_DWSetHwnd) setHwnd;
    decltype(&LUMETRA_DWSetIndex) setIndex;
    decltype(&LUMETRA_DWInitDraw) initDraw;
    decltype(&LUMETRA_DWFreeDraw) freeDraw;
    decltype(&LUMETRA_DWAdjustedWnd) adjustedWnd;
    decltype(&LUMETRA_DWDrawYUV420) drawYUV420;
    decltype(&LUMETRA_DWSetOSDText) setOSDText;
    decltype(&LUMETRA_DWSetPlayRect) setPlayRect;
    decltype(&LUMETRA_DWSetMirrorMode) setMirrorMode;
    decltype(&LUMETRA_DWSetZoom) setZoom;
    decltype(&LUMETRA_DWSetMosaics) setMosaics;
    decltype(&LUMETRA_DWSetRClickPt) setRClickPt;
    decltype(&LUMETRA_DWUpdateMosaics) updateMosaics;
    decltype(&LUMETRA_DWSetOffsetStart) setOffsetStart;
    decltype(&LUMETRA_DWSetOffsetEnd) setOffsetEnd;
};

// liblumetra's functions.
const DisplayCalls &lumetraDisplayCalls();

// The engine's line of on-screen text for the watermark check.
inline constexpr int kWatermarkLine = 5;
inline constexpr int kWatermarkX = 20;
inline constexpr int kWatermarkY = 10;
inline constexpr COLORREF kWatermarkValidColour = 0xFFFFFF;
inline constexpr COLORREF kWatermarkInvalidColour = 0xFF;

// The process-wide watermark switch (0 = off), one value for every playback handle.
void setWatermarkSwitch(int value);
int watermarkSwitch();

} // namespace tsr

// A playback channel's display: owns one display handle of the display library and forwards
// the channel's requests to it, each with the handle first and the caller's arguments unchanged.
// Used by the channel's player thread and by callers' threads for seeks, first pictures and the
// pass-through exports; the display library serialises its own handle.
class CDraw {
public:
    // Opens the display handle (null when the library could not make one; every call then
    // answers 1).
    explicit CDraw(const tsr::DisplayCalls &calls = tsr::lumetraDisplayCalls());
    // Closes the display handle.
    virtual ~CDraw();

    CDraw(const CDraw &) = delete;
    CDraw &operator=(const CDraw &) = delete;

    void *GetHandle() const { return m_hDisplay; }

    int SetDisplayCB(void *user, LUMETRA_DisplayCallBack fn);
    int SetHwnd(HWND window);
    int SetIndex(int slot);
    // Never forces the GDI path.
    int InitDraw(int width, int height);
    int FreeDraw();
    int AdjustedWnd();
    int DrawYUV420(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride, int flag,
                   std::uint32_t tsLow, std::uint32_t tsHigh);
    int SetOSDText(int line, const char *text, int x, int y, int anchor, COLORREF colour);
    int SetPlayRect(const RECT *rect);
    int SetMirrorMode(int mode);
    int SetZoom(int x, int y, int factor);
    int SetMosaics(RECT rect);
    int SetRClickPt(int x, int y);
    int UpdateMosaics(int add);
    int SetOffsetStart(int flag, int x, int y);
    int SetOffsetEnd(int x, int y);
    // The watermark line: white for a frame that passed the check, red otherwise.
    void SetWatermarkText(const char *text, int valid);

    // Updates the watermark line before a video frame of the file goes to the decoder: with the
    // switch off the line is emptied; with it on and a recording that carries a watermark, the
    // plug-in's check of the whole frame decides the text.
    void UpdateWatermark(CQuillon *file, const BYTE *frame, int length);

    // Pictures made ahead of their time (the channel's player thread only). HoldPictures(true)
    // holds the pictures drawn on this thread in the window, each under a tag of its own, until
    // ShowHeldPicture shows it (false: none held under the tag, or the window's size changed);
    // DropHeldPictures gives every held picture back.
    DWORD HoldPictures(bool hold);
    bool ShowHeldPicture(DWORD tag);
    void DropHeldPictures();
    // The bytes of one picture made for the window at its present size (0 without a window).
    std::size_t WindowPictureBytes() const;
    // Counts the changes of the display's settings (window, size, play area, mirror, zoom,
    // mosaics, on-screen texts, callback): a picture made ahead under another count is drawn
    // anew when it is due. The channel's own watermark line, set for each frame before its
    // picture is made, does not count.
    std::uint64_t SettingsSerial() const { return m_settingsSerial.load(std::memory_order_acquire); }

private:
    int Changed(int result);

    const tsr::DisplayCalls &m_calls;
    void *m_hDisplay = nullptr;
    std::atomic<HWND> m_hWnd{nullptr};
    std::atomic<std::uint64_t> m_settingsSerial{0};
    // Player thread only:
    DWORD m_nextHoldTag = 0;
    HWND m_hHoldWnd = nullptr;
    // The on-screen lines as last set, so that setting one again unchanged counts as nothing.
    std::mutex m_osdLock;
    std::map<int, std::string> m_osdLines; // guarded by m_osdLock
};
