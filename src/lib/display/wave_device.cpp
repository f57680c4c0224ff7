/*
 * Opens the audio output for a player. openWaveDevice refuses a null sink and any format that is
 * not 8- or 16-bit PCM with 1–8 channels, 1–384000 Hz and a matching block align. It then uses the
 * factory set last, or else the default. The default tries SDL unless TESSARO_AUDIO is "null", and
 * otherwise falls back to a null device given a path built from TESSARO_AUDIO_WAV. The helpers
 * compute byte rate, silence and in-place volume for these formats.
 */
#include "wave_device.h"

#include "NullWaveDevice.h"
#include "SdlWaveDevice.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tsr {
namespace {

std::mutex g_factoryLock;
WaveDeviceFactory g_factory; // guarded by g_factoryLock
// Numbers null devices from 1 in the order they are opened.
std::atomic<int> g_nullDevices{0};

// The WAV file of the next null device: TESSARO_AUDIO_WAV with "%d" replaced by its number.
std::string nextWavPath()
{
    const char *pattern = std::getenv("TESSARO_AUDIO_WAV");
    // Incremented even without a pattern, so numbers count every null device. With "out%d.wav",
    // the third null device writes "out3.wav". Only the first "%d" is replaced.
    const int number = ++g_nullDevices;
    if (pattern == nullptr || *pattern == '\0') {
        return {};
    }
    std::string path = pattern;
    const std::size_t at = path.find("%d");
    if (at != std::string::npos) {
        path.replace(at, 2, std::to_string(number));
    }
    return path;
}

std::unique_ptr<WaveDevice> openDefault(const WAVEFORMATEX &format, WaveDeviceSink *sink)
{
    const char *choice = std::getenv("TESSARO_AUDIO");
    if (choice == nullptr || std::strcmp(choice, "null") != 0) {
        // A failed SDL open falls through to the null device, so the default never returns null.
        if (auto device = SdlWaveDevice::Open(format, sink)) {
            return device;
        }
    }
    return std::make_unique<NullWaveDevice>(format, sink, nextWavPath());
}

} // namespace

bool isPlayableFormat(const WAVEFORMATEX &format)
{
    // Example: 2 channels of 16 bits need nBlockAlign 4, and anything else is refused.
    return format.wFormatTag == WAVE_FORMAT_PCM && format.nChannels >= 1 && format.nChannels <= 8 &&
           (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) &&
           format.nSamplesPerSec >= 1 && format.nSamplesPerSec <= 384000 &&
           format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8;
}

std::uint32_t byteRate(const WAVEFORMATEX &format)
{
    // Example: 44100 Hz with block align 4 gives 176400 bytes a second.
    return format.nSamplesPerSec * format.nBlockAlign;
}

BYTE silenceByte(const WAVEFORMATEX &format)
{
    // 8-bit PCM is unsigned with its midpoint at 0x80; 16-bit is signed with its midpoint at 0.
    return format.wBitsPerSample == 8 ? 0x80 : 0x00;
}

void applyVolume(BYTE *data, std::size_t sizeBytes, const WAVEFORMATEX &format, DWORD level)
{
    // All ones means full volume in both halves and leaves the data untouched. The low 16 bits
    // scale channel 0 and the high 16 bits scale the others.
    if (level == 0xFFFFFFFF || format.nBlockAlign == 0) {
        return;
    }
    const std::uint32_t levels[2] = {level & 0xFFFF, level >> 16};
    const int channels = format.nChannels;
    if (format.wBitsPerSample == 16) {
        // A trailing odd byte is left as it is. The channel is the sample index modulo the channel
        // count.
        for (std::size_t i = 0; i + 1 < sizeBytes; i += 2) {
            const int channel = static_cast<int>((i / 2) % static_cast<std::size_t>(channels));
            // Channels past the second take the right level, as the device's stereo pair does.
            const std::uint32_t gain = levels[channel == 0 ? 0 : 1];
            const auto sample = static_cast<std::int16_t>(data[i] | (data[i + 1] << 8));
            const auto scaled =
                    static_cast<std::int16_t>(sample * static_cast<std::int32_t>(gain) / 0xFFFF);
            data[i] = static_cast<BYTE>(scaled & 0xFF);
            data[i + 1] = static_cast<BYTE>((scaled >> 8) & 0xFF);
        }
    } else {
        for (std::size_t i = 0; i < sizeBytes; ++i) {
            const int channel = static_cast<int>(i % static_cast<std::size_t>(channels));
            const std::uint32_t gain = levels[channel == 0 ? 0 : 1];
            const int centred = data[i] - 0x80;
            // Scales around the midpoint. Example: byte 0xC0 (64 above centre) at gain 0x8000
            // becomes 0x80 + 32 = 0xA0.
            data[i] = static_cast<BYTE>(0x80 + centred * static_cast<std::int32_t>(gain) / 0xFFFF);
        }
    }
}

std::unique_ptr<WaveDevice> openWaveDevice(const WAVEFORMATEX &format, WaveDeviceSink *sink)
{
    if (!isPlayableFormat(format) || sink == nullptr) {
        return nullptr;
    }
    WaveDeviceFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_factoryLock);
        // The factory is copied under the lock and called after releasing it, so a slow or
        // re-entrant factory never runs while g_factoryLock is held.
        factory = g_factory;
    }
    return factory ? factory(format, sink) : openDefault(format, sink);
}

void setWaveDeviceFactory(WaveDeviceFactory factory)
{
    std::lock_guard<std::mutex> guard(g_factoryLock);
    // An empty factory brings back the default SDL-or-null choice.
    g_factory = std::move(factory);
}

} // namespace tsr
