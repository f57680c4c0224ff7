#pragma once

#include "winport.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class CDlgCurve;
class CImgBase;

// One row of the navigation tree: a group's header (its first item) or one of its entries.
struct TREE_ITEM {
    QString strText;        // at most kMaxText UTF-16 characters
    RECT rc = {};           // the row as last laid out; empty while the row is hidden
    int nId = 0;            // header ids 1000 ..; entry ids name the page the entry opens
    BOOL bExpanded = FALSE; // headers only
    int nReserved = 0;
};

// The navigation of the curve page: groups of entries under a header that folds them away. A
// click selects a row, unfolds it and folds the group the previous selection lay in; selecting
// another entry opens its chart on the owner. User-interface thread only.
class CWndTree : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxText = 127;
    static constexpr int kRowHeight = 20;
    static constexpr int kIconSize = 10;

    // A row: group index and item index within the group (0 is the header); -1, -1 for none.
    struct Pos {
        int group = -1;
        int item = -1;

        bool operator==(const Pos &other) const = default;
    };

    explicit CWndTree(QWidget *parent = nullptr);
    ~CWndTree() override;

    // Gives the window its parent, place and control id and builds the entries (the first
    // group unfolded, its header selected); shown when the style has WS_VISIBLE.
    BOOL Create(const RECT &rc, QWidget *parent, UINT id, DWORD style = 0x50000000);

    void SetOwner(CDlgCurve *owner) { m_pOwner = owner; }

    // 20 pixels, or an eighth of a client at most 160 pixels high.
    static int RowHeightFor(int clientHeight);

    int GetRowHeight() const { return RowHeightFor(height()); }

    // The row holding the point (rows folded away cannot be hit).
    Pos HitTest(const QPoint &point) const;
    // Clicks the row as the left button does.
    void ClickRow(Pos pos);

    const std::vector<std::vector<TREE_ITEM>> &GetGroups() const { return m_groups; }

    // The row, null outside the tree.
    const TREE_ITEM *GetItem(Pos pos) const;

    Pos GetSelected() const { return m_selected; }

    Pos GetHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void BuildTree();
    void AddGroup(int headerId, const QString &header,
                  const std::vector<std::pair<int, QString>> &items);
    // Stores each row's rectangle for the current client height.
    void LayoutRows();
    void DrawSelection(QPainter *dc, const RECT &rc);
    TREE_ITEM *Item(Pos pos);

    std::vector<std::vector<TREE_ITEM>> m_groups;
    Pos m_selected;
    Pos m_hovered;
    CDlgCurve *m_pOwner = nullptr;
    std::unique_ptr<CImgBase> m_pSelLeft;
    std::unique_ptr<CImgBase> m_pSelRight;
    std::unique_ptr<CImgBase> m_pSelMid;
    std::unique_ptr<CImgBase> m_pIconOpen;
    std::unique_ptr<CImgBase> m_pIconClosed;
};
