#pragma once

#include "winport.h"

#include <QByteArray>
#include <QString>

class QPainter;

// A picture of the program's windows (button states, backgrounds, still pictures). Made by
// CreateImgObject; empty until a load succeeds. Used by one thread at a time (its owner's).
class CImgBase {
public:
    virtual ~CImgBase() = default;

    // Replaces the picture with the file's (a theme name is found regardless of letter case).
    // FALSE, with one log line naming the file, when the file gave no picture.
    virtual BOOL LoadFile(const QString &path) = 0;
    // Replaces the picture with the encoded bytes (copied; the caller keeps its buffer).
    virtual BOOL LoadMemory(const void *data, int size, int unused) = 0;
    // Pixels; 0 without picture.
    virtual UINT GetWidth() const = 0;
    virtual UINT GetHeight() const = 0;
    // 1 (a bitmap picture) when a picture is loaded, else 0.
    virtual int GetImageType() const = 0;
    virtual void DrawInRect(QPainter *dc, const RECT *rc, int unused) = 0;
    // The whole picture stretched into (x, y, cx, cy); cx or cy of -1 takes the picture's own
    // width or height. FALSE without picture.
    virtual BOOL Draw(QPainter *dc, int x, int y, int cx, int cy, int unused) = 0;
    // TRUE when a picture of non-zero width and height is loaded.
    virtual BOOL IsValid() const = 0;
    // JPEG at the highest quality; FALSE without picture or when writing failed.
    virtual BOOL SaveAsJpeg(const QString &path) = 0;
    // The index of the first image writer for the MIME type (exact, case-sensitive), its
    // format name in *format; -1 when none.
    virtual int GetEncoderClsid(const QString &mimeType, QByteArray *format) = 0;
};

// Type 1 gives a new CImgGdiPlus; any other type null. The caller owns the object.
CImgBase *CreateImgObject(int type);

// Start-up and shut-down of the picture system: Qt's image codecs need none, so both only
// answer success (0); the application object still calls them at start and exit.
int InitGdiPlus();
void UninitGdiPlus();
