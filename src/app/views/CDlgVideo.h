// The play area of the video page: nine video panes, the play control bar and the engine wrapper
// of the group on screen. It keeps the play list, plays one group of it at a time, follows the
// engine's clock once a second, moves on when a group ends and carries out the commands of the
// control bar, the keyboard and the pane menus.
#pragma once

#include "CArrangeWindow.h"
#include "CCorvaneer.h"
#include "CSetting.h"
#include "CVideoPaneHost.h"
#include "PortWidget.h"
#include "play_list_records.h"

#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CDlgCtrlBar;
class CWndVideo;

// What the play area asks of the windows around it (the main window, the conversion, report and
// configuration dialogs). Each is optional: an unset one is skipped.
struct PlayAreaHooks {
    // A group opened: its first GPS record may centre the map.
    std::function<void()> groupOpened;
    // The group at this index of the play list was asked to play (opened or not): the recording
    // strip selects its item.
    std::function<void(int index)> groupChosen;
    // The side-data callback and its user value, registered with every group.
    CORVANE_BFrameCallBack sideData = nullptr;
    void *sideDataUser = nullptr;
    // The curves start over for the open group's file information. byUser: the user asked for
    // the group (a group that follows the one that ended keeps the page the user is on).
    std::function<void(const QUILLON_FILEINFO &, bool byUser)> resetCurves;
    // Playback stopped: the map's vehicle and track go.
    std::function<void()> playStopped;
    // A seek to ms from the set's begin: the track and the curves drop what lies after it.
    std::function<void(std::int64_t ms, const QUILLON_FILEINFO &)> sought;
    // The main window switches full screen (it calls SetFullScreen back).
    std::function<void()> toggleFullScreen;
    // The configuration dialog, modal; true when it closed with OK.
    std::function<bool()> openSettings;
    // The conversion window, given the current group when there is one (null otherwise).
    std::function<void(const FILEGROUP_ITEM *group)> showConvert;
    std::function<bool()> isConverting;
    // The trip report: the base names of the captured pictures (each with .jpg and .bmp).
    std::function<void(const QStringList &pictures)> openReport;
    // The path of a still picture, proposed name given; empty when the user cancelled. Unset:
    // the system's save dialog.
    std::function<QString(const QString &proposedName)> askSnapshotPath;
    // The main window is maximised (the control bar's clock text keeps its date then).
    std::function<bool()> isMainWindowMaximised;
};

class CDlgVideo : public tsr::PortWidget, public CVideoPaneHost {
    Q_OBJECT

public:
    static constexpr int kPaneCount = 9;
    static constexpr int kPositionTimerMs = 1000;
    // How far the clock moves on from its first tick before the open group's panes without a
    // picture are told about (ms).
    static constexpr std::int64_t kPictureWatchMs = 500;
    // The panes show the first channels of a group, as many as there are panes.
    static constexpr int kMaxOpenChannels = kPaneCount;

    explicit CDlgVideo(QWidget *parent = nullptr);
    ~CDlgVideo() override;

    void SetHooks(PlayAreaHooks hooks);

    const PlayAreaHooks &GetHooks() const { return m_hooks; }

    // The window that receives UM_SETTINGS_CHANGED and UM_DELETE_CHANNEL_FILE.
    void SetMainWindow(QObject *window) { m_mainWindow = window; }

    // ---- The play list and playback ------------------------------------------------------
    void SetGroupList(const std::vector<FILEGROUP_ITEM> &list);

    std::vector<FILEGROUP_ITEM> *GetGroupList() { return &m_playList; }

    void SetPluginName(const CORVANE_PLUGINNAME name);
    BOOL PlayGroup(int index);
    // Plays the first group of the list that holds the file; FALSE when none does.
    BOOL PlayFileName(const QString &path);
    // seconds: local calendar time.
    BOOL PlayAtTime(std::int64_t seconds);
    void StopPlay();

    std::int64_t GetPlayTime() { return m_player.GetPlayTime(); }

    int GetCurrentIndex() const { return m_nCurrentIndex; }

    CWndVideo *GetVideoWnd(int pane);

    int GetSelectedPane() const { return m_nSelectedPane; }

    void GetTerminalInfo(QUILLON_TERMINALINFO *out) const { *out = m_terminalInfo; }

    void GetFileInfo(QUILLON_FILEINFO *out) const { *out = m_fileInfo; }

    void SetSpeed(int speed) { m_nSpeed = speed; }

    void SetSpeedUnit(int unit) { m_nSpeedUnit = unit; }

    void SetDirection(int direction) { m_nDirection = direction; }

    BOOL IsConverting() const;

    // The rate of the open group, and while none is open the rate the next one plays at.
    int GetRate() { return m_player.GetChosenRate(); }

    BOOL IsSoundOn() const { return m_bSoundOn; }

    BOOL IsFullScreen() override { return m_bFullScreen; }

    void ApplyMinPlayRate();
    void SetFullScreen(BOOL on);

    // The channels of the open group that have a pane (0 while none is open).
    int GetOpenChannelCount() const { return m_player.IsOpen() ? m_nOpenCount : 0; }

    // The picture size of the open group's file (its index in the group); FALSE while it is not
    // open or its size is not known yet.
    BOOL GetPictureSize(int fileIndex, int *width, int *height);

