// The fixed-size text record that a side-data frame becomes in a copied AVI file: the GPS
// position as an NMEA RMC sentence, up to ten acceleration samples and a closing mark, at the
// places where the recorders' AVI reader takes them.
#pragma once

#include "quillon.h"

#include <array>
#include <cstdint>
#include <string>

namespace tsr {

inline constexpr int kSideDataTextBytes = 432;
// Room for the sentence at the start of the record; it always ends with a zero byte there.
inline constexpr int kSentenceBytes = 256;
inline constexpr int kSensorSlots = 10;

using SideDataText = std::array<std::uint8_t, kSideDataTextBytes>;

// "$GPRMC,hhmmss,A,ddmm.mmmmmmmmm,N,dddmm.mmmmmmmmm,E,k.k,c,ddmmyy,,*CS\r\n" for a valid fix at
// stampUs (microseconds since 1970, read as calendar time without a zone change). Numbers are
// written in the C locale whatever the user's locale. Empty when the block holds no valid fix,
// when its position is not a position on earth, or when the stamp has no calendar date.
std::string gprmcSentence(const QUILLON_GPSINFO &gps, std::int64_t stampUs);

// The record for one side-data frame (a QUILLON_SIDEDATA of length bytes). Every block is read
// only when the frame is long enough to hold it; missing blocks leave their place zero.
SideDataText buildSideDataText(const std::uint8_t *data, int length, std::int64_t stampUs);

} // namespace tsr
