// Drawing and layout functions shared by the program's windows. Drawing goes through a QPainter
// (the window's paint buffer); coordinates are the widget's logical pixels. A RECT excludes its
// right and bottom edges, and a line excludes its end point, as the windows' layouts expect.
#pragma once

#include "winport.h"

#include <QImage>
#include <QRegion>

#include <initializer_list>

class QPainter;
class QPoint;
class QWidget;

void DrawSolidRect(QPainter *dc, const RECT *rc, COLORREF colour);
// A 1-pixel line from `from` up to, not including, `to`.
void DrawLine(QPainter *dc, const POINT *from, const POINT *to, COLORREF colour);
// Vertical gradient from the top colour (first row) to the bottom colour; nothing for a null
// painter or an empty rectangle.
void DrawGradientRect(QPainter *dc, const RECT *rc, COLORREF top, COLORREF bottom);
// The window's shape becomes the round rectangle over its client area (one pixel wider and
// higher, so the whole area stays in) with a 6 x 6 corner ellipse.
void SetRoundRegion(QWidget *wnd);
// Moves the window to (x, y) in its parent's coordinates, keeping its size.
void MoveWindowTo(int x, int y, QWidget *wnd);
// Centres a row of buttons (gap 30 for two, 15 for three, else 5) at the bottom of the parent's
// client area, margin pixels above its bottom; nothing when the row does not fit. Null buttons
// are skipped.
void LayoutButtonRow(QWidget **buttons, UINT count, QWidget *parent, int bottomMargin);
// LayoutButtonRow with a bottom margin of 12.
void LayoutBottomButtons(QWidget *parent, std::initializer_list<QWidget *> buttons);

namespace tsr {

// The memory picture a window paints into before one copy to the screen: the window's size in
// logical pixels at the screen's pixel ratio, so drawing stays sharp on high-DPI screens.
QImage MakePaintBuffer(const QSize &size, qreal devicePixelRatio);

// The region of a round rectangle (left, top) to (right, bottom), right and bottom excluded,
// with the given corner ellipse; empty for an empty rectangle.
QRegion RoundRectRegion(int left, int top, int right, int bottom, int ellipseWidth,
                        int ellipseHeight);
// Plots a 1-pixel line in the painter's pen colour from (x1, y1) up to, not including,
// (x2, y2); nothing when both points are equal.
void PlotLine(QPainter *dc, int x1, int y1, int x2, int y2);

} // namespace tsr
