/*
 * Implements the themed dialog base. The constructor puts a title bar and a bottom bar on the
 * frameless window. resizeEvent keeps both at the edges and passes the size to OnPopupSize, and
 * paintEvent paints the theme background and then OnPopupPaint into one buffer. OnInitDialog runs
 * once, from DoModal or from the first showEvent, whichever comes first, guarded by m_bInitDone.
 * accept and reject route through the virtual OnOK and OnCancel, so Qt's own close paths reach
 * derived dialogs' answers.
 */
#include "CDlgPopupBase.h"

#include "CCxButton.h"
#include "CCxTextButton.h"
#include "CGlobalFont.h"
#include "CPathManager.h"
#include "CWndPopoTitle.h"
#include "FocusRing.h"
#include "draw_functions.h"
#include "tab_order.h"
#include "ui_color.h"
#include "ui_message.h"
#include "ui_text.h"

#include <QCheckBox>
#include <QChildEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QWindow>

#include <vector>

namespace {

constexpr UINT kTitleBarId = 300;

} // namespace

CDlgPopupBase::CDlgPopupBase(UINT templateId, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_nTemplateId(templateId)
{
    // The paint buffer covers the whole client area, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The window has no final size yet, so these bar rectangles are provisional; resizeEvent
    // places both bars again on every resize.
    const QRect client = rect();
    if (m_pTitle == nullptr) {
        m_pTitle = new CWndPopoTitle;
        m_pTitle->Create(tsr::MakeRect(client.left() + 1, client.top() + 1, client.right(),
                                       client.top() + 31),
                         this, kTitleBarId);
        if (m_pTitle->GetCloseButton() != nullptr) {
            m_pTitle->GetCloseButton()->setFocusPolicy(Qt::NoFocus);
        }
    }
    if (m_pBottom == nullptr) {
        m_pBottom = new CWndPopoTitle;
        m_pBottom->SetBottomBar(TRUE);
        m_pBottom->Create(tsr::MakeRect(client.left() + 1, client.bottom() + 1 - 11, client.right(),
                                        client.bottom()),
                          this, kTitleBarId);
    }
    // Called during base construction, so virtual dispatch reaches only this class's
    // OnPopupCreate, never a derived override.
    OnPopupCreate();
}

CDlgPopupBase::~CDlgPopupBase() = default;

int CDlgPopupBase::DoModal()
{
    // m_bInitDone is shared with showEvent: exec() shows the window and fires showEvent, which
    // then skips the second call.
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
    return exec();
}

BOOL CDlgPopupBase::OnInitDialog()
{
    m_wndShadow.Create(this);
    return TRUE;
}

void CDlgPopupBase::OnOK()
{
    QDialog::done(IDOK);
}

void CDlgPopupBase::OnCancel()
{
    QDialog::done(IDCANCEL);
}

void CDlgPopupBase::accept()
{
    // Qt calls accept and reject for its own confirm and close paths. Routing them to the virtual
    // handlers lets a derived dialog choose the result code.
    OnOK();
}

void CDlgPopupBase::reject()
{
    OnCancel();
}

int CDlgPopupBase::OnPopupCreate()
{
    return 0;
}

void CDlgPopupBase::OnPopupPaint(QPainter & /*dc*/)
{}

void CDlgPopupBase::OnPopupSize(UINT /*type*/, int /*cx*/, int /*cy*/)
{}

void CDlgPopupBase::MoveTo(int x, int y)
{
    move(x, y);
    update();
}

QImage CDlgPopupBase::RenderImage(qreal devicePixelRatio)
{
    // The buffer is sized in device pixels for the given ratio, so the painting is sharp on scaled
    // screens.
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&buffer);
    CPathManager::Global().PaintPopupBackground(&dc, tsr::FromQRect(rect()));
    OnPopupPaint(dc);
    return buffer;
}

void CDlgPopupBase::paintEvent(QPaintEvent * /*event*/)
{
    QPainter p(this);
    // Each paint renders the whole client area again; no part of an earlier frame is reused.
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CDlgPopupBase::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const QRect client = rect();
    if (m_pTitle != nullptr && m_pBottom != nullptr) {
        // The title bar is 30 high at the top. The bottom bar is 10 high ending at the last row:
        // in a 200-high client, bottom() is 199 and the bar starts at y = 189.
        m_pTitle->setGeometry(client.left() + 1, client.top() + 1, client.width() - 2, 30);
        m_pBottom->setGeometry(client.left() + 1, client.bottom() + 1 - 11, client.width() - 2, 10);
    }
    // The type argument is always 0 here; derived dialogs get the new client width and height.
    OnPopupSize(0, client.width(), client.height());
    if (CPathManager::Global().IsFlatDesign()) {
        clearMask();
    } else {
        SetRoundRegion(this);
    }
    update();
}

