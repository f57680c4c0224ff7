// The sound output's device interface: the subset of wave-out the player needs. A device plays
// the buffers written to it in order and reports each one back when it has been played, on the
// device's own thread.
#pragma once

#include "winport.h"

#include <functional>
#include <memory>
#include <string>

namespace tsr {

struct WaveBuffer {
    BYTE *data = nullptr;
    DWORD length = 0; // bytes
    int index = 0;    // the player's slot
};

class WaveDeviceSink {
public:
    // A written buffer has been played; on the device's thread. The sink may write it again.
    virtual void OnBufferDone(WaveBuffer *buffer) = 0;
    // The device has closed; no further call follows.
    virtual void OnDeviceClosed() = 0;

protected:
    ~WaveDeviceSink() = default;
};

class WaveDevice {
public:
    virtual ~WaveDevice() = default;

    // Queues the buffer after those already queued; it stays the caller's and must live until
    // it is reported back or the device was reset.
    virtual void Write(WaveBuffer *buffer) = 0;
    // Stops playing and forgets every queued buffer without reporting it.
    virtual void Reset() = 0;
    // Ends the device's thread (waiting for a report that is running), then reports the close.
    virtual void Close() = 0;
    // Left level in the low 16 bits, right in the high 16 bits; 0xFFFF is full.
    virtual void SetVolume(DWORD level) = 0;
};

// PCM that the devices play: 8 or 16 bits, 1 to 8 channels, a sample rate up to 384 kHz and a
// block alignment that matches.
bool isPlayableFormat(const WAVEFORMATEX &format);
// Bytes per second of a playable format.
std::uint32_t byteRate(const WAVEFORMATEX &format);
// The format's silence: 0x80 for 8-bit samples, 0 otherwise.
BYTE silenceByte(const WAVEFORMATEX &format);
// Scales interleaved samples in place by the left and right levels (16-bit fractions).
void applyVolume(BYTE *data, std::size_t sizeBytes, const WAVEFORMATEX &format, DWORD level);

using WaveDeviceFactory =
        std::function<std::unique_ptr<WaveDevice>(const WAVEFORMATEX &, WaveDeviceSink *)>;

// Opens a device for a playable format: the null device when TESSARO_AUDIO is "null", else the
// system's sound device through SDL, falling back to the null device when that does not open.
// The null device writes a WAV file when TESSARO_AUDIO_WAV names one ("%d" in the name becomes
// a number per device). Null only for a format no device plays.
std::unique_ptr<WaveDevice> openWaveDevice(const WAVEFORMATEX &format, WaveDeviceSink *sink);
// Replaces how devices are opened (tests); an empty factory restores the default.
void setWaveDeviceFactory(WaveDeviceFactory factory);

} // namespace tsr
