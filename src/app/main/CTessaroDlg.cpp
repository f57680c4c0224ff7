/*
 * The main window of the recordings player, built in the constructor from settings and then wired
 * by OnInitDialog. It creates a file page (calendar, filters, previews, file list, timeline), a
 * video page (play area, curves, map frame, recording strip), a title bar and a loading dialog,
 * and joins them through callbacks stored in m_filePage, the play area's hooks and the side data.
 * ShowAndOpen is called after construction to maximise the window and open the file or folder the
 * settings name. Children report back through posted UI messages that HandleMessage routes to
 * playing, searching and previewing. Closing asks first, then OnDestroy stops searches, work and
 * playback, frees the map and saves state; the m_bDestroyed flag makes every later close or
 * message a no-op.
 */
#include "CTessaroDlg.h"

#include "CConfigDlg.h"
#include "CCxMorvelButton.h"
#include "CDlgConvert.h"
#include "CDlgCtrlBar.h"
#include "CDlgCurve.h"
#include "CDlgFileList.h"
#include "CDlgFileType.h"
#include "CDlgGetPicture.h"
#include "CDlgLoading.h"
#include "CDlgMsgTip.h"
#include "CDlgPanelFile.h"
#include "CDlgPanelVideo.h"
#include "CDlgPreview.h"
#include "CDlgSearchFile.h"
#include "CDlgTop.h"
#include "CDlgUserMgr.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CLogWriter.h"
#include "CSetting.h"
#include "CUserMgr.h"
#include "CWndCalendar.h"
#include "CWndChannelRecord.h"
#include "CWndCurveTemplate.h"
#include "CWndFrame.h"
#include "CWndIO.h"
#include "CWndPicker.h"
#include "CWndPickerManager.h"
#include "CWndPreview.h"
#include "CWndSensor.h"
#include "CWndSpeedCurve.h"
#include "CWndVideo.h"
#include "FocusRing.h"
#include "close_signals.h"
#include "draw_helpers.h"
#include "path_bytes.h"
#include "theme_lookup.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstring>

CTessaroDlg::CTessaroDlg(QWidget *parent)
    : tsr::PortWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    m_searchThread.SetThreadName("search");
    m_previewThread.SetThreadName("preview");
    // Setting numbers start at 1, so m_ioChecks[0] holds check 1, m_ioChecks[1] check 2, and so
    // on; OnDestroy and OnFindFile write them back with the same offset.
    for (int i = 0; i < static_cast<int>(m_ioChecks.size()); ++i) {
        m_ioChecks[static_cast<std::size_t>(i)] = GetSetting()->GetCheakStat(i + 1);
    }
    m_strFolder = GetSetting()->GetLastFolder();
    // Today's date is the selected date until a calendar exists; GetSelDate falls back to these
    // fields whenever m_filePage has no calendar.
    const QDate today = QDate::currentDate();
    m_nSelYear = today.year();
    m_nSelMonth = today.month();
    m_nSelDay = today.day();
    OnInitDialog();
}

CTessaroDlg::~CTessaroDlg()
{
    OnDestroy();
}

