/*
 * Renders planar YUV pictures into a window by one of two paths that InitDraw picks. The surface
 * path copies each picture into a padded video buffer in the mode the display probe allows (YV12,
 * UYVY or RGB 5-6-5), converts it to a BGRX buffer, runs the display callback and text lines
 * there, and stretches it bilinearly into the window's present picture with crop, mirror and
 * colour controls. The GDI path converts straight to BGRX and stretches nearest-neighbour into the
 * output rectangle. InitDraw must run before Draw. State is split across a draw lock, the text
 * lines' lock, a callback lock and a crop lock, taken in that order.
 */
#include "CDirectDraw.h"

#include "CAutoLock.h"
#include "TextPainter.h"
#include "colour_convert.h"
#include "display_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A side past this is no recorder's picture; it also bounds the surface allocations.
constexpr int kMaxSurfaceSide = 8192;
// The converter reads and writes whole groups of pixels: rows are padded to 64 bytes and every
// surface it touches has this much to spare after its last row.
constexpr std::size_t kConverterSlack = 64;
// The device context's own font: the system font's 16-pixel line.
const tsr::FontSize kDeviceFont{16, 0};

// Rounds value up to the next multiple of step: alignUp(706, 64) = 769 / 64 * 64 = 768, while 704
// stays 704; value and step are expected to be positive.
int alignUp(int value, int step)
{
    return (value + step - 1) / step * step;
}

int width(const RECT &r)
{
    return r.right - r.left;
}

int height(const RECT &r)
{
    return r.bottom - r.top;
}

// Shows a black picture in the whole client area (the surfaces' first blit after set-up).
void presentBlack(HWND window)
{
    // Returns without drawing when the client area is empty or the window gives no present
    // picture.
    RECT client{};
    WINPORT_PICTURE picture{};
    if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0 ||
        !BeginPresent(window, client.right, client.bottom, &picture)) {
        return;
    }
    HDC__ canvas{picture.bits, picture.width, picture.height, picture.stride};
    tsr::fillCanvas(canvas, 0);
    EndPresent(window, &picture, TRUE);
}

} // namespace

CDirectDraw::CDirectDraw() = default;

CDirectDraw::~CDirectDraw()
{
    // Taking the draw lock makes destruction wait for a Draw or InitDraw running on another
    // thread.
    CAutoLock guard(&m_drawLock);
    Release();
}

void CDirectDraw::SetHwnd(HWND window)
{
    CAutoLock guard(&m_drawLock);
    m_hWnd = window;
}

bool CDirectDraw::SetHwndEx(HWND window, const RECT *output, int drawEnabled)
{
    // Only inverted rectangles are refused; an empty one (left == right) is stored.
    if (output != nullptr && (output->right < output->left || output->bottom < output->top)) {
        return false;
    }
    CAutoLock guard(&m_drawLock);
    m_hWnd = window;
    if (output != nullptr) {
        m_rcOutput = *output;
    } else {
        // Without a rectangle the window's screen rectangle is taken, as InitDraw and AdjustedWnd
        // also do.
        GetWindowRect(window, &m_rcOutput);
    }
    m_bDrawEnabled = drawEnabled;
    return true;
}

void CDirectDraw::SetIndex(int index)
{
    CAutoLock guard(&m_callbackLock);
    m_nIndex = index;
}

void CDirectDraw::SetDisplayCallBack(void *user, LUMETRA_DisplayCallBack callback)
{
    CAutoLock guard(&m_callbackLock);
    m_pDisplayUser = user;
    m_pfnDisplay = callback;
}

void CDirectDraw::SetDecodeCallBack(void *user, LUMETRA_DecodeCallBack callback)
{
    CAutoLock guard(&m_callbackLock);
    m_pDecodeUser = user;
    m_pfnDecode = callback;
}

void CDirectDraw::SetMirror(int mode)
{
    // Not locked, since m_nMirror is atomic and Draw reads it once per picture; only mode 1
    // mirrors.
    m_nMirror = mode;
}

