/*
 * A horizontal bar that maps an integer position in a minimum-to-maximum range to a played part
 * and a thumb, painted from optional track, played and thumb images, with flat fills for the first
 * two. Presses, drags and, on a bar that reports while moving, wheel steps go through
 * PositionFromX and MoveTo to SetPos, and Report posts the position to the notify object. SetRange
 * keeps the minimum below the maximum, which Fraction and PositionFromX divide by.
 */
#include "CStaticProgress.h"

#include "draw_functions.h"
#include "draw_helpers.h"
#include "program_cursor.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

CStaticProgress::CStaticProgress(QWidget *parent)
    : QLabel(parent)
{
    // RenderImage covers the whole widget with the track image or a fill, so Qt need not erase
    // first; mouse tracking delivers moves without a button, so the drag cursor shows on hover.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    m_toolTip.Create(this, FALSE);
    m_toolTip.SetDirection(0);
    m_toolTip.SetBehaviour(1);
}

CStaticProgress::~CStaticProgress() = default;

BOOL CStaticProgress::Create(const RECT &rc, QWidget *parent, UINT id, DWORD style)
{
    tsr::PlaceControl(this, parent, rc, id, style);
    return TRUE;
}

void CStaticProgress::SetRange(int a, int b)
{
    if (a == b) {
        // Equal bounds would give a zero range, which Fraction divides by; the position is not
        // moved into a new range.
        m_nMin = 1;
        m_nMax = 100;
    } else {
        m_nMin = std::min(a, b);
        m_nMax = std::max(a, b);
    }
    update();
}

void CStaticProgress::GetRange(int *minimum, int *maximum) const
{
    if (minimum != nullptr) {
        *minimum = m_nMin;
    }
    if (maximum != nullptr) {
        *maximum = m_nMax;
    }
}

int CStaticProgress::SetPos(int position)
{
    if (position < m_nMin || position > m_nMax) {
        return 0;
    }
    m_nPos = position;
    update();
    return 1;
}

void CStaticProgress::SetBitmaps(const QString &track, const QString &played)
{
    // Both paths must be given, and the two images are replaced together.
    if (track.isEmpty() || played.isEmpty()) {
        return;
    }
    m_bmpTrack = LoadBitmapFile(track);
    m_bmpPlayed = LoadBitmapFile(played);
    update();
}

void CStaticProgress::SetThumbBitmap(const QString &path)
{
    if (path.isEmpty()) {
        return;
    }
    QImage thumb = LoadBitmapFile(path);
    // A null image leaves the previous thumb in place.
    if (!thumb.isNull()) {
        m_bmpThumb = thumb;
        update();
    }
}

float CStaticProgress::Fraction() const
{
    // A range of 0 to 200 at position 50 gives 0.25.
    return static_cast<float>(static_cast<double>(m_nPos - m_nMin) / (m_nMax - m_nMin));
}

int CStaticProgress::PositionFromX(int x) const
{
    const int w = width();
    if (w <= 0) {
        return 0;
    }
    const int clientRight = w;
    // x is capped at the width and the result is clamped to the range, so a press left of the bar
    // gives the minimum: width 200, range 0 to 100, x 50 gives 25.
    const double xs = std::min(x, clientRight);
    const double position = m_nMin + xs / w * (static_cast<double>(m_nMax) - m_nMin);
    return std::clamp(tsr::TruncToInt(position), m_nMin, m_nMax);
}

int CStaticProgress::ThumbLeft() const
{
    if (m_bmpThumb.isNull()) {
        return -1;
    }
    const int w = width();
    const int centre = static_cast<int>(w * Fraction());
    const int half = m_bmpThumb.width() / 2;
    // The thumb is centred on the played edge but kept inside the bar: width 200 and thumb 20 at
    // fraction 0.5 give 90, and at fraction 1 the right clamp gives 180.
    int x = std::max(0, centre - half);
    if (centre + half > w) {
        x = w - m_bmpThumb.width();
    }
    return x;
}

