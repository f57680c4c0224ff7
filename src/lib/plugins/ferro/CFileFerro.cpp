#include "CFileFerro.h"

#include "CAutoLock.h"
#include "CLogWriter.h"
#include "ferro_gps_text.h"
#include "ferro_names.h"
#include "recording_times.h"
#include "text_fields.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kMicrosPerMilli = 1000;
constexpr std::int64_t kHalfDayUs = 43'200LL * kMicrosPerSecond;
// One sound frame: 3200 bytes of 16-bit sound at 8000 Hz.
constexpr std::int64_t kSoundFrameUs = 200'000;

} // namespace

CFileFerro::CFileFerro()
{
    // The recorders' sound: 16-bit PCM at 8 kHz in 3200-byte frames for the voice decoder.
    m_nFrameBytes = 3200;
    m_nAudioType = 8;
    m_nAudioSubType = 1;
}

CFileFerro::~CFileFerro()
{
    Close();
}

int CFileFerro::Open(const char *path, int channel, const char *password, int passwordLength,
                     int checkPassword)
{
    (void)password;
    (void)passwordLength;
    (void)checkPassword;
    CAutoLock lock(&m_lock);
    Close();
    if (path == nullptr) {
        return 1;
    }
    int frameRate = 0;
    if (!tsr::ferro::frameRateFromName(path, &frameRate) || frameRate <= 0) {
        frameRate = 25;
    }
    const std::int64_t periodUs = kMicrosPerSecond / frameRate;
    auto file = std::make_unique<tsr::ferro::HdtFile>();
    if (const std::uint32_t error = file->open(path, periodUs); error != 0) {
        GetLogWriter()->WriteLog(2, "CFileFerro::Open %s failed, error 0x%08X", path, error);
        return 1;
    }
    tsr::ferro::HeaderInfo info{};
    if (const std::uint32_t error = file->information(&info); error != 0) {
        GetLogWriter()->WriteLog(2, "CFileFerro::Open %s: no header information, error 0x%08X",
                                 path, error);
        return 1;
    }
    tsr::copyFixed(m_szName, path);

    // The pictures tell where the recording lies: its header, index and name only where they
    // agree with them.
    const tsr::ferro::PictureSpan span = file->span();
    QUILLON_FILEINFO fileInfo{};
    fileInfo.stStart = startOfPictures(path, span.firstUs);
    fileInfo.llBegin = span.firstUs;
    fileInfo.llEnd = span.endUs;
    fileInfo.nDuration = static_cast<std::int32_t>(
            std::min<std::int64_t>((span.endUs - span.firstUs) / kMicrosPerMilli,
                                   std::numeric_limits<std::int32_t>::max()));
    fileInfo.nChannel = 0;
    fileInfo.nAlarm = 0;
    fileInfo.nFrameRate = 25;
    m_fileInfo = fileInfo;
    m_pFile = std::move(file);
    // Pictures end one picture before the recording does; sound and side data may last to it.
    m_pictures = tsr::TimeLine(periodUs);
    m_pictures.setSpan(span.firstUs, std::max(span.firstUs, span.endUs - periodUs));
    m_sound = tsr::TimeLine(kSoundFrameUs);
    m_sound.setSpan(span.firstUs, span.endUs);
    m_pictures.continueAfter(span.firstUs - periodUs);

    const SYSTEMTIME &s = m_fileInfo.stStart;
    GetLogWriter()->WriteLog(2,
                             "CFileFerro::Open %s channel %d start %04d-%02d-%02d %02d:%02d:%02d "
                             "begin %lld end %lld duration %d ms",
                             path, channel, s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute,
                             s.wSecond, static_cast<long long>(m_fileInfo.llBegin),
                             static_cast<long long>(m_fileInfo.llEnd), m_fileInfo.nDuration);
    return 0;
}

int CFileFerro::Close()
{
    CAutoLock lock(&m_lock);
    m_pFile.reset();
    return 0;
}

int CFileFerro::SeekBegin()
{
    CAutoLock lock(&m_lock);
    if (!m_pFile) {
        return 1;
    }
    // The first frame, whatever the index says (its first entry may be damaged, or not yet
    // written).
    m_pFile->seekFirstFrame();
    restartLines();
    // The first key picture is where the recording begins.
    m_pictures.continueAfter(m_fileInfo.llBegin - m_pictures.period());
    return 0;
}

int CFileFerro::ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    CAutoLock lock(&m_lock);
    return readFrameLocked(frame, side);
}