int CDirectDraw::InitDraw(int w, int h, int forceGdi)
{
    CAutoLock guard(&m_drawLock);
    m_bForceGdi = forceGdi;
    // Sizes outside 1..kMaxSurfaceSide free the surfaces and leave the object uninitialised, so
    // Draw returns -1, yet the result is still 0.
    if (w <= 0 || h <= 0 || w > kMaxSurfaceSide || h > kMaxSurfaceSide) {
        Release();
        m_bInitialized = 0;
        return 0;
    }
    // Any nonzero set-up result, whatever its code, lands in the GDI path with the half-made
    // surfaces released.
    const int result = forceGdi != 0 ? 0 : SetupDirectDraw(w, h);
    if (forceGdi != 0 || result != 0) {
        Release();
        m_nSurfaceMode = kModeGdi;
    }
    m_nWidth = w;
    m_nHeight = h;
    // Holds the GDI path's BGRX picture, and in 5-6-5 mode the packed 16-bit rows before they are
    // copied into the video surface; 352x288 gives 405504 bytes.
    m_rgbBuffer.assign(static_cast<std::size_t>(w) * h * 4, 0);
    GetWindowRect(m_hWnd, &m_rcOutput);
    m_bInitialized = 1;
    return 0;
}

int CDirectDraw::SetupDirectDraw(int w, int h)
{
    // Starts from nothing, so a second InitDraw rebuilds every surface at the new size.
    Release();
    m_nSurfaceMode = kModeUyvy;
    const auto probe = tsr::displayProbe();
    // Each missing probe flag stops here with its own code: -2 no DirectDraw object, -20 no
    // capabilities, -3 no primary surface, -4 no usable video surface, -2 no screen-format surface
    // or clipper, -5 no blit.
    if (!probe->ddCreate) {
        return -2;
    }
    m_bDirectDraw = true;
    if (!probe->ddCaps) {
        return -20;
    }
    // FourCC blits pick YV12, plain blits 5-6-5, and neither still picks YV12; a YV12 pick without
    // a YV12 surface falls back to UYVY below, while 5-6-5 has no fallback.
    if (probe->ddBltFourCC) {
        m_nSurfaceMode = kModeYv12;
    } else if (probe->ddBlt) {
        m_nSurfaceMode = kModeRgb565;
    } else {
        m_nSurfaceMode = kModeYv12;
    }
    if (!probe->ddPrimary) {
        return -3;
    }
    m_bPrimary = true;
    // The colour controls go back to neutral with each new primary surface.
    m_colorControls = ColorControls{};

    if (m_nSurfaceMode == kModeRgb565) {
        if (!probe->ddRgb565Surface) {
            return -4;
        }
        // Two bytes per pixel, rows padded to 64 bytes: width 352 gives 704, already a multiple.
        m_nVideoPitch = alignUp(w * 2, 64);
        m_videoSurface.assign(static_cast<std::size_t>(m_nVideoPitch) * h + kConverterSlack, 0);
    } else if (probe->ddYv12Surface) {
        // Width 352 gives pitch 384; with height 288 that is 110592 luma bytes plus two planes 192
        // bytes wide and 144 rows deep, 55296 bytes, V first then U, as DrawSurface expects.
        m_nVideoPitch = alignUp(w, 64);
        // Y rows, then V and U rows at half the pitch; colour 0 is black.
        const std::size_t lumaBytes = static_cast<std::size_t>(m_nVideoPitch) * h;
        const std::size_t chromaBytes =
                static_cast<std::size_t>(m_nVideoPitch / 2) * ((h + 1) / 2) * 2;
        // Every byte starts at 128, the neutral colour difference, and then the luma part is
        // overwritten with 16.
        m_videoSurface.assign(lumaBytes + chromaBytes + kConverterSlack, 128);
        std::fill_n(m_videoSurface.begin(), lumaBytes, BYTE{16});
    } else if (probe->ddUyvySurface) {
        m_nSurfaceMode = kModeUyvy;
        // The row length comes from tsr::uyvyRowPixels at two bytes per pixel, padded to 64 bytes.
        m_nVideoPitch = alignUp(tsr::uyvyRowPixels(w) * 2, 64);
        m_videoSurface.resize(static_cast<std::size_t>(m_nVideoPitch) * h + kConverterSlack);
        // Pairs of 128 and 16 fill the surface: each U or V byte neutral and each Y byte 16,
        // matching the YV12 start.
        for (std::size_t i = 0; i + 1 < m_videoSurface.size(); i += 2) {
            m_videoSurface[i] = 128;
            m_videoSurface[i + 1] = 16;
        }
    } else {
        return -4;
    }
    m_bVideoSurface = true;

    if (!probe->ddRgbSurface) {
        return -2;
    }
    // Four bytes per pixel in BGRX order: width 352 gives 1408, already 64-aligned.
    m_nRgbPitch = alignUp(w * 4, 64);
    m_rgbSurface.assign(static_cast<std::size_t>(m_nRgbPitch) * h + kConverterSlack, 0);
    m_bRgbSurface = true;
    if (!probe->ddClipper) {
        return -2;
    }
    // The window is blanked before the blit check, so a -5 result still leaves a black client
    // area.
    presentBlack(m_hWnd);
    if (!probe->ddBlitImplemented) {
        return -5;
    }
    return 0;
}

