#include "CDlgVideo.h"

#include "CDlgCtrlBar.h"
#include "CDlgMsgTip.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CStaticProgress.h"
#include "CWndVideo.h"
#include "draw_helpers.h"
#include "failure_words.h"
#include "path_bytes.h"
#include "save_file_dialog.h"
#include "text_escape.h"
#include "text_fields.h"
#include "ui_message.h"
#include "utilities.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QResizeEvent>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

namespace {

constexpr int kProgressId = 507;
constexpr int kVolumeId = 502;
constexpr int kSeekTimeId = 1034;
constexpr int kPaneFirstId = 1101;
constexpr int kBarHeight = 70;
constexpr int kBarBand = 74;
constexpr int kLayoutOne = 10;
// Where the sound slider stands when a group opens, and the level the engine is given then.
constexpr int kOpenVolume = 50;

// A text field of a recorder record, read within its length (it need not end with a zero), as
// the screen shows a text from outside: a control, direction or broken character as its escape.
QString fieldText(const char *field, std::size_t size)
{
    return QString::fromStdString(tsr::escapeText(std::string_view(field, strnlen(field, size))));
}

// A UTF-8 copy for the engine, refused (empty) when it does not fit its buffer.
QByteArray engineText(const QString &text, int bufferBytes)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() >= bufferBytes) {
        bytes.clear();
    }
    return bytes;
}

// The wait cursor while a group opens.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The word for a group none of whose files gives a picture names the group by its start: with
// Loop play on, the group it is about may be one the user did not choose.
QString NoPictureMessage(const QUILLON_FILEGROUP &group)
{
    return LangText(20840).arg(FormatDateTime(group.stStart));
}

} // namespace

CDlgVideo::CDlgVideo(QWidget *parent)
    : tsr::PortWidget(parent)
{
    m_positionTimer.setInterval(kPositionTimerMs);
    connect(&m_positionTimer, &QTimer::timeout, this, &CDlgVideo::OnPositionTimer);
    CreateChildren();
}

CDlgVideo::~CDlgVideo()
{
    m_positionTimer.stop();
    m_player.Stop();
    m_player.Close();
    DeletePreviewFiles();
}

void CDlgVideo::SetHooks(PlayAreaHooks hooks)
{
    m_hooks = std::move(hooks);
    if (m_pCtrlBar != nullptr && m_hooks.isMainWindowMaximised) {
        m_pCtrlBar->SetMaximizedSource(m_hooks.isMainWindowMaximised);
    }
}

// ---- Children and layout ---------------------------------------------------------------------

void CDlgVideo::CreateChildren()
{
    for (int i = 0; i < kPaneCount; ++i) {
        auto *pane = new CWndVideo(this);
        pane->SetOwner(this);
        pane->SetIndex(i);
        tsr::SetDlgCtrlID(pane, kPaneFirstId + i);
        pane->SetSelected(FALSE);
        pane->show();
        m_panes[static_cast<std::size_t>(i)] = pane;
        m_arrange.AddPane(pane, FALSE);
    }
    m_panes[static_cast<std::size_t>(m_nSelectedPane)]->SetSelected(TRUE);
    ArrangeFromSetting();

    m_pCtrlBar = new CDlgCtrlBar(this);
    m_pCtrlBar->SetRateSource([this] { return GetRate(); });
    m_pCtrlBar->Create(this);
    m_pCtrlBar->SetNotifyWnd(hwnd());
    m_pCtrlBar->GetProgress().SetNotifyWnd(this);
    m_pCtrlBar->GetProgress().SetOwnerWnd(this);
    // The slider says the level a group plays at before one plays, and every move of it changes
    // the level at once.
    m_pCtrlBar->GetSoundSlider().SetNotifyWnd(this);
    m_pCtrlBar->GetSoundSlider().SetReportWhileMoving(TRUE);
    m_pCtrlBar->GetSoundSlider().SetPos(kOpenVolume);
    m_pCtrlBar->show();
}

void CDlgVideo::ArrangeFromSetting()
{
    const int n = std::clamp(GetSetting()->m_nWndNum, 1, 3);
    ArrangeForCount(n * n);
}

void CDlgVideo::ArrangeForCount(int count)
{
    Arrange(CArrangeWindow::LayoutForCount(std::max(count, 1)));
}

void CDlgVideo::Arrange(int code)
{
    const RECT area = GetPlayRect();
    if (code == kLayoutOne) {
        m_arrange.MaximisePane(&area, m_nSelectedPane);
    } else {
        m_arrange.Arrange(&area, code, SW_SHOW, TRUE, FALSE, 0, 0);
    }
    m_player.AdjustWindows();
}

RECT CDlgVideo::GetPlayRect() const
{
    RECT rc{2, 2, width() - 2, height() - 2};
    if (!(m_bFullScreen && GetSetting()->GetShowBar() == 0)) {
        rc.bottom -= kBarBand;
    }
    // An area too small for the bar keeps an empty play rectangle rather than a reversed one.
    rc.right = std::max(rc.right, rc.left);
    rc.bottom = std::max(rc.bottom, rc.top);
    return rc;
}

