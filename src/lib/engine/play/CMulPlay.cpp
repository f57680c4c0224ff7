#include "CMulPlay.h"

#include "CAutoLock.h"
#include "CPlayer.h"
#include "play_rate.h"
#include "runtime_helpers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Clock arithmetic in 128 bits: rates and elapsed times come from callers and the tick count.
__extension__ typedef __int128 Wide;

constexpr Wide kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr Wide kInt64Min = std::numeric_limits<std::int64_t>::min();

std::int64_t saturate(Wide value)
{
    return static_cast<std::int64_t>(std::clamp(value, kInt64Min, kInt64Max));
}

// Step one picture forward: the clock goes this far before the next picture, so that picture
// is due and the one after it is not.
constexpr std::uint64_t kStepLeadUs = 50000;

} // namespace

namespace tsr {

std::int64_t clockStepUs(int clockMode, int rate, DWORD elapsedMs)
{
    const Wide elapsed = elapsedMs;
    switch (clockMode) {
    case 0: {
        // Whole milliseconds of play time first, the remainder dropped, as the clock has
        // always counted.
        const PlaySpeed speed = playSpeedOfRate(rate);
        return saturate(Wide(speed.numerator) * elapsed / speed.denominator * 1000);
    }
    case 1:
        return saturate(-elapsed * 1000);
    case 2:
        return saturate(elapsed * 1000);
    default:
        return 0;
    }
}

} // namespace tsr

CMulPlay::CMulPlay()
{
    m_clockThread.SetThreadName("clock");
}

CMulPlay::~CMulPlay()
{
    Close();
}

int CMulPlay::Open(const char *pluginName, const char names[][MAX_PATH], const int channels[],
                   const HWND windows[], int count, const char *password, int passwordLength,
                   int checkPassword)
{
    CAutoLock hold(&m_stateLock);
    CloseChannels();
    // A handle has ten slots; a larger group is refused rather than opened in part.
    if (count <= 0 || count > kMaxChannels || names == nullptr || channels == nullptr ||
        windows == nullptr) {
        return 1;
    }
    m_nLengthMs = 0;
    m_nCount = count;
    // A file that cannot be read (gone, not permitted, refused by its reader) leaves its slot
    // empty and the others play; a missing password or key refuses the whole group, so that the
    // caller can ask for it.
    int firstFailure = 0;
    bool anyOpen = false;
    for (int i = 0; i < count; ++i) {
        // A name must end inside its 260 bytes; the plug-in reads it as a text.
        if (std::memchr(names[i], '\0', MAX_PATH) == nullptr) {
            CloseChannels();
            return 1;
        }
        auto channel = std::make_unique<CPlayer>(this, i);
        const int code = channel->Open(pluginName, names[i], channels[i], windows[i], password,
                                       passwordLength, checkPassword);
        if (code == 2 || code == QUILLON_NO_KEY) {
            channel->Close();
            CloseChannels();
            return code;
        }
        if (code != 0) {
            channel->Close();
            firstFailure = firstFailure != 0 ? firstFailure : code;
            continue;
        }
        m_channels[i] = channel.release();
        anyOpen = true;
    }
    if (!anyOpen) {
        CloseChannels();
        return firstFailure != 0 ? firstFailure : 1;
    }

    std::uint64_t begin = UINT64_MAX;
    for (int i = 0; i < count; ++i) {
        if (m_channels[i] != nullptr) {
            begin = std::min(begin, m_channels[i]->GetFileBegin());
        }
    }
    std::int64_t lengthMs = 0;
    for (int i = 0; i < count; ++i) {
        if (m_channels[i] == nullptr) {
            continue;
        }
        const std::uint64_t offsetMs = (m_channels[i]->GetFileBegin() - begin) / 1000;
        const std::int64_t channelMs =
                static_cast<std::int64_t>(std::min<std::uint64_t>(offsetMs, INT32_MAX)) +
                std::max<std::int32_t>(m_channels[i]->GetDuration(), 0);
        lengthMs = std::max(lengthMs, channelMs);
    }
    m_begin = begin;
    m_nLengthMs = static_cast<std::int32_t>(std::min<std::int64_t>(lengthMs, INT32_MAX));
    m_end = begin + static_cast<std::uint64_t>(m_nLengthMs) * 1000;
    {
        std::lock_guard<std::mutex> guard(m_clockLock);
        m_clockBase = 0;
        m_clockFloor = begin;
        m_dwClockBaseTick = Tick();
    }
    m_bClockPlaced = false;
    {
        CAutoLock callbacks(&m_callbackLock);
        m_lastSideDataTs = 0;
    }
    return 0;
}

