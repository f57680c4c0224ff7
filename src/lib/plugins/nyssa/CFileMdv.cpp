#include "CFileMdv.h"

#include "CAutoLock.h"
#include "CLogWriter.h"
#include "CRecSearch.h"
#include "mdv_side_data.h"
#include "recorder_names.h"
#include "recording_times.h"
#include "runtime_helpers.h"
#include "text_fields.h"

#include <algorithm>
#include <limits>
#include <optional>

using tsr::nyssa::FrameHead;
using tsr::nyssa::FrameTag;
using tsr::nyssa::ReadStatus;

namespace {

// Frames looked at for the first pictures from a position (several channels' sound and side
// data come between them; anything further means there is none worth waiting for).
constexpr int kFirstVideoSearchFrames = 4096;
constexpr std::uint64_t kMicrosPerSecond = 1000000;
constexpr std::uint64_t kMaxCalendarSeconds = 253402300799ull; // 9999-12-31 23:59:59
constexpr std::int64_t kMaxCalendarUs =
        static_cast<std::int64_t>(kMaxCalendarSeconds * kMicrosPerSecond);
// Index entries of a channel's pictures after its first key picture looked at for the pictures
// that place it.
constexpr int kFirstEntriesLooked = 64;
// Pictures from the end of the index looked at for the last one whose entry points at it.
constexpr int kTailProbes = 64;
// Frames walked at most for the last whole picture: over half an hour of eight channels'
// pictures, sound and side data, beyond any recorder's file, while a file of nothing but empty
// frames cannot hold the open up for long.
constexpr std::size_t kTailWalkFrames = std::size_t{1} << 20;
// One picture's time where the name tells no frame rate (25 a second).
constexpr std::int64_t kDefaultPeriodUs = 40000;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool isVideo(FrameTag tag)
{
    return tag == FrameTag::Key || tag == FrameTag::Video;
}

// A stamp as the lines count it: one beyond the signed range is an impossible time like any.
std::int64_t signedUs(std::uint64_t stampUs)
{
    return static_cast<std::int64_t>(stampUs);
}

std::int32_t clampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
}

// The streams of a file, each on its own line: every channel's pictures, every channel's
// sound, and the side data of all channels (every reader hands it on).
constexpr int kAudioStreams = QUILLON_MAX_CHANNELS;
constexpr int kSideStream = 2 * QUILLON_MAX_CHANNELS;
constexpr std::size_t kStreams = kSideStream + 1;

int streamOf(FrameTag tag, std::uint32_t channel)
{
    if (tag == FrameTag::Side) {
        return kSideStream;
    }
    if (tag == FrameTag::Invalid || channel >= QUILLON_MAX_CHANNELS) {
        return -1;
    }
    const int ch = static_cast<int>(channel);
    return isVideo(tag) ? ch : kAudioStreams + ch;
}

// An index entry of a frame that may be in the file (its frame is not looked at).
bool mayBeFrame(const tsr::nyssa::IndexEntry &e, std::uint64_t fileBytes)
{
    return e.offset >= tsr::nyssa::kFrameOffset &&
           e.offset + std::uint64_t{tsr::nyssa::kFrameHeaderBytes} <= fileBytes;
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
    m_mendLogged = false;
    ComputeTimes(path);
    m_stream.setPosition(tsr::nyssa::kFrameOffset);
    RestartLines(std::nullopt);
    return 0;
}

