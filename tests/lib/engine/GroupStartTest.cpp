// How a group starts, in simulated time: recordings with a mark at every picture (a numbered
// picture and a burst of sound whose length tells the mark) are played by the playback handle
// as the play area plays them (opened, played, its sound switched on), with the handle's clock
// on a simulated tick and the sound on a device that plays in that time. Every mark of the
// group's start must be on the screen for its time and leave the sound device with it: at the
// first start, after the next and the previous group were chosen while one played, and when a
// group ran to its end and the next followed; and after a seek, sound and pictures agree.

#include "CLogWriter.h"
#include "CMulPlay.h"
#include "CPlayer.h"
#include "CQuillonMgr.h"
#include "H264Generator.h"
#include "OmbraRecordingWriter.h"
#include "TempDir.h"
#include "playback_support.h"
#include "wave_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
using namespace std::chrono_literals;

constexpr int kChannels = 2;
constexpr int kFrames = 50; // two seconds a group
constexpr std::int64_t kFrameUs = 40000;
constexpr int kRate = 8000; // the recorders' G.711: 8000 samples a second
constexpr int kChunkSamples = kRate * 40 / 1000;
constexpr std::int64_t kLeadUs = CPlayer::kDueWithinUs;
// The marks judged after a start: the first 300 ms and a little more.
constexpr int kStartMarks = 10;
// Sound and pictures within this of their time; a picture on the screen at least this long.
constexpr std::int64_t kToleranceUs = 5000;
constexpr std::int64_t kShownAtLeastUs = 30000;

// The number drawn into picture i of channel c of group g.
int pictureNumber(int g, int c, int i)
{
    return (g * kChannels + c) * 100 + i;
}

// The burst at the start of sound chunk i lasts (1 + i % 4) ms; a quiet tone fills the rest, so
// that a gap of silence shows.
std::vector<std::uint8_t> soundChunk(int i)
{
    std::vector<std::uint8_t> bytes(kChunkSamples);
    const int loud = (1 + i % 4) * kRate / 1000;
    for (int s = 0; s < kChunkSamples; ++s) {
        const bool high = (s / 4) % 2 == 0;
        if (s < loud) {
            bytes[static_cast<std::size_t>(s)] = high ? 0x80 : 0x00; // about +-32000
        } else {
            bytes[static_cast<std::size_t>(s)] = high ? 0xE0 : 0x60; // a few hundred
        }
    }
    return bytes;
}

// A sound device in simulated time: the test takes its samples one by one; each buffer is
// handed back as its last sample leaves.
class SimDevice : public tsr::WaveDevice {
public:
    explicit SimDevice(tsr::WaveDeviceSink *sink)
        : m_sink(sink)
    {}

    void Write(tsr::WaveBuffer *buffer) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(buffer);
    }

    void Reset() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.clear();
        m_offset = 0;
    }

    void Close() override { m_sink->OnDeviceClosed(); }

    void SetVolume(DWORD) override {}

    // The next sample that leaves; 0 when nothing is queued.
    std::int16_t next()
    {
        tsr::WaveBuffer *done = nullptr;
        std::int16_t sample = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_queue.empty()) {
                return 0;
            }
            tsr::WaveBuffer *head = m_queue.front();
            sample = static_cast<std::int16_t>(head->data[m_offset] |
                                               (head->data[m_offset + 1] << 8));
            m_offset += 2;
            if (m_offset >= head->length) {
                m_queue.pop_front();
                m_offset = 0;
                done = head;
            }
        }
        if (done != nullptr) {
            m_sink->OnBufferDone(done);
        }
        return sample;
    }

private:
    tsr::WaveDeviceSink *m_sink;
    std::mutex m_lock;
    std::deque<tsr::WaveBuffer *> m_queue;
    DWORD m_offset = 0;
};

// The device the wave output opened last, while it is open.
struct DeviceSlot {
    std::mutex lock;
    SimDevice *device = nullptr;
};

DeviceSlot g_device;

class OpenedDevice : public SimDevice {
public:
    using SimDevice::SimDevice;

    ~OpenedDevice() override
    {
        std::lock_guard<std::mutex> guard(g_device.lock);
        if (g_device.device == this) {
            g_device.device = nullptr;
        }
    }
};

