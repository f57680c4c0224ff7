/*
 * Gives the test side of a playback session: callbacks that collect the search's days and groups,
 * a PlaySession that opens one file group with one TestWindow per slot, and waits that re-check
 * their condition each time PresentSignal wakes them. sampleWhile records the play clock and each
 * slot's latest picture number over time. The judging helpers then check those samples against the
 * clock, allowing for how long the machine held threads back. The side-data, end and sound helpers
 * gather what the player hands out, taking the log's mutex wherever the player's callbacks write.
 */
#include "play_session.h"

#include "RunQueueWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

namespace tsr::test::playback {

using namespace std::chrono_literals;

void STDCALL collectDay(QUILLON_DAYINFO *day, void *user)
{
    // The user pointer must be the Found the caller passed to the search; each day is stored by
    // value.
    static_cast<Found *>(user)->days.push_back(*day);
}

int STDCALL collectGroup(QUILLON_FILEGROUP *group, void *user)
{
    // The group is copied, so what is stored does not depend on the pointer outliving the call;
    // every group gets the answer 0.
    static_cast<Found *>(user)->groups.push_back(*group);
    return 0;
}

PlaySession::~PlaySession()
{
    // Closes the player only when the open handed back a handle.
    if (handle != nullptr) {
        CORVANE_CloseFile(handle);
    }
}

void PlaySession::open(const char *plugin, const QUILLON_FILEGROUP &group, int slots, int width,
                       int height)
{
    // Zero-filled, so slots past those opened stay null; slots must not exceed
    // QUILLON_MAX_CHANNELS or the loop writes past the array.
    HWND hwnds[QUILLON_MAX_CHANNELS] = {};
    for (int c = 0; c < slots; ++c) {
        windows.push_back(std::make_unique<TestWindow>(width, height));
        hwnds[c] = windows.back()->hwnd();
    }
    openResult = CORVANE_OpenFile(plugin, group.szPath, group.nChannel, hwnds, slots, nullptr, 0, 0,
                                  &handle);
    if (openResult == 0) {
        // The init-draw notice is only set up when the open answered 0.
        CORVANE_SetMsgInitDraw(handle, notices.hwnd(), kInitDrawMessage);
    }
}

int PlaySession::playTime() const
{
    // Stays -1 if the call leaves it unset.
    int ms = -1;
    CORVANE_GetPlayTime(handle, &ms);
    return ms;
}

bool PlaySession::waitForPictures(std::size_t n, std::chrono::milliseconds timeout) const
{
    // Counts are taken before waiting, so n means n new pictures in every window: with counts 10
    // and 3 and n = 2, it waits for 12 and 5.
    std::vector<std::size_t> start;
    for (const auto &w : windows) {
        start.push_back(w->count());
    }
    return PresentSignal::instance().waitUntil(
            [&] {
                for (std::size_t i = 0; i < windows.size(); ++i) {
                    if (windows[i]->count() < start[i] + n) {
                        return false;
                    }
                }
                return true;
            },
            timeout);
}

bool PlaySession::waitForPlayTime(const std::function<bool(int)> &pred,
                                  std::chrono::milliseconds timeout) const
{
    return PresentSignal::instance().waitUntil([&] { return pred(playTime()); }, timeout);
}

std::vector<int> PlaySession::latestFrames() const
{
    std::vector<int> frames;
    for (std::size_t s = 0; s < windows.size(); ++s) {
        // One entry per window, in slot order, with the slot index passed to frameOf.
        frames.push_back(frameOf(windows[s]->latest().number, s));
    }
    return frames;
}

bool PlaySession::waitForFrame(int frame, std::chrono::milliseconds timeout) const
{
    return PresentSignal::instance().waitUntil(
            [&] {
                const std::vector<int> frames = latestFrames();
                // True only when every slot shows the same frame; with no windows it is true at
                // once.
                return std::all_of(frames.begin(), frames.end(), [&](int f) { return f == frame; });
            },
            timeout);
}

int PlaySession::waitForStandingClock(std::chrono::milliseconds timeout) const
{
    // Even at its slowest rate (a seventh) a running clock moves within this.
    constexpr auto kApart = 30ms;
    // Returns the first reading that repeats after a 30 ms pause, e.g. 1200, 1240, 1240 gives
    // 1240; -1 if the clock never stands still before the timeout.
    const auto until = std::chrono::steady_clock::now() + timeout;
    int before = playTime();
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(kApart);
        const int now = playTime();
        if (now == before) {
            return now;
        }
        before = now;
    }
    return -1;
}

