// The part of a search that the ".264" recorders and the multi-channel AVI recorders share: both
// name their files by the same rules (recorder_names.h), so the record type, the start and the
// frame rate come from the name, and the files of one recording are found by comparing names.
#pragma once

#include "CRecSearch.h"

#include <new>
#include <vector>

namespace tsr {

class RecorderNameSearch : public CRecSearch {
public:
    int GetRecordType(const char *path) override;
    int GetStartTime(const char *path, SYSTEMTIME *out) override;
    int GetFrameRate(const char *path, int *out) override;

protected:
    // OpenFile with a Reader made without throwing: null with *error 1 when it cannot be made,
    // or with the reader's Open error (the reader is deleted).
    template <class Reader>
    static CRecFile *openReader(const char *path, int channel, const char *password,
                                int passwordLength, int checkPassword, int *error);

    // Moves the first entry of entries, and every later entry whose path sameRecording pairs
    // with its path, to group (which is replaced), keeping the listing's order.
    static void takeRecording(std::vector<REC_FILE_ENTRY> *entries,
                              bool (*sameRecording)(const char *, const char *),
                              std::vector<REC_FILE_ENTRY> *group);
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
