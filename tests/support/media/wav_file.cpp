/*
 * Builds a complete RIFF WAVE image in memory with a ByteWriter. makeWav writes a placeholder for
 * the RIFF size and emits the format, optional fact and data chunks in that order. It then patches
 * the size from the final offset. makePcmWav fills a 16-bit PCM format from the sample layout and
 * delegates to makeWav with the samples encoded by pcmBytes.
 */
#include "wav_file.h"

#include "ByteWriter.h"
#include "sound_tone.h"

namespace tsr::test {

std::vector<std::uint8_t> makeWav(const WavFormat &format, std::span<const std::uint8_t> data,
                                  std::uint32_t samplesPerChannel)
{
    ByteWriter w;
    w.fourcc("RIFF");
    // The offset of the RIFF size is kept so it can be patched once the whole file length is
    // known.
    const std::size_t riffSize = w.offset();
    w.u32le(0);
    w.fourcc("WAVE");

    w.fourcc("fmt ");
    const bool extended = format.samplesPerBlock != 0;
    // Chunk length 18 is the format block with a zero extension size; 20 adds the 2-byte
    // samples-per-block field.
    w.u32le(extended ? 20 : 18);
    w.u16le(format.formatTag);
    w.u16le(format.channels);
    w.u32le(format.sampleRate);
    // For IMA ADPCM the byte rate is per block, e.g. 8000 Hz, blockAlign 256 and 505 samples per
    // block give 2048000 / 505 = 4055 bytes per second.
    const std::uint64_t bytesPerSecond =
            format.formatTag == 0x11 && format.samplesPerBlock != 0
                    ? std::uint64_t{format.sampleRate} * format.blockAlign / format.samplesPerBlock
                    : std::uint64_t{format.sampleRate} * format.blockAlign;
    w.u32le(static_cast<std::uint32_t>(bytesPerSecond));
    w.u16le(format.blockAlign);
    w.u16le(format.bitsPerSample);
    w.u16le(extended ? 2 : 0);
    if (extended) {
        w.u16le(format.samplesPerBlock);
    }

    // Every format other than PCM gets a fact chunk holding the per-channel sample count passed
    // in.
    if (format.formatTag != 1) {
        w.fourcc("fact");
        w.u32le(4);
        w.u32le(samplesPerChannel);
    }

    w.fourcc("data");
    w.u32le(static_cast<std::uint32_t>(data.size()));
    w.bytes(data);
    // An odd-sized data chunk gets one pad byte, included in the RIFF size.
    w.align(2);
    // The RIFF size excludes its own 8 bytes of tag and length.
    w.patchU32le(riffSize, static_cast<std::uint32_t>(w.offset() - 8));
    return w.take();
}

std::vector<std::uint8_t> makePcmWav(std::span<const std::int16_t> samples, int sampleRate,
                                     int channels)
{
    WavFormat format;
    format.channels = static_cast<std::uint16_t>(channels);
    format.sampleRate = static_cast<std::uint32_t>(sampleRate);
    // Two bytes per 16-bit sample times channels; formatTag 1 and 16 bits come from WavFormat's
    // defaults, so no fact chunk is written.
    format.blockAlign = static_cast<std::uint16_t>(2 * channels);
    return makeWav(format, pcmBytes(samples));
}

} // namespace tsr::test
