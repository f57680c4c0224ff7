// PCM output with two rotating buffers: whenever the device gives a played buffer back, it is
// refilled from the caller's write callback and queued again.
#pragma once

#include "lumetra.h"
#include "wave_device.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CWaveOutPlayer : private tsr::WaveDeviceSink {
public:
    // Play states.
    static constexpr int kPlaying = 0;
    static constexpr int kStopping = 1;
    static constexpr int kClosed = 2;
    // Bytes per buffer after construction, and the largest size taken (23 s of 48 kHz stereo).
    static constexpr int kDefaultBufferSize = 1280;
    static constexpr int kMaxBufferSize = 4 * 1024 * 1024;

    CWaveOutPlayer();
    virtual ~CWaveOutPlayer();

    CWaveOutPlayer(const CWaveOutPlayer &) = delete;
    CWaveOutPlayer &operator=(const CWaveOutPlayer &) = delete;

    // Used from the next Play. False (nothing stored) for a null format or a buffer size of 0,
    // below 0 or beyond kMaxBufferSize.
    bool SetWaveFormat(const WAVEFORMATEX *format, int bufferSize);
    void SetWriteCallBack(void *user, LUMETRA_WriteWaveCallBack callback);
    // True when playing afterwards (started now or already playing); false when the format
    // cannot be played or no device opened. A start fills both buffers from the write callback
    // (the first leaves the device at once, the second after it) before they are queued.
    bool Play();
    void Stop();
    void Pause(int pause);
    // 0..100; larger values are taken as 100. Kept for the next device while none is open.
    void SetVolume(int volume);
    void Close();

    int PlayState() const { return m_playState; }

private:
    void OnBufferDone(tsr::WaveBuffer *buffer) override;
    void OnDeviceClosed() override;
    void Refill(tsr::WaveBuffer *buffer);

    // Serialises Play, Stop, SetVolume and Close (callers on several threads).
    std::mutex m_apiLock;
    // Guarded by m_apiLock:
    std::unique_ptr<tsr::WaveDevice> m_pDevice;
    std::vector<BYTE> m_buffers[2];
    tsr::WaveBuffer m_headers[2];
    WAVEFORMATEX m_format{};
    int m_nBufferSize = kDefaultBufferSize;
    DWORD m_dwVolume = 0xFFFFFFFF;

    std::atomic<int> m_playState{kClosed};
    std::atomic<int> m_bPaused{0};
    std::atomic<BYTE> m_silence{0};

    // Keeps Stop from freeing a buffer a refill is filling: a refill starts only while no stop is
    // asked for, and Stop waits until the running refills are done.
    std::mutex m_refillLock;
    std::condition_variable m_refillDone;
    // Guarded by m_refillLock:
    int m_nRefillsRunning = 0;
    bool m_bStopping = false;
    LUMETRA_WriteWaveCallBack m_pfnWrite = nullptr;
    void *m_pWriteUser = nullptr;

    std::mutex m_closeLock;
    std::condition_variable m_closed;
};
