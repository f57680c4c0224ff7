// The recorders' side-data chunks: an NMEA "$GPRMC" sentence and, in longer records, ten
// acceleration samples, turned into the side-data record handed to the engine.
#pragma once

#include "side_data.h"

#include <cstddef>
#include <cstdint>

namespace tsr::ombra {

// Builds the side-data record of one chunk payload into out (cleared first). A GPS block only
// for a valid fix ("A"); ten sensor blocks when the payload holds the samples. False (an empty
// record, length 0) when the payload is not a readable "$GPRMC" sentence.
bool parseRecorderSideData(const std::uint8_t *payload, std::size_t length, SideDataBuilder *out);

} // namespace tsr::ombra