int STDCALL noteEnd(int, void *user)
{
    static_cast<std::atomic<bool> *>(user)->store(true);
    return 0;
}

// What was seen and heard of one start, in time stamps of the group (us from its begin) at the
// clock plus the pictures' lead: where the screen and the sound stand.
struct Start {
    std::string what;
    std::int64_t fromUs = 0; // the first mark judged
    // Per channel, each picture index with the time it came on the screen.
    std::vector<std::vector<std::pair<int, std::int64_t>>> pictures;
    // Each burst heard: its mark and the time its first sample left.
    std::vector<std::pair<int, std::int64_t>> bursts;
    // Where a stretch of silence of 1 ms or more began after the sound had started.
    std::vector<std::int64_t> gaps;
};

class GroupStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path plugins = m_dir.path() / "plugin" / "quillon_ombra";
        fs::create_directories(plugins);
        fs::copy_file(OMBRA_PLUGIN, plugins / "libquillon_ombra.so");
        GetLogWriter()->SetBaseFolder((m_dir.path().string() + "/").c_str());
        GetQuillonMgr()->LoadPlugins(m_dir.path().string() + "/");
        tsr::setWaveDeviceFactory([](const WAVEFORMATEX &, tsr::WaveDeviceSink *sink) {
            auto device = std::make_unique<OpenedDevice>(sink);
            std::lock_guard<std::mutex> guard(g_device.lock);
            g_device.device = device.get();
            return device;
        });
        for (int c = 0; c < kChannels; ++c) {
            m_windows.push_back(std::make_unique<pb::TestWindow>());
        }
        for (int g = 0; g < 2; ++g) {
            writeGroup(g);
        }
    }

    void TearDown() override
    {
        closeGroup();
        tsr::setWaveDeviceFactory({});
        ReleaseQuillonMgr();
        ReleaseLogWriter();
    }

    void writeGroup(int g)
    {
        std::vector<std::string> names;
        for (int c = 0; c < kChannels; ++c) {
            tsr::test::H264Options h;
            h.gopFrames = 25;
            h.frameCount = kFrames;
            h.firstFrameNumber = pictureNumber(g, c, 0);
            const auto units = tsr::test::generateH264(h);
            tsr::test::ombra::Recording r;
            r.header.channel = static_cast<std::int8_t>(c);
            r.header.startSeconds = pb::kStartSeconds + 60 * g;
            r.header.stopSeconds = r.header.startSeconds + kFrames / 25;
            for (int i = 0; i < kFrames; ++i) {
                const auto &unit = units[static_cast<std::size_t>(i)];
                r.chunks.push_back(tsr::test::ombra::videoChunk(unit.bytes, unit.key));
                r.chunks.push_back(tsr::test::ombra::audioChunk(soundChunk(i), 1));
            }
            const fs::path path = m_dir.path() / ("g" + std::to_string(g) + "_" +
                                                  std::to_string(c + 1) + ".avi");
            tsr::test::ombra::writeRecording(path, r);
            names.push_back(path.string());
        }
        m_groups.push_back(names);
    }

    // Opens group g and plays it with its first channel's sound, as the play area does; the
    // marks from fromUs on are judged.
    void playGroup(int g, const std::string &what)
    {
        closeGroup();
        m_group = g;
        m_play = std::make_unique<CMulPlay>();
        m_play->SetTickSource([this] { return m_tick.load(); });
        char names[kChannels][MAX_PATH] = {};
        int channels[kChannels] = {};
        HWND windows[kChannels] = {};
        for (int c = 0; c < kChannels; ++c) {
            std::strcpy(names[c], m_groups[static_cast<std::size_t>(g)][static_cast<std::size_t>(c)]
                                          .c_str());
            channels[c] = c;
            windows[c] = m_windows[static_cast<std::size_t>(c)]->hwnd();
            m_seen[static_cast<std::size_t>(c)] = m_windows[static_cast<std::size_t>(c)]->count();
        }
        ASSERT_EQ(m_play->Open("libquillon_ombra.so", names, channels, windows, kChannels, nullptr,
                               0, 0),
                  0);
        m_ended = false;
        m_play->SetEndCallBack(&m_ended, noteEnd);
        m_play->SetPlayMode(0, 0);
        m_play->SetMinPlayRate(0);
        ASSERT_EQ(m_play->Play(), 0);
        m_play->SetPlayRate(0);
        ASSERT_EQ(m_play->PlaySound(0), 0);
        beginJudging(what, 0);
    }

    void seek(int ms, const std::string &what)
    {
        ASSERT_EQ(m_play->SetPlayTime(ms), 0);
        beginJudging(what, std::int64_t{ms} * 1000 + kLeadUs);
    }

    void beginJudging(const std::string &what, std::int64_t fromUs)
    {
        Start start;
        start.what = what;
        start.fromUs = fromUs;
        start.pictures.resize(kChannels);
        m_starts.push_back(start);
        m_soundStarted = false;
        m_loudRun = 0;
        m_quietRun = 0;
    }

    void closeGroup()
    {
        if (m_play != nullptr) {
            m_play->Stop();
            m_play->Close();
            m_play.reset();
        }
    }

    // Where the screen and the sound stand: the clock plus the pictures' lead, from the group's
    // begin.
    std::int64_t standsUs() const
    {
        return static_cast<std::int64_t>(m_play->GetClock() - m_play->GetBegin()) + kLeadUs;
    }

    // Lets ms of simulated time pass, one millisecond at a time; each millisecond, the pictures
    // due are waited for and the device plays its samples. Stops early when the group ended.
    void run(int ms, bool untilEnd = false)
    {
        for (int i = 0; i < ms && !(untilEnd && m_ended.load()); ++i) {
            m_tick += 1;
            m_play->Wake();
            waitForDuePictures();
            notePictures();
            const std::int64_t stands = standsUs();
            for (int s = 0; s < kRate / 1000; ++s) {
                std::int16_t sample = 0;
                {
                    std::lock_guard<std::mutex> guard(g_device.lock);
                    if (g_device.device != nullptr) {
                        sample = g_device.device->next();
                    }
                }
                listen(sample, stands + s * 1000000 / kRate);
            }
            // The handle's threads sleep in real time and read ahead as they wake: simulated
            // time goes no faster than real time.
            std::this_thread::sleep_for(1ms);
        }
    }

    void waitForDuePictures()
    {
        const std::int64_t stands = standsUs();
        const int due = static_cast<int>(std::min<std::int64_t>(stands / kFrameUs, kFrames - 1));
        if (stands < 0) {
            return;
        }
        const bool shown = pb::PresentSignal::instance().waitUntil(
                [&] {
                    for (int c = 0; c < kChannels; ++c) {
                        if (latestIndex(c) < due) {
                            return false;
                        }
                    }
                    return true;
                },
                10s);
        ASSERT_TRUE(shown) << m_starts.back().what << ": picture " << due << " not shown";
    }

    int latestIndex(int c) const
    {
        const pb::Presented latest = m_windows[static_cast<std::size_t>(c)]->latest();
        return latest.number < 0 ? -1 : latest.number - pictureNumber(m_group, c, 0);
    }

    void notePictures()
    {
        const std::int64_t stands = standsUs();
        for (int c = 0; c < kChannels; ++c) {
            const auto history = m_windows[static_cast<std::size_t>(c)]->history();
            auto &seen = m_seen[static_cast<std::size_t>(c)];
            for (; seen < history.size(); ++seen) {
                const int number = history[seen].number;
                const int index = number < 0 ? -1 : number - pictureNumber(m_group, c, 0);
                m_starts.back().pictures[static_cast<std::size_t>(c)].emplace_back(index, stands);
            }
        }
    }

    // A burst is loud for 1 to 4 ms; its length tells the mark, the nearest with that length.
    void listen(std::int16_t sample, std::int64_t atUs)
    {
        Start &start = m_starts.back();
        const bool loud = std::abs(sample) > 16000;
        if (sample != 0) {
            m_soundStarted = true;
        }
        if (m_soundStarted && sample == 0) {
            if (++m_quietRun == kRate / 1000) {
                start.gaps.push_back(atUs);
            }
        } else {
            m_quietRun = 0;
        }
        if (loud) {
            if (m_loudRun++ == 0) {
                m_loudFrom = atUs;
            }
            return;
        }
        if (m_loudRun == 0) {
            return;
        }
        const int length = (m_loudRun + kRate / 2000) / (kRate / 1000); // ms
        m_loudRun = 0;
        if (length < 1 || length > 4) {
            return;
        }
        int mark = static_cast<int>((m_loudFrom + kFrameUs / 2) / kFrameUs);
        int best = -1;
        for (int m = std::max(mark - 2, 0); m <= mark + 2; ++m) {
            if (1 + m % 4 == length &&
                (best < 0 || std::llabs(m * kFrameUs - m_loudFrom) <
                                     std::llabs(best * kFrameUs - m_loudFrom))) {
                best = m;
            }
        }
        start.bursts.emplace_back(best, m_loudFrom);
    }

    // Every mark from the start's first one on, for kStartMarks marks: each picture on the
    // screen at its time for its time, each burst heard at its time, and no silence cut in.
    void expectWholeStart(const Start &s)
    {
        SCOPED_TRACE(s.what);
        const int first = static_cast<int>((s.fromUs + kFrameUs - 1) / kFrameUs);
        for (int c = 0; c < kChannels; ++c) {
            const auto &shown = s.pictures[static_cast<std::size_t>(c)];
            std::string seen;
            for (const auto &p : shown) {
                seen += std::to_string(p.first) + "@" + std::to_string(p.second / 1000) + " ";
            }
            for (int m = first; m < first + kStartMarks; ++m) {
                std::size_t at = 0;
                while (at < shown.size() && shown[at].first != m) {
                    ++at;
                }
                ASSERT_LT(at, shown.size()) << "channel " << c << ": picture " << m
                                            << " never shown; shown (ms): " << seen;
                const std::int64_t on = shown[at].second;
                EXPECT_GE(on, m * kFrameUs - kToleranceUs)
                        << "channel " << c << ", picture " << m << "; shown (ms): " << seen;
                EXPECT_LE(on, m * kFrameUs + kToleranceUs)
                        << "channel " << c << ", picture " << m << "; shown (ms): " << seen;
                if (at + 1 < shown.size()) {
                    EXPECT_GE(shown[at + 1].second - on, kShownAtLeastUs)
                            << "channel " << c << ", picture " << m << "; shown (ms): " << seen;
                }
            }
        }
        std::string heard;
        for (const auto &b : s.bursts) {
            heard += std::to_string(b.first) + "@" + std::to_string(b.second / 1000) + " ";
        }
        for (int m = first; m < first + kStartMarks; ++m) {
            std::size_t at = 0;
            while (at < s.bursts.size() && s.bursts[at].first != m) {
                ++at;
            }
            ASSERT_LT(at, s.bursts.size()) << "mark " << m << " never heard; heard (ms): " << heard;
            EXPECT_LE(std::llabs(s.bursts[at].second - m * kFrameUs), kToleranceUs)
                    << "mark " << m << "; heard (ms): " << heard;
        }
        for (const std::int64_t gap : s.gaps) {
            EXPECT_GE(gap, (first + kStartMarks) * kFrameUs)
                    << "silence cut into the sound at " << gap / 1000 << " ms; heard (ms): " << heard;
        }
    }

    tsr::test::TempDir m_dir;
    std::vector<std::unique_ptr<pb::TestWindow>> m_windows;
    std::vector<std::vector<std::string>> m_groups;
    std::size_t m_seen[kChannels] = {};
    std::unique_ptr<CMulPlay> m_play;
    int m_group = 0;
    std::atomic<DWORD> m_tick{100000};
    std::atomic<bool> m_ended{false};
    std::vector<Start> m_starts;
    bool m_soundStarted = false;
    int m_loudRun = 0;
    int m_quietRun = 0;
    std::int64_t m_loudFrom = 0;
};

TEST_F(GroupStart, EveryGroupStartsWithItsFirstPictureAndSound)
{
    playGroup(0, "the first start");
    run(900);
    playGroup(1, "the next group, chosen while one played");
    run(700);
    seek(300, "a seek");
    run(600);
    playGroup(0, "the group before, chosen while one played");
    run(5000, true);
    ASSERT_TRUE(m_ended.load()) << "the group did not end";
    playGroup(1, "the next group after one ended");
    run(600);
    for (const Start &s : m_starts) {
        expectWholeStart(s);
    }
}

} // namespace