QImage CStaticProgress::RenderImage(qreal devicePixelRatio) const
{
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&buffer);
    dc.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const int w = width();
    const int h = height();
    const float fraction = Fraction();
    if (!m_bmpTrack.isNull()) {
        dc.drawImage(QRect(0, 0, w, h), m_bmpTrack, m_bmpTrack.rect());
    } else {
        // Without its skin the bar still shows where it stands.
        dc.fillRect(rect(), QColor(0xDD, 0xE2, 0xE8));
    }
    const int playedWidth = static_cast<int>(w * fraction);
    if (!m_bmpPlayed.isNull()) {
        // The played image is cut to the same fraction of its own width and then stretched to the
        // played width, so it is revealed, not squeezed.
        const int sourceWidth = static_cast<int>(m_bmpPlayed.width() * fraction);
        if (sourceWidth > 0 && playedWidth > 0) {
            dc.drawImage(QRect(0, 0, playedWidth, h), m_bmpPlayed,
                         QRect(0, 0, sourceWidth, m_bmpPlayed.height()));
        }
    } else if (playedWidth > 0) {
        dc.fillRect(QRect(0, 0, playedWidth, h), QColor(0x2F, 0x7D, 0xE1));
    }
    if (!m_bmpThumb.isNull()) {
        const int x = ThumbLeft();
        // A shorter thumb is centred vertically; a taller one shows only its top h rows.
        if (m_bmpThumb.height() < h) {
            dc.drawImage(QPoint(x, (h - m_bmpThumb.height()) / 2), m_bmpThumb);
        } else {
            dc.drawImage(QPoint(x, 0), m_bmpThumb,
                         QRect(0, 0, m_bmpThumb.width(), std::min(h, m_bmpThumb.height())));
        }
    }
    return buffer;
}

void CStaticProgress::paintEvent(QPaintEvent * /*event*/)
{
    QPainter p(this);
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CStaticProgress::ShowDragCursor()
{
    if (m_nDragCursor != 0) {
        setCursor(tsr::LoadProgramCursor(m_nDragCursor));
    }
}

void CStaticProgress::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // Qt hands the mouse to the pressed widget until the button is released.
    MoveTo(PositionFromX(event->position().toPoint().x()));
    m_bDragging = TRUE;
    ShowDragCursor();
}

void CStaticProgress::mouseMoveEvent(QMouseEvent *event)
{
    // Called on every move, so the cursor is also set while hovering.
    ShowDragCursor();
    if (m_bDragging) {
        MoveTo(PositionFromX(event->position().toPoint().x()));
    }
    QLabel::mouseMoveEvent(event);
}

void CStaticProgress::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    // Only a drag that started on the bar tells the owner, once, with the last position.
    if (m_bDragging) {
        m_bDragging = FALSE;
        Report();
    }
    // The arrow returns after any left release, whether a drag was running or not.
    setCursor(Qt::ArrowCursor);
}

void CStaticProgress::leaveEvent(QEvent *event)
{
    // Leaving ends a drag only when no button holds it (a held drag ends at the release).
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        m_bDragging = FALSE;
    }
    QLabel::leaveEvent(event);
}

void CStaticProgress::wheelEvent(QWheelEvent *event)
{
    if (!m_bReportWhileMoving) {
        QLabel::wheelEvent(event);
        return;
    }
    event->accept();
    // Whole steps of 120 (one notch); a fine-grained wheel adds up to one.
    m_nWheelDelta += event->angleDelta().y();
    const int steps = m_nWheelDelta / 120;
    m_nWheelDelta -= steps * 120;
    if (steps != 0) {
        // A tenth of the range, computed in long long so that wide int ranges cannot overflow:
        // range 0 to 100 at 40 with one notch up gives 50, and a range under 10 wide gives step 0,
        // so the wheel does nothing.
        const long long step = (static_cast<long long>(m_nMax) - m_nMin) / 10;
        MoveTo(static_cast<int>(std::clamp<long long>(m_nPos + steps * step, m_nMin, m_nMax)));
    }
}

void CStaticProgress::MoveTo(int position)
{
    // SetPos refuses out-of-range values, so a refused move leaves the position as it was and
    // reports nothing.
    const int before = m_nPos;
    SetPos(position);
    if (m_bReportWhileMoving && m_nPos != before) {
        Report();
    }
}

void CStaticProgress::Report()
{
    tsr::PostUiMessage(m_notify, UM_PROGRESS_POS, static_cast<WPARAM>(tsr::GetDlgCtrlID(this)),
                       m_nPos);
}
