#pragma once

#include "CADEC.h"

// AAC through faad2. The decoder initialises itself from the first frame it is given.
class CADECFaad : public CADEC {
public:
    CADECFaad(int type, int subType)
        : CADEC(type, subType)
    {}

    ~CADECFaad() override;

    // 1 with a decoder, 0 when faad2 gives none.
    int OpenDecoder() override;
    int CloseDecoder() override;
    // 1 when samples came out. Every decoded sample of every channel is delivered, as many as
    // the room takes.
    int DecoderFrame(const std::uint8_t *input, int length, std::int16_t *output,
                     std::uint16_t *count) override;

    int GetFrameSize() override { return 8192; }

    int GetOutBufferSize() override { return 1600; }

    unsigned long GetSampleRate() const { return m_dwSampleRate; }

    int GetChannels() const { return m_nChannels; }

private:
    void *m_hDecoder = nullptr; // NeAACDecHandle
    int m_bInit = 0;
    unsigned long m_dwSampleRate = 0;
    int m_nChannels = 0;
};
