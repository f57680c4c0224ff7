// Real coded sound for generated recordings: each generator codes a sine tone frame by frame.
#pragma once

#include "sound_tone.h"

#include <cstdint>
#include <vector>

namespace tsr::test {

// One coded sound frame as a recorder stores it.
struct SoundFrame {
    std::vector<std::uint8_t> bytes;
    int samples = 0; // samples per channel the frame decodes to
};

// The tone continues across frames without a phase jump. Generators throw
// std::invalid_argument for settings their codec cannot take and std::runtime_error when
// libavcodec fails.
class SoundGenerator {
public:
    explicit SoundGenerator(const ToneSpec &tone)
        : m_tone(tone)
    {}

    virtual ~SoundGenerator() = default;
    SoundGenerator(const SoundGenerator &) = delete;
    SoundGenerator &operator=(const SoundGenerator &) = delete;

    virtual SoundFrame next() = 0;

    // The next count frames.
    std::vector<SoundFrame> frames(int count);

    const ToneSpec &tone() const { return m_tone; }

protected:
    // The next samplesPerChannel samples of the tone, interleaved.
    std::vector<std::int16_t> takeTone(std::size_t samplesPerChannel);

private:
    ToneSpec m_tone;
    std::uint64_t m_position = 0;
};

// All frames' bytes one after another (a raw stream such as an .aac or .g726 file).
std::vector<std::uint8_t> joinFrames(const std::vector<SoundFrame> &frames);

// A voice frame as the recorders store their non-AAC sound: 00 01, the payload's length in
// 16-bit words, 00, the payload. Throws std::invalid_argument for a payload of an odd length or
// over 255 words.
std::vector<std::uint8_t> voiceFrame(const std::vector<std::uint8_t> &payload);

} // namespace tsr::test
