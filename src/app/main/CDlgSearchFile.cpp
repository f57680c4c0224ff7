/*
 * Lets the user pick a recording day on a drive, a time range and the inputs/outputs to search,
 * handed back by GetChoice. Changing the drive runs FillDayFolders, which asks m_daySource
 * (ReaderDays unless replaced) for the days in the normalised drive folder. Choosing a day moves
 * both time edits to its date, and RefreshIONames renames the list items from m_ioNameSource for
 * that day's folder. The list ends with an "all" item that OnIoItemChanged keeps in step with the
 * rest. OnOK checks the drive and the range, searches a drive that was typed but never searched,
 * and copies the check states into m_ioFlags.
 */
#include "CDlgSearchFile.h"

#include "CCxTextButton.h"
#include "CDlgMsgTip.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "corvane.h"
#include "date_time_field.h"
#include "draw_functions.h"
#include "path_bytes.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStorageInfo>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <string_view>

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

// The order matters: OnPopupSize puts the first four beside the drive, day, from and to fields and
// the fifth above the list.
constexpr LabelText kLabels[] = {
        {1059, 11100}, {1061, 11101}, {1060, 11102}, {1062, 11103}, {1095, 10017}};

QDateTime todayAt(int hour, int minute, int second)
{
    return QDateTime(QDate::currentDate(), QTime(hour, minute, second));
}

// The text a day is offered by: the calendar's form of its date.
QString dayText(const QDate &date)
{
    // Four-digit year, then a two-digit month and day, joined by dashes.
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

} // namespace

namespace tsr {

// Trims the text, collapses each run of slashes to one and ends it with a slash; for example "
// /media//card " becomes "/media/card/". Empty text stays empty, which callers take as no drive.
QString SearchDriveFolder(const QString &driveText)
{
    QString folder = driveText.trimmed();
    if (folder.isEmpty()) {
        return folder;
    }
    // One replace pass can leave slashes doubled: "///" becomes "//", so it repeats until none are
    // left.
    while (folder.contains(QStringLiteral("//"))) {
        folder.replace(QStringLiteral("//"), QStringLiteral("/"));
    }
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    return folder;
}

std::vector<SearchDay> ReaderDays(const QString &folder)
{
    const QByteArray narrow = PathBytes(SearchDriveFolder(folder));
    // The readers take paths of MAX_PATH bytes with their terminator.
    if (narrow.isEmpty() || narrow.size() >= MAX_PATH) {
        return {};
    }
    CORVANE_PLUGINNAME plugin{};
    QUILLON_TERMINALINFO terminal{};
    QUILLON_IONAME names{};
    // A nonzero result means the folder is not one the readers recognise, and no days are listed.
    if (CORVANE_CheckFolder(narrow.constData(), nullptr, 0, 0, plugin, &terminal, &names) != 0) {
        return {};
    }
    // Forces a terminator, so the name stays a C string even if the reader filled the whole
    // buffer.
    plugin[CORVANE_PLUGINNAME_BYTES - 1] = '\0';

    struct Found {
        QByteArray drive;
        std::vector<SearchDay> days;
    } found{narrow, {}};

    // The callback captures nothing and reaches its state through the user pointer.
    CORVANE_SearchDay(narrow.constData(), plugin, &found, [](QUILLON_DAYINFO *day, void *user) {
        auto &into = *static_cast<Found *>(user);
        if (day == nullptr) {
            return;
        }
        const QDate date(day->nYear, day->nMonth, day->nDay);
        if (!date.isValid()) {
            return; // a day no calendar shows
        }
        // strnlen stops at MAX_PATH, so a path without a terminator is not read past its buffer.
        const std::size_t length = strnlen(day->szPath, MAX_PATH);
        // A day without a folder of its own lies in the drive under its date's name.
        const QString path = length > 0 ? PathFromBytes(std::string_view(day->szPath, length))
                                        : PathFromBytes(into.drive) + dayText(date);
        into.days.push_back({date, path});
    });
    // The days stay in the order the reader reported them.
    return std::move(found.days);
}

} // namespace tsr

CDlgSearchFile::CDlgSearchFile(QWidget *parent)
    : CDlgPopupBase(kTemplateId, parent)
    , m_drives(MountedDrives())
    , m_timeFrom(todayAt(0, 0, 0))
    , m_timeTo(todayAt(23, 59, 59))
    , m_daySource(&tsr::ReaderDays)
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
    // Sorted, so the default choice in OnInitDialog, the last entry, comes out the same each time.
    drives.sort();
    return drives;
}

