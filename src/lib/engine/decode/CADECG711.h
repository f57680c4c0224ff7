#pragma once

#include "CADEC.h"

// G.711 u-law through the engine's own expansion table (both G.711 audio types of the recorders
// decode as u-law).
class CADECG711 : public CADEC {
public:
    CADECG711(int type, int subType)
        : CADEC(type, subType)
    {}

    // Nothing to open: 0.
    int OpenDecoder() override { return 0; }

    // One sample per input byte (as many as the room takes); 1.
    int DecoderFrame(const std::uint8_t *input, int length, std::int16_t *output,
                     std::uint16_t *count) override;

    int GetFrameSize() override { return 88; }

    int GetOutBufferSize() override { return 1600; }

    // The sample of one u-law code.
    static std::int16_t Expand(std::uint8_t code);
};
