// Where a module writes the files that sit beside the executable.
#pragma once

#include <string>
#include <vector>

namespace tsr {

enum class UserFolder {
    State, // logs
    Data,  // stored passwords, converted recordings
};

// The executable's folder while it is writable (as in the build tree); otherwise the per-user
// folder of the kind ($XDG_STATE_HOME or $XDG_DATA_HOME, or below the user's home, then
// "tessaro/"); with neither, or when that folder cannot be made or written to, privateUserFolder().
// Ends with '/'.
std::string writableProgramFolder(UserFolder kind);
// The same with the executable's folder given.
std::string writableProgramFolder(UserFolder kind, const std::string &exeFolder);

// Why a folder was passed over for the files beside the executable.
enum class FolderRefusal {
    Unusable,     // cannot be made, entered or written to (a home that does not exist)
    Link,         // a link stands under the folder's name
    NotFolder,    // a file, a pipe or the like stands under it
    OthersFolder, // a folder of another user
    OpenToOthers, // a folder others may enter
};

struct RefusedFolder {
    std::string path;
    FolderRefusal why;
};

// When writableProgramFolder(kind, exeFolder) finds no folder that outlives the process (neither
// the user's own nor the private folder below temporaryBase() may be used, so the files go to a
// folder removed when the process ends, or nowhere): the folders it passed over, in the order it
// tried them. Empty when it found one.
std::vector<RefusedFolder> refusedProgramFolders(UserFolder kind, const std::string &exeFolder);

// The folder of temporary files: $TMPDIR when absolute, otherwise /tmp. No trailing '/'.
std::string temporaryBase();

// A folder of this user's own below temporaryBase() that no one else may enter, the same for
// every library of the process (GetPrivateUserFolder of libwinport): "tessaro.<uid>/", or, when
// another has that name, one made under a new name once per process and removed at its end.
// Ends with '/'; when nothing could be made, a path below which nothing can be written.
std::string privateUserFolder();

} // namespace tsr
