/*
 * The search side of the ".hdt" plug-in: it opens files through CFileFerro, answers name questions
 * through the ferro name helpers, and for the exports walks the given folder and its channel
 * sub-folders. exportSearchFile lists every "PREC*.hdt" file, keys each by its date digits, time
 * digits and channel, then takes the first file left and gathers from the other channels the first
 * file each whose time lies near it. Each group is filled by FillGroupInfo and, if that accepts
 * it, handed to the caller's callback, whose stop request ends the search with 1.
 */
#include "CFileSearchFERRO.h"

#include "CFileFerro.h"
#include "CLogWriter.h"
#include "RemainingEntries.h"
#include "ferro_names.h"
#include "folder_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Folders "Channel001" to "Channel008"; folder n lands at index n - 1 of channelFolders' result.
constexpr int kChannelFolders = 8;
// The reference file's time digits minus and plus this value bound the window in which other
// channels' files join its group.
constexpr std::int64_t kGroupSecondsApart = 3;

// A linear scan is enough: the shown grouping never lets a group hold two files of one channel.
bool hasChannel(const std::vector<REC_FILE_ENTRY> &group, int channel)
{
    return std::any_of(group.begin(), group.end(),
                       [channel](const REC_FILE_ENTRY &e) { return e.nChannel == channel; });
}

} // namespace

CRecSearch *tsr::createSearch()
{
    return new CFileSearchFERRO;
}

CRecFile *CFileSearchFERRO::OpenFile(const char *path, int channel, const char *password,
                                     int passwordLength, int checkPassword, int *error)
{
    // The unique_ptr deletes the object when Open fails; release hands ownership to the caller
    // only on success.
    auto file = std::make_unique<CFileFerro>();
    const int result = file->Open(path, channel, password, passwordLength, checkPassword);
    if (result != 0) {
        // error is written only on failure and only when the caller passed a place for it.
        if (error != nullptr) {
            *error = result;
        }
        return nullptr;
    }
    return file.release();
}

const char *CFileSearchFERRO::CheckFileName(const char *path)
{
    return tsr::ferro::recordingName(path);
}

int CFileSearchFERRO::GetChannels(const char *path, std::vector<int> *channels)
{
    if (channels == nullptr) {
        return 0;
    }
    // The channel is appended before the name is checked, so the vector grows even when the answer
    // is 0.
    channels->push_back(tsr::ferro::channelFromPath(path));
    return CheckFileName(path) != nullptr ? 1 : 0;
}

int CFileSearchFERRO::GetRecordType(const char *path)
{
    (void)path;
    return 0;
}

int CFileSearchFERRO::GetStartTime(const char *path, SYSTEMTIME *out)
{
    return tsr::ferro::startFromName(path, out) ? 1 : 0;
}

int CFileSearchFERRO::GetFrameRate(const char *path, int *out)
{
    return tsr::ferro::frameRateFromName(path, out) ? 1 : 0;
}

std::vector<std::string> CFileSearchFERRO::channelFolders(const std::string &folder) const
{
    // Fixed at eight slots so the index always matches the folder number; a slot whose folder is
    // not found stays empty.
    std::vector<std::string> folders(kChannelFolders);
    for (int n = 1; n <= kChannelFolders; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Channel00%d", n);
        // A listing with the plain name as its pattern finds the folder in any case.
        std::vector<tsr::FolderEntry> entries;
        // A failed listing leaves that slot empty rather than ending the scan.
        if (!tsr::listFolder(folder + name, &entries)) {
            continue;
        }
        // The first folder entry the listing returns is taken as the channel folder's real name.
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [](const tsr::FolderEntry &e) { return e.isFolder; });
        if (it != entries.end()) {
            folders[static_cast<std::size_t>(n - 1)] = folder + it->name + "/";
        }
    }
    return folders;
}

