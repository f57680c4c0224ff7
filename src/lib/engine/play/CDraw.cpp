/*
 * Implements a playback channel's display. CDraw forwards each request, together with its display
 * handle, to a table of display functions (liblumetra's by default). Calls that change how a
 * picture looks raise a settings counter, so a picture prepared ahead under an older count is
 * drawn again. UpdateWatermark keeps one on-screen line in step with the plug-in's per-frame
 * check, gated by a process-wide switch. Pictures drawn ahead are held, shown and dropped for the
 * current window through HoldPresents, ShowHeldPresent and DropHeldPresents.
 */
#include "CDraw.h"

#include "CQuillon.h"
#include "corvane.h"

#include <atomic>
#include <type_traits>

// The engine hands its caller's display callback to the display library unchanged.
static_assert(std::is_same_v<CORVANE_DisplayCallBack, LUMETRA_DisplayCallBack>);

namespace tsr {

namespace {

// Relaxed order is enough: the flag publishes no other data, and a frame may see a change one
// frame late.
std::atomic<int> g_watermarkSwitch{0};

} // namespace

const DisplayCalls &lumetraDisplayCalls()
{
    // Built once; the entries must stay in the field order of DisplayCalls because they initialise
    // the aggregate by position.
    static const DisplayCalls calls{
            &LUMETRA_DWOpenDraw,      &LUMETRA_DWCloseDraw,      &LUMETRA_DWSetDisplayCB,
            &LUMETRA_DWSetHwnd,       &LUMETRA_DWSetIndex,       &LUMETRA_DWInitDraw,
            &LUMETRA_DWFreeDraw,      &LUMETRA_DWAdjustedWnd,    &LUMETRA_DWDrawYUV420,
            &LUMETRA_DWSetOSDText,    &LUMETRA_DWSetPlayRect,    &LUMETRA_DWSetMirrorMode,
            &LUMETRA_DWSetZoom,       &LUMETRA_DWSetMosaics,     &LUMETRA_DWSetRClickPt,
            &LUMETRA_DWUpdateMosaics, &LUMETRA_DWSetOffsetStart, &LUMETRA_DWSetOffsetEnd,
    };
    return calls;
}

void setWatermarkSwitch(int value)
{
    g_watermarkSwitch.store(value, std::memory_order_relaxed);
}

int watermarkSwitch()
{
    return g_watermarkSwitch.load(std::memory_order_relaxed);
}

} // namespace tsr

CDraw::CDraw(const tsr::DisplayCalls &calls)
    : m_calls(calls)
{
    void *handle = nullptr;
    // On failure the handle stays null.
    if (m_calls.openDraw(&handle) == 0) {
        m_hDisplay = handle;
    }
}

CDraw::~CDraw()
{
    m_calls.closeDraw(m_hDisplay);
    m_hDisplay = nullptr;
}

int CDraw::Changed(int result)
{
    // Counts even when the display call failed, so a rejected SetZoom still forces prepared
    // pictures to be redrawn.
    m_settingsSerial.fetch_add(1, std::memory_order_acq_rel);
    return result;
}

int CDraw::SetDisplayCB(void *user, LUMETRA_DisplayCallBack fn)
{
    return Changed(m_calls.setDisplayCB(m_hDisplay, user, fn));
}

int CDraw::SetHwnd(HWND window)
{
    // exchange gives each concurrent caller its own previous window; held pictures are dropped
    // only when the window really changes.
    const HWND before = m_hWnd.exchange(window);
    if (before != nullptr && before != window) {
        DropHeldPresents(before);
    }
    return Changed(m_calls.setHwnd(m_hDisplay, window));
}

int CDraw::SetIndex(int slot)
{
    // The slot index is not counted as a settings change.
    return m_calls.setIndex(m_hDisplay, slot);
}

int CDraw::InitDraw(int width, int height)
{
    // The trailing 0 is the flag that would force the GDI path.
    return Changed(m_calls.initDraw(m_hDisplay, width, height, 0));
}

int CDraw::FreeDraw()
{
    return Changed(m_calls.freeDraw(m_hDisplay));
}

int CDraw::AdjustedWnd()
{
    return Changed(m_calls.adjustedWnd(m_hDisplay));
}

int CDraw::DrawYUV420(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride,
                      int flag, std::uint32_t tsLow, std::uint32_t tsHigh)
{
    // Drawing changes no settings, so the counter is left alone.
    return m_calls.drawYUV420(m_hDisplay, y, yStride, u, v, uvStride, flag, tsLow, tsHigh);
}

