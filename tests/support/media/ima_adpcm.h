// IMA ADPCM coding of sample blocks, for recorders' voice frames whose layout no libavcodec
// encoder writes: 4-bit codes from a stated predictor and step index.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tsr::test {

// The coder state: the last predicted sample and the index into the 89-entry step table.
struct ImaState {
    std::int16_t predictor = 0;
    std::uint8_t index = 0; // 0..88
};

// Which half of a byte holds the earlier of its two samples. WAV (and most recorders) put it in
// the low nibble.
enum class NibbleOrder { LowFirst, HighFirst };

// Codes the samples as 4-bit codes, two per byte, from state, which is left at the state after
// the last sample (so the next block can continue from it). An odd count leaves the last
// byte's second code 0. The arithmetic is that of libavcodec's IMA decoders, so they give back
// exactly the samples of imaDecodeNibbles (a bit-serial reference decoder differs by a few
// units at most).
std::vector<std::uint8_t> imaEncodeNibbles(std::span<const std::int16_t> samples, ImaState &state,
                                           NibbleOrder order = NibbleOrder::LowFirst);

// Decodes codeCount codes (two per byte) from state.
std::vector<std::int16_t> imaDecodeNibbles(std::span<const std::uint8_t> codes,
                                           std::size_t codeCount, ImaState &state,
                                           NibbleOrder order = NibbleOrder::LowFirst);

// A mono block with a 4-byte header: start.predictor (int16 little-endian), start.index, 0;
// then the samples' codes from that state. This is one WAV IMA ADPCM block when the sample
// count is a multiple of 8 (a WAV decoder also gives the header predictor as a first sample).
std::vector<std::uint8_t> imaEncodeBlock(std::span<const std::int16_t> samples, ImaState start,
                                         NibbleOrder order = NibbleOrder::LowFirst);

// A start state for samples: the first sample as predictor and a step index that suits its
// level, as WAV encoders choose.
ImaState imaStartState(std::span<const std::int16_t> samples);

} // namespace tsr::test