void CTessaroDlg::OnInitDialog()
{
    setWindowTitle(LangText(10005));
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_imgBackground =
            tsr::ReadThemeImage(GetSetting()->GetThemeFolder() + QStringLiteral("video_bk.jpg"));

    // The file page: calendar, filter panel, preview and file list pages, channel timeline.
    auto *panel = new CDlgPanelFile(tsr::FilePageOptions::FromSettings(), this);
    // The file page starts hidden; ShowAndOpen shows it through OnShowPage, which also sets the
    // title bar's page and the keyboard focus.
    panel->hide();
    panel->SetMainWindow(this);
    m_pFilePage = panel;
    m_pPreview = panel->GetPreview();
    // m_filePage holds the file page's windows and callbacks that the rest of the window uses;
    // SetFilePageWindows can later swap any of them, keeping those it is not given.
    m_filePage.page = panel;
    m_filePage.preview = m_pPreview;
    m_filePage.calendar = panel->GetCalendar();
    m_filePage.calendar->SetLoadingCheck([this] { return IsLoadingShown() != FALSE; });
    m_filePage.timeline = panel->GetChannelRecord();
    m_filePage.channelsReadyTarget = panel;
    m_filePage.enableControls = [panel](bool enable) { panel->EnableControls(enable); };
    m_filePage.folder = [panel] { return panel->GetFolder(); };
    m_filePage.fillFileList = [panel](const std::vector<FILEGROUP_ITEM> *groups) {
        panel->GetFileList()->FillGroups(groups);
    };
    CDlgFileType *filter = panel->GetFileType();
    m_filePage.setEventNames = [filter](const std::map<int, QString> &names) {
        filter->SetEventNames(names);
    };
    m_filePage.folderSearched = [filter](bool found) { filter->FolderSearched(found); };
    // The filter's getters fill a fixed array of 64 ints and report a count; the count is clamped
    // to 0..64 so the vector never reads past the array, e.g. a count of 70 gives 64 values and a
    // count of -1 gives an empty vector.
    auto choices = [](auto get) {
        int values[64] = {};
        int count = 0;
        get(values, &count);
        return std::vector<int>(values, values + std::clamp(count, 0, 64));
    };
    m_filePage.alarmTypes = [filter, choices] {
        return choices([filter](int *v, int *n) { filter->GetAlarmTypes(v, n); });
    };
    m_filePage.hourSegments = [filter, choices] {
        return choices([filter](int *v, int *n) { filter->GetHourSegments(v, n); });
    };

    m_pPanelVideo = new CDlgPanelVideo(this);
    m_pPanelVideo->SetMainWindow(this);
    m_pPanelVideo->show();
    // The item chosen in the recording strip turns the preview page to its group's page.
    if (CWndPickerManager *strip = m_pPanelVideo->GetPicker()) {
        // The hook lives only while the strip exists; with no strip a selection leaves the preview
        // page where it is.
        strip->SetSelectionHook([this](int index) { ShowPreviewOf(index); });
    }

    m_pTop = new CDlgTop(this, tsr::TopBarSources::FromSettings(), this);
    m_pTop->show();
    connect(m_pTop, &CDlgTop::configRequested, this, &CTessaroDlg::OnConfig);
    connect(m_pTop, &CDlgTop::userListRequested, this,
            [this] { CDlgUserMgr(GetUserMgr(), this).DoModal(); });

    m_pLoading = new CDlgLoading(this);
    m_pFocusRing = new tsr::FocusRing(this);

    // The side data must exist before the hooks below, since InstallHooks and the map calls go
    // through it.
    m_pSideData = std::make_unique<CTessaroSideData>(this);
    CDlgVideo *video = GetVideo();
    CDlgCurve *curve = m_pPanelVideo->GetCurve();
    SideDataWindows windows;
    windows.video = video;
    // Without a curve page the speed, sensor, IO and template windows stay at their defaults in
    // SideDataWindows.
    if (curve != nullptr) {
        windows.speedCurve = curve->GetSpeedCurve();
        windows.sensor = curve->GetSensor();
        windows.io = curve->GetIO();
        windows.eventTemplate = curve->GetTemplate();
    }
    windows.isVideoPageVisible = [this] { return m_pPanelVideo->isVisible(); };
    // The video page is shown through the title bar's command, so the button state and the page
    // change take the same path as a click.
    windows.showVideoPage = [this] { m_pTop->OnCommand(CDlgTop::kVideoPageId); };
    m_pSideData->SetWindows(windows);

    PlayAreaHooks hooks;
    // The entries assigned after InstallHooks are the ones the play area gets for those fields,
    // whatever InstallHooks put there.
    m_pSideData->InstallHooks(hooks);
    hooks.toggleFullScreen = [this] { ToggleFullScreen(); };
    hooks.groupChosen = [this](int index) {
        if (CWndPickerManager *strip = m_pPanelVideo->GetPicker()) {
            strip->Select(index);
            strip->GetPicker().EnsureVisible(index);
        }
    };
    hooks.isMainWindowMaximised = [this] { return m_bMaximized != FALSE; };
    // The pane menu's settings item; the play area tells this window of an OK itself.
    hooks.openSettings = [this] { return RunConfigDialog(); };
    m_pDlgConvert = new CDlgConvert(this);
    m_pDlgConvert->SetPluginNameSource([this] {
        // The buffer starts zeroed and strnlen stops at its size, so the name is bounded even if
        // GetPluginName fills every byte without a terminator.
        char name[CORVANE_PLUGINNAME_BYTES] = {};
        GetPluginName(name);
        return QByteArray(name, static_cast<qsizetype>(strnlen(name, sizeof name)));
    });
    SetConversionCheck([this] { return m_pDlgConvert->IsConverting() != FALSE; });
    hooks.showConvert = [this, video](const FILEGROUP_ITEM *group) {
        if (group != nullptr) {
            // The group on screen: its picture sizes are known already.
            std::vector<QSize> sizes;
            // Bounded by both the group's count and QUILLON_MAX_CHANNELS; a channel whose picture
            // size is unknown still adds an empty QSize, so each size stays at its channel's
            // index.
            for (int i = 0; i < group->group.nCount && i < QUILLON_MAX_CHANNELS; ++i) {
                int width = 0;
                int height = 0;
                sizes.push_back(video->GetPictureSize(i, &width, &height) ? QSize(width, height)
                                                                          : QSize());
            }
            m_pDlgConvert->SetFileGroup(&group->group, sizes);
        }
        m_pDlgConvert->show();
        m_pDlgConvert->raise();
        m_pDlgConvert->activateWindow();
    };
    // The stored check may be empty (SetConversionCheck takes any function), so it is tested
    // before the call and an empty one reads as not converting.
    hooks.isConverting = [this] { return m_isConverting && m_isConverting(); };
    hooks.openReport = [this, video](const QStringList &pictures) {
        tsr::RunTripReport(this, *video, *m_pSideData, pictures);
    };
    // The hooks are moved into the play area, so everything above must be set before this call.
    video->SetHooks(std::move(hooks));
    video->SetMainWindow(this);
    // The panes' mirror commands need the main window; the panes keep the theme's picture.
    for (int pane = 0; pane < CDlgVideo::kPaneCount; ++pane) {
        if (CWndVideo *wnd = video->GetVideoWnd(pane)) {
            wnd->SetMainWindow(this, nullptr);
        }
    }
    // A double click on the channel timeline plays that moment.
    if (m_filePage.timeline != nullptr) {
        // The timeline's double click seeks the play area directly, not through this window.
        m_filePage.timeline->SetSeekTarget(video);
    }

    VideoPageHooks pageHooks;
    pageHooks.escapeKey = [this] { OnEscapeKey(); };
    pageHooks.mapMoved = [this] { m_pSideData->GetMap().MoveWnd(); };
    m_pPanelVideo->SetHooks(std::move(pageHooks));

    if (CWndFrame *frame = m_pPanelVideo->GetMapFrame()) {
        // The map is created inside the frame's inner native window and moves with it through
        // MoveWnd.
        m_pSideData->CreateMap(frame->GetInnerHwnd());
    }

    // Empty input names show as "IO_n".
    for (int i = 0; i < 12; ++i) {
        if (m_ioName.szName[i][0] == '\0') {
            std::snprintf(m_ioName.szName[i], sizeof m_ioName.szName[i], "IO_%d", i);
        }
    }
    if (curve != nullptr && curve->GetSensor() != nullptr) {
        SYSTEMTIME today{};
        GetLocalTime(&today);
        // The sensor curve starts on today, in step with the selected date the constructor set.
        curve->GetSensor()->SetDay(&today);
    }
    setAcceptDrops(true);
    setMinimumSize(kMinWidth, kMinHeight);
    // The initial size is the one restored to; ShowAndOpen maximises right after.
    resize(1280, 800);
}

