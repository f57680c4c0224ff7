#include "CADECFaad.h"

#include "runtime_helpers.h"

#include <neaacdec.h>

#include <algorithm>
#include <cstring>

namespace {

// The channel configuration of an ADTS frame header; 0 for a frame without one.
int adtsChannels(const std::uint8_t *frame, int length)
{
    if (length < 7 || frame[0] != 0xFF || (frame[1] & 0xF6) != 0xF0) {
        return 0;
    }
    return ((frame[2] & 0x01) << 2) | (frame[3] >> 6);
}

} // namespace

CADECFaad::~CADECFaad()
{
    CloseDecoder();
}

int CADECFaad::OpenDecoder()
{
    CloseDecoder();
    NeAACDecHandle decoder = NeAACDecOpen();
    if (decoder == nullptr) {
        return 0;
    }
    // Sound leaves at the rate the recording declares: faad2 would otherwise double rates up to
    // 24 kHz for a spectral band replication the recorders' streams do not carry.
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(decoder);
    config->dontUpSampleImplicitSBR = 1;
    NeAACDecSetConfiguration(decoder, config);
    m_hDecoder = decoder;
    m_bInit = 0;
    return 1;
}

int CADECFaad::CloseDecoder()
{
    if (m_hDecoder != nullptr) {
        NeAACDecClose(static_cast<NeAACDecHandle>(m_hDecoder));
        m_hDecoder = nullptr;
    }
    m_bInit = 0;
    return 1;
}

int CADECFaad::DecoderFrame(const std::uint8_t *input, int length, std::int16_t *output,
                            std::uint16_t *count)
{
    if (count == nullptr) {
        return 0;
    }
    const std::size_t room = *count;
    *count = 0;
    if (m_hDecoder == nullptr || input == nullptr || output == nullptr || length <= 0) {
        return 0;
    }
    auto decoder = static_cast<NeAACDecHandle>(m_hDecoder);
    // faad2 takes its input through a non-const pointer but only reads it.
    auto *data = const_cast<unsigned char *>(input);
    const bool starting = !m_bInit;
    if (starting) {
        unsigned long sampleRate = 0;
        unsigned char channels = 0;
        if (NeAACDecInit(decoder, data, static_cast<unsigned long>(length), &sampleRate,
                         &channels) < 0) {
            return 0;
        }
        m_dwSampleRate = sampleRate;
        // faad2 hands mono out as two equal channels; the recording declares one.
        m_nChannels = adtsChannels(input, length) == 1 ? 1 : channels;
        m_bInit = 1;
    }
    NeAACDecFrameInfo info{};
    void *samples = NeAACDecDecode(decoder, &info, data, static_cast<unsigned long>(length));
    if (samples == nullptr || info.error != 0) {
        DebugPrint("NeAACDecDecode() failed");
        if (starting) {
            // A damaged first frame set the decoder up wrongly: start again from the next one.
            OpenDecoder();
        }
        return 0;
    }
    if (info.samples == 0) {
        return 0;
    }
    // info.samples counts the samples of all channels together; every one of them is delivered.
    const auto *pcm = static_cast<const std::int16_t *>(samples);
    if (m_nChannels == 1 && info.channels == 2 && info.ps == 0) {
        const std::size_t n = std::min<std::size_t>(info.samples / 2, room / 2);
        for (std::size_t i = 0; i < n; ++i) {
            output[i] = pcm[2 * i];
        }
        *count = static_cast<std::uint16_t>(n);
        return 1;
    }
    const std::size_t n = std::min<std::size_t>(info.samples, room / 2);
    std::memcpy(output, pcm, n * sizeof(std::int16_t));
    *count = static_cast<std::uint16_t>(n);
    return 1;
}
