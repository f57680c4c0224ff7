/*
 * Frames the map window: a light rounded fill with a grey outline, plus an inner platform widget
 * with control id kInnerId that covers the interior. The inner widget shows a picture presented to
 * it, or the frame's background colour until one arrives. Each resize re-places the inner widget
 * and rounds the window region. Both resizes and moves run the optional moved hook.
 */
#include "CWndFrame.h"

#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QPainter>

#include <algorithm>

namespace {

// The map library's host window: until the library presents a picture (or when there is no
// map at all) it shows the frame's own light colour, not a black hole.
class FrameInner : public tsr::PortWidget {
public:
    explicit FrameInner(QWidget *parent)
        : tsr::PortWidget(parent)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter dc(this);
        const QColor back = tsr::ColorFromRef(CWndFrame::kBackColour);
        if (!paintPresentedPicture(dc, back)) {
            dc.fillRect(rect(), back);
        }
    }
};

} // namespace

CWndFrame::CWndFrame(QWidget *parent)
    : QWidget(parent)
{
    // Paint fills every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_pInner = new FrameInner(this);
    tsr::SetDlgCtrlID(m_pInner, static_cast<int>(kInnerId));
    // Stays empty until the first resize places it.
    m_pInner->setGeometry(0, 0, 0, 0);
    m_pInner->show();
}

CWndFrame::~CWndFrame() = default;

BOOL CWndFrame::Create(const RECT &rc, QWidget *parent, UINT id, DWORD style)
{
    tsr::PlaceControl(this, parent, rc, id, style);
    return TRUE;
}

HWND CWndFrame::GetInnerHwnd() const
{
    return m_pInner != nullptr ? m_pInner->hwnd() : nullptr;
}

void CWndFrame::Paint(QPainter &dc)
{
    const RECT client = tsr::MakeRect(0, 0, width(), height());
    FillSolidRect(&dc, &client, kBackColour);
    DrawRoundRect(&dc, 0, 0, width() - 1, height() - 1, 8, 8, kOutlineColour);
}

QImage CWndFrame::RenderImage(qreal devicePixelRatio)
{
    // The image is sized in device pixels but drawn in logical ones, so Paint needs no scaling.
    QImage image(size() * devicePixelRatio, QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::white);
    QPainter dc(&image);
    Paint(dc);
    return image;
}

void CWndFrame::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    Paint(dc);
}

void CWndFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // One pixel in from the corner and 4 px smaller than the frame. The max keeps the size at zero
    // for frames under 4 px.
    m_pInner->setGeometry(1, 1, std::max(0, width() - 4), std::max(0, height() - 4));
    SetClientRoundRgn(this, 5, 5);
    // The hook is optional; an empty function is skipped.
    if (m_movedHook) {
        m_movedHook();
    }
}

void CWndFrame::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_movedHook) {
        m_movedHook();
    }
}
