/*
 * Runs the file association dialog. OnInitDialog lists the fixed recording extensions and then
 * each new extension found in the play list's first group paths, one checkable row each, ticked
 * from the stored setting. m_extensions holds the row texts in row order, and OnOK writes each
 * row's check state back to the setting by that index before the base class closes. The list
 * exists only after OnInitDialog, so OnOK and OnPopupSize return early before it.
 */
#include "CDlgFileRelation.h"

#include "CCxTextButton.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "file_association.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QHeaderView>
#include <QPainter>
#include <QTreeWidget>

#include <cstring>
#include <tuple>

namespace {

constexpr UINT kTemplateId = 169;
constexpr int kWidth = 364;
constexpr int kHeight = 360;
constexpr int kMargin = 16;
constexpr int kColumnWidth = 280;
// The extension with its terminator fits a 64-character field.
constexpr int kMaxExtensionChars = 63;
constexpr COLORREF kWhite = 0xFFFFFF;

} // namespace

CDlgFileRelation::CDlgFileRelation(QWidget *parent, const std::vector<FILEGROUP_ITEM> *playList)
    : CDlgPopupBase(kTemplateId, parent)
    , m_pPlayList(playList)
{
    resize(kWidth, kHeight);
}

CDlgFileRelation::~CDlgFileRelation() = default;

QStringList CDlgFileRelation::FixedExtensions()
{
    // One row per type the recorders write; ".h264" gets its row from a play list that holds
    // such recordings, like any other extension.
    return {QStringLiteral(".mdv"), QStringLiteral(".mdvx"), QStringLiteral(".avi"),
            QStringLiteral(".264"), QStringLiteral(".grec")};
}

QString CDlgFileRelation::ExtensionOfPath(const QString &path)
{
    // Only the file name counts: a dot in a folder name makes no extension.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return {};
    }
    // The extension keeps its dot: "x.mdv" gives ".mdv". A name ending in a dot gives "." alone,
    // which the check below decides.
    const QString extension = name.mid(dot);
    // Texts that are too long, and extensions for which the association helper gives no MIME type,
    // are refused. The second argument is the extension with a fixed prefix.
    if (extension.size() > kMaxExtensionChars ||
        tsr::associationMimeType(extension, QStringLiteral("VARU") + extension).isEmpty()) {
        return {};
    }
    return extension;
}

BOOL CDlgFileRelation::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    setWindowTitle(LangText(10632));

    m_list = new QTreeWidget(this);
    tsr::SetDlgCtrlID(m_list, kExtensionList);
    m_list->setFont(CGlobalFont::Global().GetNormalFont());
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({LangText(10660)});
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->setColumnWidth(0, kColumnWidth);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);
    // Grid lines under the rows; the chosen row stays readable with or without the focus.
    m_list->setStyleSheet(QStringLiteral(
            "QTreeWidget::item { border-bottom: 1px solid #e3e6ea; height: 22px; color: #3c3c3c; }"
            "QTreeWidget::item:selected { background: #d6e6f8; color: #1e1e1e; }"));

    for (const QString &extension : FixedExtensions()) {
        AddRow(extension);
    }
    if (m_pPlayList != nullptr) {
        for (const FILEGROUP_ITEM &item : *m_pPlayList) {
            // The record's path need not end inside its field.
            const char *path = item.group.szPath[0];
            const QString extension = ExtensionOfPath(QString::fromUtf8(
                    path, static_cast<qsizetype>(strnlen(path, sizeof item.group.szPath[0]))));
            // Case variants count as duplicates, so ".MDV" adds nothing after ".mdv", and the
            // first spelling stays.
            if (!extension.isEmpty() && !m_extensions.contains(extension, Qt::CaseInsensitive)) {
                AddRow(extension);
            }
        }
    }
    // Starting on the first row lets the keyboard work from the top.
    if (m_list->topLevelItemCount() > 0) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
    }

    const OkCancelButtons buttons = MakeOkCancelButtons();
    m_btnOk = buttons.ok;
    m_btnCancel = buttons.cancel;

    // Lays out once by hand now that the list and buttons exist; resizes before this point
    // returned early.
    OnPopupSize(0, width(), height());
    m_list->show();
    m_btnOk->show();
    m_btnCancel->show();
    m_list->setFocus();
    return TRUE;
}

void CDlgFileRelation::AddRow(const QString &extension)
{
    auto *row = new QTreeWidgetItem(m_list, {extension});
    // The row can be checked but is never three-state, so each row is plainly on or off.
    row->setFlags((row->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
    row->setCheckState(0, GetSetting()->GetFileRelation(extension) ? Qt::Checked : Qt::Unchecked);
    m_extensions.append(extension);
}

void CDlgFileRelation::OnOK()
{
    if (m_list == nullptr) {
        return;
    }
    CSetting *setting = GetSetting();
    // Row count and text count stay equal because AddRow appends to both; the double bound also
    // covers a list changed from outside.
    for (int i = 0; i < m_list->topLevelItemCount() && i < m_extensions.size(); ++i) {
        const bool on = m_list->topLevelItem(i)->checkState(0) == Qt::Checked;
        setting->SetFileRelation(m_extensions[i], on ? TRUE : FALSE);
    }
    CDlgPopupBase::OnOK();
}

void CDlgFileRelation::OnPopupSize(UINT /*type*/, int cx, int cy)
{
    if (m_list == nullptr) {
        return;
    }
    // The list sits 44 px below the top and leaves 60 px at the bottom. At 364 x 360 it is 332 x
    // 256.
    m_list->setGeometry(kMargin, 44, cx - 2 * kMargin, cy - 44 - 60);
    LayoutBottomButtons(this, {m_btnOk, m_btnCancel});
}

void CDlgFileRelation::OnPopupPaint(QPainter &dc)
{
    // A white area inside a 1 px frame, from y 31 down to 11 px above the bottom edge.
    const RECT inner = tsr::MakeRect(1, 31, width() - 1, height() - 11);
    DrawSolidRect(&dc, &inner, kWhite);
}
