// The search road of the main window: a folder or file from the menu, a drop, the file page, the
// calendar or the command line is searched on the worker; the user-interface thread takes the
// results over.
#include "CBrowseFolder.h"
#include "CDlgCurve.h"
#include "CDlgMsgTip.h"
#include "CDlgPanelVideo.h"
#include "CDlgPreview.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CLogWriter.h"
#include "CSetting.h"
#include "CTessaroDlg.h"
#include "CWndCalendar.h"
#include "CWndChannelRecord.h"
#include "CWndCurveTemplate.h"
#include "CWndIO.h"
#include "map_texts.h"
#include "path_bytes.h"
#include "text_escape.h"
#include "ui_message.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Narrow paths go to the engine in buffers of MAX_PATH bytes, as the file system's bytes; a longer
// one is refused.
bool toEnginePath(const QString &path, QByteArray *out)
{
    *out = tsr::PathBytes(path);
    return out->size() < MAX_PATH;
}

// The readers look for recordings in the searched folder and in its sub-folders, at most two
// levels down.
constexpr int kLongPathDepth = 2;
// A folder tree larger than this is not looked through for long paths.
constexpr int kLongPathEntries = 200000;

// What a walk below a folder meets: a folder it cannot open (with errno) and each regular file
// (the folder holding it open at dirFd); either answers true to end the walk there.
struct FolderWalk {
    std::function<bool(int error, const QByteArray &folder)> unopened;
    std::function<bool(int dirFd, const std::string &name, const QByteArray &path)> file;
};

// Walks below the folder open at parentFd as name (whose path is path, ending with '/'), down to
// kLongPathDepth levels, in name order: folders and regular files only, links never followed,
// nothing but folders opened. True when a step of walk ended it; false when none did, the tree
// is too large for the budget or the search stops.
bool walkFolder(int parentFd, const char *name, const QByteArray &path, int depth, int *budget,
                const CThreadBase &worker, const FolderWalk &walk)
{
    const int fd =
            ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return walk.unopened(errno, path);
    }
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(fd), ::closedir);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    // (name, is a folder)
    std::vector<std::pair<std::string, bool>> entries;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (--*budget < 0 || worker.IsStopRequested()) {
            return false;
        }
        const std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..") {
            continue;
        }

        struct stat st {};

        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
            entries.emplace_back(entryName, S_ISDIR(st.st_mode));
        }
    }
    std::sort(entries.begin(), entries.end());
    for (const auto &[entryName, folder] : entries) {
        const QByteArray child = path + QByteArray::fromStdString(entryName);
        if (folder) {
            if (depth < kLongPathDepth &&
                walkFolder(::dirfd(dir.get()), entryName.c_str(), child + '/', depth + 1, budget,
                           worker, walk)) {
                return true;
            }
        } else if (walk.file(::dirfd(dir.get()), entryName, child)) {
            return true;
        }
    }
    return false;
}

// Below the folder at path: the first recording, in name order, whose path does not fit the
// engine's buffers, put into found.
bool findLongRecordingPath(const QByteArray &path, int *budget, const CThreadBase &worker,
                           QByteArray *found)
{
    const FolderWalk walk{[](int, const QByteArray &) { return false; },
                          [&](int, const std::string &name, const QByteArray &child) {
                              CORVANE_PLUGINNAME plugin{};
                              // The readers know a recording by its name alone.
                              if (child.size() >= MAX_PATH &&
                                  CORVANE_CheckFileName(("/" + name).c_str(), plugin) == 0) {
                                  *found = child;
                                  return true;
                              }
                              return false;
                          }};
    return walkFolder(AT_FDCWD, path.constData(), path, 0, budget, worker, walk);
}

bool isDenied(int err)
{
    return err == EACCES || err == EPERM;
}

