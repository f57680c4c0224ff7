// The main window: the title bar, the file page and the video page, and the road from a chosen
// folder to a playing group. A search runs on a worker that only collects the plug-in's records
// into its own lists and posts them; the user-interface thread takes them over, fills the play
// area, the preview page, the recording strip and the channel timeline, and runs the preview
// worker. Play requests of those windows go to the play area. User-interface thread unless a
// member says otherwise.
#pragma once

#include "CTessaroSideData.h"
#include "CThreadBase.h"
#include "PortWidget.h"
#include "corvane.h"
#include "group_filter.h"
#include "play_list_records.h"
#include "quillon.h"

#include <QDateTime>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CDlgConvert;
class CDlgLoading;
class CDlgPanelVideo;
class CDlgPreview;
class CDlgTop;
class CDlgVideo;
class CWndCalendar;
class CWndChannelRecord;
class QWidget;

namespace tsr {
class FocusRing;
} // namespace tsr

// What the file page gives the main window. Every member is optional: without a calendar the
// main window keeps its own selected day, and an unset function is skipped.
struct FilePageWindows {
    QWidget *page = nullptr;
    CDlgPreview *preview = nullptr;
    CWndCalendar *calendar = nullptr;
    CWndChannelRecord *timeline = nullptr;
    // The filter buttons of the page.
    std::function<void(bool enable)> enableControls;
    // The names of the alarm types found in the folder, by event code.
    std::function<void(const std::map<int, QString> &names)> setEventNames;
    // The chosen alarm types and hours (see tsr::GroupFilterInputs).
    std::function<std::vector<int>()> alarmTypes;
    std::function<std::vector<int>()> hourSegments;
    // The file list page's rows: one per group of the list the play area plays.
    std::function<void(const std::vector<FILEGROUP_ITEM> *groups)> fillFileList;
    // The folder chosen in the page (UM_LIST_COMMAND 1027).
    std::function<QString()> folder;
    // Told when a whole search ended: whether the folder held recordings. A folder without any
    // leaves the page's folder choice as it was before.
    std::function<void(bool found)> folderSearched;
    // Told when the channel timeline has loaded its groups (UM_CHANNELS_READY); may be null.
    QPointer<QObject> channelsReadyTarget;
};

class CTessaroDlg : public tsr::PortWidget {
    Q_OBJECT

public:
    static constexpr int kTitleHeight = 60;
    // The smallest window in which every control stays whole and its texts apart: the control
    // bar's times side by side under four panes beside the map, the filter panel's rows of
    // buttons, and the channel timeline's rows, each as high as its label.
    static constexpr int kMinWidth = 1240;
    static constexpr int kMinHeight = 740;
    static constexpr WPARAM kFilePage = 1113;
    static constexpr WPARAM kVideoPage = 1114;
    static constexpr WPARAM kFileListDoubleClick = 1021;
    static constexpr WPARAM kPlayFromPreview = 1002;
    static constexpr WPARAM kDatePicked = 1026;
    static constexpr WPARAM kFolderChosen = 1027;
    static constexpr WPARAM kRemoveGroup = 1032;
    // Commands (the window message of menu commands and the file list's buttons).
    static constexpr UINT kWmCommand = 0x0111;
    static constexpr WPARAM kCmdFileOpen = 57601;
    static constexpr WPARAM kCmdFindFile = 32776;
    // The group menu: remove the group from the list, delete all its files, delete the file of
    // one slot. Slots 0 to 8 take kCmdDeleteFileFirst + slot (the ids of the pane menu's item for
    // the same file), slots 9 to 15 kCmdDeleteFileMoreFirst + slot - 9, so that no item of a
    // large group carries the id of another command.
    static constexpr WPARAM kCmdRemoveGroup = 32799;
    static constexpr WPARAM kCmdDeleteGroupFiles = 32798;
    static constexpr WPARAM kCmdDeleteFileFirst = 32789;
    static constexpr WPARAM kCmdDeleteFileLast = 32797;
    static constexpr WPARAM kCmdDeleteFileMoreFirst = 32800;
    static constexpr COLORREF kBackColour = 0x7F7F7F;
    // "No recording was found in %1." (the folder).
    static constexpr int kNoRecordingText = 20800;
    // Nothing found, and a folder or file in the searched folder may not be read: names both.
    static constexpr int kNoPermissionText = 20974;
    // The plug-in whose folders the sibling player takes.
    static constexpr const char *kSiblingPlugin = "libquillon_talus.so";

    // Builds the title bar, both pages (the file page area shows the preview page until a file
    // page is given), the loading popup and the map in the video page's map frame.
    explicit CTessaroDlg(QWidget *parent = nullptr);
    ~CTessaroDlg() override;

    // Shows the window maximised and opens the command line's file or folder of the settings.
    void ShowAndOpen();

