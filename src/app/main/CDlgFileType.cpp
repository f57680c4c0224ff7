/*
 * Drives the search panel of the file page. It has drive buttons read from the mount table plus an
 * other-folder button, two-hour segment buttons with an all-hours button, optional alarm-type
 * boxes, a query button and two page-switch buttons. Choices live in two flag arrays whose slot 0
 * means "all", and GetAlarmTypes and GetHourSegments turn them into lists that use -1 for "all".
 * Drive and folder choices are sent straight to the container, while the query posts a refilter to
 * the main window and disables the controls. A timer polls the mount table, and a change of drives
 * starts a rescan that rebuilds the drive buttons after a quiet period.
 */
#include "CDlgFileType.h"

#include "CBrowseFolder.h"
#include "CButtonSTEX.h"
#include "CCxMorvelButton.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "PortWidget.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "path_bytes.h"
#include "popup_menu.h"
#include "runtime_helpers.h"
#include "tab_order.h"
#include "text_escape.h"
#include "ui_color.h"
#include "ui_message.h"
#include "utilities.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr DWORD kVisible = 0x10000000;
constexpr int kLabelLeft = 10;
constexpr int kLabelWidth = 80;
constexpr int kRowHeight = 22;
constexpr int kRowStep = 26;
constexpr int kButtonsLeft = 94;
constexpr int kButtonStep = 44;
constexpr int kButtonWidth = 40;
constexpr int kOtherFolderWidth = 90;
constexpr int kDriveTop = 10;
constexpr int kSegmentTop = 36;
constexpr int kTypeGap = 4;
constexpr int kTypeRowReserve = 120;
constexpr int kQueryRight = 100;
constexpr int kQueryTop = 20;
constexpr int kQueryWidth = 80;
constexpr int kQueryHeight = 38;
constexpr int kPageButtonWidth = 80;
constexpr int kPageButtonGap = 8;
constexpr COLORREF kLabelColour = 0xFF6900;
constexpr COLORREF kOutline = 0x7F7F7F;
constexpr COLORREF kCornerColour = 0xE6E6E6;
constexpr COLORREF kQueryActive = 0xFA2828;

QString labelStyle()
{
    // Labels are drawn in the accent colour over the panel's own painting.
    const QColor c = tsr::ColorFromRef(kLabelColour);
    return QStringLiteral("QLabel { color: %1; background: transparent; }").arg(c.name());
}

// A small square box in the panel's colours: white with a grey frame, filled blue when ticked.
QString typeBoxStyle()
{
    return QStringLiteral("QCheckBox { color: #333333; background: transparent; spacing: 4px; }"
                          "QCheckBox::indicator { width: 11px; height: 11px;"
                          " border: 1px solid #7f7f7f; border-radius: 2px; background: #ffffff; }"
                          "QCheckBox::indicator:hover { border-color: #0069ff; }"
                          "QCheckBox::indicator:checked { background: #2869fa;"
                          " border-color: #1d4fc0; }"
                          "QCheckBox::indicator:disabled { background: #e6e6e6;"
                          " border-color: #b7b7b7; }");
}

// The caption of a drive button: the volume's own folder name, or the root itself.
QString driveCaption(const QString &root)
{
    // For "/media/usb" the caption is "usb". For "/" the part after the slash is empty, so "/"
    // itself is shown.
    const int slash = root.lastIndexOf(u'/');
    const QString name = slash >= 0 ? root.mid(slash + 1) : root;
    return name.isEmpty() ? root : name;
}

} // namespace

namespace tsr {

// Only the theme and the two display switches come from settings; the other members keep their
// defaults.
FilePageOptions FilePageOptions::FromSettings()
{
    CSetting *settings = GetSetting();
    FilePageOptions options;
    options.themeFolder = settings->GetThemeFolder();
    options.showAlarmType = settings->GetShowAlarmType() != 0;
    options.showTimeChannel = settings->GetShowTimeChannel() != 0;
    return options;
}

} // namespace tsr

