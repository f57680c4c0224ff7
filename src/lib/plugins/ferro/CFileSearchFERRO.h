// Search object of the ".hdt" plug-in: names "PREC*.hdt", one file per channel, kept in the
// card's folder or in its "Channel001" to "Channel008" sub-folders.
#pragma once

#include "CRecSearch.h"

#include <string>
#include <vector>

class CFileSearchFERRO : public CRecSearch {
public:
    CRecFile *OpenFile(const char *path, int channel, const char *password, int passwordLength,
                       int checkPassword, int *error) override;
    const char *CheckFileName(const char *path) override;
    // One channel: n - 1 for a file in a "Channel00n" folder, else 0.
    int GetChannels(const char *path, std::vector<int> *channels) override;
    // The recorders mark no alarm recordings in the name: 0.
    int GetRecordType(const char *path) override;
    int GetStartTime(const char *path, SYSTEMTIME *out) override;
    int GetFrameRate(const char *path, int *out) override;

    // A trailing channel folder is taken off first; then the folder itself and its channel
    // folders are walked.
    int exportCheckFolder(const char *folder, const char *password, int passwordLength,
                          int checkPassword, QUILLON_TERMINALINFO *terminal,
                          QUILLON_IONAME *names) override;
    // Lists the folder and its channel folders and groups files whose names carry the same
    // date digits and time digits at most 3 apart.
    int exportSearchFile(const char *folder, void *user,
                         QUILLON_SearchFileCallBack callback) override;
    const char *filePattern() const override;
    unsigned loggedExports() const override;

private:
    // The existing "Channel00n/" sub-folders of folder (name found without regard to case), as
    // paths ending with '/', for n = 1 to 8; missing ones are empty.
    std::vector<std::string> channelFolders(const std::string &folder) const;
};
