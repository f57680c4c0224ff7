// RIFF WAVE files around coded sound, so outside tools (ffmpeg, sox) can decode it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tsr::test {

struct WavFormat {
    std::uint16_t formatTag = 1; // 1 PCM, 6 A-law, 7 µ-law, 0x11 IMA ADPCM
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 8000;
    std::uint16_t blockAlign = 2;
    std::uint16_t bitsPerSample = 16;
    // IMA ADPCM: samples per channel in one block (written as the 2-byte format extension).
    std::uint16_t samplesPerBlock = 0;
};

// A whole WAV file: RIFF header, "fmt " chunk (18 bytes, or 20 with samplesPerBlock), a "fact"
// chunk for compressed formats, and the "data" chunk.
std::vector<std::uint8_t> makeWav(const WavFormat &format, std::span<const std::uint8_t> data,
                                  std::uint32_t samplesPerChannel = 0);

// A 16-bit PCM WAV of interleaved samples.
std::vector<std::uint8_t> makePcmWav(std::span<const std::int16_t> samples, int sampleRate,
                                     int channels);

} // namespace tsr::test
