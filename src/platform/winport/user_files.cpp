// Reading the files a user or a card may replace, and the user's own folders.

#include "file_descriptor.h"
#include "winport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using winport::Descriptor;

// Opens without waiting: a pipe opened for reading would wait for a writer, a terminal would
// become the process's own.
int openForReading(LPCSTR path)
{
    return ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int missingOrDamaged()
{
    // Only a name that leads nowhere is missing. A file that is there but cannot be read (no
    // right to read it, a failing card reader, a loop of links) is damaged: taken for missing, it
    // would be written over with the few values changed since, and everything else in it lost.
    return errno == ENOENT ? USER_FILE_MISSING : USER_FILE_DAMAGED;
}

bool fitsAsRegular(const struct stat &info, std::size_t maxBytes)
{
    return S_ISREG(info.st_mode) && info.st_size >= 0 &&
           static_cast<std::uint64_t>(info.st_size) <= maxBytes;
}

DWORD copyOut(const std::string &text, LPSTR out, DWORD size)
{
    if (out == nullptr || size == 0) {
        return 0;
    }
    if (text.empty() || text.size() + 1 > size) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, text.data(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

bool usableHome(const char *folder)
{
    return folder != nullptr && folder[0] == '/' && std::strcmp(folder, "/") != 0;
}

std::string userHome()
{
    if (const char *home = std::getenv("HOME"); usableHome(home)) {
        return home;
    }
    long room = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (room <= 0) {
        room = 16384;
    }
    std::string buffer(static_cast<std::size_t>(room), '\0');
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && usableHome(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

std::string temporaryBase()
{
    std::string base = "/tmp";
    if (const char *dir = std::getenv("TMPDIR"); dir != nullptr && dir[0] == '/') {
        base = dir;
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

// The folder made under a new name when the usual one is another's: made once for the whole
// process (every library asks for it) and removed when the process ends.
class MadeFolder {
public:
    ~MadeFolder()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (!m_path.empty()) {
            std::error_code ec;
            // remove_all removes links without following them.
            std::filesystem::remove_all(m_path, ec);
        }
    }

    std::string get(const std::string &named)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (!m_tried) {
            m_tried = true;
            // mkdtemp makes the folder exclusively with mode 0700.
            std::string pattern = named + ".XXXXXX";
            if (::mkdtemp(pattern.data()) != nullptr) {
                m_path = pattern;
            }
        }
        return m_path.empty() ? std::string() : m_path + '/';
    }

private:
    std::mutex m_lock;
    // Guarded by m_lock:
    bool m_tried = false;
    std::string m_path;
};

MadeFolder &madeFolder()
{
    // Built on first use, so destroyed after every library that asked for it has ended.
    static MadeFolder folder;
    return folder;
}

} // namespace

extern "C" {

int ReadUserFile(LPCSTR path, std::size_t maxBytes, USER_FILE_RESERVE reserve, void *context)
{
    if (path == nullptr || *path == '\0' || reserve == nullptr) {
        return USER_FILE_MISSING;
    }
    const Descriptor fd(openForReading(path));
    if (fd.get() < 0) {
        return missingOrDamaged();
    }

    struct stat info {};

    if (::fstat(fd.get(), &info) != 0 || !fitsAsRegular(info, maxBytes)) {
        return USER_FILE_DAMAGED;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    char *buffer = reserve(context, size);
    if (buffer == nullptr && size != 0) {
        return USER_FILE_DAMAGED;
    }
    // Cut while being read: what was read is not the file.
    return winport::readWhole(fd.get(), buffer, size) ? USER_FILE_READ : USER_FILE_DAMAGED;
}

int CheckUserFile(LPCSTR path, std::size_t maxBytes)
{
    if (path == nullptr || *path == '\0') {
        return USER_FILE_MISSING;
    }
    const Descriptor fd(openForReading(path));
    if (fd.get() < 0) {
        return missingOrDamaged();
    }

    struct stat info {};

    return ::fstat(fd.get(), &info) == 0 && fitsAsRegular(info, maxBytes) ? USER_FILE_READ
                                                                          : USER_FILE_DAMAGED;
}

DWORD GetUserHomeFolder(LPSTR out, DWORD size)
{
    return copyOut(userHome(), out, size);
}

DWORD GetPrivateUserFolder(LPSTR out, DWORD size)
{
    const uid_t user = ::geteuid();
    const std::string named = temporaryBase() + "/tessaro." + std::to_string(user);
    if (::mkdir(named.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st {};

        if (::lstat(named.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user &&
            (st.st_mode & 077) == 0) {
            return copyOut(named + '/', out, size);
        }
    }
    return copyOut(madeFolder().get(named), out, size);
}

} // extern "C"
