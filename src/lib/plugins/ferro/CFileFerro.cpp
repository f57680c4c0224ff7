#include "CFileFerro.h"

#include "CAutoLock.h"
#include "CLogWriter.h"
#include "ferro_gps_text.h"
#include "ferro_names.h"
#include "text_fields.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kMicrosPerMilli = 1000;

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
    auto file = std::make_unique<tsr::ferro::HdtFile>();
    if (const std::uint32_t error = file->open(path); error != 0) {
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

    QUILLON_FILEINFO fileInfo{};
    tsr::ferro::startFromName(path, &fileInfo.stStart);
    fileInfo.llBegin = static_cast<std::int64_t>(info.startMs) * kMicrosPerMilli;
    const std::int64_t durationMs = static_cast<std::int64_t>(info.durationSeconds) * 1000;
    fileInfo.nDuration = static_cast<std::int32_t>(
            std::min<std::int64_t>(durationMs, std::numeric_limits<std::int32_t>::max()));
    fileInfo.llEnd =
            fileInfo.llBegin + static_cast<std::int64_t>(info.durationSeconds) * kMicrosPerSecond;
    fileInfo.nChannel = 0;
    fileInfo.nAlarm = 0;
    fileInfo.nFrameRate = 25;
    m_fileInfo = fileInfo;
    m_pFile = std::move(file);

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
    // A file whose index is still empty (the recorder stopped before writing one) starts at
    // its first frame all the same.
    if (m_pFile->seekSecond(0) != 0) {
        m_pFile->seekFirstFrame();
    }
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
    tsr::ferro::FrameRead read;
    if (m_pFile->readFrame(m_texts.data(), &read) != 0) {
        return 1;
    }
    const std::int64_t stampUs = static_cast<std::int64_t>(read.timeMs) * kMicrosPerMilli;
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
    m_pFile->seekSecond(seconds);
    return 0;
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
