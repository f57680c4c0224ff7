/*
 * Converts between Windows-style COLORREF and RECT values and Qt's QColor and QRect.
 */
#include "ui_color.h"

namespace tsr {

QColor ColorFromRef(COLORREF colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

COLORREF RefFromColor(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return RGB(rgb.red(), rgb.green(), rgb.blue());
}

QRect ToQRect(const RECT &rc)
{
    // Sizes come from right - left and bottom - top: RECT {10, 20, 30, 50} becomes a 20 x 30 QRect
    // at (10, 20).
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

RECT FromQRect(const QRect &rc)
{
    return MakeRect(rc.x(), rc.y(), rc.x() + rc.width(), rc.y() + rc.height());
}

RECT MakeRect(int left, int top, int right, int bottom)
{
    RECT rc;
    rc.left = left;
    rc.top = top;
    rc.right = right;
    rc.bottom = bottom;
    return rc;
}

} // namespace tsr
