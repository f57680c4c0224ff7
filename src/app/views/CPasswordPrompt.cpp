/*
 * The popup prompt shows the password dialog modally and answers true only when it closes with OK.
 */
#include "CPasswordPrompt.h"

#include "CDlgPassword.h"

CPasswordPrompt::~CPasswordPrompt() = default;

bool CPopupPasswordPrompt::AskPassword(QWidget *parent, bool wrongPassword)
{
    CDlgPassword dialog(parent, wrongPassword);
    return dialog.DoModal() == IDOK;
}
