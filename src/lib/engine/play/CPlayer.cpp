#include "CPlayer.h"

#include "ByteCursor.h"
#include "CADEC.h"
#include "CAutoLock.h"
#include "CLogWriter.h"
#include "CMulPlay.h"
#include "CQuillon.h"
#include "CQuillonMgr.h"
#include "CVDECH264.h"
#include "audio_decoders.h"
#include "runtime_helpers.h"
#include "voice_frames.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

constexpr const char *kCreateText = "CPlayer::CreateAVDEC";

// The kinds the show test and the decoder know: video and side data.
constexpr int kShownKinds[] = {QUILLON_FRAME_KEY, QUILLON_FRAME_VIDEO, QUILLON_FRAME_SIDEDATA};

// A full audio queue keeps this many frames and takes the new one.
constexpr int kAudioTrimFrames = 50;

// Frames read and decoded by a seek, so the new position shows at once.
constexpr int kSeekReadFrames = 20;
constexpr int kSeekDecodes = 3;
// Forwards, a seek reads at least this far past the place the sound starts again from, so that
// the sound output's first buffers find their sound.
constexpr std::uint64_t kSeekSoundUs = 200000;
// Frames read and decoded for a first picture.
constexpr int kFirstReadFrames = 5;
constexpr int kFirstDecodes = 5;

// The picture size a channel without a video decoder reports.
constexpr int kNoDecoderWidth = 352;
constexpr int kNoDecoderHeight = 288;

std::uint32_t lowHalf(std::uint64_t ts)
{
    return static_cast<std::uint32_t>(ts);
}

std::uint32_t highHalf(std::uint64_t ts)
{
    return static_cast<std::uint32_t>(ts >> 32);
}

FRAME_DESC descriptorOf(const QUILLON_FRAME &frame)
{
    const auto ts = static_cast<std::uint64_t>(frame.llTimeStamp);
    return FRAME_DESC{frame.nType, frame.nLength, lowHalf(ts), highHalf(ts), nullptr};
}

} // namespace

CPlayer::CPlayer(CMulPlay *parent, int slot)
    : m_pParent(parent)
    , m_nSlot(slot)
    , m_wave(this)
{
    m_thread.SetThreadName("player");
    // A channel starts on each picture before its time and can wait a moment for a processor;
    // the user interface cannot.
    m_thread.SetThreadPriority(CThreadBase::Priority::BelowNormal);
    m_frameBuffer.resize(kVideoBytes);
}

CPlayer::~CPlayer()
{
    Close();
}

int CPlayer::Open(const char *pluginName, const char *fileName, int channel, HWND window,
                  const char *password, int passwordLength, int checkPassword)
{
    Close();
    int result = 1;
    CQuillon *file = GetQuillonMgr()->OpenFile(pluginName, fileName, channel, password,
                                               passwordLength, checkPassword, &result);
    if (file == nullptr) {
        return result != 0 ? result : 1;
    }
    m_pFile = file;
    m_fileInfo = QUILLON_FILEINFO{};
    m_pFile->GetFileInfo(&m_fileInfo);
    m_fileBegin = static_cast<std::uint64_t>(m_fileInfo.llBegin);
    m_bEndOfFile = 0;
    m_bPastEndLogged = false;

    WAVEFORMATEX format{};
    int frameBytes = 0;
    m_nAudioType = 0;
    m_nAudioSubType = 0;
    m_pFile->GetWaveFormat(&format, &frameBytes, &m_nAudioType, &m_nAudioSubType);
    m_wave.SetFormat(&format, frameBytes);

    CreateAVDEC();
    {
        std::lock_guard<std::mutex> guard(m_decoderLock);
        m_wave.Connect(&m_audioQueue, m_pAudioDecoder);
    }
    m_videoQueue.Init(kVideoFrames, kVideoBytes);
    m_audioQueue.Init(kAudioFrames, kAudioBytes);
    m_draw.SetHwnd(window);
    m_draw.SetIndex(m_nSlot);
    return 0;
}

void CPlayer::CreateAVDEC()
{
    CLogWriter *log = GetLogWriter();
    log->WriteLog(2, "%d %s", 321, kCreateText);
    auto *video = new CVDECH264();
    m_pVideoDec = video;
    log->WriteLog(2, "%d %s", 325, kCreateText);
    video->OpenDecoder(0);
    log->WriteLog(2, "%d %s", 327, kCreateText);
    video->SetDraw(&m_draw);
    log->WriteLog(2, "%d %s", 329, kCreateText);
    video->SetOwner(this);
    log->WriteLog(2, "%d %s", 331, kCreateText);

    log->WriteLog(2, "%d %s", 334, kCreateText);
    CADEC *audio = tsr::createAudioDecoder(m_nAudioType, m_nAudioSubType);
    log->WriteLog(2, "%d %s", 350, kCreateText);
    {
        std::lock_guard<std::mutex> guard(m_decoderLock);
        m_pAudioDecoder = audio;
    }
    log->WriteLog(2, "%d %s", 364, kCreateText);
}

