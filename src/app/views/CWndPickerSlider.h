#pragma once

#include "winport.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QPainter;

// A flat slider, horizontal or vertical, whose thumb length follows a share of the track. It
// reports the user's changes by posting to its notify window: the position message on a press
// and on a wheel step, the drag message while the thumb is dragged; wParam = the control id,
// lParam = the position. SetPos posts nothing. User-interface thread only.
class CWndPickerSlider : public QWidget {
    Q_OBJECT
public:
    explicit CWndPickerSlider(QWidget *parent = nullptr);
    ~CWndPickerSlider() override;

    // Gives the slider its parent, place and control id; shown when the style has WS_VISIBLE.
    BOOL Create(const RECT &rc, QWidget *parent, UINT id, DWORD style = 0x50000000);

    void SetNotify(QObject *window, UINT positionMessage, UINT dragMessage);
    // Taken only when minimum < maximum; the position is brought inside the new range.
    void SetRange(int minimum, int maximum);
    // Clamped to the range; repaints when it changed.
    void SetPos(int pos);

    int GetPos() const { return m_nPos; }

    int GetMax() const { return m_nMax; }

    int GetMin() const { return m_nMin; }

    void SetVertical(BOOL vertical);

    BOOL IsVertical() const { return m_bVertical; }

    // The program cursor shown while the mouse works the slider (0: none).
    void SetCursorResource(int id) { m_nCursorResource = id; }

    // Kept within 0.01 .. 0.99, so the thumb never covers the whole track.
    void SetThumbRatio(double ratio);

    double GetThumbRatio() const { return m_dThumbRatio; }

    BOOL IsDragging() const { return m_bDragging; }

    // The position a press at the point gives.
    int PositionAt(const QPoint &point) const;
    // Where the thumb stands for the current size and position.
    RECT GetThumbRect() const;
    // One wheel notch: a positive delta steps back, a negative one forward; a step that would
    // leave the range does nothing. Posts the position message when the position moved.
    void StepWheel(int delta);

    QImage RenderImage(qreal devicePixelRatio = 1.0);

protected:
    virtual void DrawTrack(QPainter *dc, int left, int top, int right, int bottom, BOOL vertical);
    virtual void DrawThumb(QPainter *dc, const RECT *thumb, BOOL vertical);

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QSize ThumbSize() const;
    double PositionRatio() const;
    void Post(UINT message);
    void ShowCursorResource();

    BOOL m_bVertical = FALSE;
    int m_nMax = 100;
    int m_nMin = 0;
    int m_nPos = 0;
    BOOL m_bDragging = FALSE;
    double m_dThumbRatio = 1.0;
    QPointer<QObject> m_notify;
    UINT m_nPositionMessage = 0;
    UINT m_nDragMessage = 0;
    int m_nCursorResource = 0;
};
