#pragma once

#include "CMutexLock.h"
#include "CThreadBase.h"
#include "corvane.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class CPlayer;

namespace tsr {

// How far the play clock moves (microseconds, negative backwards) for elapsedMs of tick count
// in a clock mode at a play rate: mode 0 forward at the rate's speed (playSpeedOfRate, the
// remainder of the division dropped), 1 backward in real time, 2 forward in real time, other
// modes frozen.
// Saturates instead of overflowing.
std::int64_t clockStepUs(int clockMode, int rate, DWORD elapsedMs);

} // namespace tsr

// A playback handle: one recording group, one file per channel slot (at most ten), played in
// step against one clock in microseconds (the frame time stamps' base) that a clock thread
// advances from the tick count at the play rate. Channel threads compare their next picture
// with the clock; the handle decides which channels read key frames only, delivers side data to
// the caller in time order and reports the end of the set once.
//
// Lock order: m_stateLock, then a channel's lock, then m_callbackLock (and the decoders' and
// queues' own locks). Stop and Close take no state lock: they end the threads first. The end
// callback runs on the clock thread with m_stateLock held, the side-data callback with
// m_callbackLock held; neither may call into the same handle.
class CMulPlay {
public:
    static constexpr int kMaxChannels = 10;
    // The end of the set is reported once every channel has read its file to the end and the
    // clock is within this span of the set's end.
    static constexpr std::int64_t kEndWindowUs = 30000000;
    // Ticks of the clock thread and the wait between them while paused.
    static constexpr DWORD kClockTickMs = 10;
    static constexpr DWORD kPausedWaitMs = 50;

    using TickSource = std::function<DWORD()>;

    CMulPlay();
    // Closes first.
    virtual ~CMulPlay();

    CMulPlay(const CMulPlay &) = delete;
    CMulPlay &operator=(const CMulPlay &) = delete;

    // One channel per file in slots 0..count-1. 0; 1 for count <= 0 or above ten; else the
    // first failing channel's code, with every channel closed.
    int Open(const char *pluginName, const char names[][MAX_PATH], const int channels[],
             const HWND windows[], int count, const char *password, int passwordLength,
             int checkPassword);
    void Close();
    int Play();
    int Stop();
    int Pause(int pause);

    int IsPause() const { return m_bPaused.load(); }

    int SetPlayRate(int rate);
    // 1 (nothing stored) outside -6..6.
    int SetMinPlayRate(int rate);
    int SetPlayMode(int slot, int mode);
    int SetFrameMode(int mode);
    // Clock minus the set's begin in ms; never negative.
    int GetPlayTime() const;
    int SetPlayTime(int ms);
    int PlayFirstFrame();
    // Pauses and steps one picture forward (type 2) or back to the previous key frame (type 1).
    // 0 when the clock moved; 1 for a bad slot or when there was nothing to step to.
    int PlayOneFrame(int slot, int type);
    int PlaySound(int slot);
    int StopSound();
    int GetFileInfo(QUILLON_FILEINFO *info);
    int ReadInfoFrame();

    int SetMsgInitDraw(HWND window, UINT message);
    int SetBFrameCallBack(void *user, CORVANE_BFrameCallBack fn);
    int SetEndCallBack(void *user, CORVANE_EndCallBack fn);

    // The channel in the slot, or null for a slot outside 0..9 or an empty one. The pointer
    // stays valid until Close.
    CPlayer *Channel(int slot) const;

    int Count() const { return m_nCount; }

    std::uint64_t GetBegin() const { return m_begin; }

    std::uint64_t GetEnd() const { return m_end; }

    std::int32_t GetLengthMs() const { return m_nLengthMs; }

    std::uint64_t GetClock() const { return m_clock.load(std::memory_order_acquire); }

    int GetRate() const { return m_nRate.load(std::memory_order_relaxed); }

    int GetClockMode() const { return m_nClockMode.load(std::memory_order_relaxed); }

    // Asked by the channels.
    bool IsKeyFrameOnly(int slot) const;

    bool IsMainChannel(int slot) const { return slot == m_nMainChannel.load(); }

    // A side-data frame read by a channel (on its reading thread): delivered when it is later
    // than the last one delivered.
    void OnInfoFrame(int slot, const BYTE *data, int length, std::uint32_t tsLow,
                     std::uint32_t tsHigh);
    void PostInitDraw(int slot);

    // The clock thread's work, public so that a test can drive it with its own tick: Begin
    // takes the tick base, each Step is one tick (under the state lock).
    void SetTickSource(TickSource source);
    void BeginClock();
    void StepClock();

private:
    static int STDCALL ClockThreadProc(void *self);
    // True while the end is reported (the clock stands).
    bool EndTest();
    void Advance();
    // Places the clock (never before the set's begin) and restarts side data from there.
    void PlaceClock(std::uint64_t ts);
    DWORD Tick() const;
    void CloseChannels();

    CPlayer *m_channels[kMaxChannels] = {};
    // Written by Open and Close only:
    int m_nCount = 0;
    std::uint64_t m_begin = 0;
    std::uint64_t m_end = 0;
    std::int32_t m_nLengthMs = 0;

    CMutexLock m_stateLock;
    std::atomic<int> m_bPaused{0};
    // Written under m_stateLock; read by the channel threads without it.
    std::atomic<std::uint64_t> m_clock{0};
    std::atomic<int> m_nRate{0};
    // Guarded by m_stateLock:
    bool m_bClockPlaced = false;
    int m_bEndReported = 0;
    CORVANE_EndCallBack m_pfnEnd = nullptr;
    void *m_pEndUser = nullptr;
    // Clock thread only (and a test driving it), under m_stateLock:
    DWORD m_dwTickBase = 0;
    bool m_bWasPaused = false;
    TickSource m_tickSource;

    CMutexLock m_callbackLock;
    // Guarded by m_callbackLock:
    std::uint64_t m_lastSideDataTs = 0;
    CORVANE_BFrameCallBack m_pfnSideData = nullptr;
    void *m_pSideDataUser = nullptr;

    // The set-up notice is posted from decoding threads that hold their channel lock, so it has
    // a lock of its own, taken last.
    std::mutex m_initDrawLock;
    // Guarded by m_initDrawLock:
    HWND m_hInitDrawWindow = nullptr;
    UINT m_uInitDrawMessage = 0;

    CThreadBase m_clockThread;
    // Set by the caller's threads without a lock; read by every thread.
    std::atomic<int> m_nPlayMode{0};
    std::atomic<int> m_nMainChannel{0};
    std::atomic<int> m_nClockMode{0};
    std::atomic<int> m_nMinRate{0};
};