    // Whether a conversion runs (the conversion window answers); unset: none runs.
    void SetConversionCheck(std::function<bool()> isConverting);

    // Replaces the given windows and functions of the file page (the main window makes its own
    // file page; tests put choices of their own in); members not given stay as they are.
    void SetFilePageWindows(const FilePageWindows &windows);

    const FilePageWindows &GetFilePageWindows() const { return m_filePage; }

    // ---- The search road ---------------------------------------------------------------------
    // Stops the running search (its results are dropped), the previews and the playback, and
    // searches the folder on the worker: whole = the folder holds day folders; otherwise it is
    // one day's folder and the day list is kept. 1 when the worker started, 0 otherwise.
    int StartSearch(const QString &folder, BOOL whole);
    // A folder the user chose (the folder browser, the file page, a drop, the command line):
    // kept as the last folder, ending in '/', and searched whole. As StartSearch.
    int OpenFolder(QString folder);
    // Opens one recording: its folder is searched and the file plays once the lists are ready.
    void OpenFile(const QString &path);
    // Lets the user pick a folder and searches it.
    void OnFileOpen();
    // Copies the 48-byte plug-in name of the folder.
    void GetPluginName(char *buffer) const;

    // ---- The play list -------------------------------------------------------------------------
    void FillGroupLists(BOOL all);
    void StopWork();
    // The filter of FillGroupLists(FALSE): the selected day and the file page's choices.
    tsr::GroupFilterInputs GetFilterInputs() const;

    // ---- The group menu -----------------------------------------------------------------------
    // The command of the file item of a slot, and the slot of a command (-1 when it is none).
    static WPARAM FileCommand(int slot);
    static int SlotOfCommand(WPARAM command);
    // Opens the group menu at the cursor for the group at index of the play area's list (the
    // list the preview page and the recording strip show); an index past its end is ignored.
    void ShowGroupMenu(int index);

    // The group menu while it is open (null otherwise).
    QMenu *GetGroupMenu() const { return m_pGroupMenu; }

    // The group menu's commands on the right-clicked group: removal from the list, deletion of
    // all its files or of the file of one slot (the command's).
    void RemoveGroup();
    void DeleteGroupFiles();
    void DeleteChannelFile(WPARAM command);

    // The folder of the last whole search that found recordings (empty before one did): the
    // folder the program searches again when it restarts.
    const QString &GetShownFolder() const { return m_strWholeFolder; }

    // The folder whose search gave the play list: no file outside it is ever deleted.
    const QString &GetListFolder() const { return m_strListFolder; }

    // ---- Finding recordings ---------------------------------------------------------------------
    // The filter of a find: the groups that start in the range and, when some but not all event
    // types are chosen, have an event of a chosen type. flags: the find-file dialog's check flags
    // of inputs 1 to 8 and of the emergency, over-speed, collision and motion events.
    static tsr::GroupFilterInputs FindFilter(const QDateTime &from, const QDateTime &to,
                                             const std::vector<int> &flags);
    // Searches the folder and shows the groups of its lists that pass the filter. card: the
    // folder the day folder was chosen on; when the day is not one of the card shown, the
    // calendar then marks the days of that card.
    void FindRecordings(const QString &folder, const tsr::GroupFilterInputs &filter,
                        const QString &card = {});

    // ---- Window --------------------------------------------------------------------------------
    BOOL IsLoadingShown() const;

    BOOL IsMaximized() const { return m_bMaximized; }

    const QImage &GetBackgroundImage() const { return m_imgBackground; }

    void ToggleFullScreen();
    void OnEscapeKey();
    void RecalcLayout();
    // The exit questions; true when the window may close.
    bool OnCancel();
    // Closes as the close button does once its questions are answered, without asking: the
    // session ends the program (a signal). Open dialogs, message boxes and menus are closed first.
    void CloseWithoutQuestion();

    BOOL IsFullScreen() const { return m_bFullScreen; }

    // ---- For the windows around it and for tests ----------------------------------------------
    CDlgPanelVideo *GetPanelVideo() const { return m_pPanelVideo; }

    CDlgVideo *GetVideo() const;

    CDlgTop *GetTop() const { return m_pTop; }

    // The ring around the control that has the keyboard focus.
    tsr::FocusRing *GetFocusRing() const { return m_pFocusRing; }

    CDlgLoading *GetLoading() const { return m_pLoading; }

    CDlgPreview *GetPreview() const { return m_pPreview; }

    QWidget *GetFilePage() const { return m_pFilePage; }

    CTessaroSideData &GetSideData() { return *m_pSideData; }

    const std::vector<FILEGROUP_ITEM> &GetPlayList() const { return m_playList; }

    const std::vector<QUILLON_DAYINFO> &GetDayList() const { return m_dayList; }

