/*
 * Keeps the navigation tree as a list of groups, each a list of rows with the header at index 0,
 * so a Pos with item 0 always names a header. Create loads the skin images, builds the fixed
 * groups and selects the first header. LayoutRows turns the fold flags into stacked row rectangles
 * at the current row height, with an empty rectangle marking a hidden row, which HitTest and
 * paintEvent both skip. Presses and double clicks go through HitTest to ClickRow, which changes
 * the fold flags and the selection, lays out again, repaints and tells the owner when the
 * selection moved.
 */
#include "CWndTree.h"

#include "CDlgCurve.h"
#include "CImgBase.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr COLORREF kTopColour = 0xFFFFFF;
constexpr COLORREF kBottomColour = 0xE8E8E8;
// Height of the solid band at the top; the rest of the client below it gets the gradient.
constexpr int kWhiteTop = 20;
// Widths of the fixed left and right caps of the selection image; the middle piece stretches
// between them.
constexpr int kSelLeftWidth = 5;
constexpr int kSelRightWidth = 6;
constexpr int kItemIndent = 20;

// An empty rectangle is how LayoutRows marks a row of a folded group, so a hidden row is never hit
// or painted.
bool IsEmptyRect(const RECT &rc)
{
    return rc.right <= rc.left || rc.bottom <= rc.top;
}

// Half-open on the right and bottom, so a point on the border between two stacked rows belongs
// only to the lower one.
bool RectHolds(const RECT &rc, const QPoint &point)
{
    return point.x() >= rc.left && point.x() < rc.right && point.y() >= rc.top &&
           point.y() < rc.bottom;
}

// Returns the object whatever the load did, or null if none was made; callers test it with Loaded,
// so a missing theme file only leaves that piece undrawn.
std::unique_ptr<CImgBase> LoadTreeImage(const char *name)
{
    std::unique_ptr<CImgBase> image(CreateImgObject(1));
    if (image) {
        image->LoadFile(CPathManager::Global().GetProgramFolder() + QStringLiteral("Theme/tree/") +
                        QString::fromLatin1(name));
    }
    return image;
}

bool Loaded(const std::unique_ptr<CImgBase> &image)
{
    return image && image->IsValid();
}

} // namespace

