/*
 * Provides the shared generator base: frames() calls next() repeatedly, and takeTone hands out the
 * tone in consecutive pieces by advancing m_position, so a subclass's frames continue one tone.
 * joinFrames and voiceFrame wrap finished frames for raw files and recorder payloads.
 */
#include "SoundGenerator.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tsr::test {

std::vector<SoundFrame> SoundGenerator::frames(int count)
{
    std::vector<SoundFrame> out;
    // A count of zero or less returns no frames.
    for (int i = 0; i < count; ++i) {
        out.push_back(next());
    }
    return out;
}

std::vector<std::int16_t> SoundGenerator::takeTone(std::size_t samplesPerChannel)
{
    std::vector<std::int16_t> samples = sineTone(m_tone, samplesPerChannel, m_position);
    // Counted per channel, so the next call starts where this one ended, without a phase jump.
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
    // The length goes in one byte as 16-bit words: a 160-byte payload stores 80, and 510 bytes
    // (255 words) is the most.
    if (payload.size() % 2 != 0 || payload.size() / 2 > 255) {
        throw std::invalid_argument("voice payload of " + std::to_string(payload.size()) +
                                    " bytes");
    }
    // Sized once: growing a four-byte vector by insert trips gcc 12's array-bounds check at -O3
    // (a false positive of its inlined reallocation).
    std::vector<std::uint8_t> frame(4 + payload.size());
    // Bytes 0 and 3 stay zero from the vector's value-initialisation.
    frame[1] = 0x01;
    frame[2] = static_cast<std::uint8_t>(payload.size() / 2);
    std::copy(payload.begin(), payload.end(), frame.begin() + 4);
    return frame;
}

} // namespace tsr::test
