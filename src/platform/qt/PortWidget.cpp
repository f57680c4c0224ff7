#include "PortWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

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

// The pictures presented to the windows reach the user-interface thread in batches. The channels
// of a mosaic show their pictures of one moment within a few milliseconds of each other, each
// from its own thread; the first present of a batch queues one call, which waits a little for
// the rest and then asks every window with a new picture to repaint, so that one repaint and one
// flush to the screen carry them all instead of one wake-up, repaint and flush for every picture
// or two.
class PresentBatch final : public QObject {
public:
    // How long a batch waits for the presents of the same moment: well within a picture's time
    // at any recording's rate, and unseen beside it.
    static constexpr std::chrono::milliseconds kGather{4};

    // The one batch of the application, made with the first window; user-interface thread only.
    static PresentBatch *instance()
    {
        if (s_batch == nullptr) {
            s_batch = new PresentBatch(QCoreApplication::instance());
        }
        return s_batch;
    }

    // The batch if the application still has it.
    static PresentBatch *existing() { return s_batch; }

    void add(PortWidget *widget) { m_widgets.push_back(widget); }

    void remove(PortWidget *widget) { std::erase(m_widgets, widget); }

    // Any thread.
    void presented(PortWidget *widget)
    {
        widget->m_presentPending.store(true);
        if (m_queued.exchange(true)) {
            return;
        }
        QMetaObject::invokeMethod(&m_gather, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }

private:
    explicit PresentBatch(QObject *parent)
        : QObject(parent)
    {
        m_gather.setSingleShot(true);
        m_gather.setTimerType(Qt::PreciseTimer);
        m_gather.setInterval(kGather);
        connect(&m_gather, &QTimer::timeout, this, &PresentBatch::repaint);
    }

    void repaint()
    {
        // Cleared first: a present from now on queues the next batch, and one that came before
        // is seen below.
        m_queued.store(false);
        for (PortWidget *widget : m_widgets) {
            if (widget->m_presentPending.exchange(false)) {
                widget->update();
            }
        }
    }

    static inline QPointer<PresentBatch> s_batch;

    QTimer m_gather;
    std::vector<PortWidget *> m_widgets;
    std::atomic<bool> m_queued{false};
};

PortWidget::PortWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_batch(PresentBatch::instance())
{
    m_batch->add(this);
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
    if (PresentBatch *batch = PresentBatch::existing()) {
        batch->remove(this);
    }
    // After this no procedure of the platform layer reaches the widget; messages already queued
    // go with the widget.
    DestroyPortWindow(m_hwnd);
}

void PortWidget::postFromAnyThread(void *owner, UINT message, WPARAM wParam, LPARAM lParam)
{
    QCoreApplication::postEvent(static_cast<PortWidget *>(owner),
                                new PortMessageEvent(message, wParam, lParam));
}

bool PortWidget::PostedMessageOf(const QEvent *event, UINT *message)
{
    if (event == nullptr || event->type() != portMessageEventType()) {
        return false;
    }
    if (message != nullptr) {
        *message = static_cast<const PortMessageEvent *>(event)->m_message;
    }
    return true;
}

void PortWidget::presentedFromAnyThread(void *owner)
{
    auto *self = static_cast<PortWidget *>(owner);
    self->m_batch->presented(self);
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

bool PortWidget::hasPresentedPicture() const
{
    WINPORT_PICTURE picture{};
    if (!lockShownPicture(&picture)) {
        return false;
    }
    UnlockPresentedPicture(m_hwnd);
    return true;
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
