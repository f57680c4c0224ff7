/*
 * Draws a keyboard focus ring from four thin child widgets of the window: the top, bottom, left
 * and right edges around the focused control. An application-wide event filter does three jobs. It
 * switches between keyboard mode, entered on a key press in the window, and mouse mode, entered on
 * a mouse press anywhere. It turns Return or Enter on a focused button into a click. It re-places
 * the ring when its control or an ancestor moves, resizes, shows or hides. Focus changes from
 * QApplication choose the new target in OnFocusChanged, and Place sets the edges.
 */
#include "FocusRing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace tsr {

namespace {

// Strong against the light pages and the dark title and control bars alike.
const QColor kRingColour(0xff, 0x8c, 0x00);

} // namespace

// The window is the QObject parent, so the ring is deleted with its window.
FocusRing::FocusRing(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    // The edges ignore the mouse and never take focus, so they can lie over controls without
    // taking clicks or focus; they stay hidden until Place shows them.
    for (QWidget *&edge : m_edges) {
        edge = new QWidget(window);
        edge->setObjectName(QStringLiteral("focusRingEdge"));
        edge->setAttribute(Qt::WA_TransparentForMouseEvents);
        edge->setFocusPolicy(Qt::NoFocus);
        edge->setAutoFillBackground(true);
        QPalette palette = edge->palette();
        palette.setColor(QPalette::Window, kRingColour);
        edge->setPalette(palette);
        edge->hide();
    }
    // Installed on the application, the filter sees the events of every object, including other
    // windows; InWindow limits the key handling to this window.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { OnFocusChanged(now); });
}

FocusRing::~FocusRing()
{
    qApp->removeEventFilter(this);
}

void FocusRing::ShowNow()
{
    m_keyboard = true;
    OnFocusChanged(m_window->focusWidget());
}

QRect FocusRing::GetShownRect() const
{
    if (m_target.isNull() || !m_edges[0]->isVisible()) {
        return {};
    }
    // The top and bottom edges span the full ring width, so their union is the whole ring.
    return m_edges[0]->geometry().united(m_edges[1]->geometry());
}

QWidget *FocusRing::GetTarget() const
{
    return GetShownRect().isEmpty() ? nullptr : m_target.data();
}

bool FocusRing::InWindow(const QWidget *widget) const
{
    // The window itself is excluded: focus on the bare window draws no ring.
    return widget != nullptr && widget != m_window && widget->window() == m_window;
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        if (!watched->isWidgetType() || !InWindow(static_cast<QWidget *>(watched))) {
            break;
        }
        const auto *key = static_cast<QKeyEvent *>(event);
        QWidget *focus = QApplication::focusWidget();
        // Comparing watched with the focus widget acts only on the delivery to the focused widget
        // itself, not on any other object the filter sees the key on.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && watched == focus && InWindow(focus)) {
            if (auto *button = qobject_cast<QAbstractButton *>(focus)) {
                if (button->isEnabled()) {
                    button->click();
                }
                // The key is consumed even for a disabled button, so it never reaches the button's
                // own handling.
                return true;
            }
        }
        // The first key in the window switches to keyboard mode and shows the ring at the current
        // focus; the key itself still goes on.
        if (!m_keyboard) {
            m_keyboard = true;
            OnFocusChanged(focus);
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A mouse press in any window leaves keyboard mode.
        if (m_keyboard) {
            m_keyboard = false;
            Hide();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // The control, or a window around it, moved or showed or hid: the ring follows it.
        if (!m_target.isNull() && watched->isWidgetType() &&
            (watched == m_target || static_cast<QWidget *>(watched)->isAncestorOf(m_target)) &&
            std::find(m_edges.begin(), m_edges.end(), watched) == m_edges.end()) {
            Place();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FocusRing::OnFocusChanged(QWidget *now)
{
    // Without the TabFocus bit, for example a click-only control, no ring is drawn, and the target
    // is cleared.
    if (!m_keyboard || !InWindow(now) || (now->focusPolicy() & Qt::TabFocus) == 0) {
        Hide();
        m_target = nullptr;
        return;
    }
    m_target = now;
    Place();
}

void FocusRing::Place()
{
    QWidget *target = m_target.data();
    if (target == nullptr || !target->isVisible() || !InWindow(target)) {
        Hide();
        return;
    }
    const QRect inner(target->mapTo(m_window, QPoint(0, 0)), target->size());
    // Around the control where the window has room, else just inside its edge.
    const QRect ring = inner.adjusted(-kThickness, -kThickness, kThickness, kThickness)
                               .intersected(m_window->rect());
    // Smaller than this, the two opposite edges would leave no room between them.
    if (ring.width() < 2 * kThickness || ring.height() < 2 * kThickness) {
        Hide();
        return;
    }
    const int t = kThickness;
    // For ring (0,8) 52x24 the edges are: top (0,8,52,2), bottom (0,30,52,2), left (0,10,2,20) and
    // right (50,10,2,20).
    m_edges[0]->setGeometry(ring.left(), ring.top(), ring.width(), t);
    m_edges[1]->setGeometry(ring.left(), ring.bottom() - t + 1, ring.width(), t);
    m_edges[2]->setGeometry(ring.left(), ring.top() + t, t, ring.height() - 2 * t);
    m_edges[3]->setGeometry(ring.right() - t + 1, ring.top() + t, t, ring.height() - 2 * t);
    for (QWidget *edge : m_edges) {
        edge->show();
        // Raised above their siblings, so controls stacked later do not cover the ring.
        edge->raise();
    }
}

void FocusRing::Hide()
{
    for (QWidget *edge : m_edges) {
        edge->hide();
    }
}

} // namespace tsr
