/*
 * IMA ADPCM coding of 16-bit samples into 4-bit codes. compress chooses the code for each sample
 * and then passes it through expand, the same step that decoding uses, so the coder's state
 * follows exactly what a decoder will rebuild. Callers carry an ImaState from one call to the
 * next. imaStartState picks a first state, and imaEncodeBlock writes that state as a 4-byte header
 * before the codes. Both nibble functions pack two codes per byte in the order requested.
 */
#include "ima_adpcm.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tsr::test {

namespace {

constexpr std::array<int, 89> kStepTable = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
        25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
        88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
        307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
        1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
        3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
        12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr std::array<int, 16> kIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                             -1, -1, -1, -1, 2, 4, 6, 8};

void checkState(const ImaState &state)
{
    // index is an unsigned byte, so the only invalid values lie above 88.
    if (state.index >= kStepTable.size()) {
        throw std::invalid_argument("IMA step index above 88");
    }
}

// Applies one code to the state and returns the new sample. The difference is computed as
// (2 * magnitude + 1) * step / 8, as libavcodec's IMA decoders do (the bit-serial reference
// rounds slightly differently), so the voice codec layer decodes exactly what this coder
// predicted.
std::int16_t expand(ImaState &state, int code)
{
    const int step = kStepTable[state.index];
    // Bit 3 of the code is the sign and bits 0-2 are the magnitude. For example, step 16 with
    // magnitude 3 gives (7 * 16) >> 3 = 14.
    const int diff = ((2 * (code & 7) + 1) * step) >> 3;
    const int predicted = (code & 8) ? state.predictor - diff : state.predictor + diff;
    state.predictor = static_cast<std::int16_t>(std::clamp(predicted, -32768, 32767));
    // Magnitudes 0-3 move the index down one step and 4-7 move it up by 2 to 8, clamped to the
    // table's 0..88.
    state.index = static_cast<std::uint8_t>(
            std::clamp(static_cast<int>(state.index) + kIndexTable[code], 0, 88));
    return state.predictor;
}

int compress(ImaState &state, std::int16_t sample)
{
    const int step = kStepTable[state.index];
    int diff = sample - state.predictor;
    int code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    // The magnitude whose reconstruction (magnitude + 1/2) * step / 4 lies nearest to diff.
    code |= std::min(7, diff * 4 / step);
    // The state moves on by the decoder's arithmetic, not to the true sample, so the next code
    // corrects the error left by this one.
    expand(state, code);
    return code;
}

} // namespace

std::vector<std::uint8_t> imaEncodeNibbles(std::span<const std::int16_t> samples, ImaState &state,
                                           NibbleOrder order)
{
    checkState(state);
    // There are ceil(n/2) zeroed bytes, so codes can be OR-ed in and an odd count leaves the last
    // byte's other half 0.
    std::vector<std::uint8_t> out((samples.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int code = compress(state, samples[i]);
        const bool firstOfByte = (i % 2) == 0;
        // The code goes in the low nibble when it is first in its byte under LowFirst, or second
        // in its byte under HighFirst.
        const bool low = firstOfByte == (order == NibbleOrder::LowFirst);
        out[i / 2] |= static_cast<std::uint8_t>(low ? code : code << 4);
    }
    return out;
}

std::vector<std::int16_t> imaDecodeNibbles(std::span<const std::uint8_t> codes,
                                           std::size_t codeCount, ImaState &state,
                                           NibbleOrder order)
{
    checkState(state);
    // An odd codeCount uses only the first nibble of the last byte.
    if (codeCount > codes.size() * 2) {
        throw std::invalid_argument("imaDecodeNibbles: more codes than bytes hold");
    }
    std::vector<std::int16_t> out;
    out.reserve(codeCount);
    for (std::size_t i = 0; i < codeCount; ++i) {
        const bool firstOfByte = (i % 2) == 0;
        const bool low = firstOfByte == (order == NibbleOrder::LowFirst);
        const int code = low ? codes[i / 2] & 0x0F : codes[i / 2] >> 4;
        out.push_back(expand(state, code));
    }
    return out;
}

std::vector<std::uint8_t> imaEncodeBlock(std::span<const std::int16_t> samples, ImaState start,
                                         NibbleOrder order)
{
    checkState(start);
    // The cast to uint16 keeps the two's-complement bits for the little-endian split. For example,
    // predictor -2 becomes bytes FE FF.
    const auto predictor = static_cast<std::uint16_t>(start.predictor);
    std::vector<std::uint8_t> block = {static_cast<std::uint8_t>(predictor),
                                       static_cast<std::uint8_t>(predictor >> 8), start.index, 0};
    // start is a copy, so the caller's state is not advanced here, unlike imaEncodeNibbles.
    const std::vector<std::uint8_t> codes = imaEncodeNibbles(samples, start, order);
    block.insert(block.end(), codes.begin(), codes.end());
    return block;
}

ImaState imaStartState(std::span<const std::int16_t> samples)
{
    ImaState state;
    // With no samples the state stays at predictor 0 and index 0.
    if (samples.empty()) {
        return state;
    }
    state.predictor = samples[0];
    // The smallest step that covers the first sample-to-sample change.
    const int change = samples.size() > 1 ? std::abs(samples[1] - samples[0]) : 0;
    // For example, a change of 20 stops at index 11, step 21; a change above the last step stops
    // at 88.
    while (state.index < 88 && kStepTable[state.index] < change) {
        ++state.index;
    }
    return state;
}

} // namespace tsr::test
