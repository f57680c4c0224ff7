/*
 * Shows a scrolling strip of picture-and-caption cells, horizontal or vertical, with hover and
 * selection outlines, driven by mouse, keys and wheel. SyncGeometry derives the cell size from the
 * widget size: a 16:9 picture area plus a 16 px text row, inside a viewport inset kFreeEnd at both
 * ends. BuildStrip paints every cell once into one offscreen image. Paint copies the slice of that
 * image at m_nScrollOffset into the viewport and outlines the hovered and selected cells over it.
 * AddItem only appends; the strip shows new items after LoadItems rebuilds it. Selection, Enter or
 * double-click, and wheel position are posted to the notify object, and a right-click posts
 * UM_GROUP_MENU to the main window target.
 */
#include "CWndPicker.h"

#include "CImgBase.h"
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// Gaps between the cells of the strip picture.
constexpr int kHorizontalGap = 1;
constexpr int kVerticalGap = 2;
// The strip picture is refused beyond this length or pixel count (far more than the program's
// 200 items need), so a flood of items cannot take the memory.
constexpr std::int64_t kMaxStripLength = 1 << 20;
constexpr double kMaxStripPixels = 64.0 * 1024 * 1024;

} // namespace

namespace tsr {

// The object target wins while it is still alive; otherwise the platform window is used. With
// neither, the message is dropped and false returned.
bool PostTarget::Post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    if (object != nullptr) {
        return PostUiMessage(object.data(), message, wParam, lParam);
    }
    if (hwnd != nullptr) {
        return PostMessage(hwnd, message, wParam, lParam) != FALSE;
    }
    return false;
}

} // namespace tsr

