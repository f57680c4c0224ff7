// Where a module writes the files that sit beside the executable.
#pragma once

#include <string>

namespace tsr {

enum class UserFolder {
    State, // logs
    Data,  // stored passwords, converted recordings
};

// The executable's folder while it is writable (as in the build tree); otherwise the per-user
// folder of the kind ($XDG_STATE_HOME or $XDG_DATA_HOME, or below $HOME, then "tessaro/"); with
// neither, privateUserFolder(). Ends with '/'.
std::string writableProgramFolder(UserFolder kind);
// The same with the executable's folder given.
std::string writableProgramFolder(UserFolder kind, const std::string &exeFolder);

// The folder of temporary files: $TMPDIR when absolute, otherwise /tmp. No trailing '/'.
std::string temporaryBase();

// A folder of this user's own below temporaryBase() that no one else may enter: "tessaro.<uid>/",
// made with mode 0700, or kept when it already is this user's own real folder closed to others.
// Anything else under that name (another user's, a link, a file, open to others) is passed over
// for a folder made exclusively under a new name. Ends with '/'; when nothing could be made, a
// path below which nothing can be written.
std::string privateUserFolder();

} // namespace tsr
