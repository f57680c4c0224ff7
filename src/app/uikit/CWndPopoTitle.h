#pragma once

#include "winport.h"

#include <QPoint>
#include <QWidget>

class CCxButton;

// The bar of a themed popup: the title bar (caption and close button) or the bottom bar. Either
// drags its popup. Lives exactly as long as its popup.
class CWndPopoTitle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCloseButtonId = 2000;

    explicit CWndPopoTitle(QWidget *parent = nullptr);
    ~CWndPopoTitle() override;

    // Before Create: a bottom bar has no caption and no close button and uses the bottom
    // colours.
    void SetBottomBar(BOOL bottom);

    BOOL IsBottomBar() const { return m_bBottomBar; }

    // Places the bar in its popup and makes the close button of a title bar. FALSE when the
    // close button could not be made.
    BOOL Create(const RECT &rc, QWidget *parent, UINT id);

    CCxButton *GetCloseButton() const { return m_pBtnClose; }

    BOOL IsDragging() const { return m_bDragging; }

    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void DragStep(const QPoint &cursor);
    void OnClose();

    CCxButton *m_pBtnClose = nullptr;
    BOOL m_bDragging = FALSE;
    QPoint m_ptLast;
    BOOL m_bBottomBar = FALSE;
};
