#include "program_folders.h"

#include "runtime_helpers.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

std::string writableProgramFolder(UserFolder kind)
{
    return writableProgramFolder(kind, GetExeFolder());
}

std::string writableProgramFolder(UserFolder kind, const std::string &exeFolder)
{
    if (!exeFolder.empty() && ::access(exeFolder.c_str(), W_OK) == 0) {
        return exeFolder.back() == '/' ? exeFolder : exeFolder + '/';
    }
    const char *variable = kind == UserFolder::State ? "XDG_STATE_HOME" : "XDG_DATA_HOME";
    const char *fallback = kind == UserFolder::State ? "/.local/state" : "/.local/share";
    std::string base;
    if (const char *value = std::getenv(variable); value != nullptr && value[0] == '/') {
        base = value;
    } else if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + fallback;
    } else {
        // No folder of the user's own is known: a shared folder would let others read the logs.
        return privateUserFolder();
    }
    base += "/tessaro/";
    CreateFolderTree(base.c_str());
    return base;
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

std::string privateUserFolder()
{
    const uid_t user = ::geteuid();
    const std::string named = temporaryBase() + "/tessaro." + std::to_string(user);
    if (::mkdir(named.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st {};

        if (::lstat(named.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user &&
            (st.st_mode & 077) == 0) {
            return named + '/';
        }
    }
    // mkdtemp makes the folder exclusively with mode 0700.
    std::string pattern = named + ".XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
        return pattern + '/';
    }
    return "/dev/null/";
}

} // namespace tsr
