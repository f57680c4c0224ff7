/*
 * Shows a small frameless tool popup with an animated picture and a "Loading..." text. The
 * constructor builds the controls through OnInitDialog, rounds the window's outline and centres it
 * over the owner's window, or the primary screen when there is no owner. Show starts the animation
 * only when it is not already playing, and Hide stops it and re-centres the popup. paintEvent
 * draws the background and outline from RenderImage. Escape and F1 are swallowed, so only the
 * caller can close the popup.
 */
#include "CDlgLoading.h"

#include "CLanguage.h"
#include "CPictureEx.h"
#include "CSetting.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include <array>

namespace {

constexpr UINT kTemplateId = 168;
constexpr int kWidth = 176;
constexpr int kHeight = 60;
constexpr int kPictureLeft = 16;
constexpr int kPictureSize = 32;
constexpr int kTextLeft = 58;
constexpr COLORREF kBackground = 0xE6E6E6;
constexpr COLORREF kOutline = 0x7F7F7F;

} // namespace

CDlgLoading::CDlgLoading(QWidget *owner, const QString &themeFolder)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint)
{
    setProperty("tsr_template", kTemplateId);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(kWidth, kHeight);
    // An empty theme folder falls back to the settings' theme folder.
    OnInitDialog(themeFolder.isEmpty() ? GetSetting()->GetThemeFolder() : themeFolder);
}

CDlgLoading::~CDlgLoading()
{
    // The animation is stopped and unloaded here, before Qt deletes the child widgets.
    m_pPicture->Stop();
    m_pPicture->UnLoad();
}

BOOL CDlgLoading::OnInitDialog(const QString &themeFolder)
{
    m_strText = LangText(11119) + QStringLiteral("...");

    m_pPicture = new CPictureEx(this);
    // Vertically centred: (60 − 32) / 2 = 14.
    m_pPicture->setGeometry(kPictureLeft, (kHeight - kPictureSize) / 2, kPictureSize, kPictureSize);
    tsr::SetDlgCtrlID(m_pPicture, kPictureId);
    // Without its picture the popup still shows its text; the empty control blends in.
    m_pPicture->LoadFile(themeFolder + QStringLiteral("loading.gif"));
    m_pPicture->SetBkColor(kBackground);

    m_pText = new QLabel(m_strText, this);
    m_pText->setFont(CreateSysFont(14, 400));
    m_pText->setGeometry(kTextLeft, 0, kWidth - kTextLeft - 8, kHeight);
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = m_pText->palette();
    palette.setColor(QPalette::WindowText, QColor(0x3C, 0x3C, 0x3C));
    m_pText->setPalette(palette);
    m_pText->setAutoFillBackground(false);
    tsr::SetDlgCtrlID(m_pText, kTextId);

    // The region is one pixel larger than the widget, with 6-pixel rounded corners. resizeEvent
    // rebuilds it.
    SetRoundRgn(this, 0, 0, width() + 1, height() + 1, 6, 6);
    CenterOnOwner();
    return TRUE;
}

void CDlgLoading::CenterOnOwner()
{
    QRect area;
    if (parentWidget() != nullptr) {
        area = parentWidget()->window()->frameGeometry();
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    // With neither an owner nor a screen, the area is empty and the popup stays where it is.
    if (!area.isEmpty()) {
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void CDlgLoading::Show()
{
    // Calling Show again while the animation plays does not restart it.
    if (!m_pPicture->IsPlaying()) {
        m_pPicture->Draw();
    }
    show();
    raise();
    // repaint paints at once instead of waiting for the event loop.
    repaint();
}

void CDlgLoading::Hide()
{
    m_pPicture->Stop();
    // Re-centring on hide means the next Show appears over the owner's current position.
    CenterOnOwner();
    hide();
}

BOOL CDlgLoading::IsVisible() const
{
    return isVisible() ? TRUE : FALSE;
}

QImage CDlgLoading::RenderImage(qreal devicePixelRatio) const
{
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&buffer);
    FillSolidRect(&dc, std::array<RECT, 1>{tsr::FromQRect(rect())}.data(), kBackground);
    DrawRoundRect(&dc, 0, 0, width(), height(), 6, 6, kOutline);
    return buffer;
}

void CDlgLoading::paintEvent(QPaintEvent * /*event*/)
{
    QPainter p(this);
    // The buffer covers the whole widget, as WA_OpaquePaintEvent requires.
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CDlgLoading::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    SetRoundRgn(this, 0, 0, width() + 1, height() + 1, 6, 6);
}

void CDlgLoading::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    update();
}

void CDlgLoading::keyPressEvent(QKeyEvent *event)
{
    // The popup closes when the work ends, not by a key.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_F1) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
