/*
 * Tests CWaveOutPlayer by swapping the wave device factory for test devices: ManualDevice, which
 * the test plays by hand; the NullWaveDevice, which keeps real-time pace and can write a WAV file;
 * LooseDevice, whose buffers come back on a shared CallbackThread; and the SDL device on its own.
 * Each fixture or test installs a factory and clears it with setWaveDeviceFactory({}) afterwards,
 * so a later player never calls a lambda that points into a dead fixture. Write callbacks get
 * per-test state through the user pointer and return how many bytes they wrote. The tests then
 * check the queued bytes, refill timing, sox measurements of a written file, or sanitizer-visible
 * races between Stop and a refill.
 */
#include "CWaveOutPlayer.h"
#include "NullWaveDevice.h"
#include "SdlWaveDevice.h"
#include "lumetra.h"
#include "wave_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace {

// Builds a PCM format with block align derived from the sample size: 16 bits and 2 channels give 4
// bytes a frame, and at 8000 Hz that is 32000 bytes a second; 24 bits and 2 channels give 6.
WAVEFORMATEX pcm(int bits, int channels, int rate)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.wBitsPerSample = static_cast<WORD>(bits);
    return f;
}

// A device the test plays by hand: each play() gives the oldest queued buffer back on the test's
// thread, as the system's callback thread would.
class ManualDevice : public tsr::WaveDevice {
public:
    explicit ManualDevice(tsr::WaveDeviceSink *sink)
        : m_sink(sink)
    {}

    // Only queues the buffer; nothing goes back to the player until the test calls play().
    void Write(tsr::WaveBuffer *buffer) override { queue.push_back(buffer); }

    // Drops queued buffers without handing them back to the sink, and counts the call.
    void Reset() override
    {
        queue.clear();
        ++resets;
    }

    // Reports the close to the sink at once, on the calling thread.
    void Close() override
    {
        ++closes;
        m_sink->OnDeviceClosed();
    }

    // Keeps the last level so VolumeLevels can read what the player sent.
    void SetVolume(DWORD value) override { level = value; }

    // The bytes of the buffer that was played, which goes back to the player.
    std::vector<BYTE> play()
    {
        // A play with nothing queued fails the test; the early return keeps front() off an empty
        // deque.
        EXPECT_FALSE(queue.empty());
        if (queue.empty()) {
            return {};
        }
        tsr::WaveBuffer *buffer = queue.front();
        queue.pop_front();
        // The bytes are copied before OnBufferDone, because the player refills and requeues this
        // same buffer inside that call, so afterwards it holds the next sound.
        std::vector<BYTE> bytes(buffer->data, buffer->data + buffer->length);
        m_sink->OnBufferDone(buffer);
        return bytes;
    }

    // index must be below queue.size(); the bytes are copied so later refills don't change the
    // result.
    std::vector<BYTE> queued(std::size_t index) const
    {
        return {queue[index]->data, queue[index]->data + queue[index]->length};
    }

    std::deque<tsr::WaveBuffer *> queue;
    int resets = 0;
    int closes = 0;
    DWORD level = 0;

private:
    tsr::WaveDeviceSink *m_sink;
};

class ManualDeviceTest : public ::testing::Test {
protected:
    // Each open counts itself and points m_device at the newest device; the fixture never owns it,
    // so after a Stop the pointer is only good for comparing.
    void SetUp() override
    {
        tsr::setWaveDeviceFactory([this](const WAVEFORMATEX &, tsr::WaveDeviceSink *sink) {
            auto device = std::make_unique<ManualDevice>(sink);
            m_device = device.get();
            ++m_opens;
            return device;
        });
    }

    // Clears the factory so a player in a later test can't call this fixture's lambda.
    void TearDown() override { tsr::setWaveDeviceFactory({}); }

    ManualDevice *m_device = nullptr;
    int m_opens = 0;
};

