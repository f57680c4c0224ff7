#include "RecorderNameSearch.h"

#include "recorder_names.h"

#include <string>
#include <vector>

namespace tsr {

namespace {

// Moves the first entry of entries, and every later entry whose path sameRecording pairs with
// its path, to group (which is replaced), keeping the listing's order.
void takeRecording(std::vector<REC_FILE_ENTRY> *entries,
                   RecorderNameSearch::SameRecording sameRecording,
                   std::vector<REC_FILE_ENTRY> *group)
{
    group->assign(1, entries->front());
    entries->erase(entries->begin());
    const std::string reference = group->front().szPath;
    for (auto it = entries->begin(); it != entries->end();) {
        if (sameRecording(reference.c_str(), it->szPath)) {
            group->push_back(*it);
            it = entries->erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

RecorderNameSearch::RecorderNameSearch(SameRecording sameRecording, bool alarmFromName)
    : m_sameRecording(sameRecording)
    , m_alarmFromName(alarmFromName)
{}

int RecorderNameSearch::GetRecordType(const char *path)
{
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
    if (out != nullptr) {
        *out = rate;
    }
    return ok ? 1 : 0;
}

int RecorderNameSearch::exportSearchFile(const char *folder, void *user,
                                         QUILLON_SearchFileCallBack callback)
{
    std::vector<REC_FILE_ENTRY> entries;
    ListFiles(folder, (std::string(folder) + filePattern()).c_str(), &entries);
    std::vector<REC_FILE_ENTRY> group;
    QUILLON_FILEGROUP record;
    while (!entries.empty()) {
        takeRecording(&entries, m_sameRecording, &group);
        placeByChannel(group, &record);
        if (FillGroupInfo(&record) == 0) {
            continue;
        }
        if (m_alarmFromName) {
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
