/*
 * Builds and runs the main window's title bar. The constructor stores the main window and the
 * picture sources, and sets a default admin check that reads the accounts only when the system
 * menu is built. OnInitDialog then creates the six image buttons and routes each click, by control
 * id, to OnCommand. OnCommand dispatches page changes (checked state, then a message posted to the
 * main window), window actions, and menu commands (signals or the About dialog). RenderImage
 * paints the gradient, logo and title into a buffer that paintEvent copies, resizeEvent places the
 * buttons from the current width, and the mouse handlers drag the main window while it is narrower
 * than the screen.
 */
#include "CDlgTop.h"

#include "CAboutDlg.h"
#include "CCxMorvelButton.h"
#include "CDlgMsgTip.h"
#include "CGlobalFont.h"
#include "CImgBase.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CUserMgr.h"
#include "PortWidget.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "path_bytes.h"
#include "popup_menu.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

constexpr DWORD kVisible = 0x10000000;
constexpr int kPageTop = 16;
constexpr int kPageWidth = 131;
constexpr int kPageHeight = 44;
constexpr int kFilePageLeft = 200;
constexpr int kVideoPageLeft = 334;
constexpr int kSmallSize = 14;
constexpr int kSmallTop = 5;
constexpr int kLogoLeft = 17;
constexpr int kTopMargin = 10;
constexpr int kBottomMargin = 2;
constexpr COLORREF kGradientTop = 0xE6E6E6;
constexpr COLORREF kGradientBottom = 0xB7B7B7;
constexpr COLORREF kTitleColour = 0xA76F16;

} // namespace

namespace tsr {

TopBarSources TopBarSources::FromSettings()
{
    CSetting *settings = GetSetting();
    // A title of the recorder's maker is kept as written, shown as a name is (a line break, a
    // control or direction character shows as its escape); without one the window and its title
    // bar carry the program's name in the chosen language.
    QString title = tsr::ShownPath(settings->GetTitle());
    if (title.isEmpty()) {
        title = LangText(10005);
    }
    // The fields go in the struct's order: theme folder, logo file, title.
    return {settings->GetThemeFolder(), settings->GetLogoFile(), title};
}

} // namespace tsr

// The admin check runs only when called, which is each time BuildSystemMenu builds the menu. That
// is when the accounts are first fetched and any refusal is told.
CDlgTop::CDlgTop(QWidget *mainWindow, const tsr::TopBarSources &sources, QWidget *parent)
    : QWidget(parent != nullptr ? parent : mainWindow)
    , m_pMainWnd(mainWindow)
    , m_sources(sources)
    , m_pLogo(CreateImgObject(1))
    , m_isAdmin([this] {
        CUserMgr &users = GetUserMgr();
        TellRefusedAccounts(users);
        return users.IsAdmin(users.GetCurUser());
    })
{
    // RenderImage fills the whole widget, so Qt need not clear the background before paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    // The buttons must exist before resizeEvent and RenderImage dereference them, so they are
    // built here in the constructor.
    OnInitDialog();
}

CDlgTop::~CDlgTop() = default;

