// The file page of the main window: the calendar of the recorded days at the left, the filter
// panel across the top, the preview page (or the file list page in its place) under it and the
// channel timeline along the bottom. It passes the filter panel's commands on to the main window
// and tells it when the previews are done. User-interface thread only; UM_CHANNELS_READY may be
// posted to hwnd() from any thread.
#pragma once

#include "CDlgFileType.h"
#include "PortWidget.h"
#include "winport.h"

#include <QPointer>
#include <QRect>

class CDlgFileList;
class CDlgPreview;
class CWndCalendar;
class CWndChannelRecord;

class CDlgPanelFile : public tsr::PortWidget {
    Q_OBJECT
public:
    static constexpr int kCalendarId = 401;
    static constexpr int kChannelRecordId = 402;
    static constexpr int kCalendarWidth = 172;
    static constexpr int kPagesLeft = 175;
    static constexpr int kFilterHeight = 80;
    static constexpr int kFilterHeightWithTypes = 114;
    static constexpr COLORREF kBackColour = 0xE6E6E6;
    static constexpr COLORREF kLineColour = 0x7F7F7F;
    static constexpr COLORREF kBaseLineColour = 0xB7B7B7;
    // wParam of UM_LIST_COMMAND to the main window.
    static constexpr WPARAM kFolderChosen = 1027;
    static constexpr WPARAM kRefilter = 1032;

    explicit CDlgPanelFile(
            const tsr::FilePageOptions &options = tsr::FilePageOptions::FromSettings(),
            QWidget *parent = nullptr);
    ~CDlgPanelFile() override;

    // The window that receives the page's requests (UM_LIST_COMMAND, UM_PREVIEW_REFRESH, the
    // list's notices and the picked dates); handed on to the children.
    void SetMainWindow(QObject *mainWindow);

    QObject *GetMainWindow() const { return m_mainWindow; }

    // Enables or disables the buttons of the filter panel.
    void EnableControls(BOOL enable);
    // The folder of the chosen drive or of the other-folder button.
    QString GetFolder() const;

    CDlgFileList *GetFileList() const { return m_pFileList; }

    CDlgPreview *GetPreview() const { return m_pPreview; }

    CDlgFileType *GetFileType() const { return m_pFileType; }

    CWndCalendar *GetCalendar() const { return m_pCalendar; }

    CWndChannelRecord *GetChannelRecord() const { return m_pChannelRecord; }

    // Lays the children out for the current size (also done on every size change).
    void Layout();

    // The page's own painting (background and frame lines; children excluded).
    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

protected:
    bool event(QEvent *event) override;
    void onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void OnInitDialog();
    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnFileTypeCommand(WPARAM wParam, LPARAM lParam);
    void PostToMain(UINT message, WPARAM wParam, LPARAM lParam);

    tsr::FilePageOptions m_options;
    CDlgFileList *m_pFileList = nullptr;
    CDlgPreview *m_pPreview = nullptr;
    CDlgFileType *m_pFileType = nullptr;
    CWndCalendar *m_pCalendar = nullptr;
    CWndChannelRecord *m_pChannelRecord = nullptr;
    QPointer<QObject> m_mainWindow;
};
