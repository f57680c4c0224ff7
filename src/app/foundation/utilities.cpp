/*
 * Gathers small helpers the program's windows share. They convert text between wide and narrow
 * code pages, calendar times between SYSTEMTIME and seconds since 1970, and durations and dates
 * into fixed text. A per-process temporary folder is made lazily under a mutex, and a lock file
 * inside it stays held while the run lives, so removeTempLeftovers in a later run deletes only
 * folders whose run has died. MakeTempFileName creates files in that folder, and
 * removePrivateTempFolder deletes it and resets the state so the next call makes a fresh one.
 * Mount-table parsing, child-process launching, binary search and file-group copying complete the
 * set.
 */
#include "utilities.h"

#include "CLogWriter.h"
#include "path_bytes.h"
#include "program_folders.h"
#include "text_fields.h"
#include "user_folders.h"

#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// The first call measures with a null buffer, and length -1 counts the terminator, so a text that
// would be cut is refused whole: "abc" needs 4 bytes, so size 3 gives 0 and an empty buffer.
int WideToAnsi(const WCHAR *text, char *out, int size)
{
    if (text == nullptr || out == nullptr || size <= 0) {
        return 0;
    }
    const int needed = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || needed > size) {
        out[0] = '\0';
        return 0;
    }
    return WideCharToMultiByte(CP_ACP, 0, text, -1, out, size, nullptr, nullptr);
}

int AnsiToWide(const char *text, WCHAR *out, int size)
{
    if (text == nullptr || out == nullptr || size <= 0) {
        return 0;
    }
    // Measured in WCHAR units, terminator included, and compared with size in the same units.
    const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 0 || needed > size) {
        out[0] = u'\0';
        return 0;
    }
    return MultiByteToWideChar(CP_ACP, 0, text, -1, out, size);
}

