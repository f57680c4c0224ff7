// The sound of a conversion: the stored sound frames of the chosen channel decoded by the
// playback's own decoders into 16-bit PCM, and written as the file's sound stream, so that the
// file carries what its header says and every player plays it. Used by the conversion's thread
// only.
#pragma once

#include "winport.h"

#include <cstdint>
#include <memory>
#include <vector>

class CADEC;

namespace tsr {

class AviWriter;

class ConvertSound {
public:
    // The largest sound chunk written: whole samples of every channel, small enough for the
    // program's own player to take a chunk at once.
    static constexpr int kMaxChunkBytes = 2048;

    // format: the channel's wave format (the channels and rate its decoder gives); audioType and
    // audioSubType choose the decoder as playback does.
    ConvertSound(const WAVEFORMATEX &format, int audioType, int audioSubType);
    ~ConvertSound();

    ConvertSound(const ConvertSound &) = delete;
    ConvertSound &operator=(const ConvertSound &) = delete;

    // The decoded sound's channels and rate: the wave format's, within what a file declares.
    int Channels() const { return m_nChannels; }

    int SampleRate() const { return m_nSampleRate; }

    // Decodes one stored frame of the recording's time stampUs and writes its sound. The sound
    // starts with the file's first picture (firstPictureUs, 0 when its time is not known): what
    // lies before it is left out, and a first frame that comes later is preceded by silence.
    // 0, or -1 when the file could not be written.
    int Write(AviWriter *writer, const BYTE *data, int length, std::int64_t stampUs,
              std::int64_t firstPictureUs);

    // Bytes of sound written.
    std::uint64_t BytesWritten() const { return m_nBytes; }

private:
    void Decode(const BYTE *data, int length);
    int WriteSamples(AviWriter *writer, const std::int16_t *samples, std::size_t count);
    int WriteSilence(AviWriter *writer, std::int64_t frames);

    std::unique_ptr<CADEC> m_pDecoder;
    int m_nAudioType = 0;
    int m_nChannels = 1;
    int m_nSampleRate = 8000;
    bool m_bStarted = false;
    std::uint64_t m_nBytes = 0;
    std::vector<std::int16_t> m_decoded;
    std::vector<std::int16_t> m_output;
};

} // namespace tsr