void CPlayer::DestroyDecoders()
{
    if (m_pVideoDec != nullptr) {
        m_pVideoDec->CloseDecoder();
        delete m_pVideoDec;
        m_pVideoDec = nullptr;
    }
    std::lock_guard<std::mutex> guard(m_decoderLock);
    if (m_pAudioDecoder != nullptr) {
        m_pAudioDecoder->CloseDecoder();
        delete m_pAudioDecoder;
        m_pAudioDecoder = nullptr;
    }
}

void CPlayer::Close()
{
    Stop();
    // Sound switched on while the thread did not run keeps the output going: it stops before
    // the decoder it pulls through is freed.
    m_wave.Stop();
    m_bSoundOn = 0;
    m_wave.Connect(nullptr, nullptr);
    if (m_pFile != nullptr) {
        m_pFile->Close();
        delete m_pFile;
        m_pFile = nullptr;
    }
    DestroyDecoders();
}

int CPlayer::Play(std::uint64_t startTs)
{
    Stop();
    if (m_pFile == nullptr) {
        m_bStartReady = true;
        return 1;
    }
    {
        CAutoLock hold(&m_lock);
        m_bStartReady = false;
        m_startTs = startTs + static_cast<std::uint64_t>(kDueWithinUs);
        m_bFirstPicture = 0;
        DropAhead();
        // A handle whose clock was placed (a seek or an earlier play) resumes there; a channel
        // whose file does not reach that far starts from its begin.
        bool placed = false;
        if (startTs > m_fileBegin) {
            placed = m_pFile->SeekIFrame(lowHalf(startTs), highHalf(startTs)) == 0;
        }
        if (!placed) {
            m_pFile->SeekBegin();
        }
        m_videoQueue.Clear();
        m_audioQueue.Clear();
        m_wave.Restart();
        // Reading starts again: an end met before lies ahead.
        SetEndOfFile(0);
    }
    m_bSoundHeld = 0;
    if (m_bSoundOn) {
        StartSound();
    }
    m_thread.StartThread(&CPlayer::ThreadProc, this);
    return 0;
}

int CPlayer::Stop()
{
    if (!m_thread.IsRunning()) {
        return 1;
    }
    // The thread may sleep until its next picture: told to stop, it is woken too.
    SetEvent(m_thread.m_hStopEvent);
    m_pParent->Wake();
    m_thread.StopThread();
    {
        CAutoLock hold(&m_lock);
        DropAhead();
    }
    m_draw.FreeDraw();
    if (m_bSoundOn) {
        m_wave.Stop();
        m_bSoundOn = 0;
    }
    return 0;
}

int STDCALL CPlayer::ThreadProc(void *self)
{
    static_cast<CPlayer *>(self)->Run();
    return 0;
}

void CPlayer::Run()
{
    {
        CAutoLock hold(&m_lock);
        m_dwLastDecodeTick = GetTickCount();
    }
    while (!m_thread.IsStopRequested(0)) {
        // Counted before the step: a command that comes while it decides wakes it at once.
        const std::uint64_t serial = m_pParent->WakeSerial();
        bool wait = false;
        DWORD sleepMs = 0;
        {
            CAutoLock hold(&m_lock);
            wait = Step();
            NoteLeftToShow();
            if (!m_bStartReady.load(std::memory_order_relaxed)) {
                NoteReadyToStart();
            }
            bool idle = false;
            if (IsTickElapsed(&m_dwLastDecodeTick, kRedrawAfterMs)) {
                if (HasPicture()) {
                    m_pVideoDec->Redraw();
                    m_dwLastDecodeTick = GetTickCount();
                } else {
                    idle = true;
                }
            }
            if (idle) {
                sleepMs = kIdleSleepMs;
            } else if (wait) {
                sleepMs = SleepMs();
            }
        }
        if (sleepMs > 0) {
            m_pParent->SleepUnlessWoken(serial, sleepMs, m_thread);
        } else if (!wait) {
            std::this_thread::yield();
        }
    }
}

