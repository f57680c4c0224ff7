#pragma once

#include "lumetra.h"
#include "winport.h"

#include <array>
#include <atomic>
#include <cstdint>

class CADEC;
class CFrameQueue;

namespace tsr {
class ChannelLink;

// The display library's wave functions a CWave calls, so that tests can replace them.
struct WaveCalls {
    decltype(&LUMETRA_WVOpenWave) openWave;
    decltype(&LUMETRA_WVSetWaveFormat) setWaveFormat;
    decltype(&LUMETRA_WVSetWriteWaveCB) setWriteWaveCB;
    decltype(&LUMETRA_WVPlayWave) playWave;
    decltype(&LUMETRA_WVStopWave) stopWave;
    decltype(&LUMETRA_WVPauseWave) pauseWave;
    decltype(&LUMETRA_WVSetVolume) setVolume;
    decltype(&LUMETRA_WVCloseWave) closeWave;
};

const WaveCalls &lumetraWaveCalls();

} // namespace tsr

// A playback channel's sound output. The display library's wave output pulls sound through
// WriteWaveCallBack on its callback thread: compressed frames are taken from the channel's audio
// queue and decoded on demand, one wave buffer at a time. Decoded sound that does not fit in the
// room left of a buffer is kept for the next one.
//
// With a channel that has a play clock, the sound keeps step with it: each pull knows when the
// sound it writes leaves the device (the wave output plays two buffers in turn, so the buffer
// refilled now follows the one just pulled before it, and the first buffer after a start leaves
// at once) and which time stamp the clock will stand at then. Sound older than that is dropped,
// sound ahead of it waits behind silence, and a small difference (the device's pace against the
// clock's) is worn away by dropping or repeating one sample in kAdjustEvery. The moment of a pull
// wanders against the device's true position by a few milliseconds (the callback's scheduling,
// the tick count's millisecond) and is off it by the device's own amount, so that amount is
// learned from the first pulls after a start, the difference is smoothed over kSmoothUs of pulls
// before it is acted on, and only a smoothed difference beyond kInStepUs starts a correction,
// which goes on until it is down to kSettledUs: a device on pace is never corrected, one that
// runs a little slow or fast is held within a few milliseconds of where one on pace sits.
class CWave {
public:
    // The largest compressed sound frame taken; longer ones are dropped (logged).
    static constexpr int kScratchBytes = 2048;
    // Smoothed differences up to kInStepUs are left alone; up to kNudgeUs they are worn away
    // sample by sample until they are kSettledUs past nothing the other way (so that a device
    // off pace swings about where one on pace sits, not at one edge); beyond, the sound jumps
    // (drops or waits) to the clock at once. A pull's difference wanders by a millisecond or
    // two on a device on pace, now and then by up to 5 or more for a single pull: smoothed over
    // kSmoothUs, such a pull moves the difference by a fifth of that. A device 1 % off pace moves
    // 10 ms a second.
    static constexpr std::int64_t kInStepUs = 4000;
    static constexpr std::int64_t kSettledUs = 500;
    static constexpr std::int64_t kNudgeUs = 30000;
    static constexpr std::int64_t kStartPlaceUs = 1000;
    static constexpr std::int64_t kSmoothUs = 320000;
    static constexpr int kAdjustEvery = 40;
    // The pulls that fill the output's buffers as it starts, and the pulls after them from which
    // the device's own offset is learned.
    static constexpr int kStartPulls = 2;
    static constexpr int kBiasPulls = 8;
    // A frame stamped this far from where the sound before it ended starts a new time line
    // (a gap, a seek); closer, its stamp only pulls the time line gently.
    static constexpr std::int64_t kJumpUs = 100000;
    // The most sound one wave buffer holds.
    static constexpr std::int64_t kMaxBufferUs = 64000;

    // Opens the wave output and registers the pull function. owner may be null (no decoder is
    // then made from the first frame).
    explicit CWave(tsr::ChannelLink *owner = nullptr,
                   const tsr::WaveCalls &calls = tsr::lumetraWaveCalls());
    // Closes the wave output (which stops its callback first).
    virtual ~CWave();