void CFileMdv::ComputeTimes(const char *path)
{
    const tsr::nyssa::MDV_INFO &info = m_stream.info();
    int rate = 0;
    tsr::recorder_name::frameRate(tsr::recorder_name::baseName(path), &rate);
    m_periodUs = rate > 0 ? static_cast<std::int64_t>(kMicrosPerSecond) / rate : kDefaultPeriodUs;

    // The mix channel: the channel whose first key picture comes first, measured against the
    // file's first picture; each channel's first key picture is placed by the pictures after it,
    // so one damaged stamp neither moves the file nor costs the channel.
    m_stream.setPosition(tsr::nyssa::kFrameOffset);
    std::optional<std::int64_t> earliest = FirstPictureHere(std::nullopt, false);
    std::optional<std::int64_t> firstKey;
    m_nMixChannel = 0;
    for (int ch = 0; ch < QUILLON_MAX_CHANNELS; ++ch) {
        if (!m_stream.seekFirstKey(static_cast<std::uint32_t>(ch))) {
            continue;
        }
        const std::optional<std::int64_t> first = FirstKeyTime(static_cast<std::uint32_t>(ch));
        if (!first) {
            continue;
        }
        firstKey = firstKey ? std::min(*firstKey, *first) : *first;
        // Not later than the earliest so far: of channels whose first key frames share a time,
        // the highest leads, wherever its key frame lies in the file.
        if (!earliest || *first <= *earliest) {
            m_nMixChannel = ch;
            earliest = first;
            // Counted as the recorder's unsigned times are: a damaged summary wraps, never traps.
            const std::uint64_t summaryUs = info.llBegin * kMicrosPerSecond;
            GetLogWriter()->WriteLog(
                    2, "[%s][%d]=%lld / %lld = %lld", path, ch, static_cast<long long>(*first),
                    static_cast<long long>(summaryUs),
                    static_cast<long long>(static_cast<std::uint64_t>(*first) - summaryUs));
        }
    }
    if (!firstKey) {
        // An index that lists no key picture: the first key picture the frames hold, else the
        // first picture.
        m_stream.setPosition(tsr::nyssa::kFrameOffset);
        firstKey = FirstPictureHere(std::nullopt, true);
        if (!firstKey) {
            firstKey = earliest;
        }
    }
    GetLogWriter()->WriteLog(2, "nMixChannel=%d", m_nMixChannel);

    // The summary and the name only help where the pictures agree with them: the summary's end
    // lets a line run on over a pause, where its begin agrees with the first picture.
    tsr::RecordingTimes times;
    SYSTEMTIME named{};
    if (tsr::recSearch()->GetStartTime(path, &named) != 0) {
        if (const std::optional<std::int64_t> us = tsr::calendarUs(named)) {
            times.start(tsr::TimeSource::Name, *us);
        }
    }
    const bool beginPossible = info.llBegin <= kMaxCalendarSeconds;
    const bool endPossible = info.llEnd <= kMaxCalendarSeconds;
    const auto headerBegin = static_cast<std::int64_t>(info.llBegin * kMicrosPerSecond);
    const auto headerEnd = static_cast<std::int64_t>(info.llEnd * kMicrosPerSecond);
    if (beginPossible) {
        times.start(tsr::TimeSource::Header, headerBegin);
    }
    if (endPossible) {
        times.end(tsr::TimeSource::Header, headerEnd);
    }
    m_latestUs.reset();
    if (firstKey) {
        times.start(tsr::TimeSource::Picture, *firstKey);
        if (beginPossible && endPossible && tsr::sameStart(headerBegin, *firstKey) &&
            headerEnd >= *firstKey && tsr::believable(headerEnd, *firstKey)) {
            m_latestUs = headerEnd + tsr::kLongestStepUs;
        } else {
            DebugPrint("%s: a summary of %llu to %llu s is not believed", path,
                       static_cast<unsigned long long>(info.llBegin),
                       static_cast<unsigned long long>(info.llEnd));
        }
        m_beginUs = *firstKey;
        PlaceIndex(*firstKey);
        times.firstPictureUs = *firstKey;
        times.lastPictureEndUs = LastPictureEnd().value_or(*firstKey + m_periodUs);
    }
    const std::optional<tsr::BelievedTimes> believed = tsr::believeTimes(times);
    const std::int64_t begin = believed ? believed->beginUs : 0;
    // Without a picture the file shows nothing: it lasts nothing.
    const std::int64_t end = believed && firstKey ? believed->endUs : begin;
    const std::int64_t duration = (end - begin) / 1000;
    GetLogWriter()->WriteLog(2, "[%s]=%lld / %lld = %lld", path,
                             static_cast<long long>(end - begin), 1000LL,
                             static_cast<long long>(duration));
    m_beginUs = begin;
    m_endUs = end;
    m_hasPictures = firstKey.has_value();
    if (!firstKey) {
        PlaceIndex(begin);
    }

    m_fileInfo.stStart = tsr::calendarTime(begin);
    m_fileInfo.nDuration = clampToInt32(duration);
    m_fileInfo.llBegin = begin;
    m_fileInfo.llEnd = end;
    m_fileInfo.nFrameRate = rate;
}