DWORD CPlayer::SleepMs()
{
    if (!m_pParent->IsKeyFrameOnly(m_nSlot)) {
        // What a step reads one frame at a time, read ahead at once before sleeping.
        while (FramesAhead() < kReadAhead && Read(1, 0, 0)) {
        }
    }
    // The kept picture is drawn again on time.
    const DWORD sinceDecode = GetTickCount() - m_dwLastDecodeTick;
    DWORD sleepMs = sinceDecode < kRedrawAfterMs ? kRedrawAfterMs - sinceDecode : 1;
    std::int64_t stamp = 0;
    bool next = false;
    if (!m_ahead.empty()) {
        stamp = static_cast<std::int64_t>(m_ahead.front().ts);
        next = true;
    } else {
        next = m_bFirstPicture && m_videoQueue.FindKindTime(&stamp, kShownKinds, 3);
    }
    if (next) {
        // Due as IsPictureDue says: forwards from kDueWithinUs before its time, backwards once
        // the clock is before it.
        auto ts = static_cast<std::uint64_t>(stamp);
        if (m_pParent->GetClockMode() != 1 && IsPastGroupEnd(ts)) {
            ts = TurnOf(ts);
        }
        constexpr std::uint64_t kLead = kDueWithinUs + 999;
        const std::uint64_t target = m_pParent->GetClockMode() == 1 ? ts
                                     : ts > kLead                   ? ts - kLead
                                                                    : 0;
        sleepMs = std::min(sleepMs, m_pParent->MsUntilClockAt(target));
    }
    return sleepMs;
}

bool CPlayer::Step()
{
    if (!m_ahead.empty()) {
        if (m_pParent->GetClockMode() == 0 && !m_pParent->IsKeyFrameOnly(m_nSlot)) {
            if (FramesAhead() < kReadAhead) {
                Read(1, 0, 0);
            }
            return !ShowDueAhead();
        }
        // Played another way now: what lies ahead in this one is given up.
        DropAhead();
    }
    if (!m_pParent->IsKeyFrameOnly(m_nSlot)) {
        if (FramesAhead() < kReadAhead) {
            Read(1, 0, 0);
        }
    } else if (m_pParent->GetClockMode() == 1) {
        if (m_videoQueue.Count() == 0) {
            StepBack();
        }
    } else if (m_videoQueue.Count() == 0) {
        Read(1, 0, 1);
    }

    if (m_bFirstPicture && !IsPictureDue()) {
        return true;
    }
    // Before the first picture every step decodes at once. A recording with nothing left to
    // decode waits like a picture that is not due, instead of asking the plug-in again at once.
    const bool paced = m_bFirstPicture != 0;
    const int decoded = DecodeStep(paced);
    if (decoded == 1 && paced && MayDecodeAhead()) {
        ++m_burstPictures;
        DecodeAhead();
    }
    return decoded == 0 && m_videoQueue.Count() == 0 && m_ahead.empty() && IsAtEnd();
}

bool CPlayer::MayDecodeAhead()
{
    return m_pParent->GetClockMode() == 0 && m_pParent->GetRate() >= 0 &&
           !m_pParent->IsKeyFrameOnly(m_nSlot) && m_pVideoDec != nullptr;
}

void CPlayer::DecodeAhead()
{
    static constexpr int kPictureKinds[] = {QUILLON_FRAME_KEY, QUILLON_FRAME_VIDEO};
    const std::uint64_t until = m_pParent->GetClock() + static_cast<std::uint64_t>(kAheadUs);
    const auto width = static_cast<std::size_t>(std::max(0, m_pVideoDec->GetWidth()));
    const auto height = static_cast<std::size_t>(std::max(0, m_pVideoDec->GetHeight()));
    const int most = BurstPictures(
            m_burstPictures, m_nSlot,
            AheadPictures(width * height * 3 / 2, m_draw.WindowPictureBytes(), m_pParent->Count()));
    for (int decoded = 0; decoded < most;) {
        // A burst that takes longer than a picture's time (a slow machine, a large picture)
        // shows what falls due meanwhile.
        ShowDueAhead();
        std::int64_t stamp = 0;
        for (int read = 0; !m_videoQueue.FindKindTime(&stamp, kPictureKinds, 2); ++read) {
            if (read == kReadAhead || !Read(1, 0, 0)) {
                return;
            }
        }
        if (static_cast<std::uint64_t>(stamp) > until) {
            return;
        }
        FRAME_DESC desc{};
        const int popped = m_videoQueue.ReadFrame(&desc, m_frameBuffer.data(),
                                                  static_cast<int>(m_frameBuffer.size()));
        if (popped == 0) {
            return;
        }
        if (popped < 0) {
            continue;
        }
        AheadItem item;
        item.ts = static_cast<std::uint64_t>(desc.TimeStamp());
        if (desc.nType == QUILLON_FRAME_SIDEDATA) {
            item.record.assign(m_frameBuffer.data(), m_frameBuffer.data() + desc.nLength);
            m_ahead.push_back(std::move(item));
            continue;
        }
        item.picture = true;
        m_pVideoDec->SetAhead(&item.made);
        const int result = DecodeFrame(desc);
        m_pVideoDec->SetAhead(nullptr);
        ++m_burstPictures;
        if (result == 1 && item.made.holder != nullptr) {
            m_ahead.push_back(std::move(item));
        }
        ++decoded;
    }
}