CWndPicker::CWndPicker(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

CWndPicker::~CWndPicker() = default;

BOOL CWndPicker::Create(const RECT &rc, QWidget *parent, UINT id, DWORD style)
{
    tsr::PlaceControl(this, parent, rc, id, style);
    SyncGeometry();
    return TRUE;
}

void CWndPicker::SetNotify(QObject *window, UINT doubleClickMessage, UINT selectionMessage,
                           UINT positionMessage)
{
    m_notify = window;
    m_nDoubleClickMessage = doubleClickMessage;
    m_nSelectionMessage = selectionMessage;
    m_nPositionMessage = positionMessage;
}

void CWndPicker::SetVertical(BOOL vertical)
{
    const BOOL value = vertical ? TRUE : FALSE;
    if (value == m_bVertical) {
        return;
    }
    m_bVertical = value;
    // Forgetting the last size makes SyncGeometry redo the layout even though the widget size has
    // not changed.
    m_geometrySize = QSize();
    SyncGeometry();
}

void CWndPicker::AddItem(const PICKER_ITEM &item)
{
    m_items.push_back(item);
}

void CWndPicker::Clear(int keep)
{
    m_items.clear();
    m_strip = QImage();
    m_nStripWidth = 0;
    m_nStripHeight = 0;
    m_bLoaded = FALSE;
    // Selection, hover and scroll are reset only when the kept count lies below the selection. For
    // example, keep 5 with selection 3 leaves selection 3.
    if (keep < m_nSelected) {
        m_nScrollOffset = 0;
        m_nSelected = 0;
        m_nHovered = 0;
    }
    update();
}

void CWndPicker::SyncGeometry()
{
    const QSize size = this->size();
    if (size == m_geometrySize) {
        return;
    }
    m_geometrySize = size;
    const int w = size.width();
    const int h = size.height();
    const QSize oldItem(m_nItemWidth, m_nItemHeight);
    if (m_bVertical) {
        // Vertical: the picture fills the width at 16:9. A width of 162 gives a = 90 and cells 162
        // wide by 106 high.
        const int a = tsr::TruncToInt((w - 2) * 9.0 / 16.0);
        m_nItemWidth = w;
        m_nItemHeight = a + 16;
        m_rcImage = tsr::MakeRect(1, 0, w - 1, a);
        m_rcText = tsr::MakeRect(1, a, w - 1, a + 16);
        m_rcViewport = tsr::MakeRect(0, kFreeEnd, w, h - kFreeEnd);
    } else {
        // Horizontal: the picture fills the height less the text row at 16:9. A height of 106
        // gives a = 160 and cells 162 wide by 106 high.
        const int a = tsr::TruncToInt((h - 16) * 16.0 / 9.0);
        m_nItemWidth = a + 2;
        m_nItemHeight = h;
        m_rcImage = tsr::MakeRect(1, 0, a + 1, h - 16);
        m_rcText = tsr::MakeRect(1, h - 16, a + 1, h);
        m_rcViewport = tsr::MakeRect(kFreeEnd, 0, w - kFreeEnd, h);
    }
    // A new height of a vertical strip leaves every cell as it was: the picture stays.
    if (!m_bLoaded || oldItem != QSize(m_nItemWidth, m_nItemHeight)) {
        LoadItems();
    } else {
        update();
    }
}

void CWndPicker::LoadItems()
{
    BuildStrip();
    m_bLoaded = TRUE;
    update();
    OutputDebugStringA("CWndPicker::LoadItems()\n");
}

void CWndPicker::BuildStrip()
{
    m_strip = QImage();
    m_nStripWidth = 0;
    m_nStripHeight = 0;
    const auto n = static_cast<std::int64_t>(m_items.size());
    if (n == 0 || m_nItemWidth <= 0 || m_nItemHeight <= 0) {
        return;
    }
    std::int64_t stripWidth = m_nItemWidth;
    std::int64_t stripHeight = m_nItemHeight;
    if (m_bVertical) {
        // The gaps lie only between cells, so 3 cells 162 wide with gap 1 make 3 * 163 - 1 = 488.
        stripHeight = n * (m_nItemHeight + kVerticalGap) - kVerticalGap;
    } else {
        stripWidth = n * (m_nItemWidth + kHorizontalGap) - kHorizontalGap;
    }
    // Both the logical length and the device pixel count, scaled by the pixel ratio squared, must
    // stay within the limits. Otherwise the strip stays empty and Paint shows only the background.
    if (stripWidth > kMaxStripLength || stripHeight > kMaxStripLength) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    if (static_cast<double>(stripWidth) * static_cast<double>(stripHeight) * ratio * ratio >
        kMaxStripPixels) {
        return;
    }
    QImage strip(QSize(static_cast<int>(stripWidth), static_cast<int>(stripHeight)) * ratio,
                 QImage::Format_RGB32);
    if (strip.isNull()) {
        return;
    }
    strip.setDevicePixelRatio(ratio);
    strip.fill(tsr::ColorFromRef(kBackColour));
    {
        QPainter dc(&strip);
        dc.setFont(CreateSysFont(10, 400));
        // The picture and caption are nudged inside each cell: 1 px right when vertical, 2 px down
        // when horizontal.
        const QPoint shift = m_bVertical ? QPoint(1, 0) : QPoint(0, 2);
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            const int at = static_cast<int>(i) * GetPitch();
            const QPoint origin = m_bVertical ? QPoint(0, at) : QPoint(at, 0);
            const PICKER_ITEM &item = m_items[i];
            if (!item.strImagePath.isEmpty()) {
                const std::unique_ptr<CImgBase> image(CreateImgObject(1));
                if (image->LoadFile(item.strImagePath) && image->IsValid()) {
                    const RECT rc =
                            tsr::FromQRect(tsr::ToQRect(m_rcImage).translated(origin + shift));
                    image->DrawInRect(&dc, &rc, 0);
                }
            }
            dc.setPen(tsr::ColorFromRef(kTextColour));
            dc.drawText(tsr::ToQRect(m_rcText).translated(origin + shift),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.strText);
            // Each cell gets its own outline in the strip; the hover and selection outlines are
            // drawn later over the copied slice.
            DrawRectangle(&dc, origin.x(), origin.y(), origin.x() + m_nItemWidth,
                          origin.y() + m_nItemHeight, kCellOutline);
        }
    }
    m_strip = std::move(strip);
    m_nStripWidth = static_cast<int>(stripWidth);
    m_nStripHeight = static_cast<int>(stripHeight);
}

int CWndPicker::GetItemLength() const
{
    return m_bVertical ? m_nItemHeight : m_nItemWidth;
}

int CWndPicker::GetPitch() const
{
    return m_bVertical ? m_nItemHeight + kVerticalGap : m_nItemWidth + kHorizontalGap;
}

int CWndPicker::GetViewportLength() const
{
    return m_bVertical ? m_rcViewport.bottom - m_rcViewport.top
                       : m_rcViewport.right - m_rcViewport.left;
}

int CWndPicker::GetStripLength() const
{
    return m_bVertical ? m_nStripHeight : m_nStripWidth;
}