CDlgFileType::CDlgFileType(const tsr::FilePageOptions &options, QWidget *parent)
    : QWidget(parent)
    , m_options(options)
    , m_container(parent)
    , m_tick([] { return GetTickCount(); })
    , m_font(CreateSysFont(14, 400))
{
    setProperty("tsr_template", 163);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The picker is a member so that SetFolderPicker can replace the modal browser; OnOtherFolder
    // is its only caller.
    m_folderPicker = [this](const QString &start) { return CBrowseFolder().Browse(start, this); };
    m_rescanTimer.setInterval(kRescanPeriodMs);
    connect(&m_rescanTimer, &QTimer::timeout, this, &CDlgFileType::OnRescanTimer);
    m_mountPoll.setInterval(kMountPollMs);
    connect(&m_mountPoll, &QTimer::timeout, this, &CDlgFileType::PollMountTable);
    OnInitDialog();
    // Polling starts only after OnInitDialog has read the table once, so the first poll compares
    // against that reading.
    m_mountPoll.start();
}

CDlgFileType::~CDlgFileType()
{
    m_rescanTimer.stop();
    m_mountPoll.stop();
}

void CDlgFileType::SetFolderPicker(std::function<QString(const QString &)> picker)
{
    m_folderPicker = std::move(picker);
}

void CDlgFileType::SetTickSource(std::function<DWORD()> tick)
{
    m_tick = std::move(tick);
}

void CDlgFileType::OnInitDialog()
{
    auto makeLabel = [this](int id) {
        auto *label = new QLabel(this);
        tsr::SetDlgCtrlID(label, id);
        label->setFont(m_font);
        label->setStyleSheet(labelStyle());
        label->setAttribute(Qt::WA_TranslucentBackground);
        return label;
    };
    m_pFolderLabel = makeLabel(kFolderLabel);
    m_pSegmentLabel = makeLabel(kSegmentLabel);
    m_pTypeLabel = makeLabel(kTypeLabel);

    // The drive buttons must exist before SelectDrive runs at the end of initialisation.
    m_drives = ReadDrives();
    CreateDriveButtons();
    // Without alarm types no boxes are created and the type label stays hidden.
    if (m_options.showAlarmType) {
        FillDefaultTypes();
        CreateTypeBoxes();
    } else {
        m_pTypeLabel->hide();
    }
    CreateSegmentButtons();
    m_pSegmentLabel->setText(LangText(11184));
    m_pFolderLabel->setText(LangText(11182));
    m_pTypeLabel->setText(LangText(10018));

    const QString &theme = m_options.themeFolder;
    m_pQuery = new CCxMorvelButton(this);
    m_pQuery->Create(LangText(11120), kVisible, tsr::MakeRect(0, 0, kQueryWidth, kQueryHeight),
                     this, kQueryId);
    m_pQuery->SetText(LangText(11120));
    m_pQuery->SetImages(theme + QStringLiteral("btn_query.jpg"),
                        theme + QStringLiteral("btn_query_sel.jpg"));
    m_pQuery->SetTextColors(0, kQueryActive);
    m_pQuery->SetTextFont(14, 700);
    m_pQuery->setFocusPolicy(Qt::TabFocus);
    connect(m_pQuery, &QPushButton::clicked, this, &CDlgFileType::OnQuery);

    // The page switch of the file page, left of the query button: the previews (shown first)
    // and the file list, dressed as the other-folder button. The button of the page shown stays
    // lit.
    const QString panel = theme + QStringLiteral("panel_file/");
    auto makePage = [this, &panel](int id, int textId) {
        auto *button = new CCxMorvelButton(this);
        const QString text = LangText(textId);
        button->Create(text, kVisible, tsr::MakeRect(0, 0, kPageButtonWidth, kRowHeight), this,
                       id);
        button->SetText(text);
        button->SetImages(panel + QStringLiteral("btn_normal.jpg"),
                          panel + QStringLiteral("btn_sel_large.jpg"));
        button->SetTextColors(0, 0xFFFFFF);
        button->SetTextFont(12, 400);
        button->setFocusPolicy(Qt::TabFocus);
        // Page clicks only post the button id to the container; the buttons' lit state changes
        // only through SetShownPage.
        connect(button, &QPushButton::clicked, this, [this, id] {
            tsr::PostUiMessage(m_container, UM_FILETYPE_COMMAND, kPageSwitch, id);
        });
        button->show();
        return button;
    };
    m_pPreviewPage = makePage(kPreviewPageButton, 20900);
    m_pFileList = makePage(kFileListButton, 10151);
    SetShownPage(kPreviewPageButton);

    ApplyTypeTexts();
    // Starts on the first drive without searching and records it as the shown one, then chooses
    // all types and all hours.
    SelectDrive(0, false);
    FolderSearched(true);
    SetAllChoices();
}

