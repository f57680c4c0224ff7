#include "CFileSearch.h"

#include "CFileMdv.h"
#include "recorder_names.h"

#include <cstring>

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

CFileSearch::CFileSearch()
    : RecorderNameSearch(sameRecording, true)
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
