// The filter panel of the file page: the drive buttons that start the search of a whole drive (and
// the other-folder button that asks for any folder), the alarm-type check boxes, the two-hour
// segments of the day and the query button. It turns the user's choices into the inputs of the
// main window's group filter (GetAlarmTypes, GetHourSegments) and follows the mount table so
// that a card put in or taken out shows as a drive button a few seconds later.
// User-interface thread only.
#pragma once

#include "winport.h"

#include <QFont>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <vector>

class CButtonSTEX;
class CCxMorvelButton;
class QCheckBox;
class QLabel;

namespace tsr {

// What the file page takes from the settings, gathered so that a caller (or a test) can give it.
struct FilePageOptions {
    QString themeFolder; // ending with '/'
    bool showAlarmType = true;
    bool showTimeChannel = true;
    // The table of mounted volumes the drive buttons come from.
    QString mountTable = QStringLiteral("/proc/self/mounts");

    // The settings' theme folder and the VIDEO ShowAlarmType and ShowTimeChannel switches.
    static FilePageOptions FromSettings();
};

} // namespace tsr

class CDlgFileType : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFolderLabel = 1156;
    static constexpr int kTypeLabel = 1157;
    static constexpr int kSegmentLabel = 1158;
    static constexpr int kPreviewPageButton = 1176;
    static constexpr int kFileListButton = 1177;
    static constexpr int kFirstDriveId = 201;
    static constexpr int kOtherFolderId = 299;
    static constexpr int kFirstTypeId = 301;
    static constexpr int kTypeBoxCount = 26;
    static constexpr int kFirstSegmentId = 401;
    static constexpr int kSegmentCount = 12;
    static constexpr int kAllHoursId = 499;
    static constexpr int kQueryId = 501;
    static constexpr int kFlagCount = 64;
    static constexpr int kNeededHeight = 62;
    // wParam of UM_FILETYPE_COMMAND to the container.
    static constexpr WPARAM kPageSwitch = 1022;
    static constexpr WPARAM kFolderChosen = 1023;
    // wParam of UM_LIST_COMMAND to the main window: fill the lists again through the filter.
    static constexpr WPARAM kRefilter = 1032;
    static constexpr UINT kWmSize = 0x0005;
    static constexpr UINT kWmCommand = 0x0111;
    // The main window's folder browser command.
    static constexpr WPARAM kCmdFileOpen = 57601;
    // Device notices as the main window passes them on.
    static constexpr UINT kDeviceArrival = 0x8000;
    static constexpr UINT kDeviceQueryRemove = 0x8001;
    static constexpr UINT kDeviceQueryRemoveFailed = 0x8002;
    static constexpr UINT kDeviceRemovePending = 0x8003;
    static constexpr UINT kDeviceRemoveComplete = 0x8004;
    static constexpr UINT kDeviceTypeSpecific = 0x8005;
    static constexpr UINT kDeviceCustomEvent = 0x8006;
    static constexpr UINT kDeviceNodesChanged = 0x0007;
    static constexpr UINT kDeviceQueryChangeConfig = 0x0017;
    static constexpr UINT kDeviceConfigChanged = 0x0018;
    static constexpr UINT kDeviceConfigChangeCancelled = 0x0019;
    static constexpr UINT kDeviceUserDefined = 0xFFFF;
    // The drives are listed again once the devices have been quiet this long.
    static constexpr DWORD kQuietMs = 3000;
    static constexpr int kRescanPeriodMs = 1000;
    static constexpr int kMountPollMs = 1000;
    // An input name read from a recording holds at most this many characters.
    static constexpr int kMaxEventNameChars = 20;

    // One choice of the alarm-type row; code -1 is the "all" choice.
    struct AlarmType {
        int code = 0;
        QString text;
        int width = 0;
    };

    // The container receives the panel's commands (UM_FILETYPE_COMMAND); the main window the
    // requests to refill and to browse. Without a container the parent is used.
    explicit CDlgFileType(const tsr::FilePageOptions &options, QWidget *parent = nullptr);
    ~CDlgFileType() override;

    void SetContainer(QObject *container) { m_container = container; }

    void SetMainWindow(QObject *mainWindow) { m_mainWindow = mainWindow; }

    // The folder picker of the other-folder button; by default the folder browser over this
    // panel, starting at the given folder. An empty answer means cancelled.
    void SetFolderPicker(std::function<QString(const QString &start)> picker);
    // The millisecond tick the device notices are timed with (GetTickCount by default).
    void SetTickSource(std::function<DWORD()> tick);

    // Enables or disables every drive, type and segment button and the query button.
    void EnableControls(BOOL enable);
    // Lights the page button of the lower page shown (kPreviewPageButton or kFileListButton).
    void SetShownPage(int buttonId);

    // The folder of the selected drive button.
    const QString &GetFolder() const { return m_strFolder; }

    int GetSelectedDrive() const { return m_nSelDrive; }

    // The end of the whole search of a folder: when it found recordings, the chosen drive and
    // folder are the ones the lists show; when not, the choice goes back to those (without a
    // search).
    void FolderSearched(bool found);

    // {-1}, count 1, when "all" is chosen or nothing is; else the event codes of the checked
    // types in display order. types holds kFlagCount values.
    void GetAlarmTypes(int *types, int *count) const;
    // {-1}, count 1, when "all" is chosen or nothing is; else every hour h in 1 to 24 (the hour
    // h - 1 of the day) that is chosen, ascending. hours holds kFlagCount values.
    void GetHourSegments(int *hours, int *count) const;

    int GetNeededHeight() const { return m_nNeededHeight; }

    // The types after "all" become the map's entries in ascending code order, each text held to
    // kMaxEventNameChars characters and at most kTypeBoxCount - 1 of them; "all" is chosen for
    // types and hours. Nothing with the type row hidden or an empty map.
    void SetEventNames(const std::map<int, QString> &names);
    // An input name from a fixed field of a recording: up to the first zero or the field's end,
    // at most kMaxEventNameChars characters.
    static QString EventNameFromField(const char *field, std::size_t size);

    // A device notice of the main window: arrival and removal start (or restart) the quiet wait
    // after which the drives are listed again.
    void OnDeviceChange(UINT event, LPARAM data);
    // Reads the mount table and, when the volumes changed since the last reading, acts as a
    // device arrival or removal (also run by the panel's one-second poll).
    void PollMountTable();
    // One beat of the rescan timer: once the devices have been quiet for kQuietMs the drives are
    // listed again, the buttons rebuilt, drive 0 selected (without a search) and the timer ends.
    void OnRescanTimer();

    bool IsRescanPending() const { return m_rescanTimer.isActive(); }

    int GetRescanCount() const { return m_nRescans; }

    const QStringList &GetDrives() const { return m_drives; }

    const std::vector<AlarmType> &GetTypeRecords() const { return m_types; }

    BOOL IsAllTypes() const { return m_typeFlags[0] != 0; }

    BOOL IsAllHours() const { return m_hourFlags[0] != 0; }

    // Drive buttons in order, the other-folder button last.
    const std::vector<CCxMorvelButton *> &GetDriveButtons() const { return m_driveButtons; }

    CCxMorvelButton *GetQueryButton() const { return m_pQuery; }

    // The button of kPreviewPageButton or kFileListButton; null otherwise.
    CCxMorvelButton *GetPageButton(int buttonId) const;

    // Null outside 0 .. kTypeBoxCount - 1.
    QCheckBox *GetTypeBox(int index) const;
    // Index 0 is the all button, 1 to 12 the segments; null otherwise.
    CButtonSTEX *GetSegmentButton(int index) const;
    QLabel *GetLabel(int id) const;

    // The panel's own painting (outline and corner marks; children excluded).
    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void OnInitDialog();
    void CreateDriveButtons();
    void DestroyDriveButtons();
    void CreateTypeBoxes();
    void CreateSegmentButtons();
    void FillDefaultTypes();
    void ApplyTypeTexts();
    void SetAllChoices();
    void Layout();
    void SelectDrive(int index, bool search);
    void OnDriveClicked(int index);
    void OnOtherFolder();
    void OnTypeClicked(int index);
    void OnSegmentClicked(int index);
    void OnAllHours();
    void OnQuery();
    void ShowTypeFlags();
    void ShowHourFlags();
    int TextWidth(const QString &text) const;
    QStringList ReadDrives();
    void SendToContainer(WPARAM wParam, LPARAM lParam);
    void PostToMain(UINT message, WPARAM wParam, LPARAM lParam);

    tsr::FilePageOptions m_options;
    QPointer<QObject> m_container;
    QPointer<QObject> m_mainWindow;
    std::function<QString(const QString &)> m_folderPicker;
    std::function<DWORD()> m_tick;

    QLabel *m_pFolderLabel = nullptr;
    QLabel *m_pTypeLabel = nullptr;
    QLabel *m_pSegmentLabel = nullptr;
    CCxMorvelButton *m_pPreviewPage = nullptr;
    CCxMorvelButton *m_pFileList = nullptr;
    QStringList m_drives;
    QByteArray m_mountTable;
    std::vector<CCxMorvelButton *> m_driveButtons;
    int m_nSelDrive = -1;
    QString m_strFolder;
    // The choice whose recordings the lists show.
    int m_nShownDrive = -1;
    QString m_strShownFolder;
    std::vector<AlarmType> m_types;
    std::array<QCheckBox *, kTypeBoxCount> m_typeBoxes{};
    std::array<BYTE, kFlagCount> m_typeFlags{};
    // 0 the all button, 1 to 12 the segments.
    std::array<CButtonSTEX *, kSegmentCount + 1> m_segments{};
    std::array<BYTE, kFlagCount> m_hourFlags{};
    CCxMorvelButton *m_pQuery = nullptr;
    int m_nNeededHeight = 0;
    DWORD m_dwLastNotice = 0;
    QTimer m_rescanTimer;
    QTimer m_mountPoll;
    int m_nRescans = 0;
    QFont m_font;
};
