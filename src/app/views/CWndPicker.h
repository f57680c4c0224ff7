#pragma once

#include "winport.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

// One item of the recording strip: a recording group of the play list.
struct PICKER_ITEM {
    // The group's preview picture (any picture format); a missing file leaves the cell blank.
    QString strImagePath;
    // The group's start time, "hh:mm:ss".
    QString strText;
    // Position of the group in the play list.
    int nIndex = -1;
    int nExtra = 0;
};

namespace tsr {

// A receiver of posted messages: a widget of the program (it gets a UiMessageEvent) or a
// platform window (PostMessage). The widget wins when both are set.
struct PostTarget {
    QPointer<QObject> object;
    HWND hwnd = nullptr;

    // False when nothing is set or the post failed.
    bool Post(UINT message, WPARAM wParam, LPARAM lParam) const;
};

} // namespace tsr

// The scrolling list of recording groups: the items are drawn once, one after another, into an
// off-screen strip picture, and the window shows the part of it that the scroll offset selects.
// 24 pixels stay free at both ends of the scrolling direction. A press selects the item under
// the mouse, a double click asks to play the selected item, a right click asks for the group
// menu and the wheel scrolls; each is posted to the notify window (the manager) or to the main
// window. User-interface thread only.
class CWndPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFreeEnd = 24;
    static constexpr int kWheelStep = 20;
    static constexpr COLORREF kBackColour = 0xF2F2F2;
    static constexpr COLORREF kTextColour = 0x282828;
    static constexpr COLORREF kCellOutline = 0x8C8B8B;
    static constexpr COLORREF kHoverOutline = 0x282828;
    static constexpr COLORREF kSelectedOutline = 0x0000FF;

    explicit CWndPicker(QWidget *parent = nullptr);
    ~CWndPicker() override;

    // Gives the strip its parent, place and control id; shown when the style has WS_VISIBLE.
    BOOL Create(const RECT &rc, QWidget *parent, UINT id, DWORD style = 0x50000000);

    void SetNotify(QObject *window, UINT doubleClickMessage, UINT selectionMessage,
                   UINT positionMessage);

    // The receiver of UM_GROUP_MENU (wParam = the selected index) on a right click.
    void SetMainWindow(const tsr::PostTarget &window) { m_mainWindow = window; }

    // Changes the scrolling direction; the item geometry follows at once.
    void SetVertical(BOOL vertical);

    BOOL IsVertical() const { return m_bVertical; }

    // Appends an item; shown after the next LoadItems.
    void AddItem(const PICKER_ITEM &item);
    // Removes every item and the strip picture. When keep < the selected index, the scroll
    // offset, the selection and the hovered item go back to 0.
    void Clear(int keep);
    // Draws every item into the strip picture (loading each picture file) and repaints.
    void LoadItems();
    // Selects the item and posts the selection message (wParam = index); an index that is
    // already selected or outside the items does nothing.
    void Select(int index);
    // Scrolls as little as needed to bring the item (clamped to the items) into view.
    void EnsureVisible(int index);
    // Clamped to 0 .. strip length - viewport length; TRUE when the offset changed. A strip
    // that fits into the viewport never scrolls.
    BOOL ScrollTo(int offset);
    // A copy of the item; an empty item (index -1) for a bad index.
    PICKER_ITEM GetItem(int index) const;

    int GetItemCount() const { return static_cast<int>(m_items.size()); }

    // The share of the items the viewport shows; 1.0 when they all fit.
    double GetThumbRatio() const;

    int GetSelected() const { return m_nSelected; }

    int GetHovered() const { return m_nHovered; }

    int GetScrollOffset() const { return m_nScrollOffset; }

    BOOL IsLoaded() const { return m_bLoaded; }

    const RECT &GetViewport() const { return m_rcViewport; }

    QSize GetItemSize() const { return {m_nItemWidth, m_nItemHeight}; }

    // Where an item's picture and text go inside its cell.
    const RECT &GetImageRect() const { return m_rcImage; }

    const RECT &GetTextRect() const { return m_rcText; }

    // Item width (horizontal) or height (vertical), without the gap between items.
    int GetItemLength() const;
    // Item length plus the gap.
    int GetPitch() const;
    int GetViewportLength() const;
    int GetStripLength() const;
    // The item under a client point (may lie beyond the last item; -1 before the first).
    int ItemAt(const QPoint &point) const;
    // The item's cell in client coordinates at the current scroll offset.
    QRect ItemRect(int index) const;

    // The strip picture (a null image while not loaded).
    const QImage &GetStripPicture() const { return m_strip; }

    // Takes the current client size: item geometry, viewport and, when the item size changed
    // or nothing is loaded, the strip picture. Runs on every size change.
    void SyncGeometry();

    QImage RenderImage(qreal devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // The arrows select the item before or after the selected one; Return or Enter plays the
    // selected item, as a double click does.
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void Paint(QPainter &dc);
    void BuildStrip();
    bool InViewport(const QPoint &point) const;
    void OutlineItem(QPainter &dc, int index, COLORREF colour);
    void Notify(UINT message, WPARAM wParam, LPARAM lParam);
    void Wheel(int delta);

    RECT m_rcViewport{};
    std::vector<PICKER_ITEM> m_items;
    int m_nSelected = 0;
    int m_nHovered = 0;
    QImage m_strip;
    int m_nScrollOffset = 0;
    int m_nStripWidth = 0;
    int m_nStripHeight = 0;
    int m_nItemWidth = 80;
    int m_nItemHeight = 80;
    RECT m_rcImage{};
    RECT m_rcText{};
    QPointer<QObject> m_notify;
    UINT m_nDoubleClickMessage = 0;
    UINT m_nSelectionMessage = 0;
    UINT m_nPositionMessage = 0;
    BOOL m_bLoaded = FALSE;
    BOOL m_bVertical = FALSE;
    tsr::PostTarget m_mainWindow;
    // The client size the geometry was taken from.
    QSize m_geometrySize;
};
