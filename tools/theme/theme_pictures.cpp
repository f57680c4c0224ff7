/*
 * Draws the theme's pictures, the loading animation and the colour file text. DrawPicture looks a
 * file's path up in a table that is built on first use and maps each path to a painter function.
 * The painters share helpers: solid or transparent canvases, gradient strips matching the bars the
 * program paints, rounded boxes, and Glyph, which draws icons on a 16 x 16 grid scaled into any
 * box. Sizes come from the ThemeFile passed in, so one painter can serve pictures of several
 * sizes. DrawLoadingAnimation renders spinner frames and quantises them to a 32-step palette for
 * EncodeGif, and ColorConfigText writes the style's colours as INI lines.
 */
#include "theme_pictures.h"

#include "theme_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>

namespace tsr::theme {
namespace {

using namespace style;

// Linear blend per channel, rounded: t 0 gives a and t 1 gives b, and black to white at 0.5 gives
// 127.5, which lround makes 128. The result is opaque whatever the alpha of the inputs.
QColor mix(const QColor &a, const QColor &b, double t)
{
    auto channel = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
}

// Opaque canvas, for pictures saved without alpha.
QImage opaque(int w, int h, const QColor &fill)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// Premultiplied ARGB cleared to transparent, so the corners show whatever lies behind the picture.
QImage clear(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Rows of a vertical gradient `barHeight` rows high, from row `firstRow` on: the background
// a picture needs to sit seamlessly on a bar the program paints with that gradient.
QImage gradientSlice(int w, int h, const QColor &top, const QColor &bottom, int barHeight,
                     int firstRow)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // Row y takes the colour of bar row firstRow + y: with barHeight 60 and firstRow 5, row 0
        // gets t = 5/59 ≈ 0.085. A bar of one row or less gives t 0 and avoids a division by zero,
        // and the clamp keeps rows past the bar at the bottom colour.
        const double t = barHeight > 1 ? static_cast<double>(firstRow + y) / (barHeight - 1) : 0;
        const QRgb c = mix(top, bottom, std::clamp(t, 0.0, 1.0)).rgb();
        // RGB32 holds one QRgb per pixel, so each scan line is filled directly with the row's
        // single colour.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            line[x] = c;
        }
    }
    return image;
}

