/*
 * Draws one cell of the preview page: a picture child window in the top 70% of the cell, a rounded
 * frame around it, and labelled text lines below. The constructor routes the picture's click,
 * double-click and right-click messages back to this cell; onPostedMessage turns them into
 * UM_PREVIEW_CELL posts to the parent carrying the cell index, and left presses on the cell itself
 * do the same. Layout recomputes the three rectangles on every resize, SetGroup fills the texts,
 * and RenderImage paints frame and texts into an image that paintEvent copies. Until the picture
 * window has an image file, only a white fill is painted.
 */
#include "CWndPreview.h"

#include "CLanguage.h"
#include "CSetting.h"
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"
#include "utilities.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// Outline colour of a selected cell and of an unselected one, then the fill under the text of a
// selected cell.
constexpr COLORREF kSelectedOutline = 0xFF0000;
constexpr COLORREF kOutline = 0xAAAAAA;
constexpr COLORREF kSelectedText = 0xFFC8C8;
constexpr COLORREF kTextColour = 0x000000;

} // namespace

CWndPreview::CWndPreview(QWidget *parent)
    : tsr::PortWidget(parent)
    , m_wndImg(this)
{
    tsr::SetDlgCtrlID(&m_wndImg, kImageId);
    // The picture reports its clicks to the cell, which tells the page.
    m_wndImg.m_nID = kImageId;
    m_wndImg.m_hClickWnd = hwnd();
    m_wndImg.m_nClickMsg = UM_IMG_CLICK;
    m_wndImg.m_hDblClkWnd = hwnd();
    m_wndImg.m_nDblClkMsg = UM_IMG_DBLCLK;
    m_wndImg.m_hRClickWnd = hwnd();
    m_wndImg.m_nRClickMsg = UM_IMG_RCLICK;
    // The picture gets its first geometry from the cell's current size here; resizeEvent places it
    // again whenever the cell is resized.
    m_wndImg.show();
    Layout();
}

CWndPreview::~CWndPreview()
{
    m_wndImg.ClearImage();
}

BOOL CWndPreview::Create(DWORD style, const RECT &rc, QWidget *parent, UINT id)
{
    tsr::PlaceControl(this, parent, rc, id, style);
    return TRUE;
}

BOOL CWndPreview::SetImage(const QString &path)
{
    const BOOL set = m_wndImg.SetImageFile(path);
    // The cell's frame and texts show once its picture window has a picture.
    update();
    return set;
}

BOOL CWndPreview::SetImage(const WCHAR *path)
{
    return SetImage(tsr::fromWide(path));
}

void CWndPreview::SetImageText(const QString &text)
{
    m_wndImg.SetText(text);
}

void CWndPreview::SetSelected(BOOL selected)
{
    m_bSelected = selected;
    // Only the four one-pixel edges of the frame and the text area change with selection (outline
    // colour, text fill), so only they are repainted.
    const RECT &b = m_rcBorder;
    update(QRect(b.left, b.top, b.right - b.left, 1));
    update(QRect(b.left, b.bottom - 1, b.right - b.left, 1));
    update(QRect(b.left, b.top, 1, b.bottom - b.top));
    update(QRect(b.right - 1, b.top, 1, b.bottom - b.top));
    update(tsr::ToQRect(m_rcText));
}

void CWndPreview::SetGroup(const FILEGROUP_ITEM *entry)
{
    if (entry == nullptr) {
        m_strAlarmType.clear();
        m_strStart.clear();
        m_strDuration.clear();
        m_strFourth.clear();
    } else {
        const QUILLON_FILEGROUP &group = entry->group;
        // The duration is divided by 1000 before formatting, so 65,400 becomes 65; a negative
        // value other than the damaged marker is clamped to 0 first.
        m_strStart = FormatDateTime(group.stStart);
        // A recording whose files give no picture has no length: the cell says so in the file
        // list's word. A recorder's other negative durations count as none.
        m_strDuration =
                group.nDuration == QUILLON_DURATION_DAMAGED
                        ? LangText(20753)
                        : FormatDuration(static_cast<unsigned>(std::max(group.nDuration, 0)) /
                                         1000U);
        // An alarm value of 1 picks one text; every other value, including 0, picks the other.
        m_strAlarmType = group.nAlarm == 1 ? LangText(10160) : LangText(10161);
    }
    // All these texts are painted inside the text area, so repainting it is enough.
    update(tsr::ToQRect(m_rcText));
}