void CMulPlay::CloseChannels()
{
    for (CPlayer *&channel : m_channels) {
        if (channel != nullptr) {
            CPlayer *closing = channel;
            channel = nullptr; // detached from the handle first
            closing->Close();
            delete closing;
        }
    }
    m_nCount = 0;
}

void CMulPlay::Close()
{
    Stop();
    CloseChannels();
}

CPlayer *CMulPlay::Channel(int slot) const
{
    return slot >= 0 && slot < kMaxChannels ? m_channels[slot] : nullptr;
}

CPlayer *CMulPlay::FirstChannel() const
{
    for (int i = 0; i < m_nCount; ++i) {
        if (m_channels[i] != nullptr) {
            return m_channels[i];
        }
    }
    return nullptr;
}

int CMulPlay::Play()
{
    {
        CAutoLock hold(&m_stateLock);
        m_bPaused = 0;
        m_bEndReported = 0;
        m_bStanding = false;
        // The clock stands until the channels have the pictures and the sound of the start.
        m_bStarting = true;
        {
            std::lock_guard<std::mutex> guard(m_clockLock);
            FoldClock();
            m_nRate = 0;
            m_dwStartTick = Tick();
        }
        UpdateFlow();
        // A fresh handle starts at the set's begin; one whose clock was placed (an earlier
        // play, a seek or a step) resumes there.
        if (!m_bClockPlaced) {
            PlaceClock(m_begin);
            // Pictures are shown the lead before their time and the sound keeps step with them:
            // from the lead before the begin, the begin is what is shown and heard first.
            constexpr auto kLead = static_cast<std::uint64_t>(CPlayer::kDueWithinUs);
            std::lock_guard<std::mutex> guard(m_clockLock);
            m_clockFloor = m_begin > kLead ? m_begin - kLead : 0;
            m_clockBase = m_clockFloor;
        }
        const std::uint64_t start = GetClock();
        for (int i = 0; i < m_nCount; ++i) {
            if (m_channels[i] != nullptr) {
                m_channels[i]->Play(start);
            }
        }
    }
    m_clockThread.StartThread(&CMulPlay::ClockThreadProc, this);
    return 0;
}

int CMulPlay::Stop()
{
    for (CPlayer *channel : m_channels) {
        if (channel != nullptr) {
            channel->Stop();
        }
    }
    if (m_clockThread.IsRunning()) {
        SetEvent(m_clockThread.m_hStopEvent);
        Wake();
        m_clockThread.StopThread();
    }
    // The clock stays where it was when play stopped.
    CAutoLock hold(&m_stateLock);
    m_bClockRunning = false;
    m_bStarting = false;
    UpdateFlow();
    return 0;
}

int CMulPlay::Pause(int pause)
{
    CAutoLock hold(&m_stateLock);
    m_bPaused = pause != 0 ? 1 : 0;
    UpdateFlow();
    for (int i = 0; i < m_nCount; ++i) {
        if (m_channels[i] != nullptr) {
            m_channels[i]->PauseSound(m_bPaused);
        }
    }
    Wake();
    return 0;
}

