/*
 * Converts the checked channels of one recorded file group, over a chosen time range, into a
 * single AVI file through m_convertor. SetFileGroup checks and stores the group, and FillGroup
 * shows it in the channel list, the sound list and the two time pickers; checking rows keeps the
 * sound list and the encode check in step. StartConvert checks the choice, then opens and starts
 * the engine with OnConvertCallBack as its callback. That callback runs on the engine's thread and
 * only posts UM_CONVERT_PROGRESS, which event() hands to OnConvertProgress on the window's thread.
 * That handler moves the bar, gathers notes and ends the run through FinishConvert or
 * CancelConvert, both of which finish in EndConvert.
 */
#include "CDlgConvert.h"

#include "CBrowseFolder.h"
#include "CCorvaneer.h"
#include "CCxTextButton.h"
#include "CDlgMsgTip.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "CLogWriter.h"
#include "CSetting.h"
#include "date_time_field.h"
#include "draw_functions.h"
#include "failure_words.h"
#include "path_bytes.h"
#include "text_fields.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStyleHints>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr UINT kTemplateId = 136;
// "The conversion was stopped ... %1 pictures"
constexpr int kStoppedText = 20757;
// Pixel metrics for OnPopupSize; kRowStep is a 24-pixel row plus a 10-pixel gap.
constexpr int kWidth = 560;
constexpr int kHeight = 490;
constexpr int kMargin = 20;
constexpr int kLabelWidth = 110;
constexpr int kRowHeight = 24;
constexpr int kRowStep = 34;
constexpr int kListTop = 62;
constexpr int kListHeight = 150;
constexpr int kButtonWidth = 80;
constexpr int kPickerWidth = 110;
// Widths of the channel, size and path columns add to 500, inside the 520 pixels the list gets at
// the default width of 560.
constexpr int kColumnWidths[] = {60, 80, 360};

// The labels, by control id and text id, in layout order.
struct LabelText {
    int ctrlId;
    int textId;
};

// The order must match LabelIndex: m_labels is filled in this order, so m_labels[kToLabel] is the
// label made from {1038, 11093}.
constexpr LabelText kLabels[] = {{1013, 11051}, {1029, 11086}, {1031, 11089}, {1038, 11093},
                                 {1036, 11091}, {1016, 11054}, {1018, 11061}, {1017, 11055}};

enum LabelIndex {
    kFilesLabel,
    kTimeLabel,
    kRangeLabel,
    kToLabel,
    kSoundLabel,
    kFolderLabel,
    kTargetLabel,
    kProgressLabel
};

// A function-local static, so the hook exists on first use; it stays empty until
// SetFileManagerOpener sets it.
tsr::FileManagerOpener &opener()
{
    static tsr::FileManagerOpener instance;
    return instance;
}

// file may be empty, as from OnOpenFolder; the desktop fallback opens only the folder and does not
// use file.
void showInFileManager(const QString &folder, const QString &file)
{
    if (opener()) {
        opener()(folder, file);
        return;
    }
    // The desktop starts its file manager with an argument vector (no shell sees the path).
    // The address carries the folder's bytes, whatever they are.
    QDesktopServices::openUrl(
            QUrl::fromEncoded("file://" + tsr::PathBytes(folder).toPercentEncoding("/")));
}

// Channels are stored zero-based and shown one-based, so channel 0 is shown as the label text
// followed by " 1".
QString channelText(int channel)
{
    return LangText(10004) + QStringLiteral(" %1").arg(channel + 1);
}

// "%d X %d" of a known picture size; empty for an unknown one.
QString sizeText(const QSize &size)
{
    if (size.width() <= 0 || size.height() <= 0) {
        return {};
    }
    return QStringLiteral("%1 X %2").arg(size.width()).arg(size.height());
}

// An empty folder stays empty rather than becoming "/"; "/data/out" becomes "/data/out/".
QString withSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(u'/')) {
        folder += u'/';
    }
    return folder;
}

