// The lower page of the file page that lists instead of previewing: the file list (one row per
// group of the play list) and the alarm list behind it, two buttons that switch between them and
// the find-folder and find-file buttons, whose commands go to the main window.
// User-interface thread only.
#pragma once

#include "play_list_records.h"
#include "winport.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class CCxMorvelButton;
class QTreeWidget;
class QTreeWidgetItem;

class CDlgFileList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAlarmList = 1127;
    static constexpr int kFileList = 1128;
    static constexpr int kShowFileList = 1129;
    static constexpr int kShowAlarmList = 1130;
    static constexpr int kFindFolder = 1137;
    static constexpr int kFindFile = 1138;
    // wParam of UM_FILELIST_NOTIFY.
    static constexpr WPARAM kItemClick = 1020;
    static constexpr WPARAM kItemDoubleClick = 1021;
    // Commands of the main window (WM_COMMAND wParam).
    static constexpr UINT kWmCommand = 0x0111;
    static constexpr WPARAM kCmdFileOpen = 57601;
    static constexpr WPARAM kCmdFindFile = 32776;
    static constexpr WPARAM kVideoPage = 1114;
    static constexpr COLORREF kListBack = 0x464646;
    static constexpr COLORREF kListText = 0xA2A2A2;
    static constexpr int kButtonBarHeight = 32;

    explicit CDlgFileList(const QString &themeFolder, QWidget *parent = nullptr);
    ~CDlgFileList() override;

    // The window told of item clicks and asked for the folder browser and the find-file dialog.
    void SetMainWindow(QObject *mainWindow) { m_mainWindow = mainWindow; }

    // One row per group: index, start time, duration, state and alarm type. Null clears.
    void FillGroups(const std::vector<FILEGROUP_ITEM> *groups);

    QTreeWidget *GetFileList() const { return m_pFileList; }

    QTreeWidget *GetAlarmList() const { return m_pAlarmList; }

    // Null for an id that is not one of the four buttons.
    CCxMorvelButton *GetButton(int id) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Return or Enter in the file list plays the current row, as a double click does.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void OnInitDialog(const QString &themeFolder);
    void OnButton(int id);
    void OnItemClicked(QTreeWidgetItem *item, bool twice);
    void PostToMain(UINT message, WPARAM wParam, LPARAM lParam);
    void Layout();

    QTreeWidget *m_pFileList = nullptr;
    QTreeWidget *m_pAlarmList = nullptr;
    CCxMorvelButton *m_pShowFiles = nullptr;
    CCxMorvelButton *m_pShowAlarms = nullptr;
    CCxMorvelButton *m_pFindFolder = nullptr;
    CCxMorvelButton *m_pFindFile = nullptr;
    QPointer<QObject> m_mainWindow;
};
