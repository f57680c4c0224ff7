/*
 * Reads fixed-position fields of a recorder file's base name: the year, month and day at 1 to 8,
 * the hour, minute and second at 10 to 15, a type letter at 16, the frame rate at 19 and 20, and
 * two hex digits of the channel mask at 22 and 23. Every reader checks the name's length before
 * indexing, so a short name fails instead of reading past its end. Characters at the other
 * positions are not checked.
 */
#include "recorder_names.h"

#include <cstring>

namespace tsr::recorder_name {

namespace {

// The value of count decimal digits at base + at, or -1 when the name is shorter or one of
// them is no digit.
int digits(const char *base, std::size_t at, std::size_t count)
{
    // The length is checked before the loop, so the loop never reads past the terminator.
    if (std::strlen(base) < at + count) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (base[i] < '0' || base[i] > '9') {
            return -1;
        }
        value = value * 10 + (base[i] - '0');
    }
    return value;
}

// Only uppercase hex is accepted, so a lowercase letter makes channelMask fail.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// The part after the last '/' or '\\' is returned; a path ending in a separator gives an empty
// name, and a path with neither gives the whole path.
const char *baseName(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

// The comparison is case-insensitive for ASCII letters only.
bool endsWithNoCase(const char *text, const char *suffix)
{
    const std::size_t n = std::strlen(text);
    const std::size_t m = std::strlen(suffix);
    if (m > n) {
        return false;
    }
    for (std::size_t i = 0; i < m; ++i) {
        if (lower(text[n - m + i]) != lower(suffix[i])) {
            return false;
        }
    }
    return true;
}

bool startTime(const char *base, SYSTEMTIME *out)
{
    const int year = digits(base, 1, 4);
    const int month = digits(base, 5, 2);
    const int day = digits(base, 7, 2);
    const int hour = digits(base, 10, 2);
    const int minute = digits(base, 12, 2);
    const int second = digits(base, 14, 2);
    // The day is checked only against 1 to 31, whatever the month, and the year takes any four
    // digits.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return false;
    }
    *out = SYSTEMTIME{};
    out->wYear = static_cast<WORD>(year);
    out->wMonth = static_cast<WORD>(month);
    out->wDay = static_cast<WORD>(day);
    out->wHour = static_cast<WORD>(hour);
    out->wMinute = static_cast<WORD>(minute);
    out->wSecond = static_cast<WORD>(second);
    return true;
}

int recordType(const char *base)
{
    if (std::strlen(base) < 17) {
        return 0;
    }
    // Any character other than 'N' counts as type 1, so 'N' gives 0 and 'A' gives 1.
    return base[16] == 'N' ? 0 : 1;
}

bool frameRate(const char *base, int *out)
{
    const int value = digits(base, 19, 2);
    if (value < 0) {
        *out = 0;
        return false;
    }
    *out = value > 30 ? 30 : value;
    return true;
}

bool channelMask(const char *base, unsigned *mask)
{
    if (std::strlen(base) < 24) {
        return false;
    }
    const int high = hexDigit(base[22]);
    const int low = hexDigit(base[23]);
    if (high < 0 || low < 0) {
        return false;
    }
    *mask = static_cast<unsigned>(high * 16 + low);
    return true;
}

} // namespace tsr::recorder_name