// A path of the group: zero-terminated within its field, and not empty.
bool pathOk(const char (&path)[MAX_PATH])
{
    // strnlen stops at MAX_PATH, so a field without a terminator yields MAX_PATH and is rejected,
    // as an empty one is.
    const std::size_t length = strnlen(path, MAX_PATH);
    return length > 0 && length < MAX_PATH;
}

} // namespace

namespace tsr {

// Replaces the hook for the whole process; an empty function brings back the desktop fallback.
void SetFileManagerOpener(FileManagerOpener o)
{
    opener() = std::move(o);
}

} // namespace tsr

CDlgConvert::CDlgConvert(QWidget *parent)
    : CDlgPopupBase(kTemplateId, parent)
{
    resize(kWidth, kHeight);
}

CDlgConvert::~CDlgConvert()
{
    // The engine's thread is joined before the window goes, so no progress is posted to it
    // afterwards.
    m_bStopping = true;
    m_convertor.Close();
    // This stops list signals from reaching OnItemChanged while this object's members are being
    // destroyed.
    if (m_pList != nullptr) {
        m_pList->disconnect(this);
    }
}

BOOL CDlgConvert::IsConverting() const
{
    // This is true from a successful Open until EndConvert or a failed Start closes the engine.
    return m_convertor.IsOpen() ? TRUE : FALSE;
}

BOOL CDlgConvert::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    setWindowTitle(LangText(11004));
    const QFont font = CGlobalFont::Global().GetNormalFont();

    for (const LabelText &l : kLabels) {
        m_labels.push_back(MakeStaticText(LangText(l.textId), l.ctrlId));
    }
    m_labels[kToLabel]->setAlignment(Qt::AlignCenter);

    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setAlternatingRowColors(true);
    m_pList->setColumnCount(3);
    m_pList->setHeaderLabels({LangText(10004), LangText(10023), LangText(11087)});
    for (int c = 0; c < 3; ++c) {
        m_pList->setColumnWidth(c, kColumnWidths[c]);
    }
    tsr::SetDlgCtrlID(m_pList, kListId);
    // Toggling a check fires itemChanged, which keeps the sound list in step.
    connect(m_pList, &QTreeWidget::itemChanged, this, [this] { OnItemChanged(); });
    // Opens the row's folder, with the file selected, using the path shown in column 2.
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem *item) {
        const QString path = item->text(2);
        showInFileManager(QFileInfo(path).absolutePath(), path);
    });

    // These edits are written only by code: the group's time, the output folder and the made file.
    const auto readOnlyEdit = [this](int ctrlId) {
        auto *edit = new QLineEdit(this);
        edit->setReadOnly(true);
        tsr::SetDlgCtrlID(edit, ctrlId);
        return edit;
    };
    m_pGroupTime = readOnlyEdit(kGroupTimeId);
    m_pFolder = readOnlyEdit(kFolderId);
    m_pTarget = readOnlyEdit(kTargetId);

    // The pickers show only times; FillGroup's range supplies the date, and typed values are held
    // within that range.
    const auto timeEdit = [this](int ctrlId) {
        auto *edit = new QDateTimeEdit(this);
        edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        tsr::TypeOverClickedSection(edit);
        tsr::ClampTypedToRange(edit);
        tsr::SetDlgCtrlID(edit, ctrlId);
        return edit;
    };
    m_pStart = timeEdit(kStartId);
    m_pEnd = timeEdit(kEndId);

    m_pSound = new QComboBox(this);
    tsr::SetDlgCtrlID(m_pSound, kSoundId);
    m_pEncode = new QCheckBox(LangText(11090), this);
    m_pEncode->setStyleSheet(QStringLiteral("QCheckBox { color: #3c3c3c; background: transparent; "
                                            "} QCheckBox:disabled { color: #9a9a9a; }"));
    tsr::SetDlgCtrlID(m_pEncode, kEncodeId);

    m_pProgress = new QProgressBar(this);
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgress->setTextVisible(true);
    tsr::SetDlgCtrlID(m_pProgress, kProgressId);

    // autoDefault is off, so Enter never presses one of these buttons; the member pointer lets one
    // helper connect each button to its own handler.
    const auto button = [this](int textId, int ctrlId, void (CDlgConvert::*command)()) {
        auto *b = new CCxTextButton(this);
        b->setText(LangText(textId));
        b->SetImages(QString(), QString());
        b->setAutoDefault(false);
        tsr::SetDlgCtrlID(b, ctrlId);
        connect(b, &QPushButton::clicked, this, [this, command] { (this->*command)(); });
        return b;
    };
    m_pBtnFolder = button(11057, kChangeFolderId, &CDlgConvert::OnChangeFolder);
    m_pBtnOpenFolder = button(11058, kOpenFolderId, &CDlgConvert::OnOpenFolder);
    m_pBtnOpenTarget = button(11058, kOpenTargetId, &CDlgConvert::OnOpenTarget);
    m_pBtnStart = button(11059, kStartStopId, &CDlgConvert::OnStartStop);

    for (QWidget *w :
         std::initializer_list<QWidget *>{m_pList, m_pGroupTime, m_pFolder, m_pTarget, m_pStart,
                                          m_pEnd, m_pSound, m_pEncode, m_pProgress}) {
        w->setFont(font);
    }

    m_pFolder->setText(withSlash(GetSetting()->GetPath()));
    // The controls were made after the window took its size, so they are laid out once here.
    OnPopupSize(0, width(), height());
    // Child widgets are shown explicitly; any top-level windows among the children are skipped.
    for (QObject *child : children()) {
        if (auto *w = qobject_cast<QWidget *>(child); w != nullptr && !w->isWindow()) {
            w->show();
        }
    }
    // SetFileGroup may have run before the controls existed, so the group is shown now. With no
    // group, CheckedCount is 0 and the encode check becomes disabled and checked.
    if (m_bHasGroup) {
        FillGroup();
    } else {
        UpdateEncodeCheck();
    }
    return TRUE;
}

