#include "CRecSearch.h"

#include "CLogWriter.h"
#include "CRecFile.h"
#include "RemainingEntries.h"
#include "folder_listing.h"
#include "runtime_helpers.h"
#include "text_fields.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool hasChannel(const std::vector<REC_FILE_ENTRY> &group, int channel)
{
    return std::any_of(group.begin(), group.end(),
                       [channel](const REC_FILE_ENTRY &e) { return e.nChannel == channel; });
}

// How far apart the first frames of one group's files may lie and still be on one clock.
constexpr std::int64_t kSameClockMs = 60000;

// Reads that may pass before a recording's first picture: sound and side data come first in
// some files.
constexpr int kPictureProbeReads = 256;

// How far into a picture's data its first coded unit begins: recorders put at most a short header
// of their own before it.
constexpr int kStartCodeWindow = 64;

// The data holds the start of an H.264 unit: a start code, then a unit header with its forbidden
// bit clear and a picture, parameter-set or delimiter type (1 to 12). Noise where a picture
// should be (a card overwritten after its headers) has none.
bool holdsCodedPicture(const BYTE *data, std::int32_t length)
{
    const int window = std::min<std::int32_t>(length, kStartCodeWindow);
    for (int i = 0; i + 3 < window; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            const BYTE header = data[i + 3];
            const int type = header & 0x1F;
            if ((header & 0x80) == 0 && type >= 1 && type <= 12) {
                return true;
            }
        }
    }
    return false;
}

// (a - b) / 1000 for two first-frame times that a damaged file may place anywhere in the 64-bit
// range: the difference is taken in a wider type, so it never overflows.
std::int64_t beginDistanceMs(std::int64_t a, std::int64_t b)
{
    __extension__ typedef __int128 Wide;
    const Wide ms = (static_cast<Wide>(a) - static_cast<Wide>(b)) / 1000;
    return static_cast<std::int64_t>(std::clamp<Wide>(ms, std::numeric_limits<std::int64_t>::min(),
                                                      std::numeric_limits<std::int64_t>::max()));
}

} // namespace

bool CRecSearch::GivesPicture(CRecFile *file)
{
    bool videoSeen = false;
    bool otherSeen = false;
    for (int read = 0; read < kPictureProbeReads; ++read) {
        QUILLON_FRAME frames[2] = {};
        if (file->ReadFrame(&frames[0], &frames[1]) != 0) {
            // The file ends here: what it held so far decides, as below; a file that gives
            // nothing at all is no recording.
            return !videoSeen && otherSeen;
        }
        for (const QUILLON_FRAME &frame : frames) {
            if (frame.nLength <= 0 || frame.pData == nullptr) {
                continue;
            }
            if (frame.nType == QUILLON_FRAME_KEY || frame.nType == QUILLON_FRAME_VIDEO) {
                if (holdsCodedPicture(frame.pData, frame.nLength)) {
                    return true;
                }
                videoSeen = true;
            } else if (frame.nType == QUILLON_FRAME_AUDIO ||
                       frame.nType == QUILLON_FRAME_SIDEDATA) {
                otherSeen = true;
            }
        }
    }
    // A file of nothing but sound and side data so far still counts as a recording; one whose
    // pictures are all noise does not.
    return !videoSeen;
}

namespace {

// Takes slot i out of the group record; later slots move up.
void removeSlot(QUILLON_FILEGROUP *group, int i)
{
    for (int k = i; k + 1 < group->nCount; ++k) {
        std::memcpy(group->szPath[k], group->szPath[k + 1], MAX_PATH);
        group->nChannel[k] = group->nChannel[k + 1];
    }
    --group->nCount;
    std::memset(group->szPath[group->nCount], 0, MAX_PATH);
    group->nChannel[group->nCount] = 0;
}

// The user may not read the file (its mode or its folder's says so): its reader could not look
// into it. Opened without waiting, as a card may hold a pipe or a device under a recording's name.
bool mayNotBeRead(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EACCES || errno == EPERM;
}

} // namespace

int CRecSearch::CheckFolder(const char *folder, const char *password, int passwordLength,
                            int checkPassword, QUILLON_TERMINALINFO *terminal,
                            QUILLON_IONAME *names, int top)
{
    (void)top;
    std::vector<tsr::FolderEntry> entries;
    if (folder == nullptr || !tsr::listFolder(std::string(folder) + "*.*", &entries)) {
        return 1;
    }
    int answer = 1;
    for (const tsr::FolderEntry &entry : entries) {
        const std::string path = folder + entry.name;
        if (entry.isFolder) {
            if (ParseDayFolder(entry.name.c_str(), nullptr, nullptr, nullptr) == 0) {
                continue;
            }
            answer = CheckFolder((path + "/").c_str(), password, passwordLength, checkPassword,
                                 terminal, names, 0);
            if (answer == 0 || answer == 2) {
                break;
            }
        } else if (CheckFileName(path.c_str()) != nullptr) {
            std::vector<int> channels;
            GetChannels(path.c_str(), &channels);
            answer = CheckFile(path.c_str(), channels.empty() ? 0 : channels.front(), password,
                               passwordLength, checkPassword, terminal, names);
            // An enciphered file (2) does not end the walk: a later file may open.
            if (answer == 0) {
                break;
            }
        }
    }
    return answer;
}

