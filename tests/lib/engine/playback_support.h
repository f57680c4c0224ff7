// Pieces of the playback tests: recording groups of the AVI recorders written at test time, with
// numbered pictures, a tone and GPS side data per channel, and windows of the platform layer
// that read back the frame number of every picture presented to them.
#pragma once

#include "TempDir.h"
#include "winport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tsr::test::playback {

// Frame numbers of channel c start at c * kChannelNumberBase, so each window shows its own
// channel's pictures.
inline constexpr int kChannelNumberBase = 1000;
inline constexpr int kFrameMs = 40; // 25 pictures a second
// A picture goes to its window up to this long before its time stamp.
inline constexpr int kShownAheadMs = 50;

// The last picture at or before the clock plus kShownAheadMs: the one the clock makes due in
// forward play, and the one every window of a paused group comes to and stays on. The clock
// counts whole milliseconds from the group's begin, so the reading is the clock itself.
inline constexpr int dueFrame(int clockMs)
{
    return (clockMs + kShownAheadMs) / kFrameMs;
}
inline constexpr int kWidth = 176;
inline constexpr int kHeight = 144;
// 2015-01-09 10:49:29, the start of every generated group.
inline constexpr std::int32_t kStartSeconds = 1420800569;
// Side data follows every video frame i with i % kSideEvery == kSidePhase.
inline constexpr int kSideEvery = 5;
inline constexpr int kSidePhase = 2;

struct GroupOptions {
    int channels = 4;
    int seconds = 12;
    int gop = 10;
    int width = kWidth;
    int height = kHeight;
    bool sound = true;
    bool sideData = true;
    // Side data follows every video frame i with i % sideEvery == sidePhase.
    int sideEvery = kSideEvery;
    int sidePhase = kSidePhase;
};

// The tone of a channel's sound (Hz) and the GPS fix written after its frame i.
double toneHz(int channel);
double latitudeOf(int channel, int frame);
double longitudeOf(int channel);
int courseOf(int frame);

// Writes a group "N_20150109-104929_1025h.avi" (N = channel + 1) into folder/20150109/ and
// answers the file paths in channel order.
std::vector<std::string> writeGroup(const std::filesystem::path &folder,
                                    const GroupOptions &options = {});

// The luma of a BGRX picture (the numbered cells are black and white, so any weighting reads).
std::vector<std::uint8_t> lumaOf(const BYTE *bgrx, int width, int height, int stride);
// The frame number in a 24-bit bottom-up BMP file, or -1.
int frameNumberOfBmp(const std::filesystem::path &path);

// One presented picture as a window saw it.
struct Presented {
    DWORD serial = 0;
    int number = -1; // -1: no readable number
};

// Waits on the pictures of every TestWindow: woken at each present and message.
class PresentSignal {
public:
    static PresentSignal &instance();
    void notify();
    // Waits until pred holds (checked at each present, at least every 20 ms); false at the
    // time-out.
    bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

// A window of the platform layer with a client area of the picture size; it reads the number
// of every picture presented to it and keeps the messages posted to it.
class TestWindow {
public:
    TestWindow(int width = kWidth, int height = kHeight);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    HWND hwnd() const { return m_hwnd; }

    std::vector<Presented> history() const;
    Presented latest() const;
    std::size_t count() const;
    std::vector<UINT> messages() const;
    std::vector<WPARAM> messageParams(UINT message) const;

private:
    static void onPresent(void *owner);
    static void onMessage(void *owner, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hwnd = nullptr;
    mutable std::mutex m_lock;
    std::vector<Presented> m_history;
    std::vector<std::pair<UINT, WPARAM>> m_messages;
};

// The frame index (number minus the channel's base) or -1.
int frameIndex(int number, int channel);

} // namespace tsr::test::playback
