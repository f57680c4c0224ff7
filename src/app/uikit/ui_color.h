// Colours and rectangles between the program's Windows-style values and Qt's.
#pragma once

#include "winport.h"

#include <QColor>
#include <QRect>

namespace tsr {

// The one conversion of a COLORREF (0x00BBGGRR) to a QColor; the top byte is ignored.
QColor ColorFromRef(COLORREF colour);
// The reverse, for colours read from the palette (alpha dropped).
COLORREF RefFromColor(const QColor &colour);

// A RECT's right and bottom edges lie outside it, as do a QRect's x + width and y + height.
QRect ToQRect(const RECT &rc);
RECT FromQRect(const QRect &rc);
RECT MakeRect(int left, int top, int right, int bottom);

} // namespace tsr
