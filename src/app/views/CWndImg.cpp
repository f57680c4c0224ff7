/*
 * Shows one picture with optional centred white text, and posts platform messages to windows
 * chosen by the owner on mouse clicks. SetImageFile reads the file once into m_image. RenderImage
 * composes a black background, the stretched picture and the text into a buffer, which paintEvent
 * copies onto the window. Each notification carries m_nID as wParam.
 */
#include "CWndImg.h"

#include "draw_helpers.h"
#include "utilities.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

CWndImg::CWndImg(QWidget *parent)
    : tsr::PortWidget(parent)
    , m_font(CreateSysFont(12, 400))
{}

CWndImg::~CWndImg() = default;

BOOL CWndImg::SetImageFile(const QString &path)
{
    // Only existence is checked: a file that exists but does not load still answers TRUE and
    // leaves m_image null, which renders black.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return FALSE;
    }
    m_strImagePath = path;
    m_image = LoadBitmapFile(path);
    update();
    return TRUE;
}

BOOL CWndImg::SetImageFile(const WCHAR *path)
{
    return SetImageFile(tsr::fromWide(path));
}

void CWndImg::ClearImage()
{
    m_strImagePath.clear();
    m_image = QImage();
    update();
}

void CWndImg::SetText(const QString &text)
{
    // Setting the same text again skips the repaint.
    if (text == m_strText) {
        return;
    }
    m_strText = text;
    update();
}

QImage CWndImg::RenderImage(const QSize &size) const
{
    QImage buffer(size, QImage::Format_RGB32);
    buffer.fill(Qt::black);
    QPainter dc(&buffer);
    if (!m_strImagePath.isEmpty() && !m_image.isNull()) {
        // Nearest-neighbour stretch, as the window always drew its pictures.
        dc.setRenderHint(QPainter::SmoothPixmapTransform, false);
        dc.drawImage(QRect(QPoint(0, 0), size), m_image);
    }
    if (!m_strText.isEmpty()) {
        dc.setFont(m_font);
        dc.setPen(Qt::white);
        dc.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, m_strText);
    }
    return buffer;
}

void CWndImg::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.drawImage(0, 0, RenderImage(size()));
}

// Posted, not sent, so the click handler returns before the target reacts.
void CWndImg::Notify(HWND window, UINT message) const
{
    if (window != nullptr && message != 0) {
        PostMessage(window, message, static_cast<WPARAM>(m_nID), 0);
    }
}

void CWndImg::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        Notify(m_hClickWnd, m_nClickMsg);
    } else if (event->button() == Qt::RightButton) {
        Notify(m_hRClickWnd, m_nRClickMsg);
    }
    // Presses of every button are accepted, so none reach the parent widget.
    event->accept();
}

void CWndImg::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        Notify(m_hDblClkWnd, m_nDblClkMsg);
    }
    event->accept();
}
