#pragma once

#include "CMutexLock.h"
#include "CThreadBase.h"
#include "corvane.h"

#include <atomic>
#include <condition_variable>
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
// step against one clock in microseconds (the frame time stamps' base) that moves with the tick
// count at the play rate while it flows (played, not paused, not standing at the end). Channel
// threads compare their next picture with the clock and sleep until it is due or a command
// wakes them; the clock thread watches for the end of the set. The handle decides which channels
// read key frames only, delivers side data to the caller in time order and reports the end of
// the set once.
//
// Lock order: m_stateLock, then a channel's lock, then m_callbackLock (and the decoders' and
// queues' own locks); m_clockLock and m_wakeLock are taken last and call nothing out. Stop and
// Close take no state lock: they end the threads first. The end callback runs on the clock
// thread with m_stateLock held, the side-data callback with m_callbackLock held; neither may
// call into the same handle.
class CMulPlay {
public:
    static constexpr int kMaxChannels = 10;
    // The end of the set is reported once every channel has read its file to the end and shown
    // what it read, and the clock is within this span of the set's end (or more than this span
    // past it, whatever is left to show).
    static constexpr std::int64_t kEndWindowUs = 30000000;
    // The longest a clock or channel thread sleeps without a wake-up: a safety net only, every
    // change that matters to them wakes them.
    static constexpr DWORD kLongestSleepMs = 1000;
    // The clock reaches no place from where it stands (paused, stopped, moving away).
    static constexpr DWORD kNeverMs = 0xFFFFFFFFu;
    // A play waits this long at most for its channels' first pictures and sound before the
    // clock starts anyway (a channel whose file does not answer holds no group for longer).
    static constexpr DWORD kStartWaitMs = 1000;
    // How often the clock thread looks whether the channels are ready meanwhile.
    static constexpr DWORD kStartLookMs = 2;

    using TickSource = std::function<DWORD()>;

    CMulPlay();
    // Closes first.
    virtual ~CMulPlay();

    CMulPlay(const CMulPlay &) = delete;
    CMulPlay &operator=(const CMulPlay &) = delete;

    // One channel per file in slots 0..count-1; a file that does not open leaves its slot empty
    // (Channel answers null for it) while the others play. 0 when at least one opened; 1 for
    // count <= 0 or above ten; a password or key refusal (2, QUILLON_NO_KEY) of any file, or the
    // first failing code when none opened, with every channel closed.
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
    // The channel of the first slot that opened (null when none is open): it tells the group's
    // recorder, its start and its input names.
    CPlayer *FirstChannel() const;

    int Count() const { return m_nCount; }

    std::uint64_t GetBegin() const { return m_begin; }

    std::uint64_t GetEnd() const { return m_end; }

    std::int32_t GetLengthMs() const { return m_nLengthMs; }

    // The clock now. Safe on any thread.
    std::uint64_t GetClock() const;
    // Tick-count milliseconds until the clock, moving as now, reaches target: stands at or
    // after it in the forward modes, before it in the backward mode. 0 when it already does,
    // kNeverMs when the clock does not move towards it. May answer a millisecond early.
    DWORD MsUntilClockAt(std::uint64_t target) const;

    // Wakes every sleeping thread of the handle: something they wait for may have changed.
    void Wake();
    // The count of wake-ups so far; taken before a thread decides how long to sleep.
    std::uint64_t WakeSerial() const;
    // Sleeps up to ms, until a wake-up after the one counted in serial or until the thread is
    // told to stop; true when it was told to stop.
    bool SleepUnlessWoken(std::uint64_t serial, DWORD ms, const CThreadBase &thread);

    int GetRate() const { return m_nRate.load(std::memory_order_relaxed); }

    int GetClockMode() const { return m_nClockMode.load(std::memory_order_relaxed); }

    // From Play until every channel has its first picture on the screen and the sound of its
    // start read: the clock stands and the sound output waits (held), so that nothing of the
    // start is late and dropped.
    bool IsStarting() const { return m_bStarting.load(); }

    // Asked by the channels.
    bool IsKeyFrameOnly(int slot) const;

    bool IsMainChannel(int slot) const { return slot == m_nMainChannel.load(); }

    // A side-data frame read by a channel (on its reading thread): delivered when it is later
    // than the last one delivered.
    void OnInfoFrame(int slot, const BYTE *data, int length, std::uint32_t tsLow,
                     std::uint32_t tsHigh);
    void PostInitDraw(int slot);

    // The clock thread's work, public so that a test can drive it with its own tick: Begin
    // starts the clock flowing from the tick count now, each Step is one look at the end of the
    // set (under the state lock) and answers how long the thread may sleep before the next.
    // While the play starts, each Step looks whether every channel is ready; the first Step
    // that finds them so (or the wait too long) starts the sound and lets the clock flow.
    void SetTickSource(TickSource source);
    void BeginClock();
    DWORD StepClock();

private:
    static int STDCALL ClockThreadProc(void *self);
    // True while the end is reported (the clock stands).
    bool EndTest();
    // Under m_stateLock while starting: ends the start when every channel is ready or the wait
    // is over (true), else answers how long the clock thread may sleep in *sleepMs.
    bool FinishStartWhenReady(DWORD *sleepMs);
    // Places the clock (never before the set's begin) and restarts side data from there.
    void PlaceClock(std::uint64_t ts);
    void CloseChannels();
    // Under m_stateLock: the clock flows while the clock thread runs, play is not paused and the
    // end does not stand; counted from the tick now.
    void UpdateFlow();
    // Under m_clockLock:
    DWORD Tick() const;
    std::uint64_t ClockAt(DWORD now) const;
    // Takes the clock's place now as its new base, so that a change of rate, mode or flow
    // applies from now on.
    void FoldClock();

    CPlayer *m_channels[kMaxChannels] = {};
    // Written by Open and Close only:
    int m_nCount = 0;
    std::uint64_t m_begin = 0;
    std::uint64_t m_end = 0;
    std::int32_t m_nLengthMs = 0;

    CMutexLock m_stateLock;
    std::atomic<int> m_bPaused{0};
    // Written under m_stateLock; read by every thread.
    std::atomic<bool> m_bStarting{false};
    // Written under m_stateLock and m_clockLock; read by every thread.
    std::atomic<int> m_nRate{0};
    // Guarded by m_stateLock:
    bool m_bClockPlaced = false;
    int m_bEndReported = 0;
    bool m_bClockRunning = false;
    bool m_bStanding = false;
    DWORD m_dwStartTick = 0;
    CORVANE_EndCallBack m_pfnEnd = nullptr;
    void *m_pEndUser = nullptr;

    // The clock is m_clockBase at tick m_dwClockBaseTick and from there moves by the rate and
    // mode while it flows.
    mutable std::mutex m_clockLock;
    // Guarded by m_clockLock:
    std::uint64_t m_clockBase = 0;
    DWORD m_dwClockBaseTick = 0;
    // The clock goes no further back than this: the set's begin, or at a play from the begin
    // the pictures' lead before it (the begin is then what is shown and heard first).
    std::uint64_t m_clockFloor = 0;
    bool m_bClockFlows = false;
    TickSource m_tickSource;

    mutable std::mutex m_wakeLock;
    std::condition_variable m_wakeChanged;
    // Guarded by m_wakeLock:
    std::uint64_t m_wakeSerial = 0;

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
    // Set by the caller's threads without a lock (the mode under m_clockLock); read by every
    // thread.
    std::atomic<int> m_nPlayMode{0};
    std::atomic<int> m_nMainChannel{0};
    std::atomic<int> m_nClockMode{0};
    std::atomic<int> m_nMinRate{0};
};