void CRecSearch::OnFileFound(const char *path)
{
    (void)path;
}

int CRecSearch::FillGroupInfo(QUILLON_FILEGROUP *group)
{
    if (group == nullptr || group->nCount < 1) {
        return 0;
    }
    group->nCount = std::min(group->nCount, QUILLON_MAX_CHANNELS);
    // The file that describes the group: the first of a duration other than 0 (a file still
    // being written says little), else the last that opened.
    bool found = false;
    QUILLON_FILEINFO chosenInfo{};
    QUILLON_IONAME names{};
    std::string chosen;
    // What every file that opened tells of its time, by path (a multi-channel file is listed
    // once per channel and opened once).
    std::map<std::string, QUILLON_FILEINFO> opened;
    bool pictures = false;
    int i = 0;
    while (i < group->nCount) {
        const std::string path = group->szPath[i];
        auto known = opened.find(path);
        if (known == opened.end()) {
            // Each file with its own channel of the group: a file of several channels may not
            // hold the channel of a file left out before it.
            int error = 1;
            CRecFile *file = OpenFile(group->szPath[i], group->nChannel[i], nullptr, 0, 0, &error);
            if (file == nullptr) {
                if (mayNotBeRead(group->szPath[i])) {
                    // Nothing in it was seen: the channel stays in the group, and playing the
                    // group names it and why it is not shown.
                    GetLogWriter()->WriteLog(2, "FillGroupInfo: %s may not be read, kept",
                                             group->szPath[i]);
                    ++i;
                    continue;
                }
                // One broken channel file must not hide the recording: play the others.
                GetLogWriter()->WriteLog(2, "FillGroupInfo: %s does not open (%d), left out",
                                         group->szPath[i], error);
                removeSlot(group, i);
                continue;
            }
            QUILLON_FILEINFO info{};
            QUILLON_IONAME fileNames{};
            file->GetFileInfo(&info);
            file->GetIOName(&fileNames);
            pictures = pictures || GivesPicture(file);
            file->Close();
            delete file;
            known = opened.emplace(path, info).first;
            if (!found || chosenInfo.nDuration == 0) {
                found = true;
                chosen = path;
                chosenInfo = info;
                names = fileNames;
            }
        }
        ++i;
    }
    if (!found) {
        return 0;
    }
    group->ioName = names;
    if (chosenInfo.stStart.wYear != 0) {
        group->stStart = chosenInfo.stStart;
    } else {
        GetStartTime(chosen.c_str(), &group->stStart);
    }
    // The group lasts until its last channel ends: a channel cut short or damaged does not cut
    // the others. Files of one group start within seconds of each other; a begin further off
    // is on another clock and counts from the group's start.
    std::int64_t lengthMs = std::max(chosenInfo.nDuration, 0);
    for (const auto &[path, info] : opened) {
        std::int64_t offsetMs = beginDistanceMs(info.llBegin, chosenInfo.llBegin);
        if (offsetMs < -kSameClockMs || offsetMs > kSameClockMs) {
            offsetMs = 0;
        }
        lengthMs = std::max(lengthMs, offsetMs + std::max(info.nDuration, 0));
    }
    group->nDuration = static_cast<std::int32_t>(std::min<std::int64_t>(lengthMs, INT32_MAX));
    if (!pictures) {
        // Listed, so that the user sees the recording is there but damaged.
        GetLogWriter()->WriteLog(2, "FillGroupInfo: %s gives no picture", chosen.c_str());
        group->nDuration = QUILLON_DURATION_DAMAGED;
    }
    group->nAlarm = GetRecordType(chosen.c_str()) != 0 ? 1 : 0;
    return 1;
}

