// The sound against the play clock, in simulated time: a channel's audio queue of G.711 sound,
// silent but for a burst at each whole second, is pulled by its CWave through the display
// library's wave output into a device whose pace the test sets. Each burst that leaves the
// device is measured against the clock at that moment: after the start, seeks between key
// frames, a pause, a fast stretch back to the normal rate, a new group, and ten minutes on a
// device one per cent slow or fast. A device may hand its buffers back a little late, as a real
// one's callback does: the sound on pace is then never corrected, and off pace it is held close
// to where it sits on pace.

#include "CADECG711.h"
#include "CFrameQueue.h"
#include "CWave.h"
#include "ChannelLink.h"
#include "wave_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <deque>
#include <memory>
#include <random>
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

// A steady tone whose samples run through kToneCodes over and over: a sample played twice or
// left out breaks the run.
constexpr int kToneCodes = 80;

BYTE toneCode(std::int64_t sample)
{
    return static_cast<BYTE>(0x10 + sample % kToneCodes);
}

// The recording: 20 ms frames from begin; the first 1 + (s % 4) frames of second s are a loud
// square wave, so the length of a burst tells which second it belongs to (up to two seconds
// either way). Or the steady tone.
struct Marks {
    std::uint64_t begin = 0;
    bool tone = false;

    static int burstFrames(std::int64_t second) { return 1 + static_cast<int>(second % 4); }