int CPlayer::AheadPictures(std::size_t pictureBytes, std::size_t paneBytes, int channels)
{
    const std::size_t each = std::max<std::size_t>(pictureBytes + paneBytes, 1);
    const std::size_t share = kAheadBytes / static_cast<std::size_t>(std::max(channels, 1));
    return static_cast<int>(std::clamp<std::size_t>(share / each, kFewestAhead, kMostAhead));
}

int CPlayer::BurstPictures(std::uint64_t shown, int slot, int ahead)
{
    // A cycle is the picture that starts a burst and the pictures the burst decodes.
    const auto cycle = static_cast<std::uint64_t>(std::max(ahead, 0)) + 1;
    const auto into =
            static_cast<int>((shown + static_cast<std::uint64_t>(std::max(slot, 0))) % cycle);
    return into == 0 ? 0 : static_cast<int>(cycle) - into;
}

bool CPlayer::ShowDueAhead()
{
    bool handed = false;
    while (!m_ahead.empty() && IsDue(m_ahead.front().ts)) {
        AheadItem item = std::move(m_ahead.front());
        m_ahead.pop_front();
        handed = true;
        if (!item.picture) {
            m_pParent->OnInfoFrame(m_nSlot, item.record.data(),
                                   static_cast<int>(item.record.size()), lowHalf(item.ts),
                                   highHalf(item.ts));
            continue;
        }
        if (m_pVideoDec != nullptr) {
            m_pVideoDec->ShowAhead(item.made);
        }
        m_lastShownTs = IsPastGroupEnd(item.ts) ? TurnOf(item.ts) : item.ts;
        m_dwLastDecodeTick = GetTickCount();
        break;
    }
    return handed;
}

void CPlayer::DropAhead()
{
    m_lastShownTs = 0;
    if (m_ahead.empty()) {
        return;
    }
    m_ahead.clear();
    m_draw.DropHeldPictures();
}

int CPlayer::FramesAhead()
{
    return m_videoQueue.Count() + static_cast<int>(m_ahead.size());
}

bool CPlayer::IsDue(std::uint64_t ts)
{
    const std::uint64_t clock = m_pParent->GetClock();
    if (m_pParent->GetClockMode() == 1) {
        return ts > clock;
    }
    if (IsPastGroupEnd(ts)) {
        ts = TurnOf(ts);
    }
    return ts < clock || (ts - clock) / 1000 <= static_cast<std::uint64_t>(kDueWithinUs / 1000);
}

std::uint64_t CPlayer::TurnOf(std::uint64_t ts)
{
    if (m_lastShownTs == 0) {
        return m_pParent->GetClock();
    }
    const int rate = m_fileInfo.nFrameRate > 0 ? m_fileInfo.nFrameRate : 25;
    return std::min(ts, m_lastShownTs + static_cast<std::uint64_t>(1000000 / rate));
}

bool CPlayer::IsPastGroupEnd(std::uint64_t ts)
{
    const std::uint64_t end = m_pParent->GetEnd();
    if (m_pParent->GetClockMode() == 1 || end <= m_pParent->GetBegin() || ts <= end) {
        return false;
    }
    if (!m_bPastEndLogged) {
        m_bPastEndLogged = true;
        GetLogWriter()->WriteLog(2,
                                 "CPlayer slot %d: a picture at %llu lies past the group's end "
                                 "%llu, shown in its turn",
                                 m_nSlot, static_cast<unsigned long long>(ts),
                                 static_cast<unsigned long long>(end));
    }
    return true;
}

bool CPlayer::IsPictureDue()
{
    std::int64_t stamp = 0;
    if (!m_videoQueue.FindKindTime(&stamp, kShownKinds, 3)) {
        // Only kinds nobody decodes: they would block the queue.
        if (m_videoQueue.Count() > 0) {
            m_videoQueue.Clear();
        }
        return false;
    }
    return IsDue(static_cast<std::uint64_t>(stamp));
}

bool CPlayer::IsPictureDueAt(std::uint64_t clock)
{
    static constexpr int kPictureKinds[] = {QUILLON_FRAME_KEY, QUILLON_FRAME_VIDEO};
    std::int64_t stamp = 0;
    if (!m_videoQueue.FindKindTime(&stamp, kPictureKinds, 2)) {
        return false;
    }
    const auto ts = static_cast<std::uint64_t>(stamp);
    return ts < clock || (ts - clock) / 1000 <= static_cast<std::uint64_t>(kDueWithinUs / 1000);
}