QStringList CDlgFileType::ReadDrives()
{
    QFile file(m_options.mountTable);
    // An unreadable table reads as empty and gives no drives. The bytes are kept so that
    // PollMountTable can compare against them.
    m_mountTable = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return tsr::listDrivesFrom(m_mountTable);
}

void CDlgFileType::CreateDriveButtons()
{
    const QString panel = m_options.themeFolder + QStringLiteral("panel_file/");
    const int count = static_cast<int>(m_drives.size());
    // The loop runs once more than there are drives. The extra button is the other-folder button,
    // so m_driveButtons holds count + 1 entries and its last index is that button.
    for (int i = 0; i <= count; ++i) {
        const bool other = i == count;
        const int id = other ? kOtherFolderId : kFirstDriveId + i;
        auto *button = new CCxMorvelButton(this);
        const int width = other ? kOtherFolderWidth : kButtonWidth;
        // Mount points are names from outside: shown escaped. The caption has room for part of a
        // long one; the tool tip shows it whole, on one line (a path is not broken where a tool
        // tip would wrap its words).
        const QString shown = other ? QString() : tsr::ShownPath(m_drives[i]);
        button->Create(other ? LangText(11189) : driveCaption(shown), kVisible,
                       tsr::MakeRect(0, 0, width, kRowHeight), this, id);
        button->SetText(other ? LangText(11189) : driveCaption(shown));
        button->SetImages(panel + QStringLiteral("btn_normal.jpg"),
                          panel + (other ? QStringLiteral("btn_sel_large.jpg")
                                         : QStringLiteral("btn_sel.jpg")));
        button->SetTextColors(0, 0xFFFFFF);
        button->SetTextFont(12, 400);
        button->setFocusPolicy(Qt::TabFocus);
        button->setToolTip(other ? LangText(11189)
                                 : QStringLiteral("<p style='white-space:pre'>%1</p>")
                                           .arg(shown.toHtmlEscaped()));
        if (other) {
            connect(button, &QPushButton::clicked, this, &CDlgFileType::OnOtherFolder);
        } else {
            connect(button, &QPushButton::clicked, this, [this, i] { OnDriveClicked(i); });
        }
        button->show();
        m_driveButtons.push_back(button);
    }
}

void CDlgFileType::DestroyDriveButtons()
{
    for (CCxMorvelButton *button : m_driveButtons) {
        // Deleting a button also drops its connections. The selection index is reset because it
        // pointed into this vector.
        delete button;
    }
    m_driveButtons.clear();
    m_nSelDrive = -1;
}

void CDlgFileType::FillDefaultTypes()
{
    m_types.clear();
    // An "all" entry with code -1, then eight inputs coded 1001 to 1008, then four more fixed
    // codes. The code, not the box index, is what GetAlarmTypes answers.
    m_types.push_back({-1, LangText(11160), 0});
    for (int i = 1; i <= 8; ++i) {
        m_types.push_back({1000 + i, QStringLiteral("I/O_%1").arg(i), 0});
    }
    m_types.push_back({1017, LangText(10024), 0});
    m_types.push_back({1019, LangText(10026), 0});
    m_types.push_back({1020, LangText(10038), 0});
    m_types.push_back({1018, LangText(10025), 0});
    for (std::size_t i = 0; i < m_types.size(); ++i) {
        // Box width is the text width plus 22 px for the "all" box and 20 px for each of the
        // others.
        m_types[i].width = TextWidth(m_types[i].text) + (i == 0 ? 22 : 20);
    }
}

int CDlgFileType::TextWidth(const QString &text) const
{
    return QFontMetrics(m_font).horizontalAdvance(text);
}

void CDlgFileType::CreateTypeBoxes()
{
    // All kTypeBoxCount boxes start hidden; ApplyTypeTexts shows only those that have a type.
    for (int i = 0; i < kTypeBoxCount; ++i) {
        auto *box = new QCheckBox(this);
        tsr::SetDlgCtrlID(box, kFirstTypeId + i);
        box->setFont(m_font);
        box->setFocusPolicy(Qt::TabFocus);
        box->setStyleSheet(typeBoxStyle());
        connect(box, &QCheckBox::clicked, this, [this, i] { OnTypeClicked(i); });
        box->hide();
        m_typeBoxes[i] = box;
    }
}