int CDraw::SetOSDText(int line, const char *text, int x, int y, int anchor, COLORREF colour)
{
    const int result = m_calls.setOSDText(m_hDisplay, line, text, x, y, anchor, colour);
    // The line's full state as one string, with a null text taken as empty, e.g.
    // "20,10,0,255,abc".
    std::string shown = std::to_string(x) + ',' + std::to_string(y) + ',' + std::to_string(anchor) +
                        ',' + std::to_string(colour) + ',' + (text != nullptr ? text : "");
    // Only the map is locked; the display call above runs outside the lock.
    std::lock_guard<std::mutex> guard(m_osdLock);
    auto [at, added] = m_osdLines.try_emplace(line, shown);
    // Only a new line or a changed one counts, and it counts whatever result the display call
    // gave.
    if (added || at->second != shown) {
        at->second = std::move(shown);
        Changed(result);
    }
    return result;
}

int CDraw::SetPlayRect(const RECT *rect)
{
    return Changed(m_calls.setPlayRect(m_hDisplay, rect));
}

int CDraw::SetMirrorMode(int mode)
{
    return Changed(m_calls.setMirrorMode(m_hDisplay, mode));
}

int CDraw::SetZoom(int x, int y, int factor)
{
    return Changed(m_calls.setZoom(m_hDisplay, x, y, factor));
}

int CDraw::SetMosaics(RECT rect)
{
    return Changed(m_calls.setMosaics(m_hDisplay, rect.left, rect.top, rect.right, rect.bottom));
}

int CDraw::SetRClickPt(int x, int y)
{
    return Changed(m_calls.setRClickPt(m_hDisplay, x, y));
}

int CDraw::UpdateMosaics(int add)
{
    return Changed(m_calls.updateMosaics(m_hDisplay, add));
}

int CDraw::SetOffsetStart(int flag, int x, int y)
{
    return Changed(m_calls.setOffsetStart(m_hDisplay, flag, x, y));
}

int CDraw::SetOffsetEnd(int x, int y)
{
    return Changed(m_calls.setOffsetEnd(m_hDisplay, x, y));
}

void CDraw::SetWatermarkText(const char *text, int valid)
{
    // Calls the display function directly, bypassing SetOSDText's map and counter, so the
    // watermark line never changes SettingsSerial.
    m_calls.setOSDText(m_hDisplay, tsr::kWatermarkLine, text, tsr::kWatermarkX, tsr::kWatermarkY, 0,
                       valid ? tsr::kWatermarkValidColour : tsr::kWatermarkInvalidColour);
}

void CDraw::UpdateWatermark(CQuillon *file, const BYTE *frame, int length)
{
    if (tsr::watermarkSwitch() == 0) {
        // Clears whatever the line held, also a text the program put there.
        SetWatermarkText("", 0);
        return;
    }
    // Asked again for every frame: the plug-in's answer may change while it reads.
    if (file == nullptr || file->HasWatermark() == 0) {
        return;
    }
    if (file->CheckWatermark(frame, length)) {
        SetWatermarkText("WaterMark: Valid", 1);
    } else {
        SetWatermarkText("WaterMark: UnValid", 0);
    }
}

DWORD CDraw::HoldPictures(bool hold)
{
    if (!hold) {
        if (m_hHoldWnd != nullptr) {
            // Tag 0 ends the holding on the window that was captured, even if SetHwnd has since
            // changed m_hWnd.
            HoldPresents(m_hHoldWnd, 0);
            m_hHoldWnd = nullptr;
        }
        return 0;
    }
    // 0 means that nothing is held, so the tag skips it when it wraps: after 0xFFFFFFFF comes 1.
    if (++m_nextHoldTag == 0) {
        m_nextHoldTag = 1;
    }
    m_hHoldWnd = m_hWnd.load();
    // On failure nothing counts as held and the caller gets 0.
    if (m_hHoldWnd == nullptr || !HoldPresents(m_hHoldWnd, m_nextHoldTag)) {
        m_hHoldWnd = nullptr;
        return 0;
    }
    return m_nextHoldTag;
}

bool CDraw::ShowHeldPicture(DWORD tag)
{
    const HWND window = m_hWnd.load();
    // Tag 0, the answer of a failed hold, is never shown.
    return tag != 0 && window != nullptr && ShowHeldPresent(window, tag);
}

std::size_t CDraw::WindowPictureBytes() const
{
    const HWND window = m_hWnd.load();
    RECT client{};
    if (window == nullptr || !GetClientRect(window, &client) || client.right <= 0 ||
        client.bottom <= 0) {
        return 0;
    }
    // Four bytes per pixel of the client area, e.g. 640 × 480 gives 1228800; GetClientRect puts
    // left and top at 0, so right and bottom are the size.
    return static_cast<std::size_t>(client.right) * static_cast<std::size_t>(client.bottom) * 4;
}

void CDraw::DropHeldPictures()
{
    // Drops only what is held for the current window.
    const HWND window = m_hWnd.load();
    if (window != nullptr) {
        DropHeldPresents(window);
    }
}
