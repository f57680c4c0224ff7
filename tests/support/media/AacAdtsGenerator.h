// AAC-LC sound in ADTS frames, coded by libavcodec's own AAC encoder.
#pragma once

#include "SoundGenerator.h"

#include <memory>

namespace tsr::test {

namespace av {
class AudioEncoder;
}

struct AacOptions {
    // Any AAC sample rate (8000, 16000, 44100 ...), one or two channels.
    ToneSpec tone{1000.0, 0.5, 16000, 1};
    // Bits per second; 0 picks 24 kbit/s per channel below 32 kHz and 64 kbit/s from there on.
    int bitRate = 0;
};

// Each frame is one ADTS frame (7-byte header without CRC, MPEG-4 AAC-LC, 1024 samples per
// channel). Like every AAC encoder it starts with one frame of priming delay: the first frame
// decodes to near silence and the tone follows from the second.
class AacAdtsGenerator : public SoundGenerator {
public:
    explicit AacAdtsGenerator(const AacOptions &options);
    ~AacAdtsGenerator() override;

    SoundFrame next() override;

    static constexpr int kSamplesPerFrame = 1024;

private:
    std::unique_ptr<av::AudioEncoder> m_encoder;
    std::vector<std::vector<std::uint8_t>> m_pending;
};

// The 7-byte ADTS header for a raw AAC-LC frame of payloadBytes.
std::vector<std::uint8_t> adtsHeader(int sampleRate, int channels, std::size_t payloadBytes);

} // namespace tsr::test
