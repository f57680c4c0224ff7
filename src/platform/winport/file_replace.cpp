// Whole-file replacement: settings and other small files that a killed or failing writer must
// never leave cut short, and the files the user names or keeps, which a failed write must never
// cost their old content.

#include "winport.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A settings file may be a link into another folder (a shared or synced copy): the link stays
// and its target is replaced. Relative targets are taken from the link's folder.
std::string followLinks(std::string path)
{
    constexpr int kMaxHops = 40; // the kernel's own limit for a chain of links
    for (int hop = 0; hop < kMaxHops; ++hop) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            return path; // no link (or unreadable): the path itself
        }
        target[n] = '\0';
        if (target[0] == '/') {
            path = target;
        } else {
            const std::size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                   target;
        }
    }
    return path;
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the rename itself durable; a folder that cannot be synced only loses that guarantee.
void syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::atomic<unsigned> g_tempCounter{0};

// Hidden and without the file's own ending, so that a copy a crash leaves behind is never taken
// for a file of the folder; a long name is cut so that the copy's name still fits.
std::string tempPrefix(const std::string &name)
{
    constexpr std::size_t kMaxNameInTemp = 200;
    return "." + name.substr(0, kMaxNameInTemp) + ".";
}

// The process id of a temporary copy's name ("<prefix><pid>-<n>"), or 0 when it is none.
pid_t copyOwner(std::string_view entry, std::string_view prefix)
{
    if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix) {
        return 0;
    }
    entry.remove_prefix(prefix.size());
    const std::size_t dash = entry.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == entry.size() || dash > 9) {
        return 0;
    }
    pid_t pid = 0;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        if (i == dash) {
            continue;
        }
        if (c < '0' || c > '9') {
            return 0;
        }
        if (i < dash) {
            pid = pid * 10 + (c - '0');
        }
    }
    return pid;
}

std::string folderOf(const std::string &target)
{
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : target.substr(0, slash);
}

// Whether what has the name may be replaced, looked at without following it: 0 when nothing or a
// regular file has it (*found then tells which), otherwise the errno that refuses it.
int refusalOf(const std::string &target, struct stat *found)
{
    if (::lstat(target.c_str(), found) != 0) {
        if (errno != ENOENT) {
            return errno;
        }
        found->st_mode = 0;
        return 0;
    }
    if (S_ISLNK(found->st_mode)) {
        return ELOOP;
    }
    if (S_ISDIR(found->st_mode)) {
        return EISDIR;
    }
    return S_ISREG(found->st_mode) ? 0 : ENXIO;
}

// Failure with errno kept across the clean-up.
template <typename Cleanup>
bool failWith(int error, Cleanup cleanup)
{
    cleanup();
    errno = error;
    return false;
}

int beginReplacement(const std::string &target, unsigned mode, std::string &temp)
{
    struct stat old {};

    if (const int refused = refusalOf(target, &old); refused != 0) {
        errno = refused;
        return -1;
    }
    const bool exists = old.st_mode != 0;
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        return -1; // a write-protected file stays as it is, as with a write in place
    }
    const std::string folder = folderOf(target);
    const std::string prefix = tempPrefix(target.substr(target.rfind('/') + 1));
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/" + prefix + std::to_string(::getpid()) + "-" +
               std::to_string(g_tempCounter.fetch_add(1, std::memory_order_relaxed));
        // Made new: a link or a pipe someone put under the name is passed over, never used.
        fd = OpenFileForWriting(temp.c_str(), WRITE_FILE_NEW, mode);
        if (fd < 0 && errno != EEXIST) {
            return -1;
        }
    }
    if (fd < 0) {
        return -1;
    }
    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