int CFileFerro::readFrameLocked(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    if (!m_pFile || frame == nullptr) {
        return 1;
    }
    const std::optional<std::uint32_t> nextMs = m_pFile->stampAfterNext();
    tsr::ferro::FrameRead read;
    if (m_pFile->readFrame(m_texts.data(), &read) != 0) {
        return 1;
    }
    // Every frame is handed out on its stream's line of time, inside the recording's span.
    tsr::TimeLine &line = read.frameType == tsr::ferro::kFrameTypeVideo ? m_pictures : m_sound;
    std::optional<std::int64_t> nextUs;
    if (nextMs) {
        nextUs = static_cast<std::int64_t>(*nextMs) * kMicrosPerMilli;
    }
    const std::int64_t beginUs = m_fileInfo.llBegin;
    const std::int64_t endUs = m_fileInfo.llEnd;
    const std::int64_t stampUs =
            std::clamp(line.next(static_cast<std::int64_t>(read.timeMs) * kMicrosPerMilli, nextUs),
                       beginUs, endUs);
    frame->llTimeStamp = stampUs;
    frame->pData = const_cast<BYTE *>(read.payload);
    frame->nLength = static_cast<std::int32_t>(read.payloadBytes);
    if (read.frameType != tsr::ferro::kFrameTypeVideo) {
        frame->nType = QUILLON_FRAME_AUDIO;
        return 0;
    }
    frame->nType =
            read.pictureType == tsr::ferro::kPictureKey ? QUILLON_FRAME_KEY : QUILLON_FRAME_VIDEO;
    if (side != nullptr) {
        m_sideData.clear();
        QUILLON_GPSINFO gps{};
        const bool haveGps =
                read.textCount > 0 &&
                tsr::ferro::gpsFromText(m_texts.data(), tsr::ferro::kTextRecordBytes, &gps) &&
                m_sideData.addGps(gps);
        m_sideData.fillFrame(side);
        side->llTimeStamp = stampUs;
        if (!haveGps) {
            // No readable text: an empty record.
            side->nLength = 0;
        }
    }
    return 0;
}

int CFileFerro::SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved)
{
    (void)reserved;
    CAutoLock lock(&m_lock);
    if (!m_pFile) {
        return 0;
    }
    const std::uint64_t time = static_cast<std::uint64_t>(timeHigh) << 32 | timeLow;
    const std::int64_t begin = m_fileInfo.llBegin;
    std::uint64_t seconds = 0;
    if (time <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
        static_cast<std::int64_t>(time) >= begin) {
        seconds = static_cast<std::uint64_t>(static_cast<std::int64_t>(time) - begin) /
                  kMicrosPerSecond;
    }
    std::int64_t pictureUs = 0;
    if (m_pFile->seekSecond(seconds, &pictureUs) == 0) {
        // The key picture sought keeps the time the reading from the start gives it.
        restartLines();
        m_pictures.continueAfter(pictureUs - m_pictures.period());
    }
    return 0;
}

void CFileFerro::restartLines()
{
    m_pictures.restart();
    m_sound.restart();
}

SYSTEMTIME CFileFerro::startOfPictures(const char *path, std::int64_t firstUs)
{
    // The name gives the day (and the recorder's minute); the pictures the time of day. A name
    // whose clock is off (an hour, say) puts the recording where its pictures are, on the day
    // nearest the name's.
    SYSTEMTIME named{};
    if (!tsr::ferro::startFromName(path, &named)) {
        return SYSTEMTIME{};
    }
    const std::optional<std::int64_t> namedUs = tsr::calendarUs(named);
    if (!namedUs) {
        return named;
    }
    const std::int64_t namedOfDayUs =
            ((std::int64_t{named.wHour} * 60 + named.wMinute) * 60 + named.wSecond) *
            kMicrosPerSecond;
    std::int64_t startUs = *namedUs - namedOfDayUs + firstUs;
    if (startUs - *namedUs > kHalfDayUs) {
        startUs -= 2 * kHalfDayUs;
    } else if (*namedUs - startUs > kHalfDayUs) {
        startUs += 2 * kHalfDayUs;
    }
    const SYSTEMTIME start = tsr::calendarTime(startUs);
    return start.wYear != 0 ? start : named;
}

int CFileFerro::BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    CAutoLock lock(&m_lock);
    if (frame == nullptr) {
        return 1;
    }
    while (readFrameLocked(frame, side) == 0) {
        if (frame->nType == QUILLON_FRAME_KEY) {
            return 0;
        }
    }
    return 1;
}

int CFileFerro::ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)frame;
    (void)side;
    return 1;
}
