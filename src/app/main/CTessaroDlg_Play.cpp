// The play list of the main window: filling the play area and its companions, the preview
// worker and the play requests of the file list, the preview page and the recording strip.
#include "CDlgLoading.h"
#include "CDlgMsgTip.h"
#include "CDlgPanelVideo.h"
#include "CDlgPreview.h"
#include "CDlgTop.h"
#include "CDlgVideo.h"
#include "CTessaroDlg.h"
#include "CWndCalendar.h"
#include "CWndChannelRecord.h"
#include "CWndFrame.h"
#include "runtime_helpers.h"
#include "ui_message.h"

#include <utility>

void CTessaroDlg::StopWork()
{
    m_previewThread.StopThread();
    // What the stopped worker still posts is not the answer of the work that follows.
    ++m_nPreviewSerial;
    GetVideo()->StopPlay();
    if (m_pPreview != nullptr) {
        m_pPreview->StopThread();
    }
}

tsr::GroupFilterInputs CTessaroDlg::GetFilterInputs() const
{
    tsr::GroupFilterInputs inputs;
    SYSTEMTIME start{};
    SYSTEMTIME end{};
    if (m_filePage.calendar != nullptr) {
        m_filePage.calendar->GetSelDayStart(&start);
        m_filePage.calendar->GetSelDayEnd(&end);
    } else {
        start = SYSTEMTIME{static_cast<WORD>(m_nSelYear),
                           static_cast<WORD>(m_nSelMonth),
                           0,
                           static_cast<WORD>(m_nSelDay),
                           0,
                           0,
                           0,
                           0};
        end = start;
        end.wHour = 23;
        end.wMinute = 59;
        end.wSecond = 59;
    }
    inputs.dayStartSeconds = SystemTimeToTime(start);
    inputs.dayEndSeconds = SystemTimeToTime(end);
    if (m_filePage.alarmTypes) {
        inputs.alarmTypes = m_filePage.alarmTypes();
    }
    if (m_filePage.hourSegments) {
        inputs.hourSegments = m_filePage.hourSegments();
    }
    return inputs;
}

void CTessaroDlg::FillGroupLists(BOOL all)
{
    FillGroupListsWith(all ? m_playList
                           : tsr::FilterGroups(m_playList, m_eventList, GetFilterInputs()));
}

void CTessaroDlg::FillGroupListsWith(std::vector<FILEGROUP_ITEM> groups)
{
    ShowLoading(true);
    StopWork();
    m_nPendingPreviewItem = -1;
    CDlgVideo *video = GetVideo();
    video->SetGroupList(groups);
    std::vector<FILEGROUP_ITEM> *list = video->GetGroupList();
    if (m_filePage.fillFileList) {
        m_filePage.fillFileList(list);
    }
    if (m_pPreview != nullptr) {
        m_pPreview->ClearCells();
        // Even an empty list: the group and page counts are those of the list shown.
        m_pPreview->SetGroupList(list);
    }
    if (!list->empty()) {
        m_pPanelVideo->SetGroupList(list);
        m_pPanelVideo->ClearPicker();
        if (m_filePage.timeline != nullptr) {
            m_filePage.timeline->SetGroupList(list);
            m_filePage.timeline->ClearCells();
        }
    }
    if (list->empty()) {
        SetFilePageEnabled(true);
        ShowLoading(false);
        return;
    }
    if (m_nPreviewSerial == 0) {
        m_nPreviewSerial = 1;
    }
    m_previewThread.StartThread(&CTessaroDlg::PreviewThreadProc, this);
}

int STDCALL CTessaroDlg::PreviewThreadProc(void *argument)
{
    static_cast<CTessaroDlg *>(argument)->DoPreview();
    return 0;
}

// On the preview worker: it reads only the preview page and the timeline (both lock their own
// data) and the serial and window fixed before it started.
void CTessaroDlg::DoPreview()
{
    const WPARAM serial = m_nPreviewSerial;
    if (m_pPreview != nullptr) {
        m_pPreview->BuildPreviews(&m_previewThread);
    }
    if (!m_previewThread.IsStopRequested()) {
        if (m_filePage.timeline != nullptr) {
            m_filePage.timeline->LoadGroups();
        }
        tsr::PostUiMessage(m_filePage.channelsReadyTarget.data(), UM_CHANNELS_READY, 0, 0);
    }
    if (!m_previewThread.IsStopRequested()) {
        PostMessage(hwnd(), UM_PICKER_REFRESH, 0, 0);
    }
    PostMessage(hwnd(), UM_PREVIEW_DONE, serial, 0);
}