std::vector<Sample> sampleWhile(const PlaySession &s, const std::function<bool(int)> &done,
                                std::chrono::milliseconds timeout)
{
    std::vector<Sample> samples;
    // Set a second back so that the very first wake takes a sample.
    auto last = std::chrono::steady_clock::now() - 1s;
    RunQueueWatch watch;
    PresentSignal::instance().waitUntil(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                // At most one sample per 15 ms, however often the signal wakes the wait.
                if (now - last >= 15ms) {
                    last = now;
                    Sample sample;
                    sample.taken = std::chrono::steady_clock::now();
                    sample.clockMs = s.playTime();
                    sample.frames = s.latestFrames();
                    // The readings before and after the frame read bracket it, so inStep can judge
                    // against both ends.
                    sample.clockAfterMs = s.playTime();
                    sample.held = watch.longestWaitSinceLast();
                    sample.waits = processRunQueueWaits();
                    samples.push_back(sample);
                }
                // The samples are returned whether done held or the timeout ran out.
                return done(s.playTime());
            },
            timeout);
    return samples;
}

std::chrono::nanoseconds heldWithin(const std::vector<Sample> &samples, std::size_t i,
                                    double windowMs)
{
    const Sample &now = samples[i];
    // From the last sample taken windowMs or more before it, so that the waits cover the whole
    // window even when the sampling thread itself was held back across it.
    std::size_t from = i;
    // Example: with samples 10 ms apart and windowMs 35, from steps back to i - 4 (40 ms earlier);
    // it stops at 0 when no sample is old enough.
    while (from > 0 && std::chrono::duration<double, std::milli>(now.taken - samples[from].taken)
                                       .count() < windowMs) {
        --from;
    }
    return chainWaitBetween(samples[from].waits, now.waits);
}

bool inStep(const Sample &s)
{
    // Needs at least one frame; a negative frame means the slot shows no picture, and slots more
    // than one frame apart are out of step.
    const auto [lo, hi] = std::minmax_element(s.frames.begin(), s.frames.end());
    if (*lo < 0 || *hi - *lo > 1) {
        return false;
    }
    // Example: clock 1000 ms gives frame 25, so the lowest slot may show 24 at the earliest.
    const int clockFrame = s.clockMs / kFrameMs;
    return *lo >= clockFrame - 1 && *hi <= dueFrame(s.clockAfterMs) + 1;
}

std::string describe(const std::vector<Sample> &samples)
{
    std::string text;
    for (const Sample &s : samples) {
        text += "\n  clock " + std::to_string(s.clockMs) + ":";
        for (int f : s.frames) {
            text += " " + std::to_string(f);
        }
        const auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(s.held).count();
        if (heldMs > 0) {
            text += " (held " + std::to_string(heldMs) + " ms)";
        }
    }
    return text;
}

void expectMostlyInStep(const std::vector<Sample> &samples,
                        const std::function<bool(const Sample &)> &inStep, int stallMs,
                        double speed)
{
    // At least eight samples are needed, matching the eight judged samples the verdict needs
    // below.
    ASSERT_GE(samples.size(), 8u) << describe(samples);
    std::size_t judged = 0;
    std::size_t good = 0;
    // The farthest off the clock a picture stood at a judged sample: a stall as long as a few
    // pictures is one a viewer sees, however rarely it comes.
    double worstOffMs = 0;
    double worstAtMs = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample &s = samples[i];
        if (inStep(s)) {
            ++judged;
            ++good;
            continue;
        }
        // How far the farthest picture stands off the clock (no picture: as far as the clock).
        double offMs = 0;
        for (int f : s.frames) {
            offMs = std::max(offMs, f < 0 ? static_cast<double>(s.clockMs)
                                           : std::abs(static_cast<double>(f) * kFrameMs -
                                                      s.clockMs));
        }
        // The real time that puts a picture that far off the clock.
        const double offRealMs = offMs / speed;
        const double heldMs = std::chrono::duration<double, std::milli>(
                                      heldWithin(samples, i, offRealMs + kFrameMs))
                                      .count();
        // A lag the machine's hold explains is skipped: at speed 1, 120 ms off with 90 ms held
        // gives 90 + 40 >= 120, so the sample is not judged.
        if (heldMs + kFrameMs >= offRealMs) {
            continue;
        }
        ++judged;
        // A stall is judged only where the samples saw all of it: before the first sample,
        // how long the machine held the process back is not known.
        const double sampledMs =
                std::chrono::duration<double, std::milli>(s.taken - samples.front().taken).count();
        // Only a stall that started after the first sample, with a frame's margin, can set the
        // worst.
        if (sampledMs >= offRealMs + kFrameMs && offMs > worstOffMs) {
            worstOffMs = offMs;
            worstAtMs = s.clockMs;
        }
    }
    // With fewer than eight judged samples it only prints a note and checks nothing.
    if (judged < 8) {
        std::cout << "[ NOTE     ] the machine held the process back at " << samples.size() - judged
                  << " of " << samples.size() << " samples: the step is not judged\n";
        return;
    }
    EXPECT_GE(static_cast<double>(good) / static_cast<double>(judged), 0.85)
            << good << " of " << judged << " samples the machine let run in step"
            << describe(samples);
    EXPECT_LT(worstOffMs, stallMs)
            << "at clock " << worstAtMs << " a picture stood " << worstOffMs
            << " ms off the clock while the machine let the process run" << describe(samples);
}