// Does nothing until OnInitDialog has made the controls. At width 560: right is 540, field is 130
// and fieldWidth is 410; the folder edit gets 410 - 2*86 = 238, the change button starts at 374
// and the open button at 460.
void CDlgConvert::OnPopupSize(UINT, int cx, int)
{
    if (m_pBtnStart == nullptr) {
        return;
    }
    const int right = cx - kMargin;
    const int field = kMargin + kLabelWidth;
    const int fieldWidth = std::max(0, right - field);
    m_labels[kFilesLabel]->setGeometry(kMargin, kListTop - 22, right - kMargin, 20);
    m_pList->setGeometry(kMargin, kListTop, std::max(0, right - kMargin), kListHeight);

    // The first row starts 12 pixels below the list, at 62 + 150 + 12 = 224.
    int top = kListTop + kListHeight + 12;
    const auto row = [&](int label) {
        m_labels[label]->setGeometry(kMargin, top, kLabelWidth - 6, kRowHeight);
    };
    row(kTimeLabel);
    m_pGroupTime->setGeometry(field, top, fieldWidth, kRowHeight);
    top += kRowStep;

    row(kRangeLabel);
    m_pStart->setGeometry(field, top, kPickerWidth, kRowHeight);
    m_labels[kToLabel]->setGeometry(field + kPickerWidth, top, 40, kRowHeight);
    m_pEnd->setGeometry(field + kPickerWidth + 40, top, kPickerWidth, kRowHeight);
    top += kRowStep;

    row(kSoundLabel);
    m_pSound->setGeometry(field, top, kPickerWidth, kRowHeight);
    m_pEncode->setGeometry(field + kPickerWidth + 40, top,
                           std::max(0, right - field - kPickerWidth - 40), kRowHeight);
    top += kRowStep;

    row(kFolderLabel);
    const int withTwo = std::max(0, fieldWidth - 2 * (kButtonWidth + 6));
    m_pFolder->setGeometry(field, top, withTwo, kRowHeight);
    m_pBtnFolder->setGeometry(field + withTwo + 6, top, kButtonWidth, kRowHeight);
    m_pBtnOpenFolder->setGeometry(right - kButtonWidth, top, kButtonWidth, kRowHeight);
    top += kRowStep;

    row(kTargetLabel);
    const int withOne = std::max(0, fieldWidth - (kButtonWidth + 6));
    m_pTarget->setGeometry(field, top, withOne, kRowHeight);
    m_pBtnOpenTarget->setGeometry(right - kButtonWidth, top, kButtonWidth, kRowHeight);
    top += kRowStep;

    row(kProgressLabel);
    m_pProgress->setGeometry(field, top, fieldWidth, kRowHeight);

    m_pBtnStart->resize(110, 30);
    LayoutBottomButtons(this, {m_pBtnStart});
}