void CRecSearch::ListFiles(const char *folder, const char *patternPath,
                           std::vector<REC_FILE_ENTRY> *out)
{
    std::vector<tsr::FolderEntry> entries;
    if (folder == nullptr || patternPath == nullptr || out == nullptr ||
        !tsr::listFolder(patternPath, &entries)) {
        return;
    }
    for (const tsr::FolderEntry &entry : entries) {
        if (entry.isFolder) {
            continue;
        }
        const std::string path = folder + entry.name;
        if (CheckFileName(path.c_str()) == nullptr) {
            continue;
        }
        OnFileFound(path.c_str());
        SYSTEMTIME start{};
        if (GetStartTime(path.c_str(), &start) == 0) {
            start = SYSTEMTIME{};
        }
        std::vector<int> channels;
        GetChannels(path.c_str(), &channels);
        REC_FILE_ENTRY item{};
        if (channels.empty() || !tsr::makeEntry(path.c_str(), start, 0, &item)) {
            continue;
        }
        for (int channel : channels) {
            item.nChannel = channel;
            out->push_back(item);
        }
    }
}

void CRecSearch::GroupFiles(const REC_FILE_ENTRY *first, int exact,
                            tsr::RemainingEntries *remaining, std::vector<REC_FILE_ENTRY> *group)
{
    if (first == nullptr || remaining == nullptr || group == nullptr) {
        return;
    }
    // Both passes compare the date: the recorders start a new file every few minutes, so the
    // same clock time on another day is another recording.
    const tsr::EntryKey ref = *tsr::startKey(*first);
    const std::int64_t spread = exact != 0 ? 0 : 6;
    // Of each channel only the first entry in range can join: a later one finds its channel
    // taken, whether the first joined now or is already in the group.
    for (std::size_t position :
         remaining->firstOfEachChannel(ref.major, ref.minor - spread, ref.minor + spread)) {
        const REC_FILE_ENTRY &entry = remaining->at(position);
        if (!hasChannel(*group, entry.nChannel)) {
            group->push_back(entry);
            remaining->take(position);
        }
    }
}

int CRecSearch::exportCheckFolder(const char *folder, const char *password, int passwordLength,
                                  int checkPassword, QUILLON_TERMINALINFO *terminal,
                                  QUILLON_IONAME *names)
{
    return CheckFolder(folder, password, passwordLength, checkPassword, terminal, names, 1);
}

int CRecSearch::exportSearchDay(const char *folder, void *user, QUILLON_SearchDayCallBack callback)
{
    return SearchDay(folder, user, callback);
}

int CRecSearch::exportSearchFile(const char *folder, void *user,
                                 QUILLON_SearchFileCallBack callback)
{
    return SearchFile(folder, filePattern(), user, callback);
}

int CRecSearch::exportSearchEvent(const char *folder, void *user,
                                  QUILLON_SearchEventCallBack callback)
{
    (void)folder;
    (void)user;
    (void)callback;
    return 0;
}

int CRecSearch::exportCheckWaterMark(const BYTE *data, int length)
{
    return tsr::checkWaterMark(data, length);
}

const char *CRecSearch::filePattern() const
{
    return "*.*";
}

unsigned CRecSearch::loggedExports() const
{
    return 0;
}

int CRecSearch::SearchDay(const char *folder, void *user, QUILLON_SearchDayCallBack callback)
{
    std::vector<tsr::FolderEntry> entries;
    if (folder == nullptr || !tsr::listFolder(std::string(folder) + "*-*-*", &entries)) {
        return 0;
    }
    for (const tsr::FolderEntry &entry : entries) {
        QUILLON_DAYINFO day{};
        if (!entry.isFolder ||
            ParseDayFolder(entry.name.c_str(), &day.nYear, &day.nMonth, &day.nDay) == 0) {
            continue;
        }
        const std::string path = folder + entry.name + "/";
        if (!tsr::copyFixed(day.szPath, path)) {
            GetLogWriter()->WriteLog(2, "SearchDay: path too long, skipped: %s", path.c_str());
            continue;
        }
        if (tsr::deliverDay(callback, &day, user)) {
            return 1;
        }
    }
    return 0;
}

int CRecSearch::SearchFile(const char *folder, const char *pattern, void *user,
                           QUILLON_SearchFileCallBack callback)
{
    if (folder == nullptr || pattern == nullptr) {
        return 0;
    }
    std::vector<REC_FILE_ENTRY> listed;
    ListFiles(folder, (std::string(folder) + pattern).c_str(), &listed);
    tsr::RemainingEntries remaining(std::move(listed), tsr::startKey);
    std::vector<REC_FILE_ENTRY> group;
    QUILLON_FILEGROUP record;
    while (!remaining.empty()) {
        const REC_FILE_ENTRY first = remaining.at(remaining.takeFirst());
        group.assign(1, first);
        CollectGroup(&first, &remaining, &group);
        tsr::placeByChannel(group, &record);
        if (FillGroupInfo(&record) != 0 && tsr::deliverGroup(callback, &record, user)) {
            return 1;
        }
    }
    return 0;
}