void CDlgFileType::ApplyTypeTexts()
{
    if (!m_options.showAlarmType) {
        return;
    }
    for (int i = 0; i < kTypeBoxCount; ++i) {
        QCheckBox *box = m_typeBoxes[i];
        if (i < static_cast<int>(m_types.size())) {
            // Names of the recorder's inputs may hold anything: shown as written, never as
            // shortcut marks or markup.
            box->setText(tsr::LiteralAmpersands(m_types[i].text));
            box->setToolTip(QStringLiteral("<qt>%1</qt>").arg(m_types[i].text.toHtmlEscaped()));
            box->show();
        } else {
            box->hide();
        }
    }
}

void CDlgFileType::CreateSegmentButtons()
{
    const QString panel = m_options.themeFolder + QStringLiteral("panel_file/");
    for (int i = 0; i <= kSegmentCount; ++i) {
        auto *button = new CButtonSTEX(this);
        // Button 0 is all hours. Button i reads 2(i-1)-2i, so i = 3 reads "4-6" and has id
        // kFirstSegmentId + 2.
        const int id = i == 0 ? kAllHoursId : kFirstSegmentId + i - 1;
        const QString caption =
                i == 0 ? LangText(11160) : QStringLiteral("%1-%2").arg(2 * (i - 1)).arg(2 * i);
        button->Create(caption, kVisible, tsr::MakeRect(0, 0, kButtonWidth, kRowHeight), this, id);
        button->SetBitmapFiles(panel + QStringLiteral("btn_hover.bmp"),
                               panel + QStringLiteral("btn_normal.bmp"),
                               panel + QStringLiteral("btn_sel.bmp"), QString());
        button->SetCaption(caption);
        button->setFocusPolicy(Qt::TabFocus);
        if (i == 0) {
            connect(button, &QPushButton::clicked, this, &CDlgFileType::OnAllHours);
        } else {
            connect(button, &QPushButton::clicked, this, [this, i] { OnSegmentClicked(i); });
        }
        m_segments[i] = button;
    }
}

void CDlgFileType::SetAllChoices()
{
    // In both arrays slot 0 set means "all" and the other slots are cleared.
    m_typeFlags.fill(0);
    m_typeFlags[0] = 1;
    m_hourFlags.fill(0);
    m_hourFlags[0] = 1;
    ShowTypeFlags();
    ShowHourFlags();
}

void CDlgFileType::ShowTypeFlags()
{
    if (!m_options.showAlarmType) {
        return;
    }
    const bool all = m_typeFlags[0] != 0;
    for (int i = 0; i < kTypeBoxCount; ++i) {
        m_typeBoxes[i]->setChecked(all || m_typeFlags[i] != 0);
    }
}

void CDlgFileType::ShowHourFlags()
{
    const bool all = m_hourFlags[0] != 0;
    m_segments[0]->SetSelected(all ? TRUE : FALSE);
    for (int k = 1; k <= kSegmentCount; ++k) {
        // Segment k shows the flag in slot 2k - 1. OnSegmentClicked keeps both of its slots equal,
        // so segment 1 ("0-2") owns slots 1 and 2.
        m_segments[k]->SetSelected(all || m_hourFlags[2 * k - 1] != 0 ? TRUE : FALSE);
    }
}

void CDlgFileType::OnTypeClicked(int index)
{
    if (index < 0 || index >= kTypeBoxCount) {
        return;
    }
    // wasAll decides which way a click on box 0 turns the other boxes.
    const bool wasAll = m_typeFlags[0] != 0;
    if (index == 0) {
        // "All" stays chosen; its box shows every type ticked or none.
        m_typeFlags.fill(0);
        m_typeFlags[0] = 1;
        m_typeBoxes[0]->setChecked(true);
        for (int i = 1; i < kTypeBoxCount; ++i) {
            m_typeBoxes[i]->setChecked(!wasAll);
        }
        return;
    }
    // While "all" held, the single flags were zero after SetAllChoices or a box-0 click. Clearing
    // slot 0 therefore leaves them standing alone: clicking box 3 from "all" leaves only type 3
    // chosen.
    m_typeFlags[index] = m_typeFlags[index] != 0 ? 0 : 1;
    if (wasAll) {
        m_typeFlags[0] = 0;
    }
    if (m_typeFlags[index] != 0) {
        // Ticking the last unticked box among those shown turns "all" back on, and the single
        // flags stay set. With only the "all" entry shown, shown is 1 and this never happens.
        const int shown = std::min<int>(static_cast<int>(m_types.size()), kTypeBoxCount);
        bool every = shown > 1;
        for (int i = 1; i < shown; ++i) {
            every = every && m_typeFlags[i] != 0;
        }
        if (every) {
            m_typeFlags[0] = 1;
        }
    }
    // The boxes show the flags as they now are: with "all" cleared, a box ticked only by the
    // "all" choice must not look chosen.
    ShowTypeFlags();
}

