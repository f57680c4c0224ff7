#include "runtime_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// FILETIME counts 100-nanosecond intervals, so one second is ten million ticks.
constexpr std::int64_t kTicksPerSecond = 10'000'000;

// *ok reports whether the conversion succeeded; on failure ft stays zero and the answer is 0.
std::int64_t fileTimeTicks(const SYSTEMTIME &t, bool *ok)
{
    FILETIME ft{};
    *ok = SystemTimeToFileTime(&t, &ft) != FALSE;
    // Joins the two 32-bit halves into one tick count.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                     ft.dwLowDateTime);
}

std::string moduleFolder(HMODULE module)
{
    char path[4096];
    if (GetModuleFileNameA(module, path, sizeof path) == 0) {
        return {};
    }
    std::string text(path);
    // The folder keeps its trailing '/'; a path without any '/' gives an empty folder, as does a
    // failed lookup.
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

} // namespace

void DebugPrint(const char *format, ...)
{
    // Some callers trace every picture: with the debug output off (the platform layer's switch,
    // read once) nothing is formatted.
    static const bool debugOutputOn = [] {
        const char *value = std::getenv("TESSARO_DEBUG");
        // Unset, empty and "0" keep the output off; any other value, such as "1" or "no", turns it
        // on.
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    if (!debugOutputOn) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
}

const char *GetExeBaseName()
{
    // Worked out once per process: "/opt/x/player.bin" gives "player", and only the last dot is
    // cut, so "a.b.c" gives "a.b".
    static const std::string name = [] {
        char path[4096];
        if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) {
            return std::string();
        }
        std::string text(path);
        const std::size_t slash = text.rfind('/');
        if (slash != std::string::npos) {
            text.erase(0, slash + 1);
        }
        const std::size_t dot = text.rfind('.');
        if (dot != std::string::npos) {
            text.erase(dot);
        }
        return text;
    }();
    return name.c_str();
}

void GetModuleFolder(HMODULE module, char *folder, std::size_t size)
{
    if (folder == nullptr || size == 0) {
        return;
    }
    const std::string text = moduleFolder(module);
    // The text and its terminator must both fit: a 10-character folder needs size 11 or more.
    if (text.size() + 1 > size) {
        folder[0] = '\0';
        return;
    }
    std::memcpy(folder, text.c_str(), text.size() + 1);
}

const char *GetExeFolder()
{
    // Cached at first call; empty when the executable's path cannot be read.
    static const std::string folder = moduleFolder(nullptr);
    return folder.c_str();
}

int CreateFolderTree(const char *path)
{
    if (path == nullptr || *path == '\0') {
        return 1;
    }

    struct stat st {};

    // An existing path, file or folder alike, answers 1 without further work.
    if (::stat(path, &st) == 0) {
        return 1;
    }
    std::string text(path);
    const std::size_t slash = text.rfind('/');
    // Parents are made first, and the recursion stops before the root. For
    // "/h/.local/state/tessaro/" the last '/' is the trailing one, so "/h/.local/state/tessaro" is
    // made by the recursive call and the mkdir below then meets EEXIST.
    if (slash != std::string::npos && slash > 0) {
        CreateFolderTree(text.substr(0, slash).c_str());
    }
    if (::mkdir(path, 0755) != 0 && errno != EEXIST) {
        return 0;
    }
    return 0;
}

