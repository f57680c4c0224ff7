/*
 * Draws the selected vehicle's information bubble. setHtml lays the rich text out in a
 * QTextDocument and sizes the widget to the text plus padding and the pointer's height. placeAt
 * moves the widget so the pointer's tip lands on an anchor and records where along the bottom that
 * tip falls. paintEvent draws the rounded box joined to the pointer, then the text inside the
 * padding. setHtml has to run before placeAt, because the placement uses the widget's current
 * size.
 */
#include "MapPopup.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>

namespace tsr::map {

MapPopup::MapPopup(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("orvenil_popup"));
    // The corners outside the rounded box and the area around the pointer stay unpainted, so the
    // map shows through them.
    setAttribute(Qt::WA_TranslucentBackground);
    // The program marks its labels with class "b".
    m_document.setDefaultStyleSheet(QStringLiteral(".b { font-weight: bold; color: #30343a; }"));
    m_document.setDocumentMargin(0);
    QFont font = this->font();
    font.setPixelSize(12);
    m_document.setDefaultFont(font);
    hide();
}

void MapPopup::setHtml(const QString &html)
{
    // Only an unchanged, non-empty text keeps its layout; an empty text is laid out again on every
    // call.
    if (html == m_html && !m_html.isEmpty()) {
        return;
    }
    m_html = html;
    // A text width of -1 lays the text out unwrapped, so idealWidth reports the natural width of
    // its longest line.
    m_document.setTextWidth(-1);
    m_document.setHtml(html);
    // Long lines wrap at a readable width.
    constexpr qreal kMaxTextWidth = 320;
    if (m_document.idealWidth() > kMaxTextWidth) {
        m_document.setTextWidth(kMaxTextWidth);
    }
    const QSizeF text = m_document.size();
    // For example, a text of 200 x 40 gives a widget of 216 x 65: 8 pixels of padding on each side
    // plus 9 rows for the pointer.
    resize(int(std::ceil(text.width())) + 2 * kPadding,
           int(std::ceil(text.height())) + 2 * kPadding + kPointer);
    update();
}

void MapPopup::placeAt(QPoint anchor)
{
    int x = anchor.x() - width() / 2;
    int y = anchor.y() - height();
    if (parentWidget() != nullptr) {
        // The max keeps clamp's upper bound at or above its lower bound when the bubble is wider
        // than the parent; such a bubble is pinned 2 pixels from the left edge.
        x = std::clamp(x, 2, std::max(2, parentWidget()->width() - width() - 2));
        y = std::max(y, 2);
    }
    move(x, y);
    // The tip's offset from the bubble's left edge; it differs from half the width once clamping
    // has moved the bubble.
    m_pointerX = anchor.x() - x;
    update();
}

void MapPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0.5, 0.5, width() - 1.0, height() - kPointer - 1.0);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    // The pointer points at the marker, wherever the bubble had to move to stay inside.
    const qreal cx = std::clamp<qreal>(m_pointerX, kPointer + 6, width() - kPointer - 6);
    QPainterPath pointer;
    pointer.moveTo(cx - kPointer, box.bottom() - 1);
    pointer.lineTo(cx, height() - 0.5);
    pointer.lineTo(cx + kPointer, box.bottom() - 1);
    pointer.closeSubpath();
    // The union gives one outline, so no border is drawn between the box and the pointer.
    path = path.united(pointer);
    painter.setPen(QPen(QColor(0x8a, 0x90, 0x99), 1));
    painter.setBrush(QColor(255, 255, 255, 245));
    painter.drawPath(path);

    // The offset matches the padding that setHtml added to the widget's size.
    painter.translate(kPadding, kPadding);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, QColor(0x20, 0x22, 0x26));
    m_document.documentLayout()->draw(&painter, context);
}

} // namespace tsr::map
