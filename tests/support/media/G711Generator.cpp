/*
 * Encodes the tone from SoundGenerator as G.711 A-law or µ-law through a libavcodec PCM encoder,
 * one frame of samplesPerFrame samples per call to next.
 */
#include "G711Generator.h"

#include "av_audio_encoder.h"

#include <stdexcept>

namespace tsr::test {

G711Generator::G711Generator(const G711Options &options)
    : SoundGenerator(options.tone)
    , m_samplesPerFrame(options.samplesPerFrame)
{
    if (options.samplesPerFrame <= 0) {
        throw std::invalid_argument("G711Options: no samples per frame");
    }
    av::AudioEncoder::Setup setup;
    setup.codecName = options.law == G711Law::ALaw ? "pcm_alaw" : "pcm_mulaw";
    setup.sampleRate = options.tone.sampleRate;
    setup.channels = options.tone.channels;
    m_encoder = std::make_unique<av::AudioEncoder>(setup);
}

G711Generator::~G711Generator() = default;

SoundFrame G711Generator::next()
{
    auto packets = m_encoder->encode(takeTone(static_cast<std::size_t>(m_samplesPerFrame)));
    // Each call hands the encoder one frame's samples and expects exactly one packet back; any
    // other count throws.
    if (packets.size() != 1) {
        throw std::runtime_error("G.711 encoder gave no single packet for a frame");
    }
    return SoundFrame{std::move(packets.front()), m_samplesPerFrame};
}

} // namespace tsr::test
