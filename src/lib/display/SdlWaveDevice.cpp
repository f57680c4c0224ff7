#include "SdlWaveDevice.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace tsr {
namespace {

// SDL's audio set-up and tear-down are not safe from several threads at once; players open and
// close from the engine's channel threads.
std::mutex g_sdlLock;

// Up to 20 ms of sound per pull, as a power of two between 128 and 4096 frames: a buffer
// handed back in the middle of a pull leaves the device up to a pull's time after it was
// refilled, so short pulls keep the sound close to the pictures.
Uint16 framesPerPull(std::uint32_t sampleRate)
{
    Uint16 frames = 128;
    while (frames < 4096 && frames * 2u <= sampleRate / 50) {
        frames = static_cast<Uint16>(frames * 2);
    }
    return frames;
}

} // namespace

SdlWaveDevice::SdlWaveDevice(const WAVEFORMATEX &format, WaveDeviceSink *sink)
    : m_format(format)
    , m_sink(sink)
{}

std::unique_ptr<SdlWaveDevice> SdlWaveDevice::Open(const WAVEFORMATEX &format, WaveDeviceSink *sink)
{
    std::unique_ptr<SdlWaveDevice> device(new SdlWaveDevice(format, sink));
    std::lock_guard<std::mutex> guard(g_sdlLock);
    // The program ends on SIGTERM, SIGHUP and SIGINT through its own close: SDL's handlers would
    // turn those signals into quit events that nobody reads, and the program would no longer
    // end on them once sound had played.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.nSamplesPerSec);
    want.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.nChannels);
    want.samples = framesPerPull(format.nSamplesPerSec);
    want.callback = &SdlWaveDevice::Pull;
    want.userdata = device.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to what the hardware takes.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    device->m_device = id;
    SDL_PauseAudioDevice(id, 0);
    return device;
}

SdlWaveDevice::~SdlWaveDevice()
{
    Close();
}

void SdlWaveDevice::Write(WaveBuffer *buffer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(buffer);
}

void SdlWaveDevice::Reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.clear();
    m_offset = 0;
}

void SdlWaveDevice::Close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    {
        std::lock_guard<std::mutex> guard(g_sdlLock);
        SDL_CloseAudioDevice(m_device); // waits for a pull that is running
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    Reset();
    m_sink->OnDeviceClosed();
}

void SdlWaveDevice::SetVolume(DWORD level)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_level = level;
}

void SdlWaveDevice::Pull(void *self, std::uint8_t *stream, int size)
{
    static_cast<SdlWaveDevice *>(self)->Fill(stream, size);
}

void SdlWaveDevice::Fill(std::uint8_t *stream, int size)
{
    const BYTE silence = silenceByte(m_format);
    int filled = 0;
    DWORD level = 0xFFFFFFFF;
    while (filled < size) {
        WaveBuffer *done = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            level = m_level;
            if (m_queue.empty()) {
                break; // nothing queued: the rest plays silence
            }
            WaveBuffer *head = m_queue.front();
            const DWORD count =
                    std::min<DWORD>(head->length - m_offset, static_cast<DWORD>(size - filled));
            std::memcpy(stream + filled, head->data + m_offset, count);
            filled += static_cast<int>(count);
            m_offset += count;
            if (m_offset >= head->length) {
                m_queue.pop_front();
                m_offset = 0;
                done = head;
            }
        }
        if (done != nullptr) {
            m_sink->OnBufferDone(done); // may queue it again
        }
    }
    std::memset(stream + filled, silence, static_cast<std::size_t>(size - filled));
    applyVolume(stream, static_cast<std::size_t>(size), m_format, level);
}

} // namespace tsr
