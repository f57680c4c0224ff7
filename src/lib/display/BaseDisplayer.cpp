/*
 * Implements the drawing-independent parts of BaseDisplayer. The YV12 and snapshot entry points
 * split one contiguous picture into planes using the current width and height, then hand them to
 * the derived class's DrawYUV420 or to the colour converter and BMP writer. Font and text settings
 * are only stored here for derived classes to read. The mirror mode is the one setting taken under
 * a lock, since callers on other threads may change it between draws.
 */
#include "BaseDisplayer.h"

#include "text_fields.h"

#include <cstring>
#include <vector>

void BaseDisplayer::Destroy()
{
    // The object must have been created with new, and the caller must not touch it afterwards.
    delete this;
}

bool BaseDisplayer::IsInitialized() const
{
    return m_bInitialized;
}

int BaseDisplayer::DrawYV12Buffer(const BYTE *buffer)
{
    if (buffer == nullptr) {
        // A null picture is answered like drawing before Init.
        return kNotInitialized;
    }
    const BYTE *y = buffer;
    // V directly follows Y: at 640x480, V starts at 307,200 and U at 384,000. Odd dimensions drop
    // the last chroma row or column.
    const BYTE *v = y + static_cast<std::ptrdiff_t>(m_nWidth) * m_nHeight;
    const BYTE *u = v + static_cast<std::ptrdiff_t>(m_nWidth / 2) * (m_nHeight / 2);
    return DrawYUV420(y, m_nWidth, u, m_nWidth / 2, v, m_nWidth / 2);
}

int BaseDisplayer::SnapshotPlanes(const char *path, const BYTE *y, int yStride, const BYTE *u,
                                  int uStride, const BYTE *v, int vStride)
{
    if (path == nullptr || *path == '\0') {
        return kBadPath;
    }
    if (y == nullptr || u == nullptr || v == nullptr || m_nWidth <= 0 || m_nHeight <= 0 ||
        uStride != vStride) {
        return kDeviceFailed;
    }
    // Three bytes per pixel, rows of exactly the width.
    std::vector<BYTE> pixels(static_cast<std::size_t>(m_nWidth) * m_nHeight * 3);
    m_colorConverter.Convert(y, yStride, u, v, uStride, pixels.data(), m_nWidth, m_nHeight);
    return YUV2RGB::WriteBmp(path, pixels.data(), m_nWidth, m_nHeight) ? 0 : kDeviceFailed;
}

int BaseDisplayer::SnapshotBuffer(const char *path, const BYTE *buffer, int length)
{
    if (path == nullptr || *path == '\0') {
        return kBadPath;
    }
    // Computed in long long, so the size product cannot wrap an int before the comparison; 640x480
    // needs at least 460,800 bytes.
    const long long lumaBytes = static_cast<long long>(m_nWidth) * m_nHeight;
    const long long chromaBytes = static_cast<long long>(m_nWidth / 2) * (m_nHeight / 2);
    if (buffer == nullptr || lumaBytes <= 0 || length < lumaBytes + 2 * chromaBytes) {
        return kDeviceFailed;
    }
    const BYTE *v = buffer + lumaBytes;
    const BYTE *u = v + chromaBytes;
    return SnapshotPlanes(path, buffer, m_nWidth, u, m_nWidth / 2, v, m_nWidth / 2);
}

void BaseDisplayer::SetExtraParams(int first, int second, int third)
{
    m_extraParams[0] = first;
    m_extraParams[1] = second;
    m_extraParams[2] = third;
}

void BaseDisplayer::SetOSDFont(int height, int width, const char *face)
{
    m_nFontHeight = height;
    m_nFontWidth = width;
    if (face != nullptr) {
        // A null face keeps the previous one; a face too long for the field leaves it empty.
        tsr::copyFixed(m_szFontFace, face);
    }
}

bool BaseDisplayer::SetOSDText(int line, const char *text, int x, int y, int anchor,
                               COLORREF colour)
{
    return m_osdText.Set(line, text, x, y, anchor, colour);
}

void BaseDisplayer::SetMirrorMode(int mode)
{
    // Pairs with MirrorMode(), which takes the same lock on the drawing thread.
    std::lock_guard<std::mutex> guard(m_geometryLock);
    m_nMirrorMode = mode;
}

int BaseDisplayer::MirrorMode() const
{
    std::lock_guard<std::mutex> guard(m_geometryLock);
    return m_nMirrorMode;
}
