/*
 * Declares a CImgBase picture kept in one QImage member: loading, size, drawing, JPEG saving and
 * encoder lookup override the base's virtual methods, and GetImage returns that member by const
 * reference.
 */
#pragma once

#include "CImgBase.h"

#include <QImage>

// The picture class of the program, on QImage.
class CImgGdiPlus : public CImgBase {
public:
    CImgGdiPlus() = default;
    ~CImgGdiPlus() override = default;

    BOOL LoadFile(const QString &path) override;
    BOOL LoadMemory(const void *data, int size, int unused) override;
    UINT GetWidth() const override;
    UINT GetHeight() const override;
    int GetImageType() const override;
    void DrawInRect(QPainter *dc, const RECT *rc, int unused) override;
    BOOL Draw(QPainter *dc, int x, int y, int cx, int cy, int unused) override;
    BOOL IsValid() const override;
    BOOL SaveAsJpeg(const QString &path) override;
    int GetEncoderClsid(const QString &mimeType, QByteArray *format) override;

    const QImage &GetImage() const { return m_image; }

private:
    QImage m_image;
};
