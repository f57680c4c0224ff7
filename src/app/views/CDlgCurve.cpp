/*
 * Hosts four chart windows stacked on one rectangle to the right of a navigation tree, and shows
 * one of them at a time. Create builds the charts, three hidden buttons and the tree, then shows
 * the speed chart and lays everything out. ShowPage switches the visible chart and is called by
 * the button clicks and by OnTreeItem, which maps tree entry ids to charts. Layout and ShowPage do
 * nothing until Create has made the charts. paintEvent draws the white face, the left gradient
 * strip, the rounded outline and the separator line.
 */
#include "CDlgCurve.h"

#include "CLanguage.h"
#include "CPathManager.h"
#include "CWndCurveTemplate.h"
#include "CWndIO.h"
#include "CWndSensor.h"
#include "CWndSpeedCurve.h"
#include "CWndTree.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

// Styles passed to the chart, tree and button Create calls: the first for the speed chart and the
// tree, which start shown, the second for the rest.
constexpr DWORD kVisibleChild = 0x50000000;
constexpr DWORD kHiddenChild = 0x40000000;
constexpr COLORREF kStripBottom = 0xE8E8E8;
constexpr COLORREF kOutline = 0x7F7F7F;
constexpr COLORREF kCornerMarks = 0xE6E6E6;

} // namespace

CDlgCurve::CDlgCurve(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CDlgCurve::~CDlgCurve() = default;

BOOL CDlgCurve::Create(QWidget *parent)
{
    if (parent != nullptr) {
        setParent(parent);
    }
    // Each chart has the panel as its Qt parent, so the panel deletes it.
    m_pSpeed = new CWndSpeedCurve(this);
    m_pSpeed->Create(RECT{}, this, IDC_SPEED, kVisibleChild);
    m_pIO = new CWndIO(this);
    m_pIO->Create(RECT{}, this, IDC_IO, kHiddenChild);
    m_pSensor = new CWndSensor(this);
    m_pSensor->Create(RECT{}, this, IDC_SENSOR, kHiddenChild);
    m_pTemplate = new CWndCurveTemplate(this);
    m_pTemplate->Create(RECT{}, this, IDC_TEMPLATE, kHiddenChild);

    const QString theme = CPathManager::Global().GetProgramFolder() + QStringLiteral("Theme/");
    const UINT ids[3] = {IDC_BTN_SENSOR, IDC_BTN_SPEED, IDC_BTN_IO};
    const QString texts[3] = {LangText(10316), LangText(10318), QStringLiteral("IO")};
    const int pages[3] = {kSensorPage, kSpeedPage, kIOPage};
    // The buttons are kept in the order 1135, 1132, 1133 that GetButton relies on; they stay
    // hidden, but a click still shows the page it was given.
    for (int i = 0; i < 3; ++i) {
        CCxMorvelButton &button = m_buttons[static_cast<std::size_t>(i)];
        button.Create(QString(), kHiddenChild, RECT{}, this, ids[i]);
        button.SetImages(theme + QStringLiteral("curve_btn.jpg"),
                         theme + QStringLiteral("curve_btn_sel.jpg"));
        button.SetText(texts[i]);
        button.SetTextColors(0x000000, 0x000000);
        button.hide();
        const int page = pages[i];
        connect(&button, &QPushButton::clicked, this, [this, page] { ShowPage(page); });
    }

    m_pTree = new CWndTree(this);
    m_pTree->Create(RECT{}, this, IDC_TREE, kVisibleChild);
    m_pTree->SetOwner(this);
    // Runs after the charts exist, because ShowPage needs them; it also moves m_nPage from -1 to
    // the speed page.
    ShowPage(kSpeedPage);
    Layout();
    return TRUE;
}

QWidget *CDlgCurve::GetChart(int n) const
{
    switch (n) {
    case kSpeedPage:
        return m_pSpeed;
    case kIOPage:
        return m_pIO;
    case kSensorPage:
        return m_pSensor;
    case kTemplatePage:
        return m_pTemplate;
    default:
        return nullptr;
    }
}

CCxMorvelButton *CDlgCurve::GetButton(UINT id)
{
    switch (id) {
    case IDC_BTN_SENSOR:
        return &m_buttons[0];
    case IDC_BTN_SPEED:
        return &m_buttons[1];
    case IDC_BTN_IO:
        return &m_buttons[2];
    default:
        return nullptr;
    }
}

void CDlgCurve::ShowPage(int n)
{
    // A null m_pSpeed means Create has not run, and GetChart would then give null for every page.
    if (n < 0 || n >= kPageCount || m_pSpeed == nullptr) {
        return;
    }
    m_nPage = n;
    for (int i = 0; i < kPageCount; ++i) {
        // Hidden charts keep their geometry, so switching pages needs no new layout.
        GetChart(i)->setVisible(i == n);
    }
}

void CDlgCurve::OnTreeItem(int id)
{
    switch (id) {
    case 2002:
        ShowPage(kSpeedPage);
        return;
    case 2003:
        ShowPage(kSensorPage);
        return;
    case 2005:
        ShowPage(kIOPage);
        return;
    case 2001:
    case 2004:
    case 3001:
    case 3002:
    case 4001:
    case 4002:
    case 4003:
    case 4004:
    case 4005:
        // The template chart gets its page id before it is shown.
        if (m_pTemplate != nullptr) {
            m_pTemplate->SetPage(id);
            ShowPage(kTemplatePage);
        }
        return;
    default:
        return;
    }
}

void CDlgCurve::Layout()
{
    if (m_pSpeed == nullptr) {
        return;
    }
    const int l = 0;
    const int t = 0;
    const int r = width();
    const int b = height();
    if (r <= l || b <= t) {
        return;
    }
    // Charts start 204 pixels from the left, with 2-pixel margins at the top and bottom and 4 at
    // the right, and every size is clamped at 0. A 1000x300 panel gives charts at (204,2) sized
    // 792x296 and a tree at (14,10) sized 180x280.
    const QRect chart(l + kChartLeft, t + 2, std::max(0, r - 4 - (l + kChartLeft)),
                      std::max(0, b - 2 - (t + 2)));
    for (int i = 0; i < kPageCount; ++i) {
        GetChart(i)->setGeometry(chart);
    }
    m_pTree->setGeometry(l + 14, t + 10, kTreeWidth, std::max(0, b - t - 20));
}

void CDlgCurve::resizeEvent(QResizeEvent *)
{
    Layout();
}

void CDlgCurve::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnOK();
        // Enter and Escape are accepted here, so they go no further than the panel; OnOK and
        // OnCancel do nothing.
        event->accept();
        return;
    case Qt::Key_Escape:
        OnCancel();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CDlgCurve::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    const int w = width();
    const int h = height();
    const RECT client = tsr::MakeRect(0, 0, w, h);
    DrawSolidRect(&dc, &client, 0xFFFFFF);
    // The 220-wide strip runs past the 200 separator and under the charts' left edge at 204, so
    // the tree area keeps its gradient.
    const RECT strip = tsr::MakeRect(0, 0, std::min(kStripWidth, w), h);
    DrawGradientRect(&dc, &strip, 0xFFFFFF, kStripBottom);
    DrawRoundRect(&dc, 0, 0, w, h, 8, 8, kOutline);
    DrawCornerMarks(&dc, 0, 0, w, h, kCornerMarks, TRUE, TRUE, TRUE, TRUE);
    if (kSeparatorX < w) {
        const RECT separator = tsr::MakeRect(kSeparatorX, 0, kSeparatorX + 1, h);
        DrawGradientRect(&dc, &separator, 0x808080, 0x7A7A7A);
    }
}
