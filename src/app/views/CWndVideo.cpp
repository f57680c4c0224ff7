/*
 * Draws one video pane and its child view and routes their mouse input to the owning pane host by
 * the pane's index. The pane fills its background, draws a rounded frame on its outermost pixels
 * and places the view one pixel in, by the saved film mode and the picture size. The view shows
 * the presented picture or a background image, patches its square corners with pixels copied from
 * the pane so it looks rounded, and turns wheel and left-button drags into zoom and pan requests
 * in units of 0..1000 per axis. Context-menu choices are queued and then carried out by OnCommand.
 */
#include "CWndVideo.h"

#include "CImgBase.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "CVideoPaneHost.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "path_bytes.h"
#include "popup_menu.h"
#include "quillon.h"
#include "ui_color.h"
#include "utilities.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr COLORREF kPaneBackground = 0xF9F5F2;
constexpr COLORREF kPaneInner = 0xF4F4F4;
constexpr COLORREF kFrameSelected = 0x3200FF;
constexpr COLORREF kFrameNormal = 0xC2C2C2;
constexpr int kCornerEllipse = 5;

// The ids OnCommand handles, including every id in the delete-file range; it returns FALSE for any
// other.
bool isPaneCommand(int commandId)
{
    switch (commandId) {
    case tsr::kCmdOneWindow:
    case tsr::kCmdFourWindows:
    case tsr::kCmdNineWindows:
    case tsr::kCmdSettings:
    case tsr::kCmdFilmFill:
    case tsr::kCmdFilmOriginal:
    case tsr::kCmdMirror:
    case tsr::kCmdMirrorAll:
    case tsr::kCmdFullScreen:
    case tsr::kCmdFilm16x9:
    case tsr::kCmdFilm4x3:
        return true;
    default:
        return commandId >= tsr::kCmdDeleteFileFirst && commandId <= tsr::kCmdDeleteFileLast;
    }
}

// Film-mode values as kept in the setting and taken by ViewRectForMode: fill 1, 16:9 2, 4:3 3; the
// original size and any other id give 0. CreatePaneMenu checks the items by the same numbers.
int filmModeOfCommand(int commandId)
{
    switch (commandId) {
    case tsr::kCmdFilmFill:
        return 1;
    case tsr::kCmdFilm16x9:
        return 2;
    case tsr::kCmdFilm4x3:
        return 3;
    default:
        return 0;
    }
}

// The command id rides in the action's data and is read back in the menu's triggered handler.
void addCommand(QMenu *menu, int commandId, const QString &text, bool checkable, bool checked)
{
    QAction *action = menu->addAction(text);
    action->setData(commandId);
    if (checkable) {
        action->setCheckable(true);
        action->setChecked(checked);
    }
}

} // namespace

namespace tsr {

// Mode 1 fills the box, other non-zero modes go to FitRect, and mode 0 keeps the picture's ratio,
// centred. An empty box in any mode but 1 gives nullopt, and without a picture size the whole box
// is used. Example: a 400x300 box and a 1920x1080 picture give ratios 133 and 177 in hundredths,
// so the width fills: height min(1080*400/1920, 300) = 225, placed (300-225)/2 = 37 pixels down.
std::optional<QRect> ViewRectForMode(const QRect &box, int mode, int videoWidth, int videoHeight)
{
    const int w = box.width();
    const int h = box.height();
    if (mode == 1) {
        return QRect(box.left(), box.top(), std::max(w, 0), std::max(h, 0));
    }
    if (w <= 0 || h <= 0) {
        return std::nullopt;
    }
    if (mode != 0) {
        return FitRect(box.left(), box.top(), box.left() + w, box.top() + h, mode);
    }
    if (videoWidth <= 0 || videoHeight <= 0) {
        return box;
    }
    // 64-bit products: a picture size reported by the engine is not bounded here.
    const std::int64_t vw = videoWidth;
    const std::int64_t vh = videoHeight;
    // Ratios are compared in truncated hundredths, so when they are equal the else branch fills
    // the width.
    const std::int64_t boxRatio = std::int64_t{w} * 100 / h;
    const std::int64_t videoRatio = vw * 100 / vh;
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (boxRatio > videoRatio) {
        height = h;
        width = std::min<std::int64_t>(vw * h / vh, w);
    } else {
        width = w;
        height = std::min<std::int64_t>(vh * w / vw, h);
    }
    const int x = box.left() + static_cast<int>((w - width) / 2);
    const int y = box.top() + static_cast<int>((h - height) / 2);
    return QRect(x, y, static_cast<int>(width), static_cast<int>(height));
}

CImgBase *SharedVideoBackground()
{
    // Made once, on the first call, and shared by every pane that has no background of its own.
    static const std::unique_ptr<CImgBase> image = [] {
        std::unique_ptr<CImgBase> made(CreateImgObject(1));
        made->LoadFile(CPathManager::Global().GetProgramFolder() +
                       QStringLiteral("Theme/video_bk.jpg"));
        return made;
    }();
    return image.get();
}

} // namespace tsr