int CMulPlay::SetPlayRate(int rate)
{
    if (rate == m_nRate.load()) {
        return 0;
    }
    CAutoLock hold(&m_stateLock);
    const int old = m_nRate.load();
    // Crossing the normal rate: the sound read so far no longer belongs to the clock.
    if ((rate < 0) != (old < 0)) {
        for (int i = 0; i < m_nCount; ++i) {
            if (m_channels[i] != nullptr) {
                m_channels[i]->FlushQueues();
            }
        }
    }
    bool keyFramesOnly[kMaxChannels] = {};
    for (int i = 0; i < m_nCount; ++i) {
        keyFramesOnly[i] = IsKeyFrameOnly(i);
    }
    {
        // Time so far counts at the old rate.
        std::lock_guard<std::mutex> guard(m_clockLock);
        FoldClock();
        m_nRate = rate;
    }
    // A channel that read key frames only skipped the sound and the pictures between them, and
    // has read up to a key frame ahead of the clock: reading every frame on from there would
    // leave the picture standing and the sound silent until the clock got there. It reads on
    // from the clock instead.
    const std::uint64_t clock = GetClock();
    for (int i = 0; i < m_nCount; ++i) {
        if (m_channels[i] != nullptr && keyFramesOnly[i] && !IsKeyFrameOnly(i) &&
            m_nClockMode.load() == 0) {
            m_channels[i]->ReadOnFrom(clock);
        }
    }
    for (int i = 0; i < m_nCount; ++i) {
        if (m_channels[i] != nullptr) {
            m_channels[i]->RateChanged();
        }
    }
    Wake();
    return 0;
}

int CMulPlay::SetMinPlayRate(int rate)
{
    if (rate < tsr::kSlowestPlayRate || rate > tsr::kFastestPlayRate) {
        return 1;
    }
    m_nMinRate = rate;
    Wake();
    return 0;
}

int CMulPlay::SetPlayMode(int slot, int mode)
{
    if (Channel(slot) == nullptr) {
        return 1;
    }
    m_nMainChannel = slot;
    m_nPlayMode = mode;
    Wake();
    return 0;
}

int CMulPlay::SetFrameMode(int mode)
{
    {
        std::lock_guard<std::mutex> guard(m_clockLock);
        FoldClock();
        m_nClockMode = mode;
    }
    Wake();
    return 0;
}

int CMulPlay::GetPlayTime() const
{
    const std::uint64_t clock = GetClock();
    if (clock <= m_begin) {
        return 0;
    }
    return static_cast<int>(std::min<std::uint64_t>((clock - m_begin) / 1000, INT32_MAX));
}

int CMulPlay::SetPlayTime(int ms)
{
    CAutoLock hold(&m_stateLock);
    const std::uint64_t ts = m_begin + static_cast<std::uint64_t>(std::max(ms, 0)) * 1000;
    // Every channel stands still until all are sought and the clock is placed: a channel
    // sought early would otherwise play on against the old clock meanwhile (running ahead after
    // a seek backwards).
    std::unique_ptr<CAutoLock> channelHolds[kMaxChannels];
    for (int i = 0; i < m_nCount; ++i) {
        if (m_channels[i] != nullptr) {
            channelHolds[i] = std::make_unique<CAutoLock>(&m_channels[i]->GetLock());
        }
    }
    for (int i = 0; i < m_nCount; ++i) {
        if (m_channels[i] != nullptr) {
            m_channels[i]->Seek(ts);
        }
    }
    // Also when a channel found nothing there to show.
    PlaceClock(ts);
    for (int i = 0; i < m_nCount; ++i) {
        if (m_channels[i] != nullptr) {
            m_channels[i]->RestartSound();
        }
    }
    return 0;
}

void CMulPlay::PlaceClock(std::uint64_t ts)
{
    const std::uint64_t clock = std::max(ts, m_begin);
    {
        std::lock_guard<std::mutex> guard(m_clockLock);
        m_clockBase = clock;
        m_clockFloor = m_begin;
        m_dwClockBaseTick = Tick();
    }
    // A clock standing at the end goes on from the placed time; the clock thread looks at the
    // end again.
    m_bStanding = false;
    UpdateFlow();
    m_bClockPlaced = true;
    {
        CAutoLock callbacks(&m_callbackLock);
        m_lastSideDataTs = clock;
    }
    Wake();
}

int CMulPlay::PlayFirstFrame()
{
    const DWORD started = GetTickCount();
    for (int i = 0; i < m_nCount; ++i) {
        if (m_channels[i] != nullptr) {
            m_channels[i]->ShowFirst();
        }
    }
    DebugPrint("CMulPlay::PlayFirstFrame time[%d] filenum[%d]",
               static_cast<int>(GetTickCount() - started), m_nCount);
    return 0;
}

