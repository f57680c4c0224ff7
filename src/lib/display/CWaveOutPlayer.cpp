/*
 * Plays PCM through a wave device with two buffers of the configured size that keep circulating:
 * Play fills both from the write callback and queues them, and each buffer the device returns
 * comes through OnBufferDone to Refill, which fills it again and queues it again. Stop first bars
 * new refills and waits for running ones, then resets and closes the device and waits up to two
 * seconds for its close report. m_apiLock orders the public calls, m_refillLock guards the
 * callback and the refill count, and m_closeLock carries the close report.
 */
#include "CWaveOutPlayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

CWaveOutPlayer::CWaveOutPlayer() = default;

CWaveOutPlayer::~CWaveOutPlayer()
{
    Close();
}

bool CWaveOutPlayer::SetWaveFormat(const WAVEFORMATEX *format, int bufferSize)
{
    if (format == nullptr || bufferSize <= 0 || bufferSize > kMaxBufferSize) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_apiLock);
    std::memcpy(&m_format, format, sizeof m_format);
    m_nBufferSize = bufferSize;
    return true;
}

void CWaveOutPlayer::SetWriteCallBack(void *user, LUMETRA_WriteWaveCallBack callback)
{
    std::lock_guard<std::mutex> guard(m_refillLock);
    m_pWriteUser = user;
    m_pfnWrite = callback;
}

bool CWaveOutPlayer::Play()
{
    std::lock_guard<std::mutex> guard(m_apiLock);
    // A second Play while playing keeps the running buffers and format.
    if (m_playState == kPlaying) {
        return true;
    }
    if (!tsr::isPlayableFormat(m_format)) {
        return false;
    }
    const BYTE silence = tsr::silenceByte(m_format);
    m_silence = silence;
    for (int i = 0; i < 2; ++i) {
        // Both buffers are rebuilt at m_nBufferSize, so a size set with SetWaveFormat takes effect
        // here.
        m_buffers[i].assign(static_cast<std::size_t>(m_nBufferSize), silence);
        m_headers[i] = tsr::WaveBuffer{m_buffers[i].data(), static_cast<DWORD>(m_nBufferSize), i};
    }
    // The device reports returned buffers and its close back to this object.
    m_pDevice = tsr::openWaveDevice(m_format, this);
    if (m_pDevice == nullptr) {
        for (auto &buffer : m_buffers) {
            buffer.clear();
            buffer.shrink_to_fit();
        }
        return false;
    }
    m_pDevice->SetVolume(m_dwVolume);
    {
        std::lock_guard<std::mutex> refillGuard(m_refillLock);
        // Clears the stop left by a previous Stop so refills run again.
        m_bStopping = false;
    }
    m_bPaused = 0;
    // Both buffers start with the caller's sound rather than silence: sound that starts with
    // two buffers of silence comes that much behind the pictures it belongs to.
    {
        LUMETRA_WriteWaveCallBack write = nullptr;
        void *user = nullptr;
        {
            std::lock_guard<std::mutex> refillGuard(m_refillLock);
            write = m_pfnWrite;
            user = m_pWriteUser;
        }
        for (auto &buffer : m_buffers) {
            const int size = static_cast<int>(buffer.size());
            // The callback's result is clamped to 0..size and the rest set to silence, so a
            // callback with nothing yet gives two silent buffers.
            const int written =
                    write != nullptr
                            ? std::clamp(write(reinterpret_cast<char *>(buffer.data()), size, user),
                                         0, size)
                            : 0;
            std::memset(buffer.data() + written, silence, static_cast<std::size_t>(size - written));
        }
    }
    // Playing before the buffers go out: a fast device may give the first one back at once.
    m_playState = kPlaying;
    m_pDevice->Write(&m_headers[0]);
    m_pDevice->Write(&m_headers[1]);
    return true;
}

