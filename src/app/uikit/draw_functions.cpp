/*
 * Fills, lines and gradients for the windows' paint buffers, plus window shaping and bottom button
 * layout, on top of QPainter and QWidget. The RECT-taking functions convert through ToQRect and
 * ColorFromRef, so a RECT's right and bottom edges stay outside what is painted. DrawLine hands
 * its work to PlotLine, SetRoundRegion to RoundRectRegion, and LayoutBottomButtons to
 * LayoutButtonRow. The tsr functions do the pixel work: MakePaintBuffer sizes the picture a window
 * paints into, RoundRectRegion builds a window mask row by row, and PlotLine steps a Bresenham
 * line point by point.
 */
#include "draw_functions.h"

#include "ui_color.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <vector>

void DrawSolidRect(QPainter *dc, const RECT *rc, COLORREF colour)
{
    if (dc == nullptr || rc == nullptr) {
        return;
    }
    dc->fillRect(tsr::ToQRect(*rc), tsr::ColorFromRef(colour));
}

void DrawLine(QPainter *dc, const POINT *from, const POINT *to, COLORREF colour)
{
    if (dc == nullptr || from == nullptr || to == nullptr) {
        return;
    }
    // The caller's pen is saved and put back, so the line's colour does not leak into later
    // drawing on the same painter.
    const QPen old = dc->pen();
    dc->setPen(QPen(tsr::ColorFromRef(colour), 1));
    tsr::PlotLine(dc, from->x, from->y, to->x, to->y);
    dc->setPen(old);
}

void DrawGradientRect(QPainter *dc, const RECT *rc, COLORREF top, COLORREF bottom)
{
    // An empty or inverted rectangle would give a gradient whose start lies at or past its end, so
    // it is left undrawn.
    if (dc == nullptr || rc == nullptr || rc->right <= rc->left || rc->bottom <= rc->top) {
        return;
    }
    const QRect area = tsr::ToQRect(*rc);
    // The first row takes the top colour and the last row the bottom colour.
    QLinearGradient gradient(QPointF(0, rc->top + 0.5), QPointF(0, rc->bottom - 0.5));
    gradient.setColorAt(0, tsr::ColorFromRef(top));
    gradient.setColorAt(1, tsr::ColorFromRef(bottom));
    dc->fillRect(area, gradient);
}

void SetRoundRegion(QWidget *wnd)
{
    if (wnd == nullptr) {
        return;
    }
    // The mask spans to right() + 2 because right() is one less than the excluded edge: a 100-wide
    // client has right() = 99, so the region runs from 0 up to 101, one pixel beyond the area.
    const QRect client = wnd->rect();
    wnd->setMask(tsr::RoundRectRegion(client.left(), client.top(), client.right() + 2,
                                      client.bottom() + 2, 6, 6));
}

void MoveWindowTo(int x, int y, QWidget *wnd)
{
    if (wnd != nullptr) {
        wnd->move(x, y);
        wnd->update();
    }
}

void LayoutButtonRow(QWidget **buttons, UINT count, QWidget *parent, int bottomMargin)
{
    if (buttons == nullptr || parent == nullptr) {
        return;
    }
    // Fewer buttons get wider gaps; any count other than 2 or 3, including 1 or 4, gets 5.
    const int gap = count == 2 ? 30 : (count == 3 ? 15 : 5);
    int total = 0;
    for (UINT i = 0; i < count; ++i) {
        if (buttons[i] != nullptr) {
            // total holds one gap after every present button, the last one too, which the offset
            // below adds back to cancel.
            total += buttons[i]->width() + gap;
        }
    }
    const QRect client = parent->rect();
    // Example: a 400-wide client with two 80-wide buttons and gap 30 gives total 220 and offset
    // (400 + 30 - 220) / 2 = 105, so the buttons sit at 105 and 215 and end at 295, leaving 105 on
    // each side.
    const int offset = (client.right() + 1 + gap - client.left() - total) / 2;
    // A row as wide as the client or wider leaves every button where it was.
    if (offset <= 0) {
        return;
    }
    int x = client.left() + offset;
    // The client area's excluded bottom edge less the margin, so each button's lower edge lands on
    // the same line whatever its height.
    const int bottom = client.bottom() + 1 - bottomMargin;
    for (UINT i = 0; i < count; ++i) {
        QWidget *button = buttons[i];
        if (button == nullptr) {
            continue;
        }
        button->move(x, bottom - button->height());
        button->update();
        x += button->width() + gap;
    }
}