int CMulPlay::PlayOneFrame(int slot, int type)
{
    CAutoLock hold(&m_stateLock);
    // Stepping pauses the clock; the sound outputs are left as they are.
    m_bPaused = 1;
    UpdateFlow();
    CPlayer *channel = Channel(slot);
    if (channel == nullptr) {
        return 1;
    }
    if (type == 2) {
        const std::uint64_t ts = channel->HeadVideoTime();
        if (ts == 0) {
            return 1; // nothing read ahead to step to; the clock stays
        }
        PlaceClock(ts > kStepLeadUs ? ts - kStepLeadUs : 0);
        return 0;
    }
    if (type == 1) {
        // The channel stands still until the clock is there too (see SetPlayTime).
        CAutoLock channelHold(&channel->GetLock());
        const std::uint64_t ts = channel->StepBackToKeyFrameBefore(GetClock());
        if (ts == 0) {
            return 1;
        }
        channel->Seek(ts);
        PlaceClock(ts);
        channel->RestartSound();
        return 0;
    }
    return 1;
}

int CMulPlay::PlaySound(int slot)
{
    CAutoLock hold(&m_stateLock);
    for (int i = 0; i < m_nCount; ++i) {
        if (m_channels[i] == nullptr) {
            continue;
        }
        if (i == slot) {
            m_channels[i]->SoundOn();
        } else {
            m_channels[i]->SoundOff();
        }
    }
    return Channel(slot) != nullptr ? 0 : 1;
}

int CMulPlay::StopSound()
{
    for (int i = 0; i < m_nCount; ++i) {
        if (m_channels[i] != nullptr) {
            m_channels[i]->SoundOff();
        }
    }
    return 0;
}

int CMulPlay::GetFileInfo(QUILLON_FILEINFO *info)
{
    CPlayer *first = FirstChannel();
    if (info == nullptr || first == nullptr) {
        return 1;
    }
    first->GetFileInfo(info);
    info->nDuration = m_nLengthMs;
    info->llBegin = static_cast<std::int64_t>(m_begin);
    info->llEnd = static_cast<std::int64_t>(m_end);
    return 0;
}

int CMulPlay::ReadInfoFrame()
{
    for (int i = 0; i < m_nCount; ++i) {
        if (m_channels[i] != nullptr) {
            m_channels[i]->ReadSideDataOnly();
        }
    }
    return 0;
}

int CMulPlay::SetMsgInitDraw(HWND window, UINT message)
{
    std::lock_guard<std::mutex> guard(m_initDrawLock);
    m_hInitDrawWindow = window;
    m_uInitDrawMessage = message;
    return 0;
}

int CMulPlay::SetBFrameCallBack(void *user, CORVANE_BFrameCallBack fn)
{
    CAutoLock hold(&m_callbackLock);
    m_pfnSideData = fn;
    m_pSideDataUser = user;
    return 0;
}

int CMulPlay::SetEndCallBack(void *user, CORVANE_EndCallBack fn)
{
    CAutoLock hold(&m_stateLock);
    m_pfnEnd = fn;
    m_pEndUser = user;
    return 0;
}

bool CMulPlay::IsKeyFrameOnly(int slot) const
{
    if (m_nClockMode.load() != 0) {
        return true;
    }
    if (m_nPlayMode.load() == 1 && slot != m_nMainChannel.load()) {
        return true;
    }
    // Fast rates up to 6 read key frames only; above 6 every frame is read again.
    const int rate = m_nRate.load();
    return m_nMinRate.load() < rate && rate <= 6;
}

void CMulPlay::OnInfoFrame(int slot, const BYTE *data, int length, std::uint32_t tsLow,
                           std::uint32_t tsHigh)
{
    const std::uint64_t ts = (static_cast<std::uint64_t>(tsHigh) << 32) | tsLow;
    CAutoLock hold(&m_callbackLock);
    // One time line for every channel: side data older than what was delivered is dropped.
    if (ts <= m_lastSideDataTs) {
        return;
    }
    if (m_pfnSideData != nullptr) {
        m_pfnSideData(slot, reinterpret_cast<const QUILLON_SIDEDATA *>(data), length, tsLow, tsHigh,
                      m_pSideDataUser);
    }
    m_lastSideDataTs = ts;
}