// Below the folder at path: the first folder that cannot be listed or regular file that cannot be
// opened for reading for want of permission, in name order, put into found (the folder itself
// when it cannot be listed).
bool findDeniedEntry(const QByteArray &path, int *budget, const CThreadBase &worker,
                     QByteArray *found)
{
    const FolderWalk walk{[&](int error, const QByteArray &folder) {
                              if (!isDenied(error)) {
                                  return false;
                              }
                              *found = folder.endsWith('/') && folder.size() > 1 ? folder.chopped(1)
                                                                                 : folder;
                              return true;
                          },
                          [&](int dirFd, const std::string &name, const QByteArray &child) {
                              const int file = ::openat(dirFd, name.c_str(),
                                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK |
                                                                O_NOCTTY | O_CLOEXEC);
                              if (file >= 0) {
                                  ::close(file);
                                  return false;
                              }
                              if (!isDenied(errno)) {
                                  return false;
                              }
                              *found = child;
                              return true;
                          }};
    return walkFolder(AT_FDCWD, path.constData(), path, 0, budget, worker, walk);
}

// A path as a message shows it: a very long one keeps its beginning and its end.
QString shortenedPath(const QString &path)
{
    constexpr qsizetype kHead = 60;
    constexpr qsizetype kTail = 100;
    const QString shown = tsr::ShownPath(path);
    if (shown.size() <= kHead + kTail + 1) {
        return shown;
    }
    return shown.left(kHead) + QChar(0x2026) + shown.right(kTail);
}

} // namespace

void CTessaroDlg::GetPluginName(char *buffer) const
{
    std::memcpy(buffer, m_szPluginName, sizeof m_szPluginName);
}

void CTessaroDlg::OnFileOpen()
{
    GetLogWriter()->WriteLog(3, "CTessaroDlg::OnFileOpen()");
    CBrowseFolder browser;
    const QString folder = browser.Browse(GetSetting()->GetLastFolder(), this);
    if (folder.isEmpty()) {
        return;
    }
    OpenFolder(folder);
}

int CTessaroDlg::OpenFolder(QString folder)
{
    if (folder.isEmpty()) {
        return 0;
    }
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    GetSetting()->SaveLastFolder(folder);
    return StartSearch(folder, TRUE);
}

void CTessaroDlg::OpenFile(const QString &path)
{
    if (path.isEmpty()) {
        return;
    }

    // What is not a recording is named in the message, and nothing is searched for it.
    struct stat info {};

    const QByteArray bytes = tsr::PathBytes(path);
    if (::stat(bytes.constData(), &info) != 0) {
        const bool missing = errno == ENOENT || errno == ENOTDIR;
        tsr::MessageText(this, LangText(missing ? 20919 : 20920).arg(shortenedPath(path)), {},
                         MB_OK);
        return;
    }
    QByteArray narrow;
    CORVANE_PLUGINNAME plugin{};
    if (!S_ISREG(info.st_mode)) {
        tsr::MessageText(this, LangText(20920).arg(shortenedPath(path)), {}, MB_OK);
        return;
    }
    if (!toEnginePath(path, &narrow)) {
        tsr::MessageText(this, LangText(20805).arg(shortenedPath(path)), {}, MB_OK);
        return;
    }
    if (CORVANE_CheckFileName(narrow.constData(), plugin) != 0) {
        // A file no reader opens is told so in one word, whether the readers refused its name
        // or its content.
        TellAskedFileUnplayable(path);
        return;
    }
    // A bare file name lies in the current folder.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder =
            slash >= 0 ? path.left(slash + 1) : QDir::currentPath() + QLatin1Char('/');
    OpenFolder(folder);
    m_strAskedFile = slash >= 0 ? path : folder + path;
}

void CTessaroDlg::StopSearch()
{
    // The worker's callbacks see the stop event and make the plug-in end its search at once.
    m_searchThread.StopThread();
    m_searchJob.reset();
}

int CTessaroDlg::StartSearch(const QString &folder, BOOL whole)
{
    GetLogWriter()->WriteLog(3, "CTessaroDlg::StartSearch---1");
    const QString findCard = std::exchange(m_strFindCard, {});
    StopSearch();
    StopWork();
    // Results of every older search now carry an old id.
    ++m_nSearchId;
    if (folder.isEmpty()) {
        return 0;
    }
    SetFilePageEnabled(false);
    ShowLoading(true);
    GetVideo()->StopPlay();
    m_pSideData->ResetLastIoInfo();
    // The lists change: the charts' data, cursor texts and day go with what was shown before,
    // whether a group was open or not.
    m_pSideData->ClearCharts();

    m_strFolder = folder;
    m_bWhole = whole;
    m_strAskedFile.clear();
    m_findFilter.reset();
    m_emptyDay = {};
    // Until its lists arrive, a late "previews done" of an earlier list (the file page's
    // refresh) must not play the file asked of this search from the old list.
    m_bSearchPending = true;
    auto job = std::make_unique<SearchJob>();
    job->id = m_nSearchId;
    job->folder = folder;
    job->whole = whole != FALSE;
    job->cardFolder = job->whole ? QString() : findCard;
    job->worker = &m_searchThread;
    job->window = hwnd();
    m_searchJob = std::move(job);
    const int started =
            m_searchThread.StartThread(&CTessaroDlg::SearchThreadProc, m_searchJob.get());
    GetLogWriter()->WriteLog(3, "CTessaroDlg::StartSearch---2");
    return started;
}

