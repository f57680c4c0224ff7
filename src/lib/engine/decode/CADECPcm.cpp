/*
 * Hands 16-bit little-endian PCM on: DecoderFrame builds each sample from two bytes and writes the
 * count back, so 5 bytes with room for 4 samples give 2.
 */
#include "CADECPcm.h"

#include <algorithm>
#include <cstring>

int CADECPcm::DecoderFrame(const std::uint8_t *input, int length, std::int16_t *output,
                           std::uint16_t *count)
{
    const int room = count != nullptr ? *count / 2 : 0;
    const int n = input != nullptr && output != nullptr ? std::clamp(length / 2, 0, room) : 0;
    // Little-endian samples, whatever the alignment of the input.
    for (int i = 0; i < n; ++i) {
        output[i] = static_cast<std::int16_t>(input[2 * i] | input[2 * i + 1] << 8);
    }
    if (count != nullptr) {
        *count = static_cast<std::uint16_t>(n);
    }
    return 1;
}
