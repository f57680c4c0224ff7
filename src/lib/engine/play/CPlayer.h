#pragma once

#include "CDraw.h"
#include "CFrameQueue.h"
#include "CMutexLock.h"
#include "CThreadBase.h"
#include "CVDEC.h"
#include "CWave.h"
#include "ChannelLink.h"
#include "quillon.h"
#include "winport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class CADEC;
class CMulPlay;
class CQuillon;

// One channel of a playback handle: one recording file with its two frame queues, its video
// and audio decoders, its sound output, its display and one player thread. The thread reads
// frames from the plug-in just ahead of the handle's clock, decides when the next picture is
// due, sleeps until then (or until the handle wakes it), decodes it and hands side data to the
// handle. Seeks, the first picture and the GPS
// pre-read run the same steps on the caller's thread.
//
// Locks: the handle's state lock (held by the caller of Open, Seek, SoundOn, SoundOff,
// PauseSound, RateChanged) comes before this channel's lock; the channel lock comes before the
// handle's callback lock, the decoder's picture lock and the queue locks.
class CPlayer : public tsr::ChannelLink {
public:
    // Sizes of the channel's queues: video (every kind but sound) and audio.
    static constexpr int kVideoFrames = 300;
    static constexpr int kVideoBytes = 1536000;
    static constexpr int kAudioFrames = 1000;
    static constexpr int kAudioBytes = 512000;
    // What a player step reads ahead while it reads every frame.
    static constexpr int kReadAhead = 10;
    // A picture this close to the clock (ms) counts as due.
    static constexpr std::int64_t kDueWithinUs = 50000;
    // A channel that has read this far past its start without a picture coming out shows
    // nothing there; the handle does not wait for it.
    static constexpr std::int64_t kNoStartPictureUs = 1000000;
    // After this long without a decode (a paused or ended channel) the kept picture is drawn
    // again, so a window that was covered shows it once more.
    static constexpr DWORD kRedrawAfterMs = 500;
    // A channel with nothing to show looks again after this long, or when woken.
    static constexpr DWORD kIdleSleepMs = 100;
    // Forward play at the normal rate or faster decodes in bursts: the wake-up that shows a
    // picture also decodes up to AheadPictures() of the next pictures due within kAheadUs of the
    // clock, makes them for the window and holds them until each is due. A decoder that sleeps
    // between pictures finds its caches cold at each wake-up; the longer the burst, the fewer
    // the cold starts. The bursts of a group's channels hold up to kAheadBytes of decoded and
    // made pictures together, each channel at least kFewestAhead pictures and at most
    // kMostAhead: one D1 camera in a pane of up to 352 x 288 decodes seven ahead, larger panes
    // or pictures and more channels fewer (many channels keep the processors busy anyway, and
    // their bursts are kept short so that the user interface's turn is never far off).
    // kAheadUs reaches the seventh picture at 25 a second after the one shown, which is due up
    // to kDueWithinUs before its time.
    static constexpr int kFewestAhead = 3;
    static constexpr int kMostAhead = 7;
    static constexpr std::size_t kAheadBytes = 8u << 20;
    static constexpr std::int64_t kAheadUs = 360000;
    // The pictures a burst decodes ahead, one of channels, for pictures of pictureBytes (the
    // decoder's planes) made into pictures of paneBytes for the window.
    static int AheadPictures(std::size_t pictureBytes, std::size_t paneBytes, int channels);
    // The pictures the burst that follows the picture numbered shown (counted from 1 in play)
    // decodes, for the channel in slot with bursts of ahead pictures. The channels of a group
    // play in step, so their bursts would all fall on the same wake-up and keep every processor
    // busy at once while the user interface waits for its turn. Each channel's bursts end where
    // its slot places them instead (its first burst may be shorter), so the group's bursts take
    // turns.
    static int BurstPictures(std::uint64_t shown, int slot, int ahead);

    // Makes the display and the sound output; the file is opened by Open.
    CPlayer(CMulPlay *parent, int slot);
    ~CPlayer() override;

    CPlayer(const CPlayer &) = delete;
    CPlayer &operator=(const CPlayer &) = delete;

    // Opens the recording through the named plug-in and makes its decoders. 0, or 1 for an
    // unknown plug-in name, or the plug-in's code (2 = password missing or wrong); on failure
    // nothing stays open.
    int Open(const char *pluginName, const char *fileName, int channel, HWND window,
             const char *password, int passwordLength, int checkPassword);
    // Stops the thread and closes the file and the decoders.
    void Close();
    // Starts the player thread from startTs (from the file's begin when startTs is 0 or lies
    // outside the file). 1 when no file is open.
    int Play(std::uint64_t startTs);
    // Ends the player thread and frees the display surfaces; the sound stops. 1 when no thread
    // ran.
    int Stop();

