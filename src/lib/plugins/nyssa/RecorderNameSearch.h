// The part of a search that the ".264" recorders and the multi-channel AVI recorders share: both
// name their files by the same rules (recorder_names.h), so the record type, the start and the
// frame rate come from the name, and the files of one recording are found by comparing names.
#pragma once

#include "CRecSearch.h"

#include <new>
#include <string>

namespace tsr {

class RecorderNameSearch : public CRecSearch {
public:
    // The text that the paths of the files of one recording, and only those, have in common.
    using RecordingKey = std::string (*)(const char *path);

    // With alarmFromName a group's alarm field is the record type of its first file's name as
    // it stands; without, FillGroupInfo's 0 or 1.
    RecorderNameSearch(RecordingKey recordingKey, bool alarmFromName);

    int GetRecordType(const char *path) override;
    int GetStartTime(const char *path, SYSTEMTIME *out) override;
    int GetFrameRate(const char *path, int *out) override;

    // The files filePattern() lists in folder, a group per recording in the listing's order:
    // the first file left and every later one of the same recordingKey, placed by channel,
    // filled (a group none of whose files opens is left out) and reported. 0, or 1 when the
    // caller stopped it.
    int exportSearchFile(const char *folder, void *user,
                         QUILLON_SearchFileCallBack callback) override;
    unsigned loggedExports() const override;

protected:
    // OpenFile with a Reader made without throwing: null with *error 1 when it cannot be made,
    // or with the reader's Open error (the reader is deleted).
    template <class Reader>
    static CRecFile *openReader(const char *path, int channel, const char *password,
                                int passwordLength, int checkPassword, int *error);

private:
    RecordingKey m_recordingKey;
    bool m_alarmFromName;
};

template <class Reader>
CRecFile *RecorderNameSearch::openReader(const char *path, int channel, const char *password,
                                         int passwordLength, int checkPassword, int *error)
{
    auto *file = new (std::nothrow) Reader;
    if (file == nullptr) {
        if (error != nullptr) {
            *error = 1;
        }
        return nullptr;
    }
    const int answer = file->Open(path, channel, password, passwordLength, checkPassword);
    if (answer != 0) {
        delete file;
        if (error != nullptr) {
            *error = answer;
        }
        return nullptr;
    }
    return file;
}

} // namespace tsr
