#include "program_folders.h"

#include "runtime_helpers.h"

#include <cstdlib>

#include <unistd.h>

namespace tsr {

std::string writableProgramFolder(UserFolder kind)
{
    const std::string exeFolder = GetExeFolder();
    if (!exeFolder.empty() && ::access(exeFolder.c_str(), W_OK) == 0) {
        return exeFolder;
    }
    const char *variable = kind == UserFolder::State ? "XDG_STATE_HOME" : "XDG_DATA_HOME";
    const char *fallback = kind == UserFolder::State ? "/.local/state" : "/.local/share";
    std::string base;
    if (const char *value = std::getenv(variable); value != nullptr && value[0] == '/') {
        base = value;
    } else if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        base = std::string(home) + fallback;
    } else {
        base = "/tmp";
    }
    base += "/tessaro/";
    CreateFolderTree(base.c_str());
    return base;
}

} // namespace tsr