// ---- CWndView -------------------------------------------------------------------------------

CWndView::CWndView(CWndVideo *pane)
    : tsr::PortWidget(pane)
    , m_pWndVideo(pane)
{}

void CWndView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without a picture the view is filled black and the background image drawn stretched over it;
    // the corners go on last in both cases.
    if (!paintPresentedPicture(painter)) {
        painter.fillRect(rect(), Qt::black);
        if (CImgBase *background = m_pWndVideo->GetBackgroundImage()) {
            background->Draw(&painter, 0, 0, width(), height(), 0);
        }
    }
    PaintCorners(painter);
}

void CWndView::PaintCorners(QPainter &painter)
{
    // The corner region and its pixels are rebuilt only when marked stale (pane change, resize or
    // move), not on every paint.
    if (m_bCornersStale) {
        m_bCornersStale = false;
        m_corners = QRegion(rect()) -
                    tsr::RoundRectRegion(0, 0, width(), height(), kCornerEllipse, kCornerEllipse);
        m_cornerPixels = QImage();
        if (!m_corners.isEmpty()) {
            // The pane alone, without its children, as it shows under the view.
            m_cornerPixels = QImage(size(), QImage::Format_RGB32);
            m_cornerPixels.fill(Qt::black);
            // Rendering the pane's area under the view with the target offset at the origin lines
            // the image up with the view, so pixel (0, 0) of the image is the view's top-left.
            m_pWndVideo->render(&m_cornerPixels, QPoint(), QRegion(geometry()),
                                QWidget::DrawWindowBackground);
        }
    }
    // A QRegion iterates as its rectangles; each is copied from the same spot of the cached image.
    for (const QRect &part : m_corners) {
        painter.drawImage(part.topLeft(), m_cornerPixels, part);
    }
}

void CWndView::PaneChanged()
{
    // The corners copy the pane's frame, whose colour follows the selection, so they are rendered
    // again and only the corner area is repainted.
    m_bCornersStale = true;
    update(m_corners);
}

void CWndView::resizeEvent(QResizeEvent *event)
{
    tsr::PortWidget::resizeEvent(event);
    m_bCornersStale = true;
}

void CWndView::moveEvent(QMoveEvent *event)
{
    tsr::PortWidget::moveEvent(event);
    m_bCornersStale = true;
}

QPoint CWndView::ViewUnits(const QPointF &position) const
{
    // Example: x = 150 in a 600-pixel-wide view gives 250; positions outside clamp to 0 or 1000,
    // and a zero extent gives 0.
    const auto units = [](double at, int extent) {
        return extent > 0 ? std::clamp(static_cast<int>(at * 1000.0 / extent), 0, 1000) : 0;
    };
    return {units(position.x(), width()), units(position.y(), height())};
}