void roundedBox(QPainter &p, const QRectF &box, qreal radius, const QColor &fill,
                const QColor &border)
{
    // save and restore leave the caller's pen, brush and render hints as they were.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // An invalid border colour means no outline at all.
    p.setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
    p.setBrush(fill);
    // Shrinking by half a pixel puts the 1-pixel pen on pixel centres, so the border is one sharp
    // pixel wide and stays inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

// A glyph drawn on a 16 x 16 grid into the box.
class Glyph {
public:
    // Saves the painter state here and restores it in the destructor, so the translate and scale
    // hold only while the Glyph lives.
    Glyph(QPainter &painter, const QRectF &box, const QColor &colour)
        : m_p(painter)
        , m_colour(colour)
    {
        m_p.save();
        m_p.setRenderHint(QPainter::Antialiasing, true);
        // Translate, then scale: grid point (16, 16) lands on the box's bottom-right corner, and
        // in a 30-pixel box one grid unit is 1.875 pixels.
        m_p.translate(box.topLeft());
        m_p.scale(box.width() / 16.0, box.height() / 16.0);
        // This is taken from the width alone, so in a box that is not square it matches only the
        // horizontal scale.
        m_scale = box.width() / 16.0;
    }

    ~Glyph() { m_p.restore(); }

    Glyph(const Glyph &) = delete;
    Glyph &operator=(const Glyph &) = delete;

    // Fills and also outlines with a 0.8-unit pen of the same colour, so filled shapes grow by 0.4
    // grid units on each side.
    void fill(const QPainterPath &path)
    {
        m_p.setPen(QPen(m_colour, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        m_p.setBrush(m_colour);
        m_p.drawPath(path);
    }

    // Pen widths are in grid units and scale with the box.
    void stroke(const QPainterPath &path, qreal width)
    {
        m_p.setPen(QPen(m_colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        m_p.setBrush(Qt::NoBrush);
        m_p.drawPath(path);
    }

    // addPolygon leaves the figure open; closeSubpath joins the last point to the first before
    // filling.
    void polygon(std::initializer_list<QPointF> points)
    {
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(points)));
        path.closeSubpath();
        fill(path);
    }

    void rect(const QRectF &r, qreal radius)
    {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        fill(path);
    }

    void line(const QPointF &a, const QPointF &b, qreal width)
    {
        QPainterPath path(a);
        path.lineTo(b);
        stroke(path, width);
    }

    // The first point starts the path and each later point adds a segment, so the open ends get
    // round caps from stroke.
    void polyline(std::initializer_list<QPointF> points, qreal width)
    {
        QPainterPath path;
        bool first = true;
        for (const QPointF &pt : points) {
            if (first) {
                path.moveTo(pt);
                first = false;
            } else {
                path.lineTo(pt);
            }
        }
        stroke(path, width);
    }

    QPainter &painter() { return m_p; }

    qreal scale() const { return m_scale; }

private:
    QPainter &m_p;
    QColor m_colour;
    qreal m_scale = 1;
};

using GlyphFn = std::function<void(Glyph &)>;

void glyphPlay(Glyph &g)
{
    g.polygon({{4.5, 2.5}, {13.5, 8}, {4.5, 13.5}});
}

void glyphPause(Glyph &g)
{
    g.rect({3.5, 2.5, 3.2, 11}, 1);
    g.rect({9.3, 2.5, 3.2, 11}, 1);
}

void glyphStop(Glyph &g)
{
    g.rect({3.5, 3.5, 9, 9}, 1.5);
}

void glyphSlow(Glyph &g)
{
    g.polygon({{8, 3.5}, {2, 8}, {8, 12.5}});
    g.polygon({{14, 3.5}, {8, 8}, {14, 12.5}});
}

void glyphFast(Glyph &g)
{
    g.polygon({{8, 3.5}, {14, 8}, {8, 12.5}});
    g.polygon({{2, 3.5}, {8, 8}, {2, 12.5}});
}

void glyphPriorSection(Glyph &g)
{
    g.rect({2.5, 3, 2.2, 10}, 0.8);
    g.polygon({{13.5, 3}, {6, 8}, {13.5, 13}});
}

void glyphNextSection(Glyph &g)
{
    g.rect({11.3, 3, 2.2, 10}, 0.8);
    g.polygon({{2.5, 3}, {10, 8}, {2.5, 13}});
}

void glyphPriorFrame(Glyph &g)
{
    g.polygon({{9.5, 3.5}, {3, 8}, {9.5, 12.5}});
    g.rect({11, 3.5, 1.8, 9}, 0.6);
}

void glyphNextFrame(Glyph &g)
{
    g.polygon({{6.5, 3.5}, {13, 8}, {6.5, 12.5}});
    g.rect({3.2, 3.5, 1.8, 9}, 0.6);
}

void glyphCapture(Glyph &g)
{
    QPainterPath body;
    // Odd-even filling makes the ellipse a hole in the body; the smaller lens filled next sits
    // inside that hole with a ring of gap around it.
    body.setFillRule(Qt::OddEvenFill);
    body.addRoundedRect(QRectF(1.5, 4.5, 13, 9.5), 2, 2);
    body.addEllipse(QPointF(8, 9.2), 3.3, 3.3);
    g.fill(body);
    g.rect({5, 2.6, 6, 2.6}, 1);
    QPainterPath lens;
    lens.addEllipse(QPointF(8, 9.2), 1.6, 1.6);
    g.fill(lens);
}

void glyphConvert(Glyph &g)
{
    // A film frame with an arrow leaving it.
    g.polyline({{6, 4}, {2.5, 4}, {2.5, 13.5}, {13.5, 13.5}, {13.5, 10}}, 1.5);
    g.line({7, 9}, {13.5, 2.5}, 1.5);
    g.polyline({{9, 2.5}, {13.5, 2.5}, {13.5, 7}}, 1.5);
}

void glyphReport(Glyph &g)
{
    QPainterPath page;
    page.moveTo(3.5, 1.8);
    page.lineTo(9.8, 1.8);
    page.lineTo(12.8, 4.8);
    page.lineTo(12.8, 14.2);
    page.lineTo(3.5, 14.2);
    page.closeSubpath();
    g.stroke(page, 1.3);
    g.line({5.8, 7.5}, {10.5, 7.5}, 1.2);
    g.line({5.8, 10}, {10.5, 10}, 1.2);
    g.line({5.8, 12.2}, {8.8, 12.2}, 1.2);
}

void glyphPanes(Glyph &g, int n)
{
    // A single pane is an outline rather than a filled cell.
    if (n == 1) {
        QPainterPath pane;
        pane.addRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
        g.stroke(pane, 1.6);
        return;
    }
    // n x n cells across the 12 units from 2 to 14: n 2 gives gaps of 1.6 and cells of 5.2, and n
    // 3 gives gaps of 1.2 and cells of (12 - 2.4) / 3 = 3.2.
    const double gap = n == 1 ? 0 : (n == 2 ? 1.6 : 1.2);
    const double cell = (12.0 - gap * (n - 1)) / n;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            g.rect({2 + c * (cell + gap), 2 + r * (cell + gap), cell, cell}, n == 1 ? 1.5 : 0.8);
        }
    }
}

void glyphFullScreen(Glyph &g)
{
    const double w = 1.6;
    g.polyline({{2.5, 6.5}, {2.5, 2.5}, {6.5, 2.5}}, w);
    g.polyline({{9.5, 2.5}, {13.5, 2.5}, {13.5, 6.5}}, w);
    g.polyline({{13.5, 9.5}, {13.5, 13.5}, {9.5, 13.5}}, w);
    g.polyline({{6.5, 13.5}, {2.5, 13.5}, {2.5, 9.5}}, w);
}

void glyphSpeaker(Glyph &g, bool muted)
{
    g.polygon({{1.5, 5.5}, {4.5, 5.5}, {8.5, 2}, {8.5, 14}, {4.5, 10.5}, {1.5, 10.5}});
    // Muted draws a cross in place of the sound waves.
    if (muted) {
        g.line({10.5, 5.5}, {14.5, 10.5}, 1.5);
        g.line({14.5, 5.5}, {10.5, 10.5}, 1.5);
        return;
    }
    QPainterPath waves;
    // Qt angles run counter-clockwise from three o'clock, so a sweep from 60 degrees by -120
    // traces the right side of each ellipse, bulging away from the cone; arcMoveTo starts each arc
    // without joining it to the previous one.
    waves.arcMoveTo(QRectF(6, 4.5, 6, 7), 60);
    waves.arcTo(QRectF(6, 4.5, 6, 7), 60, -120);
    waves.arcMoveTo(QRectF(5, 2, 10, 12), 60);
    waves.arcTo(QRectF(5, 2, 10, 12), 60, -120);
    g.stroke(waves, 1.4);
}

void glyphRecord(Glyph &g)
{
    QPainterPath dot;
    dot.addEllipse(QPointF(8, 8), 5, 5);
    g.fill(dot);
}

void glyphRecordStop(Glyph &g)
{
    QPainterPath ring;
    ring.addEllipse(QPointF(8, 8), 6, 6);
    g.stroke(ring, 1.5);
    g.rect({5.5, 5.5, 5, 5}, 1);
}

void glyphFolder(Glyph &g)
{
    QPainterPath back;
    back.moveTo(1.5, 4);
    back.lineTo(6, 4);
    back.lineTo(7.5, 5.5);
    back.lineTo(14.5, 5.5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    g.stroke(back, 1.3);
    g.line({1.8, 7.6}, {14.2, 7.6}, 1.1);
}

void glyphVideo(Glyph &g)
{
    QPainterPath frame;
    frame.addRoundedRect(QRectF(1.5, 3, 13, 10), 2, 2);
    g.stroke(frame, 1.3);
    g.polygon({{6.6, 5.6}, {10.8, 8}, {6.6, 10.4}});
}

void glyphMenu(Glyph &g)
{
    g.line({3, 4.5}, {13, 4.5}, 1.8);
    g.line({3, 8}, {13, 8}, 1.8);
    g.line({3, 11.5}, {13, 11.5}, 1.8);
}

void glyphMinimise(Glyph &g)
{
    g.line({3.5, 11.5}, {12.5, 11.5}, 1.8);
}

void glyphMaximise(Glyph &g)
{
    QPainterPath box;
    box.addRect(QRectF(3.5, 3.5, 9, 9));
    g.stroke(box, 1.5);
    // A second line just under the top edge thickens it into a title bar.
    g.line({3.5, 4.6}, {12.5, 4.6}, 1.5);
}

void glyphRestore(Glyph &g)
{
    QPainterPath front;
    front.addRect(QRectF(2.8, 6, 7.2, 7.2));
    g.stroke(front, 1.4);
    // The back window is an open line from the front window's top edge round to its right side, so
    // it appears to lie behind.
    g.polyline({{6, 6}, {6, 2.8}, {13.2, 2.8}, {13.2, 10}, {10, 10}}, 1.4);
}

void glyphClose(Glyph &g, double width)
{
    g.line({4, 4}, {12, 12}, width);
    g.line({12, 4}, {4, 12}, width);
}

void glyphChevronRight(Glyph &g)
{
    g.polyline({{6, 3}, {11, 8}, {6, 13}}, 2.2);
}

void glyphChevronDown(Glyph &g)
{
    g.polyline({{3, 6}, {8, 11}, {13, 6}}, 2.2);
}

// A 30 x 30 button of the play control bar: the glyph on the bar, or on a light chip for
// hover and pressed.
QImage barButton(const ThemeFile &file, const GlyphFn &glyph, bool active, const QColor &ink)
{
    // Starts from the bar colour so the picture blends into the bar the program paints around it.
    QImage image = opaque(file.width, file.height, kBar);
    QPainter p(&image);
    const QRectF box(0, 0, file.width, file.height);
    if (active) {
        // The chip is inset one pixel so its border stays inside the picture.
        roundedBox(p, box.adjusted(1, 1, -1, -1), 6, kAccentLight, kAccentBorder);
    }
    // The glyph spans 54% of the shorter side, centred: a 30 x 30 button gets a 16.2-pixel glyph
    // at (6.9, 6.9).
    const double size = std::min(file.width, file.height) * 0.54;
    const QRectF glyphBox((file.width - size) / 2, (file.height - size) / 2, size, size);
    // Active pictures use the accent-dark ink whatever ink was given, so the red record glyphs
    // also turn accent-dark on the chip.
    Glyph g(p, glyphBox, active ? kAccentDark : ink);
    glyph(g);
    return image;
}

// A text button: a rounded face on the colour behind it.
QImage faceButton(const ThemeFile &file, const QColor &back, const QColor &face,
                  const QColor &border, qreal radius)
{
    QImage image = opaque(file.width, file.height, back);
    QPainter p(&image);
    // Vertical shading from 2% lighter at the top to 2% darker at the bottom of the face colour.
    QLinearGradient shade(0, 0, 0, file.height);
    shade.setColorAt(0, face.lighter(102));
    shade.setColorAt(1, face.darker(102));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(border, 1));
    p.setBrush(shade);
    // The rectangle runs between the outermost pixel centres, so the 1-pixel border sits on the
    // edge pixels and the rounded corners show the back colour.
    p.drawRoundedRect(QRectF(0.5, 0.5, file.width - 1, file.height - 1), radius, radius);
    return image;
}

// A small window button on the top bar's gradient (14 x 14 at row 5 of the 60-row bar).
QImage topBarButton(const ThemeFile &file, const GlyphFn &glyph, int mode)
{
    // Background rows match the top bar from row 5 on, where the button sits, so no seam shows.
    QImage image =
            gradientSlice(file.width, file.height, kTopBarTop, kTopBarBottom, kTopBarHeight, 5);
    QPainter p(&image);
    const QRectF box(0, 0, file.width, file.height);
    QColor ink = kInk;
    // Mode 1 draws a light chip with accent ink and mode 2 a danger-coloured chip with white ink;
    // any other mode keeps the plain gradient and the normal ink.
    if (mode == 1) {
        roundedBox(p, box, 3, QColor(250, 251, 252), QColor(150, 158, 170));
        ink = kAccentDark;
    } else if (mode == 2) {
        roundedBox(p, box, 3, kDanger, kDanger.darker(115));
        ink = kWhite;
    }
    Glyph g(p, box.adjusted(1, 1, -1, -1), ink);
    glyph(g);
    return image;
}

// A page tab of the top bar (131 x 44 from row 16 of the bar down to its bottom).
QImage pageTab(const ThemeFile &file, const GlyphFn &glyph, bool active)
{
    // Starting at row kTopBarHeight - height lines the tab's bottom up with the bar's bottom: a
    // 44-row tab on a 60-row bar starts at row 16.
    QImage image = gradientSlice(file.width, file.height, kTopBarTop, kTopBarBottom, kTopBarHeight,
                                 kTopBarHeight - file.height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (active) {
        // The page below is 0xE6E6E6 with a 0x7F7F7F outline that leaves this tab open.
        QPainterPath tab;
        // The shape reaches 8 rows below the picture, so its lower corners and bottom edge are cut
        // off and only the top and sides of the outline show.
        tab.addRoundedRect(QRectF(0.5, 0.5, file.width - 1, file.height + 8), 7, 7);
        p.setPen(QPen(kPageOutline, 1));
        p.setBrush(kPage);
        p.drawPath(tab);
    } else {
        // An inactive tab gets only a faint white divider in its last column, 8 rows short of each
        // end.
        p.setPen(QPen(QColor(255, 255, 255, 110), 1));
        p.drawLine(QPointF(file.width - 0.5, 8), QPointF(file.width - 0.5, file.height - 8));
    }
    const double size = 22;
    // A 22-pixel glyph 14 pixels from the left, one pixel below the vertical centre.
    Glyph g(p, QRectF(14, (file.height - size) / 2 + 1, size, size), active ? kAccent : kInkMuted);
    glyph(g);
    return image;
}

QImage videoBackground(const ThemeFile &file)
{
    QImage image = opaque(file.width, file.height, kVideoBottom);
    QPainter p(&image);
    QLinearGradient shade(0, 0, 0, file.height);
    shade.setColorAt(0, kVideoTop);
    shade.setColorAt(1, kVideoBottom);
    p.fillRect(image.rect(), shade);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A camera in the middle, a quarter of the height.
    const double h = file.height * 0.22;
    const double w = h * 1.5;
    const QPointF c(file.width / 2.0, file.height / 2.0);
    const QRectF body(c.x() - w / 2 - h * 0.25, c.y() - h / 2, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(kVideoGlyph);
    p.drawRoundedRect(body, h * 0.18, h * 0.18);
    QPolygonF lens;
    lens << QPointF(body.right() + h * 0.06, c.y() - h * 0.12)
         << QPointF(body.right() + h * 0.55, c.y() - h * 0.42)
         << QPointF(body.right() + h * 0.55, c.y() + h * 0.42)
         << QPointF(body.right() + h * 0.06, c.y() + h * 0.12);
    p.drawPolygon(lens);
    // A disc in the top colour cuts a round window into the body.
    p.setBrush(kVideoTop);
    p.drawEllipse(QPointF(body.center().x(), c.y()), h * 0.24, h * 0.24);
    return image;
}

// A capsule across the picture, `thickness` rows high, centred.
QImage capsule(const ThemeFile &file, const QColor &fill, double thickness)
{
    QImage image = opaque(file.width, file.height, kBar);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Vertically centred: a 9-row picture with thickness 5 starts at row 2. A radius of half the
    // thickness makes both ends round across the full width.
    const double top = (file.height - thickness) / 2.0;
    p.drawRoundedRect(QRectF(0, top, file.width, thickness), thickness / 2, thickness / 2);
    return image;
}

// A round knob of a bar: white with an accent rim, on the bar colour.
QImage knob(const ThemeFile &file)
{
    QImage image = opaque(file.width, file.height, kBar);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kAccentDark, 1.2));
    p.setBrush(kWhite);
    const double r = std::min(file.width, file.height) / 2.0;
    // Inset by 0.6 for the 1.2-pixel rim; with r - 0.6 as the radius, a square picture gives a
    // circle and a wider one a pill.
    p.drawRoundedRect(QRectF(0.6, 0.6, file.width - 1.2, file.height - 1.2), r - 0.6, r - 0.6);
    return image;
}

// Pieces of a horizontal bar drawn whole and cut: `part` 0 left end, 1 middle, 2 right end.
QImage barPiece(const ThemeFile &file, int part, const QColor &back, const QColor &fill,
                const QColor &border, bool transparent)
{
    // The whole bar is drawn 40 pixels wide and a piece is cut from it, so all three pieces share
    // the same ends and middle.
    const int whole = 40;
    // A transparent piece starts clear, so only the bar shape is opaque.
    QImage full = transparent ? clear(whole, file.height) : opaque(whole, file.height, back);
    {
        QPainter p(&full);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(border.isValid() ? QPen(border, 1) : QPen(Qt::NoPen));
        p.setBrush(fill);
        // A radius of half the height less half a pixel makes the ends semicircles.
        const double r = file.height / 2.0 - 0.5;
        p.drawRoundedRect(QRectF(0.5, 0.5, whole - 1, file.height - 1), r, r);
    }
    int x = 0;
    // Part 1 is cut from the centre and part 2 from the right edge: an 8-pixel piece is taken from
    // x 16 or x 32.
    if (part == 1) {
        x = (whole - file.width) / 2;
    } else if (part == 2) {
        x = whole - file.width;
    }
    return full.copy(x, 0, file.width, file.height);
}

QImage treeItemPiece(const ThemeFile &file, int part)
{
    // The same cut-out method, 60 pixels wide, with an accent stripe near the left end.
    const int whole = 60;
    QImage full = opaque(whole, file.height, kWhite);
    {
        QPainter p(&full);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(kAccentBorder, 1));
        p.setBrush(kAccentLight);
        p.drawRoundedRect(QRectF(0.5, 0.5, whole - 1, file.height - 1), 4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(1.5, 4, 2.5, file.height - 8), 1.2, 1.2);
    }
    int x = 0;
    // The middle slice starts at x 30, clear of both ends and the stripe, so it holds only face
    // and the top and bottom border.
    if (part == 1) {
        x = whole / 2;
    } else if (part == 2) {
        x = whole - file.width;
    }
    return full.copy(x, 0, file.width, file.height);
}