bool CPlayer::Read(int count, int skipToKey, int keyOnly)
{
    for (int accepted = 0; accepted < count;) {
        QUILLON_FRAME first{};
        QUILLON_FRAME second{};
        if (m_pParent->IsMainChannel(m_nSlot)) {
            second.nType = QUILLON_REQ_PLAY_CHANNEL;
        }
        if (m_pFile->ReadFrame(&first, &second) != 0) {
            SetEndOfFile(1);
            return false;
        }
        if (keyOnly) {
            if (first.nType != QUILLON_FRAME_KEY && first.nType != QUILLON_FRAME_SIDEDATA) {
                continue;
            }
        } else if (skipToKey) {
            if (first.nType != QUILLON_FRAME_KEY) {
                continue;
            }
            skipToKey = 0;
        }
        if (first.nType == QUILLON_FRAME_KEY || first.nType == QUILLON_FRAME_VIDEO) {
            m_lastReadPictureTs = static_cast<std::uint64_t>(first.llTimeStamp);
            ++m_picturesRead;
        }
        Route(first);
        Route(second);
        SetEndOfFile(0);
        ++accepted;
    }
    return true;
}

bool CPlayer::StepBack()
{
    QUILLON_FRAME first{};
    QUILLON_FRAME second{};
    if (m_pFile->ForwardIFrame(&first, &second) == 0) {
        Route(first);
        Route(second);
        SetEndOfFile(static_cast<std::uint64_t>(first.llTimeStamp) <= m_fileBegin ? 1 : 0);
        return true;
    }
    // No key frame before: read on instead, so the channel does not stand still.
    first = QUILLON_FRAME{};
    second = QUILLON_FRAME{};
    if (m_pFile->ReadFrame(&first, &second) != 0) {
        SetEndOfFile(1);
        return false;
    }
    Route(first);
    Route(second);
    SetEndOfFile(0);
    return true;
}

void CPlayer::Route(const QUILLON_FRAME &frame)
{
    if (frame.nLength <= 0 || frame.pData == nullptr) {
        return;
    }
    if (frame.nType == QUILLON_FRAME_AUDIO) {
        InputAudioData(frame);
        return;
    }
    // Every other kind goes to the video queue; a full queue drops the frame.
    const FRAME_DESC desc = descriptorOf(frame);
    m_videoQueue.WriteFrame(&desc, frame.pData);
}

void CPlayer::InputAudioData(const QUILLON_FRAME &frame)
{
    FRAME_DESC desc = descriptorOf(frame);
    const std::uint8_t *data = frame.pData;
    const auto length = static_cast<std::size_t>(frame.nLength);
    // PCM may start with any two bytes: only coded sound is split into voice frames.
    if (m_nAudioType != QUILLON_AUDIO_PCM && tsr::isVoicePayload(data, length)) {
        // Voice-coded payloads carry several frames; the decoder takes one at a time.
        tsr::forEachVoiceFrame(data, length, [&](const std::uint8_t *voice, std::size_t size) {
            desc.nLength = static_cast<std::int32_t>(size);
            m_audioQueue.WriteFrame(&desc, voice);
        });
        return;
    }
    if (m_audioQueue.WriteFrame(&desc, data) == 0) {
        // Nobody pulls sound (the channel is silent): keep only the newest.
        DebugPrint("CAudioPlayer InputAudioData WriteFrame Failed(%d,%d)", m_audioQueue.Count(),
                   m_audioQueue.FreeBytes());
        m_audioQueue.TrimTo(kAudioTrimFrames);
        m_audioQueue.WriteFrame(&desc, data);
    }
}

int CPlayer::DecodeStep(bool paced)
{
    for (;;) {
        FRAME_DESC desc{};
        const int popped = m_videoQueue.ReadFrame(&desc, m_frameBuffer.data(),
                                                  static_cast<int>(m_frameBuffer.size()));
        if (popped == 0) {
            return 0;
        }
        if (popped < 0) {
            continue; // longer than any frame the queue takes; dropped by the queue
        }
        if (desc.nType == QUILLON_FRAME_SIDEDATA) {
            m_pParent->OnInfoFrame(m_nSlot, m_frameBuffer.data(), desc.nLength, desc.dwTsLow,
                                   desc.dwTsHigh);
            // A record carries the time of the picture before it: the picture after it waits
            // for its own time like any other.
            if (paced && !IsPictureDue()) {
                return 0;
            }
            continue;
        }
        const int result = DecodeFrame(desc);
        if (result == 1) {
            m_bFirstPicture = 1;
        }
        const auto ts = static_cast<std::uint64_t>(desc.TimeStamp());
        m_lastShownTs = IsPastGroupEnd(ts) ? TurnOf(ts) : ts;
        DebugPrint("m_pVideoDec->DecoderFrame FrameType %d", desc.nType);
        return result;
    }
}