void CDlgFileType::OnSegmentClicked(int index)
{
    if (index < 1 || index > kSegmentCount) {
        return;
    }
    // Segment index i owns slots 2i - 1 and 2i. Index 2, for example, turns slots 3 and 4
    // together, going by the state of slot 3.
    const int first = 2 * index - 1;
    const BYTE on = m_hourFlags[first] != 0 ? 0 : 1;
    m_hourFlags[first] = on;
    m_hourFlags[first + 1] = on;
    // Every segment click clears "all", which is set again only if every hour slot is then on.
    m_hourFlags[0] = 0;
    if (on != 0) {
        bool every = true;
        for (int h = 1; h <= 2 * kSegmentCount; ++h) {
            every = every && m_hourFlags[h] != 0;
        }
        if (every) {
            m_hourFlags[0] = 1;
        }
    }
    ShowHourFlags();
}

void CDlgFileType::OnAllHours()
{
    // Flips "all" and clears every hour. Turning it off leaves nothing chosen, and GetHourSegments
    // answers that as -1 too.
    m_hourFlags[0] = m_hourFlags[0] != 0 ? 0 : 1;
    for (int h = 1; h <= 2 * kSegmentCount; ++h) {
        m_hourFlags[h] = 0;
    }
    ShowHourFlags();
}

void CDlgFileType::GetAlarmTypes(int *types, int *count) const
{
    if (types == nullptr || count == nullptr) {
        return;
    }
    // n stops at kFlagCount, so types needs room for kFlagCount entries.
    int n = 0;
    if (m_typeFlags[0] == 0) {
        const int shown = std::min<int>(static_cast<int>(m_types.size()), kTypeBoxCount);
        for (int i = 1; i < shown && n < kFlagCount; ++i) {
            if (m_typeFlags[i] != 0) {
                // The answer is a code from m_types, not a box index; with the default types box 1
                // answers 1001.
                types[n++] = m_types[i].code;
            }
        }
    }
    // Choosing "all", or choosing nothing, gives the single code -1.
    if (n == 0) {
        types[0] = -1;
        n = 1;
    }
    *count = n;
}

void CDlgFileType::GetHourSegments(int *hours, int *count) const
{
    if (hours == nullptr || count == nullptr) {
        return;
    }
    int n = 0;
    if (m_hourFlags[0] == 0) {
        for (int h = 1; h <= 2 * kSegmentCount; ++h) {
            if (m_hourFlags[h] != 0) {
                // Answers slot numbers from 1 to 2 * kSegmentCount: segment 1 alone gives 1 and 2.
                // hours needs room for that many entries.
                hours[n++] = h;
            }
        }
    }
    if (n == 0) {
        hours[0] = -1;
        n = 1;
    }
    *count = n;
}

QString CDlgFileType::EventNameFromField(const char *field, std::size_t size)
{
    if (field == nullptr || size == 0) {
        return QString();
    }
    // The field need not hold a terminator: the name ends at the first zero byte, or at size when
    // there is none.
    const void *end = std::memchr(field, 0, size);
    const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - field)
                           : size;
    // The text is escaped first and then cut, so the kMaxEventNameChars limit counts escaped
    // characters.
    return QString::fromStdString(tsr::escapeText(std::string_view(field, length)))
            .left(kMaxEventNameChars);
}

void CDlgFileType::SetEventNames(const std::map<int, QString> &names)
{
    // An empty map keeps the current types. Otherwise the "all" entry always comes first with code
    // -1.
    if (!m_options.showAlarmType || names.empty()) {
        return;
    }
    m_types.clear();
    m_types.push_back({-1, LangText(11160), TextWidth(LangText(11160)) + 22});
    // The map gives names in ascending code order; names past the box count are dropped.
    for (const auto &[code, text] : names) {
        if (static_cast<int>(m_types.size()) >= kTypeBoxCount) {
            break;
        }
        const QString shown = text.left(kMaxEventNameChars);
        m_types.push_back({code, shown, TextWidth(shown) + 20});
    }
    // Texts first, then layout for the new widths, then the choices are reset because the old
    // flags indexed the old types.
    ApplyTypeTexts();
    Layout();
    SetAllChoices();
}