namespace {

int medianFrame(std::vector<int> frames)
{
    // Takes a copy, so the caller's order is kept; with an even count it picks the upper middle;
    // frames must not be empty.
    std::nth_element(frames.begin(),
                     frames.begin() + static_cast<std::ptrdiff_t>(frames.size() / 2), frames.end());
    return frames[frames.size() / 2];
}

} // namespace

void expectRealSpeed(const std::vector<Sample> &samples, double speed, int pictureSlackFrames)
{
    ASSERT_GE(samples.size(), 2u);
    const Sample &first = samples.front();
    const Sample &last = samples.back();
    ASSERT_FALSE(first.frames.empty());
    const double realMs =
            std::chrono::duration<double, std::milli>(last.taken - first.taken).count();
    ASSERT_GE(realMs, 200.0) << "too short a stretch to judge the speed";
    const double expectedMs = speed * realMs;
    // Example: speed 2 over 500 ms expects 1000 ms of clock, within 250 + 40 ms.
    const double tolerance = 0.25 * std::abs(speed) * realMs;
    const double clockMs = last.clockMs - first.clockMs;
    EXPECT_NEAR(clockMs, expectedMs, tolerance + kFrameMs)
            << "the clock moved " << clockMs << " ms in " << realMs << " ms of real time";
    // Medians keep one lagging or leading slot from skewing the picture distance.
    const double pictureMs =
            static_cast<double>(medianFrame(last.frames) - medianFrame(first.frames)) * kFrameMs;
    // The pictures may lag by as long as the machine kept a thread from running in the stretch.
    const double realSpanMs =
            std::chrono::duration<double, std::milli>(last.taken - first.taken).count();
    const double heldMs = std::chrono::duration<double, std::milli>(
                                  heldWithin(samples, samples.size() - 1, realSpanMs))
                                  .count();
    EXPECT_NEAR(pictureMs, expectedMs, tolerance + pictureSlackFrames * kFrameMs + heldMs)
            << "the pictures moved " << pictureMs << " ms in " << realMs
            << " ms of real time, the machine held a thread back for up to " << heldMs << " ms"
            << describe(samples);
}

int STDCALL collectSideData(int slot, const QUILLON_SIDEDATA *data, int length, std::uint32_t tsLow,
                            std::uint32_t tsHigh, void *user)
{
    auto *log = static_cast<SideLog *>(user);
    SideData record;
    record.slot = slot;
    // The reader's stamp arrives split into high and low 32-bit halves.
    record.ts = (std::uint64_t{tsHigh} << 32) | tsLow;
    record.flags = data->wFlags;
    // The fix is copied only when the length covers a 4-byte head plus a whole QUILLON_GPSINFO;
    // otherwise record.gps keeps its initial value.
    if (length >= 4 + static_cast<int>(sizeof(QUILLON_GPSINFO))) {
        std::memcpy(&record.gps, data->data, sizeof record.gps);
    }
    // The record is built outside the lock; only the append takes it.
    std::lock_guard<std::mutex> guard(log->lock);
    log->records.push_back(record);
    return 0;
}

int STDCALL countEnd(int reason, void *user)
{
    auto *log = static_cast<EndLog *>(user);
    std::lock_guard<std::mutex> guard(log->lock);
    // Counts every call and keeps the reason of the last.
    ++log->calls;
    log->reason = reason;
    return 0;
}

std::vector<std::filesystem::path> soundFiles(const std::filesystem::path &folder)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path &a, const fs::path &b) {
        // Names are ordered by the number after their first four characters, so 10 follows 9; a
        // stem without a number there makes stoi throw.
        return std::stoi(a.stem().string().substr(4)) < std::stoi(b.stem().string().substr(4));
    });
    return files;
}

std::vector<std::int16_t> longestSounding(const std::vector<std::int16_t> &samples)
{
    // A stretch ends after 40 samples in a row below 500 in size.
    constexpr std::size_t kGap = 40;
    std::size_t bestStart = 0;
    std::size_t bestLength = 0;
    std::size_t start = 0;
    std::size_t quiet = 0;
    // Runs one step past the end so that the last stretch is closed too.
    for (std::size_t i = 0; i <= samples.size(); ++i) {
        const bool end = i == samples.size();
        quiet = !end && std::abs(samples[i]) < 500 ? quiet + 1 : 0;
        if (end || quiet >= kGap) {
            // Example: loud 0..99 then quiet 100..139: at i = 139 quiet reaches 40 and stop = 139
            // + 1 - 40 = 100, a length of 100.
            const std::size_t stop = end ? i : i + 1 - kGap;
            // Further quiet samples keep quiet at 40 or more, and this check drops the empty
            // stretches they would give.
            if (stop > start && stop - start > bestLength) {
                bestStart = start;
                bestLength = stop - start;
            }
            start = i + 1;
        }
    }
    // Empty when no sample is loud.
    return {samples.begin() + static_cast<std::ptrdiff_t>(bestStart),
            samples.begin() + static_cast<std::ptrdiff_t>(bestStart + bestLength)};
}

} // namespace tsr::test::playback
