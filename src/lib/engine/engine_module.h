// The engine library's own module handle, kept when the library is loaded: the plug-ins are
// looked for beside the library file, wherever the program that loaded it lies.
#pragma once

#include "winport.h"

namespace tsr {

void setEngineModule(HMODULE module);
// The handle kept at load; before that (the engine's classes linked into a test), the module
// that holds this code.
HMODULE engineModule();

} // namespace tsr
