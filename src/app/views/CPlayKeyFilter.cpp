#include "CPlayKeyFilter.h"

#include "CDlgVideo.h"
#include "CWndPicker.h"
#include "CWndPreview.h"
#include "ui_message.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <utility>

CPlayKeyFilter::CPlayKeyFilter(QObject *parent)
    : QObject(parent)
{}

CPlayKeyFilter::~CPlayKeyFilter() = default;

void CPlayKeyFilter::SetTarget(CDlgVideo *playArea)
{
    m_target = playArea;
}

CDlgVideo *CPlayKeyFilter::GetTarget() const
{
    return m_target;
}

void CPlayKeyFilter::SetEscapeHandler(std::function<void()> handler)
{
    m_escape = std::move(handler);
}

int CPlayKeyFilter::CommandForKey(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_F1:
    case Qt::Key_Home:
    case Qt::Key_End:
        return kConsumed;
    case Qt::Key_Space:
        return 1115;
    case Qt::Key_Up:
        return 5175;
    case Qt::Key_Down:
        return 5176;
    case Qt::Key_Left:
        return 1145;
    case Qt::Key_Right:
        return 1144;
    case Qt::Key_S:
        return (modifiers & Qt::ControlModifier) != 0 ? 1116 : kConsumed;
    case Qt::Key_M:
        return 1125;
    case Qt::Key_PageUp:
        return 1149;
    case Qt::Key_PageDown:
        return 1148;
    default:
        return kPassOn;
    }
}

bool CPlayKeyFilter::IsTextField(const QWidget *widget)
{
    if (widget == nullptr) {
        return false;
    }
    if (qobject_cast<const QLineEdit *>(widget) != nullptr ||
        qobject_cast<const QAbstractSpinBox *>(widget) != nullptr) {
        return true;
    }
    if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
        return combo->isEditable();
    }
    // A read-only text view takes no typing, but its arrows and page keys still scroll it.
    return qobject_cast<const QTextEdit *>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit *>(widget) != nullptr;
}

bool CPlayKeyFilter::TypingKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl+S stays the stop command everywhere; every other play key is typing or moving the
    // text cursor.
    if (key == Qt::Key_S && (modifiers & Qt::ControlModifier) != 0) {
        return false;
    }
    return key != Qt::Key_F1;
}

bool CPlayKeyFilter::ChoosesWithArrows(const QWidget *widget)
{
    return qobject_cast<const QAbstractItemView *>(widget) != nullptr ||
           qobject_cast<const CWndPreview *>(widget) != nullptr ||
           qobject_cast<const CWndPicker *>(widget) != nullptr;
}

bool CPlayKeyFilter::IsArrowKey(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

bool CPlayKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || m_target.isNull()) {
        return QObject::eventFilter(watched, event);
    }
    // Every widget of a window sees the press in turn; the window's own widget answers for all.
    if (!watched->isWidgetType()) {
        return QObject::eventFilter(watched, event);
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    // An open menu or drop-down list takes every key while it shows: the arrows move in it and
    // Escape closes it.
    if (QApplication::activePopupWidget() != nullptr) {
        return QObject::eventFilter(watched, event);
    }
    if (key->key() == Qt::Key_Escape) {
        // Another window's Escape is its own: a dialog closes, the conversion window hides. Only
        // the main window's leaves full screen or asks to quit.
        const QWidget *window = static_cast<QWidget *>(watched)->window();
        if (m_escape && window == m_target->window()) {
            m_escape();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    // A dialog's keys are its own, modal or not (the arrows choose in its lists, Space ticks its
    // boxes and presses its buttons): the conversion window open beside the playback does not
    // pause it. The main window may run modal itself.
    const QWidget *window = static_cast<QWidget *>(watched)->window();
    const QWidget *modal = QApplication::activeModalWidget();
    if (window != m_target->window() &&
        (window == modal || qobject_cast<const QDialog *>(window) != nullptr)) {
        return QObject::eventFilter(watched, event);
    }
    const int command = CommandForKey(key->key(), key->modifiers());
    if (command == kPassOn) {
        return QObject::eventFilter(watched, event);
    }
    if (IsTextField(QApplication::focusWidget()) && TypingKey(key->key(), key->modifiers())) {
        return QObject::eventFilter(watched, event);
    }
    if (IsArrowKey(key->key()) && ChoosesWithArrows(QApplication::focusWidget())) {
        return QObject::eventFilter(watched, event);
    }
    if (command != kConsumed) {
        PostMessage(m_target->hwnd(), UM_PLAY_COMMAND, static_cast<WPARAM>(command), 0);
    }
    return true;
}
