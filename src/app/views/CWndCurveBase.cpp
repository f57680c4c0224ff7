/*
 * Frames a day-long time axis: Layout computes every rectangle from the window size, margin and
 * slider flags, and draws the time scale once so that clicks and zooms can read times before any
 * paint. Mouse presses and drags move the cursor through the scale and ask the derived window for
 * the cursor text. The wheel zooms the scale, shows the zoom label for a moment and moves the day
 * slider. Slider messages arrive as posted UI message events and scroll the scale or the rows.
 * Every paint renders the whole window into a buffer, and the derived hooks draw the content band.
 */
#include "CWndCurveBase.h"

#include "CImgBase.h"
#include "CPathManager.h"
#include "CWndPickerSlider.h"
#include "CWndSliderEx.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr COLORREF kEdgeColour = 0x7F7F7F;
constexpr COLORREF kGradientBottom = 0xE8E8E8;
constexpr COLORREF kZoomTipFill = 0xFAFAFA;
constexpr COLORREF kZoomTipBorder = 0xCACACA;
constexpr int kSliderBand = 12;
constexpr int kRightColumn = 40;
// The time scale writes its hour labels in boxes that start this far above its rectangle; the
// cursor text above the scale leaves them that room.
constexpr int kLabelRise = 8;
constexpr int kDaySeconds = 86400;

// Half-open: the right and bottom edges are outside.
bool inRect(const RECT &rc, const QPoint &point)
{
    return point.x() >= rc.left && point.x() < rc.right && point.y() >= rc.top &&
           point.y() < rc.bottom;
}

RECT offsetRect(const RECT &rc, int dx, int dy)
{
    return tsr::MakeRect(rc.left + dx, rc.top + dy, rc.right + dx, rc.bottom + dy);
}

// Where the cursor text is drawn: the tip rect moved inside a window of the width.
RECT tipInside(const RECT &tip, int width)
{
    if (tip.left < 0) {
        // Example: a left edge of -20 moves by 21, so the text starts at x = 1.
        return offsetRect(tip, 1 - tip.left, 0);
    }
    if (tip.right > width) {
        // Example: a right edge of 530 in a width of 500 moves by -31, so it ends at 499.
        return offsetRect(tip, width - 1 - tip.right, 0);
    }
    return tip;
}

} // namespace

CWndCurveBase::CWndCurveBase(QWidget *parent)
    : QWidget(parent)
    , m_pCursorImage(CreateImgObject(1))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    // Restarted by every zoom step, so the label disappears kZoomTipMs after the last step, not
    // the first.
    m_zoomTipTimer.setSingleShot(true);
    m_zoomTipTimer.setInterval(kZoomTipMs);
    connect(&m_zoomTipTimer, &QTimer::timeout, this, &CWndCurveBase::HideZoomTip);

    const QString theme = CPathManager::Global().GetProgramFolder() + QStringLiteral("Theme/");
    const QString slider = theme + QStringLiteral("slider/");

    m_pDaySlider = new CWndSliderEx(this);
    m_pDaySlider->Create(RECT{}, this, kDaySliderId, 0x50000000);
    m_pDaySlider->SetNotify(this, UM_SLIDER_POS, UM_SLIDER_DRAG);
    // A thumb ratio of 1.0 with a range over the whole day means the full day is visible at first.
    m_pDaySlider->SetThumbRatio(1.0);
    m_pDaySlider->SetVertical(FALSE);
    m_pDaySlider->SetRange(0, kDaySeconds);
    m_pDaySlider->SetTrackImages(slider + QStringLiteral("slider_bk_left.jpg"),
                                 slider + QStringLiteral("slider_bk_mid.jpg"),
                                 slider + QStringLiteral("slider_bk_right.jpg"));
    m_pDaySlider->SetThumbImages(slider + QStringLiteral("slider_thumb_left.png"),
                                 slider + QStringLiteral("slider_thumb_mid.png"),
                                 slider + QStringLiteral("slider_thumb_right.png"));

    m_pRowSlider = new CWndPickerSlider(this);
    m_pRowSlider->Create(RECT{}, this, kRowSliderId, 0x40000000);
    m_pRowSlider->SetNotify(this, UM_SLIDER_POS, UM_SLIDER_DRAG);
    m_pRowSlider->SetThumbRatio(1.0);
    m_pRowSlider->SetVertical(TRUE);
    // Matches the four rows the timeline shows; SetChannelCount sets this range again.
    m_pRowSlider->SetRange(0, 4);
    m_pRowSlider->hide();

    if (m_pCursorImage) {
        m_pCursorImage->LoadFile(theme + QStringLiteral("curve/time_scale_thumb.png"));
    }
    // The size may still be zero here, in which case Layout only records the size and returns;
    // RenderImage lays out again once the size differs.
    Layout();
}