void CDlgFileType::SelectDrive(int index, bool search)
{
    if (index < 0 || index >= static_cast<int>(m_driveButtons.size())) {
        return;
    }
    const int old = m_nSelDrive;
    if (old >= 0 && old < static_cast<int>(m_driveButtons.size())) {
        m_driveButtons[old]->SetChecked(FALSE);
    }
    m_nSelDrive = index;
    m_driveButtons[index]->SetChecked(TRUE);
    // The other-folder button has no entry in m_drives, so choosing it leaves m_strFolder as it
    // was.
    if (index < static_cast<int>(m_drives.size())) {
        m_strFolder = m_drives[index];
    }
    // Searches only when the drive changed and has a folder. sendEvent delivers at once, so the
    // container handles the search before this returns.
    if (search && old != index && !m_strFolder.isEmpty()) {
        SendToContainer(kFolderChosen, 0);
    }
}

void CDlgFileType::OnDriveClicked(int index)
{
    SelectDrive(index, true);
}

void CDlgFileType::OnOtherFolder()
{
    // Kept so that a cancelled pick can restore the earlier drive.
    const int previous = m_nSelDrive;
    SelectDrive(static_cast<int>(m_driveButtons.size()) - 1, false);
    QString start = GetSetting()->GetLastFolder();
    // The picker starts at the last folder in the settings, or else at the current one.
    if (start.isEmpty()) {
        start = m_strFolder;
    }
    const QString chosen = m_folderPicker ? m_folderPicker(start) : QString();
    if (chosen.isEmpty()) {
        // Cancelled: the drive chosen before stays chosen.
        SelectDrive(previous, false);
        return;
    }
    // A chosen folder always searches, even when it is the one shown already.
    m_strFolder = chosen;
    SendToContainer(kFolderChosen, 0);
}

void CDlgFileType::FolderSearched(bool found)
{
    // On success the current choice becomes the shown one. On failure the drive button and folder
    // go back to those of the last successful search.
    if (found) {
        m_nShownDrive = m_nSelDrive;
        m_strShownFolder = m_strFolder;
        return;
    }
    if (m_nShownDrive != m_nSelDrive && m_nShownDrive >= 0 &&
        m_nShownDrive < static_cast<int>(m_driveButtons.size())) {
        SelectDrive(m_nShownDrive, false);
    }
    m_strFolder = m_strShownFolder;
}

void CDlgFileType::OnQuery()
{
    // Controls are disabled before the refilter is posted, and only EnableControls turns them on
    // again.
    EnableControls(FALSE);
    PostToMain(UM_LIST_COMMAND, kRefilter, 0);
}

void CDlgFileType::SetShownPage(int buttonId)
{
    m_pPreviewPage->SetChecked(buttonId == kPreviewPageButton ? TRUE : FALSE);
    m_pFileList->SetChecked(buttonId == kFileListButton ? TRUE : FALSE);
}

CCxMorvelButton *CDlgFileType::GetPageButton(int buttonId) const
{
    if (buttonId == kPreviewPageButton) {
        return m_pPreviewPage;
    }
    return buttonId == kFileListButton ? m_pFileList : nullptr;
}

void CDlgFileType::EnableControls(BOOL enable)
{
    const bool on = enable != FALSE;
    for (CCxMorvelButton *button : m_driveButtons) {
        button->setEnabled(on);
    }
    if (m_options.showAlarmType) {
        for (QCheckBox *box : m_typeBoxes) {
            box->setEnabled(on);
        }
    }
    for (CButtonSTEX *button : m_segments) {
        button->setEnabled(on);
    }
    m_pQuery->setEnabled(on);
}

void CDlgFileType::SendToContainer(WPARAM wParam, LPARAM lParam)
{
    // If the container has gone the parent stands in, and with neither the message is dropped.
    // Unlike PostToMain, this is delivered synchronously.
    QObject *target = m_container != nullptr ? m_container.data() : parent();
    if (target == nullptr) {
        return;
    }
    tsr::UiMessageEvent message(UM_FILETYPE_COMMAND, wParam, lParam);
    QCoreApplication::sendEvent(target, &message);
}

