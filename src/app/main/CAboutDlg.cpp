/*
 * Builds the about dialog on the themed popup base. The constructor loads the optional logo and
 * fixes the size, and OnInitDialog creates the three labels and the OK button. OnPopupSize places
 * them, but returns early until OnInitDialog has made the button. OnPopupPaint fills the inner
 * area white and draws the logo as a fixed square to the left of the texts.
 */
#include "CAboutDlg.h"

#include "CCxTextButton.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QLabel>
#include <QPainter>

namespace {

constexpr UINT kTemplateId = 176;
constexpr int kWidth = 340;
constexpr int kHeight = 180;
constexpr int kLogoLeft = 24;
constexpr int kLogoTop = 52;
constexpr int kLogoSize = 48;
constexpr int kTextLeft = 92;
constexpr COLORREF kBackground = 0xFFFFFF;

} // namespace

namespace tsr {

QString ProgramVersion()
{
    // The version is fixed at build time by the TSR_PROGRAM_VERSION macro; nothing is looked up at
    // run time.
    return QStringLiteral(TSR_PROGRAM_VERSION);
}

} // namespace tsr

CAboutDlg::CAboutDlg(QWidget *parent, const QString &logoFile)
    : CDlgPopupBase(kTemplateId, parent)
{
    // An empty name means no load is tried; OnPopupPaint draws the logo only when m_imgLogo
    // reports itself valid.
    if (!logoFile.isEmpty()) {
        m_imgLogo.LoadFile(logoFile);
    }
    resize(kWidth, kHeight);
}

CAboutDlg::~CAboutDlg() = default;

BOOL CAboutDlg::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    setWindowTitle(LangText(10201));

    // The texts stand on the dialog's white, not on the theme's control colour.
    auto label = [this](const QString &text, const QFont &font, COLORREF colour) {
        auto *l = new QLabel(text, this);
        l->setFont(font);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->ensurePolished();
        QPalette palette = l->palette();
        palette.setColor(QPalette::Window, tsr::ColorFromRef(kBackground));
        palette.setColor(QPalette::WindowText, tsr::ColorFromRef(colour));
        l->setPalette(palette);
        l->setAutoFillBackground(false);
        l->show();
        return l;
    };
    m_pName = label(LangText(10005), CreateSysFont(14, 700), 0x3C3C3C);
    m_pVersion = label(tsr::ProgramVersion(), CGlobalFont::Global().GetNormalFont(), 0x3C3C3C);
    tsr::SetDlgCtrlID(m_pVersion, kVersionId);
    m_pText = label(LangText(10203), CGlobalFont::Global().GetNormalFont(), 0x787878);
    tsr::SetDlgCtrlID(m_pText, kTextId);

    m_pBtnOk = new CCxTextButton(this);
    m_pBtnOk->SetImages(QString(), QString());
    m_pBtnOk->setText(LangText(10001));
    tsr::SetDlgCtrlID(m_pBtnOk, IDOK);
    connect(m_pBtnOk, &QPushButton::clicked, this, [this] { OnOK(); });
    m_pBtnOk->show();
    m_pBtnOk->setFocus();
    // Laid out here once, because every earlier OnPopupSize call returned early while the button
    // was still null.
    OnPopupSize(0, width(), height());
    return TRUE;
}

void CAboutDlg::OnPopupSize(UINT /*type*/, int cx, int cy)
{
    if (m_pBtnOk == nullptr) {
        return;
    }
    // Texts start at x 92, right of the 48-pixel logo placed at 24, and keep a 20-pixel right
    // margin; at the 340 width this gives 228 pixels.
    const int textWidth = std::max(0, cx - kTextLeft - 20);
    m_pName->setGeometry(kTextLeft, 46, textWidth, 20);
    m_pVersion->setGeometry(kTextLeft, 68, textWidth, 16);
    // The description runs from y 88 to 56 pixels above the bottom, leaving room for the OK row;
    // at height 180 that is 36 pixels.
    m_pText->setGeometry(kTextLeft, 88, textWidth, std::max(0, cy - 88 - 56));
    LayoutBottomButtons(this, {m_pBtnOk});
}

void CAboutDlg::OnPopupPaint(QPainter &dc)
{
    // The inner area is white, inside the theme's frame and below the title bar.
    const RECT inner = tsr::MakeRect(1, 31, width() - 1, height() - 11);
    DrawSolidRect(&dc, &inner, kBackground);
    if (m_imgLogo.IsValid()) {
        m_imgLogo.Draw(&dc, kLogoLeft, kLogoTop, kLogoSize, kLogoSize, 0);
    }
}