void CTessaroDlg::ShowAndOpen()
{
    // Without a window manager nothing maximises the window: it takes the screen's work area.
    if (QScreen *shown = screen()) {
        // The work area is applied first so the window covers the screen even where showMaximized
        // does nothing.
        setGeometry(shown->availableGeometry());
    }
    showMaximized();
    m_bMaximized = TRUE;
    // The file page comes first, at once: a message about what was asked stands over it, not
    // over the video page's strip of empty places, which would look like a recording opened.
    OnShowPage(kFilePage);
    m_pTop->OnCommand(CDlgTop::kFilePageId);
    // A file to open wins over a folder; with neither, the window stays on an empty file page.
    const QString file = GetSetting()->GetOpenFile();
    const QString folder = GetSetting()->GetOpenFolder();
    if (!file.isEmpty()) {
        OpenFile(file);
    } else if (!folder.isEmpty()) {
        OpenFolder(folder);
    }
}

// Shared by the title bar's settings item and the play area's pane menu; true only for OK without
// a restart, meaning the caller should apply the new settings now.
bool CTessaroDlg::RunConfigDialog()
{
    CDlgVideo *video = GetVideo();
    CConfigDlg dlg(this, video, video->GetGroupList(), this);
    // A language or map type change closes this window for the restart; other settings apply
    // at once.
    return dlg.DoModal() == IDOK && !dlg.RestartRequested();
}

