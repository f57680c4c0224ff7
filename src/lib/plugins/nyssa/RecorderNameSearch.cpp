/*
 * Answers the per-file queries by parsing each file's base name with the recorder_name helpers,
 * and groups a folder listing into recordings by the key m_recordingKey gives each path.
 * exportSearchFile lists the folder, groups the entries, then for each group copies its entries,
 * lets placeByChannel build the QUILLON_FILEGROUP and FillGroupInfo fill it, optionally sets the
 * alarm from the first path's name, and hands the group to deliverGroup. A group that fails to
 * fill is passed over, and a stop from deliverGroup ends the whole walk.
 */
#include "RecorderNameSearch.h"

#include "recorder_names.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tsr {

namespace {

// The listing's entries in groups of one recording key each, in the order of each group's first
// entry; a group keeps the listing's order.
std::vector<std::vector<std::size_t>> groupByKey(const std::vector<REC_FILE_ENTRY> &entries,
                                                 RecorderNameSearch::RecordingKey recordingKey)
{
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::string, std::size_t> groupOfKey;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // emplace inserts only a new key, mapped to groups.size(), which is the index the new
        // group is about to get. A repeated key returns its existing index, so keys A, B, A give
        // groups {0, 2} and {1}.
        const auto [it, added] = groupOfKey.emplace(recordingKey(entries[i].szPath), groups.size());
        if (added) {
            groups.emplace_back();
        }
        groups[it->second].push_back(i);
    }
    return groups;
}

} // namespace

RecorderNameSearch::RecorderNameSearch(RecordingKey recordingKey, bool alarmFromName)
    : m_recordingKey(recordingKey)
    , m_alarmFromName(alarmFromName)
{}

int RecorderNameSearch::GetRecordType(const char *path)
{
    // A null path gives 0, the same answer as a short name or one whose type letter is 'N'.
    return path != nullptr ? recorder_name::recordType(recorder_name::baseName(path)) : 0;
}

int RecorderNameSearch::GetStartTime(const char *path, SYSTEMTIME *out)
{
    return path != nullptr && out != nullptr &&
                           recorder_name::startTime(recorder_name::baseName(path), out)
                   ? 1
                   : 0;
}

int RecorderNameSearch::GetFrameRate(const char *path, int *out)
{
    int rate = 0;
    const bool ok =
            path != nullptr && recorder_name::frameRate(recorder_name::baseName(path), &rate);
    // out is written even on failure, with 0, so the caller never reads a stale rate.
    if (out != nullptr) {
        *out = rate;
    }
    return ok ? 1 : 0;
}

int RecorderNameSearch::exportSearchFile(const char *folder, void *user,
                                         QUILLON_SearchFileCallBack callback)
{
    std::vector<REC_FILE_ENTRY> entries;
    // The pattern is appended to folder as it stands, with no separator added between them.
    ListFiles(folder, (std::string(folder) + filePattern()).c_str(), &entries);
    std::vector<REC_FILE_ENTRY> group;
    QUILLON_FILEGROUP record;
    for (const std::vector<std::size_t> &members : groupByKey(entries, m_recordingKey)) {
        // The vector is reused across groups, so it must be emptied before this recording's
        // entries are copied in.
        group.clear();
        for (std::size_t i : members) {
            group.push_back(entries[i]);
        }
        placeByChannel(group, &record);
        if (FillGroupInfo(&record) == 0) {
            // A group that fails to fill is not reported, but the walk goes on with the next
            // group.
            continue;
        }
        if (m_alarmFromName) {
            // This overwrites whatever FillGroupInfo put in the alarm field, using the path that
            // placeByChannel put in the first slot.
            record.nAlarm = GetRecordType(record.szPath[0]);
        }
        if (deliverGroup(callback, &record, user)) {
            return 1;
        }
    }
    return 0;
}

unsigned RecorderNameSearch::loggedExports() const
{
    return kLogCheckFileName | kLogCheckFolder | kLogSearchFile | kLogSearchEvent | kLogFEOpenFile;
}

} // namespace tsr