void CDlgConvert::SetFileGroup(const QUILLON_FILEGROUP *group,
                               const std::vector<QSize> &pictureSizes)
{
    // The call is ignored during a conversion, so the group being converted is not replaced. Any
    // bad entry below rejects the whole group and keeps the previous one.
    if (group == nullptr || IsConverting()) {
        return;
    }
    // The group comes from a reader plug-in: its count and texts are checked before use.
    if (group->nCount < 1 || group->nCount > QUILLON_MAX_CHANNELS) {
        return;
    }
    for (int i = 0; i < group->nCount; ++i) {
        if (!pathOk(group->szPath[i]) || group->nChannel[i] < 0 ||
            group->nChannel[i] >= QUILLON_MAX_CHANNELS) {
            return;
        }
    }
    const SYSTEMTIME &st = group->stStart;
    const QDateTime start(QDate(st.wYear, st.wMonth, st.wDay),
                          QTime(st.wHour, st.wMinute, st.wSecond));
    // Out-of-range date or time fields give an invalid QDateTime, which rejects the group.
    if (!start.isValid()) {
        return;
    }
    m_group = *group;
    m_bHasGroup = true;
    // pictureSizes may be shorter than the group; FillGroup shows an empty size for the rows it
    // lacks.
    m_pictureSizes = pictureSizes;
    m_groupStart = start;
    // The end counts whole seconds of the duration.
    m_groupEnd = start.addSecs(std::max(0, group->nDuration) / 1000);
    // Before OnInitDialog the list does not exist yet; OnInitDialog fills it later.
    if (m_pList != nullptr) {
        FillGroup();
    }
}

void CDlgConvert::FillGroup()
{
    // m_bFilling and the signal blockers stop OnItemChanged and the sound list from reacting while
    // the lists are rebuilt.
    m_bFilling = true;
    {
        const QSignalBlocker quietList(m_pList);
        const QSignalBlocker quietSound(m_pSound);
        m_pList->clear();
        m_pSound->clear();
        for (int i = 0; i < m_group.nCount; ++i) {
            const int channel = m_group.nChannel[i];
            const QSize size = i < static_cast<int>(m_pictureSizes.size())
                                       ? m_pictureSizes[static_cast<std::size_t>(i)]
                                       : QSize();
            auto *item = new QTreeWidgetItem(
                    m_pList,
                    {QStringLiteral(" %1").arg(channel + 1), sizeText(size),
                     tsr::ShownPath(tsr::PathFromBytes(tsr::fixedText(m_group.szPath[i])))});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Checked);
            // The row keeps its channel so that OnItemChanged can match it to a sound entry.
            item->setData(0, Qt::UserRole, channel);
        }
        // The sound channels of the checked rows, in channel order.
        std::vector<int> channels(m_group.nChannel, m_group.nChannel + m_group.nCount);
        // Every row starts out checked. Channels {2, 0, 1} are listed as sound entries for
        // channels 1, 2 and 3, in that order.
        std::sort(channels.begin(), channels.end());
        for (int channel : channels) {
            m_pSound->addItem(channelText(channel), channel);
        }
        m_pSound->setCurrentIndex(0);
    }
    const QTime t = m_groupStart.time();
    const QTime e = m_groupEnd.time();
    m_pGroupTime->setText(QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d - %02d:%02d:%02d",
                                            m_groupStart.date().year(), m_groupStart.date().month(),
                                            m_groupStart.date().day(), t.hour(), t.minute(),
                                            t.second(), e.hour(), e.minute(), e.second()));
    for (QDateTimeEdit *edit : {m_pStart, m_pEnd}) {
        // Taken apart first: a new range may lie wholly outside the old one.
        edit->clearMinimumDateTime();
        edit->clearMaximumDateTime();
        edit->setDateTimeRange(m_groupStart, m_groupEnd);
    }
    // The pickers open on the whole group.
    m_pStart->setDateTime(m_groupStart);
    m_pEnd->setDateTime(m_groupEnd);
    m_pProgress->setValue(0);
    m_pTarget->clear();
    m_bFilling = false;
    UpdateEncodeCheck();
}