void LayoutBottomButtons(QWidget *parent, std::initializer_list<QWidget *> buttons)
{
    // Copied into a vector because the initializer list only yields a pointer to const elements,
    // while LayoutButtonRow takes QWidget **.
    std::vector<QWidget *> list(buttons);
    LayoutButtonRow(list.data(), static_cast<UINT>(list.size()), parent, 12);
}

namespace tsr {

QImage MakePaintBuffer(const QSize &size, qreal devicePixelRatio)
{
    // A zero or negative ratio falls back to 1, so the buffer is never sized from a meaningless
    // scale.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Sizes round up so a fractional ratio never clips the last logical pixel: 101 at 1.5 gives
    // 151.5, so 152 device pixels; a negative size becomes 0.
    QImage image(std::max(0, static_cast<int>(std::ceil(size.width() * ratio))),
                 std::max(0, static_cast<int>(std::ceil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage's pixels are uninitialised, so it is filled white and anything the window
    // leaves unpainted shows white.
    image.fill(Qt::white);
    return image;
}

QRegion RoundRectRegion(int left, int top, int right, int bottom, int ellipseWidth,
                        int ellipseHeight)
{
    const int width = right - left;
    const int height = bottom - top;
    if (width <= 0 || height <= 0) {
        return {};
    }
    // The ellipse is clipped to the rectangle, so each corner radius is at most half the width or
    // height.
    const double rx = std::min(ellipseWidth, width) / 2.0;
    const double ry = std::min(ellipseHeight, height) / 2.0;
    const int cornerRows = static_cast<int>(std::ceil(ry));
    if (rx <= 0 || ry <= 0 || cornerRows == 0) {
        return QRegion(left, top, width, height);
    }
    QRegion region;
    for (int row = 0; row < cornerRows && row < height; ++row) {
        // Distance of the row's centre from the corner ellipse's centre line.
        const double dy = (ry - (row + 0.5)) / ry;
        // inset is how far the ellipse's edge lies in from the rectangle's side at this row; rows
        // at or below the ellipse's centre line (dy <= 0) get none.
        const double inset = dy > 0 ? rx - rx * std::sqrt(std::max(0.0, 1.0 - dy * dy)) : 0;
        // Rounded so that a 6 x 6 corner cuts 2, 1 and 0 pixels from its first three rows, as
        // the windows' corners have always looked.
        const int dx = std::max(0, static_cast<int>(std::ceil(inset - 0.3)));
        // A row whose two insets leave no width is left out of the region.
        if (width - 2 * dx <= 0) {
            continue;
        }
        region += QRect(left + dx, top + row, width - 2 * dx, 1);
        // Each corner row is mirrored to the bottom; the mirrored > row check keeps a row from
        // being added twice when the rectangle is shorter than two corner heights.
        const int mirrored = height - 1 - row;
        if (mirrored > row) {
            region += QRect(left + dx, top + mirrored, width - 2 * dx, 1);
        }
    }
    // When height <= 2 * cornerRows, the top rows and their mirrors already cover every row, so
    // only taller rectangles need the full-width middle band.
    if (height > 2 * cornerRows) {
        region += QRect(left, top + cornerRows, width, height - 2 * cornerRows);
    }
    return region;
}

void PlotLine(QPainter *dc, int x1, int y1, int x2, int y2)
{
    // Equal points draw nothing, in keeping with a line never including its end point.
    if (dc == nullptr || (x1 == x2 && y1 == y2)) {
        return;
    }
    QPolygon points;
    const int dx = std::abs(x2 - x1);
    const int dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    // Bresenham's error term with dy kept negative, so one loop handles every direction and slope.
    int err = dx + dy;
    int x = x1;
    int y = y1;
    // The loop stops on reaching the end point before adding it, so the end point is never drawn:
    // (0, 0) to (3, 0) plots x = 0, 1 and 2.
    while (x != x2 || y != y2) {
        points << QPoint(x, y);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    // Antialiasing is turned off just for the points so each lands on one whole pixel, then the
    // painter's earlier setting is restored.
    const bool aa = dc->testRenderHint(QPainter::Antialiasing);
    dc->setRenderHint(QPainter::Antialiasing, false);
    dc->drawPoints(points);
    dc->setRenderHint(QPainter::Antialiasing, aa);
}

} // namespace tsr
