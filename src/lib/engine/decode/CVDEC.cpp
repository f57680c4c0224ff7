#include "CVDEC.h"

#include "CAutoLock.h"
#include "CDraw.h"
#include "ChannelLink.h"
#include "file_replacement.h"
#include "jpeg_still.h"
#include "lumetra.h"
#include "runtime_helpers.h"
#include "winport.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

constexpr std::uint32_t kBmpHeaderBytes = 54;

void putU16(BYTE *at, std::uint32_t value)
{
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}

void putU32(BYTE *at, std::uint32_t value)
{
    putU16(at, value);
    putU16(at + 2, value >> 16);
}

// Copies rows of width bytes from rows stride bytes apart.
void copyPlane(BYTE *dst, const BYTE *src, int stride, int width, int rows)
{
    for (int row = 0; row < rows; ++row) {
        std::memcpy(dst + static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
                    src + static_cast<std::ptrdiff_t>(row) * stride,
                    static_cast<std::size_t>(width));
    }
}

} // namespace

int CVDEC::GetWidth()
{
    CAutoLock hold(&m_pictureLock);
    return m_nWidth;
}

int CVDEC::GetHeight()
{
    CAutoLock hold(&m_pictureLock);
    return m_nHeight;
}

void CVDEC::Prepare(bool isKey, int width, int height)
{
    {
        CAutoLock hold(&m_pictureLock);
        m_nWidth = width;
        m_nHeight = height;
    }
    // Only a key-frame picture starts drawing: pictures decoded from earlier frames may show
    // references the decoder never had.
    if (!isKey) {
        return;
    }
    if (m_pOwner != nullptr) {
        m_pOwner->postInitDraw();
    }
    if (m_pDraw != nullptr) {
        m_pDraw->InitDraw(width, height);
    }
    m_bReady = 1;
}

void CVDEC::OnPicture(bool isKey, int width, int height, const BYTE *y, int yStride, const BYTE *u,
                      const BYTE *v, int uvStride, std::uint32_t tsLow, std::uint32_t tsHigh,
                      std::shared_ptr<const void> holder)
{
    if (!m_bReady) {
        Prepare(isKey, width, height);
    } else if (width != GetWidth() || height != GetHeight()) {
        if (m_pDraw != nullptr) {
            m_pDraw->FreeDraw();
        }
        m_bReady = 0;
        Prepare(isKey, width, height);
    }

    if (m_pAhead != nullptr) {
        Ahead &ahead = *m_pAhead;
        m_pAhead = nullptr;
        Planes planes{y, u, v, yStride, uvStride, width, height};
        if (holder == nullptr) {
            // The planes must outlive this call: a compact copy holds them.
            auto copy = std::make_shared<std::vector<BYTE>>();
            planes = compactCopy(planes, *copy);
            holder = std::move(copy);
        }
        ahead = Ahead{planes, tsLow, tsHigh, std::move(holder), 0, 0};
        if (m_bReady && m_pDraw != nullptr) {
            // Counted before the picture is made: a change made meanwhile has it drawn anew.
            ahead.drawSerial = m_pDraw->SettingsSerial();
            const DWORD tag = m_pDraw->HoldPictures(true);
            Draw(y, yStride, u, v, uvStride, 0, tsLow, tsHigh);
            m_pDraw->HoldPictures(false);
            ahead.tag = m_bReady ? tag : 0;
        }
        return;
    }

    if (m_bReady && m_pDraw != nullptr) {
        Draw(y, yStride, u, v, uvStride, 0, tsLow, tsHigh);
    }
    // The picture given up is released after the lock is left.
    std::shared_ptr<const void> released;
    CAutoLock hold(&m_pictureLock);
    Keep(width, height, y, yStride, u, v, uvStride, std::move(holder), released);
}

void CVDEC::ShowAhead(Ahead &ahead)
{
    if (ahead.holder == nullptr) {
        return;
    }
    if (m_bReady && m_pDraw != nullptr) {
        const bool held = ahead.tag != 0 && ahead.drawSerial == m_pDraw->SettingsSerial() &&
                          m_pDraw->ShowHeldPicture(ahead.tag);
        // Drawn anew only for the size the display is set up for: a picture from before a
        // change of size is passed over.
        const Planes &p = ahead.planes;
        if (!held && p.width == GetWidth() && p.height == GetHeight()) {
            Draw(p.y, p.yStride, p.u, p.v, p.uvStride, 0, ahead.tsLow, ahead.tsHigh);
        }
    }
    std::shared_ptr<const void> released;
    CAutoLock hold(&m_pictureLock);
    const Planes &p = ahead.planes;
    Keep(p.width, p.height, p.y, p.yStride, p.u, p.v, p.uvStride, std::move(ahead.holder),
         released);
}

void CVDEC::Draw(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride, int flag,
                 std::uint32_t tsLow, std::uint32_t tsHigh)
{
    if (m_pDraw->DrawYUV420(y, yStride, u, v, uvStride, flag, tsLow, tsHigh) != 0) {
        // Set the display up again at the next key-frame picture.
        m_pDraw->FreeDraw();
        m_bReady = 0;
    }
}

void CVDEC::Keep(int width, int height, const BYTE *y, int yStride, const BYTE *u, const BYTE *v,
                 int uvStride, std::shared_ptr<const void> holder,
                 std::shared_ptr<const void> &released)
{
    released = std::move(m_keptHolder);
    if (holder != nullptr) {
        m_keptHolder = std::move(holder);
        m_kept = Planes{y, u, v, yStride, uvStride, width, height};
        return;
    }
    // m_copy is reallocated only when the size changes.
    m_kept = compactCopy(Planes{y, u, v, yStride, uvStride, width, height}, m_copy);
}

