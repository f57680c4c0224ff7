#pragma once

#include "PortWidget.h"
#include "winport.h"

#include <QWidget>

#include <functional>

// The framed container of the map: a rounded light frame with an inner platform window that the
// map library finds by its window id and draws into. User-interface thread only.
class CWndFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr UINT kInnerId = 401;
    static constexpr COLORREF kBackColour = 0xF2F2F2;
    static constexpr COLORREF kOutlineColour = 0x7F7F7F;

    explicit CWndFrame(QWidget *parent = nullptr);
    ~CWndFrame() override;

    // Gives the frame its parent, place and control id; shown when the style has WS_VISIBLE.
    BOOL Create(const RECT &rc, QWidget *parent, UINT id, DWORD style = 0x50000000);

    // The inner window's id (valid for the frame's whole life).
    HWND GetInnerHwnd() const;

    tsr::PortWidget *GetInner() const { return m_pInner; }

    // Called after the frame moved or changed size, so the map window can follow.
    void SetMovedHook(std::function<void()> hook) { m_movedHook = std::move(hook); }

    QImage RenderImage(qreal devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void Paint(QPainter &dc);

    tsr::PortWidget *m_pInner = nullptr;
    std::function<void()> m_movedHook;
};