std::optional<std::int64_t> CFileMdv::FirstPictureHere(std::optional<std::uint32_t> channel,
                                                       bool fromKey)
{
    std::vector<std::int64_t> stamps;
    for (int i = 0; i < kFirstVideoSearchFrames && stamps.size() < tsr::kFirstTimesWeighed; ++i) {
        FrameHead head;
        if (m_stream.peek(&head) != ReadStatus::Ok) {
            break;
        }
        m_stream.skip(head);
        if (!isVideo(head.tag) || (!channel && fromKey && head.tag != FrameTag::Key)) {
            continue;
        }
        if (!channel) {
            channel = head.channel;
        }
        if (head.channel == *channel) {
            stamps.push_back(signedUs(head.stampUs));
        }
    }
    // Only a time the calendar holds can begin a recording.
    return tsr::firstPictureTime(stamps, m_periodUs, 1, kMaxCalendarUs);
}

std::optional<std::int64_t> CFileMdv::FirstKeyTime(std::uint32_t channel)
{
    FrameHead head;
    const std::uint64_t at = m_stream.position();
    if (m_stream.peek(&head) != ReadStatus::Ok) {
        return std::nullopt;
    }
    // The pictures after it are found through the index, each checked against its frame, so
    // that opening reads a few frame headers, not the frames between them.
    std::vector<std::int64_t> stamps{signedUs(head.stampUs)};
    const std::vector<tsr::nyssa::IndexEntry> &index = m_stream.index();
    int looked = 0;
    for (std::size_t i = m_stream.currentIndex() + 1;
         i < index.size() && stamps.size() < tsr::kFirstTimesWeighed &&
         looked < kFirstEntriesLooked;
         ++i) {
        const tsr::nyssa::IndexEntry &e = index[i];
        if (!isVideo(e.tag) || e.channel != channel || e.offset <= at) {
            continue;
        }
        ++looked;
        if (m_stream.peekAt(e.offset, &head) == ReadStatus::Ok && head.tag == e.tag &&
            head.channel == channel) {
            stamps.push_back(signedUs(head.stampUs));
        }
    }
    if (stamps.size() < 2) {
        // An index that lists none of the pictures after it: the frames tell.
        m_stream.setPosition(at);
        return FirstPictureHere(channel, false);
    }
    return tsr::firstPictureTime(stamps, m_periodUs, 1, kMaxCalendarUs);
}

