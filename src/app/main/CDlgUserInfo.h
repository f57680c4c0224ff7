// The editor of one user account: name, password and its confirmation. In add mode every field
// is typed; in modify mode the name is fixed and a new password is typed. OK checks the fields
// and stores the account (a new password of an existing name replaces the old one); the
// dialog keeps no password once it has ended.
#pragma once

#include "CDlgPopupBase.h"

#include <QString>

class CCxTextButton;
class CUserMgr;
class QLabel;
class QLineEdit;

class CDlgUserInfo : public CDlgPopupBase {
    Q_OBJECT
public:
    static constexpr int kNameLabelId = 1241;
    static constexpr int kPasswordLabelId = 1242;
    static constexpr int kConfirmLabelId = 1243;
    static constexpr int kNameId = 1244;
    static constexpr int kPasswordId = 1245;
    static constexpr int kConfirmId = 1246;
    static constexpr int kMaxChars = 16;

    enum Mode { kAdd = 0, kModify = 1 };

    // The accounts are not owned and outlive the dialog.
    explicit CDlgUserInfo(CUserMgr &users, QWidget *parent = nullptr);
    ~CDlgUserInfo() override;

    // Before the dialog is shown.
    void SetMode(int mode) { m_nMode = mode; }

    void SetUserName(const QString &name) { m_strUserName = name; }

    // The name of the stored account after IDOK.
    QString GetUserName() const { return m_strUserName; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    QLineEdit *GetNameEdit() const { return m_pName; }

    QLineEdit *GetPasswordEdit() const { return m_pPassword; }

    QLineEdit *GetConfirmEdit() const { return m_pConfirm; }

    CCxTextButton *GetOkButton() const { return m_pBtnOk; }

    CCxTextButton *GetCancelButton() const { return m_pBtnCancel; }

protected:
    void OnPopupSize(UINT type, int cx, int cy) override;

private:
    void ClearPasswords();

    CUserMgr &m_users;
    int m_nMode = kAdd;
    QString m_strUserName;
    CCxTextButton *m_pBtnOk = nullptr;
    CCxTextButton *m_pBtnCancel = nullptr;
    QLabel *m_pNameLabel = nullptr;
    QLabel *m_pPasswordLabel = nullptr;
    QLabel *m_pConfirmLabel = nullptr;
    QLineEdit *m_pName = nullptr;
    QLineEdit *m_pPassword = nullptr;
    QLineEdit *m_pConfirm = nullptr;
};
