// The system's sound device through SDL2: SDL's audio thread pulls the written buffers in order.
#pragma once

#include "wave_device.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace tsr {

class SdlWaveDevice : public WaveDevice {
public:
    // Null when SDL has no device that plays the format.
    static std::unique_ptr<SdlWaveDevice> Open(const WAVEFORMATEX &format, WaveDeviceSink *sink);
    ~SdlWaveDevice() override;

    void Write(WaveBuffer *buffer) override;
    void Reset() override;
    void Close() override;
    void SetVolume(DWORD level) override;

private:
    SdlWaveDevice(const WAVEFORMATEX &format, WaveDeviceSink *sink);
    static void Pull(void *self, std::uint8_t *stream, int size);
    void Fill(std::uint8_t *stream, int size);

    const WAVEFORMATEX m_format;
    WaveDeviceSink *const m_sink;
    std::uint32_t m_device = 0; // SDL_AudioDeviceID
    bool m_closed = false;

    std::mutex m_lock;
    // Guarded by m_lock:
    std::deque<WaveBuffer *> m_queue;
    DWORD m_offset = 0; // bytes of the first queued buffer already played
    DWORD m_level = 0xFFFFFFFF;
};

} // namespace tsr
