#include "CWave.h"

#include "CADEC.h"
#include "CFrameQueue.h"
#include "ChannelLink.h"
#include "audio_decoders.h"

#include <algorithm>
#include <cstring>

namespace tsr {

const WaveCalls &lumetraWaveCalls()
{
    static const WaveCalls calls{
            &LUMETRA_WVOpenWave,  &LUMETRA_WVSetWaveFormat, &LUMETRA_WVSetWriteWaveCB,
            &LUMETRA_WVPlayWave,  &LUMETRA_WVStopWave,      &LUMETRA_WVPauseWave,
            &LUMETRA_WVSetVolume, &LUMETRA_WVCloseWave,
    };
    return calls;
}

} // namespace tsr

CWave::CWave(tsr::ChannelLink *owner, const tsr::WaveCalls &calls)
    : m_calls(calls)
    , m_pOwner(owner)
{
    void *handle = nullptr;
    if (m_calls.openWave(&handle) == 0) {
        m_hWave = handle;
        m_calls.setWriteWaveCB(m_hWave, this, &CWave::WriteWaveCallBack);
    }
}

CWave::~CWave()
{
    if (m_hWave != nullptr) {
        m_calls.closeWave(m_hWave);
        m_hWave = nullptr;
    }
}

void CWave::Connect(CFrameQueue *queue, CADEC *decoder)
{
    m_pQueue = queue;
    m_pDecoder = decoder;
    m_nKeptStart = 0;
    m_nKeptEnd = 0;
}

int CWave::SetFormat(const WAVEFORMATEX *format, int frameBytes)
{
    if (format != nullptr) {
        m_format = *format;
    }
    return m_calls.setWaveFormat(m_hWave, &m_format, frameBytes);
}

int CWave::Play()
{
    return m_calls.playWave(m_hWave);
}

int CWave::Stop()
{
    return m_calls.stopWave(m_hWave);
}

int CWave::Pause(int pause)
{
    return m_calls.pauseWave(m_hWave, pause);
}

int CWave::SetVolume(int percent)
{
    return m_calls.setVolume(m_hWave, percent);
}

int STDCALL CWave::WriteWaveCallBack(char *buffer, int size, void *user)
{
    auto *wave = static_cast<CWave *>(user);
    return wave != nullptr ? wave->Pull(reinterpret_cast<BYTE *>(buffer), size) : 0;
}

int CWave::Pull(BYTE *buffer, int size)
{
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    int written = 0;
    const auto *kept = reinterpret_cast<const BYTE *>(m_kept.data());
    while (written < size) {
        if (m_nKeptStart >= m_nKeptEnd && DecodeNext() <= 0) {
            break;
        }
        const int take = std::min(m_nKeptEnd - m_nKeptStart, size - written);
        std::memcpy(buffer + written, kept + m_nKeptStart, static_cast<std::size_t>(take));
        m_nKeptStart += take;
        written += take;
    }
    return written;
}

int CWave::DecodeNext()
{
    m_nKeptStart = 0;
    m_nKeptEnd = 0;
    if (m_pQueue == nullptr) {
        return 0;
    }
    FRAME_DESC frame{};
    int popped = 0;
    do {
        // A frame longer than the scratch is dropped by the queue; take the next one.
        popped = m_pQueue->ReadFrame(&frame, m_scratch.data(), kScratchBytes);
    } while (popped < 0);
    if (popped == 0) {
        return 0;
    }
    if (m_pDecoder == nullptr) {
        // A recording whose audio type named no decoder: choose one from this first frame,
        // which is dropped.
        if (m_pOwner != nullptr) {
            CADEC *decoder = tsr::createAudioDecoderFromFrame(m_pOwner->audioType(),
                                                              m_scratch.data(), frame.nLength);
            if (decoder != nullptr) {
                m_pOwner->adoptAudioDecoder(decoder);
                m_pDecoder = decoder;
            }
        }
        return 0;
    }
    std::uint16_t count = static_cast<std::uint16_t>(m_kept.size() * sizeof(std::int16_t));
    m_pDecoder->DecoderFrame(m_scratch.data(), frame.nLength, m_kept.data(), &count);
    m_nKeptEnd = static_cast<int>(count) * 2;
    return m_nKeptEnd;
}
