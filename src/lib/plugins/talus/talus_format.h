// Pieces of the "DVSMEDIADATA" format shared by the reader and the search: the data-file header,
// the names, the vehicle text and the GPS records.
#pragma once

#include "quillon.h"
#include "talus_records.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tsr::talus {

// A parsed data-file header (or block index record).
struct HeaderFields {
    DataHeader raw{};
    int channelCount = 0; // 4 or 8 by the magic; 0 for another magic
};

// Parses 44 bytes (fewer give nothing). The magic and the 'R' mark are not checked here.
std::optional<HeaderFields> parseHeader(const std::uint8_t *bytes, std::size_t size);

// The channel count of a magic: 8 for "DVSMEDIADATA0008", 4 for the other two, 0 otherwise.
int channelCountOfMagic(const char (&magic)[kMagicBytes]);

// The base name: after the last '/' or '\'; the whole path when it has neither.
const char *baseName(const char *path);
// A data file: the base name starts with "DVSMEDIADATA".
bool isDataFileName(const char *path);
// A file of the sibling player's recorders: the base name holds "qv" and "00000.h264".
bool isHandOverName(const char *path);
// The file number of a data file (characters 12-15 of the base name); nothing when those are
// not four digits.
std::optional<int> fileNumber(const char *path);

// Copies the 12-byte vehicle text up to its first zero into a 20-byte terminal field, always
// terminated.
void copyVehicle(const char (&vehicle)[kVehicleBytes], char (&field)[20]);

// Seconds since 1970 as a calendar time, without any time-zone conversion (the recorders keep
// their wall clock in these fields).
SYSTEMTIME calendarTime(std::uint64_t seconds);

// A GPS payload as a GPS block; false when the payload is shorter than its 40 bytes.
bool gpsFromPayload(const std::uint8_t *payload, std::size_t size, std::uint64_t *stampUs,
                    QUILLON_GPSINFO *out);

} // namespace tsr::talus