void CTessaroDlg::OnConfig()
{
    if (RunConfigDialog()) {
        OnSettingsChanged();
    }
}

// Named commands come first; any other command whose slot is non-negative is a channel file
// deletion, and the rest are ignored.
void CTessaroDlg::OnCommand(WPARAM command)
{
    if (command == kCmdFileOpen) {
        OnFileOpen();
    } else if (command == kCmdFindFile) {
        OnFindFile();
    } else if (command == kCmdRemoveGroup) {
        RemoveGroup();
    } else if (command == kCmdDeleteGroupFiles) {
        DeleteGroupFiles();
    } else if (SlotOfCommand(command) >= 0) {
        DeleteChannelFile(command);
    }
}

// Names 0-7 are "I/O_1" to "I/O_8", names 8-11 the four event texts; an empty language text falls
// back to "IO_" and its 0-based index, e.g. an empty 10026 makes names[10] "IO_10".
void CTessaroDlg::OnFindFile()
{
    // The names of inputs 1 to 8 and of the four alarm events, and their check flags; the
    // chosen day folder is searched and its groups of the range and events are listed.
    std::array<QString, 12> names;
    for (int i = 0; i < 8; ++i) {
        names[static_cast<std::size_t>(i)] = QStringLiteral("I/O_%1").arg(i + 1);
    }
    const int events[] = {10024, 10025, 10026, 10038};
    for (int i = 0; i < 4; ++i) {
        names[static_cast<std::size_t>(8 + i)] = LangText(events[i]);
    }
    for (int i = 0; i < 12; ++i) {
        if (names[static_cast<std::size_t>(i)].isEmpty()) {
            names[static_cast<std::size_t>(i)] = QStringLiteral("IO_%1").arg(i);
        }
    }
    const QDate today = QDate::currentDate();
    CDlgSearchFile dlg(this);
    dlg.SetTimeRange(QDateTime(today, QTime(0, 0, 0)), QDateTime(today, QTime(23, 59, 59)));
    dlg.SetIONames(names, m_ioChecks);
    // A day folder opened alone: its reader lists its groups but reports no day below it. Its
    // days are then those of its groups, each found in the folder itself.
    const QString openFolder = tsr::SearchDriveFolder(m_strWholeFolder);
    // The folder and its days are copied into the lambda so the dialog's day source does not
    // depend on this window's members changing while it runs.
    const std::vector<QDate> openFolderDays = m_openFolderDays;
    dlg.SetDaySource([openFolder, openFolderDays](const QString &drive) {
        std::vector<tsr::SearchDay> days = tsr::ReaderDays(drive);
        // The open folder's own days are added only when the reader finds none and the drive
        // resolves to the same folder as the open card.
        if (days.empty() && !openFolder.isEmpty() && tsr::SearchDriveFolder(drive) == openFolder) {
            for (const QDate &date : openFolderDays) {
                days.push_back({date, openFolder});
            }
        }
        return days;
    });
    // The drive last chosen for a find while this card is open, else the open card's folder.
    const bool sameCard = m_strFindDriveCard == m_strWholeFolder && !m_strFindDrive.isEmpty();
    dlg.SetDriveText(sameCard ? m_strFindDrive : m_strWholeFolder);
    if (dlg.DoModal() != IDOK) {
        return;
    }
    // The drive and its card are stored before the folder check, so a drive without day folders is
    // still offered on the next find for this card.
    m_strFindDrive = dlg.GetDriveText();
    m_strFindDriveCard = m_strWholeFolder;
    const tsr::FileSearchChoice choice = dlg.GetChoice();
    // Bounded by both arrays, so a shorter flag list leaves the remaining checks unchanged; each
    // flag is saved to the settings at once.
    for (std::size_t i = 0; i < m_ioChecks.size() && i < choice.ioFlags.size(); ++i) {
        m_ioChecks[i] = choice.ioFlags[i];
        GetSetting()->SetCheakStat(static_cast<int>(i) + 1, choice.ioFlags[i]);
    }
    if (choice.folder.isEmpty()) {
        // The drive holds no day folder.
        tsr::MessageText(this, LangText(11138), LangText(10005), MB_OK);
        return;
    }
    // The search uses the chosen folder, the chosen time range with the input flags, and the drive
    // folder of the combo's current text.
    FindRecordings(choice.folder, FindFilter(choice.from, choice.to, choice.ioFlags),
                   tsr::SearchDriveFolder(dlg.GetDriveCombo()->currentText()));
}

