// The search of the multi-channel AVI recordings: base names starting with "f" or "F" and
// ending with ".avi" (in any case), start, record type and frame rate from the name as the
// ".264" recorders write them, eight channels in every file, and a group per file.
#pragma once

#include "RecorderNameSearch.h"

class CFileSearch : public tsr::RecorderNameSearch {
public:
    CFileSearch();

    CRecFile *OpenFile(const char *path, int channel, const char *password, int passwordLength,
                       int checkPassword, int *error) override;
    const char *CheckFileName(const char *path) override;
    // Channels 0 to 7, for every file.
    int GetChannels(const char *path, std::vector<int> *channels) override;

    const char *filePattern() const override;
};
