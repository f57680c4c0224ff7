#pragma once

#include "CThreadBase.h"
#include "corvane.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CSrcData;

namespace tsr {
class AviWriter;
}

// The conversion job behind a CORVANE_ conversion handle: turns one recording group, or a time
// range of it, into one AVI file on its own worker thread. Copy mode copies one channel's
// H.264 stream with its sound and side data; encode mode combines the chosen channels into a
// mosaic and re-encodes it as MPEG-4. The caller's thread opens, starts, stops and closes; the
// worker reads, encodes, writes and calls the callback. Stop waits for the worker before it
// touches the writer, so the writer and the sources are used by one thread at a time.
class CAVConvert {
public:
    CAVConvert();
    virtual ~CAVConvert();

    CAVConvert(const CAVConvert &) = delete;
    CAVConvert &operator=(const CAVConvert &) = delete;

    // Opens the sources (see CSrcData::Open) and reads the master's wave format. 0 or the
    // failing code; a failed open leaves nothing open.
    int Open(const char *pluginName, const char (*names)[MAX_PATH], const int *channels, int count,
             int encode, int audioSource, const char *passwords, int passwordCount, int *widths,
             int *heights);
    void SetCallBack(void *user, CORVANE_ConvertCallBack callback);
    // Creates the file and starts the worker. 1 while a job is started, without sources, for a
    // range of less than one whole second, or when the file cannot be made.
    int Start(int startMs, int endMs, const char *path, int maxGap);
    // Stops the worker and completes the file. 0 when the file is complete (or nothing was
    // started), 1 when the job failed or the file could not be completed.
    int Stop();

    CSrcData *GetSources() const { return m_pSources.get(); }

    // Whether the worker rests 5 ms every 200 steps to leave the machine to the program (on by
    // default); only a measurement of the conversion's own work turns it off. Before Start.
    void SetRests(bool on) { m_bRests = on; }

private:
    static int STDCALL ConvertProcess(void *self);
    int Run();
    void Report(int type, int value);
    // Completes the file: its real frame rate, its start at its first picture, the index and
    // the final header.
    bool CloseWriter();

    // Guarded by m_callbackLock:
    std::mutex m_callbackLock;
    CORVANE_ConvertCallBack m_pCallBack = nullptr;
    void *m_pUser = nullptr;

    CThreadBase m_worker;
    bool m_bRests = true; // set before Start, read by the worker
    std::unique_ptr<CSrcData> m_pSources;
    std::unique_ptr<tsr::AviWriter> m_pWriter;
    char m_szCodec[5] = {};
    int m_nMaxGap = 0;
    // The range's end as the header keeps it, seconds on the recording's clock.
    std::int32_t m_nRangeEnd = 0;
    WAVEFORMATEX m_waveFormat{};
    int m_nFrameBytes = 0;
    int m_nAudioType = 0;
    int m_nAudioSubType = 0;

    bool m_bStarted = false;
    // Set by Stop before it signals the worker: checked at every step without a system call.
    std::atomic<bool> m_bStopping{false};
    // Set by the worker when it ended on its own, read by Stop after the join.
    std::atomic<bool> m_bFailed{false};
    std::atomic<bool> m_bWriterClosed{false};
};