void CTessaroDlg::OnPreviewDone(WPARAM serial)
{
    // A worker stopped for a newer list or search reports an old serial: the newer work is not
    // done yet.
    if (serial != 0 && serial != m_nPreviewSerial) {
        return;
    }
    if (m_searchThread.IsRunning() || m_bSearchPending) {
        return;
    }
    if (serial != 0) {
        // The worker posted this as its last step: joining it waits for its return only.
        m_previewThread.StopThread();
    }
    ShowPendingPreview();
    QString unplayed;
    if (!m_strAskedFile.isEmpty()) {
        const QString asked = std::exchange(m_strAskedFile, {});
        if (GetVideo()->PlayFileName(asked)) {
            m_pTop->OnCommand(CDlgTop::kVideoPageId);
        } else {
            unplayed = asked; // the lists shown hold no group of it
        }
    }
    SetFilePageEnabled(true);
    ShowLoading(false);
    if (!unplayed.isEmpty()) {
        TellAskedFileUnplayable(unplayed);
    }
    if (CWndFrame *frame = m_pPanelVideo->GetMapFrame()) {
        if (frame->isVisible()) {
            frame->hide();
            frame->show();
        }
    }
}

void CTessaroDlg::ShowPreviewOf(int index)
{
    if (m_pPreview == nullptr || index < 0) {
        return;
    }
    // While previews are made the page stays; it turns once they are done.
    if (IsPreviewRunning() || m_pPreview->IsThreadRunning()) {
        m_nPendingPreviewItem = index;
        return;
    }
    m_nPendingPreviewItem = -1;
    m_pPreview->ShowPreviewID(index);
}

void CTessaroDlg::ShowPendingPreview()
{
    if (m_nPendingPreviewItem >= 0) {
        ShowPreviewOf(m_nPendingPreviewItem);
    }
}

void CTessaroDlg::PlayGroup(int index)
{
    CDlgVideo *video = GetVideo();
    if (index < 0 || index >= static_cast<int>(video->GetGroupList()->size())) {
        return;
    }
    video->PlayGroup(index);
}

void CTessaroDlg::OnRemoveGroup(LPARAM index)
{
    const bool removing = index > 0 && index <= static_cast<LPARAM>(m_playList.size());
    if (removing) {
        const auto at = static_cast<std::size_t>(index - 1);
        m_playList.erase(m_playList.begin() + static_cast<std::ptrdiff_t>(at));
        CDlgVideo *video = GetVideo();
        if (video->GetCurrentIndex() == static_cast<int>(at)) {
            video->SetGroupList(m_playList);
        }
    }
    FillGroupLists(FALSE);
    // The removed group was the last one shown (a search may still run for the next day).
    if (removing && GetVideo()->GetGroupList()->empty()) {
        ClearStripAndTimeline();
    }
}

void CTessaroDlg::ClearStripAndTimeline()
{
    std::vector<FILEGROUP_ITEM> *list = GetVideo()->GetGroupList();
    m_pPanelVideo->SetGroupList(list);
    m_pPanelVideo->ClearPicker();
    if (m_filePage.timeline != nullptr) {
        m_filePage.timeline->SetGroupList(list);
        m_filePage.timeline->ClearCells();
    }
}

tsr::GroupFilterInputs CTessaroDlg::FindFilter(const QDateTime &from, const QDateTime &to,
                                               const std::vector<int> &flags)
{
    auto seconds = [](const QDateTime &time) {
        const QDate d = time.date();
        const QTime t = time.time();
        const SYSTEMTIME st{static_cast<WORD>(d.year()),
                            static_cast<WORD>(d.month()),
                            0,
                            static_cast<WORD>(d.day()),
                            static_cast<WORD>(t.hour()),
                            static_cast<WORD>(t.minute()),
                            static_cast<WORD>(t.second()),
                            0};
        return SystemTimeToTime(st);
    };
    tsr::GroupFilterInputs filter;
    filter.dayStartSeconds = seconds(from);
    filter.dayEndSeconds = seconds(to);
    // Inputs 1 to 8, then the emergency, over-speed, collision and motion events.
    static constexpr int kCodes[] = {1001, 1002, 1003, 1004, 1005, 1006,
                                     1007, 1008, 1017, 1018, 1019, 1020};
    std::vector<int> chosen;
    for (std::size_t i = 0; i < std::size(kCodes) && i < flags.size(); ++i) {
        if (flags[i] != 0) {
            chosen.push_back(kCodes[i]);
        }
    }
    // Nothing or everything chosen: every recording of the range.
    if (!chosen.empty() && chosen.size() < std::size(kCodes)) {
        filter.alarmTypes = std::move(chosen);
    }
    return filter;
}

void CTessaroDlg::FindRecordings(const QString &folder, const tsr::GroupFilterInputs &filter,
                                 const QString &card)
{
    m_strFindCard = IsShownCardDay(folder) ? QString() : card;
    if (StartSearch(folder, FALSE) == 1) {
        m_findFilter = filter;
    }
}
