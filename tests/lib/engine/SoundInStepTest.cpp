// The sound against the play clock, in simulated time: a channel's audio queue of G.711 sound,
// silent but for a burst at each whole second, is pulled by its CWave through the display
// library's wave output into a device whose pace the test sets. Each burst that leaves the
// device is measured against the clock at that moment: after the start, seeks between key
// frames, a pause, a fast stretch back to the normal rate, a new group, and ten minutes on a
// device one per cent slow or fast.

#include "CADECG711.h"
#include "CFrameQueue.h"
#include "CWave.h"
#include "ChannelLink.h"
#include "wave_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 8000;        // samples a second, 16-bit mono after decoding
constexpr int kBufferBytes = 2000; // each of the output's two buffers: 125 ms
constexpr std::int64_t kFrameUs = 20000;
constexpr int kFrameBytes = kRate / 50; // one G.711 byte a sample
constexpr std::int64_t kKeyEveryUs = 2000000;
constexpr std::int64_t kReadAheadUs = 400000; // what the channel reads ahead of the clock
constexpr std::int64_t kToleranceUs = 40000;
constexpr BYTE kQuiet = 0xFF; // u-law zero

// The recording: 20 ms frames from begin; the first 1 + (s % 4) frames of second s are a loud
// square wave, so the length of a burst tells which second it belongs to (up to two seconds
// either way).
struct Marks {
    std::uint64_t begin = 0;

    static int burstFrames(std::int64_t second) { return 1 + static_cast<int>(second % 4); }

    std::vector<BYTE> frame(std::uint64_t ts) const
    {
        const std::int64_t into = static_cast<std::int64_t>(ts - begin);
        const std::int64_t second = into / 1000000;
        std::vector<BYTE> bytes(kFrameBytes, kQuiet);
        if ((into % 1000000) / kFrameUs < burstFrames(second)) {
            for (int i = 0; i < kFrameBytes; ++i) {
                bytes[static_cast<std::size_t>(i)] = (i / 8) % 2 == 0 ? 0x80 : 0x00; // +-32124
            }
        }
        return bytes;
    }
};

// The handle's clock, moved by the test.
class SimChannel : public tsr::ChannelLink {
public:
    void postInitDraw() override {}

    int audioType() const override { return 5; }

    void adoptAudioDecoder(CADEC *) override {}

    bool soundClock(std::uint64_t *clock) const override
    {
        if (speed != 1) {
            return false;
        }
        *clock = static_cast<std::uint64_t>(clockUs);
        return true;
    }

    double clockUs = 0;
    int speed = 1; // 0 stands (paused), 2 fast
};

// A sound device paced by the test: it plays pace x the format's rate in simulated time and
// hands each buffer back when its last byte has left.
class SimDevice : public tsr::WaveDevice {
public:
    explicit SimDevice(tsr::WaveDeviceSink *sink)
        : m_sink(sink)
    {}

    void Write(tsr::WaveBuffer *buffer) override { queue.push_back(buffer); }

    void Reset() override
    {
        queue.clear();
        offset = 0;
    }

    void Close() override { m_sink->OnDeviceClosed(); }

    void SetVolume(DWORD) override {}

    // The next sample that leaves (silence when nothing is queued).
    std::int16_t next()
    {
        if (queue.empty()) {
            return 0;
        }
        tsr::WaveBuffer *head = queue.front();
        const auto sample =
                static_cast<std::int16_t>(head->data[offset] | (head->data[offset + 1] << 8));
        offset += 2;
        if (offset >= head->length) {
            queue.pop_front();
            offset = 0;
            m_sink->OnBufferDone(head);
        }
        return sample;
    }

    std::deque<tsr::WaveBuffer *> queue;
    DWORD offset = 0;

private:
    tsr::WaveDeviceSink *m_sink;
};

struct Burst {
    std::int64_t offsetUs; // positive: the sound is late
    double atClockUs;
};

