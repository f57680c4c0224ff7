#include "CPasswordPrompt.h"

#include "CDlgPasswordAsk.h"

CPasswordPrompt::~CPasswordPrompt() = default;

bool CPopupPasswordPrompt::AskPassword(QWidget *parent)
{
    CDlgPasswordAsk dialog(parent);
    return dialog.DoModal() == IDOK;
}
