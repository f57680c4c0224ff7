#include "CFileOrlix.h"

#include "CAutoLock.h"
#include "CRecSearch.h"
#include "avilib.h"
#include "orlix_side_data.h"
#include "recording_times.h"
#include "side_data.h"
#include "text_fields.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr int kBufferBytes = 512000;

static_assert(tsr::avi::kConvertedSoundHandler == QUILLON_AUDIO_PCM);

template <class T>
T clampTo(std::int64_t value)
{
    return static_cast<T>(std::clamp<std::int64_t>(value, std::numeric_limits<T>::min(),
                                                   std::numeric_limits<T>::max()));
}

// Whole seconds from the begin to a time stamp. The engine may ask for any 64-bit time, so a
// distance beyond 64 bits saturates instead of wrapping.
std::int64_t secondsFromBegin(std::int64_t stampUs, std::int64_t beginUs)
{
    std::int64_t distanceUs = 0;
    if (__builtin_sub_overflow(stampUs, beginUs, &distanceUs)) {
        distanceUs = stampUs < beginUs ? std::numeric_limits<std::int64_t>::min()
                                       : std::numeric_limits<std::int64_t>::max();
    }
    return distanceUs / 1000000;
}

} // namespace

CFileOrlix::CFileOrlix()
    : m_buffer(kBufferBytes)
{}

CFileOrlix::~CFileOrlix()
{
    Close();
}

int CFileOrlix::Open(const char *path, int channel, const char *password, int passwordLength,
                     int checkPassword)
{
    (void)password;
    (void)passwordLength;
    (void)checkPassword;
    CAutoLock lock(&m_lock);
    if (m_pAvi != nullptr) {
        AVI_close(m_pAvi, 0, 1);
        m_pAvi = nullptr;
    }
    m_pAvi = path != nullptr ? AVI_open_input_file(path) : nullptr;
    if (m_pAvi == nullptr) {
        return 1;
    }
    tsr::copyFixed(m_szName, path);
    m_nChannel = channel;
    m_nLength = kBufferBytes;
    // The channel's first chunk is the begin, whether the first read starts there or after a
    // seek or a step.
    m_llFirstStamp = 0;
    m_bFirstStampKnown = tsr::avi::firstTimeStamp(m_pAvi, channel, &m_llFirstStamp);
    // The header's start and end are held against the start in the name; the pictures' own
    // stamps tell how long they last.
    m_fileInfo.nFrameRate = clampTo<std::int32_t>(tsr::avi::frameRate(m_pAvi));
    tsr::RecordingTimes times;
    SYSTEMTIME named{};
    std::optional<std::int64_t> namedUs;
    if (tsr::recSearch()->GetStartTime(path, &named) != 0) {
        namedUs = tsr::calendarUs(named);
        if (namedUs) {
            times.start(tsr::TimeSource::Name, *namedUs);
        }
    }
    // The recorder writes the header's start and the name's to the second when it opens the
    // file, and its pictures carry no time of their own: a header start more than a few
    // seconds off the name's is damage and would move every picture with it.
    const std::int64_t headerStartUs = std::int64_t{tsr::avi::startSeconds(m_pAvi)} * 1000000;
    if (!namedUs || (headerStartUs >= *namedUs - tsr::kLongestStepUs &&
                     headerStartUs <= *namedUs + tsr::kLongestStepUs)) {
        times.start(tsr::TimeSource::Header, headerStartUs);
    }
    times.end(tsr::TimeSource::Header, std::int64_t{tsr::avi::endSeconds(m_pAvi)} * 1000000);
    tsr::avi::PictureSpan span;
    if (tsr::avi::pictureSpan(m_pAvi, channel, &span) && span.lastStamp >= span.firstStamp &&
        span.lastStamp - span.firstStamp < static_cast<std::uint64_t>(tsr::kLongestRecordingUs)) {
        // To the end of the last picture.
        const std::int64_t rate = m_fileInfo.nFrameRate > 0 ? m_fileInfo.nFrameRate : 25;
        times.picturesUs = static_cast<std::int64_t>(span.lastStamp - span.firstStamp) +
                           1000000 / rate;
    }
    const std::optional<tsr::BelievedTimes> believed = tsr::believeTimes(times);
    if (!believed) {
        AVI_close(m_pAvi, 0, 1);
        m_pAvi = nullptr;
        return 1;
    }
    m_fileInfo.stStart = tsr::calendarTime(believed->beginUs);
    m_fileInfo.llBegin = believed->beginUs;
    m_fileInfo.llEnd = believed->endUs;
    m_fileInfo.nDuration = clampTo<std::int32_t>((believed->endUs - believed->beginUs) / 1000);
    m_fileInfo.nAlarm = clampTo<std::int32_t>(tsr::avi::recordType(m_pAvi));
    m_llCurTime = m_fileInfo.llBegin;
    // A converted file carries its channel's sound decoded; the recorders' own files carry the
    // voice codec of the defaults.
    tsr::avi::SoundFormat sound;
    if (tsr::avi::soundFormat(m_pAvi, channel, &sound) &&
        sound.handler == tsr::avi::kConvertedSoundHandler && sound.formatTag == WAVE_FORMAT_PCM &&
        sound.bitsPerSample == 16 && sound.channels >= 1 && sound.channels <= 8 &&
        sound.sampleRate >= 1 && sound.sampleRate <= 384000) {
        SetAudioFormat(QUILLON_AUDIO_PCM, sound.channels, static_cast<int>(sound.sampleRate), 16);
    }
    return 0;
}

