/*
 * Holds one QImage and implements the picture interface with Qt's image reading and writing.
 * LoadFile and LoadMemory replace the image, Draw scales it into a rectangle and SaveAsJpeg writes
 * it. A failed load leaves the image null, so later calls see no picture.
 */
#include "CImgGdiPlus.h"

#include "CLogWriter.h"
#include "theme_lookup.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

BOOL CImgGdiPlus::LoadFile(const QString &path)
{
    // Cleared first, so a failed read leaves no earlier picture behind.
    m_image = QImage();
    m_image = tsr::ReadThemeImage(path);
    if (!IsValid()) {
        m_image = QImage();
        GetLogWriter()->WriteLog(2, "LoadFile %s FAIL", path.toUtf8().constData());
        return FALSE;
    }
    return TRUE;
}

BOOL CImgGdiPlus::LoadMemory(const void *data, int size, int /*unused*/)
{
    m_image = QImage();
    if (data == nullptr || size <= 0) {
        return FALSE;
    }
    // The bytes are copied into the QByteArray; QImageReader then finds the format from the
    // content.
    QByteArray bytes(static_cast<const char *>(data), size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    m_image = reader.read();
    if (!IsValid()) {
        m_image = QImage();
        return FALSE;
    }
    return TRUE;
}

UINT CImgGdiPlus::GetWidth() const
{
    return m_image.isNull() ? 0 : static_cast<UINT>(m_image.width());
}

UINT CImgGdiPlus::GetHeight() const
{
    return m_image.isNull() ? 0 : static_cast<UINT>(m_image.height());
}

int CImgGdiPlus::GetImageType() const
{
    return m_image.isNull() ? 0 : 1;
}

BOOL CImgGdiPlus::IsValid() const
{
    return !m_image.isNull() && GetHeight() != 0 && GetWidth() != 0;
}

void CImgGdiPlus::DrawInRect(QPainter *dc, const RECT *rc, int unused)
{
    if (rc == nullptr) {
        return;
    }
    Draw(dc, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, unused);
}

BOOL CImgGdiPlus::Draw(QPainter *dc, int x, int y, int cx, int cy, int /*unused*/)
{
    if (m_image.isNull() || dc == nullptr) {
        return FALSE;
    }
    if (cx == -1) {
        cx = m_image.width();
    }
    if (cy == -1) {
        cy = m_image.height();
    }
    // The caller's smoothing hint is restored after drawing, so its painter state is left as it
    // was.
    const bool smooth = dc->testRenderHint(QPainter::SmoothPixmapTransform);
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
    dc->drawImage(QRect(x, y, cx, cy), m_image, m_image.rect());
    dc->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    return TRUE;
}

BOOL CImgGdiPlus::SaveAsJpeg(const QString &path)
{
    QByteArray format;
    if (m_image.isNull() || GetEncoderClsid(QStringLiteral("image/jpeg"), &format) < 0) {
        return FALSE;
    }
    QImageWriter writer(path, format);
    writer.setQuality(100);
    // The conversion drops the alpha channel, which JPEG cannot store.
    return writer.write(m_image.convertToFormat(QImage::Format_RGB32)) ? TRUE : FALSE;
}

// The answer is the index into QImageWriter's MIME type list, so it changes with the installed
// image plugins.
int CImgGdiPlus::GetEncoderClsid(const QString &mimeType, QByteArray *format)
{
    const QList<QByteArray> types = QImageWriter::supportedMimeTypes();
    for (int i = 0; i < types.size(); ++i) {
        if (QString::fromLatin1(types[i]) == mimeType) {
            const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(types[i]);
            if (format != nullptr && !formats.isEmpty()) {
                *format = formats.first();
            }
            return i;
        }
    }
    return -1;
}