CWndCurveBase::~CWndCurveBase() = default;

BOOL CWndCurveBase::Create(const RECT &rc, QWidget *parent, UINT id, DWORD style)
{
    tsr::PlaceControl(this, parent, rc, id, style);
    return TRUE;
}

void CWndCurveBase::ShowRowSlider(BOOL show)
{
    // Any nonzero value is normalised to TRUE, so the equality test below compares like with like.
    const BOOL value = show ? TRUE : FALSE;
    if (value == m_bShowRowSlider) {
        return;
    }
    m_bShowRowSlider = value;
    m_pRowSlider->setVisible(value != FALSE);
    Layout();
    InvalidateCurveArea();
}

void CWndCurveBase::SetLeftMargin(int pixels)
{
    if (pixels != m_nLeftMargin) {
        m_nLeftMargin = pixels;
        // Only repaints; the rectangles keep the old margin until Layout runs again.
        update();
    }
}

void CWndCurveBase::UpdateCursorText()
{
    const QPoint origin(0, 0);
    GetCursorText(&m_strCursorText, m_timeScale.GetCurTime(), &origin);
    InvalidateRect(m_rcTip);
    // Both the tip rectangle and its place shifted inside the window are repainted, since either
    // may hold the old text.
    InvalidateRect(tipInside(m_rcTip, width()));
}

void CWndCurveBase::ClearCursorText()
{
    // An empty text is already invisible, so no repaint is needed.
    if (m_strCursorText.isEmpty()) {
        return;
    }
    m_strCursorText.clear();
    InvalidateRect(m_rcTip);
    InvalidateRect(tipInside(m_rcTip, width()));
}

void CWndCurveBase::InvalidateContent()
{
    RECT rc = m_rcContent;
    // Also repaints the 10 pixels below the content, the gap Layout leaves between the plot and
    // the day slider.
    rc.bottom += 10;
    InvalidateRect(rc);
}

void CWndCurveBase::InvalidateCurveArea()
{
    InvalidateRect(m_rcArea);
    InvalidateRect(m_rcRightColumn);
    InvalidateRect(
            tsr::MakeRect(m_rcArea.left, m_rcArea.top, m_rcArea.left + 50, m_rcRightColumn.bottom));
}

void CWndCurveBase::InvalidateRect(const RECT &rc)
{
    // Empty or inverted rectangles, such as the zero rectangles before the first layout, are
    // skipped.
    if (rc.right > rc.left && rc.bottom > rc.top) {
        update(tsr::ToQRect(rc));
    }
}

namespace {

// The height of the cursor text's line, in every script.
int TipTextHeight()
{
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    int h = 0;
    {
        QPainter dc(&scratch);
        // Measures Latin and CJK characters together, so the height fits either script; the
        // painter must end before the image is released.
        GetTextWidthFont(&dc, 12, QStringLiteral("ABC中文"), -1, &h);
    }
    return std::max(h, 14);
}

} // namespace

int CWndCurveBase::GetFrameHeight() const
{
    // As Layout places the content: below the cursor text, the labels' rise, the 20-pixel scale
    // and 4 pixels; above 10 pixels and the day slider's band.
    const int ds = m_bShowDaySlider ? kSliderBand : 0;
    // Example: a text height of 16 with the day slider shown gives 4 + 16 + 8 + 20 + 4 + 10 + 12 =
    // 74.
    return 4 + TipTextHeight() + kLabelRise + 20 + 4 + 10 + ds;
}

