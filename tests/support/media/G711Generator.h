// G.711 A-law and µ-law sound, coded by libavcodec's pcm_alaw and pcm_mulaw encoders.
#pragma once

#include "SoundGenerator.h"

#include <memory>

namespace tsr::test {

namespace av {
class AudioEncoder;
}

enum class G711Law { ALaw, MuLaw };

struct G711Options {
    ToneSpec tone;
    G711Law law = G711Law::MuLaw;
    int samplesPerFrame = 320; // per channel; one byte per sample and channel
};

class G711Generator : public SoundGenerator {
public:
    explicit G711Generator(const G711Options &options);
    ~G711Generator() override;

    SoundFrame next() override;

private:
    int m_samplesPerFrame;
    std::unique_ptr<av::AudioEncoder> m_encoder;
};

} // namespace tsr::test