void CDirectDraw::Release()
{
    // Only the surfaces go: the mode, the size, m_rgbBuffer and m_bInitialized stay, so a
    // surface-mode Draw afterwards returns -9 from DrawSurface's flag check.
    m_bVideoSurface = false;
    m_bPrimary = false;
    m_bRgbSurface = false;
    m_bDirectDraw = false;
    m_videoSurface.clear();
    m_videoSurface.shrink_to_fit();
    m_rgbSurface.clear();
    m_rgbSurface.shrink_to_fit();
}

void CDirectDraw::FreeDraw()
{
    CAutoLock guard(&m_drawLock);
    Release();
}

void CDirectDraw::AdjustedWnd()
{
    CAutoLock guard(&m_drawLock);
    // DrawGdi's output size comes from this rectangle, so it has to be read again when the window
    // changes size.
    GetWindowRect(m_hWnd, &m_rcOutput);
}

int CDirectDraw::Draw(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride, int,
                      unsigned int value1, unsigned int value2)
{
    CAutoLock guard(&m_drawLock);
    // -1 covers a missing or destroyed window, no InitDraw yet, a refused size and disabled
    // drawing; the unnamed int argument is ignored.
    if (m_hWnd == nullptr || !IsWindow(m_hWnd) || m_bInitialized == 0 || m_bDrawEnabled == 0) {
        return -1;
    }
    if (m_nSurfaceMode == kModeGdi) {
        return DrawGdi(y, yStride, u, v, uvStride, value1, value2);
    }
    return DrawSurface(y, yStride, u, v, uvStride, value1, value2);
}

HDC__ CDirectDraw::RgbSurface()
{
    // A view, not a copy, over the BGRX surface at its padded pitch; the display callback and the
    // text lines draw into it.
    return HDC__{m_rgbSurface.data(), m_nWidth, m_nHeight, m_nRgbPitch};
}

