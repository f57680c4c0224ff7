#pragma once

#include "CADEC.h"

struct VOICE_DECODER;

// The recorders' voice-coded sound (G.711, IMA ADPCM, G.726 voice frames) through the voice
// codec layer. The audio type is the codec family; with the sub-type it selects the codec.
class CADECHis : public CADEC {
public:
    CADECHis(int family, int subType)
        : CADEC(family, subType)
    {}

    ~CADECHis() override;

    // 1 when the family and sub-type name a codec the layer opens; 0 otherwise (every frame then
    // gives no sound).
    int OpenDecoder() override;
    int CloseDecoder() override;
    // 1 when the frame decoded; 0 (nothing written) without an opened codec, for a frame whose
    // header announces more than it holds, or whose samples exceed the room.
    int DecoderFrame(const std::uint8_t *input, int length, std::int16_t *output,
                     std::uint16_t *count) override;

    int GetFrameSize() override { return 88; }

    int GetOutBufferSize() override { return 1600; }

    // The codec number for a family and sub-type, 0 for none.
    static int CodecFor(int family, int subType);

private:
    VOICE_DECODER *m_pState = nullptr; // null until opened
};