void CWndCurveBase::Layout()
{
    const int cw = width();
    const int ch = height();
    m_layoutSize = size();
    // m_layoutSize is recorded even here, so RenderImage does not lay out again for the same empty
    // size.
    if (cw <= 0 || ch <= 0) {
        return;
    }
    // The axis needs its place before any paint: clicks and zoom steps read times from it.
    const int h = TipTextHeight();
    const int ds = m_bShowDaySlider ? kSliderBand : 0;
    const int rs = m_bShowRowSlider ? kSliderBand : 0;
    const int right = cw - kRightColumn - rs;

    // Example: a 600 by 200 window with margin 50, text height 16 and the day slider shown but not
    // the row slider: right = 560 and the plot is (50, 4, 560, 178). The time scale then spans
    // 28..48, the content spans 52..178, and the day slider takes 188..200.
    m_rcPlot = tsr::MakeRect(m_nLeftMargin, 4, right, ch - 10 - ds);
    m_rcArea = tsr::MakeRect(0, 0, right, ch - ds);
    m_rcTip = tsr::MakeRect(m_rcPlot.left, 4, m_rcPlot.right, 4 + h);
    const int scaleTop = 4 + h + kLabelRise;
    m_rcTimeScale = tsr::MakeRect(m_rcPlot.left, scaleTop, m_rcPlot.right, scaleTop + 20);
    m_rcRightColumn = tsr::MakeRect(right, 0, cw, m_rcTimeScale.bottom);
    m_rcContent =
            tsr::MakeRect(m_rcPlot.left, m_rcTimeScale.bottom + 4, m_rcPlot.right, m_rcPlot.bottom);
    const int middle = (m_rcPlot.left + m_rcPlot.right) / 2;
    // A 60-pixel label centred on the plot, 10 pixels inside the content band above and below.
    m_rcZoomTip = tsr::MakeRect(middle - 30, m_rcTimeScale.bottom + 14, middle + 30,
                                m_rcPlot.bottom - 10);
    m_rcDaySlider = tsr::MakeRect(0, ch - ds, cw, ch);
    // One pixel is inset at the left and two are taken off the width and height.
    m_pDaySlider->setGeometry(1, m_rcDaySlider.top, std::max(0, cw - 2),
                              std::max(0, m_rcDaySlider.bottom - m_rcDaySlider.top - 2));
    if (m_bShowRowSlider) {
        // Placed 48 pixels from the right edge, inside the 40-pixel column plus its own band, from
        // the scale's bottom down to the plot's bottom.
        m_pRowSlider->setGeometry(cw - 48, m_rcTimeScale.bottom, 8,
                                  std::max(0, m_rcPlot.bottom - m_rcTimeScale.bottom));
    }
    {
        QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter dc(&scratch);
        // Drawing into a throwaway 1 by 1 image only lets the scale compute its geometry for the
        // new rectangle.
        m_timeScale.Draw(&dc, m_rcTimeScale);
    }
    // A cursor on show keeps its time when the width changes; a hidden one stays hidden.
    int x = m_nCursorX;
    // A GetCurTimeX result of 0 is taken as the scale having no cursor position, so the old x is
    // kept.
    if (x >= m_rcPlot.left && x <= m_rcPlot.right && m_timeScale.GetCurTimeX() != 0) {
        x = m_timeScale.GetCurTimeX();
    }
    MoveCursor(x);
    update();
}

void CWndCurveBase::MoveCursor(int x)
{
    const RECT oldCursor = m_rcCursor;
    const RECT oldTip = m_rcTip;
    m_nCursorX = x;
    // The cursor image is 14 pixels wide, centred on x, from the scale's top to the plot's bottom;
    // the text box is 160 pixels wide. Only the horizontal edges of the tip change here, and its
    // top and bottom stay as Layout set them.
    m_rcCursor = tsr::MakeRect(x - 7, m_rcTimeScale.top, x + 7, m_rcPlot.bottom);
    m_rcTip.left = x - 80;
    m_rcTip.right = x + 80;
    InvalidateRect(oldCursor);
    InvalidateRect(oldTip);
    InvalidateRect(m_rcCursor);
    InvalidateRect(m_rcTip);
    // Near an edge the text is drawn moved inside the window: that place is repainted too.
    InvalidateRect(tipInside(m_rcTip, width()));
}

void CWndCurveBase::SetCursorAt(const QPoint &point)
{
    // Presses outside the plot leave both the cursor and the scale's time unchanged.
    if (!inRect(m_rcPlot, point)) {
        return;
    }
    MoveCursor(point.x());
    m_timeScale.SetCurTimeAt(point);
}

void CWndCurveBase::SyncCursor()
{
    // Called after the scale zoomed or scrolled, so the drawn cursor follows the time it marks.
    const int x = m_timeScale.GetCurTimeX();
    if (x != m_nCursorX) {
        MoveCursor(x);
    }
}