CVDEC::Planes CVDEC::compactCopy(const Planes &planes, std::vector<BYTE> &into)
{
    const int chromaWidth = ChromaSize(planes.width);
    const int chromaHeight = ChromaSize(planes.height);
    const std::size_t lumaBytes =
            static_cast<std::size_t>(planes.width) * static_cast<std::size_t>(planes.height);
    const std::size_t chromaBytes =
            static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight);
    into.resize(lumaBytes + 2 * chromaBytes);
    BYTE *copyY = into.data();
    BYTE *copyU = copyY + lumaBytes;
    BYTE *copyV = copyU + chromaBytes;
    copyPlane(copyY, planes.y, planes.yStride, planes.width, planes.height);
    copyPlane(copyU, planes.u, planes.uvStride, chromaWidth, chromaHeight);
    copyPlane(copyV, planes.v, planes.uvStride, chromaWidth, chromaHeight);
    return Planes{copyY, copyU, copyV, planes.width, chromaWidth, planes.width, planes.height};
}

CVDEC::Planes CVDEC::KeptPlanes()
{
    CAutoLock hold(&m_pictureLock);
    return m_kept;
}

void CVDEC::Redraw()
{
    CAutoLock hold(&m_pictureLock);
    // A picture kept from before a change of size waits for one of the size the display is
    // set up for.
    if (!m_bReady || m_pDraw == nullptr || m_kept.y == nullptr || m_kept.width != m_nWidth ||
        m_kept.height != m_nHeight) {
        return;
    }
    m_pDraw->DrawYUV420(m_kept.y, m_kept.yStride, m_kept.u, m_kept.v, m_kept.uvStride,
                        m_nRedrawFlag, 0, 0);
}

bool CVDEC::ToRgb24(std::vector<BYTE> &pixels, int &width, int &height)
{
    CAutoLock hold(&m_pictureLock);
    if (m_kept.y == nullptr || m_kept.width <= 0 || m_kept.height <= 0) {
        return false;
    }
    width = m_kept.width;
    height = m_kept.height;
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    LUMETRA_yv12_to_rgb24_c(pixels.data(), width, m_kept.y, m_kept.u, m_kept.v, m_kept.yStride,
                            m_kept.uvStride, width, height);
    return true;
}

int CVDEC::CaptureBMP(const char *path)
{
    std::vector<BYTE> pixels;
    int width = 0;
    int height = 0;
    if (!ToRgb24(pixels, width, height)) {
        DebugPrint("CVDEC::CaptureBMP[yuv 值为空!");
        return 1;
    }
    // Never through a link or into a pipe standing under the name, and an earlier picture of
    // that name is replaced only by a whole one.
    winport::FileReplacement replacement(path, 0666);
    std::FILE *file = replacement.stream();
    if (file == nullptr) {
        DebugPrint("CVDEC::CaptureBMP open file faild[%s]", path ? path : "");
        return 1;
    }

    // Rows are padded with zero bytes to a multiple of 4 and stored bottom row first.
    const std::uint32_t rowBytes = static_cast<std::uint32_t>(width) * 3;
    const std::uint32_t paddedRow = (rowBytes + 3) & ~3u;
    const std::uint32_t imageBytes = paddedRow * static_cast<std::uint32_t>(height);
    std::vector<BYTE> bmp(kBmpHeaderBytes + imageBytes, 0);
    BYTE *h = bmp.data();
    h[0] = 'B';
    h[1] = 'M';
    putU32(h + 2, kBmpHeaderBytes + imageBytes);
    putU32(h + 10, kBmpHeaderBytes);
    putU32(h + 14, 40);
    putU32(h + 18, static_cast<std::uint32_t>(width));
    putU32(h + 22, static_cast<std::uint32_t>(height));
    putU16(h + 26, 1);
    putU16(h + 28, 24);
    putU32(h + 34, imageBytes);
    for (int row = 0; row < height; ++row) {
        std::memcpy(h + kBmpHeaderBytes + static_cast<std::size_t>(row) * paddedRow,
                    pixels.data() + static_cast<std::size_t>(height - 1 - row) * rowBytes,
                    rowBytes);
    }

    if (std::fwrite(bmp.data(), 1, bmp.size(), file) != bmp.size()) {
        return 1; // the replacement goes, the earlier picture stays
    }
    return replacement.commit() ? 0 : 1;
}

int CVDEC::CaptureJPEG(const char *path)
{
    std::vector<BYTE> pixels;
    int width = 0;
    int height = 0;
    if (path == nullptr || !ToRgb24(pixels, width, height)) {
        return 1;
    }
    JPEG_STILL_PROPS props;
    if (JPEG_StillInit(&props) != JPEG_STILL_OK) {
        return 1;
    }
    props.pixels = pixels.data();
    props.width = width;
    props.height = height;
    props.channels = 3;
    props.colorOrder = JPEG_STILL_BGR;
    props.rowBytes = width * 3;
    props.topDown = 1;
    props.fileName = path;
    props.jpegWidth = width;
    props.jpegHeight = height;
    const int result = JPEG_StillWrite(&props);
    JPEG_StillFree(&props);
    return result == JPEG_STILL_OK ? 0 : 1;
}