void CWaveOutPlayer::OnBufferDone(tsr::WaveBuffer *buffer)
{
    // Buffers returned while stopping or closed are not refilled, so they leave the rotation.
    if (m_playState == kPlaying) {
        Refill(buffer);
    }
}

void CWaveOutPlayer::OnDeviceClosed()
{
    {
        std::lock_guard<std::mutex> guard(m_closeLock);
        m_playState = kClosed;
    }
    m_closed.notify_all();
}

void CWaveOutPlayer::Refill(tsr::WaveBuffer *buffer)
{
    LUMETRA_WriteWaveCallBack write = nullptr;
    void *user = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_refillLock);
        if (m_bStopping) {
            return; // the buffer is not queued again
        }
        ++m_nRefillsRunning;
        write = m_pfnWrite;
        user = m_pWriteUser;
    }
    const BYTE silence = m_silence;
    char *data = reinterpret_cast<char *>(buffer->data);
    const int size = static_cast<int>(buffer->length);
    // While paused the callback is not called, so none of the caller's sound is consumed, and the
    // device plays silence.
    if (m_bPaused != 0) {
        std::memset(data, silence, static_cast<std::size_t>(size));
    } else {
        int written = write != nullptr ? write(data, size, user) : 0;
        if (written < 0) {
            written = 0;
        }
        if (written < size) {
            // The rest is silence, never the sound this buffer held before.
            std::memset(data + written, silence, static_cast<std::size_t>(size - written));
        }
    }
    // Queued while the refill still counts as running, so Stop's device reset comes after it.
    m_pDevice->Write(buffer);
    {
        std::lock_guard<std::mutex> guard(m_refillLock);
        --m_nRefillsRunning;
    }
    m_refillDone.notify_all();
}

void CWaveOutPlayer::Stop()
{
    std::lock_guard<std::mutex> guard(m_apiLock);
    if (m_playState != kPlaying) {
        return;
    }
    {
        std::unique_lock<std::mutex> refillGuard(m_refillLock);
        m_bStopping = true;
        // After this no new refill touches a buffer or the device; one that started before
        // m_bStopping was set finishes its Write first.
        m_refillDone.wait(refillGuard, [this] { return m_nRefillsRunning == 0; });
    }
    m_playState = kStopping;
    m_pDevice->Reset();
    m_pDevice->Close(); // reports the close, which makes the state closed
    {
        // A device that does not report its close within two seconds counts as closed.
        std::unique_lock<std::mutex> closeGuard(m_closeLock);
        m_closed.wait_for(closeGuard, std::chrono::seconds(2),
                          [this] { return m_playState == kClosed; });
    }
    // Set to closed even after a timeout, before the device and buffers are freed.
    m_playState = kClosed;
    m_pDevice.reset();
    for (auto &buffer : m_buffers) {
        buffer.clear();
        buffer.shrink_to_fit();
    }
}

void CWaveOutPlayer::Pause(int pause)
{
    // Read at each buffer's next refill; sound already queued still plays.
    m_bPaused = pause;
}

void CWaveOutPlayer::SetVolume(int volume)
{
    const int percent = volume < 0 ? 0 : (volume > 100 ? 100 : volume);
    // Maps 0..100 to 0..65535 and puts it in both 16-bit halves: 50 gives 32767, so 0x7FFF7FFF,
    // and 100 gives 0xFFFFFFFF.
    const DWORD level = static_cast<DWORD>(percent) * 65535 / 100;
    std::lock_guard<std::mutex> guard(m_apiLock);
    m_dwVolume = (level << 16) | level;
    if (m_pDevice != nullptr) {
        m_pDevice->SetVolume(m_dwVolume);
    }
}

void CWaveOutPlayer::Close()
{
    // Stop does nothing unless playing; the buffers are freed in any case.
    Stop();
    std::lock_guard<std::mutex> guard(m_apiLock);
    for (auto &buffer : m_buffers) {
        buffer.clear();
        buffer.shrink_to_fit();
    }
}
