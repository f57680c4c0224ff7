/*
 * Hosts the file page: the calendar on the left, the filter bar on top, the preview and file list
 * sharing one area (only one shown at a time), and optionally the channel timeline along the
 * bottom. Layout places them from the page size and the options. Child messages arrive either as
 * UiMessageEvent or as posted messages; both go through OnMessage, which switches pages, re-lays
 * out, or forwards list commands to the main window via PostToMain. RenderImage paints the
 * background and, when the timeline is shown, the frame joining the calendar to the timeline and
 * the timeline's base line.
 */
#include "CDlgPanelFile.h"

#include "CDlgFileList.h"
#include "CDlgPreview.h"
#include "CWndCalendar.h"
#include "CWndChannelRecord.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int kEdge = 3;
constexpr int kTop = 5;
constexpr int kBottomGap = 4;
constexpr int kArcRadius = 4;

} // namespace

CDlgPanelFile::CDlgPanelFile(const tsr::FilePageOptions &options, QWidget *parent)
    : tsr::PortWidget(parent)
    , m_options(options)
{
    setProperty("tsr_template", 158);
    OnInitDialog();
}

CDlgPanelFile::~CDlgPanelFile() = default;

void CDlgPanelFile::OnInitDialog()
{
    // The file list starts hidden, so the preview is the first page shown.
    m_pFileList = new CDlgFileList(m_options.themeFolder, this);
    m_pFileList->hide();
    m_pPreview = new CDlgPreview(this);
    m_pPreview->show();
    m_pCalendar = new CWndCalendar(this);
    tsr::SetDlgCtrlID(m_pCalendar, kCalendarId);
    m_pCalendar->show();
    m_pFileType = new CDlgFileType(m_options, this);
    // The filter bar sends its commands and size changes to this panel.
    m_pFileType->SetContainer(this);
    m_pFileType->show();
    m_pChannelRecord = new CWndChannelRecord(this);
    tsr::SetDlgCtrlID(m_pChannelRecord, kChannelRecordId);
    m_pChannelRecord->show();
}

void CDlgPanelFile::SetMainWindow(QObject *mainWindow)
{
    m_mainWindow = mainWindow;
    // The main window is passed to the filter, list, preview and calendar.
    m_pFileType->SetMainWindow(mainWindow);
    m_pFileList->SetMainWindow(mainWindow);
    m_pPreview->SetMainWindow(mainWindow);
    m_pCalendar->SetMainWindow(mainWindow);
}

void CDlgPanelFile::EnableControls(BOOL enable)
{
    m_pFileType->EnableControls(enable);
}

QString CDlgPanelFile::GetFolder() const
{
    return m_pFileType->GetFolder();
}

void CDlgPanelFile::Layout()
{
    const int w = width();
    const int h = height();
    // A fifth of the page, or more where the timeline's rows need it to keep their names apart
    // (a small window, a tall script), up to half the page.
    int strip = static_cast<int>(h * 0.2);
    if (m_options.showTimeChannel) {
        strip = std::max(strip, std::min(m_pChannelRecord->GetNeededHeight(), h / 2));
    }
    // The filter bar takes its own needed height or the fixed minimum for the chosen options,
    // whichever is larger.
    const int filter = std::max(m_pFileType->GetNeededHeight(),
                                m_options.showAlarmType ? kFilterHeightWithTypes : kFilterHeight);
    const int right = w - kEdge;
    const int pagesWidth = std::max(0, right - kPagesLeft);
    m_pFileType->setGeometry(kPagesLeft, kTop, pagesWidth, filter);

    int pagesBottom = h - kBottomGap;
    if (m_options.showTimeChannel) {
        // With h = 600 and strip = 120, the calendar runs from 5 to 474 (height 469), the pages
        // end at 474 and the timeline starts at 476.
        m_pCalendar->setGeometry(kEdge, kTop, kCalendarWidth, std::max(0, h - strip - 11));
        pagesBottom = h - kBottomGap - strip - 2;
        m_pChannelRecord->setGeometry(kEdge, h - kBottomGap - strip, std::max(0, right - kEdge),
                                      strip);
        m_pChannelRecord->show();
    } else {
        m_pCalendar->setGeometry(kEdge, kTop, kCalendarWidth, std::max(0, h - kBottomGap - kTop));
        m_pChannelRecord->hide();
    }
    const QRect pages(kPagesLeft, kTop + filter, pagesWidth,
                      std::max(0, pagesBottom - (kTop + filter)));
    // Preview and file list get the same rectangle; OnFileTypeCommand shows one and hides the
    // other.
    m_pPreview->setGeometry(pages);
    m_pFileList->setGeometry(pages);
    update();
}

void CDlgPanelFile::resizeEvent(QResizeEvent *event)
{
    tsr::PortWidget::resizeEvent(event);
    Layout();
}

