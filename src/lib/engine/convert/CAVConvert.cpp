#include "CAVConvert.h"

#include "AviWriter.h"
#include "CLogWriter.h"
#include "CSrcData.h"
#include "runtime_helpers.h"

#include <cstring>

namespace {

constexpr int kProgressSteps = 20;
constexpr int kPauseSteps = 200;
constexpr DWORD kPauseMs = 5;

} // namespace

CAVConvert::CAVConvert()
{
    m_worker.SetThreadName("ConvertProcess");
}

CAVConvert::~CAVConvert()
{
    Stop();
    if (m_pSources) {
        m_pSources->Close();
    }
}

int CAVConvert::Open(const char *pluginName, const char (*names)[MAX_PATH], const int *channels,
                     int count, int encode, int audioSource, const char *passwords,
                     int passwordCount, int *widths, int *heights)
{
    auto sources = std::make_unique<CSrcData>();
    // The sources write the sound source's frames, decoded, into the file: the job needs no
    // frame callback of its own.
    const int result = sources->Open(pluginName, names, channels, count, encode, audioSource,
                                     nullptr, nullptr, passwords, passwordCount, widths, heights);
    if (result != 0) {
        return result;
    }
    m_pSources = std::move(sources);
    m_pSources->GetWaveFormat(&m_waveFormat, &m_nFrameBytes, &m_nAudioType, &m_nAudioSubType);
    std::strcpy(m_szCodec, encode ? "xvid" : "h264");
    return 0;
}

void CAVConvert::SetCallBack(void *user, CORVANE_ConvertCallBack callback)
{
    std::lock_guard<std::mutex> hold(m_callbackLock);
    m_pUser = user;
    m_pCallBack = callback;
}

void CAVConvert::Report(int type, int value)
{
    CORVANE_ConvertCallBack callback = nullptr;
    void *user = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_callbackLock);
        callback = m_pCallBack;
        user = m_pUser;
    }
    if (callback != nullptr) {
        callback(type, value, user);
    }
}

int CAVConvert::Start(int startMs, int endMs, const char *path, int maxGap)
{
    m_nMaxGap = maxGap;
    if (m_bStarted || !m_pSources || m_pSources->GetSourceCount() == 0 || path == nullptr) {
        return 1;
    }
    // The final header divides by the range in whole seconds, and the reader of the file
    // refuses a recording that stops where it starts.
    // The header keeps the range as calendar seconds, where the reader of the file takes the
    // recording's start and stop.
    const std::int64_t beginSeconds = m_pSources->CalendarUs(m_pSources->GetBeginTime()) / 1000000;
    const std::int64_t rangeStart = beginSeconds + startMs / 1000;
    const std::int64_t rangeEnd = beginSeconds + endMs / 1000;
    if (startMs < 0 || endMs <= startMs || rangeEnd <= rangeStart) {
        GetLogWriter()->WriteLog(2, "CAVConvert: range %d to %d ms refused", startMs, endMs);
        return 1;
    }

    std::unique_ptr<tsr::AviWriter> writer = tsr::AviWriter::Open(path);
    if (!writer) {
        return 1;
    }
    m_nRangeEnd = static_cast<std::int32_t>(rangeEnd);
    writer->SetRange(static_cast<std::int32_t>(rangeStart), m_nRangeEnd);
    // The chosen channel's sound is written decoded, as 16-bit PCM: the stream any player plays
    // as its header says, and the program's own reader hands on as it is stored.
    int channels = 0;
    int sampleRate = 0;
    int frameBytes = 0;
    const bool sound = m_pSources->HasSound(&channels, &sampleRate, &frameBytes);
    const bool described =
            writer->SetVideo(m_pSources->GetOutputWidth(), m_pSources->GetOutputHeight(),
                             m_pSources->GetHighestFrameRate(), m_szCodec) == 0 &&
            (!sound ||
             writer->SetPcmAudio(channels, sampleRate, frameBytes, QUILLON_AUDIO_PCM) == 0);
    if (!described) {
        writer->Close();
        return 1;
    }

    m_pSources->SetMaxGap(maxGap);
    m_pSources->Seek(startMs, endMs);
    m_pSources->SetWriter(writer.get());
    m_pWriter = std::move(writer);
    m_bFailed = false;
    m_bWriterClosed = false;
    m_bStopping = false;
    if (!m_worker.StartThread(&CAVConvert::ConvertProcess, this)) {
        m_pSources->SetWriter(nullptr);
        m_pWriter->Close();
        m_pWriter.reset();
        return 1;
    }
    m_bStarted = true;
    return 0;
}

