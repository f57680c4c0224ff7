/*
 * Answers the listing questions for ".grec" recordings from the base name alone. CheckFileName
 * checks the length and the dash positions and returns the base name, and each query below passes
 * through it before reading fixed character positions. OpenFile is the only method that touches
 * file contents, handing the path to a CFileH264. createSearch returns a new instance that the
 * caller owns.
 */
#include "CFileSearchBRISCA.h"

#include "CFileH264.h"

#include <cstring>
#include <memory>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The two-digit number at base[at]; -1 when either character is not a digit.
int twoDigits(const char *base, std::size_t at)
{
    // Only GetStartTime calls this, at positions 9 to 20 of a 43-character name already checked,
    // so at + 1 stays inside the string.
    if (!isDigit(base[at]) || !isDigit(base[at + 1])) {
        return -1;
    }
    // Example: '0' and '7' give 7.
    return (base[at] - '0') * 10 + (base[at + 1] - '0');
}

} // namespace

CRecSearch *tsr::createSearch()
{
    return new CFileSearchBRISCA;
}

CRecFile *CFileSearchBRISCA::OpenFile(const char *path, int channel, const char *password,
                                      int passwordLength, int checkPassword, int *error)
{
    auto file = std::make_unique<CFileH264>();
    const int answer = file->Open(path, channel, password, passwordLength, checkPassword);
    // On failure the answer goes to *error when given, and the unique_ptr deletes the file. On
    // success, release hands ownership to the caller.
    if (answer != 0) {
        if (error != nullptr) {
            *error = answer;
        }
        return nullptr;
    }
    return file.release();
}

const char *CFileSearchBRISCA::CheckFileName(const char *path)
{
    if (path == nullptr) {
        return nullptr;
    }
    const char *slash = std::strrchr(path, '/');
    // Without a slash the whole path is the name. The checks below see only the part after the
    // last '/'.
    const char *base = slash != nullptr ? slash + 1 : path;
    if (std::strlen(base) != kNameLength || base[8] != '-' || base[15] != '-' || base[22] != '-' ||
        base[29] != '-') {
        return nullptr;
    }
    return base;
}

int CFileSearchBRISCA::GetChannels(const char *path, std::vector<int> *channels)
{
    const char *base = CheckFileName(path);
    // Digits '1' to '9' map to channels 0 to 8. '0' or any other character gives no channel.
    if (base == nullptr || base[35] < '1' || base[35] > '9') {
        return 0; // no channel: the file is not listed
    }
    if (channels != nullptr) {
        channels->push_back(base[35] - '1');
    }
    return 1;
}

int CFileSearchBRISCA::GetRecordType(const char *path)
{
    const char *base = CheckFileName(path);
    if (base == nullptr) {
        return 0;
    }
    // Any character other than '0' or '1' at 33, digit or not, gives record type 1.
    return base[33] == '0' || base[33] == '1' ? 0 : 1;
}

int CFileSearchBRISCA::GetStartTime(const char *path, SYSTEMTIME *out)
{
    const char *base = CheckFileName(path);
    if (base == nullptr || out == nullptr) {
        return 0;
    }
    const int year = twoDigits(base, 9);
    const int month = twoDigits(base, 11);
    const int day = twoDigits(base, 13);
    const int hour = twoDigits(base, 16);
    const int minute = twoDigits(base, 18);
    const int second = twoDigits(base, 20);
    // These are plain range checks, so a day of 31 is accepted for every month.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return 0;
    }
    // Two-digit years map into 2000 to 2099, so the digits '0' and '5' at 9 and 10 give 2005.
    out->wYear = static_cast<WORD>(2000 + year);
    out->wMonth = static_cast<WORD>(month);
    out->wDay = static_cast<WORD>(day);
    out->wHour = static_cast<WORD>(hour);
    out->wMinute = static_cast<WORD>(minute);
    out->wSecond = static_cast<WORD>(second);
    return 1;
}

int CFileSearchBRISCA::GetFrameRate(const char *path, int *out)
{
    const char *base = CheckFileName(path);
    // A single digit, so the rate is 0 to 9. A rate of 0 is returned as it stands.
    if (base == nullptr || out == nullptr || !isDigit(base[32])) {
        return 0;
    }
    *out = base[32] - '0';
    return 1;
}

const char *CFileSearchBRISCA::filePattern() const
{
    // The four dashes match the four that CheckFileName requires. The length is not fixed by the
    // glob.
    return "*-*-*-*-*.grec";
}
