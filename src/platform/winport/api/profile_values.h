// Writing several keys of a profile (INI) file at once: the profile functions of winport.h, for
// values that belong together and should cost the file one replacement, not one each.
#pragma once

#include "winport.h"

extern "C" {

// Writes count keys of one section with their values in one replacement of the file, as that
// many WritePrivateProfileStringW calls would leave it. FALSE when an argument is null or the
// file could not be written (then none is).
WINPORT_API BOOL WritePrivateProfileValuesW(LPCWSTR section, const LPCWSTR *keys,
                                            const LPCWSTR *values, DWORD count, LPCWSTR fileName);

} // extern "C"
