#include "program_folders.h"

#include "runtime_helpers.h"
#include "winport.h"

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
    } else if (char home[4096] = {}; GetUserHomeFolder(home, sizeof home) != 0) {
        base = std::string(home) + fallback;
    } else {
        // No folder of the user's own is known: a shared folder would let others read the logs.
        return privateUserFolder();
    }
    base += "/tessaro/";
    CreateFolderTree(base.c_str());

    // A home that does not exist or cannot be written to (a service user's "/nonexistent") is no
    // home either.
    struct stat st {};

    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(base.c_str(), W_OK | X_OK) != 0) {
        return privateUserFolder();
    }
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
    // One folder for the whole process, whichever library asks: libwinport keeps it.
    char folder[4096] = {};
    if (GetPrivateUserFolder(folder, sizeof folder) == 0) {
        return "/dev/null/";
    }
    return folder;
}

} // namespace tsr
