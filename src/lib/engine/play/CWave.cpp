#include "CWave.h"

#include "CADEC.h"
#include "CFrameQueue.h"
#include "ChannelLink.h"
#include "audio_decoders.h"

#include <algorithm>
#include <cmath>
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
    m_bTimed = false;
}

int CWave::SetFormat(const WAVEFORMATEX *format, int frameBytes)
{
    if (format != nullptr) {
        m_format = *format;
    }
    // What is written into a wave buffer leaves the device one buffer later, and must have been
    // read from the recording by then: a buffer holds at most kMaxBufferUs of sound, however
    // large the recorder's sound frames are.
    const int block = std::max<int>(m_format.nBlockAlign, 1);
    const double usPerByte = UsPerByte();
    if (frameBytes > 0 && usPerByte > 0) {
        const int most = static_cast<int>(static_cast<double>(kMaxBufferUs) / usPerByte);
        frameBytes = std::min(frameBytes, std::max(block, most / block * block));
    }
    return m_calls.setWaveFormat(m_hWave, &m_format, frameBytes);
}

int CWave::Play()
{
    // The output fills both of its buffers at once when it starts: the first leaves at once.
    m_nBytesAhead = 0;
    return m_calls.playWave(m_hWave);
}

void CWave::Restart()
{
    m_bRestart = true;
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
    if (m_bRestart.exchange(false)) {
        m_nKeptStart = 0;
        m_nKeptEnd = 0;
        m_bTimed = false;
        ForgetDifference();
    }
    // This buffer follows the one pulled before it.
    const int ahead = m_nBytesAhead.exchange(size);
    if (ahead == 0) {
        // The output starts: its pulls are measured afresh.
        m_nPullsSinceStart = 0;
        m_bStartMeasured = false;
        m_bBiasKnown = false;
        m_biasSum = 0;
        m_nBiasPulls = 0;
        ForgetDifference();
    }
    m_nPullsSinceStart = std::min(m_nPullsSinceStart + 1, kStartPulls + kBiasPulls + 1);
    std::uint64_t clock = 0;
    if (m_pOwner == nullptr || !m_pOwner->soundClock(&clock) || UsPerByte() <= 0) {
        return PullAsQueued(buffer, size);
    }
    return PullInStep(buffer, size, clock, ahead);
}

double CWave::UsPerByte() const
{
    const double rate = static_cast<double>(m_format.nSamplesPerSec) *
                        static_cast<double>(m_format.nBlockAlign);
    return rate > 0 ? 1e6 / rate : 0;
}

int CWave::PullAsQueued(BYTE *buffer, int size)
{
    int written = 0;
    const auto *kept = reinterpret_cast<const BYTE *>(m_kept.data());
    const double usPerByte = UsPerByte();
    while (written < size) {
        if (m_nKeptStart >= m_nKeptEnd && DecodeNext() <= 0) {
            break;
        }
        const int take = std::min(m_nKeptEnd - m_nKeptStart, size - written);
        std::memcpy(buffer + written, kept + m_nKeptStart, static_cast<std::size_t>(take));
        m_nKeptStart += take;
        m_keptTs += take * usPerByte;
        written += take;
    }
    return written;
}

int CWave::PullInStep(BYTE *buffer, int size, std::uint64_t clock, int bytesAhead)
{
    const double usPerByte = UsPerByte();
    const int block = std::max<int>(m_format.nBlockAlign, 1);
    const BYTE silence = m_format.wBitsPerSample == 8 ? 0x80 : 0x00;
    const auto *kept = reinterpret_cast<const BYTE *>(m_kept.data());
    // The time stamp the clock stands at when the first byte written here leaves the device.
    const double due = static_cast<double>(clock) + bytesAhead * usPerByte;
    const double step = block * usPerByte;
    // The buffers filled as the output starts carry nothing heard before them: the sound is
    // placed there to the millisecond. Later, a difference within kNudgeUs is worn away.
    const double nudge = static_cast<double>(m_nPullsSinceStart <= kStartPulls ? kStartPlaceUs
                                                                               : kNudgeUs);
    bool measured = false;
    int written = 0;
    while (written < size) {
        if (m_nKeptStart >= m_nKeptEnd && DecodeNext() <= 0) {
            break; // nothing more read: the rest is silence
        }
        // Positive: the kept sound is later than the clock will be when it leaves.
        const double late = m_keptTs - (due + written * usPerByte);
        if (late < -nudge) {
            // Behind the clock: dropped (a seek, a start, sound read before the clock got here).
            const int behind = static_cast<int>(std::ceil(-late / usPerByte));
            const int drop =
                    std::min(m_nKeptEnd - m_nKeptStart, (behind + block - 1) / block * block);
            m_nKeptStart += drop;
            m_keptTs += drop * usPerByte;
            AfterJump();
            continue;
        }
        if (late > nudge) {
            // Ahead of the clock: silence until it is due.
            const int early = static_cast<int>(late / usPerByte) / block * block;
            const int quiet = std::min(size - written, std::max(early, block));
            std::memset(buffer + written, silence, static_cast<std::size_t>(quiet));
            written += quiet;
            AfterJump();
            continue;
        }
        if (!measured) {
            measured = true;
            MeasureDifference(late, size * usPerByte);
        }
        // Close to the clock: while a correction is under way, one sample in kAdjustEvery is
        // dropped (behind) or played twice (ahead) until the difference is worn away, so that
        // no jump is heard.
        while (written < size && m_nKeptStart < m_nKeptEnd) {
            const int take = std::min({block, m_nKeptEnd - m_nKeptStart, size - written});
            if (m_nCorrecting != 0 && take == block && ++m_nSinceAdjust >= kAdjustEvery) {
                m_nSinceAdjust = 0;
                if (m_nCorrecting < 0) {
                    m_nKeptStart += block;
                    m_keptTs += step;
                    m_smoothedLate += step;
                } else {
                    std::memcpy(buffer + written, kept + m_nKeptStart,
                                static_cast<std::size_t>(block));
                    written += block;
                    m_smoothedLate -= step;
                }
                if (m_nCorrecting * m_smoothedLate <= -static_cast<double>(kSettledUs)) {
                    m_nCorrecting = 0;
                }
                continue;
            }
            std::memcpy(buffer + written, kept + m_nKeptStart, static_cast<std::size_t>(take));
            m_nKeptStart += take;
            m_keptTs += take * usPerByte;
            written += take;
        }
    }
    return written;
}

