/*
 * Shows YV12 pictures in a window, scaled to its client area. Init stores the window and, once a
 * real size arrives, CreateDevice sizes a YV12 surface. DrawYUV420 takes a Geometry snapshot of
 * mirror, zoom, pan and mosaics, then sends the picture to the scaler. A mirrored, zoomed or
 * masked picture first goes through CopyPlanes and Pixelate into the surface; a plain one is
 * scaled from the caller's planes. Text lines are drawn on top before the picture is presented.
 * The setters turn view points (0..1000) into picture units under m_geometryLock. A drag is
 * SetOffsetStart with a flag, then SetOffsetEnd moves, then SetOffsetStart with flag 0.
 */
#include "D3DDisplayer.h"

#include "CAutoLock.h"
#include "display_probe.h"

#include <algorithm>
#include <cstring>

namespace {

// A side past this is no recorder's picture; it also bounds the surface allocation.
constexpr int kMaxSide = 8192;
// A font asked for with height or width 0 gets the device's default size.
constexpr int kDefaultCellHeight = 16;

// When high is below low, low wins: clampInt(5, 0, -1) gives 0.
int clampInt(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

// Only factors 2..8 count as zoomed; 1 and anything else are drawn unzoomed.
bool zoomed(int zoom)
{
    return zoom >= 2 && zoom <= 8;
}

// Copies one plane of w x h samples by the mirror and zoom rules; the source window (sl, st, sr,
// sb) is in this plane's samples. Every source index is kept inside the plane.
void copyPlane(const BYTE *src, int srcStride, int w, int h, BYTE *dst, int dstPitch, int mirror,
               int zoom, int sl, int st, int sr, int sb)
{
    if (mirror < 0 || mirror > 2) {
        return; // an unknown mirror mode copies nothing
    }
    for (int i = 0; i < h; ++i) {
        BYTE *out = dst + static_cast<std::ptrdiff_t>(i) * dstPitch;
        if (!zoomed(zoom)) {
            // Unzoomed, mode 2 flips rows here, and every mode other than 0 also reverses columns
            // below. So 1 mirrors left to right and 2 turns the picture upside down as well.
            const int row = mirror == 2 ? h - 1 - i : i;
            const BYTE *in = src + static_cast<std::ptrdiff_t>(row) * srcStride;
            if (mirror == 0) {
                std::memcpy(out, in, static_cast<std::size_t>(w));
            } else {
                for (int j = 0; j < w; ++j) {
                    out[j] = in[w - 1 - j];
                }
            }
            continue;
        }
        // Each source row is repeated zoom times, counting from st (or down from sb - 1 for mode
        // 2). With zoom 2 and st 100, output rows 0 and 1 read row 100, and rows 2 and 3 read row
        // 101.
        const int row = clampInt(mirror == 2 ? sb - 1 - i / zoom : st + i / zoom, 0, h - 1);
        const BYTE *in = src + static_cast<std::ptrdiff_t>(row) * srcStride;
        // Each source sample fills a run of zoom bytes, and the last run is cut at w. With w 10
        // and zoom 4, runs start at 0, 4 and 8, and the last is 2 bytes long.
        for (int j = 0; j < w; j += zoom) {
            const int col = clampInt(mirror == 0 ? sl + j / zoom : sr - 1 - j / zoom, 0, w - 1);
            std::memset(out + j, in[col], static_cast<std::size_t>(std::min(zoom, w - j)));
        }
    }
}

} // namespace

// The device, its YV12 surface of the picture size (Y plane, then V, then U at half the pitch)
// and the stretch to the window.
struct D3DDisplayer::SoftDevice {
    // Luma row pitch, rounded up to a multiple of 64; both chroma planes use half of it.
    int pitch = 0;
    int chromaRows = 0;
    std::vector<BYTE> surface;
    tsr::PictureScaler scaler;

    BYTE *lumaPlane() { return surface.data(); }

    // V starts after lumaRows rows at the full pitch.
    BYTE *vPlane() { return surface.data() + static_cast<std::ptrdiff_t>(pitch) * lumaRows; }

    // U follows V, after chromaRows rows at half the pitch.
    BYTE *uPlane() { return vPlane() + static_cast<std::ptrdiff_t>(pitch / 2) * chromaRows; }

