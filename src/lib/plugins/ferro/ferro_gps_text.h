// The GPS texts that the recorders write behind each video frame.
#pragma once

#include "quillon.h"

#include <cstddef>
#include <cstdint>

namespace tsr::ferro {

// Reads one 72-byte text record, "A E:113.9 N:22.5 45.5 180" (status, hemisphere and longitude,
// hemisphere and latitude, speed in km/h, course in degrees), into a GPS block. False when
// fewer than the seven values can be read. A status other than "A" gives a block without a fix
// that still carries the speed; the unit is always km/h.
bool gpsFromText(const std::uint8_t *record, std::size_t size, QUILLON_GPSINFO *out);

} // namespace tsr::ferro
