/*
 * Generates interleaved 16-bit sine tones, converts samples to and from little-endian bytes, and
 * measures what a decoder gave back. sineTone makes the source sound and pcmBytes turns it into a
 * payload. On the way back, pcmSamples, channelOf and measureToneHz reduce a decoded stream to one
 * channel and its frequency. peakOf supplies both the level check and the noise threshold of the
 * measurement. No state is shared between calls, so consecutive sineTone calls only line up
 * through the startSample the caller passes.
 */
#include "sound_tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

namespace tsr::test {

std::vector<std::int16_t> sineTone(const ToneSpec &tone, std::size_t samplesPerChannel,
                                   std::uint64_t startSample)
{
    // Amplitude is limited to 0..1 so the scaled peak never exceeds 32767 and every rounded sample
    // fits an int16_t.
    if (tone.channels < 1 || tone.channels > 2 || tone.sampleRate <= 0 || tone.amplitude < 0 ||
        tone.amplitude > 1) {
        throw std::invalid_argument("ToneSpec: bad channels, rate or amplitude");
    }
    const double peak = tone.amplitude * 32767.0;
    // A right frequency of 0 or below falls back to the left one, so stereo without a right tone
    // carries the same sound twice.
    const double right = tone.rightFrequencyHz > 0 ? tone.rightFrequencyHz : tone.frequencyHz;
    std::vector<std::int16_t> out(samplesPerChannel * static_cast<std::size_t>(tone.channels));
    for (std::size_t i = 0; i < samplesPerChannel; ++i) {
        // The phase is taken modulo one period from an integer product so long tones do not
        // lose precision.
        const double t = static_cast<double>(startSample + i) / tone.sampleRate;
        for (int ch = 0; ch < tone.channels; ++ch) {
            const double f = ch == 0 ? tone.frequencyHz : right;
            // Worked example: 1000 Hz at 8000 Hz, sample 3 gives t = 0.000375 and 0.375 cycles.
            // sin(2π·0.375) ≈ 0.7071, and with amplitude 0.5 (peak 16383.5) lround yields 11585.
            const double cycles = std::fmod(f * t, 1.0);
            out[i * tone.channels + ch] = static_cast<std::int16_t>(
                    std::lround(peak * std::sin(2.0 * std::numbers::pi * cycles)));
        }
    }
    return out;
}

std::vector<std::uint8_t> pcmBytes(std::span<const std::int16_t> samples)
{
    std::vector<std::uint8_t> out;
    out.reserve(samples.size() * 2);
    for (const std::int16_t s : samples) {
        // The cast to uint16_t keeps the two's-complement bits, so -1 becomes the bytes FF FF, low
        // byte first.
        const auto u = static_cast<std::uint16_t>(s);
        out.push_back(static_cast<std::uint8_t>(u));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

std::vector<std::int16_t> pcmSamples(std::span<const std::uint8_t> bytes)
{
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Each pair is rebuilt low byte first, and the int16_t cast restores the sign, e.g. FF 7F
        // gives 32767 and 00 80 gives -32768.
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return out;
}

std::vector<std::int16_t> channelOf(std::span<const std::int16_t> interleaved, int channels,
                                    int channel)
{
    if (channels < 1 || channel < 0 || channel >= channels) {
        throw std::invalid_argument("channelOf: channel outside the layout");
    }
    std::vector<std::int16_t> out;
    out.reserve(interleaved.size() / static_cast<std::size_t>(channels));
    // Starting at the channel's own index and stepping by the channel count picks one sample per
    // frame. A trailing partial frame still contributes if it reaches that channel.
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size();
         i += static_cast<std::size_t>(channels)) {
        out.push_back(interleaved[i]);
    }
    return out;
}

int peakOf(std::span<const std::int16_t> samples)
{
    int peak = 0;
    for (const std::int16_t s : samples) {
        // Widening to int before abs lets -32768 report as 32768 instead of overflowing.
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    return peak;
}

double measureToneHz(std::span<const std::int16_t> mono, int sampleRate)
{
    // A peak below 8 gives threshold 0, treated as silence. Otherwise the arming level is an
    // eighth of the loudest sample.
    const int threshold = peakOf(mono) / 8;
    if (threshold == 0 || mono.size() < 2) {
        return 0.0;
    }
    // A rising crossing counts only after the signal went clearly negative, so noise around
    // zero does not add crossings.
    bool armed = false;
    int crossings = 0;
    double first = 0;
    double last = 0;
    for (std::size_t i = 1; i < mono.size(); ++i) {
        const int prev = mono[i - 1];
        const int cur = mono[i];
        if (cur < -threshold) {
            armed = true;
        } else if (armed && prev < 0 && cur >= 0) {
            // The crossing is placed between the two samples by linear interpolation, e.g. prev
            // -100 and cur 300 put it a quarter of the way past sample i-1.
            const double at = static_cast<double>(i - 1) +
                              static_cast<double>(-prev) / static_cast<double>(cur - prev);
            if (crossings == 0) {
                first = at;
            }
            last = at;
            ++crossings;
            armed = false;
        }
    }
    // At least three crossings mean two whole periods between first and last.
    if (crossings < 3 || last <= first) {
        return 0.0;
    }
    // Periods counted over the sample span, e.g. 5 crossings 32 samples apart at 8000 Hz give 4 ×
    // 8000 / 32 = 1000 Hz.
    return (crossings - 1) * static_cast<double>(sampleRate) / (last - first);
}

} // namespace tsr::test
