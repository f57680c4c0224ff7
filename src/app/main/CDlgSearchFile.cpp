#include "CDlgSearchFile.h"

#include "CCxTextButton.h"
#include "CDlgMsgTip.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "draw_functions.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStorageInfo>
#include <QTreeWidget>

#include <algorithm>

namespace {

constexpr UINT kTemplateId = 137;
constexpr int kWidth = 420;
constexpr int kHeight = 500;
constexpr int kMargin = 24;
constexpr int kLabelWidth = 110;
constexpr int kRowTop = 46;
constexpr int kRowStep = 34;
constexpr int kRowHeight = 24;
constexpr int kButtonsHeight = 60;
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The label ids and their texts, top to bottom: drive, day folder, from, to, inputs/outputs.
struct LabelText {
    int ctrlId;
    int textId;
};

constexpr LabelText kLabels[] = {
        {1059, 11100}, {1061, 11101}, {1060, 11102}, {1062, 11103}, {1095, 10017}};

QDateTime todayAt(int hour, int minute, int second)
{
    return QDateTime(QDate::currentDate(), QTime(hour, minute, second));
}

} // namespace

namespace tsr {

QString SearchDriveFolder(const QString &driveText)
{
    QString folder = driveText.trimmed();
    if (folder.isEmpty()) {
        return folder;
    }
    while (folder.contains(QStringLiteral("//"))) {
        folder.replace(QStringLiteral("//"), QStringLiteral("/"));
    }
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    return folder;
}

} // namespace tsr

CDlgSearchFile::CDlgSearchFile(QWidget *parent)
    : CDlgPopupBase(kTemplateId, parent)
    , m_drives(MountedDrives())
    , m_timeFrom(todayAt(0, 0, 1))
    , m_timeTo(todayAt(23, 59, 59))
{
    resize(kWidth, kHeight);
}

CDlgSearchFile::~CDlgSearchFile()
{
    // Hiding the dialog while it is taken down moves the focus out of the drive box, which
    // would search a drive with members already gone.
    for (QObject *sender : std::initializer_list<QObject *>{m_pDrive, m_pDay, m_pIoList}) {
        if (sender != nullptr) {
            sender->disconnect(this);
        }
    }
    if (m_pDrive != nullptr) {
        m_pDrive->lineEdit()->disconnect(this);
    }
}

QStringList CDlgSearchFile::MountedDrives()
{
    QStringList drives;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QByteArray type = volume.fileSystemType();
        // Optical discs hold no recordings.
        if (!volume.isValid() || !volume.isReady() || type == "iso9660" || type == "udf") {
            continue;
        }
        drives.push_back(volume.rootPath());
    }
    drives.sort();
    return drives;
}

void CDlgSearchFile::SetIONames(std::span<const QString> names, std::span<const int> flags)
{
    const std::size_t count =
            std::min({names.size(), flags.size(), static_cast<std::size_t>(kMaxIO)});
    m_ioNames.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count));
    m_ioFlags.assign(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(count));
}

void CDlgSearchFile::SetTimeRange(const QDateTime &from, const QDateTime &to)
{
    m_timeFrom = from;
    m_timeTo = to;
}

void CDlgSearchFile::SetDrives(const QStringList &drives)
{
    m_drives = drives;
}

tsr::FileSearchChoice CDlgSearchFile::GetChoice() const
{
    return {m_strChosenFolder, m_timeFrom, m_timeTo, m_ioFlags};
}