    std::vector<BYTE> frame(std::uint64_t ts) const
    {
        const std::int64_t into = static_cast<std::int64_t>(ts - begin);
        const std::int64_t second = into / 1000000;
        std::vector<BYTE> bytes(kFrameBytes, kQuiet);
        if (tone) {
            const std::int64_t first = into / kFrameUs * kFrameBytes;
            for (int i = 0; i < kFrameBytes; ++i) {
                bytes[static_cast<std::size_t>(i)] = toneCode(first + i);
            }
            return bytes;
        }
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

// How a simulated device hands its buffers back: a real device takes each buffer latencyMs
// before it is heard, and its callback hands it back up to lateMs after it was taken (the
// scheduling of the callback's thread), at random. 0 and 0: each buffer comes back as its last
// byte is heard.
struct Handback {
    int latencyMs = 0;
    int lateMs = 0;
};

// A sound device paced by the test: it plays pace x the format's rate in simulated time and
// hands each buffer back as the Handback says.
class SimDevice : public tsr::WaveDevice {
public:
    SimDevice(tsr::WaveDeviceSink *sink, Handback handback)
        : m_sink(sink)
        , m_latency(static_cast<std::size_t>(handback.latencyMs * kRate / 1000))
        , m_lateSamples(handback.lateMs * kRate / 1000)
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
        ++m_taken;
        while (!m_handing.empty() && m_handing.front().first <= m_taken) {
            tsr::WaveBuffer *done = m_handing.front().second;
            m_handing.pop_front();
            m_sink->OnBufferDone(done);
        }
        std::int16_t sample = 0;
        if (!queue.empty()) {
            tsr::WaveBuffer *head = queue.front();
            sample = static_cast<std::int16_t>(head->data[offset] | (head->data[offset + 1] << 8));
            offset += 2;
            if (offset >= head->length) {
                queue.pop_front();
                offset = 0;
                const std::int64_t late = handedBackLate();
                if (late == 0 && m_latency == 0) {
                    m_sink->OnBufferDone(head);
                } else {
                    m_handing.emplace_back(m_taken + late, head);
                }
            }
        }
        // Heard m_latency samples after it was taken.
        m_heard.push_back(sample);
        if (m_heard.size() <= m_latency) {
            return 0;
        }
        const std::int16_t heard = m_heard.front();
        m_heard.pop_front();
        return heard;
    }

    std::deque<tsr::WaveBuffer *> queue;
    DWORD offset = 0;

private:
    // Mostly up to a fifth of the most, about a tenth on average; one buffer in fifty between
    // half the most and the most.
    std::int64_t handedBackLate()
    {
        if (m_lateSamples <= 0) {
            return 0;
        }
        if (std::uniform_int_distribution<int>(0, 49)(m_random) == 0) {
            return std::uniform_int_distribution<int>(m_lateSamples / 2, m_lateSamples)(m_random);
        }
        std::uniform_int_distribution<int> tenth(0, m_lateSamples / 10);
        return tenth(m_random) + tenth(m_random);
    }

    tsr::WaveDeviceSink *m_sink;
    std::size_t m_latency;
    int m_lateSamples;
    std::mt19937 m_random{67};
    std::int64_t m_taken = 0;
    std::deque<std::pair<std::int64_t, tsr::WaveBuffer *>> m_handing;
    std::deque<std::int16_t> m_heard;
};

struct Burst {
    std::int64_t offsetUs; // positive: the sound is late
    double atClockUs;
};

// One group playing: the channel's queue read ahead of the clock as the player thread does, the
// wave output on a simulated device, and the bursts heard.
class Group {
public:
    Group(std::uint64_t begin, double pace, Handback handback = {}, bool tone = false)
        : m_pace(pace)
    {
        marks.begin = begin;
        marks.tone = tone;
        channel.clockUs = static_cast<double>(begin);
        queue.Init(1000, 512000);
        tsr::setWaveDeviceFactory([this, handback](const WAVEFORMATEX &, tsr::WaveDeviceSink *sink) {
            auto device = std::make_unique<SimDevice>(sink, handback);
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
    // The tone: the places (ms of the clock) where a sample was played twice or left out.
    std::vector<std::int64_t> toneBreaks;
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
        if (marks.tone) {
            listenToTone(sample);
            return;
        }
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

    void listenToTone(std::int16_t sample)
    {
        if (m_toneAt.empty()) {
            for (int i = 0; i < kToneCodes; ++i) {
                const BYTE code = toneCode(i);
                std::int16_t value = 0;
                std::uint16_t count = 2;
                decoder.DecoderFrame(&code, 1, &value, &count);
                m_toneAt.push_back(value);
            }
        }
        const auto found = std::find(m_toneAt.begin(), m_toneAt.end(), sample);
        if (found == m_toneAt.end()) {
            m_lastTone = -1; // silence before the start
            return;
        }
        const auto at = static_cast<int>(found - m_toneAt.begin());
        if (m_lastTone >= 0 && at != (m_lastTone + 1) % kToneCodes) {
            toneBreaks.push_back(static_cast<std::int64_t>((channel.clockUs - marks.begin) / 1000));
        }
        m_lastTone = at;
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
    std::vector<std::int16_t> m_toneAt;
    int m_lastTone = -1;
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

// Where the sound sits against the clock: the median offset of the bursts after the first ten
// seconds.
std::int64_t medianOffsetUs(const Group &g)
{
    std::vector<std::int64_t> offsets;
    for (const Burst &b : g.bursts) {
        if (b.atClockUs - static_cast<double>(kBegin) >= 10e6) {
            offsets.push_back(b.offsetUs);
        }
    }
    if (offsets.empty()) {
        return INT64_MAX;
    }
    std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
    return offsets[offsets.size() / 2];
}

// A device that takes each buffer 1 ms before it is heard and hands it back up to 10 ms after
// that, mostly within 2 ms: each pull's view of the device is a millisecond or two off, now and
// then up to 9 ms.
constexpr Handback kJitteryDevice{1, 10};

TEST(SoundInStep, ASteadyToneOnADeviceOnPaceIsNeverCorrected)
{
    Group g(kBegin, 1.0, kJitteryDevice, true);
    g.run(60000);
    std::string places;
    for (std::size_t i = 0; i < std::min<std::size_t>(g.toneBreaks.size(), 20); ++i) {
        places += std::to_string(g.toneBreaks[i]) + " ";
    }
    EXPECT_TRUE(g.toneBreaks.empty())
            << g.toneBreaks.size() << " samples played twice or left out, at ms " << places;
}

TEST(SoundInStep, ADeviceOnePerCentOffPaceSitsCloseToOneOnPace)
{
    Group exact(kBegin, 1.0, kJitteryDevice);
    exact.run(60000);
    const std::int64_t onPace = medianOffsetUs(exact);
    ASSERT_LE(std::llabs(onPace), kToleranceUs) << describe(exact.bursts);
    for (const double pace : {0.99, 1.01}) {
        SCOPED_TRACE(pace);
        Group g(kBegin, pace, kJitteryDevice);
        g.run(60000);
        expectInStep(g, 0, 55, "a minute");
        EXPECT_LE(std::llabs(medianOffsetUs(g) - onPace), 10000)
                << "on pace " << onPace / 1000 << " ms; " << describe(g.bursts);
    }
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
