/*
 * Writes one recording file per channel: numbered H.264 pictures, optionally a G.711 tone chunk
 * after each picture, and GPRMC side data after every sideEvery-th picture. It also reads frame
 * numbers back, from presented BGRX pictures or BMP files, by turning pixels into luma for
 * readFrameNumber. Each TestWindow callback appends to that window's history or message list under
 * its lock and then wakes PresentSignal. Waiters in PresentSignal::waitUntil recheck their
 * predicate at each wake-up and at least every 20 ms.
 */
#include "playback_support.h"

#include "G711Generator.h"
#include "H264Generator.h"
#include "OmbraRecordingWriter.h"
#include "file_io.h"
#include "frame_number_picture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace tsr::test::playback {

using namespace std::chrono_literals;

double toneHz(int channel)
{
    static constexpr double kTones[] = {400.0, 700.0, 1100.0, 1700.0, 2300.0,
                                        500.0, 900.0, 1300.0, 1900.0, 2700.0};
    // Ten tones, picked by channel modulo ten: channel 12 gets index 2, 1100 Hz.
    return kTones[static_cast<std::size_t>(channel) % std::size(kTones)];
}

double latitudeOf(int channel, int frame)
{
    // Whole hundredths of a minute: exactly what the sentence carries.
    return 10.0 + channel + frame * 0.01 / 60.0;
}

double longitudeOf(int channel)
{
    return 100.0 + channel;
}

int courseOf(int frame)
{
    // Wraps at 360, so frame 365 reports course 5.
    return frame % 360;
}

std::vector<std::string> writeGroup(const fs::path &folder, const GroupOptions &options)
{
    const fs::path day = folder / "20150109";
    fs::create_directories(day);
    // Whole pictures only: the default 12 seconds at 40 ms give 300 frames.
    const int frames = options.seconds * 1000 / kFrameMs;
    std::vector<std::string> paths;
    for (int c = 0; c < options.channels; ++c) {
        H264Options h;
        h.width = options.width;
        h.height = options.height;
        h.gopFrames = options.gop;
        h.frameCount = frames;
        // Channel 2's pictures are numbered from 2000; frameIndex subtracts this base again.
        h.firstFrameNumber = c * kChannelNumberBase;
        const std::vector<H264AccessUnit> units = generateH264(h);

        G711Options g;
        g.tone.frequencyHz = toneHz(c);
        g.tone.amplitude = 0.6;
        // 8000 samples a second times 40 ms gives 320 samples, one chunk per picture.
        g.samplesPerFrame = 8000 * kFrameMs / 1000; // one sound chunk per picture
        G711Generator sound(g);

        ombra::Recording r;
        r.width = options.width;
        r.height = options.height;
        r.header.channel = static_cast<std::int8_t>(c);
        r.header.startSeconds = kStartSeconds;
        r.header.stopSeconds = kStartSeconds + options.seconds;
        for (int i = 0; i < frames; ++i) {
            const H264AccessUnit &unit = units[static_cast<std::size_t>(i)];
            r.chunks.push_back(ombra::videoChunk(unit.bytes, unit.key));
            if (options.sound) {
                r.chunks.push_back(ombra::audioChunk(sound.next().bytes, 1));
            }
            // With sideEvery 5 and sidePhase 2, side data follows frames 2, 7, 12 and so on,
            // always after that frame's picture and sound.
            if (options.sideData && i % options.sideEvery == options.sidePhase) {
                ombra::GprmcFix fix;
                fix.latitude = latitudeOf(c, i);
                fix.longitude = longitudeOf(c);
                fix.knots = 12.5;
                fix.course = courseOf(i);
                r.chunks.push_back(ombra::sideDataChunk(
                        ombra::sideDataPayload(ombra::gprmcSentence(fix), {}, 416)));
            }
        }
        char name[64];
        // Channel 0 becomes "1_20150109-104929_1025h.avi", matching the names listed in channel
        // order.
        std::snprintf(name, sizeof name, "%d_20150109-104929_1025h.avi", c + 1);
        const fs::path path = day / name;
        ombra::writeRecording(path, r);
        paths.push_back(path.string());
    }
    return paths;
}

std::vector<std::uint8_t> lumaOf(const BYTE *bgrx, int width, int height, int stride)
{
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        // Rows are stepped by stride rather than 4 * width, so padded rows read correctly.
        const BYTE *line = bgrx + static_cast<std::ptrdiff_t>(row) * stride;
        for (int x = 0; x < width; ++x) {
            const BYTE *p = line + 4 * x;
            luma[static_cast<std::size_t>(row) * width + x] =
                    static_cast<std::uint8_t>((p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8);
        }
    }
    return luma;
}

