// The start-up question: make the program the opener of recording files? OK associates the
// recorders' extensions; either button stores whether to ask again at the next start.
#pragma once

#include "CDlgPopupBase.h"

class CCxTextButton;
class QCheckBox;
class QLabel;

class CDlgRelation : public CDlgPopupBase {
    Q_OBJECT
public:
    static constexpr int kPrompt = 1031;
    static constexpr int kCheckEveryStart = 1035;

    explicit CDlgRelation(QWidget *parent = nullptr);
    ~CDlgRelation() override;

    BOOL OnInitDialog() override;
    // Associates CSetting::AssociationExtensions(), stores the check box and ends with IDOK.
    void OnOK() override;
    // Stores the check box and ends with IDCANCEL (also Escape and the close button).
    void OnCancel() override;

    QCheckBox *GetCheckBox() const { return m_chkEveryStart; }

    // The question as the settings' start-up load runs it:
    // GetSetting()->SetFileRelationQuestion(&CDlgRelation::AskAtStart) before Load.
    static void AskAtStart();

protected:
    void OnPopupPaint(QPainter &dc) override;
    void OnPopupSize(UINT type, int cx, int cy) override;
    void childEvent(QChildEvent *event) override;

private:
    QLabel *m_pPrompt = nullptr;
    QCheckBox *m_chkEveryStart = nullptr;
    CCxTextButton *m_btnOk = nullptr;
    CCxTextButton *m_btnCancel = nullptr;
};