// What the write callback does next: write `count` bytes of `value` (count -1: everything).
struct Source {
    // -1 means fill the whole buffer. Any other value is both what gets written (capped at the
    // buffer size) and what the callback reports.
    int count = -1;
    BYTE value = 0x22;
    int calls = 0;
};

// Example: count 100 with size 1280 sets 100 bytes and returns 100; count 5000 sets all 1280 bytes
// but still returns 5000, so the player must clamp the answer.
int STDCALL writeSource(char *buffer, int size, void *user)
{
    auto *source = static_cast<Source *>(user);
    ++source->calls;
    const int count = source->count < 0 ? size : source->count;
    std::memset(buffer, source->value, static_cast<std::size_t>(std::min(count, size)));
    return count;
}

// An empty range, or from past the end, counts as true.
bool allBytes(const std::vector<BYTE> &bytes, BYTE value, std::size_t from = 0)
{
    for (std::size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] != value) {
            return false;
        }
    }
    return true;
}

TEST_F(ManualDeviceTest, BuffersStartAsSilenceOfTheFormat)
{
    // With no write callback set, Play queues both buffers at once, filled with the format's
    // silence: 0x80 for unsigned 8-bit samples, 0 for signed 16-bit.
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        CWaveOutPlayer player;
        const WAVEFORMATEX format = pcm(bits, 1, 8000);
        ASSERT_TRUE(player.SetWaveFormat(&format, 640));
        ASSERT_TRUE(player.Play());
        ASSERT_EQ(m_device->queue.size(), 2u);
        const BYTE silence = bits == 8 ? 0x80 : 0x00;
        EXPECT_TRUE(allBytes(m_device->queued(0), silence));
        EXPECT_TRUE(allBytes(m_device->queued(1), silence));
        EXPECT_EQ(m_device->queued(0).size(), 640u);
    }
}

TEST_F(ManualDeviceTest, RefillsComeFromTheCallbackAndAShortFillEndsInSilence)
{
    struct Case {
        const char *name;
        int bits;
        bool paused;
        int count;
        int expectedCalls;
        BYTE silence;
    } cases[] = {
            {"full fill", 16, false, -1, 1, 0},
            {"short fill, 16 bits", 16, false, 100, 1, 0},
            {"short fill, 8 bits", 8, false, 100, 1, 0x80},
            {"nothing written", 16, false, 0, 1, 0},
            {"more than asked", 16, false, 5000, 1, 0},
            {"paused: no callback", 8, true, -1, 0, 0x80},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CWaveOutPlayer player;
        const WAVEFORMATEX format = pcm(c.bits, 2, 8000);
        ASSERT_TRUE(player.SetWaveFormat(&format, 1280));
        Source source;
        player.SetWriteCallBack(&source, writeSource);
        ASSERT_TRUE(player.Play());
        // Each buffer first comes back full of old sound (0x22), so a short fill shows whether
        // the rest is silence or what the buffer held before.
        m_device->play();
        m_device->play();
        // The two plays above already called the callback once each; zeroing here makes
        // expectedCalls count only the third refill.
        source.calls = 0;
        source.count = c.count;
        source.value = 0x33;
        player.Pause(c.paused ? 1 : 0);
        // This play gives back buffer 0 (full of 0x22), and it is refilled and queued behind
        // buffer 1, so queued(1) is the refill.
        m_device->play();
        ASSERT_EQ(m_device->queue.size(), 2u) << "the refilled buffer is queued again";
        const std::vector<BYTE> refilled = m_device->queued(1);
        EXPECT_EQ(source.calls, c.expectedCalls);
        // Worked cases: count -1 gives 1280 bytes of 0x33; 100 gives 100 bytes of 0x33 and 1180 of
        // silence; 5000 clamps to 1280; paused gives 0, so there is no callback and the whole
        // buffer is silence.
        const int written = c.paused ? 0 : std::clamp(c.count < 0 ? 1280 : c.count, 0, 1280);
        EXPECT_TRUE(
                allBytes(std::vector<BYTE>(refilled.begin(), refilled.begin() + written), 0x33));
        EXPECT_TRUE(allBytes(refilled, c.silence, static_cast<std::size_t>(written)));
    }
}

