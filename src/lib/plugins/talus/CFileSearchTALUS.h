// Search object of the "DVSMEDIADATA" plug-in. Each data file holds all channels of a stretch
// of recording; the folder may hold a block index file that describes every data file, which
// the folder check loads and the following search uses. Folders of the sibling player's
// recorders ("qv...00000.h264" files) are recognised and answered with 3.
#pragma once

#include "BlockIndex.h"
#include "CRecSearch.h"

#include <vector>

class CFileSearchTALUS : public CRecSearch {
public:
    // Loads the folder's block index, then walks the folder's data files and its "MEDIADATA"
    // and "RECFILE" sub-folders (or folders named by a leading part of those names). 0 found,
    // 1 none, 3 a file of the sibling player's recorders.
    int CheckFolder(const char *folder, const char *password, int passwordLength, int checkPassword,
                    QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *names, int top) override;
    CRecFile *OpenFile(const char *path, int channel, const char *password, int passwordLength,
                       int checkPassword, int *error) override;
    // Data files and the sibling player's files.
    const char *CheckFileName(const char *path) override;
    // One value: the channel count of the file's block index record minus 1 (3 without one).
    int GetChannels(const char *path, std::vector<int> *channels) override;
    int GetRecordType(const char *path) override;
    // "%d-%d-%d %d:%d:%d" from character 28 of the name (data-file names are shorter).
    int GetStartTime(const char *path, SYSTEMTIME *out) override;
    // The names carry no frame rate: 0.
    int GetFrameRate(const char *path, int *out) override;
    // From the block index record when it is complete; else from the opened file, whose
    // channels then all join the group (the same path once per channel).
    int FillGroupInfo(QUILLON_FILEGROUP *group) override;
    // Exact pass: the first entry once more per channel value; the loose pass adds nothing.
    void GroupFiles(const REC_FILE_ENTRY *first, int exact, tsr::RemainingEntries *remaining,
                    std::vector<REC_FILE_ENTRY> *group) override;

    // The folder, then its "MEDIADATA" sub-folder.
    int exportSearchFile(const char *folder, void *user,
                         QUILLON_SearchFileCallBack callback) override;
    // The recorders write no watermark: every payload matches.
    int exportCheckWaterMark(const BYTE *data, int length) override;
    const char *filePattern() const override;

private:
    // Filled by each folder check, read by the searches that follow it (same thread).
    tsr::talus::BlockIndex m_blockIndex;
};
