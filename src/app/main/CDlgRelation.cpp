/*
 * Asks at start-up whether recording files should open with this program. OnInitDialog builds a
 * wrapped prompt, a check box that starts checked and the OK and Cancel buttons. OnOK marks each
 * extension from CSetting::AssociationExtensions as related; OnCancel skips that. Both store the
 * check box as the auto-check setting before the dialog ends. The page paints a white panel under
 * the title band, and onWhite gives the prompt and the check box colours that match it.
 */
#include "CDlgRelation.h"

#include "CCxTextButton.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QCheckBox>
#include <QChildEvent>
#include <QLabel>
#include <QPainter>

#include <tuple>

namespace {

constexpr UINT kTemplateId = 145;
constexpr int kWidth = 380;
constexpr int kHeight = 190;
constexpr int kMargin = 24;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kTextColour = 0x3C3C3C;

// Texts and the check box stand transparent on the dialog's white.
void onWhite(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, tsr::ColorFromRef(kWhite));
    palette.setColor(QPalette::WindowText, tsr::ColorFromRef(kTextColour));
    widget->setPalette(palette);
    // No background fill of its own, so the white panel painted by OnPopupPaint shows through.
    widget->setAutoFillBackground(false);
}

} // namespace

CDlgRelation::CDlgRelation(QWidget *parent)
    : CDlgPopupBase(kTemplateId, parent)
{
    resize(kWidth, kHeight);
}

CDlgRelation::~CDlgRelation() = default;

void CDlgRelation::AskAtStart()
{
    // Runs modal without a parent; the result is not read, because the choice is kept in the
    // settings by OnOK and OnCancel.
    CDlgRelation dlg;
    dlg.DoModal();
}

BOOL CDlgRelation::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    setWindowTitle(LangText(10701));
    const QFont font = CGlobalFont::Global().GetNormalFont();

    m_pPrompt = new QLabel(LangText(10702), this);
    m_pPrompt->setFont(font);
    m_pPrompt->setWordWrap(true);
    m_pPrompt->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tsr::SetDlgCtrlID(m_pPrompt, kPrompt);
    onWhite(m_pPrompt);

    m_chkEveryStart = new QCheckBox(LangText(10703), this);
    m_chkEveryStart->setFont(font);
    // Checked to start, so the question comes again at the next start unless the user clears it.
    m_chkEveryStart->setChecked(true);
    tsr::SetDlgCtrlID(m_chkEveryStart, kCheckEveryStart);
    onWhite(m_chkEveryStart);

    const OkCancelButtons buttons = MakeOkCancelButtons();
    m_btnOk = buttons.ok;
    m_btnCancel = buttons.cancel;

    OnPopupSize(0, width(), height());
    for (QWidget *w : {static_cast<QWidget *>(m_pPrompt), static_cast<QWidget *>(m_chkEveryStart),
                       static_cast<QWidget *>(m_btnOk), static_cast<QWidget *>(m_btnCancel)}) {
        w->show();
    }
    m_btnOk->setFocus();
    return TRUE;
}

void CDlgRelation::childEvent(QChildEvent *event)
{
    CDlgPopupBase::childEvent(event);
    // Applies onWhite again each time the prompt or the check box is polished, so the colours set
    // in OnInitDialog hold after polishing.
    if (event->type() == QEvent::ChildPolished &&
        (event->child() == m_pPrompt || event->child() == m_chkEveryStart)) {
        onWhite(static_cast<QWidget *>(event->child()));
    }
}

void CDlgRelation::OnOK()
{
    // Before OnInitDialog there is no check box to read; the dialog then does not end.
    if (m_chkEveryStart == nullptr) {
        return;
    }
    CSetting *setting = GetSetting();
    for (const QString &extension : CSetting::AssociationExtensions()) {
        setting->SetFileRelation(extension, TRUE);
    }
    setting->SetAutoChk(m_chkEveryStart->isChecked() ? 1 : 0);
    CDlgPopupBase::OnOK();
}

void CDlgRelation::OnCancel()
{
    if (m_chkEveryStart != nullptr) {
        GetSetting()->SetAutoChk(m_chkEveryStart->isChecked() ? 1 : 0);
    }
    CDlgPopupBase::OnCancel();
}

void CDlgRelation::OnPopupSize(UINT /*type*/, int cx, int /*cy*/)
{
    if (m_btnOk == nullptr) {
        return;
    }
    // Fixed rows below the title band: the prompt from 44 to 98, the check box from 104 to 126.
    m_pPrompt->setGeometry(kMargin, 44, cx - 2 * kMargin, 54);
    m_chkEveryStart->setGeometry(kMargin, 104, cx - 2 * kMargin, 22);
    LayoutBottomButtons(this, {m_btnOk, m_btnCancel});
}

void CDlgRelation::OnPopupPaint(QPainter &dc)
{
    // White inside the frame and below the title band; for the 380 by 190 dialog the corners are
    // (1, 31) and (379, 179).
    const RECT inner = tsr::MakeRect(1, 31, width() - 1, height() - 11);
    DrawSolidRect(&dc, &inner, kWhite);
}