// Returns a negative byte count whatever it is given; the user pointer is never read, so the test
// can pass null.
int STDCALL answerNegative(char *, int, void *)
{
    return -7;
}

TEST_F(ManualDeviceTest, ANegativeAnswerCountsAsNothingWritten)
{
    CWaveOutPlayer player;
    const WAVEFORMATEX format = pcm(16, 1, 8000);
    ASSERT_TRUE(player.SetWaveFormat(&format, 256));
    player.SetWriteCallBack(nullptr, answerNegative);
    ASSERT_TRUE(player.Play());
    // With -7 read as nothing written, the refilled buffer is all 16-bit silence (zero bytes).
    m_device->play();
    EXPECT_TRUE(allBytes(m_device->queued(1), 0));
}

// Goes through the C API. Each percentage becomes a level with the same value in both 16-bit
// halves: 50 gives 0x7FFF in each half. The out-of-range values 150 and -1 both give full level.
TEST_F(ManualDeviceTest, VolumeLevels)
{
    struct Case {
        int volume;
        DWORD level;
    } cases[] = {{100, 0xFFFFFFFF}, {50, 0x7FFF7FFF}, {0, 0}, {150, 0xFFFFFFFF}, {-1, 0xFFFFFFFF}};

    void *wave = nullptr;
    // The handle is filled in by LUMETRA_WVOpenWave; 0 is success for every call here.
    ASSERT_EQ(LUMETRA_WVOpenWave(&wave), 0);
    const WAVEFORMATEX format = pcm(16, 2, 8000);
    ASSERT_EQ(LUMETRA_WVSetWaveFormat(wave, &format, 1280), 0);
    ASSERT_EQ(LUMETRA_WVPlayWave(wave), 0);
    for (const Case &c : cases) {
        EXPECT_EQ(LUMETRA_WVSetVolume(wave, c.volume), 0);
        EXPECT_EQ(m_device->level, c.level) << c.volume;
    }
    // A level set while stopped is what the next device starts with.
    LUMETRA_WVStopWave(wave);
    LUMETRA_WVSetVolume(wave, 50);
    ASSERT_EQ(LUMETRA_WVPlayWave(wave), 0);
    EXPECT_EQ(m_device->level, 0x7FFF7FFFu);
    EXPECT_EQ(LUMETRA_WVCloseWave(wave), 0);
}

TEST_F(ManualDeviceTest, StopClosesTheDeviceAndPlayStartsAgainWithFreshBuffers)
{
    CWaveOutPlayer player;
    const WAVEFORMATEX format = pcm(16, 1, 8000);
    ASSERT_TRUE(player.SetWaveFormat(&format, 320));
    Source source;
    player.SetWriteCallBack(&source, writeSource);
    // Stop before any Play must not open a device.
    player.Stop(); // not playing: nothing
    EXPECT_EQ(m_opens, 0);
    ASSERT_TRUE(player.Play());
    // A second Play while playing succeeds without opening another device.
    ASSERT_TRUE(player.Play()) << "already playing";
    EXPECT_EQ(m_opens, 1);
    m_device->play();
    // After Stop the device may be gone; first is only compared, never used.
    ManualDevice *first = m_device;
    player.Stop();
    EXPECT_EQ(player.PlayState(), CWaveOutPlayer::kClosed);
    // Stop opened no replacement device, so m_device still points at the closed one.
    EXPECT_EQ(first, m_device);
    // A start fills both buffers from the callback: fresh sound, never what they held before.
    source.value = 0x44;
    ASSERT_TRUE(player.Play());
    EXPECT_EQ(m_opens, 2);
    EXPECT_TRUE(allBytes(m_device->queued(0), 0x44));
    EXPECT_TRUE(allBytes(m_device->queued(1), 0x44));
    player.Close();
    EXPECT_EQ(player.PlayState(), CWaveOutPlayer::kClosed);
}

