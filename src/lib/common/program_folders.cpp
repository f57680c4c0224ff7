#include "program_folders.h"

#include "runtime_helpers.h"
#include "winport.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

std::string writableProgramFolder(UserFolder kind)
{
    return writableProgramFolder(kind, GetExeFolder());
}

namespace {

// The user's own folder of the kind ("<base>/tessaro/", made when missing); empty when no home
// is known. *usable tells whether it may be written to.
std::string ownFolder(UserFolder kind, bool *usable)
{
    const char *variable = kind == UserFolder::State ? "XDG_STATE_HOME" : "XDG_DATA_HOME";
    const char *fallback = kind == UserFolder::State ? "/.local/state" : "/.local/share";
    std::string base;
    if (const char *value = std::getenv(variable); value != nullptr && value[0] == '/') {
        base = value;
    } else if (char home[4096] = {}; GetUserHomeFolder(home, sizeof home) != 0) {
        base = std::string(home) + fallback;
    } else {
        *usable = false;
        return {};
    }
    base += "/tessaro/";
    CreateFolderTree(base.c_str());

    // A home that does not exist or cannot be written to (a service user's "/nonexistent") is no
    // home either.
    struct stat st {};

    *usable = ::stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
              ::access(base.c_str(), W_OK | X_OK) == 0;
    return base;
}

} // namespace

std::string writableProgramFolder(UserFolder kind, const std::string &exeFolder)
{
    if (!exeFolder.empty() && ::access(exeFolder.c_str(), W_OK) == 0) {
        return exeFolder.back() == '/' ? exeFolder : exeFolder + '/';
    }
    bool usable = false;
    std::string own = ownFolder(kind, &usable);
    // Without a folder of the user's own, a shared folder would let others read the files.
    return usable ? own : privateUserFolder();
}

std::vector<RefusedFolder> refusedProgramFolders(UserFolder kind, const std::string &exeFolder)
{
    if (!exeFolder.empty() && ::access(exeFolder.c_str(), W_OK) == 0) {
        return {};
    }
    std::vector<RefusedFolder> refused;
    bool usable = false;
    const std::string own = ownFolder(kind, &usable);
    if (usable) {
        return {};
    }
    if (!own.empty()) {
        refused.push_back({own, FolderRefusal::Unusable});
    }
    // The private folder's usual name, as the platform layer judges it.
    const uid_t user = ::geteuid();
    const std::string named = temporaryBase() + "/tessaro." + std::to_string(user);

    struct stat st {};

    if (::lstat(named.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return {}; // made at first use
        }
        refused.push_back({named, FolderRefusal::Unusable});
    } else if (S_ISLNK(st.st_mode)) {
        refused.push_back({named, FolderRefusal::Link});
    } else if (!S_ISDIR(st.st_mode)) {
        refused.push_back({named, FolderRefusal::NotFolder});
    } else if (st.st_uid != user) {
        refused.push_back({named, FolderRefusal::OthersFolder});
    } else if ((st.st_mode & 077) != 0) {
        refused.push_back({named, FolderRefusal::OpenToOthers});
    } else {
        return {};
    }
    return refused;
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
    // One folder for the whole process, whichever library asks: libwinport keeps it.
    char folder[4096] = {};
    if (GetPrivateUserFolder(folder, sizeof folder) == 0) {
        return "/dev/null/";
    }
    return folder;
}

} // namespace tsr