int CDlgConvert::CheckedCount() const
{
    int checked = 0;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        checked += m_pList->topLevelItem(i)->checkState(0) == Qt::Checked ? 1 : 0;
    }
    return checked;
}

// This runs after every check change, so going back to one checked row always clears the encode
// check again.
void CDlgConvert::UpdateEncodeCheck()
{
    // One channel is copied as recorded unless the user asks otherwise; several are always
    // combined and re-encoded.
    if (CheckedCount() == 1) {
        m_pEncode->setEnabled(true);
        m_pEncode->setChecked(false);
    } else {
        m_pEncode->setEnabled(false);
        m_pEncode->setChecked(true);
    }
}

void CDlgConvert::OnItemChanged()
{
    if (m_bFilling) {
        return;
    }
    // Every row is matched again, not just the changed one. Inserts keep channel order: with
    // channels 0 and 3 listed, checking channel 2 inserts it at index 1.
    const QSignalBlocker quiet(m_pSound);
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_pList->topLevelItem(i);
        const int channel = item->data(0, Qt::UserRole).toInt();
        const int entry = m_pSound->findData(channel);
        if (item->checkState(0) == Qt::Checked) {
            if (entry < 0) {
                int at = 0;
                while (at < m_pSound->count() && m_pSound->itemData(at).toInt() < channel) {
                    ++at;
                }
                m_pSound->insertItem(at, channelText(channel), channel);
            }
        } else if (entry >= 0) {
            m_pSound->removeItem(entry);
        }
    }
    // Unchecking every row empties the sound list and leaves no current entry; the first entry
    // added back becomes current again.
    if (m_pSound->currentIndex() < 0 && m_pSound->count() > 0) {
        m_pSound->setCurrentIndex(0);
    }
    UpdateEncodeCheck();
}

void CDlgConvert::OnStartStop()
{
    if (!IsConverting()) {
        StartConvert();
        return;
    }
    // CancelConvert returns the engine's picture count for the message below; a negative count is
    // shown as 0.
    const int pictures = CancelConvert();
    m_pProgress->setValue(0);
    // Clicks made while the stop waited for the engine arrive now: none of them may start the
    // next conversion.
    m_pBtnStart->setEnabled(false);
    QTimer::singleShot(QGuiApplication::styleHints()->mouseDoubleClickInterval(), m_pBtnStart,
                       [button = m_pBtnStart] { button->setEnabled(true); });
    tsr::MessageText(this, LangText(kStoppedText).arg(std::max(0, pictures)));
}

