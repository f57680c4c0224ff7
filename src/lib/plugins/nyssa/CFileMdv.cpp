#include "CFileMdv.h"

#include "CAutoLock.h"
#include "CLogWriter.h"
#include "CRecSearch.h"
#include "mdv_side_data.h"
#include "recording_times.h"
#include "recorder_names.h"
#include "runtime_helpers.h"
#include "text_fields.h"

#include <algorithm>
#include <limits>
#include <optional>

using tsr::nyssa::FrameHead;
using tsr::nyssa::FrameTag;
using tsr::nyssa::ReadStatus;

namespace {

// Frames looked at for the first video frame from a position (several channels' sound and side
// data come before it; anything further means there is none worth waiting for).
constexpr int kFirstVideoSearchFrames = 4096;
constexpr std::uint64_t kMaxCalendarSeconds = 253402300799ull; // 9999-12-31 23:59:59
constexpr std::uint64_t kMicrosPerSecond = 1000000;
constexpr std::uint64_t kMaxCalendarUs = kMaxCalendarSeconds * kMicrosPerSecond;

// Seconds since 1970 broken down without time-zone conversion; zero for an impossible value.
SYSTEMTIME secondsToTime(std::uint64_t seconds)
{
    SYSTEMTIME out{};
    if (seconds > kMaxCalendarSeconds) {
        return out;
    }
    const std::uint64_t ticks = (seconds + 11644473600ull) * 10000000ull;
    FILETIME ft{static_cast<DWORD>(ticks & 0xffffffffu), static_cast<DWORD>(ticks >> 32)};
    if (!FileTimeToSystemTime(&ft, &out)) {
        out = SYSTEMTIME{};
    }
    return out;
}

std::int32_t clampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
}

} // namespace

CFileMdv::CFileMdv()
    : m_frameBuffer(tsr::nyssa::kFrameBufferBytes)
{
    m_nAudioType = 3;
}

CFileMdv::~CFileMdv()
{
    Close();
}

int CFileMdv::Open(const char *path, int channel, const char *password, int passwordLength,
                   int checkPassword)
{
    (void)password;
    (void)passwordLength;
    (void)checkPassword;
    CAutoLock lock(&m_lock);
    m_stream.close();
    if (path == nullptr || !m_stream.open(path)) {
        m_stream.close();
        return 1;
    }
    tsr::copyFixed(m_szName, path);
    m_nChannel = channel;
    ComputeTimes(path);
    return 0;
}

