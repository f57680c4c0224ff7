#pragma once

#include "corvane.h"
#include "side_data_text.h"

#include <cstdint>
#include <memory>
#include <vector>

class CQuillon;
class CVDECH264;

// One recording file read for a conversion or a GPS data separation, through the reader plug-in
// that recognised it. In encode mode its pictures are decoded (the decoder keeps the latest);
// in copy mode the frames are copied as they were stored, side data as the 432-byte text record,
// and kept until the owner takes them. Audio and side-data frames also go to the frame callback.
// Used by one thread at a time: the caller's before and after a job, the job's thread during it.
class CSrcFile {
public:
    // The largest stored frame a copy takes; a longer one is left out (logged).
    static constexpr int kMaxCopyBytes = 16 * 1024 * 1024;

    // One record copied by a read, in reading order.
    struct CopiedRecord {
        int kind = 0; // QUILLON_FRAME_*
        std::int64_t stampUs = 0;
        std::vector<BYTE> data;
    };

    CSrcFile();
    virtual ~CSrcFile();

    CSrcFile(const CSrcFile &) = delete;
    CSrcFile &operator=(const CSrcFile &) = delete;

    // Opens the file with the named plug-in (the password list holds passwordCount entries of
    // 40 bytes; the password is checked). A decoding source reads until its first picture; a
    // copying one stands before its first frame. 0 or the plug-in's code (2 = password).
    int Open(const char *pluginName, const char *fileName, int channel, int decode,
             const char *passwords, int passwordCount);
    void Close();

    // Reads until a record of a known kind was handled; 1 when a picture was decoded or a
    // record copied, else 0 (also once the source has ended).
    int ReadStep();
    // One ReadStep unless the source is more than 200 ms ahead of t (t = 0: always); answers
    // whether the source has ended.
    int Read(std::int64_t t);
    // To the key frame at or after begin + ms, then ReadStep until something came out. Copies
    // kept from before are dropped.
    void SeekMs(int ms);
    // Ends the source at its first record stamped after endUs (microseconds on the recording's
    // clock), which is left out; 0: no end.
    void SetEndTime(std::int64_t endUs);
    // Positions the source near t (microseconds) and reads until it is less than 200 ms behind.
    void SyncTo(std::int64_t t);
    void SetFrameCallBack(CORVANE_GPSDataFrameCallBack callback, void *user);

    // Copy mode: keep the copied records for the owner (a source nobody writes keeps none).
    void KeepCopies(bool keep) { m_bKeepCopies = keep; }

    // Keep the sound frames as copies, whether or not the other records are kept: the source
    // whose sound goes into the file.
    void KeepSound(bool keep) { m_bKeepSound = keep; }

    // Records copied since the last take, in reading order; the owner writes them, then calls
    // ClearCopies.
    const std::vector<CopiedRecord> &Copies() const { return m_copies; }

    void ClearCopies();

    bool IsEnded() const { return m_bEnded != 0; }

    // The source ended because its time reached the end time, not because its file gave out.
    bool ReachedEndTime() const { return m_bReachedEndTime; }

    // The file's own duration (ms), as its reader tells it.
    int GetDuration() const { return m_nDuration; }

    std::int64_t GetTime() const { return m_llTime; }

    std::int64_t GetBeginTime() const { return m_llBeginTime; }

    // A time of the file's clock as a calendar time (microseconds since 1970 on the recorder's
    // wall clock): some recorders count their frames' times from midnight or from a clock of
    // their own, while the file's start names the day and time.
    std::int64_t CalendarUs(std::int64_t timeUs) const { return timeUs + m_llCalendarOffsetUs; }

    int GetFrameRate() const { return m_nFrameRate; }

    int GetLastKind() const { return m_nLastKind; }

    // Decode mode: the decoder holding the latest picture (null in copy mode).
    CVDECH264 *GetDecoder() const { return m_pDecoder.get(); }

    // Decode mode: a picture came out since the last call.
    bool TakeNewPicture();

    CQuillon *GetFile() const { return m_pFile.get(); }

private:
    // 1 when the record gave a picture or a copy, 0 when handled without, -1 for an unknown kind.
    int HandleRecord(const QUILLON_FRAME &record);
    void KeepCopy(int kind, std::int64_t stampUs, const BYTE *data, int length);
    // KeepCopy of a record that fits kMaxCopyBytes; a longer one is left out (logged).
    void KeepCopyWithin(int kind, std::int64_t stampUs, const BYTE *data, int length);

    // Immutable after Open:
    std::unique_ptr<CQuillon> m_pFile;
    std::unique_ptr<CVDECH264> m_pDecoder;
    std::int64_t m_llBeginTime = 0;
    std::int64_t m_llCalendarOffsetUs = 0;
    int m_nDuration = 0;
    int m_nFrameRate = 25;
    int m_bDecode = 0;

    int m_bEnded = 0;
    bool m_bReachedEndTime = false;
    std::int64_t m_llTime = 0;
    std::int64_t m_llEndTime = 0;
    int m_bKeySeen = 0;
    int m_bAudioSeen = 0;
    int m_nLastKind = -1;
    bool m_bNewPicture = false;
    bool m_bKeepCopies = false;
    bool m_bKeepSound = false;
    std::vector<CopiedRecord> m_copies;
    // Records kept for reuse, so that copying allocates only while frames grow.
    std::vector<CopiedRecord> m_spare;
    CORVANE_GPSDataFrameCallBack m_pFrameCallBack = nullptr;
    void *m_pFrameUser = nullptr;
};