void CDlgConvert::StartConvert()
{
    if (!m_bHasGroup) {
        return;
    }
    // The checked files in list order, their channels, and the sound channel's place among them.
    char names[kMaxSources][MAX_PATH] = {};
    int channels[kMaxSources] = {};
    std::vector<QTreeWidgetItem *> rows;
    int audioIndex = 0;
    // With an empty sound list, currentData is invalid and reads as 0. audioIndex stays 0, the
    // first checked file, when the sound channel is not among the checked rows.
    const int soundChannel = m_pSound->currentData().toInt();
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_pList->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked) {
            continue;
        }
        // More than kMaxSources checked rows stops the start with a message.
        if (static_cast<int>(rows.size()) == kMaxSources) {
            tsr::MessageText(this, LangText(11094));
            m_pList->setFocus();
            return;
        }
        const std::size_t n = rows.size();
        // The whole field is copied; SetFileGroup already checked that it holds a terminator.
        std::memcpy(names[n], m_group.szPath[i], MAX_PATH);
        channels[n] = m_group.nChannel[i];
        if (channels[n] == soundChannel) {
            audioIndex = static_cast<int>(n);
        }
        rows.push_back(item);
    }
    if (rows.empty()) {
        tsr::MessageText(this, LangText(11088));
        m_pList->setFocus();
        return;
    }

    // The range lies in the group and is at least one second long (the file's header divides by
    // its length in seconds).
    const QDateTime start = m_pStart->dateTime();
    const QDateTime end = m_pEnd->dateTime();
    const qint64 startOffset = m_groupStart.secsTo(start);
    const qint64 endOffset = m_groupStart.secsTo(end);
    // With a group from 10:00:00 to 10:01:01, a start and an end both at 10:00:30 give endOffset
    // equal to startOffset, which is rejected.
    if (startOffset < 0 || endOffset <= startOffset || end > m_groupEnd) {
        tsr::MessageText(this, LangText(11092));
        m_pStart->setFocus();
        return;
    }

    const bool encode = m_pEncode->isChecked();
    QByteArray plugin = m_pluginName ? m_pluginName() : QByteArray();
    // The name is cut to leave room for its terminator in the engine's field.
    plugin.truncate(CORVANE_PLUGINNAME_BYTES - 1);
    int widths[QUILLON_MAX_CHANNELS] = {};
    int heights[QUILLON_MAX_CHANNELS] = {};
    // Open reports a size for each source it read, so the size column is updated even when Open
    // fails.
    const int opened =
            m_convertor.Open(plugin.constData(), names, channels, static_cast<int>(rows.size()),
                             encode ? 1 : 0, audioIndex, widths, heights);
    for (std::size_t n = 0; n < rows.size(); ++n) {
        if (widths[n] > 0 && heights[n] > 0) {
            rows[n]->setText(1, sizeText(QSize(widths[n], heights[n])));
        }
    }
    if (opened != 0) {
        // A password question the user gave up needs no further word.
        if (opened == QUILLON_NO_KEY) {
            const QString keyFile = tsr::PluginKeyFile(QString::fromLatin1(plugin));
            tsr::MessageText(
                    this, tsr::NoKeyMessage(tsr::PathFromBytes(tsr::fixedText(names[0])), keyFile));
        } else if (opened != 2) {
            tsr::MessageText(this, LangText(11081));
        }
        return;
    }

    // The offsets in seconds are kept for the percentage in OnConvertProgress.
    m_nStartOffset = static_cast<int>(startOffset);
    m_nDuration = static_cast<int>(endOffset - startOffset);
    m_convertChannels.assign(channels, channels + rows.size());
    m_convertNotes.clear();
    m_strShortVerdict.clear();
    // The group's end is its whole length, not the whole seconds the pickers show.
    const int endMs = end == m_groupEnd
                              ? std::max(m_group.nDuration, static_cast<int>(endOffset) * 1000)
                              : static_cast<int>(endOffset) * 1000;
    // The program opens its copies with the recorders' AVI reader: the file is named as that
    // reader takes it, after the time of its first picture once that is known.
    tsr::CopyNaming naming;
    naming.source = tsr::PathFromBytes(tsr::fixedText(names[0]));
    naming.channel = channels[0];
    naming.alarm = m_group.nAlarm != 0;
    m_convertor.SetCopyNaming(naming);
    const QString base = tsr::CopyBaseName(naming, start, 0);
    const QString folder = withSlash(m_pFolder->text());
    // The callback is set before Start, so the first report reaches the window.
    m_convertor.SetCallBack(this, &CDlgConvert::OnConvertCallBack);
    const int maxGap = std::max(0, GetSetting()->GetTowFrameDifTime());
    // Both modes write an AVI file (the re-encoded pictures are MPEG-4 video in it), so both
    // are named as one.
    if (!m_convertor.Start(m_nStartOffset * 1000, endMs, folder, base, QStringLiteral(".avi"),
                           maxGap)) {
        // The message is built before Close, while the engine still holds the target and its write
        // error.
        const QString words = WriteFailedText();
        m_convertor.Close();
        tsr::MessageText(this, words);
        return;
    }
    m_pProgress->setValue(0);
    m_pBtnStart->setText(LangText(11060));
    m_pTarget->setText(tsr::ShownPath(m_convertor.Target()));
    m_pTarget->setCursorPosition(0);
    // The controls are locked for the run; the start/stop button stays enabled and now reads as
    // stop.
    EnableControls(false);
}