int frameNumberOfBmp(const fs::path &path)
{
    const std::vector<std::uint8_t> bmp = readFile(path);
    // 54 bytes covers the 14-byte file header and the 40-byte info header read below.
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
        return -1;
    }
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 |
                                          bmp[at + 3] << 24);
    };
    const int width = static_cast<int>(u32(18));
    const int height = static_cast<int>(u32(22));
    const std::uint32_t offset = u32(10);
    // Each row is padded to a multiple of 4 bytes: width 175 gives 525 bytes, padded to 528.
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    // This ensures every pixel row lies inside the file before the loop reads it.
    if (width <= 0 || height <= 0 || bmp.size() < offset + row * height) {
        return -1;
    }
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // Bottom row first.
        const std::uint8_t *line = bmp.data() + offset + row * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *p = line + 3 * x;
            luma[static_cast<std::size_t>(y) * width + x] =
                    static_cast<std::uint8_t>((p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8);
        }
    }
    // The luma buffer is packed, so its stride equals the width.
    return readFrameNumber(luma.data(), width, width, height).value_or(-1);
}

PresentSignal &PresentSignal::instance()
{
    static PresentSignal signal;
    return signal;
}

void PresentSignal::notify()
{
    {
        // Taking and releasing the lock before notifying means a waiter cannot miss this wake-up
        // between its predicate check and its wait.
        std::lock_guard<std::mutex> guard(m_lock);
    }
    m_changed.notify_all();
}

bool PresentSignal::waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> guard(m_lock);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // One final check at the deadline, so a change that lands just in time still counts as
            // success.
            return pred();
        }
        // Also re-checked on a short period: some conditions (the clock) change without a
        // present.
        m_changed.wait_for(guard, 20ms);
    }
    return true;
}

TestWindow::TestWindow(int width, int height)
{
    m_hwnd = CreatePortWindow(this, &TestWindow::onMessage, &TestWindow::onPresent);
    const RECT client{0, 0, width, height};
    SetPortWindowRect(m_hwnd, &client);
}

TestWindow::~TestWindow()
{
    DestroyPortWindow(m_hwnd);
}

void TestWindow::onPresent(void *owner)
{
    auto *self = static_cast<TestWindow *>(owner);
    WINPORT_PICTURE picture{};
    DWORD serial = 0;
    Presented seen;
    // When no picture can be locked, an entry with serial 0 and number -1 is still recorded, so
    // count() grows by one per present either way.
    if (LockPresentedPicture(self->m_hwnd, &picture, &serial)) {
        const std::vector<std::uint8_t> luma =
                lumaOf(picture.bits, picture.width, picture.height, picture.stride);
        // The luma is copied out before unlocking, so reading the number does not hold the
        // picture.
        UnlockPresentedPicture(self->m_hwnd);
        seen.serial = serial;
        seen.number = readFrameNumber(luma.data(), picture.width, picture.width, picture.height)
                              .value_or(-1);
    }
    {
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_history.push_back(seen);
    }
    // The notification comes after the window's lock is released, so a waiter's predicate can take
    // that lock.
    PresentSignal::instance().notify();
}

void TestWindow::onMessage(void *owner, UINT message, WPARAM wParam, LPARAM)
{
    auto *self = static_cast<TestWindow *>(owner);
    {
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_messages.emplace_back(message, wParam);
    }
    PresentSignal::instance().notify();
}

std::vector<Presented> TestWindow::history() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_history;
}

Presented TestWindow::latest() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // With an empty history this returns a default Presented, whose number is -1.
    return m_history.empty() ? Presented{} : m_history.back();
}

std::size_t TestWindow::count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_history.size();
}

std::vector<UINT> TestWindow::messages() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<UINT> out;
    for (const auto &m : m_messages) {
        out.push_back(m.first);
    }
    return out;
}

std::vector<WPARAM> TestWindow::messageParams(UINT message) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<WPARAM> out;
    for (const auto &m : m_messages) {
        if (m.first == message) {
            out.push_back(m.second);
        }
    }
    return out;
}

int frameIndex(int number, int channel)
{
    // Only negative numbers map to -1: number 2017 on channel 2 gives 17, but 1005 on channel 2
    // gives -995.
    return number < 0 ? -1 : number - channel * kChannelNumberBase;
}

} // namespace tsr::test::playback