void CDlgVideo::Relayout()
{
    const RECT area = GetPlayRect();
    m_arrange.Relayout(&area, SW_SHOW);
    m_player.AdjustWindows();
    if (m_pCtrlBar != nullptr && !(m_bFullScreen && GetSetting()->GetShowBar() == 0)) {
        m_pCtrlBar->setGeometry(4, height() - 2 - kBarBand, std::max(0, width() - 8), kBarHeight);
    }
}

void CDlgVideo::resizeEvent(QResizeEvent *event)
{
    tsr::PortWidget::resizeEvent(event);
    Relayout();
}

void CDlgVideo::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    const RECT rc{0, 0, width(), height()};
    FillSolidRect(&dc, &rc, RGB(255, 255, 255));
    DrawRoundRect(&dc, 0, 0, width(), height(), 8, 8, RGB(0x7F, 0x7F, 0x7F));
    DrawCornerMarks(&dc, 0, 0, width(), height(), RGB(0xE6, 0xE6, 0xE6), TRUE, TRUE, TRUE, TRUE);
}

// ---- Messages ----------------------------------------------------------------------------------

void CDlgVideo::onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    HandleMessage(message, wParam, lParam);
    tsr::PortWidget::onPostedMessage(message, wParam, lParam);
}

bool CDlgVideo::event(QEvent *event)
{
    if (event->type() == tsr::UiMessageEvent::EventType()) {
        const auto *m = static_cast<tsr::UiMessageEvent *>(event);
        HandleMessage(m->message(), m->wParam(), m->lParam());
        return true;
    }
    return tsr::PortWidget::event(event);
}

void CDlgVideo::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case UM_PLAY_COMMAND:
        RunCommand(static_cast<int>(wParam));
        break;
    case UM_INIT_DRAW:
        OnInitDraw(static_cast<int>(wParam));
        break;
    case UM_PLAY_END:
        OnPlayEnd(lParam);
        break;
    case UM_PROGRESS_POS:
        if (wParam == kProgressId) {
            OnSeek();
        } else if (wParam == kVolumeId) {
            ApplyVolume();
        }
        break;
    case UM_SEEK_TIME:
        if (wParam == kSeekTimeId) {
            PlayAtTime(static_cast<std::int64_t>(lParam)); // local seconds, 64 bits wide
        }
        break;
    default:
        break;
    }
}

int STDCALL CDlgVideo::EndCallBack(int reason, void *user)
{
    // The engine's clock thread: only post.
    auto *self = static_cast<CDlgVideo *>(user);
    PostMessage(self->hwnd(), UM_PLAY_END, static_cast<WPARAM>(reason), self->m_openSerial.load());
    return 0;
}

// ---- The play list -----------------------------------------------------------------------------

void CDlgVideo::SetGroupList(const std::vector<FILEGROUP_ITEM> &list)
{
    m_nCurrentIndex = 0;
    m_nEndedUnplayed = 0;
    m_toldNotOpened.clear();
    m_toldNoPicture.clear();
    DeletePreviewFiles();
    m_playList = list;
}

void CDlgVideo::DeletePreviewFiles()
{
    for (FILEGROUP_ITEM &item : m_playList) {
        const QString path = fieldText(item.szPreviewPath, sizeof item.szPreviewPath);
        if (!path.isEmpty()) {
            QFile::remove(path);
        }
        std::memset(item.szPreviewPath, 0, sizeof item.szPreviewPath);
    }
}

void CDlgVideo::SetPluginName(const CORVANE_PLUGINNAME name)
{
    m_player.SetPluginName(name);
}

CWndVideo *CDlgVideo::GetVideoWnd(int pane)
{
    return pane >= 0 && pane < kPaneCount ? m_panes[static_cast<std::size_t>(pane)] : nullptr;
}

int CDlgVideo::GetGroupFileCount()
{
    const FILEGROUP_ITEM *item = CurrentGroup();
    return item != nullptr ? std::clamp(item->group.nCount, 0, QUILLON_MAX_CHANNELS) : 0;
}

int CDlgVideo::GetGroupChannel(int slot)
{
    const FILEGROUP_ITEM *item = CurrentGroup();
    if (item == nullptr || slot < 0 || slot >= GetGroupFileCount()) {
        return 0;
    }
    return item->group.nChannel[slot];
}

std::string CDlgVideo::GetGroupFilePath(int slot)
{
    const FILEGROUP_ITEM *item = CurrentGroup();
    if (item == nullptr || slot < 0 || slot >= GetGroupFileCount()) {
        return {};
    }
    const char *path = item->group.szPath[slot];
    return std::string(path, strnlen(path, MAX_PATH));
}

BOOL CDlgVideo::GetPictureSize(int fileIndex, int *width, int *height)
{
    int w = 0;
    int h = 0;
    if (fileIndex < 0 || fileIndex >= GetOpenChannelCount() ||
        !m_player.GetVideoSize(fileIndex, &w, &h) || w <= 0 || h <= 0) {
        return FALSE;
    }
    *width = w;
    *height = h;
    return TRUE;
}

const FILEGROUP_ITEM *CDlgVideo::CurrentGroup() const
{
    if (m_nCurrentIndex < 0 || m_nCurrentIndex >= static_cast<int>(m_playList.size())) {
        return nullptr;
    }
    return &m_playList[static_cast<std::size_t>(m_nCurrentIndex)];
}

