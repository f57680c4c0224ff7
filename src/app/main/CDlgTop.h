// The title bar of the main window: logo and title, the file and video page buttons, the window
// buttons (system menu, minimise, maximise or restore, exit), and dragging the main window.
#pragma once

#include "winport.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class CCxMorvelButton;
class CImgBase;
class CUserMgr;
class QMenu;

namespace tsr {

// Where the title bar takes its pictures, its logo and its title.
struct TopBarSources {
    QString themeFolder; // ending with '/'
    QString logoFile;
    QString title;

    // The settings' theme folder, logo file and APP title (the program's name when it is empty).
    static TopBarSources FromSettings();
};

} // namespace tsr

class CDlgTop : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimiseId = 1110;
    static constexpr int kExitId = 1111;
    static constexpr int kMaximiseId = 1112;
    static constexpr int kFilePageId = 1113;
    static constexpr int kVideoPageId = 1114;
    static constexpr int kMenuId = 1187;
    static constexpr UINT kCmdConfig = 32786;
    static constexpr UINT kCmdAbout = 32787;
    static constexpr UINT kCmdUserList = 32788;
    // The bar's height: the page buttons end at its bottom.
    static constexpr int kHeight = 60;

    // The bar acts on the main window (its pages, size and closing) and takes the main
    // window's width; without a parent it becomes the main window's child.
    explicit CDlgTop(QWidget *mainWindow,
                     const tsr::TopBarSources &sources = tsr::TopBarSources::FromSettings(),
                     QWidget *parent = nullptr);
    ~CDlgTop() override;

    // 0: the file page button shows checked and the video page button plain; 1: the reverse.
    void SetPage(int index);
    // The button of the control id; null for other ids.
    CCxMorvelButton *GetButton(int id) const;
    // The buttons' and the menu's commands.
    void OnCommand(UINT id);
    // The system menu as it opens now, rebuilt at each call and owned by the bar; each action's
    // data is its command id.
    QMenu *BuildSystemMenu();
    // Decides whether the user list is offered; by default the current user of the accounts
    // must be the administrator.
    void SetAdminCheck(std::function<bool()> isAdmin);

    const QString &GetTitle() const { return m_strTitle; }

    // The bar as painted now (gradient, logo and title; buttons excluded).
    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

signals:
    // The configuration dialog was asked for: the main window runs it and, on OK, takes the
    // new settings.
    void configRequested();
    // The user list dialog was asked for.
    void userListRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Closing the bar closes the main window.
    void closeEvent(QCloseEvent *event) override;

private:
    BOOL OnInitDialog();
    void OnMaximise();
    void OnSysMenu();
    void PostToMain(UINT message, WPARAM wParam);
    // Tells the user once that the account file was refused, and why.
    void TellRefusedAccounts(CUserMgr &users);
    void CloseMain();
    // The main window is narrower than the screen's full width (and so not maximised).
    bool IsMainNarrow() const;

    QWidget *m_pMainWnd;
    tsr::TopBarSources m_sources;
    QString m_strTitle;
    std::unique_ptr<CImgBase> m_pLogo;
    CCxMorvelButton *m_btnMenu = nullptr;
    CCxMorvelButton *m_btnVideo = nullptr;
    CCxMorvelButton *m_btnFile = nullptr;
    CCxMorvelButton *m_btnMax = nullptr;
    CCxMorvelButton *m_btnMin = nullptr;
    CCxMorvelButton *m_btnExit = nullptr;
    QMenu *m_pMenu = nullptr;
    std::function<bool()> m_isAdmin;
    bool m_bDragging = false;
    QPoint m_ptDragLast;
};
