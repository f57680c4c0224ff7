#pragma once

#include "CADEC.h"

// Sound stored as 16-bit PCM (QUILLON_AUDIO_PCM, the sound of converted files): handed on as
// it is.
class CADECPcm : public CADEC {
public:
    CADECPcm(int type, int subType)
        : CADEC(type, subType)
    {}

    // Nothing to open: 1.
    int OpenDecoder() override { return 1; }

    // The frame's whole samples, as many as the room takes (a trailing odd byte is no sample);
    // 1.
    int DecoderFrame(const std::uint8_t *input, int length, std::int16_t *output,
                     std::uint16_t *count) override;

    int GetFrameSize() override { return 2048; }

    int GetOutBufferSize() override { return 2048; }
};