    int lumaRows = 0;
};

// What one draw uses, taken at its start so callers on other threads cannot change it midway.
struct D3DDisplayer::Geometry {
    // 0 plain, 1 columns reversed, 2 rows and columns reversed; other values make copyPlane copy
    // nothing.
    int mirror = 0;
    int zoom = 1;
    int ox = 0; // origin in picture units, panned while a drag is active
    int oy = 0;
    int sl = 0; // source window in luma pixels
    int st = 0;
    int sr = 0;
    int sb = 0;
    std::vector<MOSAIC_RECT> mosaics; // the current one (when valid), then the stored ones
};

D3DDisplayer::D3DDisplayer()
{
    // Base font size at a 320 x 240 picture; DrawTexts multiplies it by whole steps of that size.
    std::strcpy(m_szFontFace, "Tahoma");
    m_nFontHeight = 20;
    m_nFontWidth = 8;
}

D3DDisplayer::~D3DDisplayer()
{
    Release();
}

int D3DDisplayer::Init(HWND window, int width, int height)
{
    CAutoLock guard(&m_drawLock);
    if (window != nullptr) {
        m_hWnd = window;
    }
    // Callers send a side of 0 or 16 before the real picture size is known; the device stays.
    if (width == 0 || height == 0 || width == 16 || height == 16 ||
        (width == m_nWidth && height == m_nHeight)) {
        return 0;
    }
    // Release also drops the font, so the next draw derives it again for the new size.
    Release();
    m_nWidth = width;
    m_nHeight = height;
    return CreateDevice();
}

int D3DDisplayer::CreateDevice()
{
    // Each capability the probe lacks makes creation fail and leaves m_bInitialized false.
    const auto probe = tsr::displayProbe();
    if (!probe->d3dCreate) {
        return kCreateFailed;
    }
    // A windowed device is made for its window; without one there is nothing to present to.
    if (!IsWindow(m_hWnd) || (!probe->d3dHardwareDevice && !probe->d3dSoftwareDevice)) {
        return kCreateFailed;
    }
    if (m_nWidth <= 0 || m_nHeight <= 0 || m_nWidth > kMaxSide || m_nHeight > kMaxSide ||
        !probe->d3dSurface) {
        return kCreateFailed;
    }
    auto device = std::make_unique<SoftDevice>();
    // 704 stays 704; 720 becomes 768.
    device->pitch = (m_nWidth + 63) / 64 * 64;
    device->lumaRows = m_nHeight;
    // Odd heights round up: 577 rows give 289 chroma rows.
    device->chromaRows = (m_nHeight + 1) / 2;
    // Y plus two half-pitch chroma planes add up to pitch * chromaRows. For 704 x 576 that is 704
    // * (576 + 288) = 608256 bytes.
    device->surface.assign(
            static_cast<std::size_t>(device->pitch) * (device->lumaRows + device->chromaRows), 0);
    m_pDevice = std::move(device);
    m_bInitialized = true;
    return 0;
}

int D3DDisplayer::Release()
{
    CAutoLock guard(&m_drawLock);
    m_font.reset();
    m_pDevice.reset();
    m_bInitialized = false;
    return 0;
}

// Always kNotSupported; SetOptionB ignores its option.
int D3DDisplayer::SetOptionA(int)
{
    return kNotSupported;
}

void D3DDisplayer::SetOptionB(int)
{}

// Taken under m_geometryLock so one draw uses one consistent state even while the setters run
// elsewhere.
D3DDisplayer::Geometry D3DDisplayer::TakeGeometry() const
{
    std::lock_guard<std::mutex> guard(m_geometryLock);
    Geometry g;
    g.mirror = m_nMirrorMode;
    g.zoom = m_nZoom;
    g.ox = m_nZoomX;
    g.oy = m_nZoomY;
    // During a drag the origin moves by start minus current point, but the stored origin stays
    // until the drag ends. With zoom 2 (limit 500), start 300, current 250 and m_nZoomX 100, ox is
    // 150.
    if (m_bPanActive != 0 && m_nZoom > 1) {
        const int maxOrigin = 1000 - 1000 / m_nZoom;
        g.ox = clampInt(m_nPanStartX - m_nPanCurX + m_nZoomX, 0, maxOrigin);
        g.oy = clampInt(m_nPanStartY - m_nPanCurY + m_nZoomY, 0, maxOrigin);
    }
    // Origin in picture units to luma pixels. On a width of 704, ox 250 gives sl 176, and zoom 2
    // gives sr 176 + 352 = 528.
    g.sl = g.ox * m_nWidth / 1000;
    g.st = g.oy * m_nHeight / 1000;
    g.sr = g.sl + m_nWidth / g.zoom;
    g.sb = g.st + m_nHeight / g.zoom;
    if (m_bMosaicValid != 0) {
        g.mosaics.push_back(m_currentMosaic);
    }
    g.mosaics.insert(g.mosaics.end(), m_mosaics.begin(), m_mosaics.end());
    return g;
}

int D3DDisplayer::DrawYUV420(const BYTE *y, int yStride, const BYTE *u, int uStride, const BYTE *v,
                             int vStride)
{
    CAutoLock guard(&m_drawLock);
    if (!m_bInitialized) {
        return kNotInitialized;
    }
    const auto probe = tsr::displayProbe();
    // A missing state query counts as 0, a working device. 2 means a reset (the device is
    // recreated here), and any other value fails the draw.
    int state = probe->d3dDeviceState ? probe->d3dDeviceState() : 0;
    // Pictures go to the window given last: a handle moved to another pane follows it even
    // when the picture size stays the same.
    const HWND window = m_hWnd;
    if (state == 0 && !IsWindow(window)) {
        state = 1; // a device whose window went away is lost for good
    }
    if (state == 2) {
        Release();
        const int result = CreateDevice();
        if (result != 0) {
            return result;
        }
    } else if (state != 0) {
        return kDeviceFailed;
    }
    if (probe->surfaceLock && !probe->surfaceLock()) {
        return kDeviceFailed;
    }

    RECT client{};
    GetClientRect(window, &client);
    if (client.right <= 0 || client.bottom <= 0) {
        return 0; // nothing of the window is visible, so the surface is not filled either
    }

    // A mirrored, zoomed or masked picture is made in the surface first; a plain one is
    // stretched straight from the caller's planes.
    const Geometry g = TakeGeometry();
    SoftDevice &device = *m_pDevice;
    // (The scaler reads one stride for both chroma planes.)
    const bool plain = g.mirror == 0 && !zoomed(g.zoom) && g.mosaics.empty() && uStride == vStride;
    if (!plain) {
        // Copying comes first so the pixelation overwrites the copied luma. Pixelate reads its
        // samples from the caller's plane, not the surface.
        CopyPlanes(g, y, yStride, u, uStride, v, vStride);
        for (const MOSAIC_RECT &mosaic : g.mosaics) {
            Pixelate(g, mosaic, y, yStride);
        }
    }
    WINPORT_PICTURE picture{};
    if (!BeginPresent(window, client.right, client.bottom, &picture)) {
        return kDeviceFailed;
    }
    HDC__ canvas{picture.bits, picture.width, picture.height, picture.stride};
    // The surface passes its U and V planes and the half pitch that both share.
    const bool stretched =
            plain ? device.scaler.Yv12ToBgrx(y, yStride, u, v, uStride, m_nWidth, m_nHeight, canvas)
                  : device.scaler.Yv12ToBgrx(device.lumaPlane(), device.pitch, device.uPlane(),
                                             device.vPlane(), device.pitch / 2, m_nWidth, m_nHeight,
                                             canvas);
    // Text goes only onto a picture the scaler filled; EndPresent is told whether it holds one.
    if (stretched) {
        DrawTexts(canvas);
    }
    const bool shown = EndPresent(window, &picture, stretched ? TRUE : FALSE);
    return stretched && shown ? 0 : kDeviceFailed;
}

void D3DDisplayer::CopyPlanes(const Geometry &g, const BYTE *y, int yStride, const BYTE *u,
                              int uStride, const BYTE *v, int vStride)
{
    SoftDevice &device = *m_pDevice;
    // Chroma sizes round up, and the source window is halved to chroma samples: sl 176 becomes 88.
    const int chromaWidth = (m_nWidth + 1) / 2;
    const int chromaHeight = (m_nHeight + 1) / 2;
    copyPlane(y, yStride, m_nWidth, m_nHeight, device.lumaPlane(), device.pitch, g.mirror, g.zoom,
              g.sl, g.st, g.sr, g.sb);
    copyPlane(u, uStride, chromaWidth, chromaHeight, device.uPlane(), device.pitch / 2, g.mirror,
              g.zoom, g.sl / 2, g.st / 2, g.sr / 2, g.sb / 2);
    copyPlane(v, vStride, chromaWidth, chromaHeight, device.vPlane(), device.pitch / 2, g.mirror,
              g.zoom, g.sl / 2, g.st / 2, g.sr / 2, g.sb / 2);
}

// The mosaic, stored in picture units, is first mirrored into the view's orientation. When zoomed
// it is then shifted by the origin and multiplied by z into view units. It is then turned into
// luma pixels, and each block of 16 * z pixels is filled with one source sample.
void D3DDisplayer::Pixelate(const Geometry &g, const MOSAIC_RECT &mosaic, const BYTE *y,
                            int yStride)
{
    const int z = g.zoom;
    int l = mosaic.left;
    int r = mosaic.right;
    int ox = g.ox;
    if (g.mirror != 0) {
        l = 1000 - mosaic.right;
        r = 1000 - mosaic.left;
        // The origin is mirrored as well, so the visible window is measured from the same side as
        // the flipped rectangle.
        ox = 1000 - 1000 / z - g.ox;
    }
    int t = mosaic.top;
    int b = mosaic.bottom;
    int oy = g.oy;
    if (g.mirror == 2) {
        t = 1000 - mosaic.bottom;
        b = 1000 - mosaic.top;
        oy = 1000 - 1000 / z - g.oy;
    }
    int left = l;
    int right = r;
    int top = t;
    int bottom = b;
    if (zoomed(z)) {
        const int w = 1000 / z;
        // A rectangle wholly outside the visible window is skipped. With z 2, ox 200 and l 300, r
        // 400, the view span is 200..400.
        if (l > ox + w || r < ox || t > oy + w || b < oy) {
            return;
        }
        left = std::max(l - ox, 0) * z;
        right = std::min(r - ox, w) * z;
        top = std::max(t - oy, 0) * z;
        bottom = std::min(b - oy, w) * z;
    }
    // View units to pixels: 200 on a width of 704 is pixel 140. The clamps keep the run inside the
    // surface.
    const int x0 = clampInt(left * m_nWidth / 1000, 0, m_nWidth);
    const int x1 = clampInt(right * m_nWidth / 1000, 0, m_nWidth);
    const int y0 = clampInt(top * m_nHeight / 1000, 0, m_nHeight);
    const int y1 = clampInt(bottom * m_nHeight / 1000, 0, m_nHeight);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    SoftDevice &device = *m_pDevice;
    const int block = 16 * z;
    for (int i = y0; i < y1; ++i) {
        // Rows snap to a 16-row grid of the source, so one sample stands for each 16 x 16 source
        // block.
        const int srcRow =
                clampInt(g.mirror == 2 ? g.sb - 1 - 16 * (i / block) : 16 * ((i / z + g.st) / 16),
                         0, m_nHeight - 1);
        const BYTE *in = y + static_cast<std::ptrdiff_t>(srcRow) * yStride;
        BYTE *out = device.lumaPlane() + static_cast<std::ptrdiff_t>(i) * device.pitch;
        for (int j = x0; j < x1;) {
            const int blockIndex = j / block;
            const int srcCol = clampInt(g.mirror == 0 ? 16 * (g.sl / 16) + 16 * blockIndex
                                                      : g.sr - 1 - 16 * blockIndex,
                                        0, m_nWidth - 1);
            // One memset per block: up to the next multiple of block, or to x1.
            const int runEnd = std::min((blockIndex + 1) * block, x1);
            std::memset(out + j, in[srcCol], static_cast<std::size_t>(runEnd - j));
            j = runEnd;
        }
    }
}

// The font is made once per device. At 704 x 576, the height is 2 * 20 = 40 and the width is 2 * 8
// = 16. A picture under 320 wide gets height kDefaultCellHeight, and width 0 leaves the width to
// the device.
void D3DDisplayer::DrawTexts(HDC__ &canvas)
{
    if (!m_font) {
        const int height = (m_nWidth / 320) * m_nFontHeight;
        const int width = (m_nHeight / 240) * m_nFontWidth;
        m_font = tsr::FontSize{height > 0 ? height : kDefaultCellHeight, std::max(width, 0)};
    }
    // Positions and sizes are picture pixels: the text scales with the picture.
    const auto scaleX = [&](long long value) {
        // Widened to long long so position times canvas size cannot overflow int.
        return static_cast<int>(value * canvas.width / m_nWidth);
    };
    const auto scaleY = [&](long long value) {
        return static_cast<int>(value * canvas.height / m_nHeight);
    };
    // A width of 0 stays 0, keeping the device default rather than scaling it to 1.
    const tsr::FontSize size{std::max(scaleY(m_font->cellHeight), 1),
                             m_font->averageWidth > 0 ? std::max(scaleX(m_font->averageWidth), 1)
                                                      : 0};
    // The text lock is held for the whole pass, so no line changes while it is drawn.
    CAutoLock guard(&m_osdText.Lock());
    for (int i = 0; i < tsr::OsdTextLines::kLineCount; ++i) {
        const tsr::OSD_TEXT_LINE &line = m_osdText.Line(i);
        if (line.text[0] == '\0') {
            continue;
        }
        // Anchor 1 measures y up from the picture's bottom edge.
        const long long top =
                line.anchor == 1 ? static_cast<long long>(m_nHeight) - line.y : line.y;
        tsr::TextPainter::Draw(canvas, line.text, scaleX(line.x), scaleY(top), size, line.colour);
    }
}

// With z 2 and origin 250, view x 400 gives 450 in mode 0, and 500 - 200 + 250 = 550 in modes 1
// and 2. The outputs are left untouched when it returns false. All callers shown hold
// m_geometryLock.
bool D3DDisplayer::ViewToPicture(int x, int y, int *px, int *py) const
{
    const int z = m_nZoom;
    switch (m_nMirrorMode) {
    case 0:
        *px = x / z + m_nZoomX;
        *py = y / z + m_nZoomY;
        break;
    case 1:
        *px = 1000 / z - x / z + m_nZoomX;
        *py = y / z + m_nZoomY;
        break;
    case 2:
        *px = 1000 / z - x / z + m_nZoomX;
        *py = 1000 / z - y / z + m_nZoomY;
        break;
    default:
        return false;
    }
    *px = clampInt(*px, 0, 1000);
    *py = clampInt(*py, 0, 1000);
    return true;
}

// A factor of 1 resets the origin. One above 8 sets zoom 8 and keeps the origin. Otherwise the
// picture point under (x, y) becomes the centre of the new view. From zoom 1 to 2 at x 600, the
// origin is 600 - 250 = 350, within the limit of 500.
int D3DDisplayer::SetZoom(int x, int y, int factor)
{
    if (factor < 1) {
        return 1;
    }
    std::lock_guard<std::mutex> guard(m_geometryLock);
    if (factor == 1) {
        m_nZoomX = 0;
        m_nZoomY = 0;
        m_nZoom = 1;
        return 0;
    }
    if (factor > 8) {
        m_nZoom = 8;
        return 0;
    }
    if (factor == 8 && m_nZoom == 8) {
        return 0;
    }
    const int z = m_nZoom;
    int px = x;
    int py = y;
    switch (m_nMirrorMode) {
    case 0:
        px = x / z + m_nZoomX;
        py = y / z + m_nZoomY;
        break;
    case 1:
        px = (1000 - x) / z + m_nZoomX;
        py = y / z + m_nZoomY;
        break;
    case 2:
        px = (1000 - x) / z + m_nZoomX;
        py = (1000 - y) / z + m_nZoomY;
        break;
    default:
        // Unknown mirror modes take the view point as it is.
        break;
    }
    const int half = (1000 / factor) / 2;
    const int maxOrigin = 1000 - 1000 / factor;
    m_nZoomX = clampInt(px - half, 0, maxOrigin);
    m_nZoomY = clampInt(py - half, 0, maxOrigin);
    m_nZoom = factor;
    return 0;
}

// Only the current mosaic changes; UpdateMosaics(1) stores it. With an unknown mirror mode the
// previous rectangle is kept, but its validity is still set from these arguments.
int D3DDisplayer::SetMosaics(int left, int top, int right, int bottom)
{
    std::lock_guard<std::mutex> guard(m_geometryLock);
    const int z = m_nZoom;
    const int ox = m_nZoomX;
    const int oy = m_nZoomY;
    MOSAIC_RECT m{};
    bool known = true;
    switch (m_nMirrorMode) {
    case 0:
        m = {left / z + ox, top / z + oy, right / z + ox, bottom / z + oy};
        break;
    case 1:
        m = {1000 / z - right / z + ox, top / z + oy, 1000 / z - left / z + ox, bottom / z + oy};
        break;
    case 2:
        m = {1000 / z - right / z + ox, 1000 / z - bottom / z + oy, 1000 / z - left / z + ox,
             1000 / z - top / z + oy};
        break;
    default:
        known = false;
        break;
    }
    if (known) {
        m_currentMosaic = {clampInt(m.left, 0, 1000), clampInt(m.top, 0, 1000),
                           clampInt(m.right, 0, 1000), clampInt(m.bottom, 0, 1000)};
    }
    // Validity is judged on the view coordinates, before conversion; an empty or reversed
    // rectangle returns 1.
    m_bMosaicValid = left < right && top < bottom ? 1 : 0;
    return m_bMosaicValid != 0 ? 0 : 1;
}

// Records the picture point and picks the first stored mosaic containing it (right and bottom
// edges excluded). That index is what UpdateMosaics(0) removes.
int D3DDisplayer::SetRClickPt(int x, int y)
{
    std::lock_guard<std::mutex> guard(m_geometryLock);
    int px = m_nRClickX;
    int py = m_nRClickY;
    if (ViewToPicture(x, y, &px, &py)) {
        m_nRClickX = px;
        m_nRClickY = py;
    }
    m_nPicked = -1;
    for (std::size_t i = 0; i < m_mosaics.size(); ++i) {
        const MOSAIC_RECT &m = m_mosaics[i];
        if (m.left <= m_nRClickX && m_nRClickX < m.right && m.top <= m_nRClickY &&
            m_nRClickY < m.bottom) {
            m_nPicked = static_cast<int>(i);
            break;
        }
    }
    return m_nPicked < 0 ? 1 : 0;
}

// A non-zero add stores the current mosaic, if valid, and clears it. Zero removes the picked
// mosaic once and clears the pick. The result is always 0.
int D3DDisplayer::UpdateMosaics(int add)
{
    std::lock_guard<std::mutex> guard(m_geometryLock);
    if (add != 0) {
        if (m_bMosaicValid != 0) {
            m_mosaics.push_back(m_currentMosaic);
        }
        m_currentMosaic = {};
        m_bMosaicValid = 0;
    } else if (m_nPicked >= 0 && m_nPicked < static_cast<int>(m_mosaics.size())) {
        m_mosaics.erase(m_mosaics.begin() + m_nPicked);
        m_nPicked = -1;
    }
    return 0;
}

int D3DDisplayer::SetOffsetStart(int flag, int x, int y)
{
    std::lock_guard<std::mutex> guard(m_geometryLock);
    int px = m_nPanCurX;
    int py = m_nPanCurY;
    ViewToPicture(x, y, &px, &py);
    // A drag starts only while zoomed. A start on an unzoomed picture ends any drag instead and
    // returns 1.
    if (flag != 0 && zoomed(m_nZoom)) {
        m_bPanActive = flag;
        m_nPanStartX = m_nPanCurX = px;
        m_nPanStartY = m_nPanCurY = py;
        return 0;
    }
    m_bPanActive = 0;
    // At zoom 1 the limit is 0, which pins the origin to 0.
    const int maxOrigin = 1000 - 1000 / m_nZoom;
    m_nZoomX = clampInt(m_nPanStartX - m_nPanCurX + m_nZoomX, 0, maxOrigin);
    m_nZoomY = clampInt(m_nPanStartY - m_nPanCurY + m_nZoomY, 0, maxOrigin);
    // The drag's shift is now part of the origin; a second end must not apply it again.
    m_nPanCurX = m_nPanStartX;
    m_nPanCurY = m_nPanStartY;
    return flag != 0 ? 1 : 0;
}

// Outside a drag this does nothing; the moved point shows at the next draw through TakeGeometry.
int D3DDisplayer::SetOffsetEnd(int x, int y)
{
    std::lock_guard<std::mutex> guard(m_geometryLock);
    if (m_bPanActive != 0) {
        int px = m_nPanCurX;
        int py = m_nPanCurY;
        ViewToPicture(x, y, &px, &py);
        m_nPanCurX = px;
        m_nPanCurY = py;
    }
    return 0;
}