// The glyph fills the whole picture on a transparent background.
QImage iconPicture(const ThemeFile &file, const GlyphFn &glyph, const QColor &ink)
{
    QImage image = clear(file.width, file.height);
    QPainter p(&image);
    Glyph g(p, QRectF(0, 0, file.width, file.height), ink);
    glyph(g);
    return image;
}

QImage infoIcon(const ThemeFile &file)
{
    QImage image = clear(file.width, file.height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Drawn on a 32-unit grid scaled by the width. The gradient centre sits up and to the left of
    // the disc's centre as a highlight, and a white dot over a rounded bar forms an i.
    const double s = file.width / 32.0;
    QRadialGradient shade(QPointF(13 * s, 10 * s), 20 * s);
    shade.setColorAt(0, kAccent.lighter(115));
    shade.setColorAt(1, kAccentDark);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QRectF(1 * s, 1 * s, 30 * s, 30 * s));
    p.setBrush(kWhite);
    p.drawEllipse(QPointF(16 * s, 9.5 * s), 2.3 * s, 2.3 * s);
    p.drawRoundedRect(QRectF(14 * s, 13.5 * s, 4 * s, 11.5 * s), 1.6 * s, 1.6 * s);
    return image;
}

// The information picture's disc with a question mark: the boxes that ask.
QImage questionIcon(const ThemeFile &file)
{
    QImage image = clear(file.width, file.height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The same disc as infoIcon; the white mark is a stroked hook of two cubic curves with a dot
    // below it.
    const double s = file.width / 32.0;
    QRadialGradient shade(QPointF(13 * s, 10 * s), 20 * s);
    shade.setColorAt(0, kAccent.lighter(115));
    shade.setColorAt(1, kAccentDark);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QRectF(1 * s, 1 * s, 30 * s, 30 * s));
    QPainterPath hook;
    hook.moveTo(11 * s, 12 * s);
    hook.cubicTo(11 * s, 5.5 * s, 21 * s, 5.5 * s, 21 * s, 11.5 * s);
    hook.cubicTo(21 * s, 15.5 * s, 16 * s, 15.5 * s, 16 * s, 19.5 * s);
    p.setPen(QPen(kWhite, 3.4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(QPointF(16 * s, 25 * s), 2.3 * s, 2.3 * s);
    return image;
}

QImage logoPicture(const ThemeFile &file)
{
    QImage image = clear(file.width, file.height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The design grid is 48 units wide, scaled by the picture's width.
    const double s = file.width / 48.0;
    QLinearGradient shade(0, 0, file.width, file.height);
    shade.setColorAt(0, kAccent.lighter(118));
    shade.setColorAt(1, kAccentDark);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawRoundedRect(QRectF(1 * s, 1 * s, 46 * s, 46 * s), 11 * s, 11 * s);
    // A lens: ring, pupil and a glint.
    p.setPen(QPen(kWhite, 3.2 * s));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(24 * s, 24 * s), 12 * s, 12 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawEllipse(QPointF(24 * s, 24 * s), 5.5 * s, 5.5 * s);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawEllipse(QPointF(35.5 * s, 12.5 * s), 2.6 * s, 2.6 * s);
    return image;
}

QImage dragCursor(const ThemeFile &file)
{
    // Two colours only: black shapes with a white rim, the rest transparent.
    QImage image = clear(file.width, file.height);
    QPainter p(&image);
    // With no antialiasing, edges take only the pen and brush colours. Coordinates are fixed
    // pixels up to 29, so the shapes do not scale with the picture.
    p.setRenderHint(QPainter::Antialiasing, false);
    QPolygon arrow;
    arrow << QPoint(5, 0) << QPoint(5, 16) << QPoint(9, 12) << QPoint(12, 19) << QPoint(14, 18)
          << QPoint(11, 11) << QPoint(16, 11);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawPolygon(arrow);
    // A double-headed horizontal arrow below and to the right of the pointer.
    QPolygon both;
    both << QPoint(13, 25) << QPoint(17, 21) << QPoint(17, 24) << QPoint(25, 24) << QPoint(25, 21)
         << QPoint(29, 25) << QPoint(25, 29) << QPoint(25, 26) << QPoint(17, 26) << QPoint(17, 29);
    p.drawPolygon(both);
    return image;
}

QImage roundPoint(const ThemeFile &file)
{
    QImage image = clear(file.width, file.height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(file.width / 2.0, file.height / 2.0);
    // The shadow sits one pixel down and fades from stop 0.6 to nothing at the picture's edge; the
    // white ring of radius 8 and the red centre of radius 6 are fixed pixel sizes.
    QRadialGradient shadow(c + QPointF(0, 1), file.width / 2.0);
    shadow.setColorAt(0.6, QColor(0, 0, 0, 70));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(c + QPointF(0, 1), file.width / 2.0, file.height / 2.0);
    p.setBrush(kWhite);
    p.drawEllipse(c, 8, 8);
    p.setBrush(kDanger);
    p.drawEllipse(c, 6, 6);
    return image;
}

QImage timeCursor(const ThemeFile &file)
{
    QImage image = clear(file.width, file.height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double mid = file.width / 2.0;
    // A 2-pixel line down the full height marks the time; the handle is 11 rows high and its
    // triangle ends at row 15 in the middle.
    p.fillRect(QRectF(mid - 1, 0, 2, file.height), kAccent);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(1, 0, file.width - 2, 11), 3, 3);
    QPolygonF tip;
    tip << QPointF(3, 10) << QPointF(file.width - 3, 10) << QPointF(mid, 15);
    p.drawPolygon(tip);
    p.setPen(QPen(kWhite, 1));
    // Two white grip lines across the handle.
    p.drawLine(QPointF(mid - 3, 3.5), QPointF(mid + 3, 3.5));
    p.drawLine(QPointF(mid - 3, 6.5), QPointF(mid + 3, 6.5));
    return image;
}

QImage pickerArrow(const ThemeFile &file, bool left, bool active)
{
    // On the band colour; the triangle uses fixed coordinates within 8 x 8 pixels and points left
    // or right.
    QImage image = opaque(file.width, file.height, kBand);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(active ? kAccent : kInkMuted);
    QPolygonF tri;
    if (left) {
        tri << QPointF(6.5, 0.5) << QPointF(1.5, 4) << QPointF(6.5, 7.5);
    } else {
        tri << QPointF(2.5, 0.5) << QPointF(7.5, 4) << QPointF(2.5, 7.5);
    }
    p.drawPolygon(tri);
    return image;
}

QImage barBackground(const ThemeFile &file, int part)
{
    QImage image = opaque(file.width, file.height, kBar);
    QPainter p(&image);
    // Every piece gets the top line, only the left piece a left edge and only the right piece a
    // right edge, so middle pieces can sit between the two ends.
    p.fillRect(QRect(0, 0, file.width, 1), kBarLine);
    if (part == 0) {
        p.fillRect(QRect(0, 0, 1, file.height), kBarLine);
    } else if (part == 2) {
        p.fillRect(QRect(file.width - 1, 0, 1, file.height), kBarLine);
    }
    return image;
}

QImage separator(const ThemeFile &file)
{
    QImage image = opaque(file.width, file.height, kBar);
    QPainter p(&image);
    // A 1-pixel line in the middle column, 6 rows short of the top and the bottom.
    p.fillRect(QRect(file.width / 2, 6, 1, file.height - 12), kBarLine.darker(108));
    return image;
}

using Painter = std::function<QImage(const ThemeFile &)>;

// An invalid ink stands for the default kInk. The returned painter holds its own copies of glyph,
// active and ink.
Painter bar(const GlyphFn &glyph, bool active, QColor ink = QColor())
{
    if (!ink.isValid()) {
        ink = kInk;
    }
    return [glyph, active, ink](const ThemeFile &f) { return barButton(f, glyph, active, ink); };
}

const std::map<std::string, Painter> &painters()
{
    // Built once, on the first call; the language makes a function-local static's initialisation
    // thread-safe.
    static const std::map<std::string, Painter> table = [] {
        std::map<std::string, Painter> t;
        // Keys are exact paths compared as std::string, so letter case counts, as with report.JPG
        // below.
        const std::string s = "Theme/Default/";
        t[s + "btn_bk.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kPopupInner, kFace, kFaceBorder, 4);
        };
        t[s + "btn_bk_over.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kPopupInner, kAccentLight, kAccent, 4);
        };
        t[s + "btn_bk_unenable.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kPopupInner, kDisabledFace, kDisabledBorder, 4);
        };
        // The dialog close button sits on the title bar's gradient from row 4 on, and its glyph
        // box is inset 4 pixels on each side.
        t[s + "dlg_btn_exit.jpg"] = [](const ThemeFile &f) {
            QImage image =
                    gradientSlice(f.width, f.height, kTitleTop, kTitleBottom, kTitleBarHeight, 4);
            QPainter p(&image);
            Glyph g(p, QRectF(4, 4, f.width - 8, f.height - 8), kInkMuted);
            glyphClose(g, 1.9);
            return image;
        };
        t[s + "dlg_btn_exit_over.jpg"] = [](const ThemeFile &f) {
            QImage image =
                    gradientSlice(f.width, f.height, kTitleTop, kTitleBottom, kTitleBarHeight, 4);
            QPainter p(&image);
            roundedBox(p, QRectF(0, 0, f.width, f.height), 5, kDanger, kDanger.darker(110));
            Glyph g(p, QRectF(4, 4, f.width - 8, f.height - 8), kWhite);
            glyphClose(g, 1.9);
            return image;
        };
        t[s + "msg_tip.png"] = infoIcon;
        t[s + "msg_question.png"] = questionIcon;

        const std::string th = "Theme/";
        // One painter serves all three video backgrounds, since it scales with the picture.
        t[th + "video_bk.jpg"] = videoBackground;
        t[th + "video_bk_small.bmp"] = videoBackground;
        t[th + "video_bk_small_ex.jpg"] = videoBackground;
        t[th + "curve_btn.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kWhite, kFace, kFaceBorder, 4);
        };
        t[th + "curve_btn_sel.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kWhite, kAccentLight, kAccent, 4);
        };
        t[th + "btn_query.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kWhite, kFace, kFaceBorder, 5);
        };
        t[th + "btn_query_sel.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kWhite, kAccentLight, kAccent, 5);
        };
        // The file and alarm list tabs: black captions on a light face, white ones on the dark
        // accent of the chosen tab, both well apart from their face.
        t[th + "btn_file_list_normal.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kPage, kFace, kFaceBorder, 4);
        };
        t[th + "btn_file_list_over.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kPage, kAccentDark, kAccentDark.darker(130), 4);
        };
        t[th + "top_btn_file.jpg"] = [](const ThemeFile &f) {
            return pageTab(f, glyphFolder, false);
        };
        t[th + "top_btn_file_sel.jpg"] = [](const ThemeFile &f) {
            return pageTab(f, glyphFolder, true);
        };
        t[th + "top_btn_video.jpg"] = [](const ThemeFile &f) {
            return pageTab(f, glyphVideo, false);
        };
        t[th + "top_btn_video_sel.jpg"] = [](const ThemeFile &f) {
            return pageTab(f, glyphVideo, true);
        };
        // Registers the normal and the hover picture of a top-bar button: names starting with
        // top_btn_ get _sel.jpg for hover, the others _over.jpg.
        auto top = [&t, &th](const std::string &name, GlyphFn glyph, int overMode) {
            const std::string over =
                    name.find("top_btn_") == 0 ? name + "_sel.jpg" : name + "_over.jpg";
            t[th + name + ".jpg"] = [glyph](const ThemeFile &f) {
                return topBarButton(f, glyph, 0);
            };
            t[th + over] = [glyph, overMode](const ThemeFile &f) {
                return topBarButton(f, glyph, overMode);
            };
        };
        top("top_btn_config", glyphMenu, 1);
        top("top_tag_btn_min", glyphMinimise, 1);
        top("top_tag_btn_reposition_normal", glyphRestore, 1);
        top("top_tag_btn_reposition_max", glyphMaximise, 1);
        top(
                "top_tag_btn_exit", [](Glyph &g) { glyphClose(g, 1.8); }, 2);
        t[th + "logo/logo.png"] = logoPicture;
        t[th + "cursor/drag_164.png"] = dragCursor;

        const std::string pb = "Theme/play_ctrl_bar/";
        // Registers the normal and the selected picture of a play-bar button. The normal file name
        // is passed whole so its suffix can keep its own case, as with report.JPG, while the
        // selected one is always name + _sel.jpg.
        auto pair = [&t, &pb](const std::string &name, const std::string &normalName, GlyphFn glyph,
                              QColor ink = QColor()) {
            t[pb + normalName] = bar(glyph, false, ink);
            t[pb + name + "_sel.jpg"] = bar(glyph, true, ink);
        };
        pair("play", "play.jpg", glyphPlay);
        pair("pause", "pause.jpg", glyphPause);
        pair("stop", "stop.jpg", glyphStop);
        pair("slow", "slow.jpg", glyphSlow);
        pair("fast", "fast.jpg", glyphFast);
        pair("prior_section", "prior_section.jpg", glyphPriorSection);
        pair("next_section", "next_section.jpg", glyphNextSection);
        pair("capture", "capture.jpg", glyphCapture);
        pair("avi", "avi.jpg", glyphConvert);
        pair("report", "report.JPG", glyphReport);
        pair("wnd_1", "wnd_1.jpg", [](Glyph &g) { glyphPanes(g, 1); });
        pair("wnd_4", "wnd_4.jpg", [](Glyph &g) { glyphPanes(g, 2); });
        pair("wnd_9", "wnd_9.jpg", [](Glyph &g) { glyphPanes(g, 3); });
        pair("fullscreen", "fullscreen.jpg", glyphFullScreen);
        pair("prior_frame", "prior_frame.jpg", glyphPriorFrame);
        pair("next_frame", "next_frame.jpg", glyphNextFrame);
        pair("start_record", "start_record.jpg", glyphRecord, kDanger);
        pair("stop_record", "stop_record.jpg", glyphRecordStop, kDanger);
        t[pb + "sound.jpg"] = [](const ThemeFile &f) {
            QImage image = opaque(f.width, f.height, kBar);
            QPainter p(&image);
            // The speaker is drawn into a fixed 15 x 15 box raised half a pixel, whatever the
            // picture's size.
            Glyph g(p, QRectF(0, -0.5, 15, 15), kInk);
            glyphSpeaker(g, false);
            return image;
        };
        t[pb + "sound_x.jpg"] = [](const ThemeFile &f) {
            QImage image = opaque(f.width, f.height, kBar);
            QPainter p(&image);
            Glyph g(p, QRectF(0, -0.5, 15, 15), kInk);
            glyphSpeaker(g, true);
            return image;
        };
        t[pb + "ctrl_separator.jpg"] = separator;
        t[pb + "ctrl_bk_left.bmp"] = [](const ThemeFile &f) { return barBackground(f, 0); };
        t[pb + "ctrl_bk_mid.bmp"] = [](const ThemeFile &f) { return barBackground(f, 1); };
        t[pb + "ctrl_bk_right.bmp"] = [](const ThemeFile &f) { return barBackground(f, 2); };
        t[pb + "progress.bmp"] = [](const ThemeFile &f) { return capsule(f, kTrack, 5); };
        t[pb + "progress_sel.bmp"] = [](const ThemeFile &f) { return capsule(f, kAccent, 5); };
        t[pb + "progress_thumb.bmp"] = knob;
        t[pb + "slider_sound.bmp"] = [](const ThemeFile &f) { return capsule(f, kTrack, 5); };
        t[pb + "slider_sound_sel.bmp"] = [](const ThemeFile &f) { return capsule(f, kAccent, 5); };
        t[pb + "slider_sound_thumb.bmp"] = knob;

        const std::string pk = "Theme/picker/";
        t[pk + "btn_show_picker_left.jpg"] = [](const ThemeFile &f) {
            return pickerArrow(f, true, false);
        };
        t[pk + "btn_show_picker_left_sel.jpg"] = [](const ThemeFile &f) {
            return pickerArrow(f, true, true);
        };
        t[pk + "btn_show_picker_right.jpg"] = [](const ThemeFile &f) {
            return pickerArrow(f, false, false);
        };
        t[pk + "btn_show_picker_right_sel.jpg"] = [](const ThemeFile &f) {
            return pickerArrow(f, false, true);
        };
        t["Theme/curve/time_scale_thumb.png"] = timeCursor;
        t["Theme/curve/round_point.png"] = roundPoint;

        const std::string sl = "Theme/slider/";
        const QColor trackFill(232, 236, 241);
        const QColor thumbFill(128, 170, 232);
        const QColor thumbBorder(90, 140, 215);
        // part is captured by value, so each lambda keeps its own 0, 1 or 2 after the loop moves
        // on.
        for (int part = 0; part < 3; ++part) {
            static const char *const kTrackNames[3] = {"slider_bk_left.jpg", "slider_bk_mid.jpg",
                                                       "slider_bk_right.jpg"};
            static const char *const kThumbNames[3] = {
                    "slider_thumb_left.png", "slider_thumb_mid.png", "slider_thumb_right.png"};
            t[sl + kTrackNames[part]] = [part, trackFill](const ThemeFile &f) {
                return barPiece(f, part, kWhite, trackFill, QColor(), false);
            };
            t[sl + kThumbNames[part]] = [part, thumbFill, thumbBorder](const ThemeFile &f) {
                return barPiece(f, part, QColor(), thumbFill, thumbBorder, true);
            };
        }
        const std::string tr = "Theme/tree/";
        t[tr + "item_bk_left.bmp"] = [](const ThemeFile &f) { return treeItemPiece(f, 0); };
        t[tr + "item_bk_mid.bmp"] = [](const ThemeFile &f) { return treeItemPiece(f, 1); };
        t[tr + "item_bk_right.bmp"] = [](const ThemeFile &f) { return treeItemPiece(f, 2); };
        t[tr + "tree_normal.png"] = [](const ThemeFile &f) {
            return iconPicture(f, glyphChevronRight, kInkMuted);
        };
        t[tr + "tree_sel.png"] = [](const ThemeFile &f) {
            return iconPicture(f, glyphChevronDown, kAccent);
        };

        const std::string pf = "Theme/panel_file/";
        t[pf + "btn_normal.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kWhite, kFace, kFaceBorder, 4);
        };
        t[pf + "btn_sel.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kWhite, kAccent, kAccentDark, 4);
        };
        t[pf + "btn_sel_large.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kWhite, kAccent, kAccentDark, 4);
        };
        t[pf + "btn_sel_small.jpg"] = [](const ThemeFile &f) {
            return faceButton(f, kWhite, kAccentLight, kAccentBorder, 4);
        };
        // Bitmap buttons treat pure black as transparent: these faces have none.
        t[pf + "btn_normal.bmp"] = [](const ThemeFile &f) {
            return faceButton(f, kWhite, kFace, kFaceBorder, 4);
        };
        t[pf + "btn_hover.bmp"] = [](const ThemeFile &f) {
            return faceButton(f, kWhite, QColor(236, 243, 253), kAccentBorder, 4);
        };
        t[pf + "btn_sel.bmp"] = [](const ThemeFile &f) {
            return faceButton(f, kWhite, QColor(206, 224, 250), kAccent, 4);
        };
        return t;
    }();
    return table;
}

} // namespace

QImage DrawPicture(const ThemeFile &file)
{
    // An unknown path gives a null image, which make_theme reports as a picture not drawn.
    const auto it = painters().find(file.path);
    if (it == painters().end()) {
        return {};
    }
    return it->second(file);
}

QByteArray DrawLoadingAnimation(const ThemeFile &file)
{
    // Twelve dots round a circle; the bright one moves on a step each frame and leaves a
    // fading trail. Every pixel is a mix of the popup's grey and the accent, so a palette of
    // 32 mixing steps holds the frames exactly.
    constexpr int kSteps = 32;
    QVector<QRgb> palette;
    for (int i = 0; i < kSteps; ++i) {
        palette << mix(kPage, kAccent, static_cast<double>(i) / (kSteps - 1)).rgb();
    }
    const int dots = 12;
    std::vector<GifFrame> frames;
    // Only the bright dot's position changes from frame to frame, so the pattern repeats every 12
    // frames.
    for (int f = 0; f < file.frames; ++f) {
        QImage image(file.width, file.height, QImage::Format_RGB32);
        image.fill(kPage);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            const QPointF c(file.width / 2.0, file.height / 2.0);
            const double radius = file.width * 0.34;
            for (int i = 0; i < dots; ++i) {
                // Frames since this dot was brightest, kept within 0 to 11: for frame 0 and dot 1,
                // (-1 % 12 + 12) % 12 = 11. Strength runs 1, 0.84, 0.68 and so on, and stays at
                // 0.15 from age 6 on.
                const int age = ((f - i) % dots + dots) % dots;
                const double strength = std::max(0.15, 1.0 - age * 0.16);
                // Dot 0 sits at the top (-90 degrees); because y grows downward, rising angles go
                // clockwise.
                const double angle = (i * 360.0 / dots - 90.0) * std::numbers::pi / 180.0;
                const QPointF at = c + QPointF(std::cos(angle) * radius, std::sin(angle) * radius);
                p.setBrush(mix(kPage, kAccent, strength));
                p.drawEllipse(at, file.width * 0.07, file.width * 0.07);
            }
        }
        GifFrame frame;
        frame.delayCs = 8;
        frame.indices.resize(static_cast<std::size_t>(file.width) * file.height);
        // Each pixel is projected onto the line from the page colour to the accent, and t is its
        // share of the way along, 0 for page and 1 for accent. Antialiased edges blend a dot
        // colour with the page, so apart from rounding they stay on that line.
        const double dr = kAccent.red() - kPage.red();
        const double dg = kAccent.green() - kPage.green();
        const double db = kAccent.blue() - kPage.blue();
        const double norm = dr * dr + dg * dg + db * db;
        for (int y = 0; y < file.height; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < file.width; ++x) {
                const double t = ((qRed(line[x]) - kPage.red()) * dr +
                                  (qGreen(line[x]) - kPage.green()) * dg +
                                  (qBlue(line[x]) - kPage.blue()) * db) /
                                 norm;
                // t is clamped and mapped to the nearest of the 32 steps: t 0.5 gives 15.5, which
                // rounds to 16.
                const int index =
                        static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * (kSteps - 1)));
                frame.indices[static_cast<std::size_t>(y) * file.width + x] =
                        static_cast<std::uint8_t>(index);
            }
        }
        frames.push_back(std::move(frame));
    }
    // An empty array from EncodeGif counts as a failed write in make_theme.
    return EncodeGif(file.width, file.height, palette, frames);
}