void CWndCurveBase::ShowZoomTip()
{
    // Stopping first makes each call restart the full interval.
    HideZoomTip();
    m_bZoomTip = TRUE;
    m_zoomTipTimer.start();
}

void CWndCurveBase::HideZoomTip()
{
    m_zoomTipTimer.stop();
    m_bZoomTip = FALSE;
    // The label's area is repainted so it vanishes even if nothing else changes.
    InvalidateRect(m_rcZoomTip);
}

void CWndCurveBase::DrawContent(QPainter *dc, const RECT *content, double /*viewStart*/,
                                double /*viewEnd*/)
{
    if (content != nullptr) {
        DrawRoundRect(dc, content->left, content->top, content->right, content->bottom, 7, 7,
                      0x000000);
    }
}

void CWndCurveBase::SetTimeRange(double /*viewStart*/, double /*viewEnd*/)
{}

void CWndCurveBase::GetCursorText(QString *out, double /*cursorTime*/, const QPoint * /*point*/)
{
    if (out != nullptr) {
        *out = m_timeScale.GetCurTimeText();
    }
}

void CWndCurveBase::DrawBackground(QPainter *dc, const RECT *client)
{
    if (client == nullptr) {
        return;
    }
    // Example: a client height of 200 splits at 80, white above and the gradient below.
    const int split = client->top + tsr::TruncToInt((client->bottom - client->top) * 0.4);
    const RECT upper = tsr::MakeRect(client->left, client->top, client->right, split);
    const RECT lower = tsr::MakeRect(client->left, split, client->right, client->bottom);
    FillSolidRect(dc, &upper, 0xFFFFFF);
    DrawGradientRect(dc, &lower, 0xFFFFFF, kGradientBottom);
}

void CWndCurveBase::OnDblClkTime(double /*time*/, const QPoint * /*point*/)
{}

void CWndCurveBase::OnRowScroll(int /*rowPos*/)
{}

QImage CWndCurveBase::RenderImage(qreal devicePixelRatio)
{
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    buffer.fill(Qt::white);
    if (width() <= 0 || height() <= 0) {
        return buffer;
    }
    // Also covers a margin or slider change made while hidden, as soon as the size differs from
    // the last layout.
    if (size() != m_layoutSize) {
        Layout(); // a window not yet shown gets its resize event only when it is shown
    }
    QPainter dc(&buffer);
    dc.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const RECT client = tsr::MakeRect(0, 0, width(), height());
    // Painting order matters: background, content edges, axis, content, cursor image, cursor text
    // and zoom label, each over the ones before.
    DrawBackground(&dc, &client);

    dc.setPen(QPen(tsr::ColorFromRef(kEdgeColour), 1));
    tsr::PlotLine(&dc, m_rcContent.left, m_rcContent.top, m_rcContent.left, m_rcContent.bottom);
    tsr::PlotLine(&dc, m_rcContent.right, m_rcContent.top, m_rcContent.right, m_rcContent.bottom);

    dc.setPen(QPen(Qt::black, 1));
    m_timeScale.Draw(&dc, m_rcTimeScale);

    dc.setPen(QPen(Qt::black, 1));
    DrawContent(&dc, &m_rcContent, m_timeScale.GetViewStart(), m_timeScale.GetViewEnd());

    if (m_nCursorX >= m_rcPlot.left && m_nCursorX <= m_rcPlot.right && m_pCursorImage &&
        m_pCursorImage->IsValid()) {
        m_pCursorImage->DrawInRect(&dc, &m_rcCursor, 0);
    }

    if (!m_strCursorText.isEmpty()) {
        // The text stays inside the window; the shifted place holds until the cursor moves.
        m_rcTip = tipInside(m_rcTip, client.right);
        dc.setPen(Qt::black);
        dc.setFont(CreateSysFont(12, 400));
        dc.drawText(tsr::ToQRect(m_rcTip), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                    m_strCursorText);
    }

    if (m_bZoomTip) {
        dc.setPen(QPen(tsr::ColorFromRef(kZoomTipBorder), 1));
        FillRoundRect(&dc, m_rcZoomTip.left, m_rcZoomTip.top, m_rcZoomTip.right, m_rcZoomTip.bottom,
                      8, 8, kZoomTipFill);
        dc.setPen(Qt::black);
        dc.setFont(CreateSysFont(12, 400));
        dc.drawText(tsr::ToQRect(m_rcZoomTip),
                    Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                    m_timeScale.GetZoomLabel());
    }
    return buffer;
}

