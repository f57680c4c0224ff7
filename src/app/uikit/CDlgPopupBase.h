#pragma once

#include "CWndShadow.h"
#include "winport.h"

#include <QDialog>
#include <QPoint>

class CCxTextButton;
class CWndPopoTitle;
class QLabel;

namespace tsr {
class FocusRing;
}

// The base of the program's themed dialogs: a borderless window with a 30-pixel title bar
// (caption = window title, close button), a 10-pixel bottom bar, a two-colour frame from the
// theme, rounded corners unless the theme is flat, dragging by any free point, and the theme's
// background behind static texts. Derived dialogs build their controls in OnInitDialog after
// calling the base's, and set their caption there with setWindowTitle.
//
// The keyboard walks through the controls as they stand on screen (Tab and Shift+Tab, round),
// a ring shows the control it is on once a key was pressed, and Return or Space presses a
// focused button. The title bar's close button is no stop: Escape closes.
class CDlgPopupBase : public QDialog {
    Q_OBJECT
public:
    CDlgPopupBase(UINT templateId, QWidget *parent = nullptr);
    ~CDlgPopupBase() override;

    UINT GetTemplateId() const { return m_nTemplateId; }

    // Runs OnInitDialog (once) and the dialog modally; the result is the code passed to done()
    // (IDOK 1, IDCANCEL 2 ...).
    int DoModal();

    // Called once before the dialog is first shown. The base hands the window to the shadow
    // object and answers TRUE.
    virtual BOOL OnInitDialog();
    // Enter and Esc: accept and reject with IDOK and IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();

    virtual int OnPopupCreate();
    // Draws over the painted frame, into the paint buffer.
    virtual void OnPopupPaint(QPainter &dc);
    virtual void OnPopupSize(UINT type, int cx, int cy);
    // Moves the window to (x, y) keeping its size.
    virtual void MoveTo(int x, int y);

    CWndPopoTitle *GetTitleBar() const { return m_pTitle; }

    CWndPopoTitle *GetBottomBar() const { return m_pBottom; }

    // The ring around the focused control; made when the dialog is first shown, null before.
    tsr::FocusRing *GetFocusRing() const { return m_pFocusRing; }

    // The client area as painted now (frame, inner colour and OnPopupPaint; bars excluded).
    QImage RenderImage(qreal devicePixelRatio = 1.0);

    void accept() override;
    void reject() override;

protected:
    // A static text on the dialog in the program's normal font and dark grey, with control id
    // ctrlId.
    QLabel *MakeStaticText(const QString &text, int ctrlId);

    // The OK and Cancel buttons: ids IDOK and IDCANCEL, the theme's default button pictures,
    // language texts 10001 and 10003, clicks running OnOK and OnCancel. Neither is ever Enter's
    // default button.
    struct OkCancelButtons {
        CCxTextButton *ok;
        CCxTextButton *cancel;
    };

    OkCancelButtons MakeOkCancelButtons();

    // With this set, Enter confirms (OnOK) wherever the focus is; otherwise the first button of
    // the dialog, the title bar's close button, would take it.
    void SetEnterConfirms(bool confirms) { m_bEnterConfirms = confirms; }

    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void ThemeStaticControl(QWidget *child);

    UINT m_nTemplateId;
    CWndPopoTitle *m_pTitle = nullptr;
    CWndPopoTitle *m_pBottom = nullptr;
    tsr::FocusRing *m_pFocusRing = nullptr;
    CWndShadow m_wndShadow;
    bool m_bInitDone = false;
    bool m_bEnterConfirms = false;
    bool m_bDragging = false;
    QPoint m_ptDragLast;
};

// Dialog results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
