#pragma once

#include "CCxMorvelButton.h"
#include "play_list_records.h"
#include "winport.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

class CDlgCurve;
class CDlgVideo;
class CWndFrame;
class CWndPickerManager;
class QKeyEvent;

// What the video page asks of the main window. Each is optional: an unset one is skipped.
struct VideoPageHooks {
    // Escape left full screen: the main window leaves its full screen too.
    std::function<void()> escapeKey;
    // Every other key pressed in the page or one of its windows goes to the main window. Unset:
    // the key goes on to its window.
    std::function<void(const QKeyEvent &key)> keyDown;
    // The map frame moved or changed size: the map window follows it.
    std::function<void()> mapMoved;
};

// The video page of the main window: the play area, the curve page under it, the recording strip
// with its fold button to its right and the map frame at the right. It lays them out from the
// settings (ShowMap, ShowCurve, HidePicker, ShowPicker), switches between that layout and full
// screen (the play area alone), fills the strip from the play list and passes keys on to the main
// window. User-interface thread only.
class CDlgPanelVideo : public QWidget {
    Q_OBJECT
public:
    static constexpr UINT IDC_MAP_FRAME = 403;
    static constexpr UINT IDC_PICKER = 404;
    static constexpr UINT IDC_FOLD = 406;
    static constexpr int kStripWidth = 120;
    static constexpr int kMaxPickerItems = 200;
    static constexpr int kPlaceholderItems = 30;
    static constexpr int kDragCursor = 164;
    static constexpr COLORREF kBackColour = 0xE6E6E6;
    static constexpr COLORREF kBandColour = 0xF2F2F2;
    static constexpr COLORREF kLineColour = 0x7F7F7F;
    static constexpr COLORREF kTabBottomColour = 0xB7B7B7;

    // Builds the children and fills the strip with placeholders; the strip's shown state comes
    // from the settings (ShowPicker).
    explicit CDlgPanelVideo(QWidget *parent = nullptr);
    ~CDlgPanelVideo() override;

    CDlgPanelVideo(const CDlgPanelVideo &) = delete;
    CDlgPanelVideo &operator=(const CDlgPanelVideo &) = delete;

    void SetHooks(VideoPageHooks hooks);

    const VideoPageHooks &GetHooks() const { return m_hooks; }
    // The receiver of the strip's play requests (UM_PICKER_PLAY, wParam = group index) and group
    // menu requests (UM_GROUP_MENU).
    void SetMainWindow(QObject *window);
    void SetMainWindow(HWND window);

    // The list the strip is filled from; not owned, it must outlive its use by LoadPicker.
    void SetGroupList(std::vector<FILEGROUP_ITEM> *list) { m_pGroupList = list; }

    // Refills the strip with the first 200 groups of the list (picture: the group's preview, text:
    // its start time) and reloads it once the posted UM_PICKER_LOADED arrives. 0.
    int LoadPicker();
    // The strip drops its items and goes back to the first one.
    void ClearPicker();

    void SetFullScreen(BOOL on);

    BOOL IsFullScreen() const { return m_bFullScreen; }

    // In full screen: back to the normal layout, and the main window is told (escapeKey).
    void LeaveFullScreen();
    // After a settings change: lays the page out again unless it already shows what ShowMap and
    // ShowCurve ask for.
    void ApplyLayoutSettings();
    // Folds the strip in or out; the state is saved at once (ShowPicker).
    void ToggleStrip(BOOL show);

    BOOL IsStripShown() const { return m_bStripShown; }

    // The title bar's file-page and video-page buttons in page coordinates; the line under the
    // title bar is drawn only while both are given (null rectangles: the title bar is hidden).
    void SetTitleButtonRects(const QRect &fileButton, const QRect &videoButton);

    CDlgVideo *GetVideo() const { return m_pVideo; }

    CDlgCurve *GetCurve() const { return m_pCurve; }

    CWndFrame *GetMapFrame() const { return m_pMapFrame; }

    CWndPickerManager *GetPicker() const { return m_pPicker; }

    CCxMorvelButton *GetFoldButton() const { return m_pFoldButton; }

    // Where the strip and its fold button lie.
    const RECT &GetStripBand() const { return m_rcStripBand; }

    void Layout();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void CreateChildren();
    void SetFoldImages();
    void ApplySideVisibility(bool fullScreen);

    CDlgVideo *m_pVideo = nullptr;
    CDlgCurve *m_pCurve = nullptr;
    CWndFrame *m_pMapFrame = nullptr;
    CWndPickerManager *m_pPicker = nullptr;
    BOOL m_bFullScreen = FALSE;
    RECT m_rcStripBand{};
    std::vector<FILEGROUP_ITEM> *m_pGroupList = nullptr;
    BOOL m_bStripShown = TRUE;
    CCxMorvelButton *m_pFoldButton = nullptr;
    VideoPageHooks m_hooks;
    QRect m_rcFileButton;
    QRect m_rcVideoButton;
};