void CDlgFileType::PostToMain(UINT message, WPARAM wParam, LPARAM lParam)
{
    tsr::PostToWindow(m_mainWindow, message, wParam, lParam);
}

void CDlgFileType::OnDeviceChange(UINT event, LPARAM)
{
    // Every event is only logged here; only arrival and completed removal start a rescan.
    switch (event) {
    case kDeviceArrival:
        OutputDebugStringA(" system detected a new device\n");
        break;
    case kDeviceRemoveComplete:
        OutputDebugStringA(" device is gone\n");
        break;
    case kDeviceNodesChanged:
        OutputDebugStringA(" DBT_DEVNODES_CHANGED\n");
        break;
    case kDeviceQueryChangeConfig:
        OutputDebugStringA(" DBT_QUERYCHANGECONFIG\n");
        break;
    case kDeviceConfigChanged:
        OutputDebugStringA(" DBT_CONFIGCHANGED\n");
        break;
    case kDeviceConfigChangeCancelled:
        OutputDebugStringA(" DBT_CONFIGCHANGECANCELED\n");
        break;
    case kDeviceQueryRemove:
        OutputDebugStringA(" wants to remove, may fail\n");
        break;
    case kDeviceQueryRemoveFailed:
        OutputDebugStringA(" removal aborted\n");
        break;
    case kDeviceRemovePending:
        OutputDebugStringA(" about to remove, still avail\n");
        break;
    case kDeviceTypeSpecific:
        OutputDebugStringA(" type specific event\n");
        break;
    case kDeviceCustomEvent:
        OutputDebugStringA(" DBT_CUSTOMEVENT\n");
        break;
    case kDeviceUserDefined:
        OutputDebugStringA(" user-defined event\n");
        break;
    default:
        break;
    }
    if (event == kDeviceArrival || event == kDeviceRemoveComplete) {
        // Each notice restarts the quiet period, so a burst of changes leads to a single rescan.
        m_dwLastNotice = m_tick();
        m_rescanTimer.start();
    }
}

void CDlgFileType::PollMountTable()
{
    QFile file(m_options.mountTable);
    const QByteArray table = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // Unchanged bytes need nothing. Changed bytes that give the same drive list only update the
    // stored table.
    if (table == m_mountTable) {
        return;
    }
    const QStringList before = tsr::listDrivesFrom(m_mountTable);
    const QStringList now = tsr::listDrivesFrom(table);
    m_mountTable = table;
    if (now == before) {
        return; // a mount that is no drive of ours
    }
    // Any new drive counts as an arrival even if others left at the same time; otherwise it is a
    // removal.
    const bool added = std::any_of(now.begin(), now.end(),
                                   [&before](const QString &d) { return !before.contains(d); });
    OnDeviceChange(added ? kDeviceArrival : kDeviceRemoveComplete, 0);
}

void CDlgFileType::OnRescanTimer()
{
    // The timer keeps firing until kQuietMs have passed since the last notice.
    if (!IsTickElapsed(&m_dwLastNotice, kQuietMs, m_tick())) {
        return;
    }
    m_rescanTimer.stop();
    DestroyDriveButtons();
    m_drives = ReadDrives();
    CreateDriveButtons();
    // New buttons take the query button's enabled state, so buttons made while controls are
    // disabled stay disabled.
    EnableControls(m_pQuery->isEnabled() ? TRUE : FALSE);
    // Back to the first drive without searching, and that drive is taken as the shown one.
    SelectDrive(0, false);
    FolderSearched(true);
    Layout();
    ++m_nRescans;
}

QCheckBox *CDlgFileType::GetTypeBox(int index) const
{
    if (index < 0 || index >= kTypeBoxCount) {
        return nullptr;
    }
    return m_typeBoxes[index];
}

CButtonSTEX *CDlgFileType::GetSegmentButton(int index) const
{
    if (index < 0 || index > kSegmentCount) {
        return nullptr;
    }
    return m_segments[index];
}

QLabel *CDlgFileType::GetLabel(int id) const
{
    switch (id) {
    case kFolderLabel:
        return m_pFolderLabel;
    case kTypeLabel:
        return m_pTypeLabel;
    case kSegmentLabel:
        return m_pSegmentLabel;
    default:
        return nullptr;
    }
}