void CDlgSearchFile::SetIONames(std::span<const QString> names, std::span<const int> flags)
{
    // Takes the shortest of the names, the flags and kMaxIO, so the two lists always have the same
    // length and the extras are dropped.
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
    // The folder comes from the last RefreshIONames or OnOK; the times and flags come from the
    // last OnOK or the setters.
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
    // Typed text is not added as a list item.
    m_pDrive->setInsertPolicy(QComboBox::NoInsert);
    m_pDrive->lineEdit()->setMaxLength(kMaxDriveChars);
    m_pDrive->addItems(m_drives);
    tsr::SetDlgCtrlID(m_pDrive, kDriveId);
    if (m_strDriveText.isEmpty()) {
        // With no text stored, the last drive is chosen; with no drives the index is -1 and the
        // box stays empty.
        m_pDrive->setCurrentIndex(static_cast<int>(m_drives.size()) - 1);
    } else {
        // A folder longer than the box takes is not offered cut: the user chooses one.
        m_pDrive->setEditText(m_strDriveText.size() <= kMaxDriveChars ? m_strDriveText : QString());
    }

    m_pDay = new QComboBox(this);
    tsr::SetDlgCtrlID(m_pDay, kDayId);

    const auto timeEdit = [this](const QDateTime &value, int ctrlId) {
        auto *edit = new QDateTimeEdit(value, this);
        edit->setDisplayFormat(kTimeFormat);
        edit->setCalendarPopup(true);
        tsr::TypeOverClickedSection(edit);
        tsr::ClampTypedToRange(edit);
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
    // Starts true only if there are flags, so an empty list leaves "all" unchecked; any flag other
    // than 1 clears it.
    bool all = !m_ioFlags.empty();
    for (std::size_t i = 0; i < m_ioNames.size(); ++i) {
        // Input names come from the recorder and the settings file: shown escaped.
        auto *item = new QTreeWidgetItem(m_pIoList, {tsr::ShownPath(m_ioNames[i])});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, m_ioFlags[i] == 1 ? Qt::Checked : Qt::Unchecked);
        all = all && m_ioFlags[i] == 1;
    }
    auto *allItem = new QTreeWidgetItem(m_pIoList, {LangText(10019)});
    allItem->setFlags(allItem->flags() | Qt::ItemIsUserCheckable);
    allItem->setCheckState(0, all ? Qt::Checked : Qt::Unchecked);
    // Remembers the state of "all", so OnIoItemChanged can tell a click on it from any other
    // change.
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

    // Filled before the signals are connected, so this first fill does not set off the handlers.
    FillDayFolders();
    RefreshIONames();
    connect(m_pDrive, &QComboBox::currentIndexChanged, this, [this] {
        FillDayFolders();
        RefreshIONames();
    });
    // A typed folder is searched once the user leaves the box.
    connect(m_pDrive->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // Runs only if the text names a folder other than the one last searched, so leaving the
        // box unchanged does not search again.
        if (tsr::SearchDriveFolder(m_pDrive->currentText()) != m_strSearchedDrive) {
            FillDayFolders();
            RefreshIONames();
        }
    });
    connect(m_pDay, &QComboBox::currentIndexChanged, this, [this] {
        OnDayChosen();
        RefreshIONames();
    });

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
    // For the 420-pixel width: 420 - 48 - 110 = 262 pixels for each field.
    const int fieldWidth = std::max(0, cx - 2 * kMargin - kLabelWidth);
    QWidget *fields[] = {m_pDrive, m_pDay, m_pFrom, m_pTo};
    int top = kRowTop;
    // The rows start at 46, 80, 114 and 148; the fifth label goes at 182, and the list starts at
    // 208 with a height of 500 - 208 - 60 = 232.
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
    // Blocks the signals so clearing and refilling do not run the day handlers; OnDayChosen is
    // called directly at the end.
    const QSignalBlocker quiet(m_pDay);
    m_pDay->clear();
    m_days.clear();
    // Recorded even when it is empty or finds no days, so the same text is not searched again when
    // the user leaves the box.
    m_strSearchedDrive = tsr::SearchDriveFolder(m_pDrive->currentText());
    if (!m_strSearchedDrive.isEmpty() && m_daySource) {
        // The readers look through the drive's folders: that takes a moment on a large card.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_days = m_daySource(m_strSearchedDrive);
        QApplication::restoreOverrideCursor();
    }
    for (const tsr::SearchDay &day : m_days) {
        m_pDay->addItem(dayText(day.date));
    }
    // The first day is chosen, or none if there are no days.
    m_pDay->setCurrentIndex(m_days.empty() ? -1 : 0);
    OnDayChosen();
}

