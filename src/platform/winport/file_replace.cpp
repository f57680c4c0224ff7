// Whole-file replacement: settings and other small files that a killed or failing writer must
// never leave cut short.

#include "winport.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

} // namespace

extern "C" BOOL ReplaceFileContent(LPCSTR path, const void *data, std::size_t sizeBytes, UINT mode,
                                   DWORD flags)
{
    if (path == nullptr || *path == '\0' || (data == nullptr && sizeBytes != 0)) {
        return FALSE;
    }
    const std::string target = followLinks(path);
    const std::string folder = folderOf(target);
    const std::string name = target.substr(target.rfind('/') + 1);

    struct stat old {};

    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0)) {
        return FALSE; // a write-protected file stays as it is, as with a write in place
    }
    const bool exactMode = (flags & REPLACE_FILE_EXACT_MODE) != 0;

    const std::string prefix = tempPrefix(name);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/" + prefix + std::to_string(::getpid()) + "-" +
               std::to_string(g_tempCounter.fetch_add(1, std::memory_order_relaxed));
        // Made new: a link or a pipe someone put under the name is passed over, never used.
        fd = OpenFileForWriting(temp.c_str(), WRITE_FILE_NEW, exactMode ? 0600 : mode);
        if (fd < 0 && errno != EEXIST) {
            return FALSE;
        }
    }
    if (fd < 0) {
        return FALSE;
    }
    bool ok = true;
    if (exactMode) {
        ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    } else if (exists) {
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && writeAll(fd, static_cast<const char *>(data), sizeBytes);
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return FALSE;
    }
    syncFolder(folder);
    return TRUE;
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