bool CDlgPanelFile::event(QEvent *event)
{
    // Messages delivered as events are handled here and are not passed to the base class.
    if (event->type() == tsr::UiMessageEvent::EventType()) {
        const auto *m = static_cast<tsr::UiMessageEvent *>(event);
        OnMessage(m->message(), m->wParam(), m->lParam());
        return true;
    }
    return tsr::PortWidget::event(event);
}

void CDlgPanelFile::onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    OnMessage(message, wParam, lParam);
    // Posted messages are handled and then also passed to the base class.
    tsr::PortWidget::onPostedMessage(message, wParam, lParam);
}

void CDlgPanelFile::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case UM_FILETYPE_COMMAND:
        OnFileTypeCommand(wParam, lParam);
        break;
    case UM_CHANNELS_READY:
        // The timeline is repainted once its channels are ready, along with the panel's own frame.
        m_pChannelRecord->update();
        update();
        break;
    case UM_PREVIEW_DONE:
        PostToMain(UM_PREVIEW_REFRESH, 0, 0);
        break;
    case UM_DATE_PICKED:
        // The calendar tells the main window itself.
        break;
    // The filter bar's size changed, so Layout picks up its new needed height.
    case CDlgFileType::kWmSize:
        Layout();
        break;
    default:
        break;
    }
}

void CDlgPanelFile::OnFileTypeCommand(WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case CDlgFileType::kPageSwitch:
        // The button that was pressed decides the page. The filter bar is told which page is now
        // shown; any other value changes nothing.
        if (lParam == CDlgFileType::kFileListButton) {
            m_pFileList->show();
            m_pPreview->hide();
            m_pFileType->SetShownPage(CDlgFileType::kFileListButton);
        } else if (lParam == CDlgFileType::kPreviewPageButton) {
            m_pPreview->show();
            m_pFileList->hide();
            m_pFileType->SetShownPage(CDlgFileType::kPreviewPageButton);
        }
        break;
    case CDlgFileType::kFolderChosen:
        // The list command is forwarded to the main window with kFolderChosen or kRefilter; the
        // panel does not act on it itself.
        PostToMain(UM_LIST_COMMAND, kFolderChosen, 0);
        break;
    case 1024:
    case 1025:
        PostToMain(UM_LIST_COMMAND, kRefilter, 0);
        break;
    default:
        break;
    }
}

void CDlgPanelFile::PostToMain(UINT message, WPARAM wParam, LPARAM lParam)
{
    tsr::PostToWindow(m_mainWindow, message, wParam, lParam);
}

QImage CDlgPanelFile::RenderImage(qreal devicePixelRatio) const
{
    QImage image = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&image);
    const int w = width();
    const int h = height();
    const RECT all = tsr::MakeRect(0, 0, w, h);
    FillSolidRect(&dc, &all, kBackColour);
    // Without the timeline there is no frame to join, so only the background is painted.
    if (!m_options.showTimeChannel) {
        return image;
    }
    // The calendar's frame runs on down into the timeline's frame: its two lower corners turn
    // outwards in quarter arcs and meet the timeline's top edge.
    const QRect cal = m_pCalendar->geometry();
    const QRect line = m_pChannelRecord->geometry();
    // QRect::bottom() is the last row, so joinTop lies kArcRadius pixels above the calendar's
    // lower edge.
    const int joinTop = cal.bottom() + 1 - kArcRadius;
    const int joinBottom = line.top();
    const int leftX = cal.left();
    const int rightX = cal.right();
    // The join is drawn only when the timeline starts below that point.
    if (joinBottom > joinTop) {
        DrawArc(&dc, kLineColour, static_cast<float>(leftX - kArcRadius),
                static_cast<float>(joinTop), static_cast<float>(kArcRadius), 270.0F, 90.0F);
        DrawArc(&dc, kLineColour, static_cast<float>(rightX + kArcRadius),
                static_cast<float>(joinTop), static_cast<float>(kArcRadius), 180.0F, 90.0F);
        const POINT l1{leftX, joinTop}, l2{leftX, joinBottom};
        const POINT r1{rightX, joinTop}, r2{rightX, joinBottom};
        DrawLine(&dc, &l1, &l2, kLineColour);
        DrawLine(&dc, &r1, &r2, kLineColour);
    }
    // The base line under the timeline, with darker ends.
    const int y = line.bottom() + 2;
    if (y < h) {
        const POINT from{line.left() + 1, y}, to{line.right(), y};
        DrawLine(&dc, &from, &to, kBaseLineColour);
        const POINT e1{line.left(), y}, e2{line.left() + 1, y};
        const POINT e3{line.right(), y}, e4{line.right() + 1, y};
        DrawLine(&dc, &e1, &e2, kLineColour);
        DrawLine(&dc, &e3, &e4, kLineColour);
    }
    return image;
}

void CDlgPanelFile::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}