void CFileMdv::ComputeTimes(const char *path)
{
    const tsr::nyssa::MDV_INFO &info = m_stream.info();
    // The summary's begin and end, the first video frame's stamp and the name's start are held
    // against each other: the frames are believed within a minute before to a day after the
    // start they agree on, the summary's end only within that window.
    std::uint64_t firstUs = 0;
    m_stream.setPosition(tsr::nyssa::kFrameOffset);
    const bool haveFirst = FirstVideoTime(&firstUs) && firstUs <= kMaxCalendarUs;
    const bool beginPossible = info.llBegin <= kMaxCalendarSeconds;
    tsr::RecordingTimes times;
    if (haveFirst) {
        times.start(tsr::TimeSource::Picture, static_cast<std::int64_t>(firstUs));
    }
    SYSTEMTIME named{};
    if (tsr::recSearch()->GetStartTime(path, &named) != 0) {
        if (const std::optional<std::int64_t> us = tsr::calendarUs(named)) {
            times.start(tsr::TimeSource::Name, *us);
        }
    }
    if (beginPossible) {
        times.start(tsr::TimeSource::Header,
                    static_cast<std::int64_t>(info.llBegin * kMicrosPerSecond));
    }
    if (info.llEnd <= kMaxCalendarSeconds) {
        times.end(tsr::TimeSource::Header, static_cast<std::int64_t>(info.llEnd * kMicrosPerSecond));
    }
    const std::optional<tsr::BelievedTimes> believed = tsr::believeTimes(times);
    std::int64_t begin = believed ? believed->beginUs : 0;
    std::int64_t end = believed ? believed->endUs : 0;
    m_earliestUs = 0;
    m_latestUs = std::numeric_limits<std::uint64_t>::max();
    if (believed && begin >= 0) {
        const auto beginUs = static_cast<std::uint64_t>(begin);
        m_earliestUs = beginUs - std::min<std::uint64_t>(beginUs, tsr::kTimeLeewayUs);
        m_latestUs = beginUs + tsr::kLongestRecordingUs;
    }
    const auto possible = [this](std::uint64_t stampUs) {
        return stampUs >= m_earliestUs && stampUs <= m_latestUs;
    };
    const bool summaryBelieved = believed && believed->endBelieved &&
                                 beginPossible && tsr::sameStart(static_cast<std::int64_t>(
                                                          info.llBegin * kMicrosPerSecond),
                                                  begin);
    if (!summaryBelieved) {
        DebugPrint("%s: a summary of %llu to %llu s is not believed", path,
                   static_cast<unsigned long long>(info.llBegin),
                   static_cast<unsigned long long>(info.llEnd));
    }
    // A recording cut short (or whose summary cannot be believed) lasts as far as its whole
    // pictures reach, not as its summary says: nothing beyond them can be played or converted.
    if (!summaryBelieved || m_stream.cutShort()) {
        std::uint64_t lastUs = 0;
        end = begin;
        if (m_stream.lastWholeVideoStamp(m_earliestUs, m_latestUs, &lastUs) &&
            static_cast<std::int64_t>(lastUs) > begin) {
            end = static_cast<std::int64_t>(lastUs);
        }
        DebugPrint("%s: its pictures end %lld ms after its begin", path,
                   static_cast<long long>((end - begin) / 1000));
    }
    // A believed summary tells the duration as the recorder wrote it.
    const std::int64_t duration =
            summaryBelieved && !m_stream.cutShort()
                    ? std::max<std::int64_t>(static_cast<std::int64_t>(info.llEnd) -
                                                     static_cast<std::int64_t>(info.llBegin),
                                             0) * 1000
                    : (end - begin) / 1000;
    GetLogWriter()->WriteLog(2, "[%s]=%lld / %lld = %lld", path,
                             static_cast<long long>(end - begin), 1000LL,
                             static_cast<long long>(duration));

    const bool firstPossible = haveFirst && possible(firstUs);
    constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t earliest = firstPossible ? firstUs : kNone;
    m_nMixChannel = 0;
    for (int ch = 0; ch < QUILLON_MAX_CHANNELS; ++ch) {
        std::uint64_t first = 0;
        if (!m_stream.seekFirstKey(static_cast<std::uint32_t>(ch)) || !FirstVideoTime(&first) ||
            !possible(first)) {
            continue;
        }
        // Not later than the earliest so far: of channels whose first key frames share a time,
        // the highest leads, wherever its key frame lies in the file.
        if (first <= earliest) {
            m_nMixChannel = ch;
            earliest = first;
            GetLogWriter()->WriteLog(
                    2, "[%s][%d]=%lld / %lld = %lld", path, ch, static_cast<long long>(first),
                    static_cast<long long>(begin),
                    static_cast<long long>(static_cast<std::int64_t>(first) - begin));
        }
    }
    if (earliest != kNone && earliest != 0 && possible(earliest) &&
        static_cast<std::int64_t>(earliest) < begin) {
        begin = static_cast<std::int64_t>(earliest);
    }
    GetLogWriter()->WriteLog(2, "nMixChannel=%d", m_nMixChannel);
    m_stream.setPosition(tsr::nyssa::kFrameOffset);

    m_fileInfo.stStart = summaryBelieved ? secondsToTime(info.llBegin) : tsr::calendarTime(begin);
    m_fileInfo.nDuration = clampToInt32(duration);
    m_fileInfo.llBegin = begin;
    m_fileInfo.llEnd = end;
    int rate = 0;
    tsr::recorder_name::frameRate(tsr::recorder_name::baseName(path), &rate);
    m_fileInfo.nFrameRate = rate;
}