    CWave(const CWave &) = delete;
    CWave &operator=(const CWave &) = delete;

    // Connects the channel's audio queue and decoder (either may be null). Call while the output
    // is stopped.
    void Connect(CFrameQueue *queue, CADEC *decoder);
    // Copies the format and gives it, with the size of each wave buffer, to the output.
    int SetFormat(const WAVEFORMATEX *format, int frameBytes);
    // Starts the output; the sound decoded so far is kept.
    int Play();
    int Stop();
    // The channel's audio queue was emptied and is read from another place: the sound decoded
    // from it before is given up at the next pull. Any thread.
    void Restart();
    int Pause(int pause);
    int SetVolume(int percent);

    // The pull function: fills buffer with up to size bytes and answers the bytes written. A
    // short answer lets the display library fill the rest.
    static int STDCALL WriteWaveCallBack(char *buffer, int size, void *user);
    int Pull(BYTE *buffer, int size);

    const WAVEFORMATEX &GetFormat() const { return m_format; }

    CADEC *GetDecoder() const { return m_pDecoder; }

private:
    // Decodes the next queued frame into the kept sound; the bytes it gave (0 when none).
    int DecodeNext();
    // Pulls that play what is queued as it comes, and those that keep step with clock.
    int PullAsQueued(BYTE *buffer, int size);
    int PullInStep(BYTE *buffer, int size, std::uint64_t clock, int bytesAhead);
    // Takes the difference measured at a pull of pullUs into the smoothed one and decides
    // whether a correction starts or ends.
    void MeasureDifference(double late, double pullUs);
    void ForgetDifference();
    // The sound jumped to the clock (dropped or waited).
    void AfterJump();
    double UsPerByte() const;

    const tsr::WaveCalls &m_calls;
    void *m_hWave = nullptr;
    // Set while the output is stopped; read on the callback thread:
    CFrameQueue *m_pQueue = nullptr;
    CADEC *m_pDecoder = nullptr;
    WAVEFORMATEX m_format{};
    tsr::ChannelLink *m_pOwner = nullptr;
    // Callback thread only:
    std::array<std::uint8_t, kScratchBytes> m_scratch{};
    // Decoded sound not yet handed out: bytes m_nKeptStart to m_nKeptEnd. Large enough for the
    // longest frame any decoder gives (AAC: 2048 samples of up to eight channels).
    static constexpr int kKeptSamples = 16384;
    std::array<std::int16_t, kKeptSamples> m_kept{};
    int m_nKeptStart = 0;
    int m_nKeptEnd = 0;
    // The time stamp (us) of the kept byte at m_nKeptStart; valid once m_bTimed.
    double m_keptTs = 0;
    bool m_bTimed = false;
    // The stamp of the sound frame decoded last.
    std::int64_t m_lastStamp = 0;
    // Samples copied since the last one dropped or repeated.
    int m_nSinceAdjust = 0;
    // The smoothed difference (us, positive: the sound is ahead), valid once m_bMeasured, and
    // the correction under way: -1 dropping, 1 repeating, 0 none.
    double m_smoothedLate = 0;
    bool m_bMeasured = false;
    int m_nCorrecting = 0;
    // Pulls since the output started (counted up to where learning ends); the difference of its
    // first pull; what the device's own moments add to each later pull's difference, once
    // learned.
    int m_nPullsSinceStart = 0;
    double m_startLate = 0;
    bool m_bStartMeasured = false;
    double m_biasSum = 0;
    int m_nBiasPulls = 0;
    double m_bias = 0;
    bool m_bBiasKnown = false;
    // The bytes the output holds ahead of the buffer pulled next: 0 after a start, then the
    // size of the buffer pulled before.
    std::atomic<int> m_nBytesAhead{0};
    std::atomic<bool> m_bRestart{false};
};