CWndTree::CWndTree(QWidget *parent)
    : QWidget(parent)
{
    // Tracking delivers moves without a held button, so the hovered row follows the pointer.
    setMouseTracking(true);
    // paintEvent fills the whole client itself, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CWndTree::~CWndTree() = default;

BOOL CWndTree::Create(const RECT &rc, QWidget *parent, UINT id, DWORD style)
{
    // Placed before the layout, because LayoutRows reads width() and the row height comes from
    // height().
    tsr::PlaceControl(this, parent, rc, id, style);
    m_pSelLeft = LoadTreeImage("item_bk_left.bmp");
    m_pSelRight = LoadTreeImage("item_bk_right.bmp");
    m_pSelMid = LoadTreeImage("item_bk_mid.bmp");
    m_pIconOpen = LoadTreeImage("tree_sel.png");
    m_pIconClosed = LoadTreeImage("tree_normal.png");
    BuildTree();
    // The header of the first group, which BuildTree left unfolded, so the selection starts
    // visible.
    m_selected = {0, 0};
    LayoutRows();
    update();
    return TRUE;
}

// The header is pushed first so it lands at index 0; every text is cut to kMaxText characters.
void CWndTree::AddGroup(int headerId, const QString &header,
                        const std::vector<std::pair<int, QString>> &items)
{
    std::vector<TREE_ITEM> group;
    TREE_ITEM head;
    head.strText = header.left(kMaxText);
    head.nId = headerId;
    group.push_back(head);
    for (const auto &[id, text] : items) {
        TREE_ITEM item;
        item.strText = text.left(kMaxText);
        item.nId = id;
        group.push_back(item);
    }
    m_groups.push_back(std::move(group));
}

void CWndTree::BuildTree()
{
    m_groups.clear();
    AddGroup(1000, LangText(10319),
             {{2002, LangText(10318)},
              {2003, LangText(10316)},
              {2004, LangText(10317)},
              {2005, QStringLiteral("IO")},
              {2001, LangText(10322)}});
    AddGroup(1001, LangText(10320), {{3001, LangText(10323)}, {3002, LangText(10324)}});
    AddGroup(1002, LangText(10321),
             {{4001, LangText(10325)},
              {4002, LangText(10326)},
              {4003, LangText(10327)},
              {4004, LangText(10328)},
              {4005, LangText(10329)}});
    // Only the first group starts unfolded; the others show just their header.
    m_groups[0][0].bExpanded = TRUE;
}

// Example: a 120-pixel client gives 15-pixel rows, so the eight rows fit; at 160 the division also
// gives 20, so the height does not jump at the threshold.
int CWndTree::RowHeightFor(int clientHeight)
{
    return clientHeight > 160 ? kRowHeight : clientHeight / 8;
}

// Rows are stacked from the top at full width and are not clipped to the client height. Example at
// 20 pixels, first group open with five entries: its header 0..20, entries 20..120, the next
// header 120..140 and the last header 140..160.
void CWndTree::LayoutRows()
{
    const int h = GetRowHeight();
    const int w = width();
    int y = 0;
    for (auto &group : m_groups) {
        const bool open = group.front().bExpanded != FALSE;
        for (std::size_t i = 0; i < group.size(); ++i) {
            TREE_ITEM &item = group[i];
            if (i == 0 || open) {
                item.rc = tsr::MakeRect(0, y, w, y + h);
                y += h;
            } else {
                item.rc = RECT{};
            }
        }
    }
}

// Both indices are bounds-checked, so Pos{} (-1, -1) or an index past a group's end yields null.
TREE_ITEM *CWndTree::Item(Pos pos)
{
    if (pos.group < 0 || pos.group >= static_cast<int>(m_groups.size())) {
        return nullptr;
    }
    auto &group = m_groups[static_cast<std::size_t>(pos.group)];
    if (pos.item < 0 || pos.item >= static_cast<int>(group.size())) {
        return nullptr;
    }
    return &group[static_cast<std::size_t>(pos.item)];
}

const TREE_ITEM *CWndTree::GetItem(Pos pos) const
{
    // Item only looks the row up, so casting const away to share it modifies nothing.
    return const_cast<CWndTree *>(this)->Item(pos);
}

// The first visible row holding the point wins; a point below the last row gives Pos{}.
CWndTree::Pos CWndTree::HitTest(const QPoint &point) const
{
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        const auto &group = m_groups[g];
        for (std::size_t i = 0; i < group.size(); ++i) {
            const RECT &rc = group[i].rc;
            if (!IsEmptyRect(rc) && RectHolds(rc, point)) {
                return {static_cast<int>(g), static_cast<int>(i)};
            }
        }
    }
    return {};
}

void CWndTree::ClickRow(Pos pos)
{
    // A click on empty space hits no row, and ClickRow then changes nothing.
    TREE_ITEM *item = Item(pos);
    if (item == nullptr) {
        return;
    }
    // Only a header folds; unfolding an entry's flag changes nothing on screen.
    item->bExpanded = TRUE;
    // Also unfolds the group of the clicked row, so an entry of a folded group passed in directly
    // gets a rectangle after the layout.
    m_groups[static_cast<std::size_t>(pos.group)].front().bExpanded = TRUE;
    const Pos previous = m_selected;
    m_selected = pos;
    // Only a different group folds, so a click inside the open group, including on its own header,
    // leaves it open.
    if (previous.group >= 0 && previous.group != pos.group) {
        if (TREE_ITEM *header = Item({previous.group, 0})) {
            header->bExpanded = FALSE;
        }
    }
    // The fold flags just changed, so the rectangles must be rebuilt before the repaint and the
    // next hit test.
    LayoutRows();
    update();
    // The owner hears only of a change: the second press of a double click on the same row finds
    // previous == pos and sends nothing. Header ids are sent as entry ids are.
    if (!(previous == pos) && m_pOwner != nullptr) {
        m_pOwner->OnTreeItem(item->nId);
    }
}

// Row width follows the client width, and row height the client height.
void CWndTree::resizeEvent(QResizeEvent *)
{
    LayoutRows();
}

void CWndTree::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        ClickRow(HitTest(event->position().toPoint()));
    }
}

void CWndTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The second press of a double click arrives here rather than in mousePressEvent, so it is
        // handled as a plain click.
        ClickRow(HitTest(event->position().toPoint()));
    }
}

void CWndTree::mouseMoveEvent(QMouseEvent *event)
{
    const Pos hovered = HitTest(event->position().toPoint());
    // Repaints only when the pointer enters another row or leaves all rows.
    if (!(hovered == m_hovered)) {
        m_hovered = hovered;
        update();
    }
}

void CWndTree::leaveEvent(QEvent *)
{
    // Leaving the window resets the hover to Pos{}.
    if (!(m_hovered == Pos{})) {
        m_hovered = {};
        update();
    }
}

// Example for a 200-pixel row: left cap 0..5, right cap 194..200, middle 5..194. The caps shrink
// to the row on very narrow rows, and the middle is drawn only when the row is wider than 11
// pixels.
void CWndTree::DrawSelection(QPainter *dc, const RECT &rc)
{
    const int w = rc.right - rc.left;
    if (Loaded(m_pSelLeft)) {
        const RECT left =
                tsr::MakeRect(rc.left, rc.top, rc.left + std::min(kSelLeftWidth, w), rc.bottom);
        m_pSelLeft->DrawInRect(dc, &left, 0);
    }
    if (Loaded(m_pSelRight)) {
        const RECT right = tsr::MakeRect(std::max(rc.left, rc.right - kSelRightWidth), rc.top,
                                         rc.right, rc.bottom);
        m_pSelRight->DrawInRect(dc, &right, 0);
    }
    if (Loaded(m_pSelMid) && w > kSelLeftWidth + kSelRightWidth) {
        const RECT mid = tsr::MakeRect(rc.left + kSelLeftWidth, rc.top, rc.right - kSelRightWidth,
                                       rc.bottom);
        m_pSelMid->DrawInRect(dc, &mid, 0);
    }
}

void CWndTree::paintEvent(QPaintEvent *)
{
    // Laid out again so the rectangles match the current size and fold state whatever changed them
    // since.
    LayoutRows();
    QPainter dc(this);
    const int w = width();
    const int h = height();
    // The band is cut to the client height on a short client.
    const RECT top = tsr::MakeRect(0, 0, w, std::min(kWhiteTop, h));
    DrawSolidRect(&dc, &top, kTopColour);
    if (h > kWhiteTop) {
        const RECT rest = tsr::MakeRect(0, kWhiteTop, w, h);
        DrawGradientRect(&dc, &rest, kTopColour, kBottomColour);
    }

    const int rowHeight = GetRowHeight();
    const QFont headerFont = CreateSysFont(12, 700);
    const QFont itemFont = CreateSysFont(12, 400);
    dc.setPen(tsr::ColorFromRef(0x000000));
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        const auto &group = m_groups[g];
        for (std::size_t i = 0; i < group.size(); ++i) {
            const TREE_ITEM &item = group[i];
            if (IsEmptyRect(item.rc)) {
                continue;
            }
            const RECT &rc = item.rc;
            if (m_selected == Pos{static_cast<int>(g), static_cast<int>(i)}) {
                DrawSelection(&dc, rc);
            }
            // Entries are indented a fixed amount; a header instead keeps a rowHeight square for
            // its icon plus 2 pixels.
            int textLeft = rc.left + kItemIndent;
            if (i == 0) {
                const auto &icon = item.bExpanded ? m_pIconOpen : m_pIconClosed;
                if (Loaded(icon)) {
                    // Centres the icon in that square: with 20-pixel rows and a 10-pixel icon it
                    // sits 5 pixels in from the row's left and top, and the text starts at 22.
                    const int x = rc.left + (rowHeight - kIconSize) / 2;
                    const int y = rc.top + (rowHeight - kIconSize) / 2;
                    icon->Draw(&dc, x, y, kIconSize, kIconSize, 0);
                }
                textLeft = rc.left + rowHeight + 2;
                dc.setFont(headerFont);
            } else {
                dc.setFont(itemFont);
            }
            // Width clamped at 0 so a row narrower than the indent still gives a valid rectangle;
            // one line, centred vertically.
            dc.drawText(
                    QRect(textLeft, rc.top, std::max(0, rc.right - textLeft), rc.bottom - rc.top),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.strText);
        }
    }
}
