// The search side of the ".grec" recordings: the name rule, and what the name tells (start,
// frame rate, record type, channel). One file holds one camera channel; the generic listing and
// grouping put the channels of one recording together.
#pragma once

#include "CRecSearch.h"

class CFileSearchBRISCA : public CRecSearch {
public:
    // A CFileH264 for any path.
    CRecFile *OpenFile(const char *path, int channel, const char *password, int passwordLength,
                       int checkPassword, int *error) override;
    // A base name of exactly 43 characters with "-" at 8, 15, 22 and 29.
    const char *CheckFileName(const char *path) override;
    // The channel digit at 35, "1" for channel 0 up to "9".
    int GetChannels(const char *path, std::vector<int> *channels) override;
    // Character 33: "0" or "1" normal, anything else an alarm recording.
    int GetRecordType(const char *path) override;
    // Year (from 2000), month, day at 9-14 and hour, minute, second at 16-21.
    int GetStartTime(const char *path, SYSTEMTIME *out) override;
    // The digit at 32.
    int GetFrameRate(const char *path, int *out) override;
    // "*-*-*-*-*.grec".
    const char *filePattern() const override;

    static constexpr std::size_t kNameLength = 43;
};