bool CFileMdv::FirstVideoTime(std::uint64_t *stampUs)
{
    for (int i = 0; i < kFirstVideoSearchFrames; ++i) {
        FrameHead head;
        if (m_stream.peek(&head) != ReadStatus::Ok) {
            return false;
        }
        if (head.tag == FrameTag::Key || head.tag == FrameTag::Video) {
            *stampUs = head.stampUs;
            return true;
        }
        m_stream.skip(head);
    }
    return false;
}

int CFileMdv::Close()
{
    CAutoLock lock(&m_lock);
    m_stream.close();
    return 0;
}

int CFileMdv::SeekBegin()
{
    CAutoLock lock(&m_lock);
    if (!m_stream.isOpen()) {
        return 1;
    }
    // A file whose index lists no key frame of the mix channel still plays from its first
    // frame.
    if (!m_stream.seekFirstKey(static_cast<std::uint32_t>(m_nMixChannel))) {
        m_stream.setPosition(tsr::nyssa::kFrameOffset);
    }
    return 0;
}

ReadStatus CFileMdv::Deliver(const FrameHead &head, QUILLON_FRAME *frame)
{
    const ReadStatus status = m_stream.take(head, m_frameBuffer.data(), m_frameBuffer.size());
    if (status != ReadStatus::Ok) {
        return status;
    }
    frame->llTimeStamp = static_cast<std::int64_t>(head.stampUs);
    if (head.tag == FrameTag::Side) {
        if (tsr::nyssa::convertSideData(m_frameBuffer.data(), head.length, &m_sideData)) {
            m_sideData.fillFrame(frame);
        } else {
            frame->pData = m_sideData.data();
            frame->nLength = 0;
            frame->nType = QUILLON_FRAME_SIDEDATA;
        }
        return ReadStatus::Ok;
    }
    frame->pData = m_frameBuffer.data();
    frame->nLength = static_cast<std::int32_t>(head.length);
    frame->nType = head.tag == FrameTag::Key     ? QUILLON_FRAME_KEY
                   : head.tag == FrameTag::Video ? QUILLON_FRAME_VIDEO
                                                 : QUILLON_FRAME_AUDIO;
    return ReadStatus::Ok;
}

int CFileMdv::DeliverNext(QUILLON_FRAME *frame, bool keyFramesOnly)
{
    if (frame == nullptr || !m_stream.isOpen()) {
        return 1;
    }
    for (;;) {
        FrameHead head;
        if (m_stream.peek(&head) != ReadStatus::Ok) {
            return 1;
        }
        const bool mine = head.channel == static_cast<std::uint32_t>(m_nChannel);
        const bool wanted = keyFramesOnly ? mine && head.tag == FrameTag::Key
                                          : mine || head.tag == FrameTag::Side;
        // A frame of an impossible time is damage: it is passed over.
        const bool possible = head.stampUs >= m_earliestUs && head.stampUs <= m_latestUs;
        if (!wanted || (!possible && head.tag != FrameTag::Side)) {
            m_stream.skip(head);
            continue;
        }
        const ReadStatus status = Deliver(head, frame);
        // A frame too large for the buffer has been passed over; the next one may do.
        if (status != ReadStatus::TooLarge) {
            return status == ReadStatus::Ok ? 0 : 1;
        }
    }
}

int CFileMdv::ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)side;
    CAutoLock lock(&m_lock);
    return DeliverNext(frame, false);
}

int CFileMdv::SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved)
{
    (void)reserved;
    CAutoLock lock(&m_lock);
    if (m_stream.isOpen()) {
        const std::uint64_t stamp = static_cast<std::uint64_t>(timeHigh) << 32 | timeLow;
        m_stream.seekTime(static_cast<std::uint32_t>(m_nMixChannel), stamp);
    }
    return 0;
}

int CFileMdv::BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)side;
    CAutoLock lock(&m_lock);
    return DeliverNext(frame, true);
}

int CFileMdv::ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)frame;
    (void)side;
    return 1;
}
