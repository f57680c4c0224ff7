// The choice of a channel's audio decoder.
#pragma once

#include "CADEC.h"

#include <cstdint>

namespace tsr {

// The decoder for the audio type and sub-type a plug-in reports with its wave format: 4 AAC,
// 5 and 6 G.711 (u-law), QUILLON_AUDIO_PCM 16-bit PCM as stored, any other the voice codec; opened
// before it is returned. The caller owns it.
CADEC *createAudioDecoder(int audioType, int audioSubType);

// The decoder for an audio type and a first compressed frame, whose size is taken from its
// voice header (header byte 2 x 2 + 4); null for an audio type that has none. Opened before it
// is returned; the caller owns it.
CADEC *createAudioDecoderFromFrame(int audioType, const std::uint8_t *frame, int length);

} // namespace tsr
