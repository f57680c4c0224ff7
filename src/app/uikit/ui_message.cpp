/*
 * Posts the program's private messages as Qt events, or as platform window messages when the
 * receiver carries a window id property, and keeps dialog control ids in a widget property so
 * GetDlgItem can find a control by id. UiMessageEvent carries the message, wParam and lParam; its
 * event type is registered once and shared by every posted message.
 */
#include "ui_message.h"

#include "PortWidget.h"
#include "ui_color.h"

#include <QCoreApplication>
#include <QObject>
#include <QVariant>
#include <QWidget>

namespace tsr {
namespace {

constexpr const char *kCtrlIdProperty = "tsrDlgCtrlId";
constexpr DWORD kVisibleStyle = 0x10000000; // WS_VISIBLE

} // namespace

UiMessageEvent::UiMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
    : QEvent(EventType())
    , m_message(message)
    , m_wParam(wParam)
    , m_lParam(lParam)
{}

QEvent::Type UiMessageEvent::EventType()
{
    // The function-local static registers the type on first use only, so every event and every
    // receiver's type check see the same value.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool PostUiMessage(QObject *receiver, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (receiver == nullptr) {
        return false;
    }
    // postEvent takes ownership of the event and deletes it after delivery.
    QCoreApplication::postEvent(receiver, new UiMessageEvent(message, wParam, lParam));
    return true;
}

bool PostToWindow(QObject *receiver, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (receiver == nullptr) {
        return false;
    }
    const QVariant hwnd = receiver->property(PortWidget::kHwndProperty);
    // A receiver with a window id goes through PostMessage; any other falls back to the Qt event
    // queue.
    if (hwnd.isValid()) {
        return PostMessage(reinterpret_cast<HWND>(hwnd.value<quintptr>()), message, wParam,
                           lParam) != FALSE;
    }
    return PostUiMessage(receiver, message, wParam, lParam);
}

void SetDlgCtrlID(QWidget *widget, int id)
{
    if (widget != nullptr) {
        widget->setProperty(kCtrlIdProperty, id);
    }
}

void PlaceControl(QWidget *control, QWidget *parent, const RECT &rc, UINT id, DWORD style)
{
    control->setParent(parent);
    control->setGeometry(ToQRect(rc));
    SetDlgCtrlID(control, static_cast<int>(id));
    control->setVisible((style & kVisibleStyle) != 0);
}

int GetDlgCtrlID(const QWidget *widget)
{
    if (widget == nullptr) {
        return 0;
    }
    // toInt gives 0 for a missing property, so every control without an id reads 0.
    return widget->property(kCtrlIdProperty).toInt();
}

QWidget *GetDlgItem(const QWidget *parent, int id)
{
    if (parent == nullptr) {
        return nullptr;
    }
    const QList<QWidget *> children = parent->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (GetDlgCtrlID(child) == id) {
            return child;
        }
    }
    return nullptr;
}

} // namespace tsr