int CDirectDraw::DrawSurface(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride,
                             unsigned int value1, unsigned int value2)
{
    // -9 after FreeDraw, since Release clears these flags but keeps the surface mode.
    if (!m_bPrimary || !m_bVideoSurface || !m_bRgbSurface) {
        return -9;
    }
    const auto probe = tsr::displayProbe();
    // A probe without surfaceLock counts as locked.
    if (probe->surfaceLock && !probe->surfaceLock()) {
        return -3; // the surface is restored and the next picture tries again
    }
    BYTE *surface = m_videoSurface.data();
    const int w = m_nWidth;
    const int h = m_nHeight;
    // YV12 copies the planes row by row into the padded surface, V plane before U; chroma is
    // halved rounding up, so a 353x289 picture has 177-byte chroma rows over 145 rows.
    if (m_nSurfaceMode == kModeYv12) {
        const int chromaWidth = (w + 1) / 2;
        const int chromaRows = (h + 1) / 2;
        const int chromaPitch = m_nVideoPitch / 2;
        BYTE *vPlane = surface + static_cast<std::ptrdiff_t>(m_nVideoPitch) * h;
        BYTE *uPlane = vPlane + static_cast<std::ptrdiff_t>(chromaPitch) * chromaRows;
        for (int row = 0; row < h; ++row) {
            std::memcpy(surface + static_cast<std::ptrdiff_t>(row) * m_nVideoPitch,
                        y + static_cast<std::ptrdiff_t>(row) * yStride,
                        static_cast<std::size_t>(w));
        }
        for (int row = 0; row < chromaRows; ++row) {
            std::memcpy(vPlane + static_cast<std::ptrdiff_t>(row) * chromaPitch,
                        v + static_cast<std::ptrdiff_t>(row) * uvStride,
                        static_cast<std::size_t>(chromaWidth));
            std::memcpy(uPlane + static_cast<std::ptrdiff_t>(row) * chromaPitch,
                        u + static_cast<std::ptrdiff_t>(row) * uvStride,
                        static_cast<std::size_t>(chromaWidth));
        }
    } else if (m_nSurfaceMode == kModeUyvy) {
        tsr::packUyvy(y, yStride, u, v, uvStride, surface, w, h, m_nVideoPitch);
    } else {
        // 5-6-5 converts into m_rgbBuffer as packed rows w pixels wide, then copies each row into
        // the surface at its padded pitch.
        auto *rgb = reinterpret_cast<std::uint16_t *>(m_rgbBuffer.data());
        tsr::yv12ToRgb565(y, yStride, v, u, uvStride, rgb, w, h);
        for (int row = 0; row < h; ++row) {
            std::memcpy(surface + static_cast<std::ptrdiff_t>(row) * m_nVideoPitch,
                        rgb + static_cast<std::ptrdiff_t>(row) * w,
                        static_cast<std::size_t>(w) * 2);
        }
    }
    {
        CAutoLock callbackGuard(&m_callbackLock);
        // The decode callback sees the raw video surface, h times the pitch in bytes, with 2 for
        // 5-6-5 and 3 for the YUV modes; it runs only when both the function and its user pointer
        // are set.
        if (m_pfnDecode != nullptr && m_pDecodeUser != nullptr) {
            m_pfnDecode(surface, h * m_nVideoPitch, w, h, value1,
                        m_nSurfaceMode == kModeRgb565 ? 2 : 3, m_pDecodeUser);
        }
    }
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // The client area is read before the conversion so the display callback gets the size the
    // picture will be shown at.
    const int outWidth = client.right;
    const int outHeight = client.bottom;

    HDC__ dc = RgbSurface();
    bool converted = false;
    {
        // The text lock is held across conversion, callback and text drawing, keeping the lock
        // order draw, text, callback.
        CAutoLock textGuard(&m_osdText.Lock());
        if (m_nSurfaceMode == kModeRgb565) {
            // The picture as the screen shows a 5-6-5 surface: each field widened to 8 bits.
            for (int row = 0; row < h; ++row) {
                const auto *in = reinterpret_cast<const std::uint16_t *>(
                        surface + static_cast<std::ptrdiff_t>(row) * m_nVideoPitch);
                BYTE *out = dc.bits + static_cast<std::ptrdiff_t>(row) * dc.stride;
                for (int col = 0; col < w; ++col) {
                    const unsigned p = in[col];
                    const unsigned r = p >> 11;
                    const unsigned g = (p >> 5) & 0x3F;
                    const unsigned b = p & 0x1F;
                    // Each field is widened by repeating its top bits: a 5-bit 31 gives 248 | 7 =
                    // 255 and 16 gives 128 | 4 = 132, so full scale stays full scale; the fourth
                    // byte is set opaque.
                    out[col * 4] = static_cast<BYTE>((b << 3) | (b >> 2));
                    out[col * 4 + 1] = static_cast<BYTE>((g << 2) | (g >> 4));
                    out[col * 4 + 2] = static_cast<BYTE>((r << 3) | (r >> 2));
                    out[col * 4 + 3] = 0xFF;
                }
            }
            converted = true;
        } else if (m_nSurfaceMode == kModeYv12) {
            const int chromaPitch = m_nVideoPitch / 2;
            const BYTE *vPlane = surface + static_cast<std::ptrdiff_t>(m_nVideoPitch) * h;
            const BYTE *uPlane = vPlane + static_cast<std::ptrdiff_t>(chromaPitch) * ((h + 1) / 2);
            converted = m_converter.Yv12ToBgrx(surface, m_nVideoPitch, uPlane, vPlane, chromaPitch,
                                               w, h, dc);
        } else {
            converted = m_converter.UyvyToBgrx(surface, m_nVideoPitch, w, h, dc);
        }
        // The callback draws before the text lines, so text lands on top of anything it adds.
        if (converted) {
            RunDisplayCallBack(dc, value1, value2, outWidth, outHeight);
            DrawTexts(dc);
        }
    }
    if (!converted) {
        return -1;
    }
    // A zero-size window still had its callbacks run; only the present is skipped, and the result
    // is success.
    if (outWidth <= 0 || outHeight <= 0) {
        return 0; // nothing of the window is visible
    }

    WINPORT_PICTURE picture{};
    if (!BeginPresent(m_hWnd, outWidth, outHeight, &picture)) {
        return -1;
    }
    HDC__ canvas{picture.bits, picture.width, picture.height, picture.stride};
    tsr::PixelRect from{0, 0, w, h};
    {
        // A crop set by SetPlayRect replaces the whole picture as the source; its rectangle was
        // checked against the picture size when it was set.
        CAutoLock cropGuard(&m_cropLock);
        if (m_bCrop != 0) {
            from = {m_rcCrop.left, m_rcCrop.top, width(m_rcCrop), height(m_rcCrop)};
        }
    }
    // Colour controls act on the stretched window picture, not on the source, and only after a
    // successful stretch; a failed stretch gets FALSE from EndPresent and -1 either way.
    const bool blitted = tsr::stretchBilinear(dc, from, m_nMirror == 1, canvas);
    if (blitted) {
        ApplyColorControls(canvas);
    }
    const bool shown = EndPresent(m_hWnd, &picture, blitted ? TRUE : FALSE);
    return blitted && shown ? 0 : -1;
}

