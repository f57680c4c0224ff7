#include "CFileSearch.h"

#include "CFileMdv.h"
#include "recorder_names.h"

#include <cstring>
#include <string>

namespace {

constexpr char kPattern[] = "R*-*.264";
// Files of one recording differ only in the name's tail: frame rate and channel mask.
constexpr std::size_t kVaryingTail = 10;

// The path with its tail blanked out: equal for paths of the same length that differ only there.
std::string recordingKey(const char *path)
{
    std::string key(path);
    if (key.size() >= kVaryingTail) {
        key.replace(key.size() - kVaryingTail, kVaryingTail, kVaryingTail, '\0');
    }
    return key;
}

} // namespace

CFileSearch::CFileSearch()
    : RecorderNameSearch(recordingKey, true)
{}

CRecSearch *tsr::createSearch()
{
    return new CFileSearch;
}

CRecFile *CFileSearch::OpenFile(const char *path, int channel, const char *password,
                                int passwordLength, int checkPassword, int *error)
{
    return openReader<CFileMdv>(path, channel, password, passwordLength, checkPassword, error);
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

const char *CFileSearch::filePattern() const
{
    return kPattern;
}
