// Drawing and layout helpers of the program's windows. Every helper leaves the painter's pen,
// brush and font as it found them. Coordinates are the widget's logical pixels; a rectangle's
// right and bottom edges lie outside it.
#pragma once

#include "winport.h"

#include <QFont>
#include <QImage>
#include <QString>

class QPainter;
class QWidget;

// Width and height of a bitmap, as the windows read them.
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void *bmBits;
};

// The system's font with a character height of `height` pixels and the weight (400 normal,
// 700 bold).
QFont CreateSysFont(int height, int weight);
void FillSolidRect(QPainter *dc, const RECT *rc, COLORREF colour);
// 1-pixel outline of (left, top) to (right, bottom), right and bottom excluded.
void DrawRectangle(QPainter *dc, int left, int top, int right, int bottom, COLORREF colour);
// Round rectangle filled with the colour and outlined with the painter's current pen.
void FillRoundRect(QPainter *dc, int left, int top, int right, int bottom, int ellipseWidth,
                   int ellipseHeight, COLORREF colour);
void DrawRoundRect(QPainter *dc, int left, int top, int right, int bottom, int ellipseWidth,
                   int ellipseHeight, COLORREF colour);
// An arc of the circle, angles in degrees counter-clockwise from three o'clock.
void DrawArc(QPainter *dc, COLORREF colour, float centreX, float centreY, float radius,
             float startAngle, float sweepAngle);
// Two 3-pixel bars along the edges at each flagged corner.
void DrawCornerMarks(QPainter *dc, int left, int top, int right, int bottom, COLORREF colour,
                     BOOL topLeft, BOOL topRight, BOOL bottomLeft, BOOL bottomRight);
// Width of the first `length` characters (all for -1) in the painter's font; 0 for an empty
// text. The height goes to *height when asked.
int GetTextWidth(QPainter *dc, const QString &text, int length, int *height = nullptr);
int GetTextWidthFont(QPainter *dc, int fontHeight, const QString &text, int length,
                     int *height = nullptr);
int GetStringWidth(QPainter *dc, const QString &text, int *height = nullptr);
// A ".bmp" file at its own size; a null picture when it cannot be read.
QImage LoadBitmapFile(const QString &path);
void GetBitmapInfo(BITMAP *out, const QImage &bitmap);
// The file stretched (smoothly) into the rectangle; nothing when it cannot be read.
void DrawBitmapFile(QPainter *dc, const QString &path, const RECT *rc);
// left + (value - minimum) / ((maximum - minimum) / width), truncated; 0 when minimum >= maximum
// or the rectangle is empty.
int ValueToX(const RECT &rc, double value, double minimum, double maximum);
void SetRoundRgn(QWidget *wnd, int left, int top, int right, int bottom, int ellipseWidth,
                 int ellipseHeight);
void SetClientRoundRgn(QWidget *wnd, int ellipseWidth, int ellipseHeight);
// Mode 1: the window fills the box; 2: the largest 16:9 area centred in it; 3: 4:3; other
// modes: the whole box. Nothing for a null window or an empty box.
void MoveWindowFit(QWidget *wnd, int left, int top, int right, int bottom, int mode);

namespace tsr {

// A computed coordinate truncated towards zero like an integer conversion, but defined for any
// value: NaN gives 0 and values are held within +-2^30 (far beyond any screen).
int TruncToInt(double value);

// Where MoveWindowFit puts a window: (x, y, width, height) in the parent; an empty rectangle
// for an empty box.
QRect FitRect(int left, int top, int right, int bottom, int mode);

} // namespace tsr