void CMulPlay::PostInitDraw(int slot)
{
    std::lock_guard<std::mutex> guard(m_initDrawLock);
    if (m_hInitDrawWindow != nullptr) {
        PostMessage(m_hInitDrawWindow, m_uInitDrawMessage, static_cast<WPARAM>(slot), 0);
    }
}

void CMulPlay::SetTickSource(TickSource source)
{
    std::lock_guard<std::mutex> guard(m_clockLock);
    m_tickSource = std::move(source);
}

DWORD CMulPlay::Tick() const
{
    return m_tickSource ? m_tickSource() : GetTickCount();
}

std::uint64_t CMulPlay::ClockAt(DWORD now) const
{
    if (!m_bClockFlows) {
        return m_clockBase;
    }
    const DWORD elapsed = now - m_dwClockBaseTick; // modulo 2^32: a wrap of the counter is harmless
    const std::int64_t step = tsr::clockStepUs(m_nClockMode.load(), m_nRate.load(), elapsed);
    // The clock never goes before the set's begin, nor wraps at the top.
    const Wide moved = static_cast<Wide>(m_clockBase) + step;
    const Wide clamped = std::clamp(moved, static_cast<Wide>(m_clockFloor),
                                    static_cast<Wide>(std::numeric_limits<std::uint64_t>::max()));
    return static_cast<std::uint64_t>(clamped);
}

void CMulPlay::FoldClock()
{
    const DWORD now = Tick();
    m_clockBase = ClockAt(now);
    m_dwClockBaseTick = now;
}

std::uint64_t CMulPlay::GetClock() const
{
    std::lock_guard<std::mutex> guard(m_clockLock);
    return ClockAt(Tick());
}

DWORD CMulPlay::MsUntilClockAt(std::uint64_t target) const
{
    std::lock_guard<std::mutex> guard(m_clockLock);
    const std::uint64_t clock = ClockAt(Tick());
    const int mode = m_nClockMode.load();
    if (mode == 1) {
        if (clock < target) {
            return 0;
        }
        if (!m_bClockFlows) {
            return kNeverMs;
        }
        // Backwards in real time: one millisecond of clock a millisecond.
        return static_cast<DWORD>(
                std::min<std::uint64_t>((clock - target) / 1000 + 1, kNeverMs - 1));
    }
    if (clock >= target) {
        return 0;
    }
    if (!m_bClockFlows || (mode != 0 && mode != 2)) {
        return kNeverMs;
    }
    const tsr::PlaySpeed speed =
            mode == 0 ? tsr::playSpeedOfRate(m_nRate.load()) : tsr::PlaySpeed{1, 1};
    // The clock counts whole milliseconds of play time; one more absorbs the rounding.
    const Wide clockMs = (static_cast<Wide>(target - clock) + 999) / 1000;
    const Wide wallMs = (clockMs * speed.denominator + speed.numerator - 1) / speed.numerator + 1;
    return static_cast<DWORD>(std::min<Wide>(wallMs, kNeverMs - 1));
}

void CMulPlay::Wake()
{
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        ++m_wakeSerial;
    }
    m_wakeChanged.notify_all();
}

std::uint64_t CMulPlay::WakeSerial() const
{
    std::lock_guard<std::mutex> guard(m_wakeLock);
    return m_wakeSerial;
}

bool CMulPlay::SleepUnlessWoken(std::uint64_t serial, DWORD ms, const CThreadBase &thread)
{
    std::unique_lock<std::mutex> guard(m_wakeLock);
    const auto woken = [&] { return m_wakeSerial != serial || thread.IsStopRequested(0); };
    m_wakeChanged.wait_for(guard, std::chrono::milliseconds(ms), woken);
    return thread.IsStopRequested(0);
}

void CMulPlay::UpdateFlow()
{
    const bool flows =
            m_bClockRunning && m_bPaused.load() == 0 && !m_bStanding && !m_bStarting.load();
    std::lock_guard<std::mutex> guard(m_clockLock);
    // Time spent paused, stopped or standing at the end does not count: the clock goes on from
    // where it stood.
    FoldClock();
    m_bClockFlows = flows;
}

int STDCALL CMulPlay::ClockThreadProc(void *self)
{
    auto *play = static_cast<CMulPlay *>(self);
    play->BeginClock();
    for (;;) {
        const std::uint64_t serial = play->WakeSerial();
        const DWORD sleepMs = play->StepClock();
        if (play->SleepUnlessWoken(serial, sleepMs, play->m_clockThread)) {
            break;
        }
    }
    return 0;
}