TEST_F(ManualDeviceTest, FormatsNoDeviceCanPlayAreNotStarted)
{
    // The bad formats are: a 24-bit sample size, zero channels, a zero rate, and a block align of
    // 3 where 2 channels of 16 bits need 4.
    WAVEFORMATEX bad[] = {pcm(24, 2, 8000), pcm(16, 0, 8000), pcm(16, 2, 0), pcm(16, 2, 8000)};
    bad[3].nBlockAlign = 3;
    for (const WAVEFORMATEX &format : bad) {
        CWaveOutPlayer player;
        // SetWaveFormat accepts these formats; they are only refused when Play tries to start a
        // device, which never opens.
        ASSERT_TRUE(player.SetWaveFormat(&format, 1280));
        EXPECT_FALSE(player.Play());
        EXPECT_EQ(player.PlayState(), CWaveOutPlayer::kClosed);
    }
    EXPECT_EQ(m_opens, 0);
    CWaveOutPlayer player;
    const WAVEFORMATEX good = pcm(16, 2, 8000);
    // Buffer sizes must be in 1..kMaxBufferSize; 0, -1 and one past the maximum are refused at
    // SetWaveFormat.
    EXPECT_FALSE(player.SetWaveFormat(&good, 0));
    EXPECT_FALSE(player.SetWaveFormat(&good, -1));
    EXPECT_FALSE(player.SetWaveFormat(&good, CWaveOutPlayer::kMaxBufferSize + 1));
}

// ---- The null device -------------------------------------------------------------------------

class NullDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so the array must be writable; TearDown removes
        // the folder and everything in it.
        char folder[] = "/tmp/lumetra-sound-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }

    void TearDown() override
    {
        tsr::setWaveDeviceFactory({});
        std::filesystem::remove_all(m_folder);
    }

    void useNullDevice(const std::string &wavPath = {})
    {
        // wavPath is captured by value, so each device opened later gets the path given at this
        // call.
        tsr::setWaveDeviceFactory([wavPath](const WAVEFORMATEX &format, tsr::WaveDeviceSink *sink) {
            return std::make_unique<tsr::NullWaveDevice>(format, sink, wavPath);
        });
    }

    std::string m_folder;
};

// Refill times, appended under lock so the test's wait predicate reads a consistent vector.
struct Clocked {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::chrono::steady_clock::time_point> refills;
};

int STDCALL recordRefill(char *buffer, int size, void *user)
{
    auto *clocked = static_cast<Clocked *>(user);
    // Writes silence and reports the whole buffer, so only the timing of refills matters.
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    {
        std::lock_guard<std::mutex> guard(clocked->lock);
        clocked->refills.push_back(std::chrono::steady_clock::now());
    }
    clocked->changed.notify_all();
    return size;
}

TEST_F(NullDeviceTest, KeepsPaceWithRealTime)
{
    useNullDevice();
    CWaveOutPlayer player;
    const WAVEFORMATEX format = pcm(16, 1, 8000);    // 16000 bytes a second
    ASSERT_TRUE(player.SetWaveFormat(&format, 800)); // 50 ms a buffer
    Clocked clocked;
    player.SetWriteCallBack(&clocked, recordRefill);
    ASSERT_TRUE(player.Play());
    {
        std::unique_lock<std::mutex> guard(clocked.lock);
        ASSERT_TRUE(clocked.changed.wait_for(guard, std::chrono::seconds(5),
                                             [&] { return clocked.refills.size() >= 21; }));
    }
    player.Stop();
    // Entries 0 through 20 span 20 buffer periods of 50 ms, which is 1 s; a 0.1 s tolerance allows
    // for scheduling jitter.
    const double seconds =
            std::chrono::duration<double>(clocked.refills[20] - clocked.refills[0]).count();
    EXPECT_NEAR(seconds, 1.0, 0.1) << "20 buffers of 50 ms";
}

