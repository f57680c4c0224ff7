/*
 * Asks for a recording password in a small themed dialog and adds it to the settings' password
 * list. OnInitDialog builds the notice, label, password edit, hidden warning and OK and Cancel
 * buttons, and OnPopupSize places them once the buttons exist. Enter anywhere in the dialog goes
 * through keyPressEvent to OnOK. OnOK rejects an empty or over-long password by showing a warning
 * under the edit instead of closing; an accepted one is passed to AddPassword, the edit is
 * emptied, and the base OnOK ends the dialog.
 */
#include "CDlgPasswordAsk.h"

#include "CCxTextButton.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "draw_functions.h"
#include "ui_color.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

constexpr UINT kTemplateId = 146;
constexpr int kWidth = 360;
constexpr int kHeight = 210;
constexpr int kMargin = 24;
constexpr COLORREF kTextColour = 0x3C3C3C;
constexpr COLORREF kWarningColour = 0x1E1EC8;

// Only the label's WindowText colour changes; font and background stay as they are.
void setTextColour(QLabel *label, COLORREF colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tsr::ColorFromRef(colour));
    label->setPalette(palette);
}

} // namespace

CDlgPasswordAsk::CDlgPasswordAsk(QWidget *parent)
    : CDlgPopupBase(kTemplateId, parent)
{
    resize(kWidth, kHeight);
}

CDlgPasswordAsk::~CDlgPasswordAsk() = default;

BOOL CDlgPasswordAsk::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    setWindowTitle(LangText(10651));
    const QFont font = CGlobalFont::Global().GetNormalFont();

    m_pNotice = new QLabel(LangText(10652), this);
    m_pNotice->setFont(font);
    m_pNotice->setWordWrap(true);
    setTextColour(m_pNotice, kTextColour);

    m_pLabel = new QLabel(LangText(10653), this);
    m_pLabel->setFont(font);
    setTextColour(m_pLabel, kTextColour);

    m_pEdit = new QLineEdit(this);
    m_pEdit->setFont(font);
    m_pEdit->setEchoMode(QLineEdit::Password);
    m_pEdit->setMaxLength(kMaxPasswordChars);

    // Created hidden and left out of the show loop below, so it appears only once ShowWarning is
    // called.
    m_pWarning = new QLabel(this);
    m_pWarning->setFont(font);
    setTextColour(m_pWarning, kWarningColour);
    m_pWarning->hide();

    m_pOk = new CCxTextButton(this);
    m_pOk->setText(LangText(10001));
    m_pOk->SetImages(QString(), QString());
    m_pCancel = new CCxTextButton(this);
    m_pCancel->setText(LangText(10003));
    m_pCancel->SetImages(QString(), QString());
    // The buttons call the dialog's own OnOK and OnCancel, so a click takes the same path as Enter
    // or Esc.
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    // Enter is handled by the dialog itself (keyPressEvent), never by a focused button.
    m_pOk->setAutoDefault(false);
    m_pCancel->setAutoDefault(false);

    // Resizes before this point returned early on the null m_pOk, so the controls are placed
    // explicitly now.
    OnPopupSize(0, width(), height());
    // Made while the dialog is being shown: children of a shown window appear only when told.
    for (QWidget *child : {static_cast<QWidget *>(m_pNotice), static_cast<QWidget *>(m_pLabel),
                           static_cast<QWidget *>(m_pEdit), static_cast<QWidget *>(m_pOk),
                           static_cast<QWidget *>(m_pCancel)}) {
        child->show();
    }
    m_pEdit->setFocus();
    return TRUE;
}

void CDlgPasswordAsk::OnPopupSize(UINT, int cx, int)
{
    if (m_pOk == nullptr) {
        return;
    }
    // For the width of 360: inner 312; the edit and the warning start at x 108 and are 228 wide,
    // the warning 28 below the edit's top.
    const int inner = std::max(0, cx - 2 * kMargin);
    m_pNotice->setGeometry(kMargin, 44, inner, 36);
    m_pLabel->setGeometry(kMargin, 92, 80, 24);
    m_pEdit->setGeometry(kMargin + 84, 92, std::max(0, inner - 84), 24);
    m_pWarning->setGeometry(kMargin + 84, 120, std::max(0, inner - 84), 20);
    LayoutBottomButtons(this, {m_pOk, m_pCancel});
}

void CDlgPasswordAsk::keyPressEvent(QKeyEvent *event)
{
    // Enter confirms wherever the focus is; without this the first button of the dialog (the
    // title bar's close button) would take it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        OnOK();
        return;
    }
    // Any other key, Esc included, goes on to the base dialog's handling.
    CDlgPopupBase::keyPressEvent(event);
}

void CDlgPasswordAsk::ShowWarning(const QString &text)
{
    // Once shown, the warning stays until the dialog closes; a later refusal only replaces its
    // text.
    m_pWarning->setText(text);
    m_pWarning->show();
    m_pEdit->setFocus();
    m_pEdit->selectAll();
}

void CDlgPasswordAsk::OnOK()
{
    if (m_pEdit == nullptr) {
        return;
    }
    const QString typed = m_pEdit->text();
    if (typed.isEmpty()) {
        ShowWarning(LangText(10655));
        return;
    }
    // The entry must hold the whole password: one that does not fit is refused, not cut.
    QByteArray narrow = typed.toUtf8();
    // The byte check runs first, so AddPassword is not called with a UTF-8 form longer than
    // tsr::kPasswordMaxBytes, which 32 multi-byte characters can exceed.
    const bool added = narrow.size() <= static_cast<qsizetype>(tsr::kPasswordMaxBytes) &&
                       GetSetting()->AddPassword(narrow.constData());
    // The narrow copy is overwritten whether the password was accepted or not.
    narrow.fill('\0');
    if (!added) {
        ShowWarning(LangText(10656));
        return;
    }
    // The edit is emptied only on success; a refused password stays, selected, for retyping.
    m_pEdit->clear();
    CDlgPopupBase::OnOK();
}