// One group playing: the channel's queue read ahead of the clock as the player thread does, the
// wave output on a simulated device, and the bursts heard.
class Group {
public:
    Group(std::uint64_t begin, double pace)
        : m_pace(pace)
    {
        marks.begin = begin;
        channel.clockUs = static_cast<double>(begin);
        queue.Init(1000, 512000);
        tsr::setWaveDeviceFactory([this](const WAVEFORMATEX &, tsr::WaveDeviceSink *sink) {
            auto device = std::make_unique<SimDevice>(sink);
            device_ = device.get();
            return device;
        });
        wave = std::make_unique<CWave>(&channel);
        const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0};
        wave->SetFormat(&format, kBufferBytes);
        wave->Connect(&queue, &decoder);
        m_nextTs = begin;
        read();
        wave->Play();
    }

    ~Group()
    {
        wave.reset();
        tsr::setWaveDeviceFactory({});
    }

    // Lets ms of simulated time pass, one millisecond at a time.
    void run(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            m_nowUs += 1000;
            channel.clockUs += 1000.0 * channel.speed;
            read();
            m_owed += m_pace * kRate / 1000.0;
            while (m_owed >= 1) {
                m_owed -= 1;
                const std::int16_t sample = device_ != nullptr && playing ? device_->next() : 0;
                listen(sample);
            }
        }
    }

    // A seek as the channel makes it: the queues emptied, reading again from the key frame at or
    // before ts, the clock placed at ts, then the output started again.
    void seek(std::uint64_t ts)
    {
        queue.Clear();
        wave->Restart();
        m_nextTs = marks.begin + (ts - marks.begin) / kKeyEveryUs * kKeyEveryUs;
        channel.clockUs = static_cast<double>(ts);
        read();
        wave->Stop();
        wave->Play();
    }

    void pause(bool on)
    {
        channel.speed = on ? 0 : 1;
        wave->Pause(on ? 1 : 0);
    }

    // Another rate than the normal one stops the sound; back at the normal rate the sound read
    // meanwhile is dropped up to the clock and the output starts again.
    void fast(bool on)
    {
        channel.speed = on ? 2 : 1;
        if (on) {
            wave->Stop();
            playing = false;
            return;
        }
        queue.DropUntil(static_cast<std::int64_t>(channel.clockUs));
        playing = true;
        wave->Play();
    }

    std::vector<Burst> bursts;
    bool playing = true;
    SimChannel channel;
    std::unique_ptr<CWave> wave;

private:
    void read()
    {
        while (static_cast<double>(m_nextTs) < channel.clockUs + kReadAheadUs) {
            const std::vector<BYTE> bytes = marks.frame(m_nextTs);
            FRAME_DESC desc{};
            desc.nType = 2;
            desc.nLength = kFrameBytes;
            desc.dwTsLow = static_cast<std::uint32_t>(m_nextTs);
            desc.dwTsHigh = static_cast<std::uint32_t>(m_nextTs >> 32);
            if (queue.WriteFrame(&desc, bytes.data()) == 0) {
                queue.TrimTo(50); // nobody pulls: only the newest are kept
                queue.WriteFrame(&desc, bytes.data());
            }
            m_nextTs += kFrameUs;
        }
    }

    // Finds the bursts in what leaves the device: loud after at least 100 ms of quiet, ended by
    // 20 ms of quiet.
    void listen(std::int16_t sample)
    {
        const bool loud = std::abs(sample) > 16000;
        if (m_burstSamples == 0) {
            if (loud && m_quietSamples >= kRate / 10) {
                m_burstSamples = 1;
                m_burstStartClock = channel.clockUs;
                m_burstLoud = 1;
            }
        } else {
            ++m_burstSamples;
            m_burstLoud += loud ? 1 : 0;
            if (m_quietSamples >= kRate / 50) {
                finishBurst();
            }
        }
        m_quietSamples = loud ? 0 : m_quietSamples + 1;
    }

    void finishBurst()
    {
        const int frames = static_cast<int>(std::lround(m_burstLoud / double(kFrameBytes)));
        m_burstSamples = 0;
        if (channel.speed != 1 || frames < 1 || frames > 4) {
            return; // not heard at the normal rate, or cut (a seek into the middle of it)
        }
        // The second of that length nearest the clock.
        const double into = (m_burstStartClock - static_cast<double>(marks.begin)) / 1e6;
        auto second = static_cast<std::int64_t>(std::floor(into + 2));
        while (Marks::burstFrames(second) != frames) {
            --second;
        }
        const double burstTs = static_cast<double>(marks.begin) + static_cast<double>(second) * 1e6;
        bursts.push_back(
                {static_cast<std::int64_t>(m_burstStartClock - burstTs), m_burstStartClock});
    }

    Marks marks;
    CFrameQueue queue;
    CADECG711 decoder{5, 3};
    SimDevice *device_ = nullptr;
    double m_pace;
    double m_owed = 0;
    std::uint64_t m_nowUs = 0;
    std::uint64_t m_nextTs = 0;
    int m_quietSamples = kRate; // quiet before the start
    int m_burstSamples = 0;
    int m_burstLoud = 0;
    double m_burstStartClock = 0;
};