int CDirectDraw::DrawGdi(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride,
                         unsigned int value1, unsigned int value2)
{
    // Converts straight from the planes into m_rgbBuffer with an unpadded stride of w * 4, and
    // draws the texts before the display callback, the reverse of the surface path.
    const int w = m_nWidth;
    const int h = m_nHeight;
    HDC__ memory{m_rgbBuffer.data(), w, h, w * 4};
    tsr::yv12ToBgrx(memory.bits, memory.stride, y, u, v, yStride, uvStride, w, h);
    DrawTexts(memory);
    // The output size comes from m_rcOutput, the window's or the given rectangle, not from the
    // client area.
    const int outWidth = width(m_rcOutput);
    const int outHeight = height(m_rcOutput);
    {
        CAutoLock textGuard(&m_osdText.Lock()); // keeps the lock order of the surface path
        RunDisplayCallBack(memory, value1, value2, outWidth, outHeight);
    }

    RECT client{};
    GetClientRect(m_hWnd, &client);
    if (client.right <= 0 || client.bottom <= 0) {
        return 0; // nothing of the window is visible
    }
    WINPORT_PICTURE picture{};
    if (!BeginPresent(m_hWnd, client.right, client.bottom, &picture)) {
        return -1;
    }
    HDC__ canvas{picture.bits, picture.width, picture.height, picture.stride};
    // The window's background around the picture.
    const int drawnWidth = std::clamp(outWidth - 2, 0, canvas.width);
    const int drawnHeight = std::clamp(outHeight - 2, 0, canvas.height);
    HDC__ below{canvas.bits + static_cast<std::ptrdiff_t>(drawnHeight) * canvas.stride,
                canvas.width, canvas.height - drawnHeight, canvas.stride};
    HDC__ beside{canvas.bits + static_cast<std::ptrdiff_t>(drawnWidth) * 4,
                 canvas.width - drawnWidth, drawnHeight, canvas.stride};
    tsr::fillCanvas(below, 0);
    tsr::fillCanvas(beside, 0);
    tsr::PixelRect from{0, 0, w, h};
    {
        CAutoLock cropGuard(&m_cropLock);
        if (m_bCrop != 0) {
            from = {m_rcCrop.left, m_rcCrop.top, width(m_rcCrop), height(m_rcCrop)};
        }
    }
    // The picture goes to (0, 0) two pixels narrower and lower than the output rectangle.
    tsr::stretchNearest(memory, from, m_nMirror == 1, canvas,
                        tsr::PixelRect{0, 0, outWidth - 2, outHeight - 2});
    return EndPresent(m_hWnd, &picture, TRUE) ? 0 : -1;
}