void CDlgPopupBase::showEvent(QShowEvent *event)
{
    // Shown without DoModal (a plain show()), the dialog still gets its OnInitDialog before the
    // focus ring and the first focus are set.
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
    // Made after the controls, which some dialogs show all at once when they are made.
    if (m_pFocusRing == nullptr) {
        m_pFocusRing = new tsr::FocusRing(this);
    }
    // A dialog that put the keyboard nowhere opens on its first control on screen.
    if (focusWidget() == nullptr) {
        const std::vector<QWidget *> stops = tsr::TabStopsOf(this);
        if (!stops.empty()) {
            stops.front()->setFocus(Qt::TabFocusReason);
        }
    }
    QDialog::showEvent(event);
}

bool CDlgPopupBase::focusNextPrevChild(bool next)
{
    // Walks the controls in on-screen order first, and falls back to Qt's own chain only when that
    // walk moves nothing.
    return tsr::FocusNextInScreenOrder(this, next) || QDialog::focusNextPrevChild(next);
}

void CDlgPopupBase::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange && m_pTitle != nullptr) {
        m_pTitle->update();
    }
}

void CDlgPopupBase::mousePressEvent(QMouseEvent *event)
{
    // A free point of the client area works as a caption: the window manager moves the window
    // where it can, otherwise the dialog follows the cursor itself.
    if (event->button() == Qt::LeftButton) {
        QWindow *handle = windowHandle();
        // startSystemMove returns false where the platform cannot move the window itself; the drag
        // then runs by hand in mouseMoveEvent.
        if (handle == nullptr || !handle->startSystemMove()) {
            m_bDragging = true;
            m_ptDragLast = event->globalPosition().toPoint();
        }
    }
    QDialog::mousePressEvent(event);
}

void CDlgPopupBase::mouseMoveEvent(QMouseEvent *event)
{
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        const QPoint now = event->globalPosition().toPoint();
        // Moves by the cursor's change since the last event, so the grab point stays under the
        // cursor.
        move(pos() + (now - m_ptDragLast));
        m_ptDragLast = now;
    }
    QDialog::mouseMoveEvent(event);
}

void CDlgPopupBase::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_bDragging = false;
    }
    QDialog::mouseReleaseEvent(event);
}

void CDlgPopupBase::childEvent(QChildEvent *event)
{
    QDialog::childEvent(event);
    // ChildPolished arrives after the style has set up the child, so the palette set here is not
    // overwritten by the style's.
    if (event->type() == QEvent::ChildPolished && event->child()->isWidgetType()) {
        ThemeStaticControl(static_cast<QWidget *>(event->child()));
    }
}

void CDlgPopupBase::ThemeStaticControl(QWidget *child)
{
    // Static texts, check boxes and group frames ask their dialog for their background; edit
    // boxes (also read-only ones) keep the system's colours.
    const bool isStatic = qobject_cast<QLabel *>(child) != nullptr ||
                          qobject_cast<QCheckBox *>(child) != nullptr ||
                          qobject_cast<QRadioButton *>(child) != nullptr ||
                          qobject_cast<QGroupBox *>(child) != nullptr;
    if (!isStatic) {
        return;
    }
    QPalette palette = child->palette();
    palette.setColor(QPalette::Window,
                     tsr::ColorFromRef(CPathManager::Global().m_dwRGBDlgPopupBaseCtrlBK));
    child->setPalette(palette);
    // Without auto-fill the Window colour would not be painted behind the control.
    child->setAutoFillBackground(true);
}

QLabel *CDlgPopupBase::MakeStaticText(const QString &text, int ctrlId)
{
    constexpr COLORREF kTextColour = 0x3C3C3C;
    auto *label = new QLabel(text, this);
    label->setFont(CGlobalFont::Global().GetNormalFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tsr::ColorFromRef(kTextColour));
    label->setPalette(palette);
    tsr::SetDlgCtrlID(label, ctrlId);
    return label;
}

CDlgPopupBase::OkCancelButtons CDlgPopupBase::MakeOkCancelButtons()
{
    OkCancelButtons buttons{new CCxTextButton(this), new CCxTextButton(this)};
    buttons.ok->setText(tsr::LanguageText(10001));
    buttons.cancel->setText(tsr::LanguageText(10003));
    // Both buttons get setAutoDefault(false), so neither takes Enter by itself.
    for (auto [button, id] : {std::pair{buttons.ok, IDOK}, std::pair{buttons.cancel, IDCANCEL}}) {
        button->SetImages(QString(), QString());
        button->setAutoDefault(false);
        tsr::SetDlgCtrlID(button, id);
    }
    connect(buttons.ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(buttons.cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    return buttons;
}

void CDlgPopupBase::keyPressEvent(QKeyEvent *event)
{
    // Accepting the event keeps QDialog from handling the same Return again.
    if (m_bEnterConfirms && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}
