#include "RecorderNameSearch.h"

#include "recorder_names.h"

#include <string>

namespace tsr {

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

void RecorderNameSearch::takeRecording(std::vector<REC_FILE_ENTRY> *entries,
                                       bool (*sameRecording)(const char *, const char *),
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

} // namespace tsr
