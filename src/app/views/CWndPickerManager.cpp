/*
 * Places the strip and its slider side by side and relays what each posts to the other and to the
 * outside. Both children post UiMessageEvents to this widget, which event hands to OnMessage:
 * slider positions scroll the strip through OnSliderPosition, strip scroll positions move the
 * slider, selections go to the hook and double clicks go to the target. Layout must run before
 * UpdateSliderRange, because the slider's range depends on the slider's length. Reload then draws
 * the items, and FitSlider decides from the strip's thumb ratio whether the slider band is kept.
 */
#include "CWndPickerManager.h"

#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QPainter>

#include <algorithm>
#include <climits>

namespace {

constexpr DWORD kVisibleChild = 0x50000000; // WS_CHILD | WS_VISIBLE
constexpr DWORD kHiddenChild = 0x40000000;  // WS_CHILD
// Thickness of the slider band; the slider gets 2 pixels less, leaving a 2-pixel gap between it
// and the strip.
constexpr int kSliderBand = 10;

} // namespace

CWndPickerManager::CWndPickerManager(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Both children start with an empty rectangle; Layout, run from Create and resizeEvent, gives
    // them their real places.
    m_picker.Create(RECT{}, this, kPickerId, kVisibleChild);
    m_picker.SetNotify(this, UM_PICKER_DBLCLK, UM_PICKER_SELCHANGE, UM_PICKER_RANGE);
    m_slider.Create(RECT{}, this, kSliderId, m_bSliderShown ? kVisibleChild : kHiddenChild);
    m_slider.SetNotify(this, UM_SLIDER_POS, UM_SLIDER_DRAG);
    UpdateSliderRange();
}

CWndPickerManager::~CWndPickerManager() = default;

BOOL CWndPickerManager::Create(const RECT &rc, QWidget *parent, UINT id, DWORD style)
{
    tsr::PlaceControl(this, parent, rc, id, style);
    Layout();
    return TRUE;
}

void CWndPickerManager::SetTarget(QObject *window, UINT message)
{
    m_target = tsr::PostTarget{window, nullptr};
    m_nTargetMessage = message;
}

void CWndPickerManager::SetTarget(HWND window, UINT message)
{
    m_target = tsr::PostTarget{nullptr, window};
    m_nTargetMessage = message;
}

void CWndPickerManager::SetMainWindow(QObject *window)
{
    m_picker.SetMainWindow(tsr::PostTarget{window, nullptr});
}

void CWndPickerManager::SetMainWindow(HWND window)
{
    m_picker.SetMainWindow(tsr::PostTarget{nullptr, window});
}

void CWndPickerManager::SetSliderCursor(int resourceId)
{
    m_slider.SetCursorResource(resourceId);
}

void CWndPickerManager::SetVertical(BOOL vertical)
{
    // Any nonzero value becomes TRUE, so the comparison with the stored flag works; an unchanged
    // direction skips the relayout.
    const BOOL value = vertical ? TRUE : FALSE;
    if (value == m_bVertical) {
        return;
    }
    m_bVertical = value;
    m_picker.SetVertical(value);
    m_slider.SetVertical(value);
    Layout();
}

void CWndPickerManager::AddItem(const PICKER_ITEM &item)
{
    m_picker.AddItem(item);
}

void CWndPickerManager::Clear(int keep)
{
    // Puts the slider in a neutral state for the empty strip; a later Reload sets the real range
    // and thumb.
    m_slider.SetRange(0, 100);
    m_slider.SetThumbRatio(0.5);
    m_picker.Clear(keep);
}

void CWndPickerManager::Reload()
{
    UpdateSliderRange();
    m_picker.LoadItems();
    FitSlider();
}

void CWndPickerManager::FitSlider()
{
    const double ratio = m_picker.GetThumbRatio();
    const BOOL show = ratio < 0.9999 ? TRUE : FALSE;
    if (show) {
        m_slider.SetThumbRatio(ratio);
    }
    // Layout runs only when visibility flips, because only then does the slider band go to the
    // strip or come back from it.
    if (show != m_bSliderShown) {
        m_bSliderShown = show;
        m_slider.setVisible(show != FALSE);
        Layout();
    }
}

void CWndPickerManager::Select(int index)
{
    m_picker.Select(index);
}

