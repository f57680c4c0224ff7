/*
 * Paints and drives a popup's themed bar. It draws the theme's gradient and, on a title bar, the
 * parent's window title. It rounds the outer corners with a mask unless the theme is flat. While
 * the left button is held, it moves the top-level window by the mouse movement. SetBottomBar must
 * come before Create, since only a title bar gets a close button, whose click closes the parent
 * widget. Painting goes through RenderImage into an off-screen buffer.
 */
#include "CWndPopoTitle.h"

#include "CCxButton.h"
#include "CGlobalFont.h"
#include "CPathManager.h"
#include "draw_functions.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

CWndPopoTitle::CWndPopoTitle(QWidget *parent)
    : QWidget(parent)
{
    // Qt skips erasing the background, since every paint draws the whole rendered image over the
    // bar.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CWndPopoTitle::~CWndPopoTitle() = default;

void CWndPopoTitle::SetBottomBar(BOOL bottom)
{
    m_bBottomBar = bottom;
}

BOOL CWndPopoTitle::Create(const RECT &rc, QWidget *parent, UINT id)
{
    setParent(parent);
    tsr::SetDlgCtrlID(this, static_cast<int>(id));
    // The null check means a second Create reuses the existing button instead of making another.
    if (!m_bBottomBar && m_pBtnClose == nullptr) {
        m_pBtnClose = new CCxButton(this);
        if (!m_pBtnClose->Create(QString(), 0x10000000, tsr::MakeRect(0, 0, 0, 0), this,
                                 kCloseButtonId)) {
            return FALSE;
        }
        const QString folder = CPathManager::GetThemeFolder();
        m_pBtnClose->SetImages(folder + QStringLiteral("dlg_btn_exit.jpg"),
                               folder + QStringLiteral("dlg_btn_exit_over.jpg"));
        connect(m_pBtnClose, &QPushButton::clicked, this, &CWndPopoTitle::OnClose);
    }
    setGeometry(tsr::ToQRect(rc));
    show();
    return TRUE;
}

void CWndPopoTitle::OnClose()
{
    // The popup takes the close as a cancel, as for the Esc key.
    if (QWidget *popup = parentWidget()) {
        popup->close();
    }
}

void CWndPopoTitle::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    if (m_pBtnClose != nullptr) {
        // The close button sits 5 pixels from the right edge and 4 from the top: a 400-wide bar
        // with a 20-wide button puts it at x 375.
        m_pBtnClose->move(w - m_pBtnClose->width() - 5, 4);
    }
    if (CPathManager::Global().IsFlatDesign()) {
        clearMask();
    } else if (m_bBottomBar) {
        // Only the outer corners are round: the other half of the shape lies outside the bar.
        setMask(tsr::RoundRectRegion(0, -6, w + 1, h + 1, 6, 6));
    } else {
        // The shape reaches 6 pixels below the bar, so only the top corners show rounded.
        setMask(tsr::RoundRectRegion(0, 0, w + 1, h + 6, 6, 6));
    }
}

QImage CWndPopoTitle::RenderImage(qreal devicePixelRatio) const
{
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&buffer);
    const RECT rc = tsr::FromQRect(rect());
    const CPathManager &theme = CPathManager::Global();
    theme.PaintBarBackground(&dc, rc, m_bBottomBar);
    const QWidget *popup = parentWidget();
    if (!m_bBottomBar && popup != nullptr && !popup->windowTitle().isEmpty()) {
        dc.setFont(CGlobalFont::Global().GetNormalFont());
        dc.setPen(tsr::ColorFromRef(theme.GetTitleTextColor()));
        // The title runs from 10 pixels in to 100 pixels short of the right edge, leaving room for
        // the close button: a 400-wide bar gives 290 pixels of text.
        const QRect textRect(rc.left + 10, rc.top + 4, (rc.right - 100) - (rc.left + 10), 22);
        dc.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    popup->windowTitle());
    }
    return buffer;
}

void CWndPopoTitle::paintEvent(QPaintEvent * /*event*/)
{
    QPainter p(this);
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CWndPopoTitle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_bDragging) {
        m_bDragging = TRUE;
        // Global coordinates are used because the bar moves under the cursor; widget-local
        // positions would shift with each step.
        m_ptLast = event->globalPosition().toPoint();
    }
    // The bar handles its own mouse; the popup below must not start a second drag.
    event->accept();
}

void CWndPopoTitle::mouseMoveEvent(QMouseEvent *event)
{
    // Motion with other buttons or modifiers is ignored, but the drag stays open until the left
    // button is released.
    if (m_bDragging && event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        DragStep(event->globalPosition().toPoint());
    }
    event->accept();
}

void CWndPopoTitle::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_bDragging && event->button() == Qt::LeftButton) {
        // A last step on release catches movement since the final move event; then the drag ends
        // and the bar takes focus.
        DragStep(event->globalPosition().toPoint());
        m_bDragging = FALSE;
        setFocus(Qt::MouseFocusReason);
    }
    event->accept();
}

void CWndPopoTitle::DragStep(const QPoint &cursor)
{
    // The cursor is kept on the screen's work area during a drag, so the popup follows it only
    // that far.
    QPoint globalPos = cursor;
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableVirtualGeometry();
        globalPos.setX(std::clamp(globalPos.x(), area.left(), area.right()));
        globalPos.setY(std::clamp(globalPos.y(), area.top(), area.bottom()));
    }
    QWidget *popup = window();
    // window() is the bar itself only when the bar has no popup around it, and then nothing is
    // moved.
    if (popup != nullptr && popup != this) {
        // Measured from the last clamped point, so movement beyond the work area is not built up.
        // With the area's right edge at 1919, the cursor going 1910 → 1950 moves the popup 9, and
        // going back to 1900 moves it -19.
        const QPoint delta = globalPos - m_ptLast;
        if (!delta.isNull()) {
            popup->move(popup->pos() + delta);
        }
    }
    m_ptLast = globalPos;
}
