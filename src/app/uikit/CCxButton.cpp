/*
 * Draws a skinned button from four picture objects chosen by GetPictureIndex, with a caption whose
 * text, font, colour and position depend on state and settings. Each paint renders DrawItem into
 * an image. DrawItem is the virtual step a subclass replaces; DrawFaceAndText does the work and,
 * through tsr::DrawButtonFace, falls back to a plain tinted face when a picture did not load.
 * Hover is tracked from mouse moves and leave events and reported to the OnMouseEnter and
 * OnMouseLeave hooks.
 */
#include "CCxButton.h"

#include "CGlobalFont.h"
#include "CPathManager.h"
#include "draw_functions.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

CCxButton::CCxButton(QWidget *parent)
    : QPushButton(parent)
{
    // Every slot holds an object from the start, so the drawing code uses m_pImages without a null
    // check; SetImages only loads into them.
    for (auto &image : m_pImages) {
        image.reset(CreateImgObject(1));
    }
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CCxButton::~CCxButton() = default;

BOOL CCxButton::Create(const QString &caption, DWORD style, const RECT &rc, QWidget *parent,
                       UINT id)
{
    setText(caption);
    tsr::PlaceControl(this, parent, rc, id, style);
    return TRUE;
}

void CCxButton::SetImages(const QString &normal, const QString &pressed, const QString &hover,
                          const QString &disabled)
{
    // The given set needs both names; hover falls back to pressed and disabled to normal.
    // Otherwise the theme's pictures load, with one file serving both hover and pressed.
    if (!normal.isEmpty() && !pressed.isEmpty()) {
        m_pImages[0]->LoadFile(normal);
        m_pImages[2]->LoadFile(pressed);
        m_pImages[1]->LoadFile(hover.isEmpty() ? pressed : hover);
        m_pImages[3]->LoadFile(disabled.isEmpty() ? normal : disabled);
    } else {
        const QString folder = CPathManager::GetThemeFolder();
        m_pImages[0]->LoadFile(folder + QStringLiteral("btn_bk.jpg"));
        m_pImages[3]->LoadFile(folder + QStringLiteral("btn_bk_unenable.jpg"));
        m_pImages[1]->LoadFile(folder + QStringLiteral("btn_bk_over.jpg"));
        m_pImages[2]->LoadFile(folder + QStringLiteral("btn_bk_over.jpg"));
    }
    // A missing picture must not shrink the button to nothing: it keeps the size its owner
    // gave it and stays usable.
    if (m_pImages[0]->IsValid()) {
        resize(static_cast<int>(m_pImages[0]->GetWidth()),
               static_cast<int>(m_pImages[0]->GetHeight()));
    }
    update();
}

void CCxButton::SetCaption(const QString &text)
{
    m_strCaption = text;
    // A single blank counts as empty too, so a caption of " " puts the alternate caption into the
    // window text.
    const bool blank = m_strCaption.isEmpty() || m_strCaption == QStringLiteral(" ");
    setText(blank ? m_strAltCaption : m_strCaption);
    update();
}

void CCxButton::SetAltCaption(const QString &text)
{
    m_strAltCaption = text;
    update();
}

QString CCxButton::GetDrawText(int index) const
{
    // Example: with caption "Play" and alternate "Pause", the button draws "Pause" while hovered,
    // pressed or selected, and "Play" otherwise.
    if (!m_strAltCaption.isEmpty() && (m_bSelected || index == 1 || index == 2)) {
        return m_strAltCaption;
    }
    return m_strCaption;
}

void CCxButton::SetTextPos(int x, int y)
{
    m_nTextX = x;
    m_nTextY = y;
    update();
}

void CCxButton::SetSelected(BOOL selected)
{
    m_bSelected = selected;
    update();
}

void CCxButton::SetTextColors(COLORREF normal, COLORREF active, COLORREF disabled)
{
    m_crTextNormal = normal;
    m_crTextActive = active;
    m_crTextDisabled = disabled;
    update();
}

void CCxButton::SetBold(BOOL bold)
{
    m_bBold = bold;
    update();
}

void CCxButton::SetOwnFont(const QFont &font)
{
    m_pFont = std::make_unique<QFont>(font);
    update();
}

void CCxButton::OnMouseEnter()
{}

void CCxButton::OnMouseLeave()
{}

int CCxButton::GetPictureIndex() const
{
    const bool pressed = isDown();
    // A selected button shows picture 2, or 1 while hovered and not held. Otherwise pressing beats
    // hover, and hover beats disabled.
    if (m_bSelected) {
        return (!pressed && m_bHover) ? 1 : 2;
    }
    if (pressed) {
        return 2;
    }
    if (m_bHover) {
        return 1;
    }
    if (!isEnabled()) {
        return 3;
    }
    return 0;
}

const CImgBase *CCxButton::GetImage(int index) const
{
    if (index < 0 || index > 3) {
        return nullptr;
    }
    return m_pImages[index].get();
}

QPoint CCxButton::TextOrigin(const QSize &client, const QSize &text) const
{
    // -1 centres on that axis: a 40 x 14 text on a 100 x 30 button starts at (30, 8).
    const int x = m_nTextX == -1 ? client.width() / 2 - text.width() / 2 : m_nTextX;
    const int y = m_nTextY == -1 ? client.height() / 2 - text.height() / 2 : m_nTextY;
    return QPoint(x, y);
}

QImage CCxButton::RenderImage(qreal devicePixelRatio) const
{
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&buffer);
    DrawItem(dc, GetPictureIndex());
    return buffer;
}

