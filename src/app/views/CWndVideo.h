// A video pane of the play area: a framed child window holding the render window into which the
// engine draws one channel's pictures, kept at the picture's aspect; its clicks and its menu
// become commands of the play area. User-interface thread only.
#pragma once

#include "PortWidget.h"
#include "winport.h"

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <optional>

class CImgBase;
class CVideoPaneHost;
class CWndVideo;

namespace tsr {

// Command ids of the pane menu (the command of its file item is kCmdDeleteFileFirst + the
// pane's index).
inline constexpr int kCmdOneWindow = 32771;
inline constexpr int kCmdFourWindows = 32772;
inline constexpr int kCmdNineWindows = 32773;
inline constexpr int kCmdSettings = 32774;
inline constexpr int kCmdFilmFill = 32778;
inline constexpr int kCmdFilmOriginal = 32779;
inline constexpr int kCmdMirror = 32780;
inline constexpr int kCmdMirrorAll = 32781;
inline constexpr int kCmdFullScreen = 32783;
inline constexpr int kCmdFilm16x9 = 32784;
inline constexpr int kCmdFilm4x3 = 32785;
inline constexpr int kCmdDeleteFileFirst = 32789;
// One per pane: panes 0..8.
inline constexpr int kCmdDeleteFileLast = 32797;

// The place of the render window for the aspect mode (FILMMODE) inside the box (the pane's
// client area less 1 pixel on each side), with the picture's size: mode 1 fills the box; mode 0
// keeps the picture's aspect (integer arithmetic, truncated), centred; modes 2 and 3 the largest
// centred 16:9 and 4:3 area; other modes fill the box. Nothing (the window stays where it is)
// for an empty box, except in mode 1, which moves it to the box (empty sizes clamped to 0). A
// picture without width or height fills the box in mode 0.
std::optional<QRect> ViewRectForMode(const QRect &box, int mode, int videoWidth, int videoHeight);

// The theme's video background ("video_bk.jpg" of the program folder's theme), loaded on first
// use and shared by every pane that was given no other; never null (an empty picture when the
// file cannot be read).
CImgBase *SharedVideoBackground();

} // namespace tsr

// The render window: the engine draws the channel's pictures into it through hwnd(). Until a
// picture has been presented it shows the video background over black. Its clicks are the
// pane's.
class CWndView : public tsr::PortWidget {
    Q_OBJECT

public:
    // A child of the pane; the pane outlives it.
    explicit CWndView(CWndVideo *pane);

    CWndVideo *GetPane() const { return m_pWndVideo; }

    // The pane changed what it paints under the view's corners (its frame's colour).
    void PaneChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Zoom about the cursor and dragging of a zoomed picture.
    void wheelEvent(QWheelEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // A point of the view in units of 0..1000 across and down.
    QPoint ViewUnits(const QPointF &position) const;

    // Paints the pane's own pixels over the view's corners outside its rounded outline. A mask
    // would round them too, but Qt then paints every picture through a clip of many rectangles
    // and hands it to the X server rectangle by rectangle.
    void PaintCorners(QPainter &painter);

    CWndVideo *m_pWndVideo;
    // The view's corners outside its rounded outline, and the pane's pixels there (made again
    // after a change of size, place or frame).
    QRegion m_corners;
    QImage m_cornerPixels;
    bool m_bCornersStale = true;
    bool m_bPanning = false;
    // Wheel turns below one notch add up until they make one.
    int m_nWheelRest = 0;
};

class CWndVideo : public QWidget {
    Q_OBJECT

public:
    static constexpr int kViewId = 100;
    static constexpr int kDefaultVideoWidth = 352;
    static constexpr int kDefaultVideoHeight = 288;

    explicit CWndVideo(QWidget *parent = nullptr);
    ~CWndVideo() override;

    // The play area; set before the pane is used, and it outlives the pane. Null: clicks and
    // commands do nothing.
    void SetOwner(CVideoPaneHost *owner);

    CVideoPaneHost *GetOwner() const { return m_pOwner; }

    // The pane's index 0..8 in the play area, which is also its channel slot.
    void SetIndex(int index);

    int GetIndex() const { return m_nIndex; }

    // Set by the main window once it made the video page. Until then the mirror commands of the
    // menu do nothing. background: the main window's video background, owned by it (it
    // outlives the pane); null keeps the shared theme picture.
    void SetMainWindow(QWidget *mainWindow, CImgBase *background);

    QWidget *GetMainWindow() const { return m_pMainWnd; }

    // The picture the view paints until the engine presents one; never null.
    CImgBase *GetBackgroundImage() const;

    // Draws or removes the highlight frame at once.
    void SetSelected(BOOL selected);

    BOOL IsSelected() const { return m_bSelected; }

    // The channel's picture size, stored for the next LayoutView. A size without width or
    // height is refused (the previous one stays), so the layout never divides by zero.
    void SetVideoSize(int width, int height);

    int GetVideoWidth() const { return m_nVideoWidth; }

    int GetVideoHeight() const { return m_nVideoHeight; }

    // The render window; its hwnd() is what the engine draws into.
    CWndView *GetView() const { return m_pView; }

    // Places the render window for the settings' aspect mode (FILMMODE).
    void LayoutView();

    // The highlight frame: a 5 x 5 rounded outline 1 pixel inside the rectangle.
    void DrawFrame(QPainter *dc, const RECT &rc);

    // ---- Clicks (of the pane and of its render window) --------------------------------------
    void OnLButtonDown();
    void OnLButtonDblClk();
    // Selects the pane, then opens its menu at the screen position. The menu runs without
    // blocking; a chosen item runs through OnCommand.
    void OnRButtonDown(const QPoint &globalPos);

    // ---- The menu ---------------------------------------------------------------------------
    // A new pane menu for the state as it is now (settings, the play area's mirror, full-screen
    // and group state). Each action's data() is its command id. The parent owns the menu.
    QMenu *CreatePaneMenu(QWidget *parent);

    // The menu opened by the last right click while it is open, else null.
    QMenu *GetOpenMenu() const { return m_pMenu; }

    // Runs a menu command; FALSE for an id that is not one of the pane menu's.
    BOOL OnCommand(int commandId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    CWndView *m_pView = nullptr;
    BOOL m_bSelected = FALSE;
    int m_nIndex = 0;
    QPointer<QWidget> m_pMainWnd;
    CVideoPaneHost *m_pOwner = nullptr;
    int m_nVideoWidth = kDefaultVideoWidth;
    int m_nVideoHeight = kDefaultVideoHeight;
    CImgBase *m_pBackground = nullptr;
    QPointer<QMenu> m_pMenu;
};