int CPlayer::DecodeFrame(const FRAME_DESC &desc)
{
    m_draw.UpdateWatermark(m_pFile, m_frameBuffer.data(), desc.nLength);
    int result = 0;
    if (m_pVideoDec != nullptr) {
        result = m_pVideoDec->DecoderFrame(desc.nType, m_frameBuffer.data(), desc.nLength,
                                           desc.dwTsLow, desc.dwTsHigh);
    }
    m_dwLastDecodeTick = GetTickCount();
    return result;
}

void CPlayer::SetEndOfFile(int atEnd)
{
    // The clock thread that sees the end reached also sees what is left to show of it.
    NoteLeftToShow();
    // Reaching the end may end the set: the handle's clock thread looks again.
    if (m_bEndOfFile.exchange(atEnd) == 0 && atEnd != 0) {
        m_pParent->Wake();
    }
}

void CPlayer::NoteReadyToStart()
{
    const bool shown = m_bFirstPicture != 0;
    const bool nothingLeft = IsAtEnd() && m_videoQueue.Count() == 0 && m_ahead.empty();
    const bool noPicture =
            m_picturesRead > 0 &&
            m_lastReadPictureTs > m_startTs + static_cast<std::uint64_t>(kNoStartPictureUs);
    if (!shown && !nothingLeft && !noPicture) {
        return;
    }
    if (shown && !m_pParent->IsKeyFrameOnly(m_nSlot)) {
        // The sound read with the pictures after the first: the output starts with it.
        while (FramesAhead() < kReadAhead && Read(1, 0, 0)) {
        }
    }
    m_bStartReady.store(true, std::memory_order_release);
}

void CPlayer::NoteLeftToShow()
{
    const int left = m_videoQueue.Count() > 0 || !m_ahead.empty() ? 1 : 0;
    // The last picture of a channel at its end is shown: the set may end now.
    if (m_bLeftToShow.exchange(left) != 0 && left == 0 && IsAtEnd()) {
        m_pParent->Wake();
    }
}

bool CPlayer::HasPicture()
{
    return m_pVideoDec != nullptr && m_pVideoDec->IsReady();
}

void CPlayer::RepositionAt(std::uint64_t ts)
{
    DropAhead();
    m_videoQueue.Clear();
    m_audioQueue.Clear();
    m_wave.Restart();
    m_pFile->SeekIFrame(lowHalf(ts), highHalf(ts));
}

void CPlayer::Seek(std::uint64_t ts)
{
    CAutoLock hold(&m_lock);
    if (m_pFile == nullptr) {
        return;
    }
    RepositionAt(ts);
    Read(kSeekReadFrames, 0, 0);
    // The first picture, and those due at the sought time after it.
    bool shown = false;
    for (int i = 0; i < kSeekDecodes; ++i) {
        if (shown && !IsPictureDueAt(ts)) {
            break;
        }
        shown = DecodeStep(false) == 1 || shown;
    }
    if (!m_pParent->IsKeyFrameOnly(m_nSlot) && m_pParent->GetClockMode() == 0) {
        // Play goes on from the picture shown, with the frames read after it: reading and
        // decoding them again from the key frame would put the pictures back to it and leave
        // them behind the clock until the channel caught up. A file whose end was read here
        // still has those frames to show. The reads above start at the key frame, which may
        // lie well before ts: the sound from ts on is read too, as far as the queue has room.
        const std::uint64_t soundUntil =
                ts + static_cast<std::uint64_t>(kDueWithinUs) + kSeekSoundUs;
        for (int reads = 0; m_lastReadPictureTs < soundUntil && reads < kAudioFrames; ++reads) {
            if (m_videoQueue.Count() >= kVideoFrames - kReadAhead ||
                m_videoQueue.FreeBytes() < kVideoBytes / 4 || !Read(1, 0, 0)) {
                break;
            }
        }
        NoteLeftToShow();
        return;
    }
    // Key frames only, or backwards: the player thread reads on from the sought key frame, so
    // an end met by the reads above lies ahead again.
    m_pFile->SeekIFrame(lowHalf(ts), highHalf(ts));
    m_videoQueue.Clear();
    m_audioQueue.Clear();
    m_wave.Restart();
    SetEndOfFile(0);
}

void CPlayer::ReadOnFrom(std::uint64_t ts)
{
    CAutoLock hold(&m_lock);
    if (m_pFile == nullptr) {
        return;
    }
    RepositionAt(ts);
    SetEndOfFile(0);
    // Key frames alone skipped the sound and the pictures between them: they are read again
    // from the key frame, as long as the video queue has room for them (a frame it refused
    // would spoil the pictures after it). The player thread reads on only once the pictures
    // queued here are down to its read-ahead, so the sound read here must last until then: as
    // many pictures are read past ts as before it, and the read-ahead more.
    int beforeTs = 0;
    int pastTs = 0;
    for (int reads = 0; pastTs < beforeTs + kReadAhead && reads < kAudioFrames; ++reads) {
        const std::uint64_t pictures = m_picturesRead;
        if (m_videoQueue.Count() >= kVideoFrames - kReadAhead ||
            m_videoQueue.FreeBytes() < kVideoBytes / 4 || !Read(1, 0, 0)) {
            break;
        }
        if (m_picturesRead != pictures) {
            ++(m_lastReadPictureTs >= ts ? pastTs : beforeTs);
        }
    }
    // The sound before ts would play behind the pictures.
    m_audioQueue.DropUntil(static_cast<std::int64_t>(ts));
    NoteLeftToShow();
}