void CDlgSearchFile::OnDayChosen()
{
    const int index = m_pDay->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= m_days.size()) {
        return;
    }
    const QDate date = m_days[static_cast<std::size_t>(index)].date;
    for (QDateTimeEdit *edit : {m_pFrom, m_pTo}) {
        // Keeps each edit's time of day and changes only its date.
        edit->setDateTime(QDateTime(date, edit->time()));
    }
}

QString CDlgSearchFile::ChosenFolder() const
{
    const int index = m_pDay->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= m_days.size()) {
        return QString();
    }
    QString folder = m_days[static_cast<std::size_t>(index)].folder;
    // Trailing slashes are removed, but a lone "/" is kept; "/media/card/x/" becomes
    // "/media/card/x".
    while (folder.size() > 1 && folder.endsWith(u'/')) {
        folder.chop(1);
    }
    return folder;
}

void CDlgSearchFile::RefreshIONames()
{
    // Updated on every refresh, so GetChoice matches the day shown.
    m_strChosenFolder = ChosenFolder();
    QStringList folderNames;
    if (m_ioNameSource && !m_strChosenFolder.isEmpty()) {
        folderNames = m_ioNameSource(m_strChosenFolder);
    }
    const QSignalBlocker quiet(m_pIoList);
    // The last item is "all", never renamed.
    const int channels = std::min(m_pIoList->topLevelItemCount() - 1, kMaxFolderIO);
    for (int i = 0; i < channels; ++i) {
        // Name order: the folder's name if it fits, otherwise the configured name, otherwise
        // "I/O_" with a number counted from 1.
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
        m_pIoList->topLevelItem(i)->setText(0, tsr::ShownPath(name));
    }
}

void CDlgSearchFile::OnIoItemChanged(QTreeWidgetItem *item)
{
    // setCheckState below sends itemChanged again; this guard stops those nested calls.
    if (m_bUpdatingList) {
        return;
    }
    m_bUpdatingList = true;
    const int last = m_pIoList->topLevelItemCount() - 1;
    QTreeWidgetItem *allItem = m_pIoList->topLevelItem(last);
    const bool allOn = allItem->checkState(0) == Qt::Checked;
    // Ticking "all" checks every item and clearing it unchecks them all. Unchecking one item
    // clears "all", but checking each item by hand does not tick it. A change that leaves the
    // check state of "all" as it was (itemChanged also fires for text) does nothing.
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
    // Kept before the checks below, so a rejected text still shows when the dialog opens again.
    m_strDriveText = m_pDrive->currentText().trimmed();
    if (drive.isEmpty() || !tsr::IsFolder(drive)) {
        tsr::MessageText(this, LangText(11108));
        return;
    }
    // A drive typed and confirmed without leaving its box: its days, the first chosen (and the
    // range moved to it), as when the user leaves the box.
    if (drive != m_strSearchedDrive) {
        FillDayFolders();
        RefreshIONames();
    }
    const QDateTime from = m_pFrom->dateTime();
    const QDateTime to = m_pTo->dateTime();
    // Equal times are accepted; only a start later than the end is refused.
    if (from > to) {
        tsr::MessageText(this, LangText(11092));
        return;
    }
    m_timeFrom = from;
    m_timeTo = to;
    // Stores only the first m_ioFlags.size() items, so the state of "all" itself is not kept.
    for (std::size_t i = 0; i < m_ioFlags.size(); ++i) {
        m_ioFlags[i] =
                m_pIoList->topLevelItem(static_cast<int>(i))->checkState(0) == Qt::Checked ? 1 : 0;
    }
    // Taken again here because the search above may have changed the chosen day.
    m_strChosenFolder = ChosenFolder();
    CDlgPopupBase::OnOK();
}
