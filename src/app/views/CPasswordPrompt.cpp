#include "CPasswordPrompt.h"

#include "CDlgPassword.h"

CPasswordPrompt::~CPasswordPrompt() = default;

bool CPopupPasswordPrompt::AskPassword(QWidget *parent)
{
    CDlgPassword dialog(parent);
    return dialog.DoModal() == IDOK;
}
