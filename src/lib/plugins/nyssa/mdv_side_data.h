// The side-data payload of a ".264" recording ("b..b" frames) as a QUILLON_SIDEDATA record.
#pragma once

#include "side_data.h"

#include <cstddef>
#include <cstdint>

namespace tsr::nyssa {

// Builds the record into out: a GPS block when flag bit 0 is set (valid only for status "A"),
// one acceleration sample (scale 100) when bit 1 is set. False, with out left empty, when the
// payload is shorter than what its flags announce.
bool convertSideData(const std::uint8_t *payload, std::size_t length, SideDataBuilder *out);

} // namespace tsr::nyssa