int STDCALL CTessaroDlg::SearchThreadProc(void *argument)
{
    SearchJob &job = *static_cast<SearchJob *>(argument);
    GetLogWriter()->WriteLog(3, "CTessaroDlg::DoOpenFolder()---1");
    DoOpenFolder(job);
    GetLogWriter()->WriteLog(3, "CTessaroDlg::DoOpenFolder()---2");
    if (job.worker->IsStopRequested()) {
        return 0;
    }
    // The last thing the worker does: the user-interface thread joins it before it reads the job.
    PostMessage(job.window, UM_SEARCH_FINISHED, job.id, 0);
    return 0;
}

void CTessaroDlg::DoOpenFolder(SearchJob &job)
{
    QString folder = job.folder;
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    QByteArray narrow;
    if (!toEnginePath(folder, &narrow)) {
        GetLogWriter()->WriteLog(2, "search folder too long: %d bytes", int(narrow.size()));
        job.longPath = folder;
        job.checkResult = 1;
        return;
    }
    if (!job.whole) {
        // A day picked in the calendar whose folder went with its card (or lost its rights)
        // finds nothing, and the user must not take the day before's lists for it.
        std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(narrow.constData()), ::closedir);
        if (dir == nullptr) {
            GetLogWriter()->WriteLog(2, "day folder %s cannot be read (errno %d)",
                                     narrow.constData(), errno);
            job.unreadable = true;
            job.checkResult = 1;
            return;
        }
    }
    job.checkResult = CORVANE_CheckFolder(narrow.constData(), nullptr, 0, 0, job.pluginName,
                                          &job.terminal, &job.ioName);
    job.pluginName[CORVANE_PLUGINNAME_BYTES - 1] = '\0';
    if (job.checkResult == 3 || job.worker->IsStopRequested()) {
        return;
    }
    if (job.checkResult == 0) {
        if (job.whole) {
            CORVANE_SearchDay(narrow.constData(), job.pluginName, &job, &SearchDayCallBack);
        }
        if (!job.days.empty() && job.whole) {
            // A whole folder lists its days but the groups and events of its first day only.
            narrow = job.days.front().szPath;
        }
        CORVANE_SearchFile(narrow.constData(), job.pluginName, &job, &SearchFileCallBack);
        CORVANE_SearchEvent(narrow.constData(), job.pluginName, &job, &SearchEventCallBack);
        SearchCardDays(job);
    }
    // The readers leave out a recording whose path does not fit the engine: the user is told.
    int budget = kLongPathEntries;
    QByteArray longPath;
    if (findLongRecordingPath(narrow, &budget, *job.worker, &longPath)) {
        GetLogWriter()->WriteLog(2, "recording path too long: %s", longPath.constData());
        job.longPath = tsr::PathFromBytes(longPath);
    }
    // A search that found nothing may have been kept from the recordings: the user is told
    // which folder or file could not be read.
    if (job.groups.empty() && (!job.whole || job.days.empty()) && job.longPath.isEmpty()) {
        budget = kLongPathEntries;
        QByteArray denied;
        if (findDeniedEntry(narrow, &budget, *job.worker, &denied)) {
            GetLogWriter()->WriteLog(2, "search: no permission to read %s", denied.constData());
            job.deniedPath = tsr::PathFromBytes(denied);
        }
    }
}

