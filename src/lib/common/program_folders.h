// Where a module writes the files that sit beside the executable.
#pragma once

#include <string>

namespace tsr {

enum class UserFolder {
    State, // logs
    Data,  // stored passwords, converted recordings
};

// The executable's folder while it is writable (as in the build tree); otherwise the per-user
// folder of the kind ($XDG_STATE_HOME or $XDG_DATA_HOME, below "tessaro/"). Ends with '/'.
std::string writableProgramFolder(UserFolder kind);

} // namespace tsr