void CWndPicker::Select(int index)
{
    if (index == m_nSelected || index < 0 || index >= GetItemCount()) {
        return;
    }
    m_nSelected = index;
    update(tsr::ToQRect(m_rcViewport));
    Notify(m_nSelectionMessage, static_cast<WPARAM>(index), 0);
}

void CWndPicker::EnsureVisible(int index)
{
    const int n = GetItemCount();
    if (n == 0) {
        return;
    }
    index = std::clamp(index, 0, n - 1);
    int p = index * GetPitch();
    const int farEdge = p + GetItemLength();
    // A cell starting after the offset whose far edge passes the viewport's end is brought in so
    // its far edge meets that end. A cell already inside keeps the offset, and a cell starting
    // before the offset becomes the new start. For pitch 163, length 162, viewport 400, offset 0
    // and index 2, p becomes 488 - 400 = 88.
    if (p >= m_nScrollOffset && farEdge - m_nScrollOffset > GetViewportLength()) {
        p = farEdge - GetViewportLength();
    } else if (p >= m_nScrollOffset) {
        p = m_nScrollOffset;
    }
    ScrollTo(p);
}

BOOL CWndPicker::ScrollTo(int offset)
{
    // A strip that fits the viewport never scrolls.
    const int overflow = GetStripLength() - GetViewportLength();
    if (overflow <= 0) {
        return FALSE;
    }
    offset = std::clamp(offset, 0, overflow);
    if (offset == m_nScrollOffset) {
        return FALSE;
    }
    m_nScrollOffset = offset;
    update(tsr::ToQRect(m_rcViewport));
    return TRUE;
}

PICKER_ITEM CWndPicker::GetItem(int index) const
{
    if (index < 0 || index >= GetItemCount()) {
        return {};
    }
    return m_items[static_cast<std::size_t>(index)];
}

double CWndPicker::GetThumbRatio() const
{
    const int length = GetItemLength();
    if (m_items.empty() || m_nItemWidth <= 0 || length <= 0 ||
        GetStripLength() <= GetViewportLength()) {
        return 1.0;
    }
    // Roughly the share of the items the viewport holds. For viewport 400, cell 162 and 10 items
    // the ratio is about 0.247. It is 1 when everything fits or nothing is loaded.
    return static_cast<double>(GetViewportLength()) / length / static_cast<double>(m_items.size());
}

int CWndPicker::ItemAt(const QPoint &point) const
{
    const int pitch = GetPitch();
    if (pitch <= 0) {
        return -1;
    }
    const int along = m_bVertical ? point.y() - m_rcViewport.top : point.x() - m_rcViewport.left;
    const int at = m_nScrollOffset + along;
    // Only points before the strip give -1; a point past the last cell gives an index at or beyond
    // the count, which callers range-check.
    return at < 0 ? -1 : at / pitch;
}

QRect CWndPicker::ItemRect(int index) const
{
    const int at = index * GetPitch() - m_nScrollOffset;
    if (m_bVertical) {
        // Position relative to the viewport after scrolling; the cell may lie partly or wholly
        // outside it.
        return {m_rcViewport.left, m_rcViewport.top + at, m_nItemWidth, m_nItemHeight};
    }
    return {m_rcViewport.left + at, m_rcViewport.top, m_nItemWidth, m_nItemHeight};
}

bool CWndPicker::InViewport(const QPoint &point) const
{
    return tsr::ToQRect(m_rcViewport).contains(point);
}

void CWndPicker::Notify(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != 0) {
        tsr::PostUiMessage(m_notify.data(), message, wParam, lParam);
    }
}

// ---- Painting ---------------------------------------------------------------------------------

void CWndPicker::OutlineItem(QPainter &dc, int index, COLORREF colour)
{
    if (index < 0 || index >= GetItemCount()) {
        return;
    }
    const QRect cell = ItemRect(index);
    if (!cell.intersects(tsr::ToQRect(m_rcViewport))) {
        return;
    }
    DrawRectangle(&dc, cell.left(), cell.top(), cell.left() + cell.width(),
                  cell.top() + cell.height(), colour);
}

