// Sine tones as the sound source of every generated recording, and a frequency measurement to
// check what came out of a decoder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tsr::test {

struct ToneSpec {
    double frequencyHz = 1000.0;
    // Peak as a fraction of full scale (0 to 1).
    double amplitude = 0.5;
    int sampleRate = 8000;
    int channels = 1; // 1 or 2
    // A different tone on the right channel of stereo sound (0: same as the left), so tests can
    // tell the channels apart.
    double rightFrequencyHz = 0.0;
};

// samplesPerChannel samples of the tone, interleaved, starting at sample index startSample of
// the endless tone (consecutive calls continue without a phase jump).
std::vector<std::int16_t> sineTone(const ToneSpec &tone, std::size_t samplesPerChannel,
                                   std::uint64_t startSample = 0);

// The samples as 16-bit little-endian bytes (WAV and raw PCM payloads).
std::vector<std::uint8_t> pcmBytes(std::span<const std::int16_t> samples);

// 16-bit little-endian bytes back to samples (a trailing odd byte is ignored).
std::vector<std::int16_t> pcmSamples(std::span<const std::uint8_t> bytes);

// One channel out of interleaved samples.
std::vector<std::int16_t> channelOf(std::span<const std::int16_t> interleaved, int channels,
                                    int channel);

// The frequency of a tone from its rising zero crossings (with hysteresis against noise);
// 0 when the samples hold fewer than two periods.
double measureToneHz(std::span<const std::int16_t> mono, int sampleRate);

// The largest absolute sample value.
int peakOf(std::span<const std::int16_t> samples);

} // namespace tsr::test
