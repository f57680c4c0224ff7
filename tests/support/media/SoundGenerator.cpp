#include "SoundGenerator.h"

#include <stdexcept>
#include <string>

namespace tsr::test {

std::vector<SoundFrame> SoundGenerator::frames(int count)
{
    std::vector<SoundFrame> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(next());
    }
    return out;
}

std::vector<std::int16_t> SoundGenerator::takeTone(std::size_t samplesPerChannel)
{
    std::vector<std::int16_t> samples = sineTone(m_tone, samplesPerChannel, m_position);
    m_position += samplesPerChannel;
    return samples;
}

std::vector<std::uint8_t> joinFrames(const std::vector<SoundFrame> &frames)
{
    std::vector<std::uint8_t> out;
    for (const SoundFrame &frame : frames) {
        out.insert(out.end(), frame.bytes.begin(), frame.bytes.end());
    }
    return out;
}

std::vector<std::uint8_t> voiceFrame(const std::vector<std::uint8_t> &payload)
{
    if (payload.size() % 2 != 0 || payload.size() / 2 > 255) {
        throw std::invalid_argument("voice payload of " + std::to_string(payload.size()) +
                                    " bytes");
    }
    std::vector<std::uint8_t> frame{0x00, 0x01, static_cast<std::uint8_t>(payload.size() / 2),
                                    0x00};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

} // namespace tsr::test
