// The fields that the recorders of the ".264" recordings (and of the multi-channel AVI
// recordings, which name their files the same way) put into a file name:
//
//   R20150109-104929N0025_05.264
//   0         1         2
//   0123456789012345678901234
//
//   1-4 year, 5-6 month, 7-8 day, 9 "-", 10-15 hour, minute, second, 16 record type ("N" normal,
//   any other alarm), 19-20 frame rate, 22-23 channel mask in hexadecimal ("0"-"9", "A"-"F").
//
// Every function takes the base name (the part after the last "/" or "\") and reads only the
// characters the name has.
#pragma once

#include "winport.h"

namespace tsr::recorder_name {

// The part after the last "/" or "\"; the whole text when it has neither.
const char *baseName(const char *path);

// True when text ends with suffix, compared without regard to case.
bool endsWithNoCase(const char *text, const char *suffix);

// The start (year to second) from characters 1-15. False when they are not a date and time.
bool startTime(const char *base, SYSTEMTIME *out);

// 1 unless character 16 is "N"; 0 for a name too short to carry one.
int recordType(const char *base);

// The decimal value of characters 19-20, limited to 0 to 30. False (and *out 0) when they are
// not two digits.
bool frameRate(const char *base, int *out);

// The channel mask of characters 22-23. False when they are not two hexadecimal digits.
bool channelMask(const char *base, unsigned *mask);

} // namespace tsr::recorder_name
