// The recorder's 92-byte side-data record of the multi-channel AVI recordings as a
// QUILLON_SIDEDATA record: always a GPS block and an input/output block, an acceleration
// sample between them when its scale is not 0.
#pragma once

#include "side_data.h"

#include <cstddef>
#include <cstdint>

namespace tsr::orlix {

inline constexpr std::size_t kSideRecordBytes = 92;

// Converts the record; false (out left empty) when the chunk is not exactly 92 bytes long.
bool convertSideRecord(const std::uint8_t *record, std::size_t length, SideDataBuilder *out);

} // namespace tsr::orlix