BOOL CDlgTop::OnInitDialog()
{
    const QString &theme = m_sources.themeFolder;
    // Each button gets its rectangle, its normal and active pictures from the theme folder, and
    // tab focus. Its click calls OnCommand with its own id.
    auto make = [this, &theme](int id, const RECT &rc, const char *normal, const char *active) {
        auto *button = new CCxMorvelButton(this);
        button->Create(QString(), kVisible, rc, this, id);
        button->SetImages(theme + QLatin1String(normal), theme + QLatin1String(active));
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        return button;
    };
    // The four small buttons all start at x 0; resizeEvent moves them to the right edge.
    const RECT small = tsr::MakeRect(0, kSmallTop, kSmallSize, kSmallTop + kSmallSize);
    m_btnMenu = make(kMenuId, small, "top_btn_config.jpg", "top_btn_config_sel.jpg");
    m_btnVideo = make(kVideoPageId,
                      tsr::MakeRect(kVideoPageLeft, kPageTop, kVideoPageLeft + kPageWidth,
                                    kPageTop + kPageHeight),
                      "top_btn_video.jpg", "top_btn_video_sel.jpg");
    m_btnFile = make(kFilePageId,
                     tsr::MakeRect(kFilePageLeft, kPageTop, kFilePageLeft + kPageWidth,
                                   kPageTop + kPageHeight),
                     "top_btn_file.jpg", "top_btn_file_sel.jpg");
    // Starts with the "normal" pictures; OnMaximise swaps them as the window changes state.
    m_btnMax = make(kMaximiseId, small, "top_tag_btn_reposition_normal.jpg",
                    "top_tag_btn_reposition_normal_over.jpg");
    m_btnMin = make(kMinimiseId, small, "top_tag_btn_min.jpg", "top_tag_btn_min_over.jpg");
    m_btnExit = make(kExitId, small, "top_tag_btn_exit.jpg", "top_tag_btn_exit_over.jpg");

    m_btnFile->SetText(LangText(11115));
    m_btnVideo->SetText(LangText(11116));
    // Both page buttons share text colours, a text left of 46 and a 14 px face of weight 700; only
    // their text tops differ.
    for (CCxMorvelButton *page : {m_btnFile, m_btnVideo}) {
        page->SetTextColors(0x787878, 0);
        page->SetTextLeft(46);
        page->SetTextFont(14, 700);
    }
    m_btnFile->SetTextTop(6);
    m_btnVideo->SetTextTop(8);

    // If the logo does not load, RenderImage skips it and starts the title at kLogoLeft.
    m_pLogo->LoadFile(m_sources.logoFile);
    m_strTitle = m_sources.title;
    if (m_pMainWnd != nullptr) {
        m_pMainWnd->setWindowTitle(m_strTitle);
        resize(m_pMainWnd->width(), kHeight);
    } else {
        // Without a main window the current width is kept and only the height is set.
        resize(width(), kHeight);
    }
    return TRUE;
}

void CDlgTop::SetPage(int index)
{
    // Any index other than 0 or 1 leaves both page buttons unchecked.
    m_btnFile->SetChecked(index == 0 ? TRUE : FALSE);
    m_btnVideo->SetChecked(index == 1 ? TRUE : FALSE);
}

CCxMorvelButton *CDlgTop::GetButton(int id) const
{
    switch (id) {
    case kMenuId:
        return m_btnMenu;
    case kVideoPageId:
        return m_btnVideo;
    case kFilePageId:
        return m_btnFile;
    case kMaximiseId:
        return m_btnMax;
    case kMinimiseId:
        return m_btnMin;
    case kExitId:
        return m_btnExit;
    default:
        return nullptr;
    }
}

void CDlgTop::TellRefusedAccounts(CUserMgr &users)
{
    // The accounts are read when the menu first asks for them; a refused account file is told
    // once, before the menu shows.
    const std::optional<CUserMgr::StoreRefusal> refusal = users.TakeUntoldRefusal();
    if (!refusal) {
        return;
    }
    // The initial value covers any refusal the switch does not list.
    int reason = 20973;
    switch (*refusal) {
    case CUserMgr::StoreRefusal::NotAFile:
        reason = 20960;
        break;
    case CUserMgr::StoreRefusal::Unreadable:
        reason = 20972;
        break;
    case CUserMgr::StoreRefusal::Damaged:
        reason = 20973;
        break;
    }
    // The message names the store path, shown as ShownPath renders it, followed by the reason's
    // text.
    tsr::MessageText(m_pMainWnd,
                     LangText(20996).arg(tsr::ShownPath(users.GetStorePath()), LangText(reason)),
                     {}, MB_OK);
}

void CDlgTop::SetAdminCheck(std::function<bool()> isAdmin)
{
    // An empty function hides the user list entry, since BuildSystemMenu tests it before calling.
    m_isAdmin = std::move(isAdmin);
}

void CDlgTop::PostToMain(UINT message, WPARAM wParam)
{
    // A main window that is a platform window takes the message through its window id.
    tsr::PostToWindow(m_pMainWnd, message, wParam, 0);
}

void CDlgTop::CloseMain()
{
    // With no main window nothing happens; Escape and closeEvent both end here.
    if (m_pMainWnd != nullptr) {
        // Queued, as a posted close: the bar's own handler returns first.
        QMetaObject::invokeMethod(m_pMainWnd, "close", Qt::QueuedConnection);
    }
}

bool CDlgTop::IsMainNarrow() const
{
    // A maximised window is never narrow. If the window has no screen, the primary screen is used,
    // and with no screen at all the answer is false. Example: a 1200 px window on a screen with
    // 1920 px available is narrow.
    if (m_pMainWnd == nullptr || m_pMainWnd->isMaximized()) {
        return false;
    }
    const QScreen *screen = m_pMainWnd->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr && m_pMainWnd->width() < screen->availableGeometry().width();
}