void CWndView::wheelEvent(QWheelEvent *event)
{
    CVideoPaneHost *owner = m_pWndVideo->GetOwner();
    // Ignored, so Qt passes the wheel on to the parent.
    if (owner == nullptr) {
        event->ignore();
        return;
    }
    // Fine-grained deltas accumulate until a whole step: three deltas of 50 give 0, 0, then one
    // step with 30 left. Division truncates toward zero, so -150 gives -1 step with -30 left and
    // the remainder keeps its sign.
    m_nWheelRest += event->angleDelta().y();
    const int steps = m_nWheelRest / QWheelEvent::DefaultDeltasPerStep;
    m_nWheelRest -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0) {
        const QPoint at = ViewUnits(event->position());
        owner->ZoomPane(m_pWndVideo->GetIndex(), at.x(), at.y(), steps);
    }
    event->accept();
}

void CWndView::mouseMoveEvent(QMouseEvent *event)
{
    // Pans only during a drag begun by a left press while an owner was set; phase 1 is sent for
    // each move, between 0 on the press and 2 on the release.
    if (m_bPanning && m_pWndVideo->GetOwner() != nullptr) {
        const QPoint at = ViewUnits(event->position());
        m_pWndVideo->GetOwner()->PanPane(m_pWndVideo->GetIndex(), 1, at.x(), at.y());
    }
}

void CWndView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_bPanning && event->button() == Qt::LeftButton) {
        m_bPanning = false;
        if (m_pWndVideo->GetOwner() != nullptr) {
            const QPoint at = ViewUnits(event->position());
            m_pWndVideo->GetOwner()->PanPane(m_pWndVideo->GetIndex(), 2, at.x(), at.y());
        }
    }
}

void CWndView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The press selects the pane through the pane's own handler, then starts the pan.
        m_pWndVideo->OnLButtonDown();
        if (m_pWndVideo->GetOwner() != nullptr) {
            m_bPanning = true;
            const QPoint at = ViewUnits(event->position());
            m_pWndVideo->GetOwner()->PanPane(m_pWndVideo->GetIndex(), 0, at.x(), at.y());
        }
    } else if (event->button() == Qt::RightButton) {
        m_pWndVideo->OnRButtonDown(event->globalPosition().toPoint());
    }
}

void CWndView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click of another button does nothing (no second press either).
    if (event->button() == Qt::LeftButton) {
        // The same handler the pane uses, so a double click on the picture or on the border
        // toggles maximising alike.
        m_pWndVideo->OnLButtonDblClk();
    }
}

// ---- CWndVideo ------------------------------------------------------------------------------

CWndVideo::CWndVideo(QWidget *parent)
    : QWidget(parent)
{
    // The view starts with no size; LayoutView places it on each resize of the pane.
    m_pView = new CWndView(this);
    m_pView->setObjectName(QStringLiteral("view%1").arg(kViewId));
    m_pView->setGeometry(0, 0, 0, 0);
    m_pView->show();
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CWndVideo::~CWndVideo() = default;

void CWndVideo::SetOwner(CVideoPaneHost *owner)
{
    m_pOwner = owner;
}

void CWndVideo::SetIndex(int index)
{
    m_nIndex = index;
}

void CWndVideo::SetMainWindow(QWidget *mainWindow, CImgBase *background)
{
    m_pMainWnd = mainWindow;
    // A null background sends GetBackgroundImage to the shared image; the view repaints to show
    // the change.
    m_pBackground = background;
    m_pView->update();
}

CImgBase *CWndVideo::GetBackgroundImage() const
{
    return m_pBackground != nullptr ? m_pBackground : tsr::SharedVideoBackground();
}

void CWndVideo::SetSelected(BOOL selected)
{
    m_bSelected = selected;
    // The corners must be marked stale before the repaint, or they would keep the old frame
    // colour.
    m_pView->PaneChanged();
    if (isVisible()) {
        repaint();
    }
}

// A non-positive size is ignored and the last one kept; the new size takes effect at the next
// LayoutView, not here.
void CWndVideo::SetVideoSize(int width, int height)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    m_nVideoWidth = width;
    m_nVideoHeight = height;
}

