// A sound device without sound: its own thread takes the written buffers in order at the
// format's byte rate, optionally appending them to a WAV file, and reports each one back.
#pragma once

#include "wave_device.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tsr {

class NullWaveDevice : public WaveDevice {
public:
    // wavPath empty: no file. A file that cannot be created is left out (the device still runs).
    NullWaveDevice(const WAVEFORMATEX &format, WaveDeviceSink *sink, std::string wavPath);
    ~NullWaveDevice() override;

    void Write(WaveBuffer *buffer) override;
    void Reset() override;
    void Close() override;
    void SetVolume(DWORD level) override;

private:
    void Run();
    void OpenWav();
    void AppendWav(const BYTE *data, std::size_t size);
    void FinishWav();

    const WAVEFORMATEX m_format;
    const std::uint32_t m_byteRate;
    WaveDeviceSink *const m_sink;
    const std::string m_wavPath;

    std::mutex m_lock;
    std::condition_variable m_changed;
    // Guarded by m_lock:
    std::deque<WaveBuffer *> m_queue;
    bool m_closing = false;
    bool m_closed = false;
    std::uint64_t m_resets = 0;
    DWORD m_level = 0xFFFFFFFF;

    // Device thread only (and Close after the join):
    std::FILE *m_wav = nullptr;
    std::uint64_t m_wavBytes = 0;
    std::vector<BYTE> m_scratch;

    std::thread m_thread;
};

} // namespace tsr
