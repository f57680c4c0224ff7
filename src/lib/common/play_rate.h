// The play rates of the player and the speed each one plays at. The engine's clock and the
// windows that show the speed both read this table, so what the user is told is what plays.
#pragma once

#include <cstdint>

namespace tsr {

// The range the faster and slower commands step through.
inline constexpr int kSlowestPlayRate = -6;
inline constexpr int kFastestPlayRate = 6;

// A speed as a fraction of real time: the clock moves numerator / denominator seconds per
// second.
struct PlaySpeed {
    std::int64_t numerator;
    std::int64_t denominator;
};

// 0 real time; 1..10 and from 20 on rate + 1 times; 11..19 rate / 10 times (the fine steps
// around real time); below 0 1 / (1 - rate) times. Defined for every int.
constexpr PlaySpeed playSpeedOfRate(int rate)
{
    const std::int64_t r = rate;
    if (r == 0) {
        return {1, 1};
    }
    if (r >= 11 && r <= 19) {
        return {r, 10};
    }
    if (r > 0) {
        return {r + 1, 1};
    }
    return {1, 1 - r};
}

} // namespace tsr