void CWave::MeasureDifference(double late, double pullUs)
{
    if (m_nPullsSinceStart <= kStartPulls) {
        // Both buffers are filled as the output starts, the first to leave at once: their
        // difference is the true one.
        if (m_nPullsSinceStart == 1) {
            m_startLate = late;
            m_bStartMeasured = true;
        }
        m_nCorrecting = 0;
        return;
    }
    if (!m_bBiasKnown && !m_bStartMeasured) {
        // The output started without sound in step (none read there yet): nothing to learn
        // from, the difference is taken as it is measured.
        m_bias = 0;
        m_bBiasKnown = true;
    }
    if (!m_bBiasKnown) {
        // The pulls that follow come when the device hands a buffer back, which it does at its
        // own moments: what they measure is off the true difference by the device's own amount,
        // learned from the first of them (the sound has not moved against the clock meanwhile).
        m_biasSum += late;
        m_nCorrecting = 0;
        if (++m_nBiasPulls < kBiasPulls) {
            return;
        }
        m_bias = m_biasSum / m_nBiasPulls - m_startLate;
        m_bBiasKnown = true;
        m_smoothedLate = m_startLate;
        m_bMeasured = true;
        return;
    }
    late -= m_bias;
    if (!m_bMeasured) {
        m_smoothedLate = late;
        m_bMeasured = true;
    } else {
        m_smoothedLate += (late - m_smoothedLate) * std::min(1.0, pullUs / kSmoothUs);
    }
    if (m_nCorrecting == 0) {
        if (std::fabs(m_smoothedLate) > static_cast<double>(kInStepUs)) {
            m_nCorrecting = m_smoothedLate < 0 ? -1 : 1;
        }
    } else if (m_nCorrecting * m_smoothedLate <= -static_cast<double>(kSettledUs)) {
        m_nCorrecting = 0;
    }
}

void CWave::AfterJump()
{
    ForgetDifference();
    // A jump while the device's own offset is learned spoils what was learned: the difference
    // is taken as it is measured from here on.
    if (!m_bBiasKnown && m_nPullsSinceStart > kStartPulls) {
        m_bias = 0;
        m_bBiasKnown = true;
    }
}

void CWave::ForgetDifference()
{
    m_bMeasured = false;
    m_nCorrecting = 0;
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
    m_nKeptEnd = std::min(static_cast<int>(count) * 2,
                          static_cast<int>(m_kept.size() * sizeof(std::int16_t)));
    // Where the sound before ended is where this frame starts, unless its stamp says it starts
    // somewhere else (a gap, the first frame); a stamp close by pulls the time line gently, so
    // that stamps that jitter are heard as nothing. Recorders that store several voice frames in
    // one sound frame give each of them that frame's stamp: the ones after the first go on from
    // where the sound before them ended.
    const auto stamp = frame.TimeStamp();
    if (m_bTimed && stamp == m_lastStamp) {
        return m_nKeptEnd;
    }
    m_lastStamp = stamp;
    const double off = static_cast<double>(stamp) - m_keptTs;
    if (!m_bTimed || std::fabs(off) > static_cast<double>(kJumpUs)) {
        m_keptTs = static_cast<double>(stamp);
        m_bTimed = true;
    } else {
        m_keptTs += off / 8;
    }
    return m_nKeptEnd;
}
