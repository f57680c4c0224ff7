// The small themed question for a recording password: the notice that the recording is
// enciphered, a password edit, OK and Cancel. OK with a password adds it to the settings'
// recording password list and ends with IDOK; Cancel, Esc and the close button change nothing.
#pragma once

#include "CDlgPopupBase.h"

class CCxTextButton;
class QLabel;
class QLineEdit;

class CDlgPasswordAsk : public CDlgPopupBase {
    Q_OBJECT
public:
    // Typed passwords are at most this many characters (and 36 bytes as UTF-8).
    static constexpr int kMaxPasswordChars = 32;

    explicit CDlgPasswordAsk(QWidget *parent = nullptr);
    ~CDlgPasswordAsk() override;

    BOOL OnInitDialog() override;
    void OnOK() override;

    QLineEdit *GetPasswordEdit() const { return m_pEdit; }

    CCxTextButton *GetOkButton() const { return m_pOk; }

    CCxTextButton *GetCancelButton() const { return m_pCancel; }

    // The warning under the edit (hidden until a password is refused).
    QLabel *GetWarning() const { return m_pWarning; }

protected:
    void OnPopupSize(UINT type, int cx, int cy) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ShowWarning(const QString &text);

    QLabel *m_pNotice = nullptr;
    QLabel *m_pLabel = nullptr;
    QLineEdit *m_pEdit = nullptr;
    QLabel *m_pWarning = nullptr;
    CCxTextButton *m_pOk = nullptr;
    CCxTextButton *m_pCancel = nullptr;
};
