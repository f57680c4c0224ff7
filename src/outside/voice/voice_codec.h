// Decoder of the recorders' voice frames (G.711, IMA ADPCM and G.726 sound at 8000 Hz, mono),
// built on libavcodec's decoders.
//
// A voice frame is a 4-byte header followed by its payload. Header byte 2 is the payload length
// in 16-bit words (payload bytes = byte 2 x 2); bytes 0 and 1 are 00 01 in the recorders' files
// and byte 3 is not used. The payload is coded by the codec the decoder was reset for:
//
// | codec       | payload                                                                     |
// |-------------|-----------------------------------------------------------------------------|
// | 1           | G.711 u-law, one byte per sample                                            |
// | 2           | G.711 A-law, one byte per sample                                            |
// | 3, 35       | IMA ADPCM: a 4-byte state (predictor as int16 little-endian, step index     |
// |             | 0..88, one unused byte), then 4-bit codes, the earlier in the low nibble;  |
// |             | the state is the coder's state before the first code and not itself a      |
// |             | sample: 2 x (payload - 4) samples                                           |
// | 4, 5, 6, 7  | G.726 at 16, 24, 32, 40 kbit/s, 2 to 5 bits a code, the first code in the   |
// |             | least significant bits (RTP packing); the coder state runs on across frames |
// | 36 ... 39   | the same rates with the first code in the most significant bits             |
//
// Not thread-safe: one decoder serves one sound stream.
#pragma once

#include <cstdint>

#define VOICE_CODEC_G711_ULAW 1
#define VOICE_CODEC_G711_ALAW 2
#define VOICE_CODEC_IMA_ADPCM 3
#define VOICE_CODEC_G726_16K 4
#define VOICE_CODEC_G726_24K 5
#define VOICE_CODEC_G726_32K 6
#define VOICE_CODEC_G726_40K 7
#define VOICE_CODEC_IMA_ADPCM_ALT 35
#define VOICE_CODEC_G726_16K_MSB 36
#define VOICE_CODEC_G726_24K_MSB 37
#define VOICE_CODEC_G726_32K_MSB 38
#define VOICE_CODEC_G726_40K_MSB 39

#define VOICE_HEADER_BYTES 4
// The largest payload a header can announce (255 words).
#define VOICE_MAX_PAYLOAD_BYTES 510
// The most samples one frame can give (G.726 at 16 kbit/s: four codes a byte).
#define VOICE_MAX_FRAME_SAMPLES (VOICE_MAX_PAYLOAD_BYTES * 4)

// Answers of the functions below.
#define VOICE_OK 0
#define VOICE_ERROR 1

struct VOICE_DECODER;

// A decoder that is not yet reset (every frame answers VOICE_ERROR). Null when out of memory.
VOICE_DECODER *VOICE_DecCreate();
void VOICE_DecDestroy(VOICE_DECODER *decoder);

// Prepares the decoder for a codec and clears its state. VOICE_ERROR for a codec number outside
// the table (the decoder then stays closed).
int VOICE_DecReset(VOICE_DECODER *decoder, int codec);

// Decodes one voice frame of frameBytes bytes (header included) into out. *count holds the room
// of out in samples on entry and the samples written on return (0 on error). VOICE_ERROR when
// the decoder is not reset, the header announces more payload than frameBytes holds, the
// samples would not fit in the room (nothing is decoded then), or the payload is corrupt.
int VOICE_DecodeFrame(VOICE_DECODER *decoder, const std::uint8_t *frame, int frameBytes,
                      std::int16_t *out, std::uint16_t *count);
