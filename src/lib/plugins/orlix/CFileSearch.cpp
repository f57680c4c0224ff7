#include "CFileSearch.h"

#include "CFileOrlix.h"
#include "recorder_names.h"

#include <cstring>
#include <new>
#include <string>

namespace {

constexpr char kPattern[] = "f*.avi";
constexpr int kChannelsPerFile = 8;

} // namespace

CRecSearch *tsr::createSearch()
{
    return new CFileSearch;
}

CRecFile *CFileSearch::OpenFile(const char *path, int channel, const char *password,
                                int passwordLength, int checkPassword, int *error)
{
    auto *file = new (std::nothrow) CFileOrlix;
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

int CFileSearch::GetRecordType(const char *path)
{
    return path != nullptr ? tsr::recorder_name::recordType(tsr::recorder_name::baseName(path)) : 0;
}

int CFileSearch::GetStartTime(const char *path, SYSTEMTIME *out)
{
    return path != nullptr && out != nullptr &&
                           tsr::recorder_name::startTime(tsr::recorder_name::baseName(path), out)
                   ? 1
                   : 0;
}

int CFileSearch::GetFrameRate(const char *path, int *out)
{
    int rate = 0;
    const bool ok = path != nullptr &&
                    tsr::recorder_name::frameRate(tsr::recorder_name::baseName(path), &rate);
    if (out != nullptr) {
        *out = rate;
    }
    return ok ? 1 : 0;
}

int CFileSearch::exportSearchFile(const char *folder, void *user,
                                  QUILLON_SearchFileCallBack callback)
{
    std::vector<REC_FILE_ENTRY> entries;
    ListFiles(folder, (std::string(folder) + kPattern).c_str(), &entries);
    std::vector<REC_FILE_ENTRY> group;
    QUILLON_FILEGROUP record;
    while (!entries.empty()) {
        group.assign(1, entries.front());
        entries.erase(entries.begin());
        for (auto it = entries.begin(); it != entries.end();) {
            if (std::strcmp(it->szPath, group.front().szPath) == 0) {
                group.push_back(*it);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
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