int CFileOrlix::Close()
{
    CAutoLock lock(&m_lock);
    if (m_pAvi != nullptr) {
        AVI_close(m_pAvi, 0, 1);
        m_pAvi = nullptr;
    }
    return 0;
}

int CFileOrlix::SeekBegin()
{
    CAutoLock lock(&m_lock);
    if (m_pAvi == nullptr) {
        return 1;
    }
    AVI_Seek_FirstIFrame(m_pAvi);
    return 0;
}

int CFileOrlix::ReadChunk(ChunkFn fn, QUILLON_FRAME *frame)
{
    CAutoLock lock(&m_lock);
    if (m_pAvi == nullptr || frame == nullptr) {
        return 1;
    }
    // avilib learns the buffer's room from the length: always the whole buffer, never the
    // length of the chunk before, so a larger chunk after a small one still fits.
    m_nLength = kBufferBytes;
    int kind = 0;
    int key = 0;
    int extra = 0;
    std::uint64_t stamp = 0;
    const int answer =
            fn(m_pAvi, m_nChannel, m_buffer.data(), &m_nLength, &kind, &key, &stamp, &extra);
    if (answer == 0) {
        FillFrame(frame, kind, key, stamp);
    }
    return answer;
}

void CFileOrlix::FillFrame(QUILLON_FRAME *frame, int kind, int key, std::uint64_t stampUs)
{
    if (!m_bFirstStampKnown) {
        m_llFirstStamp = stampUs;
        m_bFirstStampKnown = true;
    }
    // A chunk without a time stamp keeps the time of the one before.
    if (stampUs != 0) {
        // Wrapping, so that a stamp before the first one is simply earlier.
        m_llCurTime = static_cast<std::int64_t>(static_cast<std::uint64_t>(m_fileInfo.llBegin) +
                                                (stampUs - m_llFirstStamp));
    }
    frame->llTimeStamp = m_llCurTime;
    frame->pData = m_buffer.data();
    frame->nLength = m_nLength;
    switch (kind) {
    case AVI_KIND_VIDEO:
        frame->nType = key != 0 ? QUILLON_FRAME_KEY : QUILLON_FRAME_VIDEO;
        break;
    case AVI_KIND_AUDIO:
        frame->nAuxLength = m_nLength;
        frame->nAuxLength2 = m_nLength;
        frame->nType = QUILLON_FRAME_AUDIO;
        break;
    case AVI_KIND_SIDEDATA: {
        frame->nType = QUILLON_FRAME_SIDEDATA;
        tsr::SideDataBuilder record;
        if (tsr::orlix::convertSideRecord(m_buffer.data(), static_cast<std::size_t>(m_nLength),
                                          &record)) {
            std::memcpy(m_buffer.data(), record.data(), record.size());
            frame->nLength = static_cast<std::int32_t>(record.size());
        } else {
            frame->nLength = 0;
        }
        break;
    }
    default:
        break;
    }
}

int CFileOrlix::ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)side;
    return ReadChunk(AVI_read_chunk, frame);
}

int CFileOrlix::SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved)
{
    (void)reserved;
    CAutoLock lock(&m_lock);
    if (m_pAvi != nullptr) {
        const auto stamp =
                static_cast<std::int64_t>(static_cast<std::uint64_t>(timeHigh) << 32 | timeLow);
        AVI_Seek_IFrame(m_pAvi, clampTo<int>(secondsFromBegin(stamp, m_fileInfo.llBegin)),
                        m_nChannel);
    }
    return 0;
}

int CFileOrlix::BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)side;
    return ReadChunk(AVI_BackwardIFrame, frame);
}

int CFileOrlix::ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)side;
    return ReadChunk(AVI_ForwardIFrame, frame);
}
