#include "CFileSearch.h"

#include "CFileOrlix.h"
#include "recorder_names.h"

#include <cstring>
#include <string>

namespace {

constexpr char kPattern[] = "f*.avi";
constexpr int kChannelsPerFile = 8;

// Every file is a recording of its own (the listing may hold a path once per channel).
bool samePath(const char *a, const char *b)
{
    return std::strcmp(a, b) == 0;
}

} // namespace

CRecSearch *tsr::createSearch()
{
    return new CFileSearch;
}

CRecFile *CFileSearch::OpenFile(const char *path, int channel, const char *password,
                                int passwordLength, int checkPassword, int *error)
{
    return openReader<CFileOrlix>(path, channel, password, passwordLength, checkPassword, error);
}

const char *CFileSearch::CheckFileName(const char *path)
{
    if (path == nullptr) {
        return nullptr;
    }
    const char *base = tsr::recorder_name::baseName(path);
    if ((base[0] != 'f' && base[0] != 'F') || !tsr::recorder_name::endsWithNoCase(base, ".avi")) {
        return nullptr;
    }
    return base;
}

int CFileSearch::GetChannels(const char *path, std::vector<int> *channels)
{
    (void)path;
    if (channels != nullptr) {
        for (int c = 0; c < kChannelsPerFile; ++c) {
            channels->push_back(c);
        }
    }
    return 1;
}

int CFileSearch::exportSearchFile(const char *folder, void *user,
                                  QUILLON_SearchFileCallBack callback)
{
    std::vector<REC_FILE_ENTRY> entries;
    ListFiles(folder, (std::string(folder) + kPattern).c_str(), &entries);
    std::vector<REC_FILE_ENTRY> group;
    QUILLON_FILEGROUP record;
    while (!entries.empty()) {
        takeRecording(&entries, samePath, &group);
        tsr::placeByChannel(group, &record);
        if (FillGroupInfo(&record) != 0 && tsr::deliverGroup(callback, &record, user)) {
            return 1;
        }
    }
    return 0;
}

const char *CFileSearch::filePattern() const
{
    return kPattern;
}

unsigned CFileSearch::loggedExports() const
{
    return tsr::kLogCheckFileName | tsr::kLogCheckFolder | tsr::kLogSearchFile |
           tsr::kLogSearchEvent | tsr::kLogFEOpenFile;
}
