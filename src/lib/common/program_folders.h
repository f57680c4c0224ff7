// Where a module writes the files that sit beside the executable.
#pragma once

#include <string>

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

// The folder of temporary files: $TMPDIR when absolute, otherwise /tmp. No trailing '/'.
std::string temporaryBase();

// A folder of this user's own below temporaryBase() that no one else may enter, the same for
// every library of the process (GetPrivateUserFolder of libwinport): "tessaro.<uid>/", or, when
// another has that name, one made under a new name once per process and removed at its end.
// Ends with '/'; when nothing could be made, a path below which nothing can be written.
std::string privateUserFolder();

} // namespace tsr
