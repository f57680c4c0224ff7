/*
 * Builds and arranges the video page: the play area, the curve pane under it, the vertical strip
 * of recordings with its fold button, and the map frame, each placed by Layout from the settings
 * and the page size. The constructor creates the children, fills the strip with placeholders and
 * hides what the settings turn off. LoadPicker later refills the strip from the list given to
 * SetGroupList; the reload itself waits for the posted UM_PICKER_LOADED to reach event().
 * ToggleStrip and SetFullScreen change what is shown through Layout and ApplySideVisibility, and
 * the band rectangle that Layout computes is shared with ToggleStrip, the fold button and
 * paintEvent. An application-wide event filter sends key presses in the page or its descendants to
 * LeaveFullScreen or the keyDown hook.
 */
#include "CDlgPanelVideo.h"

#include "CDlgCurve.h"
#include "CDlgVideo.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "CWndFrame.h"
#include "CWndPickerManager.h"
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kVisibleChild = 0x50000000; // WS_CHILD | WS_VISIBLE
constexpr DWORD kHiddenChild = 0x40000000;  // WS_CHILD
constexpr int kMargin = 5;

// Joins the program folder and "Theme/" by plain concatenation, so the folder string must already
// end with a separator for the result to lie inside it.
QString themeFile(const QString &name)
{
    return CPathManager::Global().GetProgramFolder() + QStringLiteral("Theme/") + name;
}

} // namespace

CDlgPanelVideo::CDlgPanelVideo(QWidget *parent)
    : QWidget(parent)
    , m_bStripShown(GetSetting()->GetShowPicker() != 0 ? TRUE : FALSE)
{
    // CreateChildren reads m_bStripShown to choose the picker's window style and the fold images,
    // so the initialiser above must have run before this call.
    CreateChildren();
    // Until the first search the strip shows numbered placeholders; they play nothing.
    const QString placeholder = themeFile(QStringLiteral("video_bk_small_ex.jpg"));
    for (int i = 0; i < kPlaceholderItems; ++i) {
        // Index -1 ties the item to no group; with kPlaceholderItems at 30 the texts run from "1"
        // to "30".
        m_pPicker->AddItem(PICKER_ITEM{placeholder, QString::number(i + 1), -1, 0});
    }
    m_pPicker->Reload();
    CSetting *settings = GetSetting();
    if (settings->GetShowCurve() == 0) {
        m_pCurve->hide();
    }
    if (settings->GetShowMap() == 0) {
        m_pMapFrame->hide();
    }
    // HidePicker removes both the strip and its fold button whatever ShowPicker says, so the strip
    // cannot be unfolded from the page.
    if (settings->GetHidePicker() == 1) {
        m_pPicker->hide();
        m_pFoldButton->hide();
    }
    // Keys pressed in any window of the page pass through the page first.
    qApp->installEventFilter(this);
}

CDlgPanelVideo::~CDlgPanelVideo()
{
    // The filter was installed on the application, which outlives the page, so it must be removed
    // before the page is gone.
    qApp->removeEventFilter(this);
}

void CDlgPanelVideo::CreateChildren()
{
    m_pVideo = new CDlgVideo(this);
    m_pVideo->show();
    m_pMapFrame = new CWndFrame(this);
    m_pMapFrame->Create(RECT{}, this, IDC_MAP_FRAME, kVisibleChild);
    // The hook is looked up when the frame moves, not when it is connected, so hooks given later
    // through SetHooks still take effect.
    m_pMapFrame->SetMovedHook([this] {
        if (m_hooks.mapMoved) {
            m_hooks.mapMoved();
        }
    });
    m_pCurve = new CDlgCurve(this);
    m_pCurve->Create(this);
    m_pCurve->show();
    m_pPicker = new CWndPickerManager(this);
    // The strip starts hidden when the saved ShowPicker state was off; HidePicker is applied
    // afterwards in the constructor.
    m_pPicker->Create(RECT{}, this, IDC_PICKER, m_bStripShown ? kVisibleChild : kHiddenChild);
    m_pPicker->SetSliderCursor(kDragCursor);
    m_pPicker->SetVertical(TRUE);
    m_pFoldButton = new CCxMorvelButton(this);
    m_pFoldButton->Create(QString(), kVisibleChild, RECT{}, this, IDC_FOLD);
    connect(m_pFoldButton, &QPushButton::clicked, this, [this] { ToggleStrip(!m_bStripShown); });
    // Needs m_pFoldButton, so it must stay after the button is created.
    SetFoldImages();
}

