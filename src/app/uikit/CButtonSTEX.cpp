/*
 * Draws a flat button from up to four bitmaps whose RGB-black pixels are cleared to transparent,
 * with an optional caption, and keeps a hover flag from mouse, focus and activation events. Each
 * paint renders the whole button into an image: a background by state, a raised or sunk border
 * while hovered or held, the bitmap chosen by GetBitmapIndex (or a grey copy of bitmap 0 when
 * disabled), the caption, then a focus rectangle. SetBitmapFiles replaces all four bitmaps at
 * once, and the grey copy is made only when no disabled bitmap was loaded.
 */
#include "CButtonSTEX.h"

#include "draw_functions.h"
#include "theme_lookup.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr QRgb kTransparentKey = 0xFF000000; // black

// A bitmap file with its black pixels made transparent (drawing it is then the masked copy).
QImage loadMaskedBitmap(const QString &path)
{
    if (path.isEmpty()) {
        return {};
    }
    QImage image = tsr::ReadThemeImage(path);
    if (image.isNull()) {
        return {};
    }
    // After the conversion each pixel is one QRgb, so the scan lines below can be read and written
    // as QRgb arrays.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is forced to full before the compare, so any pixel whose RGB is zero matches,
            // whatever its alpha.
            if ((line[x] | 0xFF000000) == kTransparentKey) {
                line[x] = 0;
            }
        }
    }
    return image;
}

// Transparent pixels become mid grey, the others the grey of their luminance.
QImage greyCopyOf(const QImage &masked)
{
    QImage grey = masked.copy();
    for (int y = 0; y < grey.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            if (qAlpha(line[x]) == 0) {
                line[x] = qRgb(130, 130, 130);
                continue;
            }
            // Rec. 601 luma weights: a pure red pixel becomes grey 76 (0.299 * 255, truncated).
            const int lum = static_cast<int>(0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) +
                                             0.114 * qBlue(line[x]));
            line[x] = qRgb(lum, lum, lum);
        }
    }
    return grey;
}

} // namespace

CButtonSTEX::CButtonSTEX(QWidget *parent)
    : QPushButton(parent)
{
    // Mouse tracking delivers moves with no button held, which the hover flag needs. The
    // opaque-paint attribute fits paintEvent, because DrawBackground fills the whole rect.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetDefaultColors(FALSE);
    // The click gives the button the focus; the owner still sees clicked().
    connect(this, &QPushButton::clicked, this, [this] { setFocus(Qt::MouseFocusReason); });
}

CButtonSTEX::~CButtonSTEX() = default;

BOOL CButtonSTEX::Create(const QString &caption, DWORD style, const RECT &rc, QWidget *parent,
                         UINT id)
{
    setText(caption);
    tsr::PlaceControl(this, parent, rc, id, style);
    return TRUE;
}

void CButtonSTEX::FreeBitmaps()
{
    for (QImage &image : m_bitmaps) {
        image = QImage();
    }
    m_greyCopy = QImage();
}

DWORD CButtonSTEX::SetBitmapFiles(const QString &hover, const QString &normal,
                                  const QString &pressed, const QString &disabled)
{
    // The old bitmaps and the grey copy go first, so a call that returns early leaves the button
    // with no bitmaps at all.
    FreeBitmaps();
    QImage loaded[4] = {loadMaskedBitmap(hover), loadMaskedBitmap(normal),
                        loadMaskedBitmap(pressed), loadMaskedBitmap(disabled)};
    // Without bitmap 0 nothing is stored and 0 is still returned; GetBitmapIndex then gives -1 and
    // no bitmap is drawn.
    if (loaded[0].isNull()) {
        update();
        return 0;
    }
    for (const QImage &image : loaded) {
        if (!image.isNull() && (image.width() <= 0 || image.height() <= 0)) {
            update();
            return 1;
        }
    }
    for (int i = 0; i < 4; ++i) {
        m_bitmaps[i] = loaded[i];
    }
    // DrawBitmap prefers the grey copy in any disabled state.
    if (m_bitmaps[3].isNull()) {
        m_greyCopy = greyCopyOf(m_bitmaps[0]);
    }
    update();
    return 0;
}