void CDlgTop::OnCommand(UINT id)
{
    // Each page button checks itself, then posts UM_SHOW_PAGE with its own id as wParam. Unknown
    // ids are ignored.
    switch (id) {
    case kFilePageId:
        SetPage(0);
        PostToMain(UM_SHOW_PAGE, kFilePageId);
        break;
    case kVideoPageId:
        SetPage(1);
        PostToMain(UM_SHOW_PAGE, kVideoPageId);
        break;
    case kMinimiseId:
        if (m_pMainWnd != nullptr) {
            m_pMainWnd->showMinimized();
        }
        break;
    case kMaximiseId:
        OnMaximise();
        break;
    case kExitId:
        CloseMain();
        break;
    case kMenuId:
        OnSysMenu();
        break;
    case kCmdConfig:
        emit configRequested();
        break;
    case kCmdAbout: {
        // Runs modally and returns once the About dialog closes.
        CAboutDlg about(this, m_sources.logoFile);
        about.DoModal();
        break;
    }
    case kCmdUserList:
        emit userListRequested();
        break;
    default:
        break;
    }
}

void CDlgTop::OnMaximise()
{
    // Narrow means maximise and show the "normal" pictures; otherwise restore and show the "max"
    // pictures.
    if (m_pMainWnd == nullptr) {
        return;
    }
    const QString &theme = m_sources.themeFolder;
    if (IsMainNarrow()) {
        m_btnMax->SetImages(theme + QStringLiteral("top_tag_btn_reposition_normal.jpg"),
                            theme + QStringLiteral("top_tag_btn_reposition_normal_over.jpg"));
        m_pMainWnd->showMaximized();
    } else {
        m_btnMax->SetImages(theme + QStringLiteral("top_tag_btn_reposition_max.jpg"),
                            theme + QStringLiteral("top_tag_btn_reposition_max_over.jpg"));
        m_pMainWnd->showNormal();
    }
    m_btnMax->update();
}

QMenu *CDlgTop::BuildSystemMenu()
{
    // The menu is created once, parented to the bar, and its triggered signal is connected once.
    // Rebuilding therefore never adds a second connection.
    if (m_pMenu == nullptr) {
        m_pMenu = new QMenu(this);
        tsr::StylePopupMenu(m_pMenu);
        connect(m_pMenu, &QMenu::triggered, this,
                [this](QAction *action) { OnCommand(action->data().toUInt()); });
    }
    // Old actions are dropped at each build, so the user list entry follows the admin check's
    // answer at that moment.
    m_pMenu->clear();
    auto add = [this](UINT id, const QString &text) {
        QAction *action = m_pMenu->addAction(text);
        action->setData(id);
    };
    add(kCmdConfig, LangText(10602));
    if (m_isAdmin && m_isAdmin()) {
        add(kCmdUserList, LangText(20106));
    }
    m_pMenu->addSeparator();
    // QMenu reads '&' in action text as a shortcut marker, so the title passes through
    // LiteralAmpersands first.
    add(kCmdAbout,
        tsr::LiteralAmpersands(QStringLiteral("%1 %2").arg(LangText(10201), m_strTitle)));
    return m_pMenu;
}

void CDlgTop::OnSysMenu()
{
    QMenu *menu = BuildSystemMenu();
    // Opens just below the menu button, left edges aligned.
    menu->popup(m_btnMenu->mapToGlobal(QPoint(0, m_btnMenu->height())));
}

