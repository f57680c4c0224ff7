/*
 * Asks for the password of an enciphered recording and hands it to the settings. OnInitDialog
 * builds the notice, label, password edit, keep check box and OK and Cancel buttons, and
 * OnPopupSize places them; OnPopupSize does nothing before the buttons exist. OnOK refuses an
 * empty or over-long password through Refuse, which shows a message and puts the focus back in the
 * edit; an accepted one goes to AddPassword, and only then is the keep choice written and the
 * dialog closed. The notice text and colour depend on whether the question is being asked again
 * after a wrong password.
 */
#include "CDlgPassword.h"

#include "CCxTextButton.h"
#include "CDlgMsgTip.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "draw_functions.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

constexpr UINT kTemplateId = 146;
constexpr int kWidth = 380;
constexpr int kHeight = 220;
constexpr int kMargin = 24;
constexpr int kLabelWidth = 84;
constexpr COLORREF kTextColour = 0x3C3C3C;
// The notice of a wrong password.
constexpr COLORREF kWrongColour = 0x1E1EC8;

// Sets only the palette's WindowText role, so the text colour changes but the widget's background
// does not.
void setTextColour(QWidget *widget, COLORREF colour = kTextColour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, tsr::ColorFromRef(colour));
    widget->setPalette(palette);
}

} // namespace

CDlgPassword::CDlgPassword(QWidget *parent, bool wrongPassword)
    : CDlgPopupBase(kTemplateId, parent)
    , m_bSavePassword(GetSetting()->GetPasswordSave() != 0 ? TRUE : FALSE)
    , m_bWrongPassword(wrongPassword)
{
    resize(kWidth, kHeight);
}

CDlgPassword::~CDlgPassword()
{
    // The edit is emptied before the dialog's children are destroyed.
    if (m_pEdit != nullptr) {
        m_pEdit->clear();
    }
}

BOOL CDlgPassword::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    setWindowTitle(LangText(10651));
    const QFont font = CGlobalFont::Global().GetNormalFont();

    // Asked again after a failed open, the notice says the password was wrong instead of only that
    // the recording is enciphered.
    m_pNotice = new QLabel(m_bWrongPassword ? LangText(10657) : LangText(10652), this);
    m_pNotice->setWordWrap(true);
    tsr::SetDlgCtrlID(m_pNotice, kNoticeId);
    m_pLabel = new QLabel(LangText(10653), this);
    tsr::SetDlgCtrlID(m_pLabel, kLabelId);

    m_pEdit = new QLineEdit(this);
    m_pEdit->setEchoMode(QLineEdit::Password);
    // Limits characters, not bytes; the byte limit is checked separately in OnOK.
    m_pEdit->setMaxLength(kMaxPasswordChars);
    tsr::SetDlgCtrlID(m_pEdit, kPasswordId);

    m_pSave = new QCheckBox(LangText(10654), this);
    m_pSave->setChecked(m_bSavePassword != FALSE);
    // A button fills with its button colour; the box stands on the dialog's background.
    m_pSave->setBackgroundRole(QPalette::Window);
    tsr::SetDlgCtrlID(m_pSave, kSaveId);

    for (QWidget *w : {static_cast<QWidget *>(m_pNotice), static_cast<QWidget *>(m_pLabel),
                       static_cast<QWidget *>(m_pEdit), static_cast<QWidget *>(m_pSave)}) {
        w->setFont(font);
        setTextColour(w);
    }
    // Recoloured after the loop, which would otherwise overwrite it with the default text colour.
    if (m_bWrongPassword) {
        setTextColour(m_pNotice, kWrongColour);
    }

    const OkCancelButtons buttons = MakeOkCancelButtons();
    m_pOk = buttons.ok;
    m_pCancel = buttons.cancel;
    // Enter confirms wherever the focus is, never through a focused button.
    SetEnterConfirms(true);

    // Resizes before this point return early because m_pOk was still null, so the controls are
    // placed explicitly once the buttons exist.
    OnPopupSize(0, width(), height());
    // Made while the dialog is being shown: children of a shown window appear only when told.
    for (QWidget *child : {static_cast<QWidget *>(m_pNotice), static_cast<QWidget *>(m_pLabel),
                           static_cast<QWidget *>(m_pEdit), static_cast<QWidget *>(m_pSave),
                           static_cast<QWidget *>(m_pOk), static_cast<QWidget *>(m_pCancel)}) {
        child->show();
    }
    m_pEdit->setFocus();
    return TRUE;
}

void CDlgPassword::OnPopupSize(UINT, int cx, int)
{
    if (m_pOk == nullptr) {
        return;
    }
    // For the width of 380: inner 332, edit width 248, and the edit and check box start at x 108.
    const int inner = std::max(0, cx - 2 * kMargin);
    const int editWidth = std::max(0, inner - kLabelWidth);
    m_pNotice->setGeometry(kMargin, 44, inner, 36);
    m_pLabel->setGeometry(kMargin, 92, kLabelWidth - 4, 24);
    m_pEdit->setGeometry(kMargin + kLabelWidth, 92, editWidth, 24);
    m_pSave->setGeometry(kMargin + kLabelWidth, 124, editWidth, 22);
    LayoutBottomButtons(this, {m_pOk, m_pCancel});
}

void CDlgPassword::Refuse(const QString &text)
{
    // After the message the edit gets focus with its text selected, so typing replaces the
    // rejected password.
    tsr::MessageText(this, text);
    m_pEdit->setFocus();
    m_pEdit->selectAll();
}

void CDlgPassword::OnOK()
{
    if (m_pEdit == nullptr) {
        return;
    }
    const QString typed = m_pEdit->text();
    if (typed.isEmpty()) {
        Refuse(LangText(10655));
        return;
    }
    // The entry must hold the whole password: one that does not fit is refused, not cut (a cut
    // password could never open the recording).
    QByteArray narrow = typed.toUtf8();
    // A password within the character limit can still be refused: in UTF-8 a letter may take two
    // or more bytes, so 32 of them can exceed tsr::kPasswordMaxBytes. The size test comes first,
    // so AddPassword never sees an over-long password.
    const bool added = narrow.size() <= static_cast<qsizetype>(tsr::kPasswordMaxBytes) &&
                       GetSetting()->AddPassword(narrow.constData());
    // The narrow copy is overwritten on both outcomes before any return.
    narrow.fill('\0');
    if (!added) {
        Refuse(LangText(10656));
        return;
    }
    // The keep choice is written only after the password was accepted; a refusal or Cancel leaves
    // the setting as it was.
    m_bSavePassword = m_pSave->isChecked() ? TRUE : FALSE;
    GetSetting()->SetPasswordSave(m_bSavePassword != FALSE ? 1 : 0);
    m_pEdit->clear();
    CDlgPopupBase::OnOK();
}