int CreateFolderTreeW(const WCHAR *path)
{
    if (path == nullptr) {
        return 1;
    }
    // With -1 as the length, the measured size includes the terminator.
    const int n = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    // At least one byte, so a failed measurement (n = 0) yields an empty path, which
    // CreateFolderTree answers with 1.
    std::string narrow(static_cast<std::size_t>(std::max(n, 1)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path, -1, narrow.data(), n, nullptr, nullptr);
    return CreateFolderTree(narrow.c_str());
}

bool IsAllDigits(const char *text)
{
    // A null text counts as all digits, like an empty one.
    if (text == nullptr) {
        return true;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

bool IsTickElapsed(const DWORD *stored, DWORD intervalMs)
{
    return IsTickElapsed(stored, intervalMs, GetTickCount());
}

bool IsTickElapsed(const DWORD *stored, DWORD intervalMs, DWORD now)
{
    // No stored tick counts as elapsed.
    if (stored == nullptr) {
        return true;
    }
    // Example: stored 0xFFFFFFF0 and now 0x10 give 16 + 15 = 31 ms.
    const DWORD elapsed = now >= *stored ? now - *stored : now + (0xFFFFFFFFu - *stored);
    return elapsed >= intervalMs;
}

CStringEx DateTimeToText(const SYSTEMTIME &time)
{
    CStringEx text;
    // %4d pads a short year with spaces, not zeros.
    text.Format("%4d-%02d-%02d %02d:%02d:%02d", time.wYear, time.wMonth, time.wDay, time.wHour,
                time.wMinute, time.wSecond);
    return text;
}

void AddSeconds(SYSTEMTIME *out, const SYSTEMTIME *in, std::int64_t seconds)
{
    if (out == nullptr || in == nullptr) {
        return;
    }
    bool ok = false;
    const std::int64_t ticks = fileTimeTicks(*in, &ok);
    if (!ok) {
        *out = *in;
        return;
    }
    // Example: +90 seconds adds 900,000,000 ticks.
    const std::int64_t sum = ticks + seconds * kTicksPerSecond;
    const auto u = static_cast<std::uint64_t>(sum);
    const FILETIME ft{static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32)};
    SYSTEMTIME result{};
    // A sum before the FILETIME epoch or one that will not convert leaves the input unchanged.
    if (sum < 0 || !FileTimeToSystemTime(&ft, &result)) {
        *out = *in;
        return;
    }
    *out = result;
}

std::int32_t DiffSeconds(const SYSTEMTIME &a, const SYSTEMTIME &b)
{
    bool okA = false, okB = false;
    const std::int64_t ta = fileTimeTicks(a, &okA);
    const std::int64_t tb = fileTimeTicks(b, &okB);
    // An unconvertible time gives 0, so CompareSystemTime treats it as equal to anything.
    if (!okA || !okB) {
        return 0;
    }
    // Integer division truncates toward zero: -1.5 s gives -1, 0.9 s gives 0.
    return static_cast<std::int32_t>((ta - tb) / kTicksPerSecond);
}

int CompareSystemTime(const SYSTEMTIME &a, const SYSTEMTIME &b)
{
    const std::int32_t diff = DiffSeconds(a, b);
    return diff > 0 ? 1 : (diff < 0 ? -1 : 0);
}

std::int64_t SystemTimeToTime(const SYSTEMTIME &local)
{
    std::tm tm{};
    tm.tm_year = local.wYear - 1900;
    tm.tm_mon = local.wMonth - 1;
    tm.tm_mday = local.wDay;
    tm.tm_hour = local.wHour;
    tm.tm_min = local.wMinute;
    tm.tm_sec = local.wSecond;
    // -1 lets mktime decide whether daylight saving applies; milliseconds are ignored.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

void ListFolderFiles(const char *folder, std::vector<FOLDER_FILE_ENTRY> &list,
                     std::int64_t &totalBytes, const char *suffix)
{
    list.clear();
    totalBytes = 0;
    if (folder == nullptr) {
        return;
    }
    DIR *dir = ::opendir(folder);
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // Sorting by name first is what makes equal stamps end up in name order, since the insertion
    // below is stable.
    std::sort(names.begin(), names.end());

    std::string base(folder);
    if (!base.empty() && base.back() != '/') {
        base.push_back('/');
    }
    // A null suffix matches every name.
    const std::size_t suffixLength = suffix ? std::strlen(suffix) : 0;
    for (const std::string &name : names) {
        if (name.size() < suffixLength ||
            name.compare(name.size() - suffixLength, suffixLength, suffix ? suffix : "") != 0) {
            continue;
        }
        FOLDER_FILE_ENTRY item;
        item.path = base + name;

        struct stat st {};

        // lstat, so a link is judged itself and left out rather than followed.
        if (::lstat(item.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        item.sizeBytes = static_cast<std::uint64_t>(st.st_size);
        std::tm tm{};
        ::localtime_r(&st.st_mtime, &tm);
        // Year in the high bits, so the number orders chronologically; years before 1980 count as
        // 1980. Example: 2024-03-15 gives (44 << 9) | (3 << 5) | 15 = 22639.
        item.dosDate = static_cast<WORD>(((std::max(tm.tm_year + 1900, 1980) - 1980) << 9) |
                                         ((tm.tm_mon + 1) << 5) | tm.tm_mday);
        // Example: 13:45:31 gives (13 << 11) | (45 << 5) | 15 = 28079.
        item.dosTime = static_cast<WORD>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
        totalBytes += static_cast<std::int64_t>(item.sizeBytes);
        // Before the first listed file that is later; equal stamps keep their order.
        const auto later = std::find_if(list.begin(), list.end(), [&](const auto &other) {
            return other.dosDate > item.dosDate ||
                   (other.dosDate == item.dosDate && other.dosTime > item.dosTime);
        });
        list.insert(later, std::move(item));
    }
}

void TrimFolderSize(const char *folder, int limitMB)
{
    std::vector<FOLDER_FILE_ENTRY> list;
    std::int64_t total = 0;
    ListFolderFiles(folder, list, total, ".log");
    // Example: 10 MB gives 10,485,760 bytes; the folder is left alone when below that.
    const std::int64_t limit = std::int64_t{limitMB} * 1'048'576;
    if (total < limit) {
        return;
    }
    // The list runs oldest first, so the oldest logs go first.
    for (const FOLDER_FILE_ENTRY &item : list) {
        // Not waited on should a pipe have taken the file's place since it was listed.
        const int fd = ::open(item.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        // A writer holds a shared lock on its open file: such a file is skipped.
        const bool mine = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const bool deleted = mine && ::unlink(item.path.c_str()) == 0;
        ::close(fd);
        if (deleted) {
            // Only a deleted file lowers the total; skipped and unopenable files still count
            // toward it.
            total -= static_cast<std::int64_t>(item.sizeBytes);
            if (total < limit) {
                return;
            }
        }
    }
}

void SplitString(const char *text, char separator, std::vector<std::string> &pieces)
{
    std::string piece;
    // A null text is treated as empty and yields one empty piece.
    for (const char *p = text ? text : ""; *p != '\0'; ++p) {
        if (*p == separator) {
            // Pieces are appended to what the vector already holds: "a,,b" adds "a", "" and "b".
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(*p);
        }
    }
    pieces.push_back(piece);
}
