#include "ferro_names.h"

#include <cctype>
#include <cstring>
#include <limits>

#include <strings.h>

namespace tsr::ferro {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Two decimal digits at name[at]; false when either is missing.
bool twoDigits(const char *name, std::size_t length, std::size_t at, WORD *out)
{
    if (at + 2 > length || !isDigit(name[at]) || !isDigit(name[at + 1])) {
        return false;
    }
    *out = static_cast<WORD>((name[at] - '0') * 10 + (name[at + 1] - '0'));
    return true;
}

// A run of digits at *text, as a number that stops growing at the largest int (the recorders'
// names hold six digits; a longer run must not overflow).
std::int64_t readDigits(const char **text)
{
    std::int64_t value = 0;
    const char *p = *text;
    while (isDigit(*p)) {
        value = value * 10 + (*p - '0');
        if (value > std::numeric_limits<int>::max()) {
            value = std::numeric_limits<int>::max();
        }
        ++p;
    }
    *text = p;
    return value;
}

// At least one character that is not a digit, then the digits after it; false at the end of
// the text or when a digit comes first.
bool skipToNumber(const char **text)
{
    const char *p = *text;
    if (*p == '\0' || isDigit(*p)) {
        return false;
    }
    while (*p != '\0' && !isDigit(*p)) {
        ++p;
    }
    *text = p;
    return isDigit(*p);
}

} // namespace

const char *baseName(const char *path)
{
    if (path == nullptr) {
        return nullptr;
    }
    const char *base = nullptr;
    for (const char *p = path; *p != '\0'; ++p) {
        if (isSeparator(*p)) {
            base = p + 1;
        }
    }
    return base;
}

const char *recordingName(const char *path)
{
    const char *base = baseName(path);
    if (base == nullptr || std::strlen(base) < 15 || base[0] != 'P') {
        return nullptr;
    }
    const std::size_t length = std::strlen(path);
    if (length < 4 || std::strcmp(path + length - 4, ".hdt") != 0) {
        return nullptr;
    }
    return base;
}

bool startFromName(const char *path, SYSTEMTIME *out)
{
    const char *base = baseName(path);
    if (base == nullptr || out == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(base);
    SYSTEMTIME start{};
    WORD year = 0;
    if (!twoDigits(base, length, 4, &year) || !twoDigits(base, length, 6, &start.wMonth) ||
        !twoDigits(base, length, 8, &start.wDay) || !twoDigits(base, length, 11, &start.wHour) ||
        !twoDigits(base, length, 13, &start.wMinute) ||
        !twoDigits(base, length, 15, &start.wSecond)) {
        return false;
    }
    start.wYear = static_cast<WORD>(2000 + year);
    *out = start;
    return true;
}

bool frameRateFromName(const char *path, int *out)
{
    const char *base = baseName(path);
    if (base == nullptr || out == nullptr || std::strlen(base) <= 20) {
        return false;
    }
    const char c = base[20];
    if (isDigit(c)) {
        *out = c - '0';
        return true;
    }
    if (static_cast<unsigned char>(c) > '9') {
        *out = static_cast<unsigned char>(c) - 55;
        return true;
    }
    return false;
}

int channelFromPath(const char *path)
{
    const char *base = baseName(path);
    if (base == nullptr) {
        return 0;
    }
    const std::size_t at = static_cast<std::size_t>(base - path);
    // "Channel00" (nine letters), one digit n and the separator in front of the base name.
    if (at < 11 || !isSeparator(path[at - 1]) || !isDigit(path[at - 2]) ||
        ::strncasecmp(path + at - 11, "Channel00", 9) != 0) {
        return 0;
    }
    const int n = path[at - 2] - '0';
    // Recorders number their channel folders from 1; "Channel000" is no channel folder.
    return n >= 1 ? n - 1 : 0;
}

std::string cutChannelFolder(const std::string &folder)
{
    std::string path = folder;
    // "/Channel00" + one character + "/" at the end, with something in front of it.
    while (path.size() >= 13 && path.back() == '/' &&
           ::strncasecmp(path.c_str() + path.size() - 12, "/Channel00", 10) == 0) {
        path.resize(path.size() - 11);
    }
    return path;
}

NameNumbers groupNumbers(const char *path)
{
    NameNumbers numbers;
    const char *p = baseName(path);
    if (p == nullptr) {
        p = path;
    }
    if (p == nullptr || !skipToNumber(&p)) {
        return numbers;
    }
    numbers.date = readDigits(&p);
    if (!skipToNumber(&p)) {
        return numbers;
    }
    numbers.time = readDigits(&p);
    return numbers;
}

} // namespace tsr::ferro