    const std::vector<QUILLON_EVENTINFO> &GetEventList() const { return m_eventList; }

    const std::map<int, QString> &GetEventNames() const { return m_eventNames; }

    const QUILLON_IONAME &GetIoName() const { return m_ioName; }

    // The day the lists show (the calendar's when there is one).
    void GetSelDate(int *year, int *month, int *day) const;
    void SetSelDate(int year, int month, int day);

    std::uint32_t GetSearchId() const { return m_nSearchId; }

    bool IsSearchRunning() const { return m_searchThread.IsRunning(); }

    bool IsPreviewRunning() const { return m_previewThread.IsRunning(); }

    BOOL IsFilePageEnabled() const { return m_bFilePageEnabled; }

    const QString &GetAskedFile() const { return m_strAskedFile; }

    // Whether the orderly shut-down has run (every worker stopped, the map freed).
    bool IsDestroyed() const { return m_bDestroyed; }

signals:
    // The window closed after the orderly shut-down: the program ends.
    void finished();

protected:
    void onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // One search: what the worker was asked and what it found. The worker writes the result
    // members only; the user-interface thread reads them after joining the worker.
    struct SearchJob {
        std::uint32_t id = 0;
        QString folder;
        bool whole = true;
        CThreadBase *worker = nullptr;
        HWND window = nullptr;
        int checkResult = 1;
        // A day folder that could not be read (gone with its card, or no access).
        bool unreadable = false;
        // The searched folder, or the first recording in it, whose path is too long to open.
        QString longPath;
        // A search that found nothing: the first folder or file below the searched folder that
        // the user may not read (empty when every one could be read).
        QString deniedPath;
        CORVANE_PLUGINNAME pluginName{};
        QUILLON_TERMINALINFO terminal{};
        QUILLON_IONAME ioName{};
        // A whole search: the folder's days. A find on another card: that card's days.
        std::vector<QUILLON_DAYINFO> days;
        // A find on another card than the one shown: the card whose days are searched too.
        QString cardFolder;
        std::vector<FILEGROUP_ITEM> groups;
        std::vector<QUILLON_EVENTINFO> events;
    };

    void OnInitDialog();
    void HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnShowPage(WPARAM page);
    // The keyboard to where the user continues in the page: the selected preview cell, or the
    // play area's control bar.
    void FocusPage(bool file);
    void OnSettingsChanged();
    // The configuration dialog, modal; true when it closed with OK and no restart follows.
    bool RunConfigDialog();
    // The title bar's settings command: the configuration dialog, then its settings applied.
    void OnConfig();
    // Commands of the file list's buttons: the folder browser and the find-file dialog.
    void OnCommand(WPARAM command);
    void OnFindFile();
    void OnDestroy();
    void SetFilePageEnabled(bool enable);
    void ShowLoading(bool show);

    // Search road.
    static int STDCALL SearchThreadProc(void *argument);
    static void DoOpenFolder(SearchJob &job);
    static void STDCALL SearchDayCallBack(QUILLON_DAYINFO *day, void *user);
    static int STDCALL SearchFileCallBack(QUILLON_FILEGROUP *group, void *user);
    // On the search worker, for a find on another card: that card's days into the job.
    static void SearchCardDays(SearchJob &job);
    static void STDCALL SearchEventCallBack(QUILLON_EVENTINFO *event, void *user);
    void StopSearch();
    void OnSearchFinished(std::uint32_t id);
    // After the lists of a day that gave no group (its folder could not be read, or held no
    // recording) were emptied: the strip and the timeline of the day before go too, and the user
    // is told.
    void OnEmptyDay();
    // After a find: the calendar marks the days of the card it searched (cardDays; when none
    // were found there, the days of the groups it found) and selects the first found day.
    void ShowFoundDays(std::vector<QUILLON_DAYINFO> cardDays);
    // The folder is one of the days of the card shown.
    bool IsShownCardDay(const QString &folder) const;
    void ShowEventDay(int year, int month, int day);
    // After the lists of a search that left out recordings whose path is too long to open: the
    // user is told which.
    void OnLongPathSkipped();
    void HandOver(const QString &folder);
    // After a search that found nothing: the lists and the page stay as they were before it.
    void KeepListsShown();
    // The file asked to be opened joins the groups found as a group of its own when the search
    // put it in none (its reader takes a second file of the same channel and start for a copy
    // of the first; the program's own output folder holds such files). False, with the user
    // told and the file forgotten, when the search's reader does not open it.
    bool ListAskedFile(std::vector<FILEGROUP_ITEM> &groups, const char *pluginName);
    // The user is told that the file asked to be opened cannot be played.
    void TellAskedFileUnplayable(const QString &path);
    void SelectDayGroups(std::uint32_t id);
    void PostListsReady(std::uint32_t id);
    void OnDatePicked();
    void OnEventsReady(std::uint32_t id);
    void OnDrop(const QString &path);