void CTessaroDlg::SearchCardDays(SearchJob &job)
{
    // A find on another card: that card's days, by the reader that knows the card.
    QByteArray card;
    if (job.cardFolder.isEmpty() || job.worker->IsStopRequested()) {
        return;
    }
    QString folder = job.cardFolder;
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    if (!toEnginePath(folder, &card)) {
        return;
    }
    CORVANE_PLUGINNAME plugin{};
    QUILLON_TERMINALINFO terminal{};
    QUILLON_IONAME ioName{};
    if (CORVANE_CheckFolder(card.constData(), nullptr, 0, 0, plugin, &terminal, &ioName) != 0 ||
        job.worker->IsStopRequested()) {
        return;
    }
    plugin[CORVANE_PLUGINNAME_BYTES - 1] = '\0';
    CORVANE_SearchDay(card.constData(), plugin, &job, &SearchDayCallBack);
}

void STDCALL CTessaroDlg::SearchDayCallBack(QUILLON_DAYINFO *day, void *user)
{
    auto &job = *static_cast<SearchJob *>(user);
    if (day == nullptr) {
        return;
    }
    if (job.worker->IsStopRequested()) {
        std::memcpy(day->szPath, "stop", 4);
        return;
    }
    QUILLON_DAYINFO copy = *day;
    copy.szPath[MAX_PATH - 1] = '\0';
    job.days.push_back(copy);
}

int STDCALL CTessaroDlg::SearchFileCallBack(QUILLON_FILEGROUP *group, void *user)
{
    auto &job = *static_cast<SearchJob *>(user);
    if (job.worker->IsStopRequested()) {
        return 1;
    }
    if (group != nullptr) {
        tsr::InsertGroupSorted(job.groups, tsr::CopyFileGroup(*group));
    }
    return 0;
}

void STDCALL CTessaroDlg::SearchEventCallBack(QUILLON_EVENTINFO *event, void *user)
{
    auto &job = *static_cast<SearchJob *>(user);
    if (event == nullptr || job.worker->IsStopRequested()) {
        return;
    }
    tsr::InsertEventSorted(job.events, *event);
}