void CPlayer::ShowFirst()
{
    // A handle that plays meanwhile reads the same file: the channel lock keeps them apart.
    CAutoLock hold(&m_lock);
    if (m_pFile == nullptr) {
        return;
    }
    DropAhead();
    m_pFile->SeekBegin();
    Read(kFirstReadFrames, 1, 0);
    if (m_videoQueue.Count() < kFirstReadFrames) {
        Read(kFirstReadFrames, 1, 0);
    }
    for (int i = 0; i < kFirstDecodes; ++i) {
        if (DecodeStep(false) == 1) {
            break;
        }
    }
}

std::uint64_t CPlayer::StepBackToKeyFrameBefore(std::uint64_t ts)
{
    CAutoLock hold(&m_lock);
    if (m_pFile == nullptr) {
        return 0;
    }
    // Each step must go further back, so a reader that stands still cannot hold the caller.
    std::uint64_t previous = UINT64_MAX;
    for (;;) {
        QUILLON_FRAME first{};
        QUILLON_FRAME second{};
        if (m_pFile->ForwardIFrame(&first, &second) != 0) {
            return 0;
        }
        const auto stamp = static_cast<std::uint64_t>(first.llTimeStamp);
        if (stamp < ts) {
            return stamp;
        }
        if (stamp >= previous) {
            return 0;
        }
        previous = stamp;
    }
}

std::uint64_t CPlayer::HeadVideoTime()
{
    // The next picture: a side-data record ahead of it carries the time of the picture already
    // shown, which would step no channel but this one.
    static constexpr int kPictureKinds[] = {QUILLON_FRAME_KEY, QUILLON_FRAME_VIDEO};
    CAutoLock hold(&m_lock);
    for (const AheadItem &item : m_ahead) {
        if (item.picture) {
            return item.ts;
        }
    }
    std::int64_t ts = 0;
    return m_videoQueue.FindKindTime(&ts, kPictureKinds, 2) ? static_cast<std::uint64_t>(ts) : 0;
}

int CPlayer::ReadFirstGPSInfo(int maxFrames, QUILLON_GPSINFO *gps)
{
    CAutoLock hold(&m_lock);
    if (m_pFile == nullptr || gps == nullptr) {
        return 1;
    }
    for (int i = 0; i < maxFrames; ++i) {
        QUILLON_FRAME first{};
        QUILLON_FRAME second{};
        if (m_pFile->ReadFrame(&first, &second) != 0) {
            return 1;
        }
        const QUILLON_FRAME *side = nullptr;
        if (first.nLength != 0 && first.nType == QUILLON_FRAME_SIDEDATA) {
            side = &first;
        } else if (second.nLength != 0 && second.nType == QUILLON_FRAME_SIDEDATA) {
            side = &second;
        }
        // The GPS block follows the two flags words; a record too short for it holds none.
        if (side == nullptr || side->pData == nullptr || side->nLength < 0 ||
            static_cast<std::size_t>(side->nLength) < 4 + sizeof(QUILLON_GPSINFO)) {
            continue;
        }
        tsr::ByteCursor cursor(side->pData, static_cast<std::size_t>(side->nLength));
        const std::uint16_t flags = cursor.u16le();
        cursor.skip(2);
        const std::int32_t valid = cursor.s32le();
        if ((flags & QUILLON_SIDE_GPS) != 0 && valid != 0) {
            std::memcpy(gps, side->pData + 4, sizeof(QUILLON_GPSINFO));
            return 0;
        }
    }
    return 1;
}

void CPlayer::ReadSideDataOnly()
{
    CAutoLock hold(&m_lock);
    if (m_pFile == nullptr) {
        return;
    }
    for (;;) {
        QUILLON_FRAME first{};
        QUILLON_FRAME second{};
        second.nType = QUILLON_REQ_SIDEDATA_ONLY;
        if (m_pFile->ReadFrame(&first, &second) != 0) {
            return;
        }
        if (first.nType == QUILLON_FRAME_SIDEDATA && first.nLength > 0 && first.pData != nullptr) {
            const auto ts = static_cast<std::uint64_t>(first.llTimeStamp);
            m_pParent->OnInfoFrame(m_nSlot, first.pData, first.nLength, lowHalf(ts), highHalf(ts));
        }
    }
}