void CDlgFileType::Layout()
{
    const int clientWidth = width();
    m_pFolderLabel->setGeometry(kLabelLeft, kDriveTop, kLabelWidth, kRowHeight);
    int x = kButtonsLeft;
    for (CCxMorvelButton *button : m_driveButtons) {
        const bool other = tsr::GetDlgCtrlID(button) == kOtherFolderId;
        const int w = other ? kOtherFolderWidth : kButtonWidth;
        button->setGeometry(x, kDriveTop, w, kRowHeight);
        x += kButtonStep;
    }

    m_pSegmentLabel->setGeometry(kLabelLeft, kSegmentTop, kLabelWidth, kRowHeight);
    x = kButtonsLeft;
    int y = kSegmentTop;
    for (CButtonSTEX *button : m_segments) {
        // A segment wraps to a new row when it would reach the right edge, but never when it is
        // the first of a row.
        if (x + kButtonWidth >= clientWidth && x > kButtonsLeft) {
            x = kButtonsLeft;
            y += kRowStep;
        }
        button->setGeometry(x, y, kButtonWidth, kRowHeight);
        x += kButtonStep;
    }

    // The type row starts 4 px below the last segment row.
    const int typeTop = y + kRowHeight + 4;
    m_pTypeLabel->setGeometry(kLabelLeft, typeTop, kLabelWidth, kRowHeight);
    if (m_options.showAlarmType) {
        x = kButtonsLeft;
        y = typeTop;
        for (int i = 0; i < kTypeBoxCount; ++i) {
            // A box with no type gets width 0 and takes no room.
            const int w = i < static_cast<int>(m_types.size()) ? m_types[i].width : 0;
            // Only rows that start beside the query button may wrap; the type row lies below
            // it and keeps going.
            if (x + w + kTypeRowReserve >= clientWidth && y < kNeededHeight - 4 &&
                x > kButtonsLeft) {
                x = kButtonsLeft;
                y += kRowStep;
            }
            m_typeBoxes[i]->setGeometry(x, y, w, kRowHeight);
            x += w + kTypeGap;
        }
    }

    m_pQuery->setGeometry(clientWidth - kQueryRight, kQueryTop, kQueryWidth, kQueryHeight);
    // The page buttons stand one above the other left of the query button, in the drive row
    // and the first segment row.
    const int pageLeft = clientWidth - kQueryRight - kPageButtonGap - kPageButtonWidth;
    m_pPreviewPage->setGeometry(pageLeft, kDriveTop, kPageButtonWidth, kRowHeight);
    m_pFileList->setGeometry(pageLeft, kSegmentTop, kPageButtonWidth, kRowHeight);
    // Tab walks the panel as it stands: row by row, each from left to right.
    std::vector<QWidget *> stops(m_driveButtons.begin(), m_driveButtons.end());
    stops.insert(stops.end(), m_segments.begin(), m_segments.end());
    stops.insert(stops.end(), m_typeBoxes.begin(), m_typeBoxes.end());
    stops.insert(stops.end(), {m_pQuery, m_pPreviewPage, m_pFileList});
    tsr::ChainTabOrder(std::move(stops));
    // The page needs a fixed height. A page more than 1 px shorter than that asks the container to
    // lay out again instead of repainting.
    m_nNeededHeight = kNeededHeight;
    if (height() < kNeededHeight - 1) {
        // The container lays the page out again now that the needed height is known.
        QObject *target = m_container != nullptr ? m_container.data() : parent();
        tsr::PostUiMessage(target, kWmSize, 0, 0);
    } else {
        update();
    }
}

void CDlgFileType::resizeEvent(QResizeEvent *)
{
    Layout();
}

// Paints into an image of the widget's size at the given pixel ratio: a white fill, a rounded
// outline and corner marks.
QImage CDlgFileType::RenderImage(qreal devicePixelRatio) const
{
    QImage image = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&image);
    const int w = width();
    const int h = height();
    const RECT all = tsr::MakeRect(0, 0, w, h);
    FillSolidRect(&dc, &all, 0xFFFFFF);
    DrawRoundRect(&dc, 0, 0, w, h, 8, 8, kOutline);
    DrawCornerMarks(&dc, 0, 0, w, h, kCornerColour, TRUE, TRUE, TRUE, TRUE);
    return image;
}

void CDlgFileType::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    // paintEvent draws the same image that RenderImage gives, so both show one picture.
    dc.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}