    // ---- Commands ------------------------------------------------------------------------
    // A command code of the control bar or the keys (UM_PLAY_COMMAND).
    void RunCommand(int code);
    BOOL IsMirrored(int channel) override;
    BOOL AreAllMirrored() override;
    void ShowDriverOSD();
    void ShowPlateOSD();
    void ShowAccOSD(const QUILLON_IOINFO *io);
    void ShowIOAlarmOSD(const QUILLON_IOINFO *io);
    void ShowOneWindow() override;
    void ShowFourWindows() override;
    void ShowNineWindows() override;
    void SelectPane(int pane) override;
    void TogglePaneMaximised(int pane) override;
    void ToggleMirror(int channel) override;
    void ToggleMirrorAll() override;
    void OpenSettings() override;
    void ToggleFullScreen() override;
    void DeleteChannelFile(int commandId) override;
    void RelayoutPanes() override;
    // Wheel zoom of a pane's picture (factor 1..8) and the drag of a zoomed picture.
    void ZoomPane(int pane, int x, int y, int steps) override;
    void PanPane(int pane, int phase, int x, int y) override;
    int GetZoom(int channel) const;

    BOOL IsGroupOpen() override { return m_player.IsOpen(); }

    int GetGroupFileCount() override;
    int GetGroupChannel(int slot) override;
    std::string GetGroupFilePath(int slot) override;
    // The entry of the current index, or null.
    const FILEGROUP_ITEM *CurrentGroup() const;
    void TogglePause();
    // One picture on (CCorvaneer::kStepForward) or back to the previous key frame in every
    // channel; playback stays paused.
    void StepFrame(int type);
    void PlayNextGroup();
    void PlayPreviousGroup();
    void ToggleSound();
    void SaveSnapshot();
    void OpenReport();
    void ShowConvertWindow();

    // The proposed name of a still picture of the channel taken at the local time.
    static QString SnapshotName(const SYSTEMTIME &localTime, int channel);
    // The ignition and state text of an input/output record.
    static QString AccText(const QUILLON_IOINFO &io);
    // The alarm-input text of an input/output record; empty when no input is set.
    static QString IoAlarmText(const QUILLON_IOINFO &io, const QUILLON_IONAME *names);

    CCorvaneer &Player() { return m_player; }

    CDlgCtrlBar *CtrlBar() { return m_pCtrlBar; }

    CArrangeWindow &Arrangement() { return m_arrange; }

protected:
    void onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateChildren();
    void ArrangeFromSetting();
    void ArrangeForCount(int count);
    void Arrange(int code);
    RECT GetPlayRect() const;
    void Relayout();
    BOOL OpenGroup(const QUILLON_FILEGROUP &group);
    // Says which channels of the group just opened the engine could not open, and why.
    void TellChannelsNotOpened(const QUILLON_FILEGROUP &group);
    // Once the clock of the open group has moved on a little from where it was first seen (at
    // the position timer's ticks, or at the group's end): says which of its channels opened but
    // show no picture.
    void WatchForPictures(std::int64_t position);
    void TellChannelsWithoutPicture();
    void OnInitDraw(int channel);
    void OnPlayEnd(LPARAM openSerial);
    // A pane of the open group shows a picture of it.
    bool ShowsPicture() const;
    void OnPositionTimer();
    void OnSeek();
    void ApplyVolume();
    void MoveVolume(int direction);
    int GetSoundChannel() const;
    void SetSoundOn(BOOL on);
    void UpdatePlayButton();
    void UpdateSoundButton();
    void ResetPanes();
    void DeletePreviewFiles();
    void ShowOsdLine(int line, const OSD_SETTING &osd, const QString &text, COLORREF colour,
                     int bufferBytes = MAX_PATH);
    BOOL CaptureForReport(int channel, QString *base);

    static int STDCALL EndCallBack(int reason, void *user);

    std::array<CWndVideo *, kPaneCount> m_panes{};
    CDlgCtrlBar *m_pCtrlBar = nullptr;
    CArrangeWindow m_arrange;
    std::array<int, kPaneCount> m_mirror{};
    // Zoom factor of each channel's picture, 1 = whole picture; back to 1 with every group.
    std::array<int, kPaneCount> m_zoom{};
    int m_nSelectedPane = 0;
    BOOL m_bFullScreen = FALSE;
    BOOL m_bSoundOn = TRUE;
    CCorvaneer m_player;
    QUILLON_TERMINALINFO m_terminalInfo{};
    QUILLON_FILEINFO m_fileInfo{};
    std::vector<FILEGROUP_ITEM> m_playList;
    int m_nCurrentIndex = 0;
    // The channels of the open group given a pane.
    int m_nOpenCount = 0;
    QString m_strLongitude;
    QString m_strLatitude;
    int m_nSpeed = 0;
    int m_nSpeedUnit = 0;
    int m_nDirection = 0;
    QTimer m_positionTimer;
    // Counts the groups opened: the end of a group reports the count of its open, so an end that
    // was on its way while another group opened (or after a stop) is told apart. Read by the
    // engine's clock thread.
    std::atomic<LPARAM> m_openSerial{0};
    // Set while the group that follows an ended one opens (not a choice of the user's).
    bool m_bMovingOn = false;
    // The groups that ended in a row without playing on past a single picture: once every
    // group of the list did, playback stops instead of going round. (A group that showed no
    // picture at all stops playback at once.)
    int m_nEndedUnplayed = 0;
    // The groups (play list indexes) whose channels left empty were told since the user last
    // chose a group.
    std::set<int> m_toldNotOpened;
    // The same for the groups whose channels opened but gave no picture.
    std::set<int> m_toldNoPicture;
    // The open group, and the watch for its channels without a picture: the position it counts
    // from (none before the first tick and after a seek), and whether it has told.
    QUILLON_FILEGROUP m_openedGroup{};
    std::optional<std::int64_t> m_pictureWatchFrom;
    bool m_pictureWatchDone = true;
    PlayAreaHooks m_hooks;
    QObject *m_mainWindow = nullptr;
};