int CPlayer::SoundOn()
{
    if (m_bSoundOn) {
        return 1;
    }
    if (m_pParent->GetRate() == 0) {
        // Sound queued before the clock is already past.
        m_audioQueue.DropBefore(static_cast<std::int64_t>(m_pParent->GetClock()));
        StartSound();
    }
    m_bSoundOn = 1;
    return 0;
}

int CPlayer::SoundOff()
{
    if (!m_bSoundOn) {
        return 1;
    }
    m_wave.Stop();
    m_bSoundOn = 0;
    m_bSoundHeld = 0;
    return 0;
}

void CPlayer::PauseSound(int pause)
{
    CAutoLock hold(&m_lock);
    if (m_bSoundOn) {
        if (pause == 0 && !m_pParent->IsStarting() && m_bSoundHeld.exchange(0) != 0 &&
            m_pParent->GetRate() == 0) {
            m_wave.Play();
            return;
        }
        m_wave.Pause(pause);
    }
}

void CPlayer::RestartSound()
{
    if (!m_bSoundOn || m_pParent->GetRate() != 0 || !m_thread.IsRunning()) {
        return;
    }
    m_wave.Stop();
    StartSound();
}

void CPlayer::RateChanged()
{
    if (!m_bSoundOn) {
        return;
    }
    // Sound plays only at the normal rate; the channel stays the sounding one.
    if (m_pParent->GetRate() != 0) {
        m_wave.Stop();
    } else {
        // Sound read meanwhile lies behind the clock.
        m_audioQueue.DropBefore(static_cast<std::int64_t>(m_pParent->GetClock()));
        StartSound();
    }
}

void CPlayer::StartSound()
{
    // Started while paused, the output would play the sound after the picture that stands;
    // started before the play has, it would run ahead of the clock that stands meanwhile.
    if (m_pParent->IsPause() != 0 || m_pParent->IsStarting()) {
        m_bSoundHeld = 1;
        return;
    }
    m_bSoundHeld = 0;
    m_wave.Play();
}

void CPlayer::StartHeldSound()
{
    CAutoLock hold(&m_lock);
    if (m_bSoundOn && m_pParent->IsPause() == 0 && m_pParent->GetRate() == 0 &&
        m_bSoundHeld.exchange(0) != 0) {
        m_wave.Play();
    }
}

void CPlayer::FlushQueues()
{
    // Only the sound: the pictures read ahead are the very ones the new rate shows next, and
    // the pictures after them need them as references.
    m_audioQueue.Clear();
    m_wave.Restart();
}

void CPlayer::GetVideoSize(int *width, int *height)
{
    const int w = m_pVideoDec != nullptr ? m_pVideoDec->GetWidth() : kNoDecoderWidth;
    const int h = m_pVideoDec != nullptr ? m_pVideoDec->GetHeight() : kNoDecoderHeight;
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
}

int CPlayer::GetFileInfo(QUILLON_FILEINFO *info)
{
    if (info == nullptr) {
        return 1;
    }
    *info = m_fileInfo;
    return 0;
}

int CPlayer::GetTerminalInfo(QUILLON_TERMINALINFO *info)
{
    return m_pFile != nullptr ? m_pFile->GetTerminalInfo(info) : 1;
}

int CPlayer::GetIOName(QUILLON_IONAME *names)
{
    return m_pFile != nullptr ? m_pFile->GetIOName(names) : 1;
}

int CPlayer::CaptureBMP(const char *path)
{
    return m_pVideoDec != nullptr ? m_pVideoDec->CaptureBMP(path) : 1;
}

int CPlayer::CaptureJPEG(const char *path)
{
    return m_pVideoDec != nullptr ? m_pVideoDec->CaptureJPEG(path) : 1;
}

int CPlayer::SetVolume(int percent)
{
    return m_wave.SetVolume(percent);
}

void CPlayer::postInitDraw()
{
    m_pParent->PostInitDraw(m_nSlot);
}

bool CPlayer::soundClock(std::uint64_t *clock) const
{
    if (clock == nullptr || m_pParent->GetRate() != 0 || m_pParent->GetClockMode() != 0) {
        return false;
    }
    // Pictures go to the window as soon as they are due, kDueWithinUs before their time: the
    // sound keeps step with what is on the screen.
    *clock = m_pParent->GetClock() + static_cast<std::uint64_t>(kDueWithinUs);
    return true;
}

void CPlayer::adoptAudioDecoder(CADEC *decoder)
{
    std::lock_guard<std::mutex> guard(m_decoderLock);
    if (m_pAudioDecoder != nullptr && m_pAudioDecoder != decoder) {
        m_pAudioDecoder->CloseDecoder();
        delete m_pAudioDecoder;
    }
    m_pAudioDecoder = decoder;
}