void CWndVideo::LayoutView()
{
    if (m_pView == nullptr) {
        return;
    }
    // One pixel in on every side, leaving the frame pixel uncovered: a 402x302 pane gives a
    // 400x300 box.
    const QRect box = rect().adjusted(1, 1, -1, -1);
    const std::optional<QRect> place =
            tsr::ViewRectForMode(box, GetSetting()->m_nFilmMode, m_nVideoWidth, m_nVideoHeight);
    // On nullopt the view keeps its previous place.
    if (place) {
        m_pView->setGeometry(*place);
        m_pView->update();
    }
}

void CWndVideo::DrawFrame(QPainter *dc, const RECT &rc)
{
    // On the pane's outermost pixels: the view covers everything from one pixel in, and a
    // frame under it would leave the selected pane unmarked whenever the picture fills the box.
    DrawRoundRect(dc, rc.left, rc.top, rc.right, rc.bottom, kCornerEllipse, kCornerEllipse,
                  m_bSelected ? kFrameSelected : kFrameNormal);
}

void CWndVideo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const RECT client = tsr::MakeRect(0, 0, width(), height());
    FillSolidRect(&painter, &client, kPaneBackground);
    const RECT inner = tsr::MakeRect(1, 1, width() - 1, height() - 1);
    FillSolidRect(&painter, &inner, kPaneInner);
    DrawFrame(&painter, client);
}

void CWndVideo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Laid out before the rounded region is set, and the view is placed anew on every size change.
    LayoutView();
    SetClientRoundRgn(this, kCornerEllipse, kCornerEllipse);
}

void CWndVideo::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        OnLButtonDown();
    } else if (event->button() == Qt::RightButton) {
        OnRButtonDown(event->globalPosition().toPoint());
    }
}

void CWndVideo::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        OnLButtonDblClk();
    }
}

void CWndVideo::OnLButtonDown()
{
    if (m_pOwner != nullptr) {
        m_pOwner->SelectPane(m_nIndex);
    }
}

void CWndVideo::OnLButtonDblClk()
{
    if (m_pOwner != nullptr) {
        m_pOwner->TogglePaneMaximised(m_nIndex);
    }
}

void CWndVideo::OnRButtonDown(const QPoint &globalPos)
{
    if (m_pOwner == nullptr) {
        return;
    }
    // Selected first so the menu's mirror and file items refer to this pane.
    m_pOwner->SelectPane(m_nIndex);
    if (m_pMenu != nullptr) {
        // Only one pane menu is open at a time; a closed menu deletes itself through the
        // aboutToHide connection.
        m_pMenu->close();
    }
    QMenu *menu = CreatePaneMenu(this);
    // The command runs once the menu has finished with the click: a command that opens a modal
    // dialog runs an event loop, which would delete the hidden menu under its own handler.
    connect(menu, &QMenu::triggered, this, [this](QAction *action) {
        const int command = action->data().toInt();
        QMetaObject::invokeMethod(this, [this, command] { OnCommand(command); },
                                  Qt::QueuedConnection);
    });
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    m_pMenu = menu;
    menu->popup(globalPos);
}