    // Play list.
    static int STDCALL PreviewThreadProc(void *argument);
    void DoPreview();
    void OnPreviewDone(WPARAM serial);
    void OnRemoveGroup(LPARAM index);
    // The strip and the timeline, which keep the last list that was not empty, take the play
    // area's empty list: no item of a group that is gone stays.
    void ClearStripAndTimeline();
    // Takes the group at index of the play area's list as the right-clicked one; false (and
    // nothing taken) for an index past the list.
    bool TakeRightClickedGroup(LPARAM index);
    // The index of the right-clicked group in the main play list (-1 when it is gone).
    int FindRightClickedGroup() const;
    // Deletes the files of the right-clicked group (all when slot < 0) after the question.
    void DeleteFiles(int slot);
    void PlayGroup(int index);
    // The preview page shows the page of the group at index of the play area's list (the
    // recording strip's choice); while previews are made the choice waits for their end.
    void ShowPreviewOf(int index);
    void ShowPendingPreview();
    // Hands the list to the play area and fills the previews, the strip and the timeline.
    void FillGroupListsWith(std::vector<FILEGROUP_ITEM> list);

    CDlgTop *m_pTop = nullptr;
    QWidget *m_pFilePage = nullptr;
    CDlgPreview *m_pPreview = nullptr;
    CDlgPanelVideo *m_pPanelVideo = nullptr;
    CDlgLoading *m_pLoading = nullptr;
    tsr::FocusRing *m_pFocusRing = nullptr;
    FilePageWindows m_filePage;
    std::function<bool()> m_isConverting;
    // The conversion window, made once, hidden until the play area asks for it.
    CDlgConvert *m_pDlgConvert = nullptr;
    std::unique_ptr<CTessaroSideData> m_pSideData;
    QImage m_imgBackground;
    std::array<int, 12> m_ioChecks{};

    BOOL m_bMaximized = TRUE;
    BOOL m_bFullScreen = FALSE;
    BOOL m_bFilePageEnabled = TRUE;
    bool m_bAsking = false;
    bool m_bDestroyed = false;
    bool m_bDragging = false;
    QPoint m_ptDragLast;

    // The selected day while no calendar is given.
    int m_nSelYear = 0;
    int m_nSelMonth = 0;
    int m_nSelDay = 0;

    QString m_strFolder;
    BOOL m_bWhole = TRUE;
    CORVANE_PLUGINNAME m_szPluginName{};
    QUILLON_TERMINALINFO m_terminalInfo{};
    QUILLON_IONAME m_ioName{};
    std::vector<FILEGROUP_ITEM> m_playList;
    std::vector<QUILLON_EVENTINFO> m_eventList;
    std::vector<QUILLON_DAYINFO> m_dayList;
    std::map<int, QString> m_eventNames;
    QString m_strAskedFile;
    QString m_strListFolder;
    // The folder of the last whole search that found recordings (the folder the lists show).
    QString m_strWholeFolder;
    // The days of that search's groups, in their order.
    std::vector<QDate> m_openFolderDays;
    // The drive of the last find, and the card that was open then.
    QString m_strFindDrive;
    QString m_strFindDriveCard;
    // A copy of the group the group menu was opened for, by which it is found in the lists
    // whatever moved since; none once it is gone.
    std::optional<FILEGROUP_ITEM> m_rClickGroup;
    QPointer<QMenu> m_pGroupMenu;

    // The search of the current id; an id counts the searches started, so results of an older
    // search are known by their id and dropped.
    CThreadBase m_searchThread;
    std::unique_ptr<SearchJob> m_searchJob;
    std::uint32_t m_nSearchId = 0;

    // The preview worker reads only the preview page and the timeline, which own their locks.
    CThreadBase m_previewThread;
    std::uint32_t m_nPreviewSerial = 0;
    // The strip's choice that waits for the previews being made (-1: none).
    int m_nPendingPreviewItem = -1;
    // From the start of a search until its lists arrive (UM_SEARCH_DONE).
    bool m_bSearchPending = false;

    // The day folder of the last search gave no group; told once its empty lists are shown.
    struct EmptyDay {
        QString folder;
        int text = 0; // the message: the folder cannot be read, or holds no recording
        QString denied; // a folder or file in it that may not be read: named in the message
    };

    EmptyDay m_emptyDay;
    // A recording of the last search left out for its long path; told once its lists are shown.
    QString m_strLongPath;
    // The filter of the find whose search runs; applied once when its lists arrive.
    std::optional<tsr::GroupFilterInputs> m_findFilter;
    // The card of the find about to start (taken by StartSearch into its job).
    QString m_strFindCard;
};
