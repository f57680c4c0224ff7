// The search of the ".264" recordings: names "R20150109-104929N0025_05.264" (recorder_names.h),
// one listing entry per channel of the name's mask, and a group per recording: the files whose
// paths agree but for the last ten characters (the frame rate and channel mask part).
#pragma once

#include "RecorderNameSearch.h"

class CFileSearch : public tsr::RecorderNameSearch {
public:
    CFileSearch();

    CRecFile *OpenFile(const char *path, int channel, const char *password, int passwordLength,
                       int checkPassword, int *error) override;
    // A path with a separator whose base name has "R" first and "-" tenth and that ends with
    // ".264" (in any case).
    const char *CheckFileName(const char *path) override;
    // Every channel whose bit is set in the name's mask, ascending.
    int GetChannels(const char *path, std::vector<int> *channels) override;

    const char *filePattern() const override;
};
