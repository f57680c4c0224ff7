/*
 * Encodes the tone as one continuous G.726 stream and cuts it into frames of a fixed byte length.
 * The encoder is fed in its own frame size and its packets collect in m_coded. next hands out the
 * first frameBytes and keeps the rest for the next call, so encoder and output frame lengths need
 * not match.
 */
#include "G726Generator.h"

#include "av_audio_encoder.h"

#include <stdexcept>
#include <string>

namespace tsr::test {

G726Generator::G726Generator(const G726Options &options)
    : SoundGenerator(options.tone)
    , m_samplesPerFrame(options.samplesPerFrame)
    , m_bitsPerCode(options.bitRate / 8000)
{
    if (options.tone.sampleRate != 8000 || options.tone.channels != 1) {
        throw std::invalid_argument("G.726 is 8000 Hz mono");
    }
    if (options.bitRate % 8000 != 0 || m_bitsPerCode < 2 || m_bitsPerCode > 5) {
        throw std::invalid_argument("G.726 has no rate of " + std::to_string(options.bitRate));
    }
    // 320 samples of 3 bits are 960 bits, or 120 bytes. Three samples of 3 bits would be 9 bits
    // and are refused.
    if (options.samplesPerFrame <= 0 || (options.samplesPerFrame * m_bitsPerCode) % 8 != 0) {
        throw std::invalid_argument("G.726 frame of " + std::to_string(options.samplesPerFrame) +
                                    " samples does not fill whole bytes");
    }
    av::AudioEncoder::Setup setup;
    setup.codecName = options.packing == G726Packing::MsbFirst ? "g726" : "g726le";
    setup.sampleRate = 8000;
    setup.channels = 1;
    setup.bitRate = options.bitRate;
    m_encoder = std::make_unique<av::AudioEncoder>(setup);
    // The encoder's own frames must also fill whole bytes, otherwise its packets could not be
    // joined byte by byte into one stream.
    if (m_encoder->frameSize() <= 0 || (m_encoder->frameSize() * m_bitsPerCode) % 8 != 0) {
        throw std::runtime_error("g726 encoder frame of " + std::to_string(m_encoder->frameSize()) +
                                 " samples");
    }
}

G726Generator::~G726Generator() = default;

SoundFrame G726Generator::next()
{
    const std::size_t frameBytes = static_cast<std::size_t>(m_samplesPerFrame) *
                                   static_cast<std::size_t>(m_bitsPerCode) / 8;
    // The encoder works in its own (byte-aligned) frame length; its output is one stream.
    while (m_coded.size() < frameBytes) {
        for (const auto &packet :
             m_encoder->encode(takeTone(static_cast<std::size_t>(m_encoder->frameSize())))) {
            m_coded.insert(m_coded.end(), packet.begin(), packet.end());
        }
    }
    SoundFrame frame;
    frame.bytes.assign(m_coded.begin(), m_coded.begin() + static_cast<std::ptrdiff_t>(frameBytes));
    m_coded.erase(m_coded.begin(), m_coded.begin() + static_cast<std::ptrdiff_t>(frameBytes));
    frame.samples = m_samplesPerFrame;
    return frame;
}

} // namespace tsr::test