QString CDlgConvert::WriteFailedText() const
{
    const QString target = m_convertor.Target();
    return LangText(20910).arg(tsr::ShownPath(target),
                               tsr::WriteFailureReason(target, m_convertor.WriteError()));
}

bool CDlgConvert::FinishConvert()
{
    m_bStopping = true;
    // kept tells whether the written file stays; EndConvert shows the target only in that case.
    const bool kept = m_convertor.Finish();
    m_bStopping = false;
    EndConvert(kept);
    return kept;
}

int CDlgConvert::CancelConvert()
{
    m_bStopping = true;
    // A cancel never keeps the file, so EndConvert clears the target field.
    const int pictures = m_convertor.Cancel();
    m_bStopping = false;
    EndConvert(false);
    return pictures;
}

void CDlgConvert::EndConvert(bool kept)
{
    m_pBtnStart->setText(LangText(11059));
    EnableControls(true);
    // The target is read before Close below.
    m_pTarget->setText(kept ? tsr::ShownPath(m_convertor.Target()) : QString());
    m_pTarget->setCursorPosition(0);
    m_convertor.Close();
    // The encode check is reset to match the checked rows for the next run.
    UpdateEncodeCheck();
}

void CDlgConvert::EnableControls(bool enable)
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_pBtnFolder, m_pStart, m_pEnd, m_pSound, m_pEncode}) {
        w->setEnabled(enable);
    }
    m_pList->setEnabled(enable);
}

int STDCALL CDlgConvert::OnConvertCallBack(int type, int value, void *user)
{
    // On the conversion's thread: only a message to the window.
    auto *self = static_cast<CDlgConvert *>(user);
    // m_observer is called on the engine's thread, before the post.
    if (self->m_observer) {
        self->m_observer(type, value);
    }
    // The report type and its value travel in wParam and lParam.
    tsr::PostUiMessage(self, UM_CONVERT_PROGRESS, static_cast<WPARAM>(type),
                       static_cast<LPARAM>(value));
    return 0;
}

bool CDlgConvert::event(QEvent *e)
{
    if (e->type() == tsr::UiMessageEvent::EventType()) {
        const auto *message = static_cast<tsr::UiMessageEvent *>(e);
        if (message->message() == UM_CONVERT_PROGRESS) {
            OnConvertProgress(static_cast<int>(message->wParam()),
                              static_cast<int>(message->lParam()));
            return true;
        }
    }
    return CDlgPopupBase::event(e);
}

