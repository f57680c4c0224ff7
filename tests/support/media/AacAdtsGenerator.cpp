#include "AacAdtsGenerator.h"

#include "av_audio_encoder.h"

#include <array>
#include <stdexcept>
#include <string>

namespace tsr::test {

namespace {

constexpr std::array<int, 13> kAdtsRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};

int sampleRateIndex(int sampleRate)
{
    for (std::size_t i = 0; i < kAdtsRates.size(); ++i) {
        if (kAdtsRates[i] == sampleRate) {
            return static_cast<int>(i);
        }
    }
    throw std::invalid_argument("AAC has no sample rate " + std::to_string(sampleRate));
}

} // namespace

std::vector<std::uint8_t> adtsHeader(int sampleRate, int channels, std::size_t payloadBytes)
{
    const std::size_t length = payloadBytes + 7;
    if (length > 0x1FFF || channels < 1 || channels > 7) {
        throw std::invalid_argument("ADTS frame of " + std::to_string(length) + " bytes, " +
                                    std::to_string(channels) + " channels");
    }
    const int index = sampleRateIndex(sampleRate);
    const int profile = 1; // AAC-LC (audio object type 2, stored minus one)
    return {
            0xFF,
            0xF1, // sync, MPEG-4, layer 0, no CRC
            static_cast<std::uint8_t>((profile << 6) | (index << 2) | (channels >> 2)),
            static_cast<std::uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3)),
            static_cast<std::uint8_t>((length >> 3) & 0xFF),
            static_cast<std::uint8_t>(((length & 7) << 5) | 0x1F), // buffer fullness 0x7FF (VBR)
            0xFC,                                                  // one raw data block
    };
}

AacAdtsGenerator::AacAdtsGenerator(const AacOptions &options)
    : SoundGenerator(options.tone)
{
    sampleRateIndex(options.tone.sampleRate); // refuses rates ADTS cannot signal
    int bitRate = options.bitRate;
    if (bitRate <= 0) {
        bitRate = options.tone.channels * (options.tone.sampleRate >= 32000 ? 64000 : 24000);
    }
    av::AudioEncoder::Setup setup;
    setup.codecName = "aac";
    setup.sampleRate = options.tone.sampleRate;
    setup.channels = options.tone.channels;
    setup.bitRate = bitRate;
    m_encoder = std::make_unique<av::AudioEncoder>(setup);
    if (m_encoder->frameSize() != kSamplesPerFrame) {
        throw std::runtime_error("aac encoder frame size " +
                                 std::to_string(m_encoder->frameSize()));
    }
}

AacAdtsGenerator::~AacAdtsGenerator()
{
    // Draining lets the encoder close without complaining about frames it still held.
    try {
        m_encoder->encode({});
    } catch (const std::exception &) {
        // Nothing more can be done about it here.
    }
}

SoundFrame AacAdtsGenerator::next()
{
    // The encoder holds frames back at the start; feed the tone until a frame comes out.
    while (m_pending.empty()) {
        for (auto &packet : m_encoder->encode(takeTone(kSamplesPerFrame))) {
            m_pending.push_back(std::move(packet));
        }
    }
    std::vector<std::uint8_t> payload = std::move(m_pending.front());
    m_pending.erase(m_pending.begin());
    SoundFrame frame;
    frame.bytes = adtsHeader(tone().sampleRate, tone().channels, payload.size());
    frame.bytes.insert(frame.bytes.end(), payload.begin(), payload.end());
    frame.samples = kSamplesPerFrame;
    return frame;
}

} // namespace tsr::test