QByteArray ColorConfigText()
{
    // Each colour becomes key=red,green,blue followed by a CRLF line end.
    auto line = [](const char *key, const QColor &c) {
        return QByteArray(key) + '=' + QByteArray::number(c.red()) + ',' +
               QByteArray::number(c.green()) + ',' + QByteArray::number(c.blue()) + "\r\n";
    };
    QByteArray text = "; Colours of the popup frames and bars of this style, as red,green,blue.\r\n"
                      "[COLOR]\r\n";
    text += line("m_dwRGBWndPopoTitle[0]", kTitleTop);
    text += line("m_dwRGBWndPopoTitle[1]", kTitleBottom);
    text += line("m_dwRGBWndPopoTitle[2]", kTitleText);
    text += line("m_dwRGBWndPopoBottom[0]", kBottomTop);
    text += line("m_dwRGBWndPopoBottom[1]", kBottomBottom);
    // This line carries a fixed 0,0,0 rather than a style colour.
    text += "m_nFlatDesign=0,0,0\r\n";
    text += line("m_dwRGBDlgPopupBase", kPopupFrame);
    text += line("m_dwRGBDlgPopupBaseBK", kPopupInner);
    text += line("m_dwRGBDlgPopupBaseCtrlBK", kPopupControl);
    text += line("m_dwRGBListItemBK[0]", kListItem);
    text += line("m_dwRGBListItemBK[1]", kListItemAlt);
    text += line("m_dwRGBListHeadCtrlBK[0]", kListHead);
    text += line("m_dwRGBListHeadCtrlBK[1]", kListHeadBottom);
    text += line("m_dwRGBListItemBKFocus[0]", kListFocus);
    text += line("m_dwRGBListItemBKFocus[1]", kListFocusBottom);
    return text;
}

} // namespace tsr::theme