// A high rate keeps sox's frequency estimate (from sample-to-sample differences) unbiased.
constexpr int kToneRate = 48000;

// samples is the running sample index, atomic because the test's wait predicate reads it while the
// device thread writes it.
struct Tone {
    std::atomic<long> samples{0};
    std::mutex lock;
    std::condition_variable changed;
};

// A 1000 Hz sine at amplitude 12000, continuing the phase from samples so consecutive buffers join
// without a jump. At 48000 Hz one cycle is 48 samples; a 9600-byte buffer holds 4800 samples,
// which is 0.1 s.
int STDCALL writeTone(char *buffer, int size, void *user)
{
    auto *tone = static_cast<Tone *>(user);
    auto *out = reinterpret_cast<std::int16_t *>(buffer);
    const int count = size / 2;
    long n = tone->samples;
    for (int i = 0; i < count; ++i, ++n) {
        out[i] = static_cast<std::int16_t>(
                std::lround(12000 * std::sin(2 * 3.14159265358979 * 1000.0 * n / kToneRate)));
    }
    tone->samples = n;
    tone->changed.notify_all();
    // With an odd size the last byte is left out of the reported count.
    return count * 2;
}

// Collects the command's whole output; if popen fails the result is empty.
std::string runCommand(const std::string &command)
{
    std::string output;
    std::FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
        output += chunk;
    }
    pclose(pipe);
    return output;
}

// Finds the label and parses the number after the next colon; returns -1 when the label is
// missing.
double statValue(const std::string &stats, const std::string &name)
{
    const std::size_t at = stats.find(name);
    if (at == std::string::npos) {
        return -1;
    }
    const std::size_t colon = stats.find(':', at);
    return std::atof(stats.c_str() + colon + 1);
}

TEST_F(NullDeviceTest, AToneWrittenThroughThePlayerMeasuresOneKilohertz)
{
    const std::string path = m_folder + "/tone.wav";
    useNullDevice(path);
    CWaveOutPlayer player;
    const WAVEFORMATEX format = pcm(16, 1, kToneRate);
    ASSERT_TRUE(player.SetWaveFormat(&format, 9600)); // 100 ms a buffer
    Tone tone;
    player.SetWriteCallBack(&tone, writeTone);
    ASSERT_TRUE(player.Play());
    {
        std::unique_lock<std::mutex> guard(tone.lock);
        // Waits until one second of tone (48000 samples) has been generated.
        ASSERT_TRUE(tone.changed.wait_for(guard, std::chrono::seconds(5),
                                          [&] { return tone.samples >= kToneRate; }));
    }
    player.Stop();
    // The first 0.2 s are the two buffers that start as silence.
    const std::string stats = runCommand("sox " + path + " -n trim 0.2 0.6 stat 2>&1");
    SCOPED_TRACE(stats);
    EXPECT_NEAR(statValue(stats, "Rough   frequency"), 1000, 20);
    // Amplitude 12000 in 16 bits is about 0.366 of full scale.
    EXPECT_NEAR(statValue(stats, "Maximum amplitude"), 12000.0 / 32768, 0.01);
    EXPECT_GE(statValue(stats, "Length (seconds)"), 0.59);

    // Half the volume halves the samples written.
    const std::string halfPath = m_folder + "/half.wav";
    // Stop closed the first file's device; the next Play opens a new device that writes to
    // half.wav.
    useNullDevice(halfPath);
    // Set while stopped, so it is the level the next device starts with.
    player.SetVolume(50);
    // Restarting the index restarts the sine's phase, which is harmless since only amplitude is
    // measured.
    tone.samples = 0;
    ASSERT_TRUE(player.Play());
    {
        std::unique_lock<std::mutex> guard(tone.lock);
        ASSERT_TRUE(tone.changed.wait_for(guard, std::chrono::seconds(5),
                                          [&] { return tone.samples >= kToneRate / 2; }));
    }
    player.Stop();
    const std::string halfStats = runCommand("sox " + halfPath + " -n trim 0.2 stat 2>&1");
    // Half volume should give peaks near 6000, about 0.183 of full scale.
    EXPECT_NEAR(statValue(halfStats, "Maximum amplitude"), 6000.0 / 32768, 0.01) << halfStats;
}