constexpr std::uint64_t kBegin = 1420797600ull * 1000000; // a recorder's stamps

std::string describe(const std::vector<Burst> &bursts)
{
    std::string text;
    for (const Burst &b : bursts) {
        text += std::to_string(b.offsetUs / 1000) + " ms at " +
                std::to_string(static_cast<std::int64_t>((b.atClockUs - kBegin) / 1000)) + "; ";
    }
    return text;
}

// Every burst heard from index from on is within the tolerance; at least `least` of them.
void expectInStep(const Group &g, std::size_t from, std::size_t least, const char *what)
{
    SCOPED_TRACE(what);
    ASSERT_GE(g.bursts.size(), from + least) << describe(g.bursts);
    for (std::size_t i = from; i < g.bursts.size(); ++i) {
        EXPECT_LE(std::llabs(g.bursts[i].offsetUs), kToleranceUs) << describe(g.bursts);
    }
}

TEST(SoundInStep, FromTheStartAndAfterSeeksPauseAndFastPlay)
{
    Group g(kBegin, 1.0);
    // The first burst is the one at the start itself.
    g.run(3500);
    expectInStep(g, 0, 3, "start");

    // Seeks between key frames, forwards and back.
    for (const std::uint64_t intoUs : {5240000ull, 9620000ull, 13910000ull, 4090000ull}) {
        const std::size_t heard = g.bursts.size();
        g.seek(kBegin + intoUs);
        g.run(3000);
        expectInStep(g, heard, 2, ("seek to " + std::to_string(intoUs / 1000) + " ms").c_str());
    }

    std::size_t heard = g.bursts.size();
    g.pause(true);
    g.run(15400);
    g.pause(false);
    g.run(3000);
    expectInStep(g, heard, 2, "pause and play");

    heard = g.bursts.size();
    g.fast(true);
    g.run(6000);
    g.fast(false);
    g.run(3000);
    expectInStep(g, heard, 2, "2X then 1X");
}

TEST(SoundInStep, TheNextGroupStartsInStep)
{
    {
        Group first(kBegin, 1.0);
        first.run(2500);
        expectInStep(first, 0, 2, "first group");
    }
    Group next(kBegin + 600000000, 1.0);
    next.run(2500);
    expectInStep(next, 0, 2, "next group");
}

TEST(SoundInStep, TenMinutesOnADeviceOnePerCentOffPace)
{
    for (const double pace : {0.99, 1.01}) {
        SCOPED_TRACE(pace);
        Group g(kBegin, pace);
        g.run(600000);
        expectInStep(g, 0, 590, "ten minutes");
    }
}

} // namespace
