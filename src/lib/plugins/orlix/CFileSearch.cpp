/*
 * Finds recordings named "f*.avi" (first letter f or F, extension in any case) and offers each
 * file as eight channels, 0 to 7, opened by a CFileOrlix reader.
 */
#include "CFileSearch.h"

#include "CFileOrlix.h"
#include "recorder_names.h"

#include <cstring>
#include <string>

namespace {

constexpr char kPattern[] = "f*.avi";
constexpr int kChannelsPerFile = 8;

// Every file is a recording of its own (the listing may hold a path once per channel).
std::string wholePath(const char *path)
{
    return path;
}

} // namespace

CFileSearch::CFileSearch()
    : RecorderNameSearch(wholePath, false)
{}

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
    // For example "F0012.AVI" passes and its base name is returned, while "g1.avi" or "f1.mp4"
    // gives nullptr.
    if ((base[0] != 'f' && base[0] != 'F') || !tsr::recorder_name::endsWithNoCase(base, ".avi")) {
        return nullptr;
    }
    return base;
}

int CFileSearch::GetChannels(const char *path, std::vector<int> *channels)
{
    (void)path;
    if (channels != nullptr) {
        // The eight channel numbers are appended to whatever the vector already holds, and the
        // answer is 1 whatever the path, even when channels is null.
        for (int c = 0; c < kChannelsPerFile; ++c) {
            channels->push_back(c);
        }
    }
    return 1;
}

const char *CFileSearch::filePattern() const
{
    return kPattern;
}
