/*
 * Builds a fixed-width message popup: a word-wrapped, centred label and a themed text button that
 * closes it through OnOK. OnInitDialog grows the height to fit the wrapped text and lays out the
 * children through OnPopupSize. MessageText either shows such a box modally or passes the message
 * to an installed handler.
 */
#include "CDlgMessageBox.h"

#include "CCxTextButton.h"
#include "CGlobalFont.h"
#include "draw_functions.h"
#include "ui_color.h"
#include "ui_text.h"

#include <QLabel>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

constexpr UINT kTemplateId = 0;
constexpr int kWidth = 340;
constexpr int kMinHeight = 170;
constexpr int kMargin = 24;
constexpr int kTextTop = 46;
constexpr int kBelowText = 62; // room for the bottom bar and the button
constexpr COLORREF kTextColour = 0x3C3C3C;

// Guards g_handler, which SetMessageTextHandler may replace from any thread.
std::mutex g_handlerLock;
std::function<int(QWidget *, const QString &)> g_handler;

} // namespace

CDlgMessageBox::CDlgMessageBox(const QString &text, QWidget *parent)
    : CDlgPopupBase(kTemplateId, parent)
    , m_strText(text)
{
    resize(kWidth, kMinHeight);
}

CDlgMessageBox::~CDlgMessageBox() = default;

BOOL CDlgMessageBox::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    setWindowTitle(QString());
    m_pText = new QLabel(m_strText, this);
    m_pText->setFont(CGlobalFont::Global().GetNormalFont());
    m_pText->setWordWrap(true);
    m_pText->setAlignment(Qt::AlignCenter);
    QPalette palette = m_pText->palette();
    palette.setColor(QPalette::WindowText, tsr::ColorFromRef(kTextColour));
    m_pText->setPalette(palette);

    m_pOk = new CCxTextButton(this);
    m_pOk->setText(tsr::LanguageText(10001));
    // Empty names load the theme's text-button pictures.
    m_pOk->SetImages(QString(), QString());
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });

    // A long message makes the box taller, never wider than the screen allows.
    const int textWidth = kWidth - 2 * kMargin;
    // Example: a text 100 pixels high gives 46 + 100 + 62 = 208; a text up to 62 pixels high keeps
    // the 170 minimum.
    const int textHeight = std::max(40, m_pText->heightForWidth(textWidth));
    resize(kWidth, std::max(kMinHeight, kTextTop + textHeight + kBelowText));
    OnPopupSize(0, width(), height());
    m_pText->show();
    m_pOk->show();
    m_pOk->setFocus();
    return TRUE;
}

void CDlgMessageBox::OnPopupSize(UINT, int cx, int cy)
{
    // Returns until OnInitDialog has made the children.
    if (m_pOk == nullptr) {
        return;
    }
    m_pText->setGeometry(kMargin, kTextTop, std::max(0, cx - 2 * kMargin),
                         std::max(0, cy - kTextTop - kBelowText));
    LayoutBottomButtons(this, {m_pOk});
}

namespace tsr {

int MessageText(QWidget *parent, const QString &text)
{
    std::function<int(QWidget *, const QString &)> handler;
    {
        std::lock_guard<std::mutex> hold(g_handlerLock);
        // The handler is copied, then called outside the lock, so it may itself call
        // SetMessageTextHandler or MessageText without a deadlock.
        handler = g_handler;
    }
    if (handler) {
        return handler(parent, text);
    }
    CDlgMessageBox box(text, parent);
    return box.DoModal();
}

void SetMessageTextHandler(std::function<int(QWidget *, const QString &)> handler)
{
    std::lock_guard<std::mutex> hold(g_handlerLock);
    g_handler = std::move(handler);
}

} // namespace tsr