// ---- Playback ----------------------------------------------------------------------------------

BOOL CDlgVideo::PlayGroup(int index)
{
    if (index < 0 || index >= static_cast<int>(m_playList.size())) {
        return FALSE;
    }
    m_nCurrentIndex = index;
    if (!m_bMovingOn) {
        // The user's choice starts a new round.
        m_nEndedUnplayed = 0;
        m_toldNotOpened.clear();
        m_toldNoPicture.clear();
    }
    const QUILLON_FILEGROUP group = m_playList[static_cast<std::size_t>(index)].group;
    if (group.nDuration == QUILLON_DURATION_DAMAGED) {
        // The search read its files and found no picture in them: nothing would play, and no
        // other group plays in its place. The strip shows which group the word is about.
        StopPlay();
        if (m_hooks.groupChosen) {
            m_hooks.groupChosen(index);
        }
        tsr::MessageText(this, NoPictureMessage(group));
        return FALSE;
    }
    const BOOL opened = OpenGroup(group);
    if (m_hooks.groupChosen) {
        m_hooks.groupChosen(index);
    }
    return opened;
}

BOOL CDlgVideo::OpenGroup(const QUILLON_FILEGROUP &group)
{
    WaitCursor wait;
    StopPlay();

    // Recorders have up to sixteen channels; the first ones that have a pane play.
    const int count = std::clamp(group.nCount, 0, QUILLON_MAX_CHANNELS);
    const int open = std::min(count, kMaxOpenChannels);
    HWND windows[QUILLON_MAX_CHANNELS] = {};
    for (int i = 0; i < open; ++i) {
        windows[i] = m_panes[static_cast<std::size_t>(i)]->GetView()->hwnd();
    }
    const int layoutBefore = m_arrange.GetLayoutCode();
    ArrangeForCount(std::max(open, 1));

    // With the password check: a protected recording plays only for its password (asked for
    // when the stored ones do not open it), as its previews show locked.
    const int result = m_player.Open(group.szPath, group.nChannel, windows, open, 1);
    if (result != 0) {
        // Idle again, with the panes as they stood: not the empty ones of a group that did not
        // open.
        Arrange(layoutBefore);
        if (result == QUILLON_NO_KEY) {
            tsr::MessageText(this,
                             tsr::NoKeyMessage(tsr::PathFromBytes(tsr::fixedText(group.szPath[0])),
                                               tsr::PluginKeyFile(m_player.PluginName())));
        } else if (result != 2) {
            QStringList files;
            for (int i = 0; i < open; ++i) {
                files.push_back(tsr::PathFromBytes(tsr::fixedText(group.szPath[i])));
            }
            tsr::MessageText(this, tsr::OpenFailureMessage(files));
        }
        return FALSE;
    }
    m_nOpenCount = open;
    m_openedGroup = group;
    m_pictureWatchFrom.reset();
    m_pictureWatchDone = false;
    ++m_openSerial;
    m_zoom.fill(1);
    m_player.SetMsgInitDraw(hwnd(), UM_INIT_DRAW);
    m_player.GetFileInfo(&m_fileInfo);
    m_player.GetTerminalInfo(&m_terminalInfo);
    if (m_hooks.groupOpened) {
        m_hooks.groupOpened();
    }
    ShowDriverOSD();
    ShowPlateOSD();
    if (m_hooks.sideData != nullptr) {
        m_player.SetBFrameCallBack(m_hooks.sideDataUser, m_hooks.sideData);
    }
    m_player.SetEndCallBack(this, &CDlgVideo::EndCallBack);
    const std::int64_t duration = m_player.GetDuration();
    m_pCtrlBar->GetProgress().SetRange(
            0, static_cast<int>(std::clamp<std::int64_t>(duration, 0, INT_MAX)));
    m_pCtrlBar->GetProgress().SetPos(0);
    m_player.SetPlayMode(GetSoundChannel());
    m_player.SetMinPlayRate(GetSetting()->GetMinPlayRate());
    m_player.Play();
    m_player.SetRate(m_player.GetRate());
    m_pCtrlBar->GetSoundSlider().SetPos(kOpenVolume);
    m_player.PlaySound(GetSoundChannel());
    SetSoundOn(TRUE);
    UpdateSoundButton();
    // A new handle plays at the device's full level: it is told the level the slider shows.
    m_player.SetVolume(kOpenVolume);
    m_positionTimer.start();

    for (int i = 0; i < open; ++i) {
        m_player.SetMirrorMode(i, m_mirror[static_cast<std::size_t>(i)]);
    }
    UpdatePlayButton();
    m_pCtrlBar->SetFileInfo(&m_fileInfo, duration / 1000);
    m_pCtrlBar->SetTime(0);
    m_pCtrlBar->ShowRate();
    if (m_hooks.resetCurves) {
        m_hooks.resetCurves(m_fileInfo, !m_bMovingOn);
    }
    if (m_arrange.GetLayoutCode() == kLayoutOne && m_nSelectedPane != 0) {
        m_nSelectedPane = 0;
        const RECT area = GetPlayRect();
        m_arrange.MaximisePane(&area, 0);
        m_player.AdjustWindows();
    }
    TellChannelsNotOpened(group);
    return TRUE;
}

