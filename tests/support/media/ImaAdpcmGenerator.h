// IMA ADPCM sound in two block layouts.
#pragma once

#include "SoundGenerator.h"
#include "ima_adpcm.h"

#include <memory>

namespace tsr::test {

namespace av {
class AudioEncoder;
}

enum class ImaLayout {
    // WAV/Microsoft IMA ADPCM blocks (format tag 0x11) made by libavcodec's adpcm_ima_wav:
    // per channel a 4-byte header (first sample as int16 little-endian, step index, 0), then
    // 4-byte groups of eight codes per channel in turn, low nibble first. A block of B bytes
    // holds 1 + (B - 4 * channels) * 2 / channels samples per channel.
    Wav,
    // Voice frames: a 4-byte header with the coder state at the start of the frame (predictor
    // as int16 little-endian, step index, 0), then samplesPerFrame codes continuing the state
    // of the previous frame; the header is not itself a sample. Mono only.
    StateHeader,
};

struct ImaAdpcmOptions {
    ToneSpec tone;
    ImaLayout layout = ImaLayout::Wav;
    // Wav: the block size in bytes, a power of two from 32 to 8192.
    int blockBytes = 256;
    // StateHeader: samples per frame (the frame is 4 + (samples + 1) / 2 bytes) and nibble order.
    int samplesPerFrame = 160;
    NibbleOrder order = NibbleOrder::LowFirst;
};

class ImaAdpcmGenerator : public SoundGenerator {
public:
    explicit ImaAdpcmGenerator(const ImaAdpcmOptions &options);
    ~ImaAdpcmGenerator() override;

    SoundFrame next() override;

    // Samples per channel in each frame.
    int samplesPerFrame() const { return m_samplesPerFrame; }

private:
    ImaAdpcmOptions m_options;
    int m_samplesPerFrame = 0;
    std::unique_ptr<av::AudioEncoder> m_encoder;
    ImaState m_state;
    bool m_started = false;
};

} // namespace tsr::test