void CDlgPanelVideo::SetFoldImages()
{
    // Shown gives picker/btn_show_picker_left.jpg and its _sel variant; folded gives the _right
    // pair, so the image follows every ToggleStrip.
    const QString side = m_bStripShown ? QStringLiteral("left") : QStringLiteral("right");
    const QString base = QStringLiteral("picker/btn_show_picker_") + side;
    m_pFoldButton->SetImages(themeFile(base + QStringLiteral(".jpg")),
                             themeFile(base + QStringLiteral("_sel.jpg")));
}

void CDlgPanelVideo::SetHooks(VideoPageHooks hooks)
{
    m_hooks = std::move(hooks);
}

void CDlgPanelVideo::SetMainWindow(QObject *window)
{
    // Both overloads do the same for a Qt object or a native window handle: the picker posts
    // UM_PICKER_PLAY to it.
    m_pPicker->SetTarget(window, UM_PICKER_PLAY);
    m_pPicker->SetMainWindow(window);
}

void CDlgPanelVideo::SetMainWindow(HWND window)
{
    m_pPicker->SetTarget(window, UM_PICKER_PLAY);
    m_pPicker->SetMainWindow(window);
}

void CDlgPanelVideo::SetTitleButtonRects(const QRect &fileButton, const QRect &videoButton)
{
    m_rcFileButton = fileButton;
    m_rcVideoButton = videoButton;
    // The line under the title bar is drawn in paintEvent from these rectangles, so the page
    // repaints at once.
    update();
}

// ---- The strip -----------------------------------------------------------------------------

int CDlgPanelVideo::LoadPicker()
{
    // A missing or empty list leaves the strip as it was (placeholders or the last items) and
    // posts nothing; the result is 0 on every path.
    if (m_pGroupList == nullptr || m_pGroupList->empty()) {
        return 0;
    }
    // Capped at kMaxPickerItems: a list of 350 groups yields 200 items, and Clear is then given
    // 199.
    const int count =
            static_cast<int>(std::min<std::size_t>(m_pGroupList->size(), kMaxPickerItems));
    // A reload of the same list (its previews were written) keeps the item the user is on.
    m_pPicker->Clear(count - 1);
    for (int i = 0; i < count; ++i) {
        const FILEGROUP_ITEM &entry = (*m_pGroupList)[static_cast<std::size_t>(i)];
        const char *path = entry.szPreviewPath;
        const SYSTEMTIME &start = entry.group.stStart;
        PICKER_ITEM item;
        // strnlen stops at MAX_PATH, so a preview path field without a terminator is not read past
        // its end.
        item.strImagePath =
                QString::fromUtf8(path, static_cast<qsizetype>(strnlen(path, MAX_PATH)));
        // The group's start as hh:mm:ss; a start at 9:05:07 shows "09:05:07".
        item.strText =
                QString::asprintf("%02d:%02d:%02d", start.wHour, start.wMinute, start.wSecond);
        // The item's index is the group's position in the list, the value play requests carry
        // back.
        item.nIndex = i;
        item.nExtra = 0;
        m_pPicker->AddItem(item);
    }
    // The strip is not reloaded here; event() calls Reload when this posted message comes back,
    // after LoadPicker has returned.
    tsr::PostUiMessage(this, UM_PICKER_LOADED, 0, 0);
    return 0;
}

void CDlgPanelVideo::ClearPicker()
{
    m_pPicker->Clear(0);
}

void CDlgPanelVideo::ToggleStrip(BOOL show)
{
    // Normalises any nonzero BOOL to TRUE so that, say, 5 compares equal to a stored TRUE and does
    // no work.
    show = show ? TRUE : FALSE;
    if (show == m_bStripShown) {
        return;
    }
    m_bStripShown = show;
    CSetting *settings = GetSetting();
    // The fold state is written to the settings at once, not when the page closes.
    settings->SetShowPicker(show);
    SetFoldImages();
    // Unfolding shows the strip only if HidePicker is off and the page is not in full screen.
    m_pPicker->setVisible(show && settings->GetHidePicker() == 0 && !m_bFullScreen);
    // Without the map the play area's width depends on the strip, so the whole page is laid out
    // again.
    if (settings->GetShowMap() == 0) {
        Layout();
        return;
    }
    // Only the map frame's left edge moves; the play area keeps its width.
    QRect frame = m_pMapFrame->geometry();
    // Shown: the frame starts kMargin past the band's right edge; folded: 12 past its left edge,
    // the same values Layout uses for mapX.
    frame.setLeft(show ? m_rcStripBand.right + kMargin : m_rcStripBand.left + 12);
    m_pMapFrame->setGeometry(frame);
    // Only the band is repainted, since only its fill and outline change.
    update(tsr::ToQRect(m_rcStripBand));
}