void CRecSearch::CollectGroup(const REC_FILE_ENTRY *first, tsr::RemainingEntries *remaining,
                              std::vector<REC_FILE_ENTRY> *group)
{
    GroupFiles(first, 1, remaining, group);
    // Recorders start their channel files within a few seconds of each other; the loose pass
    // gathers those when the exact one found fewer than four.
    if (group != nullptr && group->size() < 4) {
        GroupFiles(first, 0, remaining, group);
    }
}

int CRecSearch::CheckFile(const char *path, int channel, const char *password, int passwordLength,
                          int checkPassword, QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *names)
{
    int error = 1;
    CRecFile *file = OpenFile(path, channel, password, passwordLength, checkPassword, &error);
    if (file == nullptr) {
        return error != 0 ? error : 1;
    }
    file->GetTerminalInfo(terminal);
    file->GetIOName(names);
    file->Close();
    delete file;
    return 0;
}

int CRecSearch::ParseDayFolder(const char *name, int *year, int *month, int *day)
{
    if (name == nullptr) {
        return 0;
    }
    std::vector<std::string> parts;
    SplitString(name, '-', parts);
    if (parts.size() < 3 || parts[0].size() != 4 || !IsAllDigits(parts[0].c_str()) ||
        parts[1].size() != 2 || !IsAllDigits(parts[1].c_str()) || parts[2].size() < 2) {
        return 0;
    }
    const std::string dayDigits = parts[2].substr(0, 2);
    if (!IsAllDigits(dayDigits.c_str())) {
        return 0;
    }
    const int y = std::stoi(parts[0]);
    const int m = std::stoi(parts[1]);
    const int d = std::stoi(dayDigits);
    if (y < 1970 || y > 2050 || m < 1 || m > 12 || d < 1 || d > 31) {
        return 0;
    }
    if (year != nullptr) {
        *year = y;
    }
    if (month != nullptr) {
        *month = m;
    }
    if (day != nullptr) {
        *day = d;
    }
    return 1;
}

namespace tsr {

int checkWaterMark(const BYTE *data, int length)
{
    if (data == nullptr || length < 4) {
        return 1;
    }
    const BYTE *tail = data + length - 4;
    std::uint32_t value =
            static_cast<std::uint32_t>(tail[0]) | static_cast<std::uint32_t>(tail[1]) << 8 |
            static_cast<std::uint32_t>(tail[2]) << 16 | static_cast<std::uint32_t>(tail[3]) << 24;
    value = value - static_cast<std::uint32_t>(length) + 4u;
    const char text[4] = {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
                          static_cast<char>((value >> 16) & 0xff), '\0'};
    return std::strncmp(text, kWaterMarkTag, 3) == 0 ? 0 : 1;
}

bool callerAskedStop(const char *path)
{
    return path != nullptr && std::strncmp(path, "stop", 4) == 0;
}

bool deliverDay(QUILLON_SearchDayCallBack callback, QUILLON_DAYINFO *day, void *user)
{
    if (callback == nullptr || day == nullptr) {
        return false;
    }
    callback(day, user);
    return callerAskedStop(day->szPath);
}

bool deliverGroup(QUILLON_SearchFileCallBack callback, QUILLON_FILEGROUP *group, void *user)
{
    if (callback == nullptr || group == nullptr) {
        return false;
    }
    const int answer = callback(group, user);
    return answer != 0 || callerAskedStop(group->szPath[0]);
}

void placeByChannel(const std::vector<REC_FILE_ENTRY> &group, QUILLON_FILEGROUP *out)
{
    if (out == nullptr) {
        return;
    }
    std::memset(out, 0, sizeof *out);
    if (group.empty()) {
        return;
    }
    out->stStart = group.front().stStart;
    for (int c = 0; c < QUILLON_MAX_CHANNELS; ++c) {
        const auto it = std::find_if(group.begin(), group.end(),
                                     [c](const REC_FILE_ENTRY &e) { return e.nChannel == c; });
        if (it == group.end()) {
            continue;
        }
        std::memcpy(out->szPath[out->nCount], it->szPath, MAX_PATH);
        out->nChannel[out->nCount] = c;
        ++out->nCount;
    }
}

bool makeEntry(const char *path, const SYSTEMTIME &start, int channel, REC_FILE_ENTRY *out)
{
    if (out == nullptr) {
        return false;
    }
    *out = REC_FILE_ENTRY{};
    if (path == nullptr || !copyFixed(out->szPath, path)) {
        GetLogWriter()->WriteLog(2, "path too long, file skipped: %s", path ? path : "(null)");
        return false;
    }
    out->stStart = start;
    out->nChannel = channel;
    return true;
}

} // namespace tsr