void CWndPickerManager::Layout()
{
    // With the slider hidden, s is 0 and the strip takes all but 2 pixels of the cross direction.
    const int s = m_bSliderShown ? kSliderBand : 0;
    const int r = width();
    const int b = height();
    if (m_bVertical) {
        m_picker.setGeometry(0, 0, std::max(0, (r - 2) - s), b);
        // Run at once, so the viewport read next matches the size just set.
        m_picker.SyncGeometry();
        const RECT &vp = m_picker.GetViewport();
        // The slider spans only the strip's viewport, leaving out the free ends, so its track
        // lines up with the scrolling area.
        m_slider.setGeometry(r - s, vp.top, std::max(0, s - 2), std::max(0, vp.bottom - vp.top));
        m_nItemsPerPage = m_picker.height() / std::max(1, m_picker.GetItemSize().height() + 1);
    } else {
        m_picker.setGeometry(0, 0, r, std::max(0, (b - 2) - s));
        m_picker.SyncGeometry();
        const RECT &vp = m_picker.GetViewport();
        m_slider.setGeometry(vp.left, b - s, std::max(0, vp.right - vp.left), std::max(0, s - 2));
        // Example: strip width 500 and item width 80 give 500 / 81 = 6 items per page.
        m_nItemsPerPage = m_picker.width() / std::max(1, m_picker.GetItemSize().width() + 1);
    }
    m_slider.SetThumbRatio(m_picker.GetThumbRatio());
}

void CWndPickerManager::UpdateSliderRange()
{
    const int n = m_picker.GetItemCount();
    if (n == 0) {
        return;
    }
    const int sliderLength = m_bVertical ? m_slider.height() : m_slider.width();
    m_nItemsPerPage = sliderLength / std::max(1, m_picker.GetItemLength() + 1);
    // Example: 20 items, slider length 500 and item length 80 give 6 per page and a range of
    // 0..14. When every item fits, the range stays 0..1, because SetRange refuses an empty range.
    m_slider.SetRange(0, std::max(1, n - m_nItemsPerPage));
}

void CWndPickerManager::OnSliderPosition(int pos)
{
    const int n = m_picker.GetItemCount();
    if (n <= 0) {
        return;
    }
    // The slider position names the first item in view, and EnsureVisible scrolls as little as
    // needed, so the target is the item a page further on. Example: 20 items with 6 per page,
    // position 8 gives 14. Position 0 stays 0, so the start is shown.
    if (pos > 0) {
        pos += m_nItemsPerPage;
    }
    // Near the end the last item is brought in, so the slider's end shows the strip's end.
    if (static_cast<double>(pos) / n > 0.97) {
        pos = n;
    }
    m_picker.EnsureVisible(pos);
}

void CWndPickerManager::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A wParam beyond int range becomes -1, which every case below rejects.
    const int index = wParam > static_cast<WPARAM>(INT_MAX) ? -1 : static_cast<int>(wParam);
    switch (message) {
    case UM_SLIDER_POS:
    case UM_SLIDER_DRAG:
        OnSliderPosition(static_cast<int>(std::clamp<LPARAM>(lParam, INT_MIN, INT_MAX)));
        break;
    case UM_PICKER_SELCHANGE:
        if (m_selectionHook && index >= 0) {
            m_selectionHook(index);
        }
        break;
    case UM_PICKER_RANGE:
        if (index >= 0) {
            // SetPos posts nothing, so the slider following the strip does not scroll the strip
            // again.
            m_slider.SetPos(index);
        }
        break;
    case UM_PICKER_DBLCLK: {
        // A bad index gives an item with nIndex -1, so nothing is posted; a target message of 0
        // means no target was set.
        const PICKER_ITEM item = m_picker.GetItem(index);
        if (item.nIndex >= 0 && m_nTargetMessage != 0) {
            m_target.Post(m_nTargetMessage, static_cast<WPARAM>(item.nIndex), item.nExtra);
        }
        break;
    }
    default:
        break;
    }
}

bool CWndPickerManager::event(QEvent *event)
{
    if (event->type() == tsr::UiMessageEvent::EventType()) {
        const auto *m = static_cast<tsr::UiMessageEvent *>(event);
        OnMessage(m->message(), m->wParam(), m->lParam());
        return true;
    }
    return QWidget::event(event);
}

void CWndPickerManager::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    const RECT client = tsr::MakeRect(0, 0, width(), height());
    // The widget is marked opaque, so every pixel must be filled here; the children paint
    // themselves.
    FillSolidRect(&dc, &client, kBackColour);
}

void CWndPickerManager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Runs first, so UpdateSliderRange reads the slider's new length.
    Layout();
    // Items loaded while the window had another size (or none yet, as before the page is first
    // shown) decide the slider anew.
    UpdateSliderRange();
    FitSlider();
}
