#pragma once

#include "CDrawTimeScale.h"
#include "winport.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class CImgBase;
class CWndPickerSlider;
class CWndSliderEx;
class QPainter;

// The frame of every window that draws data over the 24 hours of one day: the time axis with
// its zoom levels, a day slider at the bottom that scrolls the visible part of the day, an
// optional row slider at the right, a time cursor the user drags with its text above the axis,
// and a zoom label shown for a moment after each wheel step. A derived window draws its data
// into the content band below the axis through the virtual hooks. Times are seconds of the day
// (0 to 86400). User-interface thread only.
//
// How a derived window plugs in: it draws in DrawContent (the content rectangle and the visible
// range are handed over), follows range changes in SetTimeRange, answers the cursor's text in
// GetCursorText, may repaint the whole background in DrawBackground, and hears double clicks
// (OnDblClkTime) and row-slider moves (OnRowScroll). After adding data it calls
// InvalidateContent; after a change of its rows or value labels, InvalidateCurveArea.
class CWndCurveBase : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDaySliderId = 2012;
    static constexpr int kRowSliderId = 2013;
    static constexpr int kZoomTipMs = 500;

    explicit CWndCurveBase(QWidget *parent = nullptr);
    ~CWndCurveBase() override;

    // Gives the window its parent, place and control id; shown when the style has WS_VISIBLE.
    BOOL Create(const RECT &rc, QWidget *parent, UINT id, DWORD style = 0x50000000);

    void ShowRowSlider(BOOL show);
    // Taken by the layout at the next resize.
    void SetLeftMargin(int pixels);

    int GetLeftMargin() const { return m_nLeftMargin; }

    // Recomputes the cursor's text (after the derived window's date or file changed).
    void UpdateCursorText();
    // No cursor text is drawn until the cursor is placed again or the text is recomputed.
    void ClearCursorText();
    void InvalidateContent();
    void InvalidateCurveArea();

    CDrawTimeScale &GetTimeScale() { return m_timeScale; }

    CWndSliderEx *GetDaySlider() const { return m_pDaySlider; }

    CWndPickerSlider *GetRowSlider() const { return m_pRowSlider; }

    BOOL IsRowSliderShown() const { return m_bShowRowSlider; }

    int GetCursorX() const { return m_nCursorX; }

    const QString &CursorText() const { return m_strCursorText; }

    BOOL IsZoomTipShown() const { return m_bZoomTip; }

    BOOL IsDragging() const { return m_bDragging; }

    const RECT &GetPlotRect() const { return m_rcPlot; }

    const RECT &GetTimeScaleRect() const { return m_rcTimeScale; }

    const RECT &GetCursorRect() const { return m_rcCursor; }

    const RECT &GetTipRect() const { return m_rcTip; }

    const RECT &GetContentRect() const { return m_rcContent; }

    // The height the window takes besides its content: the cursor text and the time scale above
    // it, the margin and the day slider below it.
    int GetFrameHeight() const;

    const RECT &GetZoomTipRect() const { return m_rcZoomTip; }

    const RECT &GetDaySliderRect() const { return m_rcDaySlider; }

    const RECT &GetAreaRect() const { return m_rcArea; }

    const RECT &GetRightColumnRect() const { return m_rcRightColumn; }

    // The zoom label's timer: shown for kZoomTipMs after the last zoom step.
    const QTimer &ZoomTipTimer() const { return m_zoomTipTimer; }

    void HideZoomTip();
    // The whole window as painted: background, axis, content, cursor, cursor text, zoom label.
    QImage RenderImage(qreal devicePixelRatio = 1.0);

protected:
    // The content band: the base draws a black rounded frame round it.
    virtual void DrawContent(QPainter *dc, const RECT *content, double viewStart, double viewEnd);
    // The visible range changed (scroll or zoom).
    virtual void SetTimeRange(double viewStart, double viewEnd);
    // The text over the cursor; the base gives the cursor time as "hh:mm:ss".
    virtual void GetCursorText(QString *out, double cursorTime, const QPoint *point);
    // Upper 40 % white, below a gradient from white to light grey.
    virtual void DrawBackground(QPainter *dc, const RECT *client);
    // A double click in the content band, at the cursor time.
    virtual void OnDblClkTime(double time, const QPoint *point);
    // The row slider was moved to the position.
    virtual void OnRowScroll(int rowPos);

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    CDrawTimeScale m_timeScale;

private:
    void Layout();
    void MoveCursor(int x);
    void SetCursorAt(const QPoint &point);
    void SyncCursor();
    void ShowZoomTip();
    void OnSliderMessage(UINT message, WPARAM id, LPARAM pos);
    void InvalidateRect(const RECT &rc);

    CWndSliderEx *m_pDaySlider = nullptr;
    CWndPickerSlider *m_pRowSlider = nullptr;
    int m_nCursorX = 0;
    BOOL m_bDragging = FALSE;
    RECT m_rcPlot = {};
    RECT m_rcTimeScale = {};
    RECT m_rcCursor = {};
    RECT m_rcTip = {};
    RECT m_rcContent = {};
    RECT m_rcZoomTip = {};
    RECT m_rcDaySlider = {};
    BOOL m_bZoomTip = FALSE;
    std::unique_ptr<CImgBase> m_pCursorImage;
    QString m_strCursorText;
    BOOL m_bShowDaySlider = TRUE;
    BOOL m_bShowRowSlider = FALSE;
    RECT m_rcArea = {};
    RECT m_rcRightColumn = {};
    int m_nLeftMargin = 50;
    QTimer m_zoomTipTimer;
    QSize m_layoutSize;
};