void CWndCurveBase::paintEvent(QPaintEvent * /*event*/)
{
    if (width() <= 0 || height() <= 0) {
        return;
    }
    QPainter p(this);
    // The whole window is rendered on every paint, whatever part was invalidated.
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CWndCurveBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CWndCurveBase::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Without this, a label shown just before hiding could appear again when the window is shown.
    HideZoomTip();
}

void CWndCurveBase::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Qt keeps the mouse with the pressed widget until the button is released.
    const QPoint point = event->position().toPoint();
    // m_bDragging makes mouseMoveEvent follow the mouse until the left button is released.
    m_bDragging = TRUE;
    setFocus(Qt::MouseFocusReason);
    SetCursorAt(point);
    // The cursor text is asked with the real press point, while UpdateCursorText passes (0, 0).
    GetCursorText(&m_strCursorText, m_timeScale.GetCurTime(), &point);
    InvalidateRect(m_rcTip);
}

void CWndCurveBase::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_bDragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    SetCursorAt(point);
    GetCursorText(&m_strCursorText, m_timeScale.GetCurTime(), &point);
}

void CWndCurveBase::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_bDragging = FALSE;
}

void CWndCurveBase::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Qt gives the second press as this event: the cursor was placed by the first one.
    const QPoint point = event->position().toPoint();
    // Qt still sends a release after this event, which clears the flag again.
    m_bDragging = TRUE;
    // Only the content band reports a time; double clicks on the axis or margins only behave as a
    // press.
    if (inRect(m_rcContent, point)) {
        OnDblClkTime(m_timeScale.GetCurTime(), &point);
    }
}

void CWndCurveBase::wheelEvent(QWheelEvent *event)
{
    event->accept();
    const QPoint angle = event->angleDelta();
    // Vertical wheel movement is preferred, and horizontal movement is used only when there is
    // none.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // A focused, visible row slider takes the wheel for scrolling rows, so no zoom happens then.
    if (m_bShowRowSlider && m_pRowSlider->hasFocus()) {
        m_pRowSlider->StepWheel(delta);
        return;
    }
    // A delta of zero counts as a zoom-out step.
    if (delta > 0) {
        m_timeScale.ZoomIn();
    } else {
        m_timeScale.ZoomOut();
    }
    SyncCursor();
    ShowZoomTip();
    m_pDaySlider->SetThumbRatio(m_timeScale.GetZoomRatio());
    // The day slider's position stands for the view's end, matching what OnSliderMessage reads
    // back.
    m_pDaySlider->SetPos(tsr::TruncToInt(m_timeScale.GetViewEnd()));
    SetTimeRange(m_timeScale.GetViewStart(), m_timeScale.GetViewEnd());
    InvalidateCurveArea();
}

void CWndCurveBase::OnSliderMessage(UINT message, WPARAM id, LPARAM pos)
{
    // Both position and drag messages from the day slider scroll the view, so the view follows the
    // thumb while it is dragged.
    if (id == static_cast<WPARAM>(kDaySliderId)) {
        double end = static_cast<double>(pos);
        // The thumb's centre cannot reach the track's end: the last percent means the day's end.
        if (end / kDaySeconds >= 0.99) {
            end = kDaySeconds;
        }
        m_timeScale.ScrollEndTo(end);
        SyncCursor();
        SetTimeRange(m_timeScale.GetViewStart(), m_timeScale.GetViewEnd());
        InvalidateCurveArea();
        return;
    }
    // The row slider only scrolls on a final position message, not while it is being dragged.
    if (message == UM_SLIDER_POS) {
        OnRowScroll(static_cast<int>(pos));
    }
}

bool CWndCurveBase::event(QEvent *event)
{
    // Slider notifications arrive as posted UI message events; other message types fall through to
    // QWidget.
    if (event->type() == tsr::UiMessageEvent::EventType()) {
        const auto *m = static_cast<tsr::UiMessageEvent *>(event);
        if (m->message() == UM_SLIDER_POS || m->message() == UM_SLIDER_DRAG) {
            OnSliderMessage(m->message(), m->wParam(), m->lParam());
            return true;
        }
    }
    return QWidget::event(event);
}