void CFileMdv::PlaceIndex(std::int64_t beginUs)
{
    const std::vector<tsr::nyssa::IndexEntry> &index = m_stream.index();
    const std::uint64_t fileBytes = m_stream.sizeBytes();
    m_entryUs.assign(index.size(), beginUs);
    m_listed.clear();
    // Each frame's successor of its stream, whose stamp tells whether a jump is believed.
    std::vector<std::size_t> successor(index.size(), kNone);
    std::vector<std::size_t> later(kStreams, kNone);
    for (std::size_t i = index.size(); i-- > 0;) {
        const int stream = streamOf(index[i].tag, index[i].channel);
        if (stream >= 0 && mayBeFrame(index[i], fileBytes)) {
            successor[i] = later[stream];
            later[stream] = i;
            m_listed.emplace_back(index[i].offset, i);
        }
    }
    std::sort(m_listed.begin(), m_listed.end());
    std::vector<tsr::TimeLine> lines(kStreams, tsr::TimeLine(m_periodUs));
    for (tsr::TimeLine &line : lines) {
        line.setSpan(beginUs, m_latestUs);
        line.restart(beginUs);
    }
    std::int64_t carried = beginUs;
    for (std::size_t i = 0; i < index.size(); ++i) {
        const int stream = streamOf(index[i].tag, index[i].channel);
        if (stream >= 0 && mayBeFrame(index[i], fileBytes)) {
            std::optional<std::int64_t> next;
            if (successor[i] != kNone) {
                next = signedUs(index[successor[i]].stampUs);
            }
            carried =
                    lines[static_cast<std::size_t>(stream)].next(signedUs(index[i].stampUs), next);
        }
        m_entryUs[i] = carried;
    }
}

std::size_t CFileMdv::ListedAt(std::uint64_t offset, const FrameHead &head) const
{
    const std::vector<tsr::nyssa::IndexEntry> &index = m_stream.index();
    auto it = std::lower_bound(m_listed.begin(), m_listed.end(),
                               std::make_pair(offset, std::size_t{0}));
    for (; it != m_listed.end() && it->first == offset; ++it) {
        const tsr::nyssa::IndexEntry &e = index[it->second];
        if (e.tag == head.tag && e.channel == head.channel) {
            return it->second;
        }
    }
    return kNone;
}

void CFileMdv::ContinueLine(tsr::TimeLine &line, int stream, std::size_t before) const
{
    line.setPeriod(m_periodUs);
    line.setSpan(m_beginUs, m_latestUs);
    line.restart(m_beginUs);
    const std::vector<tsr::nyssa::IndexEntry> &index = m_stream.index();
    if (stream < 0) {
        return;
    }
    for (std::size_t i = std::min(before, index.size()); i-- > 0;) {
        if (streamOf(index[i].tag, index[i].channel) == stream &&
            mayBeFrame(index[i], m_stream.sizeBytes())) {
            line.continueAfter(m_entryUs[i]);
            return;
        }
    }
}

std::optional<std::int64_t> CFileMdv::LastPictureEnd()
{
    const std::vector<tsr::nyssa::IndexEntry> &index = m_stream.index();
    const std::uint64_t fileBytes = m_stream.sizeBytes();
    std::size_t from = kNone;
    int probes = 0;
    for (std::size_t i = index.size(); i-- > 0 && probes < kTailProbes;) {
        if (!isVideo(index[i].tag) || !mayBeFrame(index[i], fileBytes)) {
            continue;
        }
        ++probes;
        if (m_stream.holdsEntry(i)) {
            from = i;
            break;
        }
    }
    // From there the frames are walked to where they stop being whole: the pictures the index
    // lists have their times already, the others go on from their channel's last listed one.
    std::vector<tsr::TimeLine> lines(QUILLON_MAX_CHANNELS, tsr::TimeLine(m_periodUs));
    std::vector<bool> started(QUILLON_MAX_CHANNELS, false);
    std::optional<std::int64_t> end;
    std::uint64_t position = from == kNone ? tsr::nyssa::kFrameOffset : index[from].offset;
    FrameHead head;
    for (std::size_t walked = 0;
         walked < kTailWalkFrames && m_stream.peekAt(position, &head) == ReadStatus::Ok; ++walked) {
        const std::uint64_t at = position;
        position += tsr::nyssa::kFrameHeaderBytes + std::uint64_t{head.length};
        if (!isVideo(head.tag) || head.channel >= QUILLON_MAX_CHANNELS) {
            continue;
        }
        tsr::TimeLine &line = lines[head.channel];
        std::int64_t placed = 0;
        const std::size_t entry = ListedAt(at, head);
        if (entry != kNone) {
            placed = m_entryUs[entry];
            line.continueAfter(placed);
        } else {
            if (!started[head.channel]) {
                ContinueLine(line, streamOf(head.tag, head.channel), from == kNone ? 0 : from);
            }
            placed = line.next(signedUs(head.stampUs));
        }
        started[head.channel] = true;
        end = std::max(end.value_or(placed), placed);
    }
    if (end) {
        *end = *end > std::numeric_limits<std::int64_t>::max() - m_periodUs ? *end
                                                                            : *end + m_periodUs;
    }
    return end;
}