void CTessaroDlg::OnSearchFinished(std::uint32_t id)
{
    if (id != m_nSearchId || m_searchJob == nullptr || m_searchJob->id != id) {
        return;
    }
    // The worker posted as its last step; joining it now waits for its return only.
    m_searchThread.StopThread();
    std::unique_ptr<SearchJob> job = std::move(m_searchJob);

    // A chosen folder that no plug-in knows, or in which the one that knows it found no day and
    // no group, changes nothing but a message; so does a sibling recorder's folder whose player
    // does not start.
    const bool sibling = job->checkResult == 3 &&
                         std::strncmp(job->pluginName, kSiblingPlugin, sizeof job->pluginName) == 0;
    // The file asked to be opened is listed, as a group of its own where the search put it in
    // none, or named in a message when no reader opens it.
    bool askedTold = false;
    if (!m_strAskedFile.isEmpty() && !m_findFilter && job->checkResult == 0) {
        askedTold = !ListAskedFile(job->groups, job->pluginName);
    }
    const bool nothing =
            job->whole && (job->checkResult != 0 || (job->days.empty() && job->groups.empty()));
    // A find lists the groups of its folder that its range and events keep, whichever day the
    // calendar shows; one that keeps none is a message only, like a folder without recordings.
    std::vector<FILEGROUP_ITEM> found;
    if (m_findFilter) {
        found = tsr::FilterGroups(job->groups, job->events, *m_findFilter);
    }
    const bool foundNothing = m_findFilter && found.empty();
    if (sibling || nothing || foundNothing) {
        ShowLoading(false);
        if (sibling) {
            // The user is told when the sibling player does not start.
            HandOver(job->folder);
            if (GetSetting()->m_bHandOver) {
                return;
            }
        } else if (foundNothing) {
            tsr::MessageText(this, LangText(11138), LangText(10005), MB_OK);
        } else if (!job->longPath.isEmpty()) {
            tsr::MessageText(this, LangText(20805).arg(shortenedPath(job->longPath)), {}, MB_OK);
        } else if (askedTold) {
            // The file asked for was named, not only its folder.
        } else if (!m_strAskedFile.isEmpty()) {
            TellAskedFileUnplayable(std::exchange(m_strAskedFile, {}));
        } else if (!job->deniedPath.isEmpty()) {
            tsr::MessageText(
                    this,
                    LangText(kNoPermissionText)
                            .arg(tsr::ShownPath(job->folder), tsr::ShownPath(job->deniedPath)),
                    {}, MB_OK);
        } else {
            tsr::MessageText(this, LangText(kNoRecordingText).arg(tsr::ShownPath(job->folder)), {},
                             MB_OK);
        }
        KeepListsShown();
        return;
    }

    m_playList = m_findFilter ? std::move(found) : std::move(job->groups);
    m_strListFolder = job->folder;
    m_strLongPath = job->longPath;
    m_eventList = std::move(job->events);
    if (job->whole) {
        m_dayList = std::move(job->days);
    }
    std::memcpy(m_szPluginName, job->pluginName, sizeof m_szPluginName);
    m_terminalInfo = job->terminal;
    m_ioName = job->ioName;
    m_eventNames.clear();
    for (const QUILLON_EVENTINFO &event : m_eventList) {
        QString name;
        const int input = event.nEventCode - 1001;
        if (input >= 0 && input < 16) {
            name = QString::fromStdString(tsr::escapeText(
                    std::string_view(m_ioName.szName[input], strnlen(m_ioName.szName[input], 20))));
        }
        m_eventNames[event.nEventCode] = EventTypeText(event.nEventCode, name);
    }

    if (job->checkResult != 0) {
        ShowLoading(false);
    } else {
        GetVideo()->SetPluginName(m_szPluginName);
        if (m_pPreview != nullptr) {
            m_pPreview->SetPluginName(m_szPluginName);
        }
    }

    if (job->whole) {
        m_strWholeFolder = job->folder;
        m_openFolderDays.clear();
        for (const FILEGROUP_ITEM &item : m_playList) {
            const SYSTEMTIME &s = item.group.stStart;
            const QDate date(s.wYear, s.wMonth, s.wDay);
            if (date.isValid() && std::find(m_openFolderDays.begin(), m_openFolderDays.end(),
                                            date) == m_openFolderDays.end()) {
                m_openFolderDays.push_back(date);
            }
        }
        if (m_filePage.folderSearched) {
            m_filePage.folderSearched(true);
        }
        // The first recorded day is chosen; the day of the asked file wins over it, the day of
        // the first event over both.
        if (m_filePage.calendar != nullptr) {
            m_filePage.calendar->SetRecordDays(m_dayList, m_playList);
        } else if (!m_dayList.empty()) {
            SetSelDate(m_dayList.front().nYear, m_dayList.front().nMonth, m_dayList.front().nDay);
        } else if (!m_playList.empty()) {
            const SYSTEMTIME &s = m_playList.front().group.stStart;
            SetSelDate(s.wYear, s.wMonth, s.wDay);
        }
        if (!m_strAskedFile.isEmpty()) {
            for (const FILEGROUP_ITEM &item : m_playList) {
                const int count = std::clamp(item.group.nCount, 0, QUILLON_MAX_CHANNELS);
                for (int i = 0; i < count; ++i) {
                    if (tsr::PathFromBytes(tsr::fixedText(item.group.szPath[i]))
                                .compare(m_strAskedFile, Qt::CaseInsensitive) == 0) {
                        const SYSTEMTIME &s = item.group.stStart;
                        SetSelDate(s.wYear, s.wMonth, s.wDay);
                    }
                }
            }
        }
        CDlgCurve *curve = m_pPanelVideo->GetCurve();
        if (!m_eventList.empty()) {
            const SYSTEMTIME &t = m_eventList.front().stTime;
            SetSelDate(t.wYear, t.wMonth, t.wDay);
            ShowEventDay(t.wYear, t.wMonth, t.wDay);
        }
        if (curve != nullptr) {
            if (curve->GetTemplate() != nullptr) {
                curve->GetTemplate()->SetEvents(&m_eventList);
            }
            if (curve->GetIO() != nullptr) {
                curve->GetIO()->SetIONames(&m_ioName);
            }
        }
        if (m_filePage.timeline != nullptr && !m_playList.empty()) {
            m_filePage.timeline->SetChannelCount(m_playList.front().group.nCount);
        }
    }
    if (m_findFilter) {
        m_findFilter.reset();
        ShowFoundDays(job->whole ? std::vector<QUILLON_DAYINFO>{} : std::move(job->days));
        PostListsReady(id);
        return;
    }
    SelectDayGroups(id);
    // A day that gives no group is said to, and what the day before showed goes.
    if (!job->whole && m_playList.empty()) {
        m_emptyDay.folder = job->folder;
        m_emptyDay.text = job->unreadable ? 20702 : kNoRecordingText;
        m_emptyDay.denied = job->unreadable ? QString() : job->deniedPath;
    }
}