void CTessaroDlg::SetConversionCheck(std::function<bool()> isConverting)
{
    m_isConverting = std::move(isConverting);
}

// Work is stopped before anything is replaced, since the preview worker reads the preview page and
// the timeline being swapped.
void CTessaroDlg::SetFilePageWindows(const FilePageWindows &windows)
{
    // The preview worker reads the preview page and the timeline.
    StopWork();
    // What is not given stays as it is.
    FilePageWindows next = windows;
    // A null pointer or empty function in the given windows means keep the current one; the page
    // and preview fall back to the members when m_filePage has none yet.
    auto keep = [](auto &member, const auto &current) {
        if (!member) {
            member = current;
        }
    };
    keep(next.page, m_filePage.page ? m_filePage.page : m_pFilePage);
    keep(next.preview, m_filePage.preview ? m_filePage.preview : m_pPreview);
    keep(next.calendar, m_filePage.calendar);
    keep(next.timeline, m_filePage.timeline);
    keep(next.enableControls, m_filePage.enableControls);
    keep(next.setEventNames, m_filePage.setEventNames);
    keep(next.alarmTypes, m_filePage.alarmTypes);
    keep(next.hourSegments, m_filePage.hourSegments);
    keep(next.folder, m_filePage.folder);
    keep(next.folderSearched, m_filePage.folderSearched);
    keep(next.fillFileList, m_filePage.fillFileList);
    keep(next.channelsReadyTarget, m_filePage.channelsReadyTarget);
    // The new page is reparented here and takes over the old one's visibility; the old page is
    // only hidden, not deleted.
    if (next.page != m_pFilePage) {
        next.page->setParent(this);
        next.page->setVisible(m_pFilePage->isVisible());
        m_pFilePage->hide();
        m_pFilePage = next.page;
    }
    m_pPreview = next.preview;
    // The preview always gets the main window and plugin name again, even when it did not change.
    m_pPreview->SetMainWindow(this);
    m_pPreview->SetPluginName(m_szPluginName);
    if (next.timeline != nullptr) {
        next.timeline->SetSeekTarget(GetVideo());
    }
    if (next.calendar != nullptr) {
        next.calendar->SetMainWindow(this);
        next.calendar->SetLoadingCheck([this] { return IsLoadingShown() != FALSE; });
    }
    m_filePage = next;
    // The layout runs last so a new page gets the page geometry at once.
    RecalcLayout();
}

CDlgVideo *CTessaroDlg::GetVideo() const
{
    return m_pPanelVideo->GetVideo();
}

BOOL CTessaroDlg::IsLoadingShown() const
{
    // FALSE while no loading dialog exists.
    return m_pLoading != nullptr && m_pLoading->IsVisible();
}

void CTessaroDlg::ShowLoading(bool show)
{
    if (m_pLoading == nullptr) {
        return;
    }
    if (show) {
        m_pLoading->Show();
    } else {
        m_pLoading->Hide();
    }
}

void CTessaroDlg::SetFilePageEnabled(bool enable)
{
    m_bFilePageEnabled = enable ? TRUE : FALSE;
    if (m_filePage.enableControls) {
        m_filePage.enableControls(enable);
    }
}

void CTessaroDlg::GetSelDate(int *year, int *month, int *day) const
{
    if (m_filePage.calendar != nullptr) {
        // The calendar's selection wins over the stored fields, which only serve before a calendar
        // exists.
        m_filePage.calendar->GetSelDate(year, month, day);
        return;
    }
    *year = m_nSelYear;
    *month = m_nSelMonth;
    *day = m_nSelDay;
}

void CTessaroDlg::SetSelDate(int year, int month, int day)
{
    // The fields are stored even with a calendar, so the fallback keeps the last date set.
    m_nSelYear = year;
    m_nSelMonth = month;
    m_nSelDay = day;
    if (m_filePage.calendar != nullptr) {
        m_filePage.calendar->SelectDate(year, month, day);
    }
}

// ---- Layout, pages and painting -------------------------------------------------------------

void CTessaroDlg::ToggleFullScreen()
{
    // Full screen here is a layout of the page, not a window state; RecalcLayout hides the title
    // bar.
    m_bFullScreen = m_bFullScreen ? FALSE : TRUE;
    RecalcLayout();
}

void CTessaroDlg::OnEscapeKey()
{
    // Escape first leaves full screen; only out of full screen does it close, which asks through
    // closeEvent.
    if (m_bFullScreen) {
        m_bFullScreen = FALSE;
        RecalcLayout();
        return;
    }
    close();
}