void CWndPicker::Paint(QPainter &dc)
{
    const RECT client = tsr::MakeRect(0, 0, width(), height());
    FillSolidRect(&dc, &client, kBackColour);
    if (!m_bLoaded || m_strip.isNull()) {
        return;
    }
    const QRect viewport = tsr::ToQRect(m_rcViewport);
    // The part of the strip at the scroll offset, as much of it as the strip holds.
    const QPoint along = m_bVertical ? QPoint(0, m_nScrollOffset) : QPoint(m_nScrollOffset, 0);
    // The source slice is clipped to the strip, so a strip shorter than the viewport leaves the
    // rest as background.
    const QRect source =
            QRect(along, viewport.size()).intersected(QRect(0, 0, m_nStripWidth, m_nStripHeight));
    if (!source.isEmpty()) {
        const qreal ratio = m_strip.devicePixelRatio();
        // Source coordinates are scaled to the strip's device pixels, while the target stays in
        // logical coordinates.
        const QRectF pixels(source.x() * ratio, source.y() * ratio, source.width() * ratio,
                            source.height() * ratio);
        dc.drawImage(QRectF(source.translated(viewport.topLeft() - along)), m_strip, pixels);
    }
    dc.save();
    // Clipping keeps the outlines of partly visible cells off the free ends.
    dc.setClipRect(viewport);
    OutlineItem(dc, m_nHovered, kHoverOutline);
    OutlineItem(dc, m_nSelected, kSelectedOutline);
    dc.restore();
}

QImage CWndPicker::RenderImage(qreal devicePixelRatio)
{
    // There is no fill here, since Paint covers the whole client area first.
    QImage image(size() * devicePixelRatio, QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter dc(&image);
    Paint(dc);
    return image;
}

void CWndPicker::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    Paint(dc);
}

void CWndPicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    SyncGeometry();
}

// ---- Mouse ------------------------------------------------------------------------------------

void CWndPicker::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (!InViewport(at)) {
        return;
    }
    const int index = ItemAt(at);
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        // EnsureVisible clamps the index, while Select ignores an index past the last item, so a
        // click beyond the cells only scrolls.
        EnsureVisible(index);
        Select(index);
    } else if (event->button() == Qt::RightButton) {
        EnsureVisible(index);
        Select(index);
        // The menu is posted only when the clicked index is a real item, which is then selected.
        if (index == m_nSelected) {
            m_mainWindow.Post(UM_GROUP_MENU, static_cast<WPARAM>(m_nSelected), 0);
        }
    }
}

void CWndPicker::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (!InViewport(at)) {
        return;
    }
    const int index = ItemAt(at);
    if (index != m_nHovered) {
        m_nHovered = index;
        update(tsr::ToQRect(m_rcViewport));
    }
}

void CWndPicker::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !InViewport(event->position().toPoint())) {
        return;
    }
    // A strip without items has nothing to play.
    if (m_nSelected >= 0 && m_nSelected < GetItemCount()) {
        Notify(m_nDoubleClickMessage, static_cast<WPARAM>(m_nSelected), 0);
    }
}

void CWndPicker::keyPressEvent(QKeyEvent *event)
{
    const int count = GetItemCount();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Right: {
        const bool back = event->key() == Qt::Key_Up || event->key() == Qt::Key_Left;
        // Moves one cell back or forward, stopping at the ends; with no items only the key is
        // accepted.
        const int index = std::clamp(m_nSelected + (back ? -1 : 1), 0, std::max(count - 1, 0));
        if (count > 0) {
            EnsureVisible(index);
            Select(index);
        }
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_nSelected >= 0 && m_nSelected < count) {
            Notify(m_nDoubleClickMessage, static_cast<WPARAM>(m_nSelected), 0);
        }
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CWndPicker::Wheel(int delta)
{
    if (delta == 0) {
        return;
    }
    // A negative delta scrolls forward. Two ScrollTo calls move two steps per event, each clamped
    // separately.
    const int step = delta < 0 ? kWheelStep : -kWheelStep;
    ScrollTo(m_nScrollOffset + step);
    ScrollTo(m_nScrollOffset + step);
    const int length = GetItemLength();
    if (length <= 0) {
        return;
    }
    // Traced with length 162 and viewport 400: offset 0 gives first 1 and last 2, and offset 88
    // gives first 2 and last 3. The pair is posted as wParam and lParam.
    const int first = m_nScrollOffset / length + (m_nScrollOffset % length == 0 ? 1 : 2);
    const int last = (GetViewportLength() + m_nScrollOffset) / length;
    Notify(m_nPositionMessage, static_cast<WPARAM>(first), last);
}

void CWndPicker::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // The vertical wheel delta is used when present; otherwise the horizontal one.
    Wheel(delta.y() != 0 ? delta.y() : delta.x());
    event->accept();
}