BOOL CDlgSearchFile::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    setWindowTitle(LangText(11104));
    const QFont font = CGlobalFont::Global().GetNormalFont();

    for (const LabelText &l : kLabels) {
        m_labels.push_back(MakeStaticText(LangText(l.textId), l.ctrlId));
    }

    m_pDrive = new QComboBox(this);
    m_pDrive->setEditable(true);
    m_pDrive->setInsertPolicy(QComboBox::NoInsert);
    m_pDrive->lineEdit()->setMaxLength(kMaxDriveChars);
    m_pDrive->addItems(m_drives);
    tsr::SetDlgCtrlID(m_pDrive, kDriveId);
    if (m_strDriveText.isEmpty()) {
        m_pDrive->setCurrentIndex(static_cast<int>(m_drives.size()) - 1);
    } else {
        m_pDrive->setEditText(m_strDriveText.left(kMaxDriveChars));
    }

    m_pDay = new QComboBox(this);
    tsr::SetDlgCtrlID(m_pDay, kDayId);

    const auto timeEdit = [this](const QDateTime &value, int ctrlId) {
        auto *edit = new QDateTimeEdit(value, this);
        edit->setDisplayFormat(kTimeFormat);
        edit->setCalendarPopup(true);
        tsr::SetDlgCtrlID(edit, ctrlId);
        return edit;
    };
    m_pFrom = timeEdit(m_timeFrom, kFromId);
    m_pTo = timeEdit(m_timeTo, kToId);

    m_pIoList = new QTreeWidget(this);
    m_pIoList->setRootIsDecorated(false);
    m_pIoList->setColumnCount(1);
    // The one column fills the list; there is nothing to scroll to sideways.
    m_pIoList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pIoList->setHeaderLabels({LangText(10018)});
    m_pIoList->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    tsr::SetDlgCtrlID(m_pIoList, kIoListId);
    bool all = !m_ioFlags.empty();
    for (std::size_t i = 0; i < m_ioNames.size(); ++i) {
        auto *item = new QTreeWidgetItem(m_pIoList, {m_ioNames[i]});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, m_ioFlags[i] == 1 ? Qt::Checked : Qt::Unchecked);
        all = all && m_ioFlags[i] == 1;
    }
    auto *allItem = new QTreeWidgetItem(m_pIoList, {LangText(10019)});
    allItem->setFlags(allItem->flags() | Qt::ItemIsUserCheckable);
    allItem->setCheckState(0, all ? Qt::Checked : Qt::Unchecked);
    m_bAllChecked = all;
    m_pIoList->setCurrentItem(m_pIoList->topLevelItem(0));
    connect(m_pIoList, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem *item) { OnIoItemChanged(item); });

    for (QWidget *w :
         std::initializer_list<QWidget *>{m_pDrive, m_pDay, m_pFrom, m_pTo, m_pIoList}) {
        w->setFont(font);
    }

    const OkCancelButtons buttons = MakeOkCancelButtons();
    m_pBtnOk = buttons.ok;
    m_pBtnCancel = buttons.cancel;
    // Enter confirms wherever the focus is (a focused button would otherwise take it).
    SetEnterConfirms(true);

    FillDayFolders();
    RefreshIONames();
    connect(m_pDrive, &QComboBox::currentIndexChanged, this, [this] {
        FillDayFolders();
        RefreshIONames();
    });
    // A typed folder is searched once the user leaves the box.
    connect(m_pDrive->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (tsr::SearchDriveFolder(m_pDrive->currentText()) != m_strSearchedDrive) {
            FillDayFolders();
            RefreshIONames();
        }
    });
    connect(m_pDay, &QComboBox::currentIndexChanged, this, [this] { RefreshIONames(); });

    OnPopupSize(0, width(), height());
    for (QLabel *label : m_labels) {
        label->show();
    }
    for (QWidget *child : std::initializer_list<QWidget *>{m_pDrive, m_pDay, m_pFrom, m_pTo,
                                                           m_pIoList, m_pBtnOk, m_pBtnCancel}) {
        child->show();
    }
    m_pDrive->setFocus();
    return TRUE;
}

void CDlgSearchFile::OnPopupSize(UINT, int cx, int cy)
{
    if (m_pBtnOk == nullptr) {
        return;
    }
    const int fieldWidth = std::max(0, cx - 2 * kMargin - kLabelWidth);
    QWidget *fields[] = {m_pDrive, m_pDay, m_pFrom, m_pTo};
    int top = kRowTop;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        m_labels[i]->setGeometry(kMargin, top, kLabelWidth - 6, kRowHeight);
        fields[i]->setGeometry(kMargin + kLabelWidth, top, fieldWidth, kRowHeight);
        top += kRowStep;
    }
    m_labels[4]->setGeometry(kMargin, top, cx - 2 * kMargin, kRowHeight);
    top += kRowHeight + 2;
    const int listWidth = std::max(0, cx - 2 * kMargin);
    m_pIoList->setGeometry(kMargin, top, listWidth, std::max(0, cy - top - kButtonsHeight));
    m_pIoList->setColumnWidth(0, std::max(0, listWidth - 5));
    LayoutBottomButtons(this, {m_pBtnOk, m_pBtnCancel});
}