void CMulPlay::BeginClock()
{
    CAutoLock hold(&m_stateLock);
    {
        // The clock counts from now.
        std::lock_guard<std::mutex> guard(m_clockLock);
        m_dwClockBaseTick = Tick();
    }
    m_bClockRunning = true;
    UpdateFlow();
}

DWORD CMulPlay::StepClock()
{
    CAutoLock hold(&m_stateLock);
    DWORD startSleepMs = 0;
    if (m_bStarting.load() && !FinishStartWhenReady(&startSleepMs)) {
        return startSleepMs;
    }
    if (m_bPaused.load() == 0) {
        // Standing at the end, the clock does not move, so a seek away from the end goes on
        // from the sought place.
        m_bStanding = EndTest();
    }
    UpdateFlow();
    if (m_bStanding || m_bPaused.load() != 0) {
        return kLongestSleepMs;
    }
    // The end is looked at again when the clock enters the end's span and when it is that span
    // past the set's end, or when a channel reaches its end or shows its last picture or a command
    // changes the clock (these wake the thread).
    const Wide endSpan = static_cast<Wide>(m_end) - kEndWindowUs;
    if (endSpan < 0 || m_nClockMode.load() == 1) {
        return kLongestSleepMs;
    }
    DWORD until = MsUntilClockAt(static_cast<std::uint64_t>(endSpan) + 1);
    if (until == 0) {
        until = MsUntilClockAt(static_cast<std::uint64_t>(
                std::min<Wide>(static_cast<Wide>(m_end) + kEndWindowUs, UINT64_MAX)));
    }
    return until == 0 ? kLongestSleepMs : std::min(until, kLongestSleepMs);
}

bool CMulPlay::FinishStartWhenReady(DWORD *sleepMs)
{
    bool ready = true;
    for (int i = 0; ready && i < m_nCount; ++i) {
        ready = m_channels[i] == nullptr || m_channels[i]->IsReadyToStart();
    }
    DWORD waited = 0;
    {
        std::lock_guard<std::mutex> guard(m_clockLock);
        waited = Tick() - m_dwStartTick;
    }
    if (!ready && waited < kStartWaitMs) {
        // Looked at again shortly: a channel gets ready within a picture's decoding or two, and
        // waking every thread of the handle for it would make the others look at their files.
        *sleepMs = std::min(kStartWaitMs - waited, kStartLookMs);
        return false;
    }
    // The sound's first buffers go to the device now, and the clock counts from now: the first
    // sound leaves with the first picture on the screen.
    for (int i = 0; i < m_nCount; ++i) {
        if (m_channels[i] != nullptr) {
            m_channels[i]->StartHeldSound();
        }
    }
    m_bStarting = false;
    UpdateFlow();
    Wake();
    return true;
}

bool CMulPlay::EndTest()
{
    const Wide clock = static_cast<Wide>(GetClock());
    bool atEnd = clock > static_cast<Wide>(m_end) - kEndWindowUs;
    // Forwards, a channel reads its file a few pictures ahead of the clock, and a seek into the
    // last moments reads it to the end at once: its end counts once it has shown what it read,
    // so the set plays to its last picture (which may lie after the length the files tell). Well
    // past the set's end, frames stamped later still hold the end no longer.
    const bool waitForPictures =
            m_nClockMode.load() != 1 && clock < static_cast<Wide>(m_end) + kEndWindowUs;
    // A slot whose file could not be opened has nothing to play and never holds the end.
    for (int i = 0; atEnd && i < m_nCount; ++i) {
        const CPlayer *channel = m_channels[i];
        atEnd = channel == nullptr ||
                (channel->IsAtEnd() && !(waitForPictures && channel->HasLeftToShow()));
    }
    if (!atEnd) {
        m_bEndReported = 0;
        return false;
    }
    if (m_pfnEnd != nullptr && m_bEndReported == 0) {
        m_pfnEnd(0, m_pEndUser); // its answer is not used
        m_bEndReported = 1;
    }
    return m_bEndReported != 0;
}
