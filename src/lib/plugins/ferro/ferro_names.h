// The names of ".hdt" recordings and of the folders the recorders keep them in:
//
//   PREC150109_123456_00P.hdt
//   0   4 6 8  11  15   20
//
// characters 4-9 the date (year - 2000, month, day), 11-16 the time, 20 the frame rate
// ("0"-"9", then "A" = 10 ...). The recorder keeps channel n (1 to 8) in a sub-folder
// "Channel00n" or directly in the card's folder.
#pragma once

#include "winport.h"

#include <cstdint>
#include <string>

namespace tsr::ferro {

// The base name: after the last '/' or '\'; null when the path has neither.
const char *baseName(const char *path);

// The base name when the path names a recording of this format (a base name of at least 15
// characters that starts with 'P', a path ending in ".hdt" exactly), else null.
const char *recordingName(const char *path);

// Start (year to second) from the name; false when the date or time digits are missing.
bool startFromName(const char *path, SYSTEMTIME *out);

// Frame rate from character 20 of the name; false when the name has none.
bool frameRateFromName(const char *path, int *out);

// The channel of a file in a "Channel00n/" folder (n - 1), else 0.
int channelFromPath(const char *path);

// The folder with trailing channel folders taken off: "card/Channel003/" becomes "card/".
// folder ends with '/'.
std::string cutChannelFolder(const std::string &folder);

// The two numbers the search groups by: the date digits and the time digits of the base name
// (the first two runs of digits after a leading non-digit run); a missing one is 0.
struct NameNumbers {
    std::int64_t date = 0;
    std::int64_t time = 0;
};

NameNumbers groupNumbers(const char *path);

} // namespace tsr::ferro