// Gives the file its new name only where nothing has that name; the old name goes.
bool renameNoReplace(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return false;
    }
    // File systems without the flag: a hard link is made only where nothing is.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
    }
    // Memory cards (FAT) have neither: the name is claimed exclusively first, then the file
    // replaces only that empty claim of our own.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool commitReplacement(const std::string &temp, const std::string &target, DWORD flags)
{
    const auto removeTemp = [&] { ::unlink(temp.c_str()); };
    // Whole on the disk first: a full disk may only tell now.
    const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return failWith(errno, removeTemp);
    }

    struct stat written {};

    int error = ::fstat(fd, &written) != 0 ? errno : S_ISREG(written.st_mode) ? 0 : ENXIO;
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    ::close(fd);
    if (error != 0) {
        return failWith(error, removeTemp);
    }
    if ((flags & REPLACE_FILE_NEW_NAME) != 0) {
        if (!renameNoReplace(temp, target)) {
            // Another name may be tried with the same file.
            return errno == EEXIST ? false : failWith(errno, removeTemp);
        }
    } else {
        // Looked at again now: what took the name since the replacement began is kept as well.
        struct stat named {};

        if (const int refused = refusalOf(target, &named); refused != 0) {
            return failWith(refused, removeTemp);
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            return failWith(errno, removeTemp);
        }
    }
    syncFolder(folderOf(target));
    return true;
}

} // namespace

extern "C" BOOL ReplaceFileContent(LPCSTR path, const void *data, std::size_t sizeBytes, UINT mode,
                                   DWORD flags)
{
    if (path == nullptr || *path == '\0' || (data == nullptr && sizeBytes != 0)) {
        return FALSE;
    }
    const std::string target =
            (flags & REPLACE_FILE_NOT_THROUGH_LINK) != 0 ? std::string(path) : followLinks(path);
    const bool exactMode = (flags & REPLACE_FILE_EXACT_MODE) != 0;
    std::string temp;
    const int fd = beginReplacement(target, exactMode ? 0600 : mode, temp);
    if (fd < 0) {
        return FALSE;
    }
    bool ok = !exactMode || ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    ok = ok && writeAll(fd, static_cast<const char *>(data), sizeBytes);
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        failWith(errno, [&] { ::unlink(temp.c_str()); });
        return FALSE;
    }
    return commitReplacement(temp, target, 0) ? TRUE : FALSE;
}

extern "C" int BeginFileReplacement(LPCSTR path, UINT mode, LPSTR temporary, DWORD size)
{
    if (path == nullptr || *path == '\0' || temporary == nullptr || size == 0) {
        errno = EINVAL;
        return -1;
    }
    std::string temp;
    const int fd = beginReplacement(path, mode, temp);
    if (fd < 0) {
        *temporary = '\0';
        return -1;
    }
    if (temp.size() >= size) {
        ::close(fd);
        ::unlink(temp.c_str());
        *temporary = '\0';
        errno = ENAMETOOLONG;
        return -1;
    }
    temp.copy(temporary, temp.size());
    temporary[temp.size()] = '\0';
    return fd;
}

extern "C" BOOL CommitFileReplacement(LPCSTR temporary, LPCSTR path, DWORD flags)
{
    if (temporary == nullptr || *temporary == '\0') {
        errno = EINVAL;
        return FALSE;
    }
    if (path == nullptr || *path == '\0') {
        ::unlink(temporary);
        errno = EINVAL;
        return FALSE;
    }
    return commitReplacement(temporary, path, flags) ? TRUE : FALSE;
}

extern "C" void DiscardFileReplacement(LPCSTR temporary)
{
    if (temporary != nullptr && *temporary != '\0') {
        ::unlink(temporary);
    }
}

extern "C" int RemoveReplaceLeftovers(LPCSTR path)
{
    if (path == nullptr || *path == '\0') {
        return 0;
    }
    const std::string target = followLinks(path);
    const std::string prefix = tempPrefix(target.substr(target.rfind('/') + 1));
    DIR *folder = ::opendir(folderOf(target).c_str());
    if (folder == nullptr) {
        return 0;
    }
    int removed = 0;
    const pid_t self = ::getpid();
    while (const dirent *entry = ::readdir(folder)) {
        const pid_t owner = copyOwner(entry->d_name, prefix);
        // A process that still runs may be writing its copy right now; one whose id the system
        // does not know any more left it behind. Only files are removed, never what a link leads
        // to.
        if (owner <= 0 || owner == self || ::kill(owner, 0) == 0 || errno != ESRCH) {
            continue;
        }

        struct stat st {};

        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && ::unlinkat(::dirfd(folder), entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(folder);
    return removed;
}
