/*
 * Draws an image button from four pictures and four caption colours, indexed by the look
 * GetStateIndex picks. Mouse tracking lets mouseMoveEvent keep the hover flag, and leaveEvent
 * clears it; every change of that flag repaints at once. RenderImage draws the face and the
 * caption into a buffer that paintEvent copies.
 */
#include "CCxMorvelButton.h"

#include "CCxButton.h"
#include "draw_functions.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

CCxMorvelButton::CCxMorvelButton(QWidget *parent)
    : QPushButton(parent)
{
    for (auto &image : m_pImages) {
        image.reset(CreateImgObject(1));
    }
    m_font = QApplication::font();
    m_font.setPixelSize(12);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CCxMorvelButton::~CCxMorvelButton() = default;

BOOL CCxMorvelButton::Create(const QString &caption, DWORD style, const RECT &rc, QWidget *parent,
                             UINT id)
{
    setText(caption);
    tsr::PlaceControl(this, parent, rc, id, style);
    return TRUE;
}

void CCxMorvelButton::SetImages(const QString &normal, const QString &active)
{
    m_pImages[0]->LoadFile(normal);
    m_pImages[3]->LoadFile(normal);
    m_pImages[1]->LoadFile(active);
    m_pImages[2]->LoadFile(active);
    update();
}

void CCxMorvelButton::SetText(const QString &text)
{
    m_strCaption = text;
    update();
}

void CCxMorvelButton::SetTextColors(COLORREF normal, COLORREF active)
{
    m_crText[0] = normal;
    m_crText[3] = normal;
    m_crText[1] = active;
    m_crText[2] = active;
    update();
}

void CCxMorvelButton::SetTextLeft(int x)
{
    m_nTextLeft = x;
    update();
}

void CCxMorvelButton::SetTextTop(int y)
{
    m_nTextTop = y;
    update();
}

void CCxMorvelButton::SetTextFont(int height, int weight)
{
    // The height is at least 1 pixel and the weight is kept in 1..1000. Without a caption nothing
    // repaints, since the font is only used for it.
    m_font.setPixelSize(std::max(1, height));
    m_font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    if (!m_strCaption.isEmpty()) {
        update();
    }
}

void CCxMorvelButton::SetChecked(BOOL on)
{
    m_bChecked = on;
    // repaint rather than update, so the checked look is drawn before the call returns.
    repaint();
}

int CCxMorvelButton::GetStateIndex() const
{
    // The active look wins over the disabled one: a checked or hovered disabled button still shows
    // picture 1.
    if (m_bChecked || isDown() || m_bHover) {
        return 1;
    }
    if (!isEnabled()) {
        return 3;
    }
    return 0;
}

const CImgBase *CCxMorvelButton::GetImage(int index) const
{
    return index >= 0 && index < 4 ? m_pImages[index].get() : nullptr;
}

COLORREF CCxMorvelButton::GetTextColor(int index) const
{
    return index >= 0 && index < 4 ? m_crText[index] : 0;
}

QImage CCxMorvelButton::RenderImage(qreal devicePixelRatio) const
{
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&buffer);
    const int index = GetStateIndex();
    const QRect client = rect();
    tsr::DrawButtonFace(dc, client, m_pImages[index].get(), index == 1);
    if (!m_strCaption.isEmpty()) {
        dc.setFont(m_font);
        dc.setPen(tsr::ColorFromRef(m_crText[index]));
        // The caption drawn is m_strCaption, set by SetText. With a left edge, the box runs from
        // there to the right edge and from the top (0 when below 1) to the bottom, with the text
        // centred vertically. On an 80 x 24 button, left 10 and top 4 give the box (10, 4, 70,
        // 20).
        if (m_nTextLeft == -1) {
            dc.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, m_strCaption);
        } else {
            const int top = m_nTextTop < 1 ? 0 : m_nTextTop;
            const QRect box(m_nTextLeft, top, client.right() + 1 - m_nTextLeft,
                            client.bottom() + 1 - top);
            dc.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_strCaption);
        }
    }
    return buffer;
}

void CCxMorvelButton::paintEvent(QPaintEvent * /*event*/)
{
    QPainter p(this);
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CCxMorvelButton::mouseMoveEvent(QMouseEvent *event)
{
    QPushButton::mouseMoveEvent(event);
    // While the left button is held, the hover flag is left unchanged.
    if (event->buttons() & Qt::LeftButton) {
        return;
    }
    const bool inside = rect().contains(event->position().toPoint());
    // Only a change repaints: hover goes off when the cursor is outside and on when it was off.
    if (m_bHover && !inside) {
        m_bHover = FALSE;
    } else if (!m_bHover) {
        m_bHover = TRUE;
    } else {
        return;
    }
    repaint();
}

void CCxMorvelButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    // The cursor left while no button was held: the hover look ends.
    if (m_bHover && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        m_bHover = FALSE;
        repaint();
    }
}