int STDCALL CAVConvert::ConvertProcess(void *self)
{
    return static_cast<CAVConvert *>(self)->Run();
}

bool CAVConvert::CloseWriter()
{
    m_pWriter->SetFrameRate(m_pSources->RealFrameRate());
    // The file begins with the key picture at or before the range's start, which the pictures
    // after it need: its header says where that picture lies, so that a reader of the file
    // places its pictures at their own times, and it is listed from its first picture.
    const std::int64_t firstUs = m_pSources->FirstWrittenPictureUs();
    const std::int64_t firstSeconds = m_pSources->CalendarUs(firstUs) / 1000000;
    if (firstUs > 0 && firstSeconds > 0 && firstSeconds < m_nRangeEnd) {
        m_pWriter->SetRange(static_cast<std::int32_t>(firstSeconds), m_nRangeEnd);
    }
    // A channel that gave no sound leaves no sound stream behind.
    m_pWriter->DropEmptyAudioTracks();
    const bool complete = m_pWriter->Close() == 0;
    m_bWriterClosed = true;
    if (!complete) {
        GetLogWriter()->WriteLog(2, "CAVConvert: the file could not be completed (error %d)",
                                 tsr::AviWriter::LastError());
    }
    return complete;
}

int CAVConvert::Run()
{
    DebugPrint("ConvertProcess Begin ");
    int position = 0;
    bool ended = false;
    bool failed = false;
    for (int step = 0; !m_bStopping; ++step) {
        const int result = m_pSources->Step(&position);
        if (result < 0) {
            failed = true;
            break;
        }
        if (result == 0) {
            ended = true;
            break;
        }
        if (step % kProgressSteps == 0) {
            Report(CORVANE_CONVERT_PROGRESS, position);
        }
        // Leaves room to the other threads; a stop cuts the pause short.
        if (step % kPauseSteps == 0 && m_worker.IsStopRequested(m_bRests ? kPauseMs : 0)) {
            break;
        }
    }
    if (ended || failed) {
        // The file is complete before anyone hears of the end, so "finished" means a file.
        const bool complete = CloseWriter();
        const bool shortOfRange = m_pSources->ShortOfRange();
        if (shortOfRange) {
            GetLogWriter()->WriteLog(2,
                                     "CAVConvert: %d pictures at %.3f a second fall short of "
                                     "the range",
                                     m_pSources->WrittenPictures(), m_pSources->RealFrameRate());
        }
        m_bFailed = failed || !complete || shortOfRange;
        for (const int index : m_pSources->MissingSources()) {
            Report(CORVANE_CONVERT_SOURCE_MISSING, index);
        }
        for (const int index : m_pSources->ShortSources()) {
            Report(CORVANE_CONVERT_SOURCE_SHORT, index);
        }
        Report(CORVANE_CONVERT_PICTURES, m_pSources->WrittenPictures());
        if (shortOfRange && !failed && complete) {
            Report(CORVANE_CONVERT_SHORT_OF_RANGE, m_pSources->WrittenPictures());
        }
        Report(m_bFailed ? CORVANE_CONVERT_FAILED : CORVANE_CONVERT_FINISHED, position);
    }
    DebugPrint("ConvertProcess End ");
    return 0;
}

int CAVConvert::Stop()
{
    if (!m_bStarted) {
        return 0;
    }
    m_bStopping = true;
    m_worker.StopThread(INFINITE);
    bool complete = !m_bFailed;
    if (!m_bWriterClosed) {
        complete = CloseWriter() && complete;
    }
    if (m_pSources) {
        m_pSources->SetWriter(nullptr);
    }
    m_pWriter.reset();
    m_bStarted = false;
    return complete ? 0 : 1;
}