void CDlgVideo::TellChannelsNotOpened(const QUILLON_FILEGROUP &group)
{
    // The engine played the files it could open; the panes of the others stay empty. One
    // message names each of those channels, once for the group.
    QStringList lines;
    for (int i = 0; i < m_nOpenCount; ++i) {
        if (m_player.IsChannelOpen(i)) {
            continue;
        }
        const QString file = tsr::PathFromBytes(tsr::fixedText(group.szPath[i]));
        // Channel numbers come from the recording: count from 1 without overflowing.
        const long long channel = static_cast<long long>(group.nChannel[i]) + 1;
        lines.push_back(LangText(20841).arg(QString::number(channel), tsr::ShownPath(file),
                                            tsr::ReadFailureReason(file)));
    }
    // A group that Loop play starts again is not told again: the user knows by then, and a box
    // waiting for its OK would otherwise be joined by another each round.
    if (!lines.isEmpty() && m_toldNotOpened.insert(m_nCurrentIndex).second) {
        tsr::MessageText(this, lines.join(QLatin1Char('\n')));
    }
}

void CDlgVideo::WatchForPictures(std::int64_t position)
{
    if (m_pictureWatchDone || !m_player.IsOpen()) {
        return;
    }
    // The clock moves only once every channel shows its first picture or has read well past
    // its start without one: a little later, a channel whose pane is still empty gives none.
    if (!m_pictureWatchFrom || position < *m_pictureWatchFrom) {
        m_pictureWatchFrom = position;
        return;
    }
    if (position - *m_pictureWatchFrom >= kPictureWatchMs) {
        TellChannelsWithoutPicture();
    }
}

void CDlgVideo::TellChannelsWithoutPicture()
{
    m_pictureWatchDone = true;
    // A group none of whose panes shows a picture gets its own word when it ends.
    if (!ShowsPicture()) {
        return;
    }
    QStringList lines;
    for (int i = 0; i < m_nOpenCount; ++i) {
        if (!m_player.IsChannelOpen(i) ||
            m_panes[static_cast<std::size_t>(i)]->GetView()->hasPresentedPicture()) {
            continue;
        }
        const QString file = tsr::PathFromBytes(tsr::fixedText(m_openedGroup.szPath[i]));
        const long long channel = static_cast<long long>(m_openedGroup.nChannel[i]) + 1;
        lines.push_back(LangText(20842).arg(QString::number(channel), tsr::ShownPath(file)));
    }
    // Once for the group, as for the channels that did not open.
    if (!lines.isEmpty() && m_toldNoPicture.insert(m_nCurrentIndex).second) {
        tsr::MessageText(this, lines.join(QLatin1Char('\n')));
    }
}

void CDlgVideo::StopPlay()
{
    if (!m_player.IsOpen()) {
        return;
    }
    m_positionTimer.stop();
    m_player.Stop();
    m_player.Close();
    m_nOpenCount = 0;
    ResetPanes();
    UpdatePlayButton();
    UpdateSoundButton();
    // The bar names no group or position of one that is gone; its rate is the one the next
    // play takes.
    m_pCtrlBar->ClearFileInfo();
    m_pCtrlBar->ShowRate();
    if (m_hooks.playStopped) {
        m_hooks.playStopped();
    }
}

void CDlgVideo::ResetPanes()
{
    for (CWndVideo *pane : m_panes) {
        pane->GetView()->forgetPresentedPicture();
        pane->update();
    }
}