void CWndPreview::NotifyParent(WPARAM code) const
{
    // A cell without a parent reports nothing.
    QWidget *parent = parentWidget();
    if (parent == nullptr) {
        return;
    }
    tsr::PostToWindow(parent, UM_PREVIEW_CELL, code, m_nCellIndex);
}

void CWndPreview::onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The picture's messages arrive here because the constructor gave it this cell as its target;
    // each is turned into the matching cell code, and anything else goes to the base class.
    switch (message) {
    case UM_IMG_CLICK:
        NotifyParent(kClick);
        break;
    case UM_IMG_DBLCLK:
        NotifyParent(kDoubleClick);
        break;
    case UM_IMG_RCLICK:
        NotifyParent(kRightClick);
        break;
    default:
        tsr::PortWidget::onPostedMessage(message, wParam, lParam);
        break;
    }
}

void CWndPreview::mousePressEvent(QMouseEvent *event)
{
    // Presses on the frame or text area report a click as a press on the picture does; right
    // presses are reported only through the picture. The event is accepted for every button so it
    // does not reach the parent widget.
    if (event->button() == Qt::LeftButton) {
        NotifyParent(kClick);
    }
    event->accept();
}

void CWndPreview::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        NotifyParent(kDoubleClick);
    }
    event->accept();
}

void CWndPreview::Layout()
{
    // Example: a 160 x 200 cell gives c = 140, so the image rectangle is {4, 2, 158, 138}, the
    // border is {0, 0, 160, 140} and the text area is {0, 140, 160, 200}.
    const int l = 0, t = 0, r = width(), b = height();
    const int c = static_cast<int>(std::trunc((b - t) * 0.7));
    m_rcImage = {l + 4, t + 2, r - 2, t + c - 2};
    m_rcBorder = {l, t, r, t + c};
    m_rcText = {l, t + c, r, b};
    // In a cell only a few pixels high the image rectangle turns inside out (bottom above top), so
    // width and height are clamped to 0.
    m_wndImg.setGeometry(QRect(m_rcImage.left, m_rcImage.top,
                               std::max(0, int(m_rcImage.right - m_rcImage.left)),
                               std::max(0, int(m_rcImage.bottom - m_rcImage.top))));
}

void CWndPreview::resizeEvent(QResizeEvent *event)
{
    // The base class handles the event first; the rectangles are then recomputed from the new
    // size.
    tsr::PortWidget::resizeEvent(event);
    Layout();
}

QImage CWndPreview::RenderImage() const
{
    QImage buffer(size(), QImage::Format_RGB32);
    buffer.fill(Qt::white);
    // The frame and texts stay hidden until a picture file is set, matching the update in
    // SetImage.
    if (m_wndImg.GetImageFile().isEmpty()) {
        return buffer;
    }
    QPainter dc(&buffer);
    const RECT &b = m_rcBorder;
    DrawRoundRect(&dc, b.left, b.top, b.right, b.bottom, 3, 3,
                  m_bSelected ? kSelectedOutline : kOutline);
    if (m_bSelected) {
        FillSolidRect(&dc, &m_rcText, kSelectedText);
    }
    dc.setFont(CreateSysFont(m_nFontHeight, 400));
    dc.setPen(tsr::ColorFromRef(kTextColour));
    // The fourth line is laid out only when the alarm-type setting is nonzero; otherwise the text
    // area is split into three lines.
    const bool fourth = GetSetting()->GetShowAlarmType() != 0;
    const int lines = fourth ? 4 : 3;
    const QString labels[4] = {LangText(10154), LangText(11102), LangText(10156), LangText(10018)};
    const QString *values[4] = {&m_strAlarmType, &m_strStart, &m_strDuration, &m_strFourth};
    // Integer division: a 60-pixel text area gives 15-pixel lines for four lines and 20-pixel
    // lines for three.
    const int lineHeight = (m_rcText.bottom - m_rcText.top) / lines;
    for (int i = 0; i < lines; ++i) {
        // A cell without a group, or a line nobody filled, shows no bare label.
        if (values[i]->isEmpty()) {
            continue;
        }
        // Each line is inset 4 pixels on both sides; the width is clamped to 0 for very narrow
        // cells.
        const QRect line(m_rcText.left + 4, m_rcText.top + i * lineHeight,
                         std::max(0, int(m_rcText.right - m_rcText.left) - 8), lineHeight);
        dc.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    labels[i] + QStringLiteral(": ") + *values[i]);
    }
    return buffer;
}

void CWndPreview::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    // The whole cell image is drawn whatever region needs repainting; the picture window, a child,
    // paints over it.
    dc.drawImage(0, 0, RenderImage());
}