void CTessaroDlg::RecalcLayout()
{
    // Nothing to lay out until the title bar exists; resizes before that are ignored.
    if (m_pTop == nullptr) {
        return;
    }
    // One pixel is left on each side as the window's border; a window too small for any inner area
    // is not laid out.
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    if (inner.isEmpty()) {
        return;
    }
    // In full screen the video page covers the whole inner area and draws no title line around
    // page buttons.
    if (m_bFullScreen) {
        m_pTop->hide();
        m_pPanelVideo->SetFullScreen(TRUE);
        m_pPanelVideo->setGeometry(inner);
        m_pPanelVideo->SetTitleButtonRects({}, {});
    } else {
        m_pTop->show();
        m_pPanelVideo->SetFullScreen(FALSE);
        m_pTop->setGeometry(inner.left(), inner.top(), inner.width(), kTitleHeight);
        // Both pages share one rectangle below the title band and visibility decides which shows;
        // the page ends one pixel above the bottom, so with a window 800 high its last row is 798.
        const QRect page(inner.left(), kTitleHeight, inner.width(), height() - 1 - kTitleHeight);
        m_pFilePage->setGeometry(page);
        m_pPanelVideo->setGeometry(page);
        // The page draws the line under the title bar around the page buttons.
        auto buttonRect = [this](int id) {
            QWidget *button = m_pTop->GetButton(id);
            if (button == nullptr) {
                return QRect();
            }
            // Button positions are moved from the title bar's coordinates into the video page's,
            // which draws around them.
            return button->geometry().translated(m_pTop->pos() - m_pPanelVideo->pos());
        };
        m_pPanelVideo->SetTitleButtonRects(buttonRect(CDlgTop::kFilePageId),
                                           buttonRect(CDlgTop::kVideoPageId));
        m_pSideData->GetMap().MoveWnd();
        SetRoundRgn(this, 0, 0, width() + 1, height() + 1, 6, 6);
    }
}

void CTessaroDlg::OnShowPage(WPARAM page)
{
    // Only the two page values are handled; any other value changes nothing.
    if (page != kFilePage && page != kVideoPage) {
        return;
    }
    const bool file = page == kFilePage;
    QWidget *shown = file ? m_pFilePage : static_cast<QWidget *>(m_pPanelVideo);
    QWidget *hidden = file ? static_cast<QWidget *>(m_pPanelVideo) : m_pFilePage;
    // The keyboard in the page about to hide (a preview cell or the file list whose Return plays
    // a group) goes on where the user continues in the page shown, rather than wherever the
    // hiding would pass it on to.
    QWidget *before = QApplication::focusWidget();
    // Checked before the visibility change, since hiding the page moves the focus away from it.
    const bool fromHidden =
            before != nullptr && hidden->isVisible() && hidden->isAncestorOf(before);
    m_pFilePage->setVisible(file);
    m_pPanelVideo->setVisible(!file);
    // The title bar numbers the pages 0 for files and 1 for video.
    m_pTop->SetPage(file ? 0 : 1);
    QWidget *focus = QApplication::focusWidget();
    if (fromHidden) {
        FocusPage(file);
    } else if (focus == nullptr || !focus->isVisible()) {
        // A field of the page just hidden keeps no keyboard focus: the play keys would count as
        // typing into it.
        shown->setFocus();
    }
    update();
}

void CTessaroDlg::FocusPage(bool file)
{
    // On the file page the selected preview cell takes the keyboard when shown, otherwise the page
    // itself.
    if (file) {
        CDlgPreview *preview = GetPreview();
        CWndPreview *cell =
                preview != nullptr ? preview->GetCell(preview->GetSelectedCell()) : nullptr;
        if (cell != nullptr && cell->isVisible()) {
            cell->setFocus(Qt::OtherFocusReason);
            return;
        }
        m_pFilePage->setFocus();
        return;
    }
    CDlgVideo *video = GetVideo();
    // On the video page the control bar takes the focus if it accepts it; otherwise the page does.
    if (video == nullptr || video->CtrlBar() == nullptr || !video->CtrlBar()->TakeFocus()) {
        m_pPanelVideo->setFocus();
    }
}