void CDlgConvert::OnConvertProgress(int type, int positionMs)
{
    // Messages posted before EndConvert closed the engine can still arrive afterwards; they are
    // dropped here.
    if (!IsConverting() || !m_convertor.IsStarted()) {
        return;
    }
    if (type == CORVANE_CONVERT_SOURCE_MISSING || type == CORVANE_CONVERT_SOURCE_SHORT) {
        // Said with the end, which follows.
        if (positionMs >= 0 && positionMs < static_cast<int>(m_convertChannels.size())) {
            const int channel = m_convertChannels[static_cast<std::size_t>(positionMs)] + 1;
            m_convertNotes.push_back(
                    LangText(type == CORVANE_CONVERT_SOURCE_MISSING ? 20751 : 20752).arg(channel));
        }
        return;
    }
    if (type == CORVANE_CONVERT_SHORT_OF_RANGE) {
        // A short-range verdict replaces the write-failure message if the engine later gives up.
        m_strShortVerdict = LangText(20750).arg(positionMs);
        return;
    }
    if (type == CORVANE_CONVERT_PICTURES) {
        return;
    }
    // The notes on the channels follow the verdict.
    const auto withNotes = [this](const QString &verdict) {
        QStringList lines{verdict};
        lines += m_convertNotes;
        m_convertNotes.clear();
        return lines.join(u'\n');
    };
    if (type == CORVANE_CONVERT_FINISHED) {
        m_pProgress->setValue(100);
        // The target is read again after FinishConvert so the folder opens with the made file
        // selected.
        if (FinishConvert()) {
            tsr::MessageText(this, withNotes(LangText(11082)));
            const QString target = m_convertor.Target();
            showInFileManager(QFileInfo(target).absolutePath(), target);
        } else {
            tsr::MessageText(this, WriteFailedText());
        }
        return;
    }
    if (type != CORVANE_CONVERT_PROGRESS) {
        // The engine gave up: what it wrote is not kept. Why is asked before its part goes,
        // which frees the space it took.
        const QString failed = m_strShortVerdict.isEmpty() ? WriteFailedText() : QString();
        CancelConvert();
        m_pProgress->setValue(0);
        const QString verdict = m_strShortVerdict.isEmpty() ? failed : m_strShortVerdict;
        m_strShortVerdict.clear();
        tsr::MessageText(this, withNotes(verdict));
        return;
    }
    // This guards the division below; StartConvert already makes the duration at least 1 s.
    if (m_nDuration <= 0) {
        return;
    }
    // With a start offset of 30 s, a duration of 20 s and a position of 40000 ms, done is 10000
    // and the bar shows 50%.
    const qint64 done =
            static_cast<qint64>(positionMs) - static_cast<qint64>(m_nStartOffset) * 1000;
    const qint64 percent = done * 100 / (static_cast<qint64>(m_nDuration) * 1000);
    m_pProgress->setValue(static_cast<int>(std::clamp<qint64>(percent, 0, 100)));
}

void CDlgConvert::OnChangeFolder()
{
    CBrowseFolder browser;
    const QString chosen = browser.Browse(m_pFolder->text(), this);
    if (chosen.isEmpty()) {
        return;
    }
    const QString folder = withSlash(chosen);
    // The field changes only if the setting accepts the folder; a cancelled browse changes
    // nothing.
    if (GetSetting()->SetPath(folder)) {
        m_pFolder->setText(folder);
        m_pFolder->setCursorPosition(0);
    }
}

void CDlgConvert::OnOpenFolder()
{
    // The wait cursor shows while the desktop starts its file manager.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    showInFileManager(m_pFolder->text(), QString());
    QGuiApplication::restoreOverrideCursor();
}

void CDlgConvert::OnOpenTarget()
{
    // The field shows the name; the file is the one the conversion made.
    const QString target = m_pTarget->text().isEmpty() ? QString() : m_convertor.Target();
    if (!target.isEmpty()) {
        showInFileManager(QFileInfo(target).absolutePath(), target);
    }
}

void CDlgConvert::OnCancel()
{
    // A running conversion is stopped only after the user confirms; either way the window is
    // hidden, not closed.
    if (IsConverting()) {
        if (tsr::MessageText(this, LangText(11084), QString(), MB_OKCANCEL) != IDOK) {
            return;
        }
        CancelConvert();
    }
    hide();
}

void CDlgConvert::OnOK()
{
    // Enter neither starts nor closes anything.
}

void CDlgConvert::keyPressEvent(QKeyEvent *e)
{
    // Enter is swallowed so that it reaches no button or default action.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        // Hides the window; a running conversion goes on and the main window still knows of it.
        e->accept();
        hide();
        return;
    }
    CDlgPopupBase::keyPressEvent(e);
}