DWORD CButtonSTEX::SetCaption(const QString &text, BOOL /*centreX*/, BOOL /*centreY*/, int x, int y,
                              int cx, int cy, COLORREF textColor, COLORREF textColorHover)
{
    // The application font at 12 pixels. The text moves into m_strCaption and the window text is
    // cleared; RenderImage draws the caption centred.
    m_captionFont = QApplication::font();
    m_captionFont.setPixelSize(12);
    m_strCaption = text.isNull() ? this->text() : text;
    setText(QString());
    m_rcCaption = tsr::MakeRect(x, y, x + cx, y + cy);
    m_crCaption[0] = textColor;
    m_crCaption[1] = textColorHover;
    m_bCaptionSet = true;
    update();
    return 0;
}

void CButtonSTEX::SetSelected(BOOL selected)
{
    m_bSelected = selected;
    update();
}

void CButtonSTEX::SetDefaultColors(BOOL repaint)
{
    // Only the face entries follow the palette. DrawBackground reads entries 0, 2 and 4, which are
    // all the face, so with these defaults the background does not change with state.
    const COLORREF face = tsr::RefFromColor(palette().color(QPalette::Button));
    m_crColors[0] = face;
    m_crColors[1] = 0xEFDFCF;
    m_crColors[2] = face;
    m_crColors[3] = 0xFFFFFF;
    m_crColors[4] = face;
    m_crColors[5] = 0xFFFFFF;
    m_crColors[6] = 0xEFDFCF;
    m_crColors[7] = 0xFFFFFF;
    if (repaint) {
        update();
    }
}

const QImage &CButtonSTEX::GetBitmap(int index) const
{
    // A static empty image lets an out-of-range index still return a valid reference.
    static const QImage none;
    return index >= 0 && index < 4 ? m_bitmaps[index] : none;
}

int CButtonSTEX::GetBitmapIndex() const
{
    // The checks run in order: selected, disabled, hovering, at rest. Each falls back to bitmap 0
    // when its own is missing; a disabled button without bitmap 3 gets 0, which DrawBitmap then
    // swaps for the grey copy.
    if (m_bitmaps[0].isNull()) {
        return -1;
    }
    if (m_bSelected) {
        return m_bitmaps[2].isNull() ? 0 : 2;
    }
    if (!isEnabled()) {
        return m_bitmaps[3].isNull() ? 0 : 3;
    }
    if (m_bIsHovering) {
        // While hovering the button shows bitmap 0, its hover look, or bitmap 2 while it is held
        // down.
        return (isDown() && !m_bitmaps[2].isNull()) ? 2 : 0;
    }
    return m_bitmaps[1].isNull() ? 0 : 1;
}

bool CButtonSTEX::ShowsGreyCopy() const
{
    // Follows the choice made in DrawBitmap, which also needs bitmap 0 to draw anything.
    return !isEnabled() && !m_greyCopy.isNull() && !m_bitmaps[0].isNull();
}

QImage CButtonSTEX::RenderImage(qreal devicePixelRatio) const
{
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&buffer);
    const QRect item = rect();
    // Each layer is painted over the one before it.
    DrawBackground(dc, item);
    DrawBorder(dc, item);
    if (!m_bitmaps[0].isNull()) {
        DrawBitmap(dc, item, isDown(), !isEnabled());
    }
    if (m_bCaptionSet && !m_strCaption.isEmpty()) {
        dc.setFont(m_captionFont);
        dc.setPen(Qt::black);
        dc.drawText(item, Qt::AlignCenter | Qt::TextSingleLine, m_strCaption);
    }
    // With the defaults set in this class (flat, no flat focus), the dotted rectangle is not
    // drawn.
    if (hasFocus() && (!m_bIsFlat || m_bDrawFlatFocus)) {
        dc.setPen(QPen(Qt::black, 1, Qt::DotLine));
        dc.drawRect(item.adjusted(3, 3, -4, -4));
    }
    return buffer;
}