int CFileSearchFERRO::exportCheckFolder(const char *folder, const char *password,
                                        int passwordLength, int checkPassword,
                                        QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *names)
{
    if (folder == nullptr) {
        return 1;
    }
    const std::string top = tsr::ferro::cutChannelFolder(folder);
    int answer =
            CheckFolder(top.c_str(), password, passwordLength, checkPassword, terminal, names, 1);
    // A 0 from any walk ends the check at once; otherwise the answer of the last channel folder
    // stands, 1 for a missing one.
    if (answer == 0) {
        return 0;
    }
    for (const std::string &sub : channelFolders(top)) {
        // A channel folder that is not there is a walk that cannot start.
        answer = sub.empty() ? 1
                             : CheckFolder(sub.c_str(), password, passwordLength, checkPassword,
                                           terminal, names, 1);
        if (answer == 0) {
            return 0;
        }
    }
    return answer;
}

int CFileSearchFERRO::exportSearchFile(const char *folder, void *user,
                                       QUILLON_SearchFileCallBack callback)
{
    if (folder == nullptr) {
        return 0;
    }
    const std::string top = tsr::ferro::cutChannelFolder(folder);
    std::vector<REC_FILE_ENTRY> listed;
    // Files in the top folder and in all channel folders go into one list, so files of one
    // recording kept in separate folders can meet in one group.
    ListFiles(top.c_str(), (top + filePattern()).c_str(), &listed);
    for (const std::string &sub : channelFolders(top)) {
        if (!sub.empty()) {
            ListFiles(sub.c_str(), (sub + filePattern()).c_str(), &listed);
        }
    }
    // The numbers of each name are read once, here.
    tsr::RemainingEntries remaining(std::move(listed), [](const REC_FILE_ENTRY &entry) {
        const tsr::ferro::NameNumbers numbers = tsr::ferro::groupNumbers(entry.szPath);
        return std::optional<tsr::EntryKey>{
                tsr::EntryKey{numbers.date, numbers.time, entry.nChannel}};
    });

    std::vector<REC_FILE_ENTRY> group;
    QUILLON_FILEGROUP record;
    while (!remaining.empty()) {
        const std::size_t first = remaining.takeFirst();
        const REC_FILE_ENTRY &reference = remaining.at(first);
        const tsr::ferro::NameNumbers ref = tsr::ferro::groupNumbers(reference.szPath);
        // The group is rebuilt from the reference each time round; record is reused and fully
        // rewritten below.
        group.assign(1, reference);
        // The channel files of one recording carry the same date digits and time digits at
        // most 3 apart. A second file of a channel already in the group is another recording
        // and waits for a group of its own, so of each channel only the first file in range
        // can join.
        for (std::size_t position : remaining.firstOfEachChannel(
                     ref.date, tsr::saturatingAdd(ref.time, -kGroupSecondsApart),
                     tsr::saturatingAdd(ref.time, kGroupSecondsApart))) {
            const REC_FILE_ENTRY &entry = remaining.at(position);
            // Skipping without taking leaves a second file of a channel in remaining, where it
            // later starts or joins another group.
            if (!hasChannel(group, entry.nChannel)) {
                group.push_back(entry);
                remaining.take(position);
            }
        }
        if (group.size() == 1) {
            // A lone file is the recording's channel 0, wherever it was kept.
            std::memset(&record, 0, sizeof record);
            std::memcpy(record.szPath[0], reference.szPath, MAX_PATH);
            record.nChannel[0] = 0;
            record.nCount = 1;
            record.stStart = reference.stStart;
        } else {
            tsr::placeByChannel(group, &record);
        }
        // A rejected group is dropped for good: its files were already taken from remaining and
        // are not offered again.
        if (FillGroupInfo(&record) == 0) {
            continue;
        }
        // GetRecordType answers 0 for every path, so every delivered group has nAlarm 0.
        record.nAlarm = GetRecordType(record.szPath[0]);
        // A true answer means the caller asked to stop, so the rest of remaining is never
        // delivered.
        if (tsr::deliverGroup(callback, &record, user)) {
            return 1;
        }
    }
    return 0;
}

const char *CFileSearchFERRO::filePattern() const
{
    return "PREC*.hdt";
}

unsigned CFileSearchFERRO::loggedExports() const
{
    return tsr::kLogCheckFileName | tsr::kLogCheckFolder | tsr::kLogSearchFile |
           tsr::kLogSearchEvent | tsr::kLogFEOpenFile;
}
