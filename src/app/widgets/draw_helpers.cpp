/*
 * Wrappers that draw with QPainter from RECT, COLORREF and BOOL arguments, converting them with
 * tsr::ToQRect and tsr::ColorFromRef, plus helpers that measure text, load skin images, map values
 * to x positions and shape or fit widgets. Helpers that change the painter's hints, brush, pen or
 * font do so inside a PainterState. PainterState saves the painter when it is made and restores it
 * when the helper returns, early returns included.
 */
#include "draw_helpers.h"

#include "CLogWriter.h"
#include "draw_functions.h"
#include "theme_lookup.h"
#include "ui_color.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace {

// Pen, brush, font and hints restored when the helper returns.
class PainterState {
public:
    explicit PainterState(QPainter *dc)
        : m_dc(dc)
    {
        m_dc->save();
    }

    ~PainterState() { m_dc->restore(); }

    // Copies are deleted, so one save can never be restored twice.
    PainterState(const PainterState &) = delete;
    PainterState &operator=(const PainterState &) = delete;

private:
    QPainter *m_dc;
};

// (0, 0, 10, 10) gives (0.5, 0.5, 9, 9). A 1-pixel pen on that shape runs through the centres of
// pixel columns 0 and 9, so it stays inside the box.
QRectF roundShape(int left, int top, int right, int bottom)
{
    // The outline's pixels lie inside (left, top) to (right, bottom), edges excluded.
    return QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
}

} // namespace

QFont CreateSysFont(int height, int weight)
{
    QFont font = QApplication::font();
    // The pixel size must be positive, so heights below 1 become 1; the weight is held in QFont's
    // 1 to 1000 range.
    font.setPixelSize(std::max(1, height));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    return font;
}

void FillSolidRect(QPainter *dc, const RECT *rc, COLORREF colour)
{
    if (dc == nullptr || rc == nullptr) {
        return;
    }
    dc->fillRect(tsr::ToQRect(*rc), tsr::ColorFromRef(colour));
}

void DrawRectangle(QPainter *dc, int left, int top, int right, int bottom, COLORREF colour)
{
    if (dc == nullptr || right <= left || bottom <= top) {
        return;
    }
    const QColor c = tsr::ColorFromRef(colour);
    // Four 1-pixel fills are used instead of a pen, so the result does not depend on the pen or on
    // antialiasing: (0, 0, 4, 3) fills rows 0 and 2 and columns 0 and 3.
    dc->fillRect(QRect(left, top, right - left, 1), c);
    dc->fillRect(QRect(left, bottom - 1, right - left, 1), c);
    dc->fillRect(QRect(left, top, 1, bottom - top), c);
    dc->fillRect(QRect(right - 1, top, 1, bottom - top), c);
}

void FillRoundRect(QPainter *dc, int left, int top, int right, int bottom, int ellipseWidth,
                   int ellipseHeight, COLORREF colour)
{
    if (dc == nullptr || right <= left || bottom <= top) {
        return;
    }
    PainterState keep(dc);
    dc->setRenderHint(QPainter::Antialiasing, true);
    dc->setBrush(tsr::ColorFromRef(colour));
    // drawRoundedRect takes corner radii, so the ellipse sizes are halved: 7 by 7 gives radii of
    // 3.5.
    dc->drawRoundedRect(roundShape(left, top, right, bottom), ellipseWidth / 2.0,
                        ellipseHeight / 2.0);
}

void DrawRoundRect(QPainter *dc, int left, int top, int right, int bottom, int ellipseWidth,
                   int ellipseHeight, COLORREF colour)
{
    if (dc == nullptr || right <= left || bottom <= top) {
        return;
    }
    PainterState keep(dc);
    dc->setRenderHint(QPainter::Antialiasing, true);
    dc->setBrush(Qt::NoBrush);
    dc->setPen(QPen(tsr::ColorFromRef(colour), 1));
    dc->drawRoundedRect(roundShape(left, top, right, bottom), ellipseWidth / 2.0,
                        ellipseHeight / 2.0);
}

void DrawArc(QPainter *dc, COLORREF colour, float centreX, float centreY, float radius,
             float startAngle, float sweepAngle)
{
    if (dc == nullptr || radius <= 0) {
        return;
    }
    PainterState keep(dc);
    dc->setRenderHint(QPainter::Antialiasing, true);
    dc->setPen(QPen(tsr::ColorFromRef(colour), 1));
    const QRectF box(centreX - radius, centreY - radius, 2 * radius, 2 * radius);
    // Qt takes arc angles in sixteenths of a degree, and the conversion truncates: 90.5 degrees
    // becomes 1448.
    dc->drawArc(box, static_cast<int>(startAngle * 16), static_cast<int>(sweepAngle * 16));
}

void DrawCornerMarks(QPainter *dc, int left, int top, int right, int bottom, COLORREF colour,
                     BOOL topLeft, BOOL topRight, BOOL bottomLeft, BOOL bottomRight)
{
    if (dc == nullptr) {
        return;
    }
    const QColor c = tsr::ColorFromRef(colour);
    // Each flagged corner gets a 3 by 1 bar and a 1 by 3 bar that meet at the corner pixel, an L
    // of five pixels; the box size is not checked.
    auto bar = [&](int l, int t, int r, int b) { dc->fillRect(QRect(l, t, r - l, b - t), c); };
    if (topLeft) {
        bar(left, top, left + 3, top + 1);
        bar(left, top, left + 1, top + 3);
    }
    if (topRight) {
        bar(right - 3, top, right, top + 1);
        bar(right - 1, top, right, top + 3);
    }
    if (bottomLeft) {
        bar(left, bottom - 1, left + 3, bottom);
        bar(left, bottom - 3, left + 1, bottom);
    }
    if (bottomRight) {
        bar(right - 3, bottom - 1, right, bottom);
        bar(right - 1, bottom - 3, right, bottom);
    }
}

