// The question for the password of an enciphered recording: the notice that the recording is
// enciphered (or, asked again, that the password typed was wrong), a password edit, whether to keep
// the password, OK and Cancel. OK with a password adds it to the settings' recording password list
// as the one waiting for a successful open and writes the keep choice; Cancel, Esc and the close
// button change nothing. The password itself is stored only by the settings, once it has opened the
// recording and only when keeping is ticked.
#pragma once

#include "CDlgPopupBase.h"

class CCxTextButton;
class QCheckBox;
class QLabel;
class QLineEdit;

class CDlgPassword : public CDlgPopupBase {
    Q_OBJECT
public:
    static constexpr int kNoticeId = 1102;
    static constexpr int kLabelId = 1103;
    static constexpr int kPasswordId = 1098;
    static constexpr int kSaveId = 1099;
    // Typed passwords are at most this many characters, and at most 36 bytes as narrow text.
    static constexpr int kMaxPasswordChars = 32;

    // wrongPassword: the question comes again because the password typed last did not open the
    // recording.
    explicit CDlgPassword(QWidget *parent = nullptr, bool wrongPassword = false);
    ~CDlgPassword() override;

    BOOL OnInitDialog() override;
    void OnOK() override;

    QLabel *GetNotice() const { return m_pNotice; }

    QLineEdit *GetPasswordEdit() const { return m_pEdit; }

    QCheckBox *GetSaveCheck() const { return m_pSave; }

    CCxTextButton *GetOkButton() const { return m_pOk; }

    CCxTextButton *GetCancelButton() const { return m_pCancel; }

protected:
    void OnPopupSize(UINT type, int cx, int cy) override;

private:
    void Refuse(const QString &text);

    // The keep choice as the settings held it when the dialog was made.
    BOOL m_bSavePassword = FALSE;
    bool m_bWrongPassword = false;
    QLabel *m_pNotice = nullptr;
    QLabel *m_pLabel = nullptr;
    QLineEdit *m_pEdit = nullptr;
    QCheckBox *m_pSave = nullptr;
    CCxTextButton *m_pOk = nullptr;
    CCxTextButton *m_pCancel = nullptr;
};
