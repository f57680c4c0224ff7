#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <array>

class QWidget;

namespace tsr {

// Shows where the keyboard is in a window that draws its controls itself: once a key was pressed
// in the window, a ring is drawn around the control that has the keyboard focus (a control that
// Tab reaches); a mouse press hides it until the next key. Return or Enter on a focused button of
// the window presses it, as Space does in other programs (Space is a play key here).
//
// Made by the window it serves, on the user-interface thread; watches the application's events
// while it lives. Every window keeps its own ring and its own keys.
class FocusRing : public QObject {
public:
    explicit FocusRing(QWidget *window);
    ~FocusRing() override;

    FocusRing(const FocusRing &) = delete;
    FocusRing &operator=(const FocusRing &) = delete;

    // Shows the ring around the focused control now, as if a key had been pressed: a question
    // opened by a key shows at once which button its Return presses.
    void ShowNow();

    // The ring as shown, in the window's coordinates; empty while hidden.
    QRect GetShownRect() const;

    // The control the ring is drawn around; null while hidden.
    QWidget *GetTarget() const;

    static constexpr int kThickness = 2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnFocusChanged(QWidget *now);
    void Place();
    void Hide();
    bool InWindow(const QWidget *widget) const;

    // UI thread only:
    QWidget *m_window;
    std::array<QWidget *, 4> m_edges{};
    QPointer<QWidget> m_target;
    bool m_keyboard = false;
};

} // namespace tsr
