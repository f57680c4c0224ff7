#include "CADECG711.h"

#include <algorithm>
#include <array>

namespace {

// The G.711 u-law expansion: the code's bits are inverted, then sign, three exponent bits and
// four mantissa bits give ((mantissa << 3) + 0x84) << exponent, less the bias 0x84.
constexpr std::int16_t expandUlaw(std::uint8_t code)
{
    const std::uint8_t u = static_cast<std::uint8_t>(~code);
    const int exponent = (u >> 4) & 0x07;
    const int mantissa = u & 0x0F;
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return static_cast<std::int16_t>((u & 0x80) ? -magnitude : magnitude);
}

constexpr std::array<std::int16_t, 256> makeTable()
{
    std::array<std::int16_t, 256> table{};
    for (int code = 0; code < 256; ++code) {
        table[static_cast<std::size_t>(code)] = expandUlaw(static_cast<std::uint8_t>(code));
    }
    // The recorders' players have always given the two zero codes a small value of their sign,
    // so that silence is not exactly 0.
    table[0x7F] = -2;
    table[0xFF] = 2;
    return table;
}

constexpr std::array<std::int16_t, 256> kUlawTable = makeTable();

static_assert(kUlawTable[0x00] == -32124);
static_assert(kUlawTable[0x80] == 32124);
static_assert(kUlawTable[0x7E] == -8);

} // namespace

std::int16_t CADECG711::Expand(std::uint8_t code)
{
    return kUlawTable[code];
}

int CADECG711::DecoderFrame(const std::uint8_t *input, int length, std::int16_t *output,
                            std::uint16_t *count)
{
    const int room = count != nullptr ? *count / 2 : 0;
    const int n = input != nullptr && output != nullptr ? std::clamp(length, 0, room) : 0;
    for (int i = 0; i < n; ++i) {
        output[i] = kUlawTable[input[i]];
    }
    if (count != nullptr) {
        *count = static_cast<std::uint16_t>(n);
    }
    return 1;
}
