/*
 * Produces IMA ADPCM frames of a continuing sine tone in one of two layouts, chosen at
 * construction. For WAV blocks, each frame's samples go to a libavcodec adpcm_ima_wav encoder and
 * its single packet becomes the frame. For state-header voice frames, the coder from ima_adpcm.h
 * runs here. The predictor and step index carry from frame to frame in m_state, which is seeded
 * from the first frame's samples.
 */
#include "ImaAdpcmGenerator.h"

#include "av_audio_encoder.h"

#include <stdexcept>
#include <string>

namespace tsr::test {

ImaAdpcmGenerator::ImaAdpcmGenerator(const ImaAdpcmOptions &options)
    : SoundGenerator(options.tone)
    , m_options(options)
{
    if (options.layout == ImaLayout::Wav) {
        av::AudioEncoder::Setup setup;
        setup.codecName = "adpcm_ima_wav";
        setup.sampleRate = options.tone.sampleRate;
        setup.channels = options.tone.channels;
        setup.options = {{"block_size", options.blockBytes}};
        m_encoder = std::make_unique<av::AudioEncoder>(setup);
        // The encoder fixes the samples per block from the block size: a 256-byte mono block gives
        // 1 + 252 * 2 = 505.
        m_samplesPerFrame = m_encoder->frameSize();
        return;
    }
    if (options.tone.channels != 1 || options.samplesPerFrame <= 0) {
        throw std::invalid_argument("ImaAdpcmOptions: voice frames are mono with samples, not " +
                                    std::to_string(options.tone.channels) + " channels and " +
                                    std::to_string(options.samplesPerFrame) + " samples");
    }
    m_samplesPerFrame = options.samplesPerFrame;
}

ImaAdpcmGenerator::~ImaAdpcmGenerator() = default;

SoundFrame ImaAdpcmGenerator::next()
{
    const std::vector<std::int16_t> samples = takeTone(static_cast<std::size_t>(m_samplesPerFrame));
    if (m_encoder) {
        auto packets = m_encoder->encode(samples);
        // Anything but one packet of exactly blockBytes would break the one-frame-per-block layout
        // the WAV tests write out.
        if (packets.size() != 1 ||
            packets.front().size() != static_cast<std::size_t>(m_options.blockBytes)) {
            throw std::runtime_error("adpcm_ima_wav gave no single block for a frame");
        }
        return SoundFrame{std::move(packets.front()), m_samplesPerFrame};
    }
    if (!m_started) {
        m_state = imaStartState(samples);
        m_started = true;
    }
    // imaEncodeBlock works on a copy; the stream's state advances here.
    SoundFrame frame{imaEncodeBlock(samples, m_state, m_options.order), m_samplesPerFrame};
    // Must come after the block is built: the header has to hold the state at the frame's start,
    // and only then is m_state moved past these samples for the next frame.
    imaEncodeNibbles(samples, m_state, m_options.order);
    return frame;
}

} // namespace tsr::test