void CDirectDraw::RunDisplayCallBack(HDC__ &dc, unsigned int value1, unsigned int value2,
                                     int outWidth, int outHeight)
{
    // Runs under the callback lock so SetDisplayCallBack cannot swap the function mid-call; the
    // callback gets the picture's own size, the output size and the mirror mode.
    CAutoLock guard(&m_callbackLock);
    if (m_pfnDisplay != nullptr) {
        m_pfnDisplay(m_nIndex, &dc, m_nWidth, m_nHeight, value1, value2, outWidth, outHeight,
                     m_nMirror, m_pDisplayUser);
    }
}

void CDirectDraw::DrawTexts(HDC__ &dc)
{
    // A quick check without the lock; the lines are read again under it.
    if (!m_osdText.AnyText()) {
        return;
    }
    CAutoLock guard(&m_osdText.Lock());
    const int lineHeight = tsr::TextPainter::LineHeight(kDeviceFont);
    for (int i = 0; i < tsr::OsdTextLines::kLineCount; ++i) {
        const tsr::OSD_TEXT_LINE &line = m_osdText.Line(i);
        if (line.text[0] == '\0') {
            continue;
        }
        // Anchor 1 measures y up from the picture's bottom, and long long keeps height - y and the
        // line steps from overflowing; with height 288, line height 16 and y 20, pieces at 268 and
        // 284 are drawn and a third at 300 is skipped.
        long long top = line.anchor == 1 ? static_cast<long long>(m_nHeight) - line.y : line.y;
        std::string_view rest(line.text);
        // Each piece between line feeds is its own text output, one line height lower.
        while (true) {
            const std::size_t feed = rest.find('\n');
            const std::string_view piece = rest.substr(0, feed);
            // Pieces wholly above or below the picture are skipped, but still move the next piece
            // down.
            if (top > -lineHeight && top < m_nHeight) {
                tsr::TextPainter::Draw(dc, piece, line.x, static_cast<int>(top), kDeviceFont,
                                       line.colour);
            }
            if (feed == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(feed + 1);
            top += lineHeight;
        }
    }
}

bool CDirectDraw::SetOSDText(int line, const char *text, int x, int y, int anchor, COLORREF colour)
{
    return m_osdText.Set(line, text, x, y, anchor, colour);
}

bool CDirectDraw::SetPlayRect(const RECT *crop)
{
    // The draw lock keeps the picture size steady while the crop is checked against it, in the
    // documented lock order.
    CAutoLock drawGuard(&m_drawLock); // the picture size
    CAutoLock guard(&m_cropLock);
    // Edges must lie within 0..size - 1, so with width 352 the right edge is at most 351 and the
    // widest crop is 351 pixels.
    const auto inside = [](LONG value, int size) { return value >= 0 && value <= size - 1; };
    if (crop != nullptr && inside(crop->left, m_nWidth) && inside(crop->right, m_nWidth) &&
        inside(crop->top, m_nHeight) && inside(crop->bottom, m_nHeight) &&
        crop->left < crop->right && crop->top < crop->bottom) {
        m_rcCrop = *crop;
        m_bCrop = 1;
        return true;
    }
    // A refused or null rectangle clears the crop; only null counts as success.
    m_bCrop = 0;
    return crop == nullptr;
}

int CDirectDraw::SetColorParams(int brightness, int contrast, int saturation, int hue, int reset)
{
    CAutoLock guard(&m_drawLock);
    // Without a primary surface (GDI path or after FreeDraw) or probe support, nothing is stored
    // and 0 is returned.
    if (!m_bPrimary || !tsr::displayProbe()->ddColorControl) {
        return 0;
    }
    if (reset != 0) {
        // Only colorEnable changes and the other values stay; ApplyColorControls then drops the
        // colour difference.
        m_colorControls.colorEnable = 0;
        return 1;
    }
    // Ranges: brightness 0..10000, contrast and saturation 0..20000, hue -180..180 degrees.
    if (brightness < 0 || brightness > 10000 || contrast < 0 || contrast > 20000 ||
        saturation < 0 || saturation > 20000 || hue < -180 || hue > 180) {
        return 0;
    }
    m_colorControls = ColorControls{brightness, contrast, saturation, hue, 1};
    return 1;
}

int CDirectDraw::GetColorParams(int *brightness, int *contrast, int *saturation, int *hue)
{
    if (brightness == nullptr || contrast == nullptr || saturation == nullptr || hue == nullptr) {
        return 0;
    }
    // Reports the stored values; without a primary surface it returns 0 and writes nothing.
    CAutoLock guard(&m_drawLock);
    if (!m_bPrimary || !tsr::displayProbe()->ddColorControl) {
        return 0;
    }
    *brightness = m_colorControls.brightness;
    *contrast = m_colorControls.contrast;
    *saturation = m_colorControls.saturation;
    *hue = m_colorControls.hue;
    return 1;
}

void CDirectDraw::ApplyColorControls(HDC__ &canvas) const
{
    const ColorControls &c = m_colorControls;
    // A default-built ColorControls holds the neutral values, so unchanged settings leave the
    // canvas untouched.
    const ColorControls neutral;
    if (c.brightness == neutral.brightness && c.contrast == neutral.contrast &&
        c.saturation == neutral.saturation && c.hue == neutral.hue &&
        c.colorEnable == neutral.colorEnable) {
        return;
    }
    // In luma and colour difference (full-range BT.601): luma gain and offset, then the colour
    // difference turned by the hue and scaled by the saturation (nothing of it without colour).
    constexpr double kr = 0.299;
    constexpr double kg = 0.587;
    constexpr double kb = 0.114;
    const double toYcc[3][3] = {{kr, kg, kb},
                                {-kr / (2 * (1 - kb)), -kg / (2 * (1 - kb)), 0.5},
                                {0.5, -kg / (2 * (1 - kr)), -kb / (2 * (1 - kr))}};
    const double gain = c.contrast / 10000.0;
    const double saturation = c.colorEnable != 0 ? c.saturation / 10000.0 : 0.0;
    const double angle = c.hue * 3.14159265358979323846 / 180.0;
    const double adjust[3][3] = {{gain, 0, 0},
                                 {0, saturation * std::cos(angle), -saturation * std::sin(angle)},
                                 {0, saturation * std::sin(angle), saturation * std::cos(angle)}};
    const double toRgb[3][3] = {{1, 0, 2 * (1 - kr)},
                                {1, -2 * kb * (1 - kb) / kg, -2 * kr * (1 - kr) / kg},
                                {1, 2 * (1 - kb), 0}};
    double step[3][3] = {};
    double m[3][3] = {};
    // step is adjust times toYcc and m is toRgb times step, so one matrix per pixel does RGB to
    // luma and colour difference, the adjustment, and back to RGB.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                step[i][j] += adjust[i][k] * toYcc[k][j];
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                m[i][j] += toRgb[i][k] * step[k][j];
            }
        }
    }
    int fixed[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Converts to 16.16 fixed point: 1.0 becomes 65536, and adding 32768 before the shift
            // below rounds to nearest.
            fixed[i][j] = static_cast<int>(std::lround(m[i][j] * 65536));
        }
    }
    // Brightness 750 is neutral; 10000 adds lround(9250 * 255 / 10000) = 236 and 0 subtracts 19,
    // applied to every channel after the matrix.
    const int offset = static_cast<int>(std::lround((c.brightness - 750) * 255.0 / 10000.0));
    for (int row = 0; row < canvas.height; ++row) {
        BYTE *p = canvas.bits + static_cast<std::ptrdiff_t>(row) * canvas.stride;
        for (int col = 0; col < canvas.width; ++col, p += 4) {
            // Pixels are BGRX: byte 2 is red and byte 0 blue; the fourth byte is left as it is.
            const int rgb[3] = {p[2], p[1], p[0]};
            int out[3];
            for (int i = 0; i < 3; ++i) {
                const int value = (fixed[i][0] * rgb[0] + fixed[i][1] * rgb[1] +
                                   fixed[i][2] * rgb[2] + 32768) >>
                                  16;
                out[i] = std::clamp(value + offset, 0, 255);
            }
            p[2] = static_cast<BYTE>(out[0]);
            p[1] = static_cast<BYTE>(out[1]);
            p[0] = static_cast<BYTE>(out[2]);
        }
    }
}

int CDirectDraw::SurfaceMode() const
{
    CAutoLock guard(&m_drawLock);
    return m_nSurfaceMode;
}