    bool IsOpen() const { return m_pFile != nullptr; }

    // Seeks to ts and decodes on the calling thread up to the picture due at ts, so the new
    // position shows. When the channel plays every frame forwards, play goes on from the
    // pictures decoded and the frames read here.
    void Seek(std::uint64_t ts);
    // The channel read key frames only and reads every frame now, forwards: reading goes on
    // from the key frame at or before ts with every frame, up to a few pictures past ts, so the
    // pictures between that key frame and ts are shown at once as late ones and the sound goes
    // on from ts. Reads on the calling thread; decodes nothing.
    void ReadOnFrom(std::uint64_t ts);
    // Shows the file's first picture on the calling thread.
    void ShowFirst();
    // Steps back through the key frames until one lies before ts: its time stamp, or 0 when
    // a step failed.
    std::uint64_t StepBackToKeyFrameBefore(std::uint64_t ts);
    // The time stamp of the next queued picture, 0 when none is queued.
    std::uint64_t HeadVideoTime();
    // Reads up to maxFrames frames (not queued) for the first valid GPS block: 0 found, 1 not.
    int ReadFirstGPSInfo(int maxFrames, QUILLON_GPSINFO *gps);
    // Reads every remaining side-data record and hands it to the handle.
    void ReadSideDataOnly();

    // Sound of this channel: on (1 when it already was), off (1 when it was not), paused.
    int SoundOn();
    int SoundOff();
    void PauseSound(int pause);
    // The channel was sought and the clock placed: the sound the output still holds belongs to
    // the old place and is given up; the output starts again from the clock (when the handle
    // plays on, else at the resume).
    void RestartSound();
    // Starts the sound output, or holds it until the resume while the handle is paused, or
    // until the handle's play has started.
    void StartSound();
    // The handle's play has started: a held sound output starts (unless paused).
    void StartHeldSound();
    // Since Play: the channel has its first picture on the screen and has read ahead of it
    // (the sound of its start queued), or has nothing to show there. Any thread.
    bool IsReadyToStart() const { return m_bStartReady.load(std::memory_order_acquire); }
    // The handle's rate changed: sound plays only at rate 0.
    void RateChanged();
    // The play rate went to the other side of 0: the sound read so far is dropped.
    void FlushQueues();

    // The decoder's picture size; 352 x 288 without a video decoder.
    void GetVideoSize(int *width, int *height);
    int GetFileInfo(QUILLON_FILEINFO *info);
    int GetTerminalInfo(QUILLON_TERMINALINFO *info);
    int GetIOName(QUILLON_IONAME *names);
    // Still pictures of the last picture: 0 written, 1 not.
    int CaptureBMP(const char *path);
    int CaptureJPEG(const char *path);
    int SetVolume(int percent);

    CDraw &GetDraw() { return m_draw; }

    // The channel lock; the handle holds every channel's, in slot order, while it seeks them.
    CMutexLock &GetLock() { return m_lock; }

    // The end-of-file flag (also the file's begin when stepping backwards); read by the clock
    // thread without the channel lock.
    bool IsAtEnd() const { return m_bEndOfFile.load(std::memory_order_acquire) != 0; }

    // Frames read but not yet shown or handed on (queued or decoded ahead): the pictures of a
    // file's last moments, read before they are due. Read by the clock thread without the
    // channel lock; up to date whenever the end-of-file flag is set.
    bool HasLeftToShow() const { return m_bLeftToShow.load(std::memory_order_acquire) != 0; }

    std::uint64_t GetFileBegin() const { return m_fileBegin; }

    std::int32_t GetDuration() const { return m_fileInfo.nDuration; }

    int GetSlot() const { return m_nSlot; }

    // tsr::ChannelLink
    void postInitDraw() override;

    int audioType() const override { return m_nAudioType; }