void CDlgSearchFile::FillDayFolders()
{
    const QSignalBlocker quiet(m_pDay);
    m_pDay->clear();
    m_dayFolders.clear();
    m_strSearchedDrive = tsr::SearchDriveFolder(m_pDrive->currentText());
    if (!m_strSearchedDrive.isEmpty()) {
        // Listed by name, so the order never depends on the file system; links are not
        // followed out of the drive.
        const QDir drive(m_strSearchedDrive);
        m_dayFolders = drive.entryList(
                {QStringLiteral("****-**-**")},
                QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    }
    m_pDay->addItems(m_dayFolders);
    m_pDay->setCurrentIndex(m_dayFolders.isEmpty() ? -1 : 0);
}

QString CDlgSearchFile::ChosenFolder() const
{
    const QString drive = tsr::SearchDriveFolder(m_pDrive->currentText());
    if (m_dayFolders.isEmpty() || drive.isEmpty() || m_pDay->currentIndex() < 0) {
        return QString();
    }
    return drive + m_pDay->currentText().trimmed();
}

void CDlgSearchFile::RefreshIONames()
{
    m_strChosenFolder = ChosenFolder();
    QStringList folderNames;
    if (m_ioNameSource && !m_strChosenFolder.isEmpty()) {
        folderNames = m_ioNameSource(m_strChosenFolder);
    }
    const QSignalBlocker quiet(m_pIoList);
    // The last item is "all", never renamed.
    const int channels = std::min(m_pIoList->topLevelItemCount() - 1, kMaxFolderIO);
    for (int i = 0; i < channels; ++i) {
        QString name = i < folderNames.size() ? folderNames[i] : QString();
        if (name.size() > kMaxIONameChars) {
            name.clear(); // a name that does not fit is not taken
        }
        if (name.isEmpty() && static_cast<std::size_t>(i) < m_ioNames.size()) {
            name = m_ioNames[static_cast<std::size_t>(i)];
        }
        if (name.isEmpty()) {
            name = QStringLiteral("I/O_%1").arg(i + 1);
        }
        m_pIoList->topLevelItem(i)->setText(0, name);
    }
}

void CDlgSearchFile::OnIoItemChanged(QTreeWidgetItem *item)
{
    if (m_bUpdatingList) {
        return;
    }
    m_bUpdatingList = true;
    const int last = m_pIoList->topLevelItemCount() - 1;
    QTreeWidgetItem *allItem = m_pIoList->topLevelItem(last);
    const bool allOn = allItem->checkState(0) == Qt::Checked;
    if (item == allItem) {
        if (allOn != m_bAllChecked) {
            for (int i = 0; i < last; ++i) {
                m_pIoList->topLevelItem(i)->setCheckState(0, allOn ? Qt::Checked : Qt::Unchecked);
            }
            m_bAllChecked = allOn;
        }
    } else if (item->checkState(0) != Qt::Checked && allOn) {
        allItem->setCheckState(0, Qt::Unchecked);
        m_bAllChecked = false;
    }
    m_bUpdatingList = false;
}

void CDlgSearchFile::OnOK()
{
    if (m_pBtnOk == nullptr) {
        return;
    }
    const QString drive = tsr::SearchDriveFolder(m_pDrive->currentText());
    if (drive.isEmpty() || !QFileInfo(drive).isDir()) {
        tsr::MessageText(this, LangText(11108));
        return;
    }
    const QDateTime from = m_pFrom->dateTime();
    const QDateTime to = m_pTo->dateTime();
    if (from > to) {
        tsr::MessageText(this, LangText(11092));
        return;
    }
    // A drive typed and confirmed without leaving its box: its day folders, the first chosen.
    if (drive != m_strSearchedDrive) {
        FillDayFolders();
        RefreshIONames();
    }
    m_timeFrom = from;
    m_timeTo = to;
    for (std::size_t i = 0; i < m_ioFlags.size(); ++i) {
        m_ioFlags[i] =
                m_pIoList->topLevelItem(static_cast<int>(i))->checkState(0) == Qt::Checked ? 1 : 0;
    }
    m_strChosenFolder = ChosenFolder();
    CDlgPopupBase::OnOK();
}
