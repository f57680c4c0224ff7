// The Qt side of the platform layer's windows: a widget that registers itself as a window,
// keeps the window's client area current, receives posted messages on the user-interface thread
// and paints the newest picture presented to the window.
#pragma once

#include "winport.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <atomic>

class QPainter;

namespace tsr {

class PresentBatch;

class PortWidget : public QWidget {
    Q_OBJECT

public:
    explicit PortWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~PortWidget() override;

    // The name of the widget property that holds hwnd() as a quintptr.
    static constexpr const char *kHwndProperty = "tsr_hwnd";
    // A widget whose property of this name is true shows a hint meant for the screen only (the
    // map's note that its tiles are missing): a window captured for paper leaves it out.
    static constexpr const char *kScreenOnlyProperty = "tsr_screen_only";

    // The window id; valid for the widget's whole life, never reused after it.
    HWND hwnd() const { return m_hwnd; }

    // The message number of an event that delivers a message posted to a window, so an event
    // filter can watch a window's messages before the window handles them; false for any other
    // event.
    static bool PostedMessageOf(const QEvent *event, UINT *message);

    // A copy of the newest presented picture; a null image before the first one and while the
    // picture is forgotten.
    QImage presentedPicture() const;
    // A picture is shown (presented and not forgotten).
    bool hasPresentedPicture() const;
    // The window shows no picture (and paints as before the first one) until a newer picture is
    // presented: after playback stopped, the last picture is not left standing.
    void forgetPresentedPicture();

signals:
    // Every posted message, on the user-interface thread, in posting order (after
    // onPostedMessage).
    void messagePosted(quint32 message, quintptr wParam, qintptr lParam);

protected:
    // A message posted to hwnd() from any thread, delivered on the user-interface thread. The
    // default emits messagePosted.
    virtual void onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam);

    bool event(QEvent *event) override;
    // Paints the newest picture 1:1 in device pixels at the top-left corner and black around it.
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // Draws the newest picture at (0, 0) 1:1 in device pixels and fills what it leaves of the
    // window with surround; false, and nothing drawn, when there is no picture yet.
    bool paintPresentedPicture(QPainter &painter, const QColor &surround = Qt::black);

private:
    // Called on the poster's or presenter's thread by the platform layer; they only queue.
    static void postFromAnyThread(void *owner, UINT message, WPARAM wParam, LPARAM lParam);
    static void presentedFromAnyThread(void *owner);

    void reportGeometry();

    // Locks the newest picture unless it is the forgotten one; false when there is none to show.
    bool lockShownPicture(WINPORT_PICTURE *picture) const;

    HWND m_hwnd = nullptr;
    // The serial of a forgotten picture (user-interface thread only).
    bool m_forgotten = false;
    DWORD m_forgottenSerial = 0;
    // Set when a picture was presented and the window has not been asked to repaint for it.
    std::atomic<bool> m_presentPending{false};
    PresentBatch *m_batch = nullptr;

    friend class PresentBatch;
};

} // namespace tsr
