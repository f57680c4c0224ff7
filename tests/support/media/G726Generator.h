// G.726 ADPCM sound (8000 Hz mono), coded by libavcodec's g726 / g726le encoders.
#pragma once

#include "SoundGenerator.h"

#include <memory>

namespace tsr::test {

namespace av {
class AudioEncoder;
}

// How the 2- to 5-bit codes are packed into bytes.
enum class G726Packing {
    // First code in the most significant bits (libavcodec "g726", ffmpeg -f g726).
    MsbFirst,
    // First code in the least significant bits, as RTP and many recorders store it
    // (libavcodec "g726le", ffmpeg -f g726le).
    LsbFirst,
};

struct G726Options {
    ToneSpec tone;       // must be 8000 Hz, mono
    int bitRate = 32000; // 16000, 24000, 32000 or 40000
    G726Packing packing = G726Packing::LsbFirst;
    // Samples per frame; samples × bits per code must fill whole bytes.
    int samplesPerFrame = 320;
};

// One continuous G.726 stream cut into frames: the coder state runs on across frames, so the
// frames joined are the raw stream a decoder expects.
class G726Generator : public SoundGenerator {
public:
    explicit G726Generator(const G726Options &options);
    ~G726Generator() override;

    SoundFrame next() override;

    int bitsPerCode() const { return m_bitsPerCode; }

private:
    int m_samplesPerFrame;
    int m_bitsPerCode;
    std::unique_ptr<av::AudioEncoder> m_encoder;
    std::vector<std::uint8_t> m_coded; // coded bytes not yet handed out
};

} // namespace tsr::test