void CTessaroDlg::OnSettingsChanged()
{
    // Layout settings first, so RecalcLayout places the page with them.
    m_pPanelVideo->ApplyLayoutSettings();
    RecalcLayout();
    CDlgVideo *video = GetVideo();
    video->ShowDriverOSD();
    video->ShowPlateOSD();
    video->ApplyMinPlayRate();
}

void CTessaroDlg::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole rectangle is filled each time, as WA_OpaquePaintEvent promises.
    painter.fillRect(rect(), tsr::ColorFromRef(kBackColour));
}

void CTessaroDlg::resizeEvent(QResizeEvent *event)
{
    tsr::PortWidget::resizeEvent(event);
    RecalcLayout();
}

void CTessaroDlg::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // m_bMaximized follows the real state; only a change from maximised to a normal, not
        // minimised, state repaints the title bar and curve page.
        const bool wasMaximised = m_bMaximized != FALSE;
        m_bMaximized = isMaximized() ? TRUE : FALSE;
        RecalcLayout();
        if (wasMaximised && !m_bMaximized && !isMinimized()) {
            // A restore repaints the title bar and the curve page in full.
            m_pTop->update();
            if (CDlgCurve *curve = m_pPanelVideo->GetCurve()) {
                curve->update();
            }
        }
    }
    tsr::PortWidget::changeEvent(event);
}

void CTessaroDlg::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        OnEscapeKey();
        return;
    // Return, Enter and F1 are accepted and go no further than this window.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F1:
        event->accept();
        return;
    default:
        tsr::PortWidget::keyPressEvent(event);
    }
}

// Any part of the client area that no child covers drags the window.
void CTessaroDlg::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        tsr::PortWidget::mousePressEvent(event);
        return;
    }
    // The window system's move is used when it accepts; otherwise the window follows the mouse by
    // hand.
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        return;
    }
    m_bDragging = true;
    m_ptDragLast = event->globalPosition().toPoint();
}

void CTessaroDlg::mouseMoveEvent(QMouseEvent *event)
{
    // A maximised window is not moved; each move shifts by the distance since the last point.
    if (m_bDragging && !isMaximized()) {
        const QPoint now = event->globalPosition().toPoint();
        move(pos() + now - m_ptDragLast);
        m_ptDragLast = now;
    }
}

void CTessaroDlg::mouseReleaseEvent(QMouseEvent *)
{
    m_bDragging = false;
}

// ---- Messages -------------------------------------------------------------------------------

bool CTessaroDlg::event(QEvent *event)
{
    // Message events are handled here and consumed, so the base class never sees them.
    if (event->type() == tsr::UiMessageEvent::EventType()) {
        const auto *m = static_cast<tsr::UiMessageEvent *>(event);
        HandleMessage(m->message(), m->wParam(), m->lParam());
        return true;
    }
    return tsr::PortWidget::event(event);
}

void CTessaroDlg::onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    HandleMessage(message, wParam, lParam);
    // Posted messages are handled here, then passed on to the base class as well.
    tsr::PortWidget::onPostedMessage(message, wParam, lParam);
}

void CTessaroDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // After OnDestroy no message starts playback, a search or a page change.
    if (m_bDestroyed) {
        return;
    }
    switch (message) {
    case UM_SHOW_PAGE:
        OnShowPage(wParam);
        break;
    case UM_FILELIST_NOTIFY:
        if (wParam == kFileListDoubleClick) {
            PlayGroup(static_cast<int>(lParam));
        }
        break;
    case UM_LIST_COMMAND:
        if (wParam == kFolderChosen && m_filePage.folder) {
            OpenFolder(m_filePage.folder());
        } else if (wParam == kRemoveGroup) {
            OnRemoveGroup(lParam);
        }
        break;
    case UM_PLAY_GROUP:
        if (wParam == kPlayFromPreview) {
            PlayGroup(static_cast<int>(lParam));
        }
        break;
    case UM_PICKER_PLAY:
        PlayGroup(static_cast<int>(wParam));
        break;
    case UM_SEARCH_DONE:
        // Only the latest search's id counts; results of an earlier, superseded search are
        // dropped.
        if (static_cast<std::uint32_t>(wParam) == m_nSearchId) {
            m_bSearchPending = false;
            FillGroupLists(TRUE);
            OnEmptyDay();
            OnLongPathSkipped();
        }
        break;
    case UM_STOP_WORK:
        StopWork();
        break;
    case UM_EVENTS_READY:
        OnEventsReady(static_cast<std::uint32_t>(wParam));
        break;
    case UM_PICKER_REFRESH:
        m_pPanelVideo->LoadPicker();
        break;
    case UM_PREVIEW_DONE:
        OnPreviewDone(wParam);
        break;
    case UM_PREVIEW_REFRESH:
        m_pPanelVideo->LoadPicker();
        // The strip is reloaded first, then a preview done message with 0 is posted to finish the
        // refresh after it.
        PostMessage(hwnd(), UM_PREVIEW_DONE, 0, 0);
        break;
    case UM_DATE_PICKED:
        if (wParam == kDatePicked) {
            OnDatePicked();
        }
        break;
    case UM_SEARCH_FINISHED:
        OnSearchFinished(static_cast<std::uint32_t>(wParam));
        break;
    case UM_SETTINGS_CHANGED:
        OnSettingsChanged();
        break;
    case kWmCommand:
        OnCommand(wParam);
        break;
    case UM_GROUP_MENU:
        ShowGroupMenu(static_cast<int>(wParam));
        break;
    case UM_DELETE_CHANNEL_FILE: {
        // The play area stopped the group it plays and names it by its index in its list.
        if (TakeRightClickedGroup(lParam)) {
            DeleteChannelFile(wParam);
        }
        break;
    }
    default:
        break;
    }
}