// The system's wave-out closes without waiting for its callback thread: a buffer that thread has
// taken can still come back after the close. This callback thread gives buffers back as fast as
// it can, for any number of devices, and outlives them.
class CallbackThread {
public:
    // m_thread is declared last, so the mutex, condition variable and queue exist before Run
    // starts.
    CallbackThread()
        : m_thread([this] { Run(); })
    {}

    // Run checks m_quit before the queue, so entries still queued at destruction are never given
    // back.
    ~CallbackThread()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void Write(tsr::WaveDeviceSink *sink, tsr::WaveBuffer *buffer)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_queue.push_back({sink, buffer});
        }
        m_changed.notify_all();
    }

    // Removes only queued entries; one that Run has already popped is still handed back after this
    // returns, which is the late give-back under test.
    void Forget(tsr::WaveDeviceSink *sink)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::erase_if(m_queue, [sink](const Entry &e) { return e.sink == sink; });
    }

    // Waits until no buffer is queued or being given back.
    void Drain()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // Waits on m_busy as well as the queue, since a popped entry leaves the queue empty before
        // its give-back runs.
        m_changed.wait(guard, [this] { return m_queue.empty() && !m_busy; });
    }

private:
    struct Entry {
        tsr::WaveDeviceSink *sink;
        tsr::WaveBuffer *buffer;
    };

    void Run()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        while (true) {
            m_changed.wait(guard, [this] { return m_quit || !m_queue.empty(); });
            if (m_quit) {
                return;
            }
            const Entry entry = m_queue.front();
            m_queue.pop_front();
            // m_busy is set before unlocking so Drain can't return in the middle of a give-back.
            m_busy = true;
            guard.unlock();
            std::this_thread::yield(); // a close may come right here
            // Called without the lock, so a sink that calls Write from here can take the lock
            // without deadlocking.
            entry.sink->OnBufferDone(entry.buffer);
            guard.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Entry> m_queue;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

// Close reports at once and Reset only forgets queued buffers, so a buffer already taken can reach
// the sink after the close.
class LooseDevice : public tsr::WaveDevice {
public:
    LooseDevice(CallbackThread &thread, tsr::WaveDeviceSink *sink)
        : m_thread(thread)
        , m_sink(sink)
    {}

    void Write(tsr::WaveBuffer *buffer) override { m_thread.Write(m_sink, buffer); }

    void Reset() override { m_thread.Forget(m_sink); }

    void Close() override { m_sink->OnDeviceClosed(); }

    void SetVolume(DWORD) override {}

private:
    CallbackThread &m_thread;
    tsr::WaveDeviceSink *m_sink;
};

// A slow refill into a buffer that a concurrent stop could free: the sanitizer catches a write
// into freed memory.
int STDCALL slowFill(char *buffer, int size, void *user)
{
    // The yields stretch the fill, so a concurrent Stop is likely to land in the middle of it.
    for (int i = 0; i < size; ++i) {
        buffer[i] = static_cast<char>(i);
        if (i % 16 == 0) {
            std::this_thread::yield();
        }
    }
    // Counted only after the whole buffer is filled.
    ++*static_cast<std::atomic<long> *>(user);
    return size;
}

TEST(WaveStopTest, StopNeverFreesABufferARefillIsFilling)
{
    // Declared before the factory is set and destroyed after it is cleared, so the lambda's
    // reference stays valid while any player can use it.
    CallbackThread callbacks;
    tsr::setWaveDeviceFactory([&callbacks](const WAVEFORMATEX &, tsr::WaveDeviceSink *sink) {
        return std::make_unique<LooseDevice>(callbacks, sink);
    });
    const WAVEFORMATEX format = pcm(16, 2, 48000);
    for (int round = 0; round < 300; ++round) {
        auto player = std::make_unique<CWaveOutPlayer>();
        ASSERT_TRUE(player->SetWaveFormat(&format, 256));
        std::atomic<long> refills{0};
        player->SetWriteCallBack(&refills, slowFill);
        ASSERT_TRUE(player->Play());
        // Stops after 1 to 7 refills, moving the moment of the stop from round to round.
        const long target = 1 + round % 7;
        while (refills < target) {
            std::this_thread::yield();
        }
        player->Stop();
        EXPECT_EQ(player->PlayState(), CWaveOutPlayer::kClosed);
        // A late give-back reaches the player while it exists (and before it plays again).
        callbacks.Drain();
        // Even rounds also check that a player stopped during a refill starts and closes again.
        if (round % 2 == 0) {
            ASSERT_TRUE(player->Play());
            player->Close();
            callbacks.Drain();
        }
        // Destroyed only after Drain, so no give-back reaches a freed player.
        player.reset();
    }
    tsr::setWaveDeviceFactory({});
}

TEST_F(NullDeviceTest, StopAndCloseWhileTheDeviceRunsFlat)
{
    useNullDevice();
    // 384 kHz, 8 channels of 16 bits: 64-byte buffers come back every 10 microseconds.
    const WAVEFORMATEX format = pcm(16, 8, 384000);
    for (int round = 0; round < 100; ++round) {
        CWaveOutPlayer player;
        ASSERT_TRUE(player.SetWaveFormat(&format, 64));
        std::atomic<long> refills{0};
        player.SetWriteCallBack(&refills, slowFill);
        ASSERT_TRUE(player.Play());
        // Stops after 1 to 5 refills while buffers come back about every 10 microseconds.
        while (refills < 1 + round % 5) {
            std::this_thread::yield();
        }
        player.Stop();
        EXPECT_EQ(player.PlayState(), CWaveOutPlayer::kClosed);
    }
}

// Plays every buffer again as soon as the device gives it back.
class LoopingSink final : public tsr::WaveDeviceSink {
public:
    void OnBufferDone(tsr::WaveBuffer *buffer) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            ++done;
        }
        changed.notify_all();
        // Buffers that come back before device is set are counted but not written again.
        if (device != nullptr) {
            device->Write(buffer);
        }
    }

    // Atomic because the test reads it with no lock held.
    void OnDeviceClosed() override { ++closed; }

    tsr::WaveDevice *device = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    int done = 0;
    std::atomic<int> closed{0};
};

