// The preview page of the file page: the groups of the play list eight at a time, each as a cell
// with the still picture of the group's first channel and its texts, with buttons and an edit to
// move between pages.
//
// The pictures are made by a worker (the page's own thread, or the main window's preview thread
// for the first page, both through BuildPreviews): it opens each group of the page with its own
// engine wrapper into the cell's picture window, shows the first picture and saves it as a BMP
// file in the process's private temporary folder. The worker touches neither the play list nor a
// widget: it hands each result (entry index, the group it was made for, file name) to the page,
// which writes the name into the entry and shows it on the user-interface thread. An entry whose
// picture file exists is shown from that file without opening the group again. A group that
// wants a password nobody has given shows that it is locked; no password is asked for.
//
// Everything but BuildPreviews is user-interface thread only.
#pragma once

#include "CArrangeWindow.h"
#include "CCxMorvelButton.h"
#include "CPPToolTip.h"
#include "CThreadBase.h"
#include "CWndPreview.h"
#include "PortWidget.h"
#include "corvane.h"
#include "play_list_records.h"
#include "winport.h"

#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class QLabel;
class QLineEdit;

class CDlgPreview : public tsr::PortWidget {
    Q_OBJECT

public:
    static constexpr int kCellsPerPage = 8;
    static constexpr int kCellCount = 16;
    static constexpr UINT kFirstCellId = 802;
    // Controls of the bottom bar.
    static constexpr UINT kPrevious = 1160;
    static constexpr UINT kNext = 1161;
    static constexpr UINT kFirst = 1162;
    static constexpr UINT kLast = 1163;
    static constexpr UINT kGo = 1164;
    static constexpr UINT kPageEdit = 1173;
    static constexpr UINT kPagesLabel = 1174;
    static constexpr UINT kPageCount = 1175;
    static constexpr UINT kGroupsLabel = 1178;
    static constexpr UINT kGroupCount = 1179;
    static constexpr int kBottomBarHeight = 40;
    // wParam of UM_SHOW_PAGE for the video page, and of UM_PLAY_GROUP.
    static constexpr WPARAM kVideoPage = 1114;
    static constexpr WPARAM kPlayFromPreview = 1002;

    explicit CDlgPreview(QWidget *parent = nullptr);
    ~CDlgPreview() override;

    // The window that is asked to play a group, show the video page and open the group menu
    // (null: nothing is sent).
    void SetMainWindow(QObject *window) { m_mainWindow = window; }

    // The reader plug-in the groups are opened with (the one the folder check chose).
    void SetPluginName(const CORVANE_PLUGINNAME name);

    // The play area's list (not owned; it must outlive the page or be replaced first). Stops the
    // page's worker, shows page 1 of the new list in the page edit and the counts; the pictures
    // of page 1 come from the next BuildPreviews. Null: nothing.
    void SetGroupList(std::vector<FILEGROUP_ITEM> *list);
    // The eight cells of a page show the placeholder picture and no group.
    void ClearCells();
    // Makes the pictures of the current page on the calling worker; stops between groups once
    // the worker's stop event is set. Posts UM_PREVIEW_DONE to the page (which tells its parent)
    // in every case. Always 0.
    int BuildPreviews(CThreadBase *worker);
    // Shows a page (1 to the page count; anything else does nothing) and starts the page's
    // worker on it.
    void ShowPage(int page);
    // Shows the page that holds the entry; a page still being made is kept (the user is told).
    void ShowPreviewID(int index);
    // Stops the page's worker and waits for it.
    void StopThread();

    int GetCurPage() const { return m_nCurPage; }

    int GetPageCount() const { return m_nPageCount; }

    int GetSelectedCell() const { return m_nSelectedCell; }

    bool IsThreadRunning() const { return m_thread.IsRunning(); }

    // Groups opened by the page's workers so far (pictures reused from their files open none).
    int GetOpenCount() const { return m_openCount.load(); }

    // Null outside 0 .. kCellCount - 1.
    CWndPreview *GetCell(int index);
    CCxMorvelButton *GetButton(UINT id);

    QLineEdit *GetPageEdit() const { return m_pPageEdit; }

    // The text of a static control of the bottom bar (empty for another id).
    QString GetStaticText(UINT id) const;

protected:
    // The cells' keys: the arrows move the selection from cell to cell and on to the next or
    // previous page; Return or Enter plays the selected cell's group, as a double click does.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // What a worker needs to make the pictures of one page, taken on the user-interface thread
    // when the page is chosen: the worker reads nothing else of the page or the list.
    struct Job {
        std::uint32_t serial = 0;
        std::uint32_t listSerial = 0;
        int page = 0;
        int first = 0;
        std::vector<FILEGROUP_ITEM> entries;
        std::array<HWND, kCellsPerPage> windows{};
        CORVANE_PLUGINNAME plugin{};
    };

    enum class Outcome { Picture, Reused, Locked, Failed };

    struct Result {
        std::uint32_t serial = 0;
        std::uint32_t listSerial = 0;
        int page = 0;
        int index = 0;
        int cell = 0;
        Outcome outcome = Outcome::Failed;
        QString path;
        FILEGROUP_ITEM entry{};
    };

    void OnInitDialog();
    void LayoutControls();
    void PrepareJob();
    void StartPageThread();
    static int STDCALL PageThread(void *argument);
    Outcome MakePicture(const Job &job, int cell, const FILEGROUP_ITEM &entry, CThreadBase *worker,
                        QString *path);
    void PostResult(Result result);
    void CollectResults();
    void ApplyResult(Result &result);
    void OnPreviewDone(std::uint32_t serial);
    void OnCellMessage(WPARAM code, int cell);
    void SelectCell(int cell);
    int LastGroupCell() const;
    void KeepSelectionOnGroups();
    void FocusSelectedCell();
    int CellOf(const QObject *object) const;
    void MoveSelection(int cell, int step);
    void OnPageButton(UINT id);
    void PutPageToEdit();
    void PutPageToEdit(int page);
    void EnableButtons(bool enable);
    QString PlaceholderPicture() const;

    std::array<CCxMorvelButton, 5> m_buttons;
    int m_nCurPage = 1;
    std::array<CWndPreview, kCellCount> m_cells;
    CArrangeWindow m_arrange;
    RECT m_rcBottom{};
    int m_nSelectedCell = 0;
    CThreadBase m_thread;
    CPPToolTip m_toolTip;
    std::vector<FILEGROUP_ITEM> *m_pGroupList = nullptr;
    int m_nPageCount = 1;

    QLineEdit *m_pPageEdit = nullptr;
    QLabel *m_pPageCount = nullptr;
    QLabel *m_pPagesLabel = nullptr;
    QLabel *m_pGroupCount = nullptr;
    QLabel *m_pGroupsLabel = nullptr;
    QPointer<QObject> m_mainWindow;
    CORVANE_PLUGINNAME m_szPluginName{};
    bool m_bCreated = false;
    // A new list or page gives the worker's results a new serial; results of an older one do
    // not reach the cells (UI thread only).
    std::uint32_t m_listSerial = 0;
    std::uint32_t m_jobSerial = 0;
    std::atomic<int> m_openCount{0};

    // Guarded by m_lock: the job of the current page and the results not yet collected.
    std::mutex m_lock;
    Job m_job;
    std::vector<Result> m_results;
};