QImage CDlgTop::RenderImage(qreal devicePixelRatio) const
{
    // The buffer covers the widget's size at the given pixel ratio.
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&buffer);
    const RECT rc = tsr::FromQRect(rect());
    DrawGradientRect(&dc, &rc, kGradientTop, kGradientBottom);

    // At the bar's height of 60, the logo and title rows run from y 10 to y 58, which is 48 px.
    const int top = rc.top + kTopMargin;
    const int bottom = rc.bottom - kBottomMargin;
    // The file page button sits at x 200, so nothing is drawn past x 195.
    const int rightLimit = m_btnFile->geometry().left() - 5;
    int textLeft = kLogoLeft;
    if (m_pLogo->IsValid() && bottom > top) {
        double w = m_pLogo->GetWidth();
        double h = m_pLogo->GetHeight();
        // Taller than the bar allows: scaled down in proportion; never past the page buttons.
        if (h > bottom - top) {
            w = w * (bottom - top) / h;
            h = bottom - top;
        }
        // Example: a 400 by 48 logo is not scaled for height, but 17 + 400 exceeds 195. So it gets
        // room 178, and h becomes 48 * 178 / 400, which truncates to 21. The w > 0 test keeps the
        // division safe.
        if (kLogoLeft + w > rightLimit && w > 0) {
            const double room = std::max(0, rightLimit - kLogoLeft);
            h = h * room / w;
            w = room;
        }
        const int cx = static_cast<int>(w);
        const int cy = static_cast<int>(h);
        if (cx > 0 && cy > 0) {
            m_pLogo->Draw(&dc, kLogoLeft, top, cx, cy, 0);
            // The title begins one pixel right of the logo.
            textLeft = kLogoLeft + cx + 1;
        }
    }
    if (!m_strTitle.isEmpty() && rightLimit > textLeft && bottom > top) {
        // One line, always: a title too wide for its room takes a smaller face, and one still
        // too wide (a long title of the recorder's maker) ends in an ellipsis.
        constexpr int kSmallestPixels = 11;
        QFont font = CGlobalFont::Global().GetLargeBoldFont();
        const int width = rightLimit - textLeft;
        // Shrinks one pixel at a time until the title fits or the face reaches 11 px; eliding
        // handles whatever is still too wide.
        while (font.pixelSize() > kSmallestPixels &&
               QFontMetrics(font).horizontalAdvance(m_strTitle) > width) {
            font.setPixelSize(font.pixelSize() - 1);
        }
        dc.setFont(font);
        dc.setPen(tsr::ColorFromRef(kTitleColour));
        dc.drawText(QRect(textLeft, top, width, bottom - top),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetrics(font).elidedText(m_strTitle, Qt::ElideRight, width));
    }
    return buffer;
}

void CDlgTop::paintEvent(QPaintEvent * /*event*/)
{
    QPainter p(this);
    // Copies the whole rendered buffer at the origin.
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CDlgTop::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    m_btnFile->move(kFilePageLeft, kPageTop);
    m_btnVideo->move(kVideoPageLeft, kPageTop);
    // Steps of 19 px (14 px button plus a 5 px gap). At width 1000 the buttons sit at 982, 963,
    // 944 and 925.
    m_btnExit->move(w - 18, kSmallTop);
    m_btnMax->move(w - 37, kSmallTop);
    m_btnMin->move(w - 56, kSmallTop);
    m_btnMenu->move(w - 75, kSmallTop);
    for (CCxMorvelButton *b : {m_btnExit, m_btnMax, m_btnMin, m_btnMenu}) {
        b->resize(kSmallSize, kSmallSize);
    }
    // Only the top corners are rounded: the bottom ones lie outside the bar.
    SetRoundRgn(this, 0, 0, w + 1, height() + 6, 6, 6);
    update();
}

void CDlgTop::mousePressEvent(QMouseEvent *event)
{
    // Only a narrow main window is dragged; a maximised one stays put.
    if (event->button() == Qt::LeftButton && IsMainNarrow()) {
        // The main window is dragged by its title bar: by the window manager where it can,
        // otherwise by following the cursor.
        QWindow *handle = m_pMainWnd->windowHandle();
        if (handle == nullptr || !handle->startSystemMove()) {
            m_bDragging = true;
            m_ptDragLast = event->globalPosition().toPoint();
        }
    }
    QWidget::mousePressEvent(event);
}

void CDlgTop::mouseMoveEvent(QMouseEvent *event)
{
    if (m_bDragging && (event->buttons() & Qt::LeftButton) && m_pMainWnd != nullptr) {
        const QPoint now = event->globalPosition().toPoint();
        // The manual drag moves the main window by the cursor's movement since the last event.
        m_pMainWnd->move(m_pMainWnd->pos() + (now - m_ptDragLast));
        m_ptDragLast = now;
    }
    QWidget::mouseMoveEvent(event);
}

void CDlgTop::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Releasing the left button ends a manual drag.
        m_bDragging = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void CDlgTop::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the main window and is not passed on.
    if (event->key() == Qt::Key_Escape) {
        CloseMain();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CDlgTop::closeEvent(QCloseEvent *event)
{
    // The bar refuses its own close and asks the main window to close instead.
    event->ignore();
    CloseMain();
}