    void adoptAudioDecoder(CADEC *decoder) override;
    // While the handle plays forwards at the normal rate (the only way the sound plays): the
    // time of the pictures on the screen, which is the clock plus the lead with which a picture
    // is shown.
    bool soundClock(std::uint64_t *clock) const override;

private:
    static int STDCALL ThreadProc(void *self);
    void Run();
    // One step of the player thread under the channel lock; true when the thread should sleep
    // before the next step (nothing due yet).
    bool Step();
    // Under the channel lock, before the thread sleeps: reads ahead, then answers how long it
    // may sleep until its next picture is due or the kept picture is to be drawn again (0: go
    // on at once).
    DWORD SleepMs();
    void SetEndOfFile(int atEnd);
    // Under the channel lock while the handle starts: marks the channel ready once its start
    // is on the screen and read ahead (the handle looks).
    void NoteReadyToStart();
    // Under the channel lock, after the queues or the pictures decoded ahead changed: records
    // whether anything read is still to be shown, and wakes the handle when a channel at its end
    // has shown its last picture.
    void NoteLeftToShow();
    bool IsPictureDue();
    // The next picture in the video queue is due when the clock stands at clock.
    bool IsPictureDueAt(std::uint64_t clock);
    // Reads count accepted frames (both records routed); false when a read failed.
    bool Read(int count, int skipToKey, int keyOnly);
    bool StepBack();
    void Route(const QUILLON_FRAME &frame);
    void InputAudioData(const QUILLON_FRAME &frame);
    // Hands on side data and decodes the next picture: 1 when a picture came out. Paced (the
    // player thread after its first picture), it stops before a picture that is not due yet.
    int DecodeStep(bool paced);
    // Updates the watermark line for a popped video frame and decodes it: 1 when a picture came
    // out.
    int DecodeFrame(const FRAME_DESC &desc);
    void CreateAVDEC();
    void DestroyDecoders();
    bool HasPicture();
    // A picture or record of time stamp ts is due at the clock now.
    bool IsDue(std::uint64_t ts);
    // A frame stamped past the group's end (a damaged time): in forward play it is due in its
    // turn, as the clock would never reach it. Logged once a file.
    bool IsPastGroupEnd(std::uint64_t ts);
    // When a picture past the group's end is due: a picture's time after the last one shown
    // (now when none was since the last start or seek).
    std::uint64_t TurnOf(std::uint64_t ts);
    // Bursts are made in forward play at the normal rate or faster, every frame read.
    bool MayDecodeAhead();
    // After a picture was shown: decodes the pictures of a burst and the records between them
    // into m_ahead.
    void DecodeAhead();
    // Hands on what is due at the head of m_ahead, up to and with one picture; true when
    // something was handed on.
    bool ShowDueAhead();
    // Gives up what was decoded ahead (a seek, a new start, another way of playing).
    void DropAhead();
    // Drops what was read ahead and puts the file at the key frame at or before ts (the
    // channel lock held, a file open).
    void RepositionAt(std::uint64_t ts);
    // Frames read ahead of the picture shown: those queued and those decoded ahead.
    int FramesAhead();

    // Immutable after construction:
    CMulPlay *const m_pParent;
    const int m_nSlot;

    CThreadBase m_thread;
    // Player thread and the seeking caller, under m_lock:
    int m_bFirstPicture = 0;
    // The queues outlive the sound output, whose callback reads the audio queue.
    CFrameQueue m_videoQueue;
    CFrameQueue m_audioQueue;
    CDraw m_draw;
    CVDEC *m_pVideoDec = nullptr;
    CWave m_wave;
    // The sound callback thread may hand over a decoder it made (adoptAudioDecoder).
    std::mutex m_decoderLock;
    CADEC *m_pAudioDecoder = nullptr; // guarded by m_decoderLock
    int m_nAudioType = 0;
    int m_nAudioSubType = 0;
    // One popped video or side-data frame; as long as the longest frame the video queue takes.
    std::vector<BYTE> m_frameBuffer;

    // Decoded ahead, in file order: a picture made for the window, or a side-data record.
    struct AheadItem {
        std::uint64_t ts = 0;
        bool picture = false;
        CVDEC::Ahead made;
        std::vector<BYTE> record;
    };

    std::deque<AheadItem> m_ahead;
    // Pictures decoded in play that started a burst or were decoded in one; places the bursts.
    std::uint64_t m_burstPictures = 0;
    CMutexLock m_lock;
    DWORD m_dwLastDecodeTick = 0;
    // Set by Open, cleared by Close (under the handle's state lock, threads stopped):
    CQuillon *m_pFile = nullptr;
    QUILLON_FILEINFO m_fileInfo{};
    std::uint64_t m_fileBegin = 0;
    std::atomic<int> m_bEndOfFile{0};
    // A frame past the group's end was met and logged; the time of the last picture shown,
    // 0 after a start or seek (player thread and callers, under m_lock).
    bool m_bPastEndLogged = false;
    std::uint64_t m_lastShownTs = 0;
    // The pictures Read queued so far and the time stamp of the last one (player thread and
    // callers, under m_lock).
    std::uint64_t m_picturesRead = 0;
    std::uint64_t m_lastReadPictureTs = 0;
    std::atomic<int> m_bLeftToShow{0};
    // This channel is the sounding one; set under the handle's state lock, cleared also by Stop
    // and Close, which take no state lock.
    std::atomic<int> m_bSoundOn{0};
    // The output is to start at the resume (switched on, sought or back at the normal rate
    // while paused).
    std::atomic<int> m_bSoundHeld{0};
    // Since Play: see IsReadyToStart. The time stamp first shown from (player thread).
    std::atomic<bool> m_bStartReady{true};
    std::uint64_t m_startTs = 0;
};
