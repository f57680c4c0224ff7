#include "PortWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QRegion>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace tsr {
namespace {

QEvent::Type portMessageEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class PortMessageEvent : public QEvent {
public:
    PortMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(portMessageEventType())
        , m_message(message)
        , m_wParam(wParam)
        , m_lParam(lParam)
    {}

    UINT m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

} // namespace

PortWidget::PortWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    m_hwnd = CreatePortWindow(this, &PortWidget::postFromAnyThread,
                              &PortWidget::presentedFromAnyThread);
    // Libraries with their own copy of this class (the map library) find the widget of a window
    // id through this property.
    setProperty(kHwndProperty, QVariant::fromValue(reinterpret_cast<quintptr>(m_hwnd)));
    setAttribute(Qt::WA_OpaquePaintEvent);
    reportGeometry();
}

PortWidget::~PortWidget()
{
    // After this no procedure of the platform layer reaches the widget; messages already queued
    // go with the widget.
    DestroyPortWindow(m_hwnd);
}

void PortWidget::postFromAnyThread(void *owner, UINT message, WPARAM wParam, LPARAM lParam)
{
    QCoreApplication::postEvent(static_cast<PortWidget *>(owner),
                                new PortMessageEvent(message, wParam, lParam));
}

void PortWidget::presentedFromAnyThread(void *owner)
{
    auto *self = static_cast<PortWidget *>(owner);
    if (self->m_updateQueued.exchange(true)) {
        return;
    }
    QMetaObject::invokeMethod(
            self,
            [self] {
                self->m_updateQueued = false;
                self->update();
            },
            Qt::QueuedConnection);
}

void PortWidget::onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    emit messagePosted(message, wParam, lParam);
}

bool PortWidget::event(QEvent *event)
{
    if (event->type() == portMessageEventType()) {
        const auto *posted = static_cast<PortMessageEvent *>(event);
        onPostedMessage(posted->m_message, posted->m_wParam, posted->m_lParam);
        return true;
    }
    return QWidget::event(event);
}

void PortWidget::reportGeometry()
{
    // The client area in device pixels: pictures are drawn for it and shown 1:1.
    const qreal ratio = devicePixelRatioF();
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const auto scaled = [ratio](int value) {
        return static_cast<LONG>(std::lround(value * ratio));
    };
    const RECT rect{scaled(origin.x()), scaled(origin.y()), scaled(origin.x() + width()),
                    scaled(origin.y() + height())};
    SetPortWindowRect(m_hwnd, &rect);
}

void PortWidget::resizeEvent(QResizeEvent *event)
{
    reportGeometry();
    QWidget::resizeEvent(event);
}

void PortWidget::moveEvent(QMoveEvent *event)
{
    reportGeometry();
    QWidget::moveEvent(event);
}

void PortWidget::showEvent(QShowEvent *event)
{
    reportGeometry();
    QWidget::showEvent(event);
}

bool PortWidget::lockShownPicture(WINPORT_PICTURE *picture) const
{
    DWORD serial = 0;
    if (!LockPresentedPicture(m_hwnd, picture, &serial)) {
        return false;
    }
    if (m_forgotten && serial == m_forgottenSerial) {
        UnlockPresentedPicture(m_hwnd);
        return false;
    }
    return true;
}

void PortWidget::forgetPresentedPicture()
{
    WINPORT_PICTURE picture{};
    DWORD serial = 0;
    if (LockPresentedPicture(m_hwnd, &picture, &serial)) {
        m_forgotten = true;
        m_forgottenSerial = serial;
        UnlockPresentedPicture(m_hwnd);
    }
    update();
}

bool PortWidget::paintPresentedPicture(QPainter &painter, const QColor &surround)
{
    WINPORT_PICTURE picture{};
    if (!lockShownPicture(&picture)) {
        return false;
    }
    // Blue, green, red, unused bytes are the 32-bit 0xffRRGGBB pixels of a little-endian image.
    QImage image(picture.bits, picture.width, picture.height, picture.stride, QImage::Format_RGB32);
    const qreal ratio = devicePixelRatioF();
    image.setDevicePixelRatio(ratio);
    // The picture is made at the window's size as a rule: only what it leaves uncovered is
    // filled, so a repaint while playing does not fill the window first and then cover it.
    const QRect covered(0, 0, int(picture.width / ratio), int(picture.height / ratio));
    if (!covered.contains(rect())) {
        for (const QRect &part : QRegion(rect()).subtracted(QRegion(covered))) {
            painter.fillRect(part, surround);
        }
    }
    // In bands: Qt's raster engine hands a blit through a shaped clip (a window with a mask)
    // of more than about a hundred rows to its worker threads and waits for them, and while the
    // channels keep the processors busy that wait stalls the user interface. A band of at most
    // 64 rows is blitted on this thread.
    constexpr int kBandRows = 64;
    for (int top = 0; top < picture.height; top += kBandRows) {
        const int rows = std::min(kBandRows, picture.height - top);
        painter.drawImage(QPointF(0, top / ratio), image, QRectF(0, top, picture.width, rows));
    }
    UnlockPresentedPicture(m_hwnd);
    return true;
}

void PortWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!paintPresentedPicture(painter)) {
        painter.fillRect(rect(), Qt::black);
    }
}

QImage PortWidget::presentedPicture() const
{
    WINPORT_PICTURE picture{};
    if (!lockShownPicture(&picture)) {
        return {};
    }
    QImage copy = QImage(picture.bits, picture.width, picture.height, picture.stride,
                         QImage::Format_RGB32)
                          .copy();
    UnlockPresentedPicture(m_hwnd);
    return copy;
}

} // namespace tsr