// ---- Full screen and layout ----------------------------------------------------------------

void CDlgPanelVideo::ApplySideVisibility(bool fullScreen)
{
    CSetting *settings = GetSetting();
    const bool strip = settings->GetHidePicker() == 0;
    // In full screen all four side parts are hidden; otherwise each follows its own setting, and
    // the fold button stays visible while the strip is folded so it can be unfolded.
    m_pMapFrame->setVisible(!fullScreen && settings->GetShowMap() == 1);
    m_pCurve->setVisible(!fullScreen && settings->GetShowCurve() == 1);
    m_pPicker->setVisible(!fullScreen && strip && m_bStripShown);
    m_pFoldButton->setVisible(!fullScreen && strip);
}

void CDlgPanelVideo::SetFullScreen(BOOL on)
{
    // ApplySideVisibility runs before m_bFullScreen is stored, and Layout runs last so it sees the
    // new state.
    m_pVideo->SetFullScreen(on);
    ApplySideVisibility(on != FALSE);
    m_bFullScreen = on ? TRUE : FALSE;
    // The page keeps its size when the main window switches: the play area is placed anew here.
    Layout();
}

void CDlgPanelVideo::LeaveFullScreen()
{
    // Outside full screen nothing happens, so the escapeKey hook fires only on a real return from
    // full screen.
    if (!m_bFullScreen) {
        return;
    }
    SetFullScreen(FALSE);
    if (m_hooks.escapeKey) {
        m_hooks.escapeKey();
    }
}

void CDlgPanelVideo::ApplyLayoutSettings()
{
    CSetting *settings = GetSetting();
    // A hidden page is always laid out again: its children report themselves hidden then, whatever
    // the settings.
    if (isVisible() && m_pMapFrame->isVisible() == (settings->GetShowMap() == 1) &&
        m_pCurve->isVisible() == (settings->GetShowCurve() == 1)) {
        return;
    }
    Layout();
}

void CDlgPanelVideo::Layout()
{
    const QRect c = rect();
    // Returns before CreateChildren has made the play area, and while the page has no size.
    if (m_pVideo == nullptr || c.isEmpty()) {
        return;
    }
    // Full screen: the play area takes the whole page with no margins; the side parts were hidden
    // by ApplySideVisibility.
    if (m_bFullScreen) {
        m_pVideo->setGeometry(c);
        return;
    }
    CSetting *settings = GetSetting();
    const bool showCurve = settings->GetShowCurve() == 1;
    const bool showMap = settings->GetShowMap() == 1;
    const bool hidePicker = settings->GetHidePicker() == 1;
    ApplySideVisibility(false);

    const int left = c.left() + kMargin;
    const int top = c.top() + kMargin;
    const int right = c.left() + c.width() - kMargin;
    const int bottom = c.top() + c.height() - kMargin;
    const int h = bottom - top;
    const int w = right - left;

    // Page 800×600: left 5, top 5, right 795, bottom 595, h 590, w 790; the curve takes 177, so
    // videoBottom is 418 and the curve sits at y 422 with height 173.
    const int curveHeight = showCurve ? tsr::TruncToInt(h * 0.3) : 0;
    const int videoBottom = bottom - curveHeight;
    m_pCurve->setGeometry(left, videoBottom + 4, std::max(0, w),
                          std::max(0, bottom - (videoBottom + 4)));

    const int stripWidth = hidePicker ? 0 : kStripWidth;
    int videoWidth = w;
    // With w 790 and the map shown the play area gets 474; without the map and the strip shown it
    // gets 790-120 = 670; folded, it keeps all 790 and the band starts at the right edge.
    if (showMap) {
        videoWidth = tsr::TruncToInt(w * 0.6);
    } else if (m_bStripShown) {
        videoWidth = w - stripWidth;
    }

    const int stripX = left + videoWidth;
    // The band is zero wide when HidePicker is on, yet it still fixes where the map frame starts.
    m_rcStripBand = tsr::MakeRect(stripX, top, stripX + stripWidth, videoBottom);
    // The picker sits 20 in from the band's left, leaving room for the 9-wide fold button, 8 in
    // from its right and 3 in at top and bottom.
    m_pPicker->setGeometry(stripX + 20, top + 3, std::max(0, stripWidth - 28),
                           std::max(0, videoBottom - top - 6));

    m_pVideo->setGeometry(left, top, std::max(0, videoWidth), std::max(0, videoBottom - top));

    // Same rule as in ToggleStrip, so folding later moves only this left edge.
    const int mapX = m_bStripShown ? stripX + stripWidth + kMargin : stripX + 12;
    m_pMapFrame->setGeometry(mapX, top, std::max(0, right - mapX), std::max(0, videoBottom - top));

    // The fold button is 9×8 at the band's left edge, vertically centred on the band.
    m_pFoldButton->setGeometry(m_rcStripBand.left + 1,
                               (m_rcStripBand.top + m_rcStripBand.bottom) / 2 - 4, 9, 8);
    update();
}

