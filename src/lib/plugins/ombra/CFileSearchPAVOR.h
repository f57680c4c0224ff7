// The search side of the recorders' AVI files. A file per camera channel is named like
// "3_20150109-104929_1030h.avi": channel digit 1-8, start date and time, a record type digit
// (0 normal, else alarm) at 19 and the frame rate at 20-21. Recordings lie in the searched
// folder, in its sub-folders "video" and "alarm", and in day folders named by eight date digits
// ("20150109").
#pragma once

#include "CRecSearch.h"

#include <string>

class CFileSearchPAVOR : public CRecSearch {
public:
    // Only ".avi" files get a reader.
    CRecFile *OpenFile(const char *path, int channel, const char *password, int passwordLength,
                       int checkPassword, int *error) override;
    const char *CheckFileName(const char *path) override;
    int GetChannels(const char *path, std::vector<int> *channels) override;
    int GetRecordType(const char *path) override;
    int GetStartTime(const char *path, SYSTEMTIME *out) override;
    int GetFrameRate(const char *path, int *out) override;

    // The folder, then its "video" and "alarm" sub-folders, then its "20*" sub-folders.
    int exportCheckFolder(const char *folder, const char *password, int passwordLength,
                          int checkPassword, QUILLON_TERMINALINFO *terminal,
                          QUILLON_IONAME *names) override;
    // Day folders "YYYYMMDD" (with anything after the date) of 1970 to 2050.
    int exportSearchDay(const char *folder, void *user,
                        QUILLON_SearchDayCallBack callback) override;
    // The folder, then its "video" and "alarm" sub-folders (each searched the same way). 0 once
    // the folder itself could be searched; 1 when it is missing or the caller stopped the search.
    int exportSearchFile(const char *folder, void *user,
                         QUILLON_SearchFileCallBack callback) override;
    // The recorders keep no events: 1 for a missing folder, else 0 without a call.
    int exportSearchEvent(const char *folder, void *user,
                          QUILLON_SearchEventCallBack callback) override;
    unsigned loggedExports() const override;

private:
    int CheckFolderTree(const std::string &folder, const char *password, int passwordLength,
                        int checkPassword, QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *names);
    int SearchFileTree(const std::string &folder, void *user, QUILLON_SearchFileCallBack callback,
                       bool *stopped);
    // Groups the files of one folder and reports each group; false when the caller stopped.
    bool SearchFolderGroups(const std::string &folder, void *user,
                            QUILLON_SearchFileCallBack callback);
    int SearchEventTree(const std::string &folder);
};
