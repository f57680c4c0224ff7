/*
 * Draws a track with a thumb and turns mouse and wheel input into a position within the range
 * m_nMin..m_nMax. The thumb's length is the thumb ratio of the track, and its place is the
 * position's share of the range. A left press or a drag sets the position from the pointer, and a
 * wheel turn steps it by one. Each posts a message to the notify object, with wParam the control
 * id and lParam the position. SetPos and SetRange only store and repaint and post nothing, so the
 * owner can move the slider without hearing back from it.
 */
#include "CWndPickerSlider.h"

#include "draw_functions.h"
#include "draw_helpers.h"
#include "program_cursor.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr COLORREF kTrackColour = 0xF2F2F2;
constexpr COLORREF kThumbColour = 0xE9DAC3;
constexpr COLORREF kThumbBorder = 0xDACAB0;
// Smallest thumb length along the track: this one for a horizontal track, the next for a vertical
// one.
constexpr int kMinThumbWidth = 20;
constexpr int kMinThumbHeight = 50;

} // namespace

CWndPickerSlider::CWndPickerSlider(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events arrive without a pressed button, so the program cursor can be shown while
    // hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

CWndPickerSlider::~CWndPickerSlider() = default;

BOOL CWndPickerSlider::Create(const RECT &rc, QWidget *parent, UINT id, DWORD style)
{
    tsr::PlaceControl(this, parent, rc, id, style);
    return TRUE;
}

void CWndPickerSlider::SetNotify(QObject *window, UINT positionMessage, UINT dragMessage)
{
    m_notify = window;
    m_nPositionMessage = positionMessage;
    m_nDragMessage = dragMessage;
}

void CWndPickerSlider::SetRange(int minimum, int maximum)
{
    // A reversed or empty range is ignored, which keeps the division in PositionRatio from
    // reaching zero.
    if (minimum >= maximum) {
        return;
    }
    m_nMin = minimum;
    m_nMax = maximum;
    m_nPos = std::clamp(m_nPos, m_nMin, m_nMax);
    update();
}

void CWndPickerSlider::SetPos(int pos)
{
    if (pos == m_nPos) {
        return;
    }
    m_nPos = std::clamp(pos, m_nMin, m_nMax);
    update();
}

void CWndPickerSlider::SetVertical(BOOL vertical)
{
    const BOOL value = vertical ? TRUE : FALSE;
    if (value != m_bVertical) {
        m_bVertical = value;
        update();
    }
}

void CWndPickerSlider::SetThumbRatio(double ratio)
{
    double stored = ratio;
    // Keeps the ratio within 0.01..0.99, so the thumb never fills the whole track. For example,
    // 1.0 is stored as 0.99 and 0 as 0.01.
    if (ratio > 0.99) {
        stored = 0.99;
    } else if (!(ratio > 0.00001)) {
        stored = 0.01; // also a ratio that is not a number
    }
    if (stored != m_dThumbRatio) {
        m_dThumbRatio = stored;
        update();
    }
}

QSize CWndPickerSlider::ThumbSize() const
{
    const int w = width();
    const int h = height();
    if (m_bVertical) {
        // The thumb spans the full cross width. Along the track it is the track length times the
        // ratio, less 2, and at least the minimum: a 400-pixel track at ratio 0.3 gives 118.
        return {w, std::max(kMinThumbHeight, tsr::TruncToInt(h * m_dThumbRatio - 2))};
    }
    return {std::max(kMinThumbWidth, tsr::TruncToInt(w * m_dThumbRatio - 2)), h};
}

double CWndPickerSlider::PositionRatio() const
{
    // The range is never empty: SetRange refuses one.
    return static_cast<double>(m_nPos - m_nMin) / (static_cast<double>(m_nMax) - m_nMin);
}

RECT CWndPickerSlider::GetThumbRect() const
{
    const int w = width();
    const int h = height();
    const QSize thumb = ThumbSize();
    const double ratio = PositionRatio();
    if (m_bVertical) {
        // The top moves over the track length minus the thumb, so ratio 0 touches the top and
        // ratio 1 touches the bottom.
        int top = tsr::TruncToInt((h - thumb.height()) * ratio);
        if (top + thumb.height() > h) {
            top = h - thumb.height();
        }
        const int left = thumb.width() < w ? (w - thumb.width()) / 2 : 0;
        return tsr::MakeRect(left, top, left + thumb.width(), top + thumb.height());
    }
    // The horizontal thumb is centred on the position and then pushed inside. Example: width 400
    // and thumb 118 at ratio 0 give a centre of 0 and a left of -59, moved to 0..118; at ratio 1
    // it becomes 282..400.
    const int centre = tsr::TruncToInt(w * ratio);
    int left = centre - thumb.width() / 2;
    int right = centre + thumb.width() / 2;
    if (left < 0) {
        left = 0;
        right = thumb.width();
    } else if (right > w) {
        left = w - thumb.width();
        right = w;
    }
    const int top = thumb.height() < h ? (h - thumb.height()) / 2 : 0;
    return tsr::MakeRect(left, top, right, top + thumb.height());
}

int CWndPickerSlider::PositionAt(const QPoint &point) const
{
    const int extent = m_bVertical ? height() : width();
    const int at = m_bVertical ? point.y() : point.x();
    const int thumb = m_bVertical ? ThumbSize().height() : ThumbSize().width();
    if (extent <= 0) {
        return 0;
    }
    // Within half a thumb of the far end the slider snaps to its maximum, so the end can be
    // reached although the thumb's centre never gets there.
    if (at > extent || at + thumb / 2 >= extent) {
        return m_nMax;
    }
    // Maps the pointer linearly over the whole track length. Example: width 400 and range 0..14
    // put x = 200 at 7, while x = 350 with a 118-pixel thumb snaps to 14. A pointer before the
    // track gives a negative value, which is clamped to the minimum.
    const double pos =
            static_cast<double>(at) / extent * (static_cast<double>(m_nMax) - m_nMin) + m_nMin;
    return std::clamp(tsr::TruncToInt(pos), m_nMin, m_nMax);
}

void CWndPickerSlider::StepWheel(int delta)
{
    int pos = m_nPos;
    // A positive delta, a forward turn, moves toward the minimum. Each event is one step, whatever
    // its size, and a step past either end is dropped without posting.
    if (delta > 0) {
        pos = m_nPos - 1;
    } else if (delta < 0) {
        pos = m_nPos + 1;
    } else {
        return;
    }
    if (pos >= m_nMin && pos <= m_nMax) {
        SetPos(pos);
        Post(m_nPositionMessage);
    }
}

void CWndPickerSlider::Post(UINT message)
{
    // A message id of 0 stands for one that SetNotify was not given, so nothing is posted.
    if (message != 0) {
        tsr::PostUiMessage(m_notify, message, static_cast<WPARAM>(tsr::GetDlgCtrlID(this)), m_nPos);
    }
}

void CWndPickerSlider::ShowCursorResource()
{
    if (m_nCursorResource != 0) {
        setCursor(tsr::LoadProgramCursor(m_nCursorResource));
    }
}

void CWndPickerSlider::DrawTrack(QPainter *dc, int left, int top, int right, int bottom,
                                 BOOL /*vertical*/)
{
    const RECT rc = tsr::MakeRect(left, top, right, bottom);
    FillSolidRect(dc, &rc, kTrackColour);
}

void CWndPickerSlider::DrawThumb(QPainter *dc, const RECT *thumb, BOOL vertical)
{
    if (thumb == nullptr) {
        return;
    }
    // Corner size 6 for a vertical thumb and 8 for a horizontal one. The painter state is saved
    // and restored so the border pen does not carry into later drawing.
    const int ellipse = vertical ? 6 : 8;
    dc->save();
    dc->setPen(QPen(tsr::ColorFromRef(kThumbBorder), 1));
    FillRoundRect(dc, thumb->left, thumb->top, thumb->right, thumb->bottom, ellipse, ellipse,
                  kThumbColour);
    dc->restore();
}

QImage CWndPickerSlider::RenderImage(qreal devicePixelRatio)
{
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    buffer.fill(Qt::white);
    // An empty widget gets only the white buffer.
    if (width() <= 0 || height() <= 0) {
        return buffer;
    }
    QPainter dc(&buffer);
    dc.setRenderHint(QPainter::SmoothPixmapTransform, true);
    DrawTrack(&dc, 0, 0, width(), height(), m_bVertical);
    const RECT thumb = GetThumbRect();
    DrawThumb(&dc, &thumb, m_bVertical);
    return buffer;
}

void CWndPickerSlider::paintEvent(QPaintEvent * /*event*/)
{
    if (width() <= 0 || height() <= 0) {
        return;
    }
    QPainter p(this);
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CWndPickerSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Qt keeps the mouse with the pressed widget until the button is released.
    setFocus(Qt::MouseFocusReason);
    ShowCursorResource();
    m_bDragging = TRUE;
    // A press jumps the thumb to the pointer and reports it with the position message; later moves
    // report with the drag message.
    SetPos(PositionAt(event->position().toPoint()));
    Post(m_nPositionMessage);
}

void CWndPickerSlider::mouseMoveEvent(QMouseEvent *event)
{
    ShowCursorResource();
    if (m_bDragging) {
        SetPos(PositionAt(event->position().toPoint()));
        Post(m_nDragMessage);
    }
}

void CWndPickerSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_bDragging = FALSE;
    // The arrow comes back only when a program cursor was being shown.
    if (m_nCursorResource != 0) {
        setCursor(Qt::ArrowCursor);
    }
}

void CWndPickerSlider::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // The vertical turn is used, or the horizontal one when there is no vertical turn. The event
    // is accepted so the parent does not scroll as well.
    StepWheel(delta.y() != 0 ? delta.y() : delta.x());
    event->accept();
}
