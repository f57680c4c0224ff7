#include "CFileSearch.h"

#include "CFileMdv.h"
#include "recorder_names.h"

#include <cstring>
#include <new>
#include <string>

namespace {

constexpr char kPattern[] = "R*-*.264";
// Files of one recording differ only in the name's tail: frame rate and channel mask.
constexpr std::size_t kVaryingTail = 10;

bool sameRecording(const char *a, const char *b)
{
    const std::size_t n = std::strlen(a);
    if (n != std::strlen(b) || n < kVaryingTail) {
        return std::strcmp(a, b) == 0;
    }
    return std::strncmp(a, b, n - kVaryingTail) == 0;
}

} // namespace

CRecSearch *tsr::createSearch()
{
    return new CFileSearch;
}

CRecFile *CFileSearch::OpenFile(const char *path, int channel, const char *password,
                                int passwordLength, int checkPassword, int *error)
{
    auto *file = new (std::nothrow) CFileMdv;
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
    if (base == path || std::strlen(base) < 10 || base[0] != 'R' || base[9] != '-' ||
        !tsr::recorder_name::endsWithNoCase(path, ".264")) {
        return nullptr;
    }
    return base;
}

int CFileSearch::GetChannels(const char *path, std::vector<int> *channels)
{
    unsigned mask = 0;
    if (path == nullptr ||
        !tsr::recorder_name::channelMask(tsr::recorder_name::baseName(path), &mask)) {
        return 0;
    }
    for (int c = 0; c < 8; ++c) {
        if ((mask & (1u << c)) != 0 && channels != nullptr) {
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
        const std::string reference = group.front().szPath;
        for (auto it = entries.begin(); it != entries.end();) {
            if (sameRecording(reference.c_str(), it->szPath)) {
                group.push_back(*it);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        tsr::placeByChannel(group, &record);
        if (FillGroupInfo(&record) == 0) {
            continue;
        }
        record.nAlarm = GetRecordType(record.szPath[0]);
        if (tsr::deliverGroup(callback, &record, user)) {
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
