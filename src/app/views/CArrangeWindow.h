// Places the video panes of the play area inside a rectangle by a layout code: a plain n x n
// grid, a grid in which some panes span several cells (a byte map per layout), or one pane
// alone filling the rectangle. Rectangles are in the panes' parent's coordinates, right and
// bottom excluded. The panes are not owned. User-interface thread only.
#pragma once

#include "winport.h"

#include <array>
#include <memory>
#include <vector>

class QWidget;

#ifndef SW_HIDE
#define SW_HIDE 0
#endif
#ifndef SW_SHOW
#define SW_SHOW 5
#endif

class CArrangeWindow {
public:
    // The largest grid: 8 x 8 cells.
    static constexpr int kMaxGrid = 8;
    // The layout of one pane alone.
    static constexpr int kSinglePane = 10;

    CArrangeWindow();
    virtual ~CArrangeWindow();
    CArrangeWindow(const CArrangeWindow &) = delete;
    CArrangeWindow &operator=(const CArrangeWindow &) = delete;

    // The pane count of a layout code, with its grid size and byte map (one byte per cell, row
    // by row, naming the pane that covers the cell; null for a plain grid). An unknown code
    // answers 0 with a 0 x 0 grid and no map. Any out pointer may be null.
    static int GetLayout(int code, const BYTE **map, int *columns, int *rows);
    // The layout for a number of channels: 2..4 20, 5..9 30, 10..16 40, 17..25 50, 26..32 71,
    // 33..64 80, anything else 10.
    static int LayoutForCount(int count);

    // Registers a window as the next pane; with unique set a window already registered is not
    // added again.
    void AddPane(QWidget *pane, BOOL unique);

    // Lays out the grid of the code in the area: with move set the registered windows are
    // hidden, then each pane of the layout that has a window is moved and shown with
    // showCommand (SW_HIDE leaves it hidden). A custom grid of columns x rows (at most 8 x 8,
    // no spanning panes) replaces the code's grid. Nothing happens for a null or empty area, an
    // unknown code, a custom grid without columns or rows, with move set and no window, or
    // when nothing is custom and the code and area are those of the last layout.
    void Arrange(const RECT *area, int code, int showCommand, BOOL move, BOOL custom,
                 int customColumns, int customRows);
    // Shows pane alone in the area less one pixel on each side and hides every other window;
    // the code becomes 10. Nothing for a null area or a pane without a window.
    void MaximisePane(const RECT *area, int pane);
    // Lays out again, in the current state, for a new area.
    void Relayout(const RECT *area, int showCommand);
    // Between the grid and pane alone (the grid shown last comes back).
    void ToggleMaximise(int pane);
    // 1 while one pane is shown alone, else the pane count of the current layout.
    int GetVisiblePaneCount() const;

    int GetLayoutCode() const { return m_nLayout; }

    int GetLastGridCode() const { return m_nLastGrid; }

    int GetMaximisedPane() const { return m_nMaxPane; }

    BOOL IsGridShown() const { return m_bGridShown; }

    const RECT &GetArea() const { return m_rcArea; }

    // The rectangles of the last grid layout, one per pane of the layout, in pane order.
    const std::vector<RECT> &GetPaneRects() const { return m_vecPaneRects; }

    const std::vector<QWidget *> &GetPanes() const { return m_vecPanes; }

private:
    void HideAll();
    void Place(std::size_t index, const RECT &rc, int showCommand);

    RECT m_rcArea{};
    int m_nLayout = 20;
    int m_nLastGrid = 20;
    int m_nMaxPane = 0;
    std::vector<RECT> m_vecPaneRects;
    std::vector<QWidget *> m_vecPanes;
    BOOL m_bGridShown = TRUE;
    // Cells of the last grid, [column][row].
    std::unique_ptr<std::array<std::array<RECT, kMaxGrid>, kMaxGrid>> m_pCells;
    // Set by MaximisePane, cleared by a grid layout: a new area keeps that pane alone.
    bool m_bPaneAlone = false;
};