void CTessaroDlg::TellAskedFileUnplayable(const QString &path)
{
    tsr::MessageText(this, LangText(20950).arg(shortenedPath(path)), {}, MB_OK);
}

bool CTessaroDlg::ListAskedFile(std::vector<FILEGROUP_ITEM> &groups, const char *pluginName)
{
    for (const FILEGROUP_ITEM &item : groups) {
        const int count = std::clamp(item.group.nCount, 0, QUILLON_MAX_CHANNELS);
        for (int i = 0; i < count; ++i) {
            if (tsr::PathFromBytes(tsr::fixedText(item.group.szPath[i]))
                        .compare(m_strAskedFile, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
    }
    // The reader of the search describes the file: its start, length, channel and kind.
    QByteArray narrow;
    CORVANE_PLUGINNAME plugin{};
    QUILLON_FILEINFO info{};
    bool described = toEnginePath(m_strAskedFile, &narrow) &&
                     CORVANE_CheckFileName(narrow.constData(), plugin) == 0 &&
                     std::strncmp(plugin, pluginName, sizeof plugin) == 0;
    if (described) {
        char names[1][MAX_PATH] = {};
        std::memcpy(names[0], narrow.constData(), static_cast<std::size_t>(narrow.size()));
        const int channels[1] = {0};
        const HWND windows[1] = {nullptr};
        CMulPlay *handle = nullptr;
        // No password is checked: the group's play asks for it.
        described = CORVANE_OpenFile(pluginName, names, channels, windows, 1, nullptr, 0, 0,
                                     &handle) == 0 &&
                    handle != nullptr && CORVANE_GetFileInfo(handle, &info) == 0;
        if (handle != nullptr) {
            CORVANE_CloseFile(handle);
        }
    }
    if (!described) {
        GetLogWriter()->WriteLog(2, "the asked file %s opens with no reader",
                                 tsr::PathBytes(m_strAskedFile).constData());
        TellAskedFileUnplayable(std::exchange(m_strAskedFile, {}));
        return false;
    }
    QUILLON_FILEGROUP group{};
    std::memcpy(group.szPath[0], narrow.constData(), static_cast<std::size_t>(narrow.size()));
    group.nChannel[0] = std::clamp(info.nChannel, 0, QUILLON_MAX_CHANNELS - 1);
    group.nCount = 1;
    group.stStart = info.stStart;
    group.nDuration = info.nDuration;
    group.nAlarm = info.nAlarm;
    tsr::InsertGroupSorted(groups, tsr::CopyFileGroup(group));
    return true;
}

bool CTessaroDlg::IsShownCardDay(const QString &folder) const
{
    const auto withoutSlash = [](QString path) {
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
        }
        return path;
    };
    const QString searched = withoutSlash(folder);
    return std::any_of(m_dayList.begin(), m_dayList.end(), [&](const QUILLON_DAYINFO &day) {
        return withoutSlash(tsr::PathFromBytes(tsr::fixedText(day.szPath))) == searched;
    });
}

void CTessaroDlg::ShowFoundDays(std::vector<QUILLON_DAYINFO> cardDays)
{
    // The calendar keeps the card's days when the find searched one of them; otherwise it marks
    // the days of the card the find searched on, or, where that card's reader reports none (a
    // day folder chosen alone, no card open), the found groups' own days. The first found day
    // is chosen.
    const bool cardDay = IsShownCardDay(m_strListFolder);
    if (!cardDay) {
        m_dayList = std::move(cardDays);
        if (m_filePage.calendar != nullptr) {
            m_filePage.calendar->SetRecordDays(m_dayList, m_playList);
        }
    }
    if (!cardDay && m_filePage.timeline != nullptr) {
        m_filePage.timeline->SetChannelCount(m_playList.front().group.nCount);
    }
    const SYSTEMTIME &first = m_playList.front().group.stStart;
    SetSelDate(first.wYear, first.wMonth, first.wDay);
    ShowEventDay(first.wYear, first.wMonth, first.wDay);
}

void CTessaroDlg::ShowEventDay(int year, int month, int day)
{
    CDlgCurve *curve = m_pPanelVideo->GetCurve();
    if (curve != nullptr && curve->GetTemplate() != nullptr) {
        curve->GetTemplate()->SetEventDay(year, month, day);
    }
}

void CTessaroDlg::KeepListsShown()
{
    // The lists, the calendar and the filter stay those of the folder searched before, and the
    // page's own folder choice goes back to theirs. The previews, the strip and the timeline,
    // which the search stopped, are made again from the play area's list.
    m_bSearchPending = false;
    m_findFilter.reset();
    m_strAskedFile.clear();
    if (m_filePage.folderSearched) {
        m_filePage.folderSearched(false);
    }
    FillGroupListsWith(*GetVideo()->GetGroupList());
}

void CTessaroDlg::HandOver(const QString &folder)
{
    QString error;
    const tsr::SiblingStart started =
            tsr::StartSiblingPlayer(GetSetting()->GetAppDir(), folder, &error);
    if (started == tsr::SiblingStart::Started) {
        GetSetting()->m_bHandOver = TRUE;
        QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
        return;
    }
    GetLogWriter()->WriteLog(2, "hand-over of %s failed: %s", tsr::PathBytes(folder).constData(),
                             tsr::PathBytes(error).constData());
    // A name the player cannot be given is the folder's fault, not the player's.
    tsr::MessageText(this,
                     started == tsr::SiblingStart::NameRefused
                             ? LangText(20918).arg(tsr::ShownPath(folder))
                             : LangText(10502),
                     {}, MB_OK);
}

void CTessaroDlg::SelectDayGroups(std::uint32_t id)
{
    if (!m_dayList.empty()) {
        int year = 0;
        int month = 0;
        int day = 0;
        GetSelDate(&year, &month, &day);
        m_playList = tsr::GroupsOfDay(m_playList, year, month, day);
    }
    PostListsReady(id);
}

void CTessaroDlg::PostListsReady(std::uint32_t id)
{
    PostMessage(hwnd(), UM_EVENTS_READY, id, 0);
    PostMessage(hwnd(), UM_SEARCH_DONE, id, 0);
}

void CTessaroDlg::OnEventsReady(std::uint32_t id)
{
    if (id != m_nSearchId) {
        return;
    }
    if (m_filePage.setEventNames) {
        m_filePage.setEventNames(m_eventNames);
    }
}

void CTessaroDlg::OnEmptyDay()
{
    if (m_emptyDay.folder.isEmpty()) {
        return;
    }
    const EmptyDay day = std::exchange(m_emptyDay, {});
    ClearStripAndTimeline();
    // Recordings left out for their long paths are the clearer word for an empty day: that
    // message follows (OnLongPathSkipped), and one is enough.
    if (!m_strLongPath.isEmpty()) {
        return;
    }
    const QString text = day.denied.isEmpty() ? LangText(day.text).arg(tsr::ShownPath(day.folder))
                                              : LangText(kNoPermissionText)
                                                        .arg(tsr::ShownPath(day.folder),
                                                             tsr::ShownPath(day.denied));
    tsr::MessageText(this, text, LangText(10005), MB_OK);
}

void CTessaroDlg::OnLongPathSkipped()
{
    if (m_strLongPath.isEmpty()) {
        return;
    }
    const QString path = m_strLongPath;
    m_strLongPath.clear();
    tsr::MessageText(this, LangText(20805).arg(shortenedPath(path)), LangText(10005), MB_OK);
}

void CTessaroDlg::OnDatePicked()
{
    int year = 0;
    int month = 0;
    int day = 0;
    GetSelDate(&year, &month, &day);
    ShowEventDay(year, month, day);
    const QString folder = tsr::DayFolder(m_dayList, year, month, day);
    if (folder.isEmpty()) {
        return;
    }
    StartSearch(folder, FALSE);
}
