#pragma once

#include <cstdint>

// An audio decoder of a playback channel or a conversion: one compressed frame in, 16-bit PCM
// out. Used by one thread at a time (the sound output's callback thread, or the conversion's).
class CADEC {
public:
    CADEC(int type, int subType)
        : m_nType(type)
        , m_nSubType(subType)
    {}

    virtual ~CADEC() = default;

    CADEC(const CADEC &) = delete;
    CADEC &operator=(const CADEC &) = delete;

    // 1 ready, 0 not.
    virtual int OpenDecoder() = 0;

    virtual int CloseDecoder() { return 1; }

    // Decodes one frame of length bytes into output. *count holds the room of output in bytes
    // on entry and the number of 16-bit samples written on return; nothing is written past the
    // room.
    virtual int DecoderFrame(const std::uint8_t *input, int length, std::int16_t *output,
                             std::uint16_t *count) = 0;
    // The largest input frame in bytes.
    virtual int GetFrameSize() = 0;
    // The output size in bytes.
    virtual int GetOutBufferSize() = 0;

    int GetType() const { return m_nType; }

    int GetSubType() const { return m_nSubType; }

protected:
    int m_nType;
    int m_nSubType;
};