void CCxButton::DrawItem(QPainter &dc, int index) const
{
    DrawFaceAndText(dc, index, GetDrawText(index));
}

void CCxButton::DrawFaceAndText(QPainter &dc, int index, const QString &text) const
{
    const QRect client = rect();
    // Pictures 1 and 2 get the tinted fallback face.
    tsr::DrawButtonFace(dc, client, m_pImages[index].get(), index != 0 && index != 3);
    if (text.isEmpty()) {
        return;
    }
    // Bold takes the shared bold font even when an own font is set.
    QFont font = CGlobalFont::Global().GetNormalFont();
    if (m_bBold) {
        font = CGlobalFont::Global().GetBoldFont();
    } else if (m_pFont) {
        font = *m_pFont;
    }
    // Picture 0 uses the normal colour, 3 the disabled one, and 1 and 2 the active one.
    COLORREF colour = m_crTextActive;
    if (index == 0) {
        colour = m_crTextNormal;
    } else if (index == 3) {
        colour = m_crTextDisabled;
    }
    dc.setFont(font);
    dc.setPen(tsr::ColorFromRef(colour));
    const QFontMetrics metrics(font);
    const QSize textSize(metrics.horizontalAdvance(text), metrics.height());
    const QPoint origin = TextOrigin(client.size(), textSize);
    // drawText takes a baseline, so the ascent is added to the top; the text sits one pixel above
    // TextOrigin.
    dc.drawText(QPoint(origin.x(), origin.y() - 1 + metrics.ascent()), text);
}

void CCxButton::paintEvent(QPaintEvent * /*event*/)
{
    QPainter p(this);
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CCxButton::mouseMoveEvent(QMouseEvent *event)
{
    QPushButton::mouseMoveEvent(event);
    // While the left button is held nothing changes, so pressing and dragging keeps the current
    // look.
    if (event->buttons() & Qt::LeftButton) {
        return;
    }
    // The first move starts hover without a rect test. repaint draws at once, before the hook
    // runs.
    if (!m_bHover) {
        m_bHover = TRUE;
        repaint();
        OnMouseEnter();
    } else if (!rect().contains(event->position().toPoint())) {
        EndHover();
    }
}

void CCxButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    EndHover();
}

void CCxButton::EndHover()
{
    if (!m_bHover) {
        return;
    }
    // The hook runs while IsHovering is still TRUE.
    OnMouseLeave();
    m_bHover = FALSE;
    repaint();
}

namespace tsr {

void DrawButtonFace(QPainter &dc, const QRect &client, CImgBase *image, bool active)
{
    // image must not be null; CCxButton passes one of its slots, which are always filled.
    if (image->IsValid()) {
        image->Draw(&dc, 0, 0, client.width(), client.height(), 0);
        return;
    }
    dc.fillRect(client, ColorFromRef(active ? RGB(222, 233, 248) : RGB(240, 242, 245)));
    dc.setPen(ColorFromRef(RGB(150, 160, 175)));
    dc.drawRect(client.adjusted(0, 0, -1, -1));
}

} // namespace tsr