// Built anew on each right click from the current film mode and the owner's state, so the check
// marks and items always match the moment the menu opens.
QMenu *CWndVideo::CreatePaneMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("paneMenu"));
    tsr::StylePopupMenu(menu);

    const int filmMode = GetSetting()->m_nFilmMode;
    const bool groupOpen = m_pOwner != nullptr && m_pOwner->IsGroupOpen();

    addCommand(menu, tsr::kCmdOneWindow, LangText(10609), false, false);
    addCommand(menu, tsr::kCmdFourWindows, LangText(10610), false, false);
    addCommand(menu, tsr::kCmdNineWindows, LangText(10611), false, false);
    menu->addSeparator();
    addCommand(menu, tsr::kCmdFilmFill, LangText(10638), true, filmMode == 1);
    addCommand(menu, tsr::kCmdFilmOriginal, LangText(10639), true, filmMode == 0);
    addCommand(menu, tsr::kCmdFilm16x9, LangText(10646), true, filmMode == 2);
    addCommand(menu, tsr::kCmdFilm4x3, LangText(10647), true, filmMode == 3);
    // Mirror items appear only while a group is open.
    if (groupOpen) {
        menu->addSeparator();
        addCommand(menu, tsr::kCmdMirror, LangText(10643), true,
                   m_pOwner->IsMirrored(m_nIndex) != FALSE);
        addCommand(menu, tsr::kCmdMirrorAll, LangText(10644), true,
                   m_pOwner->AreAllMirrored() != FALSE);
    }
    menu->addSeparator();
    addCommand(menu, tsr::kCmdSettings, LangText(10601), false, false);
    const bool fullScreen = m_pOwner != nullptr && m_pOwner->IsFullScreen();
    // The label follows the owner's current full-screen state.
    addCommand(menu, tsr::kCmdFullScreen, fullScreen ? LangText(10645) : LangText(10620), false,
               false);

    // The file of this pane's channel slot, when the group has one there.
    if (groupOpen && m_nIndex >= 0 && m_nIndex < QUILLON_MAX_CHANNELS &&
        m_nIndex < m_pOwner->GetGroupFileCount()) {
        const std::optional<QString> name =
                tsr::RecordFileName(m_pOwner->GetGroupFilePath(m_nIndex));
        if (name) {
            // Channel numbers come from the recording: count from 1 without overflowing.
            const long long channel =
                    static_cast<long long>(m_pOwner->GetGroupChannel(m_nIndex)) + 1;
            menu->addSeparator();
            addCommand(menu, tsr::kCmdDeleteFileFirst + m_nIndex,
                       QStringLiteral("%1 %2%3:%4")
                               .arg(LangText(10039), LangText(10004), QString::number(channel),
                                    tsr::LiteralAmpersands(tsr::ShownPath(*name))),
                       false, false);
        }
    }
    return menu;
}

// TRUE means the id was a pane command, even when there is no owner to carry it out; FALSE only
// for ids isPaneCommand rejects.
BOOL CWndVideo::OnCommand(int commandId)
{
    if (!isPaneCommand(commandId)) {
        return FALSE;
    }
    if (m_pOwner == nullptr) {
        return TRUE;
    }
    // The id is passed on unchanged, carrying the slot as its offset from kCmdDeleteFileFirst.
    if (commandId >= tsr::kCmdDeleteFileFirst) {
        m_pOwner->DeleteChannelFile(commandId);
        return TRUE;
    }
    switch (commandId) {
    case tsr::kCmdOneWindow:
        m_pOwner->ShowOneWindow();
        break;
    case tsr::kCmdFourWindows:
        m_pOwner->ShowFourWindows();
        break;
    case tsr::kCmdNineWindows:
        m_pOwner->ShowNineWindows();
        break;
    case tsr::kCmdSettings:
        m_pOwner->OpenSettings();
        break;
    case tsr::kCmdFilmFill:
    case tsr::kCmdFilmOriginal:
    case tsr::kCmdFilm16x9:
    case tsr::kCmdFilm4x3:
        // Saved at once, so the next start keeps the choice.
        GetSetting()->SetFilmMode(filmModeOfCommand(commandId));
        // The panes are laid out again so every view takes the new mode.
        m_pOwner->RelayoutPanes();
        break;
    case tsr::kCmdMirror:
        // Mirroring runs only once a main window has been set through SetMainWindow.
        if (m_pMainWnd != nullptr) {
            m_pOwner->ToggleMirror(m_nIndex);
        }
        break;
    case tsr::kCmdMirrorAll:
        if (m_pMainWnd != nullptr) {
            m_pOwner->ToggleMirrorAll();
        }
        break;
    case tsr::kCmdFullScreen:
        m_pOwner->ToggleFullScreen();
        break;
    default:
        break;
    }
    return TRUE;
}
