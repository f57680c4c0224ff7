#pragma once

#include "CPPToolTip.h"
#include "winport.h"

#include <QImage>
#include <QLabel>
#include <QPointer>

// A bitmap-skinned horizontal bar with a draggable thumb (the seek bar and the sound slider).
// The owner learns the new position once, when a drag that started on the bar ends:
// UM_PROGRESS_POS with wParam = the control id and lParam = the position. A bar that reports
// while moving (the sound slider) also tells every change the user makes on it at once: the
// press, each step of the drag and each wheel step. User-interface thread only.
class CStaticProgress : public QLabel {
    Q_OBJECT
public:
    explicit CStaticProgress(QWidget *parent = nullptr);
    ~CStaticProgress() override;

    // Gives the bar its parent, place and control id and shows it with WS_VISIBLE. TRUE.
    BOOL Create(const RECT &rc, QWidget *parent, UINT id, DWORD style = 0x10000000);

    // Minimum the smaller, maximum the larger; equal values give 1..100.
    void SetRange(int a, int b);
    void GetRange(int *minimum, int *maximum) const;
    // Taken only within the range: 1; otherwise 0 and nothing changes.
    int SetPos(int position);

    int GetPos() const { return m_nPos; }

    // Track and played-part ".bmp" files, both or nothing.
    void SetBitmaps(const QString &track, const QString &played);
    void SetThumbBitmap(const QString &path);

    void SetNotifyWnd(QObject *window) { m_notify = window; }

    // The program cursor shown over the bar and while dragging (0: none).
    void SetDragCursor(int resourceId) { m_nDragCursor = resourceId; }

    void SetOwnerWnd(QWidget *window) { m_owner = window; }

    // On: every change by the mouse is reported at once, and the wheel moves the bar by a tenth
    // of its range a step (up: towards the maximum).
    void SetReportWhileMoving(BOOL on) { m_bReportWhileMoving = on; }

    CPPToolTip &GetToolTip() { return m_toolTip; }

    BOOL IsDragging() const { return m_bDragging; }

    // The position a press at x gives.
    int PositionFromX(int x) const;
    // Where the thumb stands (its left edge) for the current position; -1 without thumb.
    int ThumbLeft() const;
    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    float Fraction() const;
    void ShowDragCursor();
    // Sets the position the user moved to; a bar that reports while moving tells a change.
    void MoveTo(int position);
    void Report();

    int m_nMin = 1;
    int m_nMax = 100;
    int m_nPos = 0;
    QImage m_bmpTrack;
    QImage m_bmpPlayed;
    QImage m_bmpThumb;
    BOOL m_bDragging = FALSE;
    QPointer<QObject> m_notify;
    int m_nDragCursor = 0;
    CPPToolTip m_toolTip;
    QPointer<QWidget> m_owner;
    BOOL m_bReportWhileMoving = FALSE;
    int m_nWheelDelta = 0;
};
