/*
 * Computes pane rectangles for a layout code and moves the registered pane windows into them.
 * Arrange cuts the area into equal cells with a one-pixel inner margin. Each pane then gets either
 * one cell (plain grid) or the bounding box of all cells its byte map gives it, and the rectangles
 * are kept in pane order. MaximisePane instead gives one pane the whole area and hides the others,
 * and ToggleMaximise switches between the two using the stored area and the last grid code.
 * Relayout repeats whichever state is current for a new area, and pane indices follow the order of
 * AddPane calls.
 */
#include "CArrangeWindow.h"

#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// Pane index of every cell, row by row from the top left.
constexpr BYTE kMap31[] = {0, 0, 1, 0, 0, 2, 3, 4, 5};
constexpr BYTE kMap41[] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5, 6, 7};
constexpr BYTE kMap42[] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr BYTE kMap51[] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0,
                           0, 3, 0, 0, 0, 0, 4, 5, 6, 7, 8, 9};
constexpr BYTE kMap52[] = {0, 0, 0, 1, 2, 0,  0,  0,  3,  4,  0,  0, 0,
                           5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr BYTE kMap53[] = {0, 1, 2,  3, 4, 5, 6,  6,  6,  7,  8,  6, 6,
                           6, 9, 10, 6, 6, 6, 11, 12, 13, 14, 15, 16};
constexpr BYTE kMap54[] = {0, 0, 1, 1, 2, 0, 0, 1, 1, 3,  4,  4, 5,
                           5, 6, 4, 4, 5, 5, 7, 8, 9, 10, 11, 12};
constexpr BYTE kMap55[] = {0, 0, 0, 1, 1, 0, 0, 0, 1,  1,  0,  0, 0,
                           2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
constexpr BYTE kMap56[] = {0, 0, 1, 1,  2,  0,  0,  1,  1,  3,  4,  5, 6,
                           7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
constexpr BYTE kMap57[] = {0,  0,  1,  2,  3,  0,  0,  4,  5,  6,  7,  8, 9,
                           10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
constexpr BYTE kMap71[] = {0,  0,  1,  1,  4,  5,  6,  0,  0,  1,  1,  7,  8,  9,  2, 2, 3,
                           3,  3,  10, 11, 2,  2,  3,  3,  3,  12, 13, 14, 15, 3,  3, 3, 16,
                           17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// One layout: its code, the side of its square grid, its pane count and, for spanning layouts, the
// byte map with its length.
struct Layout {
    int code;
    int grid;
    int panes;
    const BYTE *map;
    std::size_t mapBytes;
};

// The length is taken from the array type, so mapBytes cannot disagree with the map it describes.
template <std::size_t N>
constexpr Layout mapped(int code, int grid, int panes, const BYTE (&map)[N])
{
    return {code, grid, panes, map, N};
}

constexpr Layout kLayouts[] = {
        {10, 1, 1, nullptr, 0},    {20, 2, 4, nullptr, 0},    {30, 3, 9, nullptr, 0},
        mapped(31, 3, 6, kMap31),  {40, 4, 16, nullptr, 0},   mapped(41, 4, 8, kMap41),
        mapped(42, 4, 10, kMap42), {50, 5, 25, nullptr, 0},   mapped(51, 5, 10, kMap51),
        mapped(52, 5, 17, kMap52), mapped(53, 5, 17, kMap53), mapped(54, 5, 13, kMap54),
        mapped(55, 5, 14, kMap55), mapped(56, 5, 19, kMap56), mapped(57, 5, 22, kMap57),
        mapped(71, 7, 32, kMap71), {80, 8, 64, nullptr, 0},
};

// Every map covers its grid and names each of its panes.
constexpr bool mapsAreWhole()
{
    // Runs at compile time. A map must hold exactly grid x grid bytes, name every pane from 0 to
    // panes - 1 at least once, and name no pane at or above panes.
    for (const Layout &l : kLayouts) {
        if (l.map == nullptr) {
            continue;
        }
        if (l.mapBytes != static_cast<std::size_t>(l.grid * l.grid)) {
            return false;
        }
        for (int pane = 0; pane < l.panes; ++pane) {
            if (std::find(l.map, l.map + l.mapBytes, pane) == l.map + l.mapBytes) {
                return false;
            }
        }
        if (*std::max_element(l.map, l.map + l.mapBytes) >= l.panes) {
            return false;
        }
    }
    return true;
}

// A map that breaks these rules fails the build, so Arrange never finds a pane without cells or
// reads past a map.
static_assert(mapsAreWhole());

// Compares two rectangles field by field; Arrange uses it to skip a layout whose area has not
// changed.
bool sameRect(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// The 8 x 8 cell array is allocated once here and reused by every Arrange call.
CArrangeWindow::CArrangeWindow()
    : m_pCells(std::make_unique<std::array<std::array<RECT, kMaxGrid>, kMaxGrid>>())
{}

CArrangeWindow::~CArrangeWindow()
{
    m_vecPaneRects.clear();
    m_vecPanes.clear();
}

int CArrangeWindow::GetLayout(int code, const BYTE **map, int *columns, int *rows)
{
    const Layout *found = nullptr;
    // Searches the whole table; an unknown code leaves found null, and every out value then reads
    // 0 or null.
    for (const Layout &l : kLayouts) {
        if (l.code == code) {
            found = &l;
        }
    }
    if (map != nullptr) {
        *map = found != nullptr ? found->map : nullptr;
    }
    if (columns != nullptr) {
        *columns = found != nullptr ? found->grid : 0;
    }
    if (rows != nullptr) {
        *rows = found != nullptr ? found->grid : 0;
    }
    return found != nullptr ? found->panes : 0;
}

int CArrangeWindow::LayoutForCount(int count)
{
    // For example, 12 channels give code 40, a 4 x 4 grid of 16 panes. A count of 0, 1, a negative
    // count or one above 64 gives the single pane.
    if (count >= 2 && count <= 4) {
        return 20;
    }
    if (count >= 5 && count <= 9) {
        return 30;
    }
    if (count >= 10 && count <= 16) {
        return 40;
    }
    if (count >= 17 && count <= 25) {
        return 50;
    }
    if (count >= 26 && count <= 32) {
        return 71;
    }
    if (count >= 33 && count <= 64) {
        return 80;
    }
    return kSinglePane;
}

void CArrangeWindow::AddPane(QWidget *pane, BOOL unique)
{
    // A linear search, and only when unique is set. A null window may be registered; it keeps its
    // index, and HideAll and Place skip it.
    if (unique && std::find(m_vecPanes.begin(), m_vecPanes.end(), pane) != m_vecPanes.end()) {
        return;
    }
    m_vecPanes.push_back(pane);
}

void CArrangeWindow::HideAll()
{
    for (QWidget *pane : m_vecPanes) {
        if (pane != nullptr) {
            pane->hide();
        }
    }
}

void CArrangeWindow::Place(std::size_t index, const RECT &rc, int showCommand)
{
    // An index past the registered windows, or a null window, is skipped, so a layout may have
    // more panes than there are windows.
    QWidget *pane = index < m_vecPanes.size() ? m_vecPanes[index] : nullptr;
    if (pane == nullptr) {
        return;
    }
    // Width and height are clamped at 0, so a cell made inverted by a tiny area gives an empty
    // window rather than a negative size.
    pane->setGeometry(rc.left, rc.top, std::max(0, rc.right - rc.left),
                      std::max(0, rc.bottom - rc.top));
    pane->update();
    // With SW_HIDE the window is moved but not shown, and it stays as hidden as HideAll left it.
    if (showCommand != SW_HIDE) {
        pane->show();
    }
}

void CArrangeWindow::Arrange(const RECT *area, int code, int showCommand, BOOL move, BOOL custom,
                             int customColumns, int customRows)
{
    if (area == nullptr) {
        return;
    }
    // Sizes in 64 bits: a rectangle from one end of int to the other has no int width.
    const std::int64_t width = std::int64_t{area->right} - area->left;
    const std::int64_t height = std::int64_t{area->bottom} - area->top;
    // The bound lets width / columns and height / rows be cast to int below.
    if (width <= 0 || height <= 0 || width > INT_MAX / 2 || height > INT_MAX / 2) {
        return;
    }
    if (move && m_vecPanes.empty()) {
        return;
    }
    // A repeated call with the same code and area changes nothing, so Relayout with an unchanged
    // area also returns here. A custom grid is always laid out again.
    if (!custom && code == m_nLayout && sameRect(*area, m_rcArea)) {
        return;
    }
    const BYTE *map = nullptr;
    int columns = 0;
    int rows = 0;
    // With custom set the code must still be known, because paneCount comes from it.
    const int paneCount = GetLayout(code, &map, &columns, &rows);
    if (custom) {
        columns = customColumns;
        rows = customRows;
        map = nullptr;
    }
    // The cell array holds 8 x 8, so a custom 12 x 3 becomes 8 x 3.
    columns = std::min(columns, kMaxGrid);
    rows = std::min(rows, kMaxGrid);
    // An unknown code or a custom grid without cells has nothing to lay out.
    if (paneCount == 0 || columns < 1 || rows < 1) {
        return;
    }

    // m_nLastGrid never becomes the single pane, so ToggleMaximise can always go back to a grid.
    if (code != kSinglePane) {
        m_nLastGrid = code;
    }
    m_nLayout = code;
    m_rcArea = *area;
    m_vecPaneRects.clear();
    // A grid layout ends pane-alone mode, so Relayout arranges the grid again.
    m_bPaneAlone = false;

    // Integer division leaves any remainder unused at the right and bottom: a width of 301 in 3
    // columns gives 100-pixel cells. With a width of 5 in 8 columns the floor of 1 gives an
    // inverted cell, which Place shrinks to zero width.
    const int cellWidth = std::max(1, static_cast<int>(width / columns));
    const int cellHeight = std::max(1, static_cast<int>(height / rows));
    auto &cells = *m_pCells;
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r) {
            RECT &cell = cells[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)];
            // Each cell keeps one pixel inside its slot on every side. For area 0,0,300,200 in 3 x
            // 2, the cell at column 1, row 0 is left 101, top 1, right 199, bottom 99.
            cell.left = area->left + 1 + c * cellWidth;
            cell.top = area->top + 1 + r * cellHeight;
            cell.right = cell.left + cellWidth - 2;
            cell.bottom = cell.top + cellHeight - 2;
        }
    }

    // All windows are hidden first, so windows past this layout's pane count do not stay visible
    // from the previous layout.
    if (move) {
        HideAll();
    }
    if (map != nullptr) {
        // For each pane, the rectangle grows to the bounding box of every cell that holds its
        // index. The compile-time check means at least one cell matches, so the -1 start is never
        // kept.
        for (int k = 0; k < paneCount; ++k) {
            RECT rc{-1, -1, -1, -1};
            bool first = true;
            for (int i = 0; i < columns * rows; ++i) {
                if (map[i] != k) {
                    continue;
                }
                // The map is row by row and the cells are [column][row]: with 3 columns, byte 5 is
                // column 2, row 1.
                const RECT &cell = cells[static_cast<std::size_t>(i % columns)]
                                        [static_cast<std::size_t>(i / columns)];
                if (first) {
                    rc = cell;
                    first = false;
                } else {
                    rc.left = std::min(rc.left, cell.left);
                    rc.top = std::min(rc.top, cell.top);
                    rc.right = std::max(rc.right, cell.right);
                    rc.bottom = std::max(rc.bottom, cell.bottom);
                }
            }
            m_vecPaneRects.push_back(rc);
            if (move) {
                Place(static_cast<std::size_t>(k), rc, showCommand);
            }
        }
        return;
    }
    // A plain grid has one pane per cell in row order, so pane i lands in column i % columns and
    // row i / columns.
    for (int i = 0; i < columns * rows; ++i) {
        const RECT &cell =
                cells[static_cast<std::size_t>(i % columns)][static_cast<std::size_t>(i / columns)];
        m_vecPaneRects.push_back(cell);
        if (move) {
            Place(static_cast<std::size_t>(i), cell, showCommand);
        }
    }
}

void CArrangeWindow::MaximisePane(const RECT *area, int pane)
{
    if (area == nullptr || pane < 0 || static_cast<std::size_t>(pane) >= m_vecPanes.size()) {
        return;
    }
    // An area too small for the one-pixel margin leaves the pane without size, not inverted.
    RECT rc{area->left + 1, area->top + 1, area->right - 1, area->bottom - 1};
    rc.right = std::max(rc.right, rc.left);
    rc.bottom = std::max(rc.bottom, rc.top);
    // The pane is placed before the others are hidden.
    Place(static_cast<std::size_t>(pane), rc, SW_SHOW);
    // The code becomes the single pane while m_nLastGrid keeps the grid, which ToggleMaximise uses
    // to restore it.
    m_nLayout = kSinglePane;
    m_nMaxPane = pane;
    m_bPaneAlone = true;
    for (std::size_t i = 0; i < m_vecPanes.size(); ++i) {
        if (i != static_cast<std::size_t>(pane) && m_vecPanes[i] != nullptr) {
            m_vecPanes[i]->hide();
        }
    }
}

void CArrangeWindow::Relayout(const RECT *area, int showCommand)
{
    // In pane-alone mode only the same pane is placed again. The area is stored afterwards, so a
    // later ToggleMaximise lays the grid out in the new area.
    if (m_bPaneAlone && m_nLayout == kSinglePane) {
        MaximisePane(area, m_nMaxPane);
        if (area != nullptr) {
            m_rcArea = *area;
        }
        return;
    }
    // An unchanged area makes Arrange return at once.
    Arrange(area, m_nLayout, showCommand, TRUE, FALSE, 0, 0);
}

void CArrangeWindow::ToggleMaximise(int pane)
{
    // In grid mode the pane is shown alone. Otherwise the last grid is laid out again in the
    // stored area.
    if (m_bGridShown) {
        // A pane without a window would leave every pane hidden.
        if (pane < 0 || static_cast<std::size_t>(pane) >= m_vecPanes.size()) {
            return;
        }
        HideAll();
        MaximisePane(&m_rcArea, pane);
        m_bGridShown = FALSE;
        return;
    }
    Arrange(&m_rcArea, m_nLastGrid, SW_SHOW, TRUE, FALSE, 0, 0);
    // Set here as well, because Arrange leaves m_nLayout unchanged when it returns early, for
    // example for an empty stored area.
    m_nLayout = m_nLastGrid;
    m_bGridShown = TRUE;
}

int CArrangeWindow::GetVisiblePaneCount() const
{
    // Otherwise this is the pane count of the current code; layout 31, for example, counts 6.
    if (!m_bGridShown && m_nLayout == kSinglePane) {
        return 1;
    }
    return GetLayout(m_nLayout, nullptr, nullptr, nullptr);
}
