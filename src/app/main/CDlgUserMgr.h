// The user list: the accounts by name, with Add, Modify and Delete. Opened by the administrator
// from the title bar's system menu; Esc or the close button ends it.
#pragma once

#include "CDlgPopupBase.h"

#include <QString>

class CCxTextButton;
class CUserMgr;
class QTableWidget;

class CDlgUserMgr : public CDlgPopupBase {
    Q_OBJECT
public:
    static constexpr int kListId = 1239;
    static constexpr int kModifyId = 1240;
    static constexpr int kDeleteId = 1257;
    static constexpr int kNameColumnWidth = 180;

    // The accounts are not owned and outlive the dialog.
    explicit CDlgUserMgr(CUserMgr &users, QWidget *parent = nullptr);
    ~CDlgUserMgr() override;

    BOOL OnInitDialog() override;
    // The Add button (the dialog's OK id, so Enter adds too): a new account in the user editor.
    void OnOK() override;
    void OnModify();
    void OnDelete();

    // The names of the list, top to bottom.
    QStringList GetListedNames() const;

    QTableWidget *GetList() const { return m_pList; }

    CCxTextButton *GetAddButton() const { return m_pBtnAdd; }

    CCxTextButton *GetModifyButton() const { return m_pBtnModify; }

    CCxTextButton *GetDeleteButton() const { return m_pBtnDelete; }

protected:
    void OnPopupSize(UINT type, int cx, int cy) override;

private:
    void FillList();
    // The chosen row's name; empty when no row is chosen.
    QString SelectedName() const;

    CUserMgr &m_users;
    QTableWidget *m_pList = nullptr;
    CCxTextButton *m_pBtnAdd = nullptr;
    CCxTextButton *m_pBtnDelete = nullptr;
    CCxTextButton *m_pBtnModify = nullptr;
};
