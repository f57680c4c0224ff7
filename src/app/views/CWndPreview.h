// One cell of the preview page: the picture of a recording group (its picture window) above
// three or four lines of text about the group (alarm type, start, duration and, when the
// settings show alarm types, a fourth line). Clicks in the cell or its picture are reported to
// the parent as UM_PREVIEW_CELL with the cell index in lParam. User-interface thread only.
#pragma once

#include "CWndImg.h"
#include "PortWidget.h"
#include "play_list_records.h"
#include "winport.h"

#include <QImage>
#include <QString>

class CWndPreview : public tsr::PortWidget {
    Q_OBJECT

public:
    // The control id of the picture window.
    static constexpr int kImageId = 1001;
    // wParam of UM_PREVIEW_CELL.
    static constexpr WPARAM kClick = 1000;
    static constexpr WPARAM kDoubleClick = 1001;
    static constexpr WPARAM kRightClick = 1034;

    explicit CWndPreview(QWidget *parent = nullptr);
    ~CWndPreview() override;

    // Gives the cell its parent (the window its messages go to), its place and control id, and
    // shows it when the style has WS_VISIBLE.
    BOOL Create(DWORD style, const RECT &rc, QWidget *parent, UINT id);

    // The picture window's SetImageFile.
    BOOL SetImage(const QString &path);
    BOOL SetImage(const WCHAR *path);
    // A text over the picture (e.g. that the group is locked); empty: none.
    void SetImageText(const QString &text);

    void SetCellIndex(int index) { m_nCellIndex = index; }

    int GetCellIndex() const { return m_nCellIndex; }

    void SetGroupIndex(int index) { m_nGroupIndex = index; }

    int GetGroupIndex() const { return m_nGroupIndex; }

    HWND GetImageWindow() const { return m_wndImg.hwnd(); }

    CWndImg &GetImageWnd() { return m_wndImg; }

    void SetSelected(BOOL selected);

    BOOL IsSelected() const { return m_bSelected; }

    // The texts of the entry (null: all four texts emptied). The fourth line is the owner's.
    void SetGroup(const FILEGROUP_ITEM *entry);

    const QString &GetAlarmTypeText() const { return m_strAlarmType; }

    const QString &GetStartText() const { return m_strStart; }

    const QString &GetDurationText() const { return m_strDuration; }

    const RECT &GetImageRect() const { return m_rcImage; }

    const RECT &GetTextRect() const { return m_rcText; }

    const RECT &GetBorderRect() const { return m_rcBorder; }

    // The cell as it paints itself (without the picture window, which is a child).
    QImage RenderImage() const;

protected:
    void onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void NotifyParent(WPARAM code) const;
    void Layout();

    CWndImg m_wndImg;
    RECT m_rcImage{};
    RECT m_rcText{};
    RECT m_rcBorder{};
    int m_nCellIndex = 0;
    BOOL m_bSelected = FALSE;
    int m_nFontHeight = 12;
    QString m_strAlarmType;
    QString m_strStart;
    QString m_strDuration;
    QString m_strFourth;
    int m_nGroupIndex = -1;
};