TEST(SdlDeviceTest, SdlsThreadPullsTheBuffersInTurn)
{
    // SDL's dummy driver stands for a sound card: its thread pulls at the format's pace.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    LoopingSink sink;
    const WAVEFORMATEX format = pcm(16, 2, 44100);
    auto device = tsr::SdlWaveDevice::Open(format, &sink);
    ASSERT_NE(device, nullptr);
    std::vector<BYTE> first(4096, 0);
    std::vector<BYTE> second(4096, 0);
    // Two 4096-byte buffers, each about 23 ms at 4 bytes a frame and 44100 Hz; four give-backs
    // mean each was taken, handed back and written again.
    tsr::WaveBuffer buffers[2] = {{first.data(), 4096, 0}, {second.data(), 4096, 1}};
    sink.device = device.get();
    device->Write(&buffers[0]);
    device->Write(&buffers[1]);
    {
        std::unique_lock<std::mutex> guard(sink.lock);
        EXPECT_TRUE(sink.changed.wait_for(guard, std::chrono::seconds(5),
                                          [&] { return sink.done >= 4; }));
    }
    // Reset comes before Close, so no buffer is still being handed back when the close is
    // reported.
    device->Reset();
    device->Close();
    EXPECT_EQ(sink.closed, 1);
    // Destroying the device after Close must not report a second close.
    device.reset();
    EXPECT_EQ(sink.closed, 1) << "closing twice reports once";
}

} // namespace
