#pragma once

#include "CWndPicker.h"
#include "CWndPickerSlider.h"
#include "winport.h"

#include <QWidget>

#include <functional>

// The recording strip with its slider beside it: relays the strip's notifications (a double
// click becomes the target message with the item's group index, a selection goes to the
// selection hook, a wheel scroll moves the slider) and scrolls the strip when the slider is
// worked. The slider is hidden while every item fits into the strip. User-interface thread only.
class CWndPickerManager : public QWidget {
    Q_OBJECT
public:
    static constexpr UINT kPickerId = 602;
    static constexpr UINT kSliderId = 601;
    static constexpr COLORREF kBackColour = 0xF2F2F2;

    explicit CWndPickerManager(QWidget *parent = nullptr);
    ~CWndPickerManager() override;

    // Gives the manager its parent, place and control id; shown when the style has WS_VISIBLE.
    BOOL Create(const RECT &rc, QWidget *parent, UINT id, DWORD style = 0x50000000);

    // The receiver of a double click: message with wParam = the item's group index, lParam =
    // its extra value.
    void SetTarget(QObject *window, UINT message);
    void SetTarget(HWND window, UINT message);
    // The receiver of UM_GROUP_MENU on a right click on the selected item.
    void SetMainWindow(QObject *window);
    void SetMainWindow(HWND window);

    // Called with the item index when the selection changed (the preview page shows the page
    // that holds the item).
    void SetSelectionHook(std::function<void(int index)> hook)
    {
        m_selectionHook = std::move(hook);
    }

    bool HasSelectionHook() const { return static_cast<bool>(m_selectionHook); }

    void SetSliderCursor(int resourceId);
    void SetVertical(BOOL vertical);

    BOOL IsVertical() const { return m_bVertical; }

    void AddItem(const PICKER_ITEM &item);
    // Slider range 0..100 with half a track of thumb; the strip's Clear(keep).
    void Clear(int keep);
    // Draws the items; the slider shows (with the strip's thumb ratio) only when the items do
    // not all fit.
    void Reload();
    void Select(int index);

    CWndPicker &GetPicker() { return m_picker; }

    CWndPickerSlider &GetSlider() { return m_slider; }

    BOOL IsSliderShown() const { return m_bSliderShown; }

    int GetItemsPerPage() const { return m_nItemsPerPage; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Layout();
    void UpdateSliderRange();
    // Shows the slider, with the strip's thumb ratio, only while the items do not all fit.
    void FitSlider();
    void OnSliderPosition(int pos);
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    CWndPicker m_picker;
    CWndPickerSlider m_slider;
    BOOL m_bSliderShown = TRUE;
    BOOL m_bVertical = FALSE;
    tsr::PostTarget m_target;
    UINT m_nTargetMessage = 0;
    int m_nItemsPerPage = 0;
    std::function<void(int index)> m_selectionHook;
};