bool IsLeapYear(int year)
{
    // 1900 is divisible by 100 but not by 400, so it is not a leap year; 2000 is divisible by 400,
    // so it is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int GetDaysInMonth(int year, int month)
{
    switch (month) {
    case 2:
        return IsLeapYear(year) ? 29 : 28;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    default:
        return 30;
    }
}

std::int64_t SystemTimeToTime64(const SYSTEMTIME &time, BOOL local)
{
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so wYear 2024 and wMonth 3 become 124 and 2.
    tm.tm_year = time.wYear - 1900;
    tm.tm_mon = time.wMonth - 1;
    tm.tm_mday = time.wDay;
    tm.tm_hour = time.wHour;
    tm.tm_min = time.wMinute;
    tm.tm_sec = time.wSecond;
    if (!local) {
        // timegm reads the fields as UTC with no zone lookup.
        return static_cast<std::int64_t>(::timegm(&tm));
    }
    // Let the zone decide whether summer time applies to that day, so a time read back from
    // Time64ToSystemTime converts to the same second.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

void Time64ToSystemTime(SYSTEMTIME *out, std::int64_t seconds, BOOL local)
{
    if (out == nullptr) {
        return;
    }
    *out = SYSTEMTIME{};
    // Zero counts as "no time" too, so the epoch second itself reads back as an all-zero
    // SYSTEMTIME.
    if (seconds <= 0) {
        return;
    }
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // The _r forms fill this local tm rather than a shared static buffer.
    if ((local ? ::localtime_r(&t, &tm) : ::gmtime_r(&t, &tm)) == nullptr) {
        return;
    }
    const long long year = static_cast<long long>(tm.tm_year) + 1900;
    // wYear is a WORD, so any year outside 1 to 65535 leaves the struct zeroed.
    if (year < 1 || year > 0xFFFF) {
        return;
    }
    out->wYear = static_cast<WORD>(year);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
}

void AddSecondsToSystemTime(SYSTEMTIME *out, const SYSTEMTIME &in, std::int32_t seconds)
{
    // The addition happens in real seconds between two local conversions: 01:30 plus 3600 on a
    // night when clocks jump from 02:00 to 03:00 lands on 03:30 local time.
    Time64ToSystemTime(out, SystemTimeToTime64(in, TRUE) + seconds, TRUE);
}

QString FormatDuration(unsigned seconds)
{
    // Worked example: 3725 gives h=1, m=2, s=5, so "01:02:05", and 125 gives "02:05". Hours have
    // no upper bound, so 360000 gives "100:00:00".
    const unsigned h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    if (seconds >= 3600) {
        return QString::asprintf("%02u:%02u:%02u", h, m, s);
    }
    return QString::asprintf("%02u:%02u", m, s);
}

QString FormatDateTime(const SYSTEMTIME &time)
{
    // Fields are printed as stored, with no range check.
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", time.wYear, time.wMonth, time.wDay,
                             time.wHour, time.wMinute, time.wSecond);
}

namespace tsr {

namespace {

// Serialises every read and write of the three variables below.
std::mutex g_tempLock;
// Guarded by g_tempLock:
std::string g_tempFolder;
// Set before the attempt, so a failed mkdtemp is not retried until removePrivateTempFolder clears
// it.
bool g_tempTried = false;
// The lock file inside the folder, locked while this run lives (closed by the kernel when the
// run is killed): a later run removes only folders whose lock it can take.
int g_tempLockFd = -1;

constexpr char kTempPrefix[] = "tessaro-";
constexpr char kTempLockName[] = ".lock";

// "tessaro-" and the six letters or digits mkdtemp puts in.
bool isTempFolderName(const char *name)
{
    // Prefix length without its terminator; the name must be exactly that plus six characters.
    const std::size_t prefix = sizeof kTempPrefix - 1;
    if (std::strncmp(name, kTempPrefix, prefix) != 0 || std::strlen(name) != prefix + 6) {
        return false;
    }
    return std::all_of(name + prefix, name + prefix + 6, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// Only a backslash followed by a digit 0 to 3 and three octal digits is decoded:
// "/media/my\040disk" becomes "/media/my disk". Anything else, such as "\09x", is copied
// literally.
QString unescapeMountField(const QByteArray &field)
{
    // The mount table writes blanks, tabs, line breaks and backslashes as \ooo.
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3') {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

} // namespace

QStringList listDrivesFrom(const QByteArray &mountTable)
{
    QStringList roots;
    for (const QByteArray &line : mountTable.split('\n')) {
        // Fields are device, mount point and type. Blanks inside them are escaped, so splitting on
        // single blanks after simplified() is enough.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3) {
            continue;
        }
        const QByteArray &device = fields[0];
        const QByteArray &type = fields[2];
        // Local disks only: a block device that is not a loop image (packages, snaps) and no
        // optical disc; network shares and memory file systems have no /dev device.
        if (!device.startsWith("/dev/") || device.startsWith("/dev/loop") || type == "iso9660" ||
            type == "udf" || type == "swap") {
            continue;
        }
        const QString mountPoint = unescapeMountField(fields[1]);
        // "/" is skipped here because it is always prepended; "/boot" and anything below it are
        // excluded.
        if (mountPoint == u"/" || mountPoint.startsWith(u"/boot") || !mountPoint.startsWith(u'/')) {
            continue;
        }
        roots.append(mountPoint);
    }
    // Sorting before removeDuplicates collapses a mount point listed twice; prepending afterwards
    // keeps "/" first.
    roots.sort();
    roots.removeDuplicates();
    roots.prepend(QStringLiteral("/"));
    return roots;
}

QString privateTempFolder()
{
    std::lock_guard<std::mutex> guard(g_tempLock);
    if (!g_tempTried) {
        g_tempTried = true;
        const std::string base = temporaryBase();
        std::string pattern = base + '/' + kTempPrefix + "XXXXXX";
        // mkdtemp makes the folder exclusively with mode 0700.
        if (::mkdtemp(pattern.data()) != nullptr) {
            g_tempFolder = pattern + "/";
            // O_EXCL and O_NOFOLLOW ensure the lock is a new file in the just-made folder, never
            // an existing file or a link.
            const std::string lock = g_tempFolder + kTempLockName;
            g_tempLockFd =
                    ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (g_tempLockFd >= 0) {
                ::flock(g_tempLockFd, LOCK_EX | LOCK_NB);
            }
        } else {
            GetLogWriter()->WriteLog(2, "temporary folder below %s not made, errno %d",
                                     base.c_str(), errno);
        }
    }
    return QString::fromStdString(g_tempFolder);
}

void removePrivateTempFolder()
{
    std::lock_guard<std::mutex> guard(g_tempLock);
    if (!g_tempFolder.empty()) {
        std::error_code ec;
        // The error_code overload does not throw; the folder is forgotten whether or not removal
        // succeeded.
        std::filesystem::remove_all(g_tempFolder, ec);
        g_tempFolder.clear();
    }
    if (g_tempLockFd >= 0) {
        ::close(g_tempLockFd);
        g_tempLockFd = -1;
    }
    // Lets the next privateTempFolder call make a new folder.
    g_tempTried = false;
}

int removeTempLeftovers(std::time_t start)
{
    const std::string base = temporaryBase() + '/';
    // closedir runs on every return path.
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(base.c_str()), ::closedir);
    if (dir == nullptr) {
        return 0;
    }
    // Names are gathered first, so nothing is deleted while readdir is still walking the
    // directory.
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (isTempFolderName(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    int removed = 0;
    for (const std::string &name : names) {
        const std::string path = base + name;
        // Opened without following a link.
        const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            continue;
        }

        struct stat info {};

        // The strict mtime < start test spares a folder made by this run or one started later.
        const bool candidate = ::fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) &&
                               info.st_uid == ::geteuid() && info.st_mtime < start;
        // A run that lives holds the lock; one that was killed holds it no more. A folder
        // without the lock file is left alone: its run may not have made it yet.
        const int lock = candidate ? ::openat(folder, kTempLockName,
                                              O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                                   : -1;

        struct stat named {};

        // Still the folder that was checked when it goes.
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev &&
            named.st_ino == info.st_ino) {
            std::error_code ec;
            // remove_all removes links without following them.
            if (std::filesystem::remove_all(path, ec) > 0 && !ec) {
                ++removed;
                GetLogWriter()->WriteLog(3,
                                         "removed the temporary folder %s left by a run that "
                                         "ended hard",
                                         path.c_str());
            }
        }
        // Closing the lock descriptor releases the flock.
        if (lock >= 0) {
            ::close(lock);
        }
        ::close(folder);
    }
    return removed;
}

int runAndWait(const QStringList &arguments)
{
    if (arguments.isEmpty() || arguments.first().isEmpty()) {
        return -1;
    }
    std::vector<QByteArray> storage;
    // The reserve prevents reallocation, so pointers taken into earlier elements stay where they
    // are until the spawn.
    storage.reserve(static_cast<std::size_t>(arguments.size()));
    std::vector<char *> argv;
    for (const QString &a : arguments) {
        storage.push_back(a.toUtf8());
        argv.push_back(storage.back().data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard input, output and error all go to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp returns an error number instead of setting errno, so only rc is tested.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    // Retries when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A child killed by a signal reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<QString> RecordFileName(std::string_view stored)
{
    // The record's field is MAX_PATH bytes and need not end with a zero byte.
    const std::string_view path =
            fixedText(stored.data(), std::min<std::size_t>(stored.size(), MAX_PATH));
    // A backslash wins even when a later '/' follows it: "C:\rec/a.avi" gives "rec/a.avi".
    std::size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos) {
        cut = path.rfind('/');
    }
    if (cut == std::string_view::npos) {
        return std::nullopt;
    }
    // A path ending in a separator passes an empty name.
    return PathFromBytes(path.substr(cut + 1));
}

} // namespace tsr

QString MakeTempFileName(const QString &prefix, const QString &extension)
{
    // A '/' in either part would place the file outside the private folder.
    if (prefix.contains(u'/') || extension.contains(u'/')) {
        return {};
    }
    const QString folder = tsr::privateTempFolder();
    if (folder.isEmpty()) {
        return {};
    }
    const QByteArray suffix = extension.toUtf8();
    // For folder ".../tessaro-abc123/", prefix "snap" and extension ".jpg", this gives
    // ".../snapXXXXXX.jpg".
    QByteArray pattern = (folder + prefix).toUtf8() + "XXXXXX" + suffix;
    // The name goes into 260-byte path fields of the engine and the report.
    if (pattern.size() >= MAX_PATH) {
        return {};
    }
    // The suffix length tells mkstemps where the six X's end.
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        GetLogWriter()->WriteLog(2, "temporary file %s not made, errno %d", pattern.constData(),
                                 errno);
        return {};
    }
    ::close(fd);
    return QString::fromUtf8(pattern);
}

QStringList ListDrives()
{
    // If the table cannot be read, it is empty and the result is just "/".
    std::ifstream in("/proc/self/mounts", std::ios::binary);
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return tsr::listDrivesFrom(QByteArray::fromStdString(table));
}

bool StartProcess(const QStringList &arguments)
{
    if (arguments.isEmpty() || arguments.first().isEmpty()) {
        return false;
    }
    return QProcess::startDetached(arguments.first(), arguments.mid(1));
}

int BinarySearch(const int *values, int count, int key)
{
    if (values == nullptr || count <= 0) {
        return -1;
    }
    int low = 0, high = count - 1;
    while (low <= high) {
        // Written as low + (high - low) / 2 so the sum of two large indices cannot overflow.
        const int mid = low + (high - low) / 2;
        // With equal values repeated, whichever match is probed first is returned, not necessarily
        // the lowest index.
        if (values[mid] == key) {
            return mid;
        }
        if (values[mid] < key) {
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return -1;
}

void CopyFileGroup(FILEGROUP_ITEM *dst, const FILEGROUP_ITEM *src)
{
    if (dst == nullptr || src == nullptr) {
        return;
    }
    GetLogWriter()->WriteLog(2, "CopyFileGroup---1");
    // Copying a group onto itself skips the field copy but still clears the preview path below.
    if (dst != src) {
        QUILLON_FILEGROUP &d = dst->group;
        const QUILLON_FILEGROUP &s = src->group;
        for (int i = 0; i < QUILLON_MAX_CHANNELS; ++i) {
            tsr::copyFixed(d.szPath[i], tsr::fixedText(s.szPath[i]));
            d.nChannel[i] = s.nChannel[i];
        }
        d.nCount = s.nCount;
        d.stStart = s.stStart;
        d.nDuration = s.nDuration;
        d.nAlarm = s.nAlarm;
        d.ioName = s.ioName;
    }
    // Cleared in every case, since the copy carries no preview picture of its own.
    std::memset(dst->szPreviewPath, 0, sizeof dst->szPreviewPath);
    GetLogWriter()->WriteLog(2, "CopyFileGroup---2");
}
