/*
 * Plays buffers without sound. The constructor opens an optional WAV file and starts a thread
 * whose Run loop takes queued buffers in order. For each one it waits until the buffer's end would
 * have been heard at the format's byte rate, writes a volume-scaled copy to the file if one is
 * open, and reports the buffer to the sink. Write, Reset, Close and SetVolume share the queue,
 * flags and level under m_lock and wake the thread through m_changed. Close takes effect once: it
 * joins the thread, then rewrites the WAV header with the final length.
 */
#include "NullWaveDevice.h"

#include "runtime_helpers.h"
#include "winport.h"

#include <cstdio>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

namespace tsr {
namespace {

// Little-endian; bits above the low 16 are dropped.
void putLe16(BYTE *out, unsigned value)
{
    out[0] = static_cast<BYTE>(value);
    out[1] = static_cast<BYTE>(value >> 8);
}

void putLe32(BYTE *out, std::uint32_t value)
{
    putLe16(out, value & 0xFFFF);
    putLe16(out + 2, value >> 16);
}

// The canonical 44-byte header of a PCM WAV file with dataBytes of samples.
void wavHeader(BYTE *out, const WAVEFORMATEX &format, std::uint32_t dataBytes)
{
    std::memcpy(out, "RIFF", 4);
    putLe32(out + 4, 36 + dataBytes);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    putLe32(out + 16, 16);
    putLe16(out + 20, WAVE_FORMAT_PCM);
    putLe16(out + 22, format.nChannels);
    putLe32(out + 24, format.nSamplesPerSec);
    putLe32(out + 28, byteRate(format));
    putLe16(out + 32, format.nBlockAlign);
    putLe16(out + 34, format.wBitsPerSample);
    std::memcpy(out + 36, "data", 4);
    putLe32(out + 40, dataBytes);
}

// The largest data size whose RIFF size field, 36 + data, still fits 32 bits.
constexpr std::uint64_t kMaxWavData = 0xFFFFFFFFull - 36;

} // namespace

NullWaveDevice::NullWaveDevice(const WAVEFORMATEX &format, WaveDeviceSink *sink,
                               std::string wavPath)
    : m_format(format)
    , m_byteRate(byteRate(format))
    , m_sink(sink)
    , m_wavPath(std::move(wavPath))
{
    // Opened before the thread starts, so Run sees the final m_wav.
    OpenWav();
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "wave-null");
        Run();
    });
}

NullWaveDevice::~NullWaveDevice()
{
    Close();
}

void NullWaveDevice::Write(WaveBuffer *buffer)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Once closing, a buffer is neither queued nor reported to the sink.
        if (m_closing) {
            return;
        }
        m_queue.push_back(buffer);
    }
    m_changed.notify_all();
}

void NullWaveDevice::Reset()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Queued buffers are dropped unreported. The new reset count ends Run's wait on its front
        // buffer and restarts the clock.
        m_queue.clear();
        ++m_resets;
    }
    m_changed.notify_all();
}

void NullWaveDevice::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Makes a second call, such as the destructor's after an explicit Close, do nothing.
        if (m_closed) {
            return;
        }
        m_closed = true;
        m_closing = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Only after the join, since the device thread writes m_wav until then.
    FinishWav();
    m_sink->OnDeviceClosed();
}

void NullWaveDevice::SetVolume(DWORD level)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_level = level;
}

void NullWaveDevice::Run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_lock);
    Clock::time_point start;
    std::uint64_t playedBytes = 0;
    bool playing = false;
    while (!m_closing) {
        if (m_queue.empty()) {
            // Nothing to play: the clock starts again with the next buffer.
            playing = false;
            m_changed.wait(lock, [this] { return m_closing || !m_queue.empty(); });
            continue;
        }
        if (!playing) {
            start = Clock::now();
            playedBytes = 0;
            playing = true;
        }
        WaveBuffer *buffer = m_queue.front();
        const std::uint64_t resets = m_resets;
        // Due times count from one start over all bytes played, so they never drift. Example: at
        // 176400 bytes/s, buffers of 17640 bytes fall due 0.1 s, 0.2 s, … after start.
        playedBytes += buffer->length;
        // Splitting off whole seconds keeps rest * 1e9 in range, since rest < m_byteRate.
        const std::uint64_t seconds = playedBytes / m_byteRate;
        const std::uint64_t rest = playedBytes % m_byteRate;
        const auto due = start + std::chrono::seconds(seconds) +
                         std::chrono::nanoseconds(rest * 1'000'000'000ull / m_byteRate);
        // Only close or reset end the wait early; a new Write does not.
        m_changed.wait_until(lock, due, [&] { return m_closing || m_resets != resets; });
        if (m_closing) {
            break;
        }
        if (m_resets != resets) {
            playing = false;
            continue;
        }
        m_queue.pop_front();
        const DWORD level = m_level;
        // Unlocked for the file write and the sink call, so Write and the other methods don't
        // block meanwhile.
        lock.unlock();
        // The buffer stays valid until it is reported: its owner frees it only after Close.
        if (m_wav != nullptr) {
            // Scaling a copy leaves the reported buffer's samples untouched.
            m_scratch.assign(buffer->data, buffer->data + buffer->length);
            applyVolume(m_scratch.data(), m_scratch.size(), m_format, level);
            AppendWav(m_scratch.data(), m_scratch.size());
        }
        m_sink->OnBufferDone(buffer);
        lock.lock();
    }
}

void NullWaveDevice::OpenWav()
{
    if (m_wavPath.empty()) {
        return;
    }
    const int fd = OpenFileForWriting(m_wavPath.c_str(), WRITE_FILE_REPLACE, 0666);
    m_wav = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    // fdopen failed, so the descriptor is still ours to close.
    if (m_wav == nullptr && fd >= 0) {
        ::close(fd);
    }
    if (m_wav == nullptr) {
        DebugPrint("null sound device: cannot create %s", m_wavPath.c_str());
        return;
    }
    BYTE header[44];
    // Length 0 for now; FinishWav writes the real length on Close.
    wavHeader(header, m_format, 0);
    if (std::fwrite(header, 1, sizeof header, m_wav) != sizeof header) {
        std::fclose(m_wav);
        m_wav = nullptr;
    }
}

void NullWaveDevice::AppendWav(const BYTE *data, std::size_t size)
{
    // A buffer that would pass the limit is skipped whole.
    if (m_wav == nullptr || m_wavBytes + size > kMaxWavData) {
        return; // a WAV file holds at most 4 GiB; the rest plays without being written
    }
    if (std::fwrite(data, 1, size, m_wav) == size) {
        m_wavBytes += size;
    }
}

void NullWaveDevice::FinishWav()
{
    if (m_wav == nullptr) {
        return;
    }
    BYTE header[44];
    // m_wavBytes never exceeds kMaxWavData, so it fits 32 bits.
    wavHeader(header, m_format, static_cast<std::uint32_t>(m_wavBytes));
    if (std::fseek(m_wav, 0, SEEK_SET) == 0) {
        std::fwrite(header, 1, sizeof header, m_wav);
    }
    std::fclose(m_wav);
    m_wav = nullptr;
}

} // namespace tsr
