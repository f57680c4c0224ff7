/*
 * Builds the user list dialog over a shared CUserMgr. OnInitDialog creates a one-column table and
 * three buttons, fills the table from the manager's user map and lays them out. Add, Modify and
 * Delete open the user editor or call the manager directly, and when accounts change the whole
 * table is rebuilt from the manager rather than patched row by row. A null table pointer means
 * OnInitDialog has not run yet; resizing and Add then do nothing.
 */
#include "CDlgUserMgr.h"

#include "CCxTextButton.h"
#include "CDlgMsgTip.h"
#include "CDlgUserInfo.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "CUserMgr.h"
#include "draw_functions.h"
#include "ui_message.h"

#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

namespace {

constexpr UINT kTemplateId = 181;
constexpr int kWidth = 340;
constexpr int kHeight = 330;
constexpr int kMargin = 20;
constexpr int kListTop = 44;
// The strip under the list that is kept for the buttons. The list is the dialog less kListTop and
// this, so at the initial 340 by 330 it is 300 by 230 (330 - 44 - 56).
constexpr int kButtonsHeight = 56;

} // namespace

CDlgUserMgr::CDlgUserMgr(CUserMgr &users, QWidget *parent)
    : CDlgPopupBase(kTemplateId, parent)
    , m_users(users)
{
    resize(kWidth, kHeight);
}

CDlgUserMgr::~CDlgUserMgr() = default;

BOOL CDlgUserMgr::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    const QFont font = CGlobalFont::Global().GetNormalFont();

    m_pList = new QTableWidget(0, 1, this);
    m_pList->setFont(font);
    m_pList->setShowGrid(true);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->verticalHeader()->hide();
    m_pList->setHorizontalHeaderLabels({LangText(20104)});
    m_pList->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pList->horizontalHeader()->setStretchLastSection(true);
    // The stretching last column can never shrink the name column below 180 pixels.
    m_pList->horizontalHeader()->setMinimumSectionSize(kNameColumnWidth);
    m_pList->setColumnWidth(0, kNameColumnWidth);
    tsr::SetDlgCtrlID(m_pList, kListId);
    setWindowTitle(LangText(20106));
    // Runs only after m_pList exists, because FillList writes into it.
    FillList();

    const auto button = [this](int textId, int ctrlId) {
        auto *b = new CCxTextButton(this);
        b->setText(LangText(textId));
        b->SetImages(QString(), QString());
        b->setAutoDefault(false);
        tsr::SetDlgCtrlID(b, ctrlId);
        return b;
    };
    m_pBtnAdd = button(20110, IDOK);
    m_pBtnModify = button(20111, kModifyId);
    m_pBtnDelete = button(20112, kDeleteId);
    connect(m_pBtnAdd, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pBtnModify, &QPushButton::clicked, this, [this] { OnModify(); });
    connect(m_pBtnDelete, &QPushButton::clicked, this, [this] { OnDelete(); });

    // Lays out once at the current size, because the earlier resize events came while m_pList was
    // still null and did nothing.
    OnPopupSize(0, width(), height());
    for (QWidget *child :
         std::initializer_list<QWidget *>{m_pList, m_pBtnAdd, m_pBtnModify, m_pBtnDelete}) {
        child->show();
    }
    m_pList->setFocus();
    return TRUE;
}

void CDlgUserMgr::OnPopupSize(UINT, int cx, int cy)
{
    if (m_pList == nullptr) {
        return;
    }
    // std::max keeps a dialog narrower than the margins at zero size rather than a negative one.
    m_pList->setGeometry(kMargin, kListTop, std::max(0, cx - 2 * kMargin),
                         std::max(0, cy - kListTop - kButtonsHeight));
    LayoutBottomButtons(this, {m_pBtnAdd, m_pBtnModify, m_pBtnDelete});
}

void CDlgUserMgr::FillList()
{
    // Clearing the row count first removes the old items before the table is refilled.
    m_pList->setRowCount(0);
    tsr::UserMap users;
    m_users.GetUsers(users);
    int row = 0;
    m_pList->setRowCount(static_cast<int>(users.size()));
    for (const auto &entry : users) {
        m_pList->setItem(row++, 0, new QTableWidgetItem(entry.first));
    }
    // An empty manager leaves nothing selected, so Modify and Delete then show the no-selection
    // message.
    if (row > 0) {
        m_pList->selectRow(0);
    }
}

QStringList CDlgUserMgr::GetListedNames() const
{
    QStringList names;
    // The null check lets this be called before OnInitDialog; it then returns an empty list.
    for (int row = 0; m_pList != nullptr && row < m_pList->rowCount(); ++row) {
        names.push_back(m_pList->item(row, 0)->text());
    }
    return names;
}

QString CDlgUserMgr::SelectedName() const
{
    const QList<QTableWidgetItem *> chosen = m_pList->selectedItems();
    // Single row selection with one column means at most one selected item, which is that row's
    // name.
    return chosen.isEmpty() ? QString() : chosen.front()->text();
}

void CDlgUserMgr::OnOK()
{
    if (m_pList == nullptr) {
        return;
    }
    // The editor stores the account itself; the list only shows the result.
    CDlgUserInfo dialog(m_users, this);
    dialog.SetMode(CDlgUserInfo::kAdd);
    // A cancelled editor leaves the list as it was.
    if (dialog.DoModal() == IDOK) {
        FillList();
    }
}

void CDlgUserMgr::OnModify()
{
    const QString name = SelectedName();
    if (name.isEmpty()) {
        tsr::MessageText(this, LangText(20108));
        return;
    }
    CDlgUserInfo dialog(m_users, this);
    dialog.SetMode(CDlgUserInfo::kModify);
    dialog.SetUserName(name);
    // The result is ignored and the list is not rebuilt, since modify mode keeps the name fixed.
    dialog.DoModal();
}

void CDlgUserMgr::OnDelete()
{
    const QString name = SelectedName();
    if (name.isEmpty()) {
        tsr::MessageText(this, LangText(20108));
        return;
    }
    // Whoever is signed in keeps their own account.
    if (m_users.IsCurUser(name)) {
        return;
    }
    // Any answer other than OK keeps the account.
    if (tsr::MessageText(this, LangText(20114), QString(), MB_OKCANCEL) != IDOK) {
        return;
    }
    // The row stays listed when the manager refuses the deletion.
    if (m_users.DeleteUser(name)) {
        FillList();
    }
}