int GetTextWidth(QPainter *dc, const QString &text, int length, int *height)
{
    // A negative length takes the whole text, and so does a length past its end.
    const QString part = length < 0 ? text : text.left(length);
    if (dc == nullptr || part.isEmpty()) {
        return 0;
    }
    const QFontMetrics metrics(dc->font());
    // *height is written only when there is a painter and text to measure.
    if (height != nullptr) {
        *height = metrics.height();
    }
    return metrics.horizontalAdvance(part);
}

int GetTextWidthFont(QPainter *dc, int fontHeight, const QString &text, int length, int *height)
{
    if (dc == nullptr) {
        return 0;
    }
    PainterState keep(dc);
    dc->setFont(CreateSysFont(fontHeight, 400));
    return GetTextWidth(dc, text, length, height);
}

int GetStringWidth(QPainter *dc, const QString &text, int *height)
{
    return GetTextWidth(dc, text, -1, height);
}

QImage LoadBitmapFile(const QString &path)
{
    if (path.isEmpty()) {
        return {};
    }
    QImage image = tsr::ReadThemeImage(path);
    if (image.isNull()) {
        // Below the default level: a missing skin file is not news for the user's log.
        GetLogWriter()->WriteLog(2, "LoadBitmapFile %s FAIL", path.toUtf8().constData());
    }
    return image;
}

void GetBitmapInfo(BITMAP *out, const QImage &bitmap)
{
    if (out == nullptr) {
        return;
    }
    *out = BITMAP{};
    if (bitmap.isNull()) {
        return;
    }
    out->bmWidth = bitmap.width();
    out->bmHeight = bitmap.height();
    out->bmWidthBytes = static_cast<LONG>(bitmap.bytesPerLine());
    out->bmPlanes = 1;
    out->bmBitsPixel = static_cast<WORD>(bitmap.depth());
}

void DrawBitmapFile(QPainter *dc, const QString &path, const RECT *rc)
{
    if (dc == nullptr || rc == nullptr) {
        return;
    }
    const QImage image = LoadBitmapFile(path);
    if (image.isNull()) {
        return;
    }
    PainterState keep(dc);
    dc->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The whole image is scaled into the rectangle without keeping its aspect ratio.
    dc->drawImage(tsr::ToQRect(*rc), image, image.rect());
}

int ValueToX(const RECT &rc, double value, double minimum, double maximum)
{
    const int width = rc.right - rc.left;
    if (minimum >= maximum || width <= 0 || rc.bottom <= rc.top) {
        return 0;
    }
    // With left 10, width 100, range 0 to 50 and value 25, the result is 10 + 25 / 0.5 = 60.
    // Values outside the range map outside the rectangle; nothing clamps them.
    return tsr::TruncToInt(rc.left + (value - minimum) / ((maximum - minimum) / width));
}

void SetRoundRgn(QWidget *wnd, int left, int top, int right, int bottom, int ellipseWidth,
                 int ellipseHeight)
{
    if (wnd == nullptr) {
        return;
    }
    // A window's region never reaches past the window: a region drawn larger (to leave only
    // the top corners rounded) would otherwise claim rows of the windows below it, which then
    // nobody paints.
    wnd->setMask(tsr::RoundRectRegion(left, top, right, bottom, ellipseWidth, ellipseHeight) &
                 QRegion(wnd->rect()));
    wnd->update();
}

void SetClientRoundRgn(QWidget *wnd, int ellipseWidth, int ellipseHeight)
{
    if (wnd == nullptr) {
        return;
    }
    SetRoundRgn(wnd, 0, 0, wnd->width(), wnd->height(), ellipseWidth, ellipseHeight);
}

namespace tsr {

int TruncToInt(double value)
{
    constexpr double kLimit = 1073741824.0;
    // Only NaN compares unequal to itself. Clamping before the cast keeps the cast defined for
    // infinities and huge values, which become +-2^30.
    if (!(value == value)) {
        return 0;
    }
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

QRect FitRect(int left, int top, int right, int bottom, int mode)
{
    if (left >= right || top >= bottom) {
        return {};
    }
    const int w = right - left;
    const int h = bottom - top;
    if (mode == 1) {
        return QRect(left, top, w, h);
    }
    // r is the box's height-to-width ratio and d the target ratio; modes other than 2 and 3 keep d
    // = r, the box's own shape.
    const double r = static_cast<double>(h) / w;
    double d = r;
    if (mode == 3) {
        d = 0.75;
    } else if (mode == 2) {
        d = 0.5625;
    }
    int width = 0;
    int height = 0;
    // A box taller than the target keeps its width; any other box keeps its height. A 1600 by 900
    // box in mode 3 has r = 0.5625, not above 0.75, so it gets height 900, width 1200 and x = 200.
    if (r > d) {
        width = w;
        height = static_cast<int>(w * d);
    } else {
        height = h;
        width = static_cast<int>(h / d);
    }
    return QRect(left + (w - width) / 2, top + (h - height) / 2, width, height);
}

} // namespace tsr

void MoveWindowFit(QWidget *wnd, int left, int top, int right, int bottom, int mode)
{
    if (wnd == nullptr) {
        return;
    }
    const QRect fit = tsr::FitRect(left, top, right, bottom, mode);
    // An empty box gives an empty rectangle, and the window stays where it is.
    if (fit.isEmpty()) {
        return;
    }
    wnd->setGeometry(fit);
    wnd->update();
}