// ---- Drops ----------------------------------------------------------------------------------

void CTessaroDlg::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags carrying addresses are accepted; others are refused.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void CTessaroDlg::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first address is used, and only a local one.
    if (urls.isEmpty() || !urls.front().isLocalFile()) {
        return;
    }
    event->acceptProposedAction();
    activateWindow();
    // The path's bytes as the address carries them (toLocalFile would replace those that are
    // not UTF-8).
    OnDrop(tsr::PathFromBytes(
            QByteArray::fromPercentEncoding(urls.front().path(QUrl::FullyEncoded).toLatin1())));
}

void CTessaroDlg::OnDrop(const QString &path)
{
    // An empty path is ignored; a folder opens as a folder, anything else as a file.
    if (path.isEmpty()) {
        return;
    }
    if (tsr::IsFolder(path)) {
        OpenFolder(path);
    } else {
        OpenFile(path);
    }
}

// ---- Exit -----------------------------------------------------------------------------------

bool CTessaroDlg::OnCancel()
{
    // While a question is showing, another close is refused rather than asking twice.
    if (m_bAsking) {
        return false;
    }
    m_bAsking = true;
    bool close = true;
    if (GetVideo()->IsConverting()) {
        close = tsr::MessageText(this, LangText(11083), {}, MB_OKCANCEL) == IDOK;
    }
    CSetting *settings = GetSetting();
    // A conversion in progress asks first; if the user goes on, a second question follows unless
    // the settings hand over, restart, or the window is minimised.
    if (close && !settings->m_bHandOver && !settings->m_bRestart && !isMinimized()) {
        close = tsr::MessageText(this, LangText(11113), {}, MB_OKCANCEL) == IDOK;
    }
    m_bAsking = false;
    return close;
}

void CTessaroDlg::closeEvent(QCloseEvent *event)
{
    // After OnDestroy the close is accepted without a question, e.g. after CloseWithoutQuestion.
    if (m_bDestroyed) {
        event->accept();
        return;
    }
    if (!OnCancel()) {
        event->ignore();
        return;
    }
    OnDestroy();
    event->accept();
    // finished is emitted only after the teardown, so its receivers see a stopped window.
    emit finished();
}

void CTessaroDlg::CloseWithoutQuestion()
{
    if (m_bDestroyed) {
        return;
    }
    // Open dialogs are closed before the teardown, and no question is asked.
    tsr::CloseOpenDialogs();
    OnDestroy();
    hide();
    emit finished();
}

void CTessaroDlg::OnDestroy()
{
    // Runs once: both the close paths and the destructor call it.
    if (m_bDestroyed) {
        return;
    }
    m_bDestroyed = true;
    // Searches and work stop before playback stops and the map is freed, so no worker is still
    // using them.
    StopSearch();
    StopWork();
    GetVideo()->StopPlay();
    m_pSideData->GetMap().FreeMap();
    // The vehicle's last position, which playback writes only every few seconds.
    GetSetting()->SaveMapPosition();
    for (int i = 0; i < static_cast<int>(m_ioChecks.size()); ++i) {
        GetSetting()->SetCheakStat(i + 1, m_ioChecks[static_cast<std::size_t>(i)]);
    }
    if (m_pLoading != nullptr) {
        m_pLoading->Hide();
    }
}