// ---- Messages, keys and painting -------------------------------------------------------------

bool CDlgPanelVideo::event(QEvent *event)
{
    // Posted page messages arrive as this event type; UM_PICKER_LOADED reloads the strip, and any
    // other message of this type is consumed without effect.
    if (event->type() == tsr::UiMessageEvent::EventType()) {
        const auto *m = static_cast<tsr::UiMessageEvent *>(event);
        if (m->message() == UM_PICKER_LOADED) {
            m_pPicker->Reload();
            update();
        }
        return true;
    }
    return QWidget::event(event);
}

bool CDlgPanelVideo::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on widgets are looked at; everything else passes on untouched.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    auto *widget = static_cast<QWidget *>(watched);
    // Keys in other windows of the application are left alone; only this page and its descendants
    // are handled.
    if (widget != this && !isAncestorOf(widget)) {
        return false;
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    // Escape is always consumed here, even outside full screen, where LeaveFullScreen does
    // nothing.
    if (key->key() == Qt::Key_Escape) {
        LeaveFullScreen();
        return true;
    }
    // Other keys are consumed only when the main window asked for them; otherwise they go on to
    // their own window.
    if (m_hooks.keyDown) {
        m_hooks.keyDown(*key);
        return true;
    }
    return false;
}

void CDlgPanelVideo::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    const int w = width();
    const int h = height();
    const RECT client = tsr::MakeRect(0, 0, w, h);
    // The whole page gets the background, then two 90-degree arcs are drawn near the bottom
    // corners.
    FillSolidRect(&dc, &client, kBackColour);
    DrawArc(&dc, kLineColour, 5.0F, static_cast<float>(h - 6), 5.0F, 180.0F, 90.0F);
    DrawArc(&dc, kLineColour, static_cast<float>(w - 6), static_cast<float>(h - 6), 5.0F, 270.0F,
            90.0F);

    const RECT &band = m_rcStripBand;
    // Only a shown strip gets the lighter band with a rounded outline; folded, the band is filled
    // with the background so no outline remains.
    if (m_bStripShown) {
        FillSolidRect(&dc, &band, kBandColour);
        DrawRoundRect(&dc, band.left, band.top, band.right, band.bottom, 8, 8, kLineColour);
        DrawCornerMarks(&dc, band.left, band.top, band.right, band.bottom, kBackColour, TRUE, TRUE,
                        TRUE, TRUE);
    } else {
        FillSolidRect(&dc, &band, kBackColour);
    }

    // The line under the title bar, open under the video-page tab; the file-page tab gets a
    // bottom edge of its own.
    if (m_rcFileButton.isNull() || m_rcVideoButton.isNull()) {
        return;
    }
    const QColor line = tsr::ColorFromRef(kLineColour);
    const int y = 1;
    // With the video tab at left 100 and width 80, the line runs over x 0–99, breaks under the
    // tab, and continues from x 180 to the right edge.
    dc.fillRect(QRect(0, y, std::max(0, m_rcVideoButton.left()), 1), line);
    const int afterTab = m_rcVideoButton.left() + m_rcVideoButton.width();
    dc.fillRect(QRect(afterTab, y, std::max(0, w - afterTab), 1), line);
    const QRect fileBottom(m_rcFileButton.left(), m_rcFileButton.bottom(), m_rcFileButton.width(),
                           1);
    // The file tab's bottom row gets its own colour, with its two end pixels in the line colour.
    dc.fillRect(fileBottom, tsr::ColorFromRef(kTabBottomColour));
    dc.fillRect(QRect(fileBottom.left(), fileBottom.top(), 1, 1), line);
    dc.fillRect(QRect(fileBottom.right(), fileBottom.top(), 1, 1), line);
}

void CDlgPanelVideo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every size change places all children again from the new rectangle.
    Layout();
}
