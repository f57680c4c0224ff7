/*
 * A dialog that adds or modifies an account. OnInitDialog builds name, password and confirm rows
 * plus OK and Cancel, and OnPopupSize lays them out. OnOK requires all three fields and a matching
 * confirmation, then hands the name and password to the account store. On success it keeps the
 * name and ends the dialog. In modify mode the name comes from m_strUserName and cannot be edited,
 * and the password fields are emptied on OK, Cancel and destruction.
 */
#include "CDlgUserInfo.h"

#include "CCxTextButton.h"
#include "CDlgMsgTip.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "CUserMgr.h"
#include "draw_functions.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

constexpr UINT kTemplateId = 182;
constexpr int kWidth = 340;
constexpr int kHeight = 230;
constexpr int kMargin = 28;
constexpr int kLabelWidth = 100;
constexpr int kRowTop = 50;
constexpr int kRowStep = 34;
constexpr COLORREF kTextColour = 0x3C3C3C;

} // namespace

CDlgUserInfo::CDlgUserInfo(CUserMgr &users, QWidget *parent)
    : CDlgPopupBase(kTemplateId, parent)
    , m_users(users)
{
    resize(kWidth, kHeight);
}

CDlgUserInfo::~CDlgUserInfo()
{
    ClearPasswords();
}

BOOL CDlgUserInfo::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    // The title's text follows the mode.
    setWindowTitle(LangText(m_nMode == kModify ? 20105 : 20113));
    const QFont font = CGlobalFont::Global().GetNormalFont();

    const auto label = [&](int textId, int ctrlId) {
        auto *l = new QLabel(LangText(textId), this);
        l->setFont(font);
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, tsr::ColorFromRef(kTextColour));
        l->setPalette(palette);
        tsr::SetDlgCtrlID(l, ctrlId);
        return l;
    };
    const auto edit = [&](int ctrlId, bool secret) {
        auto *e = new QLineEdit(this);
        e->setFont(font);
        // Typing is capped at kMaxChars, and the preset name is cut to the same length.
        e->setMaxLength(kMaxChars);
        if (secret) {
            e->setEchoMode(QLineEdit::Password);
        }
        tsr::SetDlgCtrlID(e, ctrlId);
        return e;
    };
    m_pNameLabel = label(20104, kNameLabelId);
    m_pPasswordLabel = label(10653, kPasswordLabelId);
    m_pConfirmLabel = label(20115, kConfirmLabelId);
    m_pName = edit(kNameId, false);
    m_pPassword = edit(kPasswordId, true);
    m_pConfirm = edit(kConfirmId, true);
    m_pName->setText(m_strUserName.left(kMaxChars));
    m_pName->setEnabled(m_nMode != kModify);

    const OkCancelButtons buttons = MakeOkCancelButtons();
    m_pBtnOk = buttons.ok;
    m_pBtnCancel = buttons.cancel;
    // Enter confirms wherever the focus is, as the OK button does.
    SetEnterConfirms(true);

    // Lays out once the buttons exist; earlier size calls return at the m_pBtnOk test.
    OnPopupSize(0, width(), height());
    for (QWidget *child :
         std::initializer_list<QWidget *>{m_pNameLabel, m_pPasswordLabel, m_pConfirmLabel, m_pName,
                                          m_pPassword, m_pConfirm, m_pBtnOk, m_pBtnCancel}) {
        child->show();
    }
    (m_nMode == kModify ? m_pPassword : m_pName)->setFocus();
    return TRUE;
}

void CDlgUserInfo::OnPopupSize(UINT, int cx, int)
{
    if (m_pBtnOk == nullptr) {
        return;
    }
    // Example: cx 340 gives 340 - 56 - 100 = 184 px of edit width, never below 0.
    const int editWidth = std::max(0, cx - 2 * kMargin - kLabelWidth);
    const std::pair<QLabel *, QLineEdit *> rows[] = {{m_pNameLabel, m_pName},
                                                     {m_pPasswordLabel, m_pPassword},
                                                     {m_pConfirmLabel, m_pConfirm}};
    int top = kRowTop;
    for (const auto &[l, e] : rows) {
        l->setGeometry(kMargin, top, kLabelWidth - 6, 24);
        e->setGeometry(kMargin + kLabelWidth, top, editWidth, 24);
        top += kRowStep;
    }
    LayoutBottomButtons(this, {m_pBtnOk, m_pBtnCancel});
}

void CDlgUserInfo::OnOK()
{
    if (m_pBtnOk == nullptr) {
        return;
    }
    // In modify mode the stored name is used, not the disabled field's text.
    const QString name = m_nMode == kModify ? m_strUserName : m_pName->text();
    const QString password = m_pPassword->text();
    if (name.isEmpty() || password.isEmpty() || m_pConfirm->text().isEmpty()) {
        tsr::MessageText(this, LangText(20100));
        return;
    }
    // Focus and selection go to the confirm field, so retyping replaces its text.
    if (m_pConfirm->text() != password) {
        tsr::MessageText(this, LangText(20107));
        m_pConfirm->setFocus();
        m_pConfirm->selectAll();
        return;
    }
    // The accounts refuse names and passwords they cannot keep; the dialog then stays open.
    if (!m_users.AddUser(name, password)) {
        // A refused account leaves both password fields filled.
        return;
    }
    // The name is kept for the caller, and the passwords are cleared before the success message
    // shows.
    m_strUserName = name;
    ClearPasswords();
    tsr::MessageText(this, LangText(20109));
    CDlgPopupBase::OnOK();
}

void CDlgUserInfo::OnCancel()
{
    ClearPasswords();
    CDlgPopupBase::OnCancel();
}

void CDlgUserInfo::ClearPasswords()
{
    // No password stays in the dialog once it has ended, whichever way.
    if (m_pPassword != nullptr) {
        m_pPassword->clear();
        m_pConfirm->clear();
    }
}
