#include "ConvertSound.h"

#include "AviWriter.h"
#include "CADEC.h"
#include "audio_decoders.h"
#include "quillon.h"
#include "voice_frames.h"

#include <algorithm>

namespace tsr {

namespace {

// The room one decoder call gets: the most a 16-bit sample count can say.
constexpr std::size_t kDecodeSamples = 32767;
// A sound that starts this much after the first picture is not a recording's sound beside its
// pictures; the silence before it is kept to this.
constexpr std::int64_t kMaxLeadUs = 600000000;

} // namespace

ConvertSound::ConvertSound(const WAVEFORMATEX &format, int audioType, int audioSubType)
    : m_pDecoder(createAudioDecoder(audioType, audioSubType))
    , m_nAudioType(audioType)
{
    if (format.nChannels >= 1 && format.nChannels <= 8) {
        m_nChannels = format.nChannels;
    }
    if (format.nSamplesPerSec >= 1 && format.nSamplesPerSec <= 384000) {
        m_nSampleRate = static_cast<int>(format.nSamplesPerSec);
    }
    m_output.resize(kDecodeSamples);
}

ConvertSound::~ConvertSound()
{
    if (m_pDecoder) {
        m_pDecoder->CloseDecoder();
    }
}

void ConvertSound::Decode(const BYTE *data, int length)
{
    m_decoded.clear();
    if (!m_pDecoder || data == nullptr || length <= 0) {
        return;
    }
    const auto decodeOne = [&](const std::uint8_t *frame, std::size_t size) {
        std::uint16_t count = static_cast<std::uint16_t>(kDecodeSamples * 2);
        if (m_pDecoder->DecoderFrame(frame, static_cast<int>(size), m_output.data(), &count) &&
            count <= kDecodeSamples) {
            m_decoded.insert(m_decoded.end(), m_output.begin(), m_output.begin() + count);
        }
    };
    const auto size = static_cast<std::size_t>(length);
    // As playback takes them: voice-coded payloads frame by frame, any other whole.
    if (m_nAudioType != QUILLON_AUDIO_PCM && isVoicePayload(data, size)) {
        forEachVoiceFrame(data, size, decodeOne);
    } else {
        decodeOne(data, size);
    }
}

int ConvertSound::WriteSamples(AviWriter *writer, const std::int16_t *samples, std::size_t count)
{
    const auto block = static_cast<std::size_t>(2 * m_nChannels);
    const std::size_t chunkBytes = kMaxChunkBytes / block * block;
    // Whole samples of every channel only.
    std::size_t bytes = count * 2 / block * block;
    const auto *at = reinterpret_cast<const BYTE *>(samples);
    while (bytes > 0) {
        const std::size_t take = std::min(bytes, chunkBytes);
        if (writer->WriteAudio(at, static_cast<int>(take)) != 0) {
            return -1;
        }
        m_nBytes += take;
        at += take;
        bytes -= take;
    }
    return 0;
}

int ConvertSound::WriteSilence(AviWriter *writer, std::int64_t frames)
{
    const std::vector<std::int16_t> silence(kMaxChunkBytes / 2, 0);
    std::int64_t samples = frames * m_nChannels;
    while (samples > 0) {
        const std::size_t take =
                static_cast<std::size_t>(std::min<std::int64_t>(samples, kMaxChunkBytes / 2));
        if (WriteSamples(writer, silence.data(), take) != 0) {
            return -1;
        }
        samples -= static_cast<std::int64_t>(take);
    }
    return 0;
}

int ConvertSound::Write(AviWriter *writer, const BYTE *data, int length, std::int64_t stampUs,
                        std::int64_t firstPictureUs)
{
    if (writer == nullptr) {
        return 0;
    }
    Decode(data, length);
    if (m_decoded.empty()) {
        return 0;
    }
    std::size_t skip = 0;
    if (!m_bStarted && firstPictureUs != 0 && stampUs != 0) {
        // Samples of every channel from the first picture to this frame's start.
        std::int64_t leadUs = 0;
        if (__builtin_sub_overflow(stampUs, firstPictureUs, &leadUs)) {
            leadUs = 0; // stamps of no clock at all
        }
        leadUs = std::clamp(leadUs, -kMaxLeadUs, kMaxLeadUs);
        const std::int64_t frames = leadUs * m_nSampleRate / 1000000;
        if (frames > 0 && WriteSilence(writer, frames) != 0) {
            return -1;
        }
        if (frames < 0) {
            skip = static_cast<std::size_t>(-frames) * static_cast<std::size_t>(m_nChannels);
            if (skip >= m_decoded.size()) {
                return 0; // wholly before the first picture
            }
        }
    }
    m_bStarted = true;
    return WriteSamples(writer, m_decoded.data() + skip, m_decoded.size() - skip);
}

} // namespace tsr