void CButtonSTEX::DrawBackground(QPainter &dc, const QRect &rc) const
{
    COLORREF colour = m_crColors[2];
    // Hover or press wins over focus.
    if (m_bIsHovering || isDown()) {
        colour = m_crColors[0];
    } else if (hasFocus()) {
        colour = m_crColors[4];
    }
    dc.fillRect(rc, tsr::ColorFromRef(colour));
}

void CButtonSTEX::DrawBorder(QPainter &dc, const QRect &rc) const
{
    // Drawn only for a flat button with its border on, while hovered or held. Holding swaps the
    // colours so the edge looks sunk. QRect::bottom and right are the last pixel row and column,
    // so the lines stay inside rc.
    if (!m_bIsFlat || !m_bDrawBorder || !(isDown() || m_bIsHovering)) {
        return;
    }
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    const QColor topLeft = isDown() ? shadow : light;
    const QColor bottomRight = isDown() ? light : shadow;
    dc.fillRect(QRect(rc.left(), rc.top(), rc.width(), 1), topLeft);
    dc.fillRect(QRect(rc.left(), rc.top(), 1, rc.height()), topLeft);
    dc.fillRect(QRect(rc.left(), rc.bottom(), rc.width(), 1), bottomRight);
    dc.fillRect(QRect(rc.right(), rc.top(), 1, rc.height()), bottomRight);
}

void CButtonSTEX::DrawBitmap(QPainter &dc, const QRect &item, bool /*pressed*/, bool disabled) const
{
    const int index = GetBitmapIndex();
    if (index < 0) {
        return;
    }
    // While disabled, the grey copy stands in for whatever index was chosen.
    const QImage &bitmap = (disabled && !m_greyCopy.isNull()) ? m_greyCopy : m_bitmaps[index];
    // Centred: a 32-pixel bitmap on a 40-pixel button starts at x 4. A larger bitmap gets a
    // negative offset and is clipped on both sides.
    const QPoint at(item.left() + (item.width() - bitmap.width()) / 2,
                    item.top() + (item.height() - bitmap.height()) / 2);
    dc.drawImage(at, bitmap);
}

void CButtonSTEX::paintEvent(QPaintEvent * /*event*/)
{
    QPainter p(this);
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CButtonSTEX::mouseMoveEvent(QMouseEvent *event)
{
    QPushButton::mouseMoveEvent(event);
    // A drag that starts elsewhere does not start the hover look. Once hovering, moves still end
    // it when they leave the rect.
    if ((event->buttons() & Qt::LeftButton) && !m_bIsHovering) {
        return;
    }
    if (rect().contains(event->position().toPoint())) {
        // Hover starts only while a window of the application is active.
        if (!m_bIsHovering && QApplication::activeWindow() != nullptr) {
            m_bIsHovering = TRUE;
            update();
        }
    } else {
        EndHover();
    }
}

void CButtonSTEX::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    EndHover();
}

void CButtonSTEX::focusOutEvent(QFocusEvent *event)
{
    QPushButton::focusOutEvent(event);
    EndHover();
}

void CButtonSTEX::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        if (hasFocus() && parentWidget() != nullptr) {
            // The focus moves on to the next tab stop, or to the parent when there is none.
            QWidget *next = nextInFocusChain();
            // The walk stops when it comes back to this button, so a chain with no other candidate
            // leaves the focus with the parent.
            while (next != this && !((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() &&
                                     next->isVisible())) {
                next = next->nextInFocusChain();
            }
            if (next != this) {
                next->setFocus(Qt::TabFocusReason);
            } else {
                parentWidget()->setFocus(Qt::OtherFocusReason);
            }
        }
        // The hover look is cleared here rather than left for a leave event.
        EndHover();
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        // Losing activation clears hover, which matches the active-window test in mouseMoveEvent.
        EndHover();
    } else if (event->type() == QEvent::PaletteChange) {
        // Reads the face colour again from the new palette and repaints.
        SetDefaultColors(TRUE);
    }
}

void CButtonSTEX::EndHover()
{
    // Repaints only when the flag really changes.
    if (m_bIsHovering) {
        m_bIsHovering = FALSE;
        update();
    }
}
