// Positions as the recorders of the ".264" and multi-channel AVI recordings store them: whole
// degrees and minutes in a byte each and the seconds times 10,000,000.
#pragma once

#include <cmath>
#include <cstdint>

namespace tsr::recorder_gps {

// degrees + v x 10^-7, where v is the integer part of (minutes / 60 x 10^7 + seconds field /
// 3600) taken as an unsigned 32-bit number, as the recorders' players have always computed it
// (a negative part so turns into a large positive one). The degrees come as the record holds
// them: a signed byte for a latitude, an unsigned one for a longitude (up to 180).
inline double toDegrees(int degrees, std::int8_t minutes, std::int32_t secondsE7)
{
    const double part = minutes / 60.0 * 10000000.0 + secondsE7 / 3600.0;
    const auto whole = static_cast<std::int64_t>(std::trunc(part));
    const auto v = static_cast<std::uint32_t>(whole);
    return degrees + v * 1e-7;
}

} // namespace tsr::recorder_gps
