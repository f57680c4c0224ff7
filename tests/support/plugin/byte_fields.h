// Little-endian fields of recordings that tests read and damage in place, the values a damaged
// time field is given, and a recorder's calendar time as seconds since 1970 for comparing it with
// stamps.
#pragma once

#include "winport.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tsr::test {

// The width bytes of value, lowest first.
std::vector<std::uint8_t> leBytes(std::uint64_t value, int width);
// Writes or reads the width-byte field at the offset at; a field past the end throws.
void putLe(std::vector<std::uint8_t> &bytes, std::uint64_t at, int width, std::uint64_t value);
std::uint64_t getLe(const std::vector<std::uint8_t> &bytes, std::uint64_t at, int width);

// The same on a file; bytes past its end read as 0xff. writeLe answers false when the file
// could not be written.
std::uint64_t readLe(const std::filesystem::path &file, std::uint64_t at, int width);
bool writeLe(const std::filesystem::path &file, std::uint64_t at, int width, std::uint64_t value);

// A value written over a time field, and what it is.
struct DamagedValue {
    std::string name;
    std::uint64_t bits;
};

// The damaged values of a time field of width bytes that holds value: 0, all ones, the largest
// and the smallest signed value; and, for a field counting units of unitUs microseconds (a whole
// second's fraction), value moved 2^31 s, an hour, six hours, 23 hours and a day on and
// backSeconds back, wrapping within the field. A unitUs of 0 (a calendar byte) takes none of
// the moves.
std::vector<DamagedValue> damagedTimeValues(int width, std::uint64_t value, std::int64_t unitUs,
                                            std::int64_t backSeconds);

// The calendar time (taken as UTC, milliseconds left out) in seconds since 1970.
std::int64_t epochSeconds(const SYSTEMTIME &t);

} // namespace tsr::test