BOOL CDlgVideo::PlayFileName(const QString &path)
{
    if (path.isEmpty()) {
        return FALSE;
    }
    for (int g = 0; g < static_cast<int>(m_playList.size()); ++g) {
        const QUILLON_FILEGROUP &group = m_playList[static_cast<std::size_t>(g)].group;
        const int count = std::clamp(group.nCount, 0, QUILLON_MAX_CHANNELS);
        for (int c = 0; c < count; ++c) {
            if (tsr::PathFromBytes(tsr::fixedText(group.szPath[c]))
                        .compare(path, Qt::CaseInsensitive) == 0) {
                PlayGroup(g);
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CDlgVideo::PlayAtTime(std::int64_t t)
{
    // The first group whose span holds the time; without one, the last group within five
    // minutes of it plays from its start.
    int chosen = -1;
    int near = -1;
    std::int64_t offset = 0;
    for (int g = 0; g < static_cast<int>(m_playList.size()); ++g) {
        const QUILLON_FILEGROUP &group = m_playList[static_cast<std::size_t>(g)].group;
        const std::int64_t s = SystemTimeToTime64(group.stStart, TRUE);
        const std::int64_t e =
                s + (static_cast<std::int64_t>(std::max(group.nDuration, 0)) + 999) / 1000;
        if (s <= t && t <= e) {
            chosen = g;
            offset = t > s ? t - s : 0;
            break;
        }
        if (s - 300 <= t && t <= e + 300) {
            near = g;
        }
    }
    if (chosen < 0) {
        chosen = near;
    }
    if (chosen < 0) {
        return FALSE;
    }
    const BOOL played = PlayGroup(chosen);
    if (played && offset > 0) {
        m_player.SetPlayTime(offset * 1000);
        m_pictureWatchFrom.reset();
        m_pCtrlBar->GetProgress().SetPos(
                static_cast<int>(std::min<std::int64_t>(offset * 1000, INT_MAX)));
        m_pCtrlBar->SetTime(offset);
    }
    return played;
}

void CDlgVideo::OnInitDraw(int channel)
{
    if (!m_player.IsOpen() || channel < 0 || channel >= m_nOpenCount) {
        return;
    }
    int width = 352;
    int height = 288;
    m_player.GetVideoSize(channel, &width, &height);
    CWndVideo *pane = m_panes[static_cast<std::size_t>(channel)];
    pane->SetVideoSize(width, height);
    pane->LayoutView();
    m_player.AdjustWindows();
}

void CDlgVideo::OnPlayEnd(LPARAM openSerial)
{
    // The end of a group that is closed by now (stopped, or replaced by another) changes nothing.
    if (!m_player.IsOpen() || openSerial != m_openSerial.load()) {
        return;
    }
    // A group whose files give a single picture ends as soon as it starts; going round a list
    // of such groups would open and close them for ever, faster than they were recorded. A group
    // counts as played once its clock moved on by one picture's time, and only when it lasts
    // longer than a single picture does (whatever the clock did on a busy machine meanwhile).
    const int frameRate = m_fileInfo.nFrameRate > 0 ? m_fileInfo.nFrameRate : 25;
    const std::int64_t pictureMs = std::max(1000 / frameRate, 1);
    const bool showed = ShowsPicture();
    if (showed && !m_pictureWatchDone) {
        // A group shorter than the watch: its channels are told about at its end.
        TellChannelsWithoutPicture();
    }
    if (!showed) {
        // Nothing of it was seen: the user is told, and no other group plays in its place.
        m_nEndedUnplayed = 0;
        const QUILLON_FILEGROUP ended = m_openedGroup;
        StopPlay();
        tsr::MessageText(this, NoPictureMessage(ended));
        return;
    }
    const bool played =
            m_player.GetDuration() >= 2 * pictureMs && m_player.GetPlayTime() >= pictureMs;
    if (played) {
        m_nEndedUnplayed = 0;
    } else {
        ++m_nEndedUnplayed;
    }
    if (m_nEndedUnplayed >= static_cast<int>(m_playList.size())) {
        m_nEndedUnplayed = 0;
        StopPlay();
        tsr::MessageText(this, LangText(20940));
        return;
    }
    int next = m_nCurrentIndex + 1;
    if (next >= static_cast<int>(m_playList.size())) {
        if (GetSetting()->GetLoop() == 0) {
            StopPlay();
            return;
        }
        next = 0;
    }
    m_nCurrentIndex = next;
    m_bMovingOn = true;
    PlayGroup(next);
    m_bMovingOn = false;
}

bool CDlgVideo::ShowsPicture() const
{
    for (int i = 0; i < m_nOpenCount; ++i) {
        if (m_panes[static_cast<std::size_t>(i)]->GetView()->hasPresentedPicture()) {
            return true;
        }
    }
    return false;
}

void CDlgVideo::OnPositionTimer()
{
    const std::int64_t position = m_player.GetPlayTime();
    m_pCtrlBar->GetProgress().SetPos(
            static_cast<int>(std::clamp<std::int64_t>(position, 0, INT_MAX)));
    m_pCtrlBar->SetTime(std::max<std::int64_t>(position, 0) / 1000);
    WatchForPictures(position);
}

void CDlgVideo::OnSeek()
{
    if (!m_player.IsOpen()) {
        return;
    }
    const std::int64_t position = m_pCtrlBar->GetProgress().GetPos();
    m_player.SetPlayTime(position);
    // The pictures of the sought place take their time to come.
    m_pictureWatchFrom.reset();
    if (m_hooks.sought) {
        m_hooks.sought(position, m_fileInfo);
    }
}

void CDlgVideo::PlayNextGroup()
{
    if (m_nCurrentIndex + 1 < static_cast<int>(m_playList.size())) {
        PlayGroup(m_nCurrentIndex + 1);
    }
}

void CDlgVideo::PlayPreviousGroup()
{
    if (m_nCurrentIndex - 1 >= 0) {
        PlayGroup(m_nCurrentIndex - 1);
    }
}

void CDlgVideo::TogglePause()
{
    if (m_player.IsOpen()) {
        m_player.Pause(!m_player.IsPaused());
        UpdatePlayButton();
    } else {
        PlayGroup(m_nCurrentIndex);
    }
}

void CDlgVideo::StepFrame(int type)
{
    if (!m_player.IsOpen()) {
        return;
    }
    m_player.StepFrame(GetSoundChannel(), type);
    UpdatePlayButton();
}

void CDlgVideo::UpdatePlayButton()
{
    m_pCtrlBar->SetPlayState(!m_player.IsOpen() || m_player.IsPaused());
}

void CDlgVideo::UpdateSoundButton()
{
    m_pCtrlBar->SetSoundState(m_bSoundOn);
}

BOOL CDlgVideo::IsConverting() const
{
    return m_hooks.isConverting ? m_hooks.isConverting() : FALSE;
}

void CDlgVideo::ApplyMinPlayRate()
{
    if (m_player.IsOpen()) {
        m_player.SetMinPlayRate(GetSetting()->GetMinPlayRate());
    }
}

void CDlgVideo::SetFullScreen(BOOL on)
{
    m_bFullScreen = on;
    if (on) {
        const bool showBar = GetSetting()->GetShowBar() != 0;
        if (m_pCtrlBar->isVisible() != showBar) {
            m_pCtrlBar->setVisible(showBar);
            Relayout();
        }
    } else {
        m_pCtrlBar->show();
        Relayout();
    }
}

// ---- Commands
// ------------------------------------------------------------------------------------

void CDlgVideo::RunCommand(int code)
{
    switch (code) {
    case 1115:
        TogglePause();
        break;
    case 1116:
        StopPlay();
        break;
    case 1117:
        ToggleFullScreen();
        break;
    case 1118:
        ShowConvertWindow();
        break;
    case 1119:
        SaveSnapshot();
        break;
    case 1120:
        OpenReport();
        break;
    case 1122:
        ShowOneWindow();
        break;
    case 1123:
        ShowFourWindows();
        break;
    case 1124:
        ShowNineWindows();
        break;
    case 1125:
        ToggleSound();
        break;
    case 1144:
        m_player.Faster();
        m_pCtrlBar->ShowRate();
        break;
    case 1145:
        m_player.Slower();
        m_pCtrlBar->ShowRate();
        break;
    case 1146:
        StepFrame(CCorvaneer::kStepForward);
        break;
    case 1147:
        StepFrame(CCorvaneer::kStepBack);
        break;
    case 1148:
        PlayNextGroup();
        break;
    case 1149:
        PlayPreviousGroup();
        break;
    case 5175:
        MoveVolume(1);
        break;
    case 5176:
        MoveVolume(-1);
        break;
    default:
        break;
    }
}

void CDlgVideo::MoveVolume(int direction)
{
    CStaticProgress *slider = &m_pCtrlBar->GetSoundSlider();
    int minimum = 0;
    int maximum = 0;
    slider->GetRange(&minimum, &maximum);
    const int step = (maximum - minimum) / 10;
    const int before = slider->GetPos();
    slider->SetPos(std::clamp(before + direction * step, minimum, maximum));
    if (slider->GetPos() != before) {
        ApplyVolume();
    }
}

int CDlgVideo::GetSoundChannel() const
{
    const int pane = m_nSelectedPane;
    if (m_playList.empty()) {
        return pane >= 0 && pane <= kPaneCount ? pane : 0;
    }
    const int count = GetOpenChannelCount();
    if (pane >= 0 && pane < count && m_player.IsChannelOpen(pane)) {
        return pane;
    }
    // The selected pane's file did not open: the group is heard, stepped and taken from its
    // first channel that did.
    for (int i = 0; i < count; ++i) {
        if (m_player.IsChannelOpen(i)) {
            return i;
        }
    }
    return 0;
}

void CDlgVideo::SetSoundOn(BOOL on)
{
    m_bSoundOn = on;
    if (on) {
        m_player.PlaySound(GetSoundChannel());
    } else {
        m_player.StopSound();
    }
}

void CDlgVideo::ToggleSound()
{
    if (!m_player.IsOpen()) {
        return;
    }
    SetSoundOn(!m_bSoundOn);
    UpdateSoundButton();
}

void CDlgVideo::ApplyVolume()
{
    const int v = m_pCtrlBar->GetSoundSlider().GetPos();
    if (v <= 0) {
        SetSoundOn(FALSE);
        UpdateSoundButton();
        return;
    }
    SetSoundOn(TRUE);
    UpdateSoundButton();
    if (m_player.IsSoundOff()) {
        m_player.PlaySound(GetSoundChannel());
    }
    m_player.SetVolume(v);
}

void CDlgVideo::SelectPane(int pane)
{
    if (pane < 0 || pane >= kPaneCount || pane == m_nSelectedPane) {
        return;
    }
    m_panes[static_cast<std::size_t>(m_nSelectedPane)]->SetSelected(FALSE);
    m_panes[static_cast<std::size_t>(pane)]->SetSelected(TRUE);
    m_nSelectedPane = pane;
    if (m_player.IsOpen() && m_bSoundOn && pane < m_nOpenCount) {
        m_player.PlaySound(GetSoundChannel());
    }
}

void CDlgVideo::TogglePaneMaximised(int pane)
{
    if (pane < 0 || pane >= kPaneCount) {
        return;
    }
    m_arrange.ToggleMaximise(pane);
    m_panes[static_cast<std::size_t>(m_nSelectedPane)]->SetSelected(FALSE);
    m_panes[static_cast<std::size_t>(pane)]->SetSelected(TRUE);
    m_nSelectedPane = pane;
    m_player.AdjustWindows();
}

void CDlgVideo::ShowOneWindow()
{
    GetSetting()->SetWndNum(1);
    Arrange(CArrangeWindow::LayoutForCount(1));
}

void CDlgVideo::ShowFourWindows()
{
    GetSetting()->SetWndNum(2);
    Arrange(CArrangeWindow::LayoutForCount(4));
}

void CDlgVideo::ShowNineWindows()
{
    GetSetting()->SetWndNum(3);
    Arrange(CArrangeWindow::LayoutForCount(9));
}

BOOL CDlgVideo::IsMirrored(int channel)
{
    return channel >= 0 && channel < kPaneCount && m_mirror[static_cast<std::size_t>(channel)] == 1;
}

BOOL CDlgVideo::AreAllMirrored()
{
    if (!m_player.IsOpen()) {
        return FALSE;
    }
    for (int c = 0; c < m_nOpenCount; ++c) {
        if (m_mirror[static_cast<std::size_t>(c)] != 1) {
            return FALSE;
        }
    }
    return TRUE;
}

void CDlgVideo::ToggleMirror(int channel)
{
    if (!m_player.IsOpen() || channel < 0 || channel >= kPaneCount) {
        return;
    }
    int &flag = m_mirror[static_cast<std::size_t>(channel)];
    flag = flag == 1 ? 0 : 1;
    m_player.SetMirrorMode(channel, flag);
}

void CDlgVideo::ToggleMirrorAll()
{
    if (!m_player.IsOpen()) {
        return;
    }
    const int flag = AreAllMirrored() ? 0 : 1;
    for (int c = 0; c < m_nOpenCount; ++c) {
        m_mirror[static_cast<std::size_t>(c)] = flag;
        m_player.SetMirrorMode(c, flag);
    }
}

void CDlgVideo::RelayoutPanes()
{
    for (CWndVideo *pane : m_panes) {
        pane->LayoutView();
    }
    m_player.AdjustWindows();
}

int CDlgVideo::GetZoom(int channel) const
{
    return channel >= 0 && channel < kPaneCount
                   ? std::max(1, m_zoom[static_cast<std::size_t>(channel)])
                   : 1;
}

void CDlgVideo::ZoomPane(int pane, int x, int y, int steps)
{
    if (!m_player.IsOpen() || pane < 0 || pane >= m_nOpenCount || steps == 0) {
        return;
    }
    constexpr int kMaxZoom = 8;
    const int factor = std::clamp(GetZoom(pane) + steps, 1, kMaxZoom);
    if (factor == GetZoom(pane)) {
        return;
    }
    if (m_player.SetZoom(pane, x, y, factor)) {
        m_zoom[static_cast<std::size_t>(pane)] = factor;
        m_player.AdjustWindows();
    }
}

void CDlgVideo::PanPane(int pane, int phase, int x, int y)
{
    if (!m_player.IsOpen() || pane < 0 || pane >= m_nOpenCount || GetZoom(pane) < 2) {
        return;
    }
    switch (phase) {
    case 0:
        m_player.SetOffsetStart(pane, 1, x, y);
        break;
    case 1:
        m_player.SetOffsetEnd(pane, x, y);
        m_player.AdjustWindows();
        break;
    default:
        m_player.SetOffsetEnd(pane, x, y);
        m_player.SetOffsetStart(pane, 0, x, y);
        m_player.AdjustWindows();
        break;
    }
}

void CDlgVideo::ToggleFullScreen()
{
    if (m_hooks.toggleFullScreen) {
        m_hooks.toggleFullScreen();
    }
}

void CDlgVideo::OpenSettings()
{
    if (m_hooks.openSettings && m_hooks.openSettings() && m_mainWindow != nullptr) {
        QEvent *e = new tsr::UiMessageEvent(UM_SETTINGS_CHANGED, 0, 0);
        QCoreApplication::sendEvent(m_mainWindow, e);
        delete e;
    }
}

void CDlgVideo::DeleteChannelFile(int commandId)
{
    const int index = m_nCurrentIndex;
    StopPlay();
    tsr::PostUiMessage(m_mainWindow, UM_DELETE_CHANNEL_FILE, static_cast<WPARAM>(commandId),
                       static_cast<LPARAM>(index));
}

void CDlgVideo::ShowConvertWindow()
{
    if (m_hooks.showConvert) {
        m_hooks.showConvert(CurrentGroup());
    }
}

// ---- Still pictures and the report
// -----------------------------------------------------------------

QString CDlgVideo::SnapshotName(const SYSTEMTIME &t, int channel)
{
    return QString::asprintf("%04d-%02d-%02d %02d-%02d-%02d_%d", t.wYear, t.wMonth, t.wDay, t.wHour,
                             t.wMinute, t.wSecond, channel + 1);
}

void CDlgVideo::SaveSnapshot()
{
    if (!m_player.IsOpen()) {
        return;
    }
    const int channel = GetSoundChannel();
    if (channel >= m_nOpenCount) {
        return;
    }
    // The picture on screen now is the one the user asked for: playback goes on behind the
    // save dialog, so it is taken before the dialog opens and kept until the dialog's answer.
    const QString taken = MakeTempFileName(QStringLiteral("tessaro"), QStringLiteral(".jpg"));
    if (taken.isEmpty() || !m_player.Capture(channel, taken, 1)) {
        if (!taken.isEmpty()) {
            QFile::remove(taken);
        }
        tsr::MessageText(this, LangText(10532));
        return;
    }
    SYSTEMTIME now{};
    Time64ToSystemTime(&now, static_cast<std::int64_t>(std::time(nullptr)), TRUE);
    const QString proposed = SnapshotName(now, channel);
    QString path;
    if (m_hooks.askSnapshotPath) {
        path = m_hooks.askSnapshotPath(proposed);
    } else {
        path = tsr::AskSaveFileName(this, proposed + QStringLiteral(".jpg"), LangText(20831));
        if (!path.isEmpty() && !path.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive)) {
            path += QStringLiteral(".jpg");
        }
    }
    if (path.isEmpty()) {
        QFile::remove(taken);
        return;
    }
    // Written as a new file of the user's (the taken one is private); the dialog asked before
    // an existing file is replaced.
    QFile in(taken);
    QByteArray picture;
    if (in.open(QIODevice::ReadOnly)) {
        picture = in.readAll();
    }
    in.close();
    QFile::remove(taken);
    if (picture.isEmpty()) {
        tsr::MessageText(this, LangText(10532));
        return;
    }
    const int error = tsr::WriteWholeFile(path, picture);
    if (error != 0) {
        tsr::MessageText(this, LangText(20911).arg(tsr::ShownPath(path),
                                                   tsr::WriteFailureReason(path, error)));
    }
}

BOOL CDlgVideo::CaptureForReport(int channel, QString *base)
{
    *base = MakeTempFileName(QStringLiteral("tessaro"), QString());
    return m_player.Capture(channel, *base, 2);
}

void CDlgVideo::OpenReport()
{
    if (!m_player.IsOpen()) {
        return;
    }
    QStringList pictures;
    bool captured = false;
    if (m_arrange.GetVisiblePaneCount() == 1) {
        QString base;
        captured = CaptureForReport(GetSoundChannel(), &base);
        if (captured) {
            pictures << base;
        }
    }
    if (!captured) {
        for (int c = 0; c < m_nOpenCount; ++c) {
            QString base;
            CaptureForReport(c, &base);
            pictures << base;
        }
    }
    if (m_hooks.openReport) {
        m_hooks.openReport(pictures);
    }
}

// ---- On-screen texts
// ------------------------------------------------------------------------------

void CDlgVideo::ShowOsdLine(int line, const OSD_SETTING &osd, const QString &text, COLORREF colour,
                            int bufferBytes)
{
    if (!m_player.IsOpen()) {
        return;
    }
    const QString shown = osd.nEnable != 0 ? text : QString();
    m_player.ShowOSDText(-1, line, engineText(shown, bufferBytes).constData(), osd.nLeft, osd.nTop,
                         osd.nPos, colour);
}

void CDlgVideo::ShowDriverOSD()
{
    const QString second =
            fieldText(m_terminalInfo.szTerminalText, sizeof m_terminalInfo.szTerminalText);
    const QString fourth = fieldText(m_terminalInfo.szDriver, sizeof m_terminalInfo.szDriver);
    const QString text = second.isEmpty() ? fourth : second + QStringLiteral(", ") + fourth;
    ShowOsdLine(2, GetSetting()->m_osdDriver, text, RGB(255, 255, 255));
}

void CDlgVideo::ShowPlateOSD()
{
    const QString plate = fieldText(m_terminalInfo.szVehicle, sizeof m_terminalInfo.szVehicle);
    ShowOsdLine(3, GetSetting()->m_osdLicenseNum, plate, RGB(255, 255, 255));
}

QString CDlgVideo::AccText(const QUILLON_IOINFO &io)
{
    QString text = LangText(io.bAcc != 0 ? 10027 : 10028);
    const QString separator = LangText(10033);
    if (io.bState != 0) {
        text += separator + LangText(10034);
    }
    static const int kBitTexts[] = {TEXT_ID(10029), TEXT_ID(10030), TEXT_ID(10031), TEXT_ID(10032)};
    for (int bit = 0; bit < 4; ++bit) {
        if ((io.bBits & (1u << bit)) != 0) {
            text += separator + LangText(kBitTexts[bit]);
        }
    }
    return text;
}

QString CDlgVideo::IoAlarmText(const QUILLON_IOINFO &io, const QUILLON_IONAME *names)
{
    // One part per alarm input that is set, in input order: the recorder's name of the input
    // when the group has one, else "Alarm input n".
    QString text;
    const int named = names != nullptr ? std::clamp(names->nCount, 0, 16) : 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((io.bAlarmIn & (1u << bit)) == 0) {
            continue;
        }
        if (!text.isEmpty()) {
            text += LangText(10033);
        }
        const QString name =
                bit < named ? fieldText(names->szName[bit], sizeof names->szName[bit]) : QString();
        text += name.isEmpty() ? LangText(10531).arg(bit + 1) : name;
    }
    // The engine's line holds at most 511 characters; a longer text is refused, never cut.
    return text.size() > 511 ? QString() : text;
}

void CDlgVideo::ShowAccOSD(const QUILLON_IOINFO *io)
{
    if (io == nullptr) {
        return;
    }
    ShowOsdLine(1, GetSetting()->m_osdAcc, AccText(*io), RGB(255, 255, 255));
}

void CDlgVideo::ShowIOAlarmOSD(const QUILLON_IOINFO *io)
{
    if (io == nullptr) {
        return;
    }
    const FILEGROUP_ITEM *group = CurrentGroup();
    ShowOsdLine(0, GetSetting()->m_osdIoAlarm,
                IoAlarmText(*io, group != nullptr ? &group->group.ioName : nullptr), RGB(255, 0, 0),
                512);
}