void CFileMdv::RestartLines(std::optional<std::size_t> entry)
{
    // Each of the reader's lines goes on from its stream's frame before the entry.
    const std::size_t before = entry ? *entry : 0;
    const auto channel = static_cast<std::uint32_t>(m_nChannel);
    ContinueLine(m_videoLine, streamOf(FrameTag::Key, channel), before);
    ContinueLine(m_audioLine, streamOf(FrameTag::Audio, channel), before);
    ContinueLine(m_sideLine, kSideStream, before);
}

std::int64_t CFileMdv::PlaceFrame(tsr::TimeLine &line, const FrameHead &head)
{
    const std::int64_t own = signedUs(head.stampUs);
    // A frame its index entry lists has its time from there, where the frames after it were
    // weighed; the line goes on from it.
    std::int64_t placed = 0;
    const std::size_t entry = ListedAt(m_stream.position(), head);
    if (entry != kNone) {
        placed = m_entryUs[entry];
        line.continueAfter(placed);
    } else {
        placed = line.next(own);
    }
    std::int64_t out = placed;
    if (m_hasPictures) {
        // A picture begins before the file's end; sound and side data lie within the span.
        const std::int64_t latest =
                std::max(m_beginUs, isVideo(head.tag) ? m_endUs - m_periodUs : m_endUs);
        out = std::clamp(placed, m_beginUs, latest);
    }
    if (out != own && !m_mendLogged) {
        m_mendLogged = true;
        GetLogWriter()->WriteLog(1, "%s: channel %u frame stamped %lld handed out at %lld",
                                 m_szName, head.channel, static_cast<long long>(own),
                                 static_cast<long long>(out));
    }
    return out;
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
    if (m_stream.seekFirstKey(static_cast<std::uint32_t>(m_nMixChannel))) {
        RestartLines(m_stream.currentIndex());
    } else {
        m_stream.setPosition(tsr::nyssa::kFrameOffset);
        RestartLines(std::nullopt);
    }
    return 0;
}

ReadStatus CFileMdv::Deliver(const FrameHead &head, std::int64_t stampUs, QUILLON_FRAME *frame)
{
    const ReadStatus status = m_stream.take(head, m_frameBuffer.data(), m_frameBuffer.size());
    if (status != ReadStatus::Ok) {
        return status;
    }
    frame->llTimeStamp = stampUs;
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
        tsr::TimeLine *line = head.tag == FrameTag::Side ? &m_sideLine
                              : !mine                    ? nullptr
                              : isVideo(head.tag)        ? &m_videoLine
                                                         : &m_audioLine;
        const bool wanted = keyFramesOnly ? mine && head.tag == FrameTag::Key : line != nullptr;
        if (!wanted) {
            // Frames of the reader's streams passed over by a step still carry their lines on.
            if (line != nullptr) {
                PlaceFrame(*line, head);
            }
            m_stream.skip(head);
            continue;
        }
        const ReadStatus status = Deliver(head, PlaceFrame(*line, head), frame);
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
        // The time asked for is on the line of times handed out.
        const auto stampUs =
                static_cast<std::int64_t>(static_cast<std::uint64_t>(timeHigh) << 32 | timeLow);
        if (m_stream.seekTime(static_cast<std::uint32_t>(m_nMixChannel), stampUs, m_entryUs)) {
            RestartLines(m_stream.currentIndex());
        }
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
