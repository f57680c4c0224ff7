#include "CFileTALUS.h"

#include "ByteCursor.h"
#include "CAutoLock.h"
#include "ReadOnlyFile.h"
#include "recording_times.h"
#include "talus_format.h"
#include "text_fields.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kStepReads = 25;
// How many records open looks at for the first pictures of every channel.
constexpr int kHeadRecords = 1024;
// How much of the file's end open reads for its last pictures (a few of every channel's): first,
// and at most.
constexpr std::size_t kFirstTailBytes = 256 * 1024;
constexpr std::size_t kTailBytes = 2 * 1024 * 1024;
// One picture's time when the first pictures tell none.
constexpr std::int64_t kDefaultPeriodUs = 40000;
// The header's times are whole seconds: its end may lie up to a second before the last picture.
constexpr std::int64_t kHeaderEndSlackUs = 1000000;
constexpr std::size_t kVideoChannels = 8;
// The last begin a calendar time can hold (9999-12-31 23:59:59 since 1970).
constexpr std::int64_t kLastBeginUs = 253'402'300'799LL * 1'000'000;

__extension__ typedef __int128 Wide;

// A stamp as the signed microseconds the time rule weighs (a stamp past the signed range
// becomes negative, which no recording's span holds).
std::int64_t signedStamp(std::uint64_t stamp)
{
    return static_cast<std::int64_t>(stamp);
}

// The channel of a video stream; nothing for another stream.
std::optional<std::size_t> videoChannel(std::uint8_t stream)
{
    if ((stream & 0xF0) != tsr::talus::kStreamVideo || (stream & 0x0F) >= kVideoChannels) {
        return std::nullopt;
    }
    return std::size_t{stream & 0x0Fu};
}

// One picture's time: the middle of the steps between the first pictures that lie within a
// second of each other.
std::int64_t pictureTimeOf(const std::array<std::vector<std::int64_t>, kVideoChannels> &stamps)
{
    std::vector<std::int64_t> steps;
    for (const std::vector<std::int64_t> &channel : stamps) {
        for (std::size_t i = 1; i < channel.size(); ++i) {
            const Wide step = Wide{channel[i]} - Wide{channel[i - 1]};
            if (step > 0 && step <= 1000000) {
                steps.push_back(static_cast<std::int64_t>(step));
            }
        }
    }
    if (steps.empty()) {
        return kDefaultPeriodUs;
    }
    std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2),
                     steps.end());
    return steps[steps.size() / 2];
}

// Opens a regular file for reading as a stream.
std::FILE *openStream(const char *path, std::uint64_t *sizeBytes)
{
    const int fd = tsr::openRegularFile(path, O_RDONLY, sizeBytes);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE *file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

tsr::talus::RecordHeader parseRecordHeader(const std::uint8_t *bytes)
{
    tsr::ByteCursor c(bytes, tsr::talus::kRecordHeaderBytes);
    tsr::talus::RecordHeader header{};
    c.copy(header.tag, sizeof header.tag);
    header.stream = c.u8();
    header.pictureType = c.u8();
    header.length = c.u32le();
    header.stamp = c.u64le();
    return header;
}

} // namespace

CFileTALUS::CFileTALUS()
{
    m_nAudioType = 1;
    m_nAudioSubType = 1;
}

CFileTALUS::~CFileTALUS()
{
    Close();
}

int CFileTALUS::channelCount() const
{
    return m_nChannelCount;
}

int CFileTALUS::Open(const char *path, int channel, const char *password, int passwordLength,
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
    m_frameBuffer.reset(new (std::nothrow) std::uint8_t[tsr::talus::kFrameBufferBytes]);
    m_file = openStream(path, &m_fileBytes);
    if (m_file == nullptr || !m_frameBuffer) {
        Close();
        return 1;
    }
    std::uint8_t bytes[tsr::talus::kHeaderBytes];
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, m_file);
    const std::optional<tsr::talus::HeaderFields> header = tsr::talus::parseHeader(bytes, got);
    if (!header || header->channelCount == 0 || header->raw.valid != tsr::talus::kValidMark) {
        Close();
        return 1;
    }
    const tsr::talus::DataHeader &h = header->raw;
    const std::int64_t headerStartUs = std::int64_t{h.startSeconds} * 1000000;
    const std::int64_t headerEndUs = std::int64_t{h.endSeconds} * 1000000;
    // The pictures are the truth: the file lasts from its first key picture, as the pictures
    // after it place it, to the end of its last picture. The header only bounds how far the
    // pictures may run, and the markers are not needed.
    const ChannelStamps head = headPictures();
    m_periodUs = pictureTimeOf(head);
    std::vector<tsr::TimeWitness> firsts;
    for (const std::vector<std::int64_t> &stamps : head) {
        bool placed = false;
        for (std::size_t i = 1; i < stamps.size() && !placed; ++i) {
            placed = tsr::stepFollows(stamps[i - 1], stamps[i]);
        }
        if (placed) {
            firsts.push_back(
                    {tsr::TimeSource::Picture, *tsr::firstPictureTime(stamps, m_periodUs)});
        }
    }
    if (firsts.empty()) {
        // A channel of a single picture: its own stamp.
        for (const std::vector<std::int64_t> &stamps : head) {
            if (stamps.size() == 1) {
                firsts.push_back({tsr::TimeSource::Picture, stamps.front()});
            }
        }
    }
    const std::optional<std::int64_t> pictured = tsr::believedBegin(firsts);
    // Pictures whose times lie outside the calendar tell none: the header does.
    const bool fromPictures = pictured && *pictured >= 0 && *pictured <= kLastBeginUs;
    std::int64_t beginUs = fromPictures ? *pictured : -1;
    std::int64_t endUs = -1;
    if (fromPictures) {
        // The header's end, where it can be believed, bounds the pictures; without it they may
        // run up to a day.
        const bool headerEnd = headerEndUs > beginUs && tsr::believable(headerEndUs, beginUs);
        const std::optional<std::int64_t> latest =
                headerEnd ? std::optional<std::int64_t>(headerEndUs + kHeaderEndSlackUs)
                          : std::nullopt;
        const std::int64_t bound = latest.value_or(beginUs + tsr::kLongestRecordingUs);
        // The last pictures of every channel, found from the end of the file: a channel ends
        // with its last picture that lies in the span and on a line with its neighbours, and
        // the pictures after that one follow it a picture's time apart.
        const ChannelStamps tail = tailPictures(head);
        bool sure = false;
        for (const std::vector<std::int64_t> &stamps : tail) {
            const std::size_t n = stamps.size();
            if (n == 0) {
                continue;
            }
            std::optional<std::size_t> last;
            for (std::size_t j = n; j-- > 0 && !last;) {
                const bool onLine = n == 1 ||
                                    (j > 0 && tsr::stepFollows(stamps[j - 1], stamps[j])) ||
                                    (j + 1 < n && tsr::stepFollows(stamps[j], stamps[j + 1]));
                if (stamps[j] >= beginUs && stamps[j] <= bound && onLine) {
                    last = j;
                }
            }
            if (!last) {
                sure = false;
                break;
            }
            sure = true;
            endUs = std::max(endUs,
                             stamps[*last] + static_cast<std::int64_t>(n - *last) * m_periodUs);
        }
        if (!sure) {
            // The end of the file is damaged: the pictures' own lines tell where it lies.
            endUs = walkedPicturesEnd(beginUs, latest).value_or(-1);
        }
        if (endUs >= 0) {
            endUs = std::max(endUs, beginUs + m_periodUs);
        }
    } else {
        // A file without pictures: the header tells its times, and the markers how far an
        // unfinished one got. Its group is listed as damaged.
        tsr::RecordingTimes times;
        times.start(tsr::TimeSource::Header, headerStartUs);
        times.end(tsr::TimeSource::Header, headerEndUs);
        std::optional<tsr::BelievedTimes> believed = tsr::believeTimes(times);
        if (believed && !(believed->endBelieved && believed->endUs > believed->beginUs)) {
            const std::uint64_t startSeconds =
                    static_cast<std::uint64_t>(believed->beginUs) / 1000000;
            times.ends.clear();
            times.end(tsr::TimeSource::Index,
                      static_cast<std::int64_t>(endFromMarkers(startSeconds)) * 1000000);
            believed = tsr::believeTimes(times);
        }
        if (believed && believed->endUs > believed->beginUs) {
            beginUs = believed->beginUs;
            endUs = believed->endUs;
        }
    }
    if (beginUs < 0 || endUs <= beginUs) {
        Close();
        return 1;
    }
    m_beginUs = beginUs;
    m_endUs = endUs;
    if (::fseeko(m_file, static_cast<off_t>(tsr::talus::kHeaderBytes), SEEK_SET) != 0) {
        Close();
        return 1;
    }

    tsr::copyFixed(m_szName, path);
    tsr::talus::copyVehicle(h.vehicle, m_terminalInfo.szVehicle);
    QUILLON_FILEINFO info{};
    info.stStart = tsr::calendarTime(m_beginUs);
    const std::int64_t durationMs = (m_endUs - m_beginUs) / 1000;
    info.nDuration = static_cast<std::int32_t>(
            std::min<std::int64_t>(durationMs, std::numeric_limits<std::int32_t>::max()));
    info.llBegin = m_beginUs;
    info.llEnd = m_endUs;
    info.nFrameRate = 25;
    info.nChannel = channel;
    m_fileInfo = info;
    m_nChannel = channel;
    m_nChannelCount = header->channelCount;
    m_bHaveKey = false;
    m_channelMask = 0;
    m_currentFrame = static_cast<off_t>(tsr::talus::kHeaderBytes);
    restartLines();
    for (std::size_t i = 0; i < tsr::talus::kChannelFlags; ++i) {
        if (h.channelPresent[i] != 0) {
            m_channelMask |= 1u << i;
        }
    }
    return 0;
}

CFileTALUS::ChannelStamps CFileTALUS::headPictures()
{
    ChannelStamps stamps;
    if (::fseeko(m_file, static_cast<off_t>(tsr::talus::kHeaderBytes), SEEK_SET) != 0) {
        return stamps;
    }
    // The pictures of all channels come among the first records; a file whose first records
    // hold none tells no picture's time.
    std::uint32_t seen = 0;
    for (int i = 0; i < kHeadRecords; ++i) {
        tsr::talus::RecordHeader header{};
        bool valid = false;
        if (!nextHeader(&header, &valid)) {
            break;
        }
        if (!valid) {
            continue;
        }
        if (const std::optional<std::size_t> channel = videoChannel(header.stream)) {
            std::vector<std::int64_t> &mine = stamps[*channel];
            // A channel's pictures before its first key picture cannot be shown.
            if ((!mine.empty() || header.pictureType == 1) &&
                mine.size() < tsr::kFirstTimesWeighed) {
                mine.push_back(signedStamp(header.stamp));
            }
            seen |= 1u << *channel;
            // The channels' pictures are interleaved: once every channel seen so far has
            // enough, the others have none.
            bool enough = true;
            for (std::size_t c = 0; c < kVideoChannels; ++c) {
                enough = enough &&
                         ((seen >> c & 1u) == 0 || stamps[c].size() >= tsr::kFirstTimesWeighed);
            }
            if (enough) {
                break;
            }
        }
        if (::fseeko(m_file, static_cast<off_t>(header.length), SEEK_CUR) != 0) {
            break;
        }
    }
    return stamps;
}

CFileTALUS::ChannelStamps CFileTALUS::tailPictures(const ChannelStamps &head)
{
    // A little of the end first, more where that does not hold two pictures of every channel
    // the file starts with.
    for (std::size_t window = kFirstTailBytes;; window *= 2) {
        const ChannelStamps stamps = tailPictures(window);
        bool enough = true;
        for (std::size_t c = 0; c < kVideoChannels; ++c) {
            enough = enough && (head[c].empty() || stamps[c].size() >= 2);
        }
        if (enough || window >= kTailBytes || window >= m_fileBytes) {
            return stamps;
        }
    }
}

CFileTALUS::ChannelStamps CFileTALUS::tailPictures(std::size_t window)
{
    ChannelStamps stamps;
    const std::uint64_t first = std::max<std::uint64_t>(
            tsr::talus::kHeaderBytes, m_fileBytes > window ? m_fileBytes - window : 0);
    if (first >= m_fileBytes) {
        return stamps;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m_fileBytes - first));
    if (::fseeko(m_file, static_cast<off_t>(first), SEEK_SET) != 0) {
        return stamps;
    }
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), m_file));
    const std::size_t n = bytes.size();
    // The records that end the file: every "PH" header of a plausible length starts a run of
    // records, one after the other, that reaches the end of the file (its last one may be cut
    // short there). The longest run is the file's own; a run starting inside a payload joins it
    // after a record at most. Where no run of records reaches the end (the recorder left room
    // after its last record), the longest run that ends anywhere is.
    std::vector<std::size_t> heads;
    for (std::size_t p = 0; p + tsr::talus::kRecordHeaderBytes <= n; ++p) {
        if (bytes[p] == 'P' && bytes[p + 1] == 'H') {
            heads.push_back(p);
        }
    }
    std::vector<std::size_t> runLength(heads.size(), 0);
    std::vector<bool> toEnd(heads.size(), false);
    std::vector<std::size_t> following(heads.size(), heads.size());
    for (std::size_t i = heads.size(); i-- > 0;) {
        const tsr::talus::RecordHeader header = parseRecordHeader(bytes.data() + heads[i]);
        if (header.length >= tsr::talus::kFrameBufferBytes) {
            continue;
        }
        runLength[i] = 1;
        const std::size_t next = heads[i] + tsr::talus::kRecordHeaderBytes + header.length;
        if (next >= n) {
            toEnd[i] = true;
            continue;
        }
        const auto at = std::lower_bound(heads.begin() + static_cast<long>(i), heads.end(), next);
        if (at != heads.end() && *at == next) {
            const auto k = static_cast<std::size_t>(at - heads.begin());
            if (runLength[k] > 0) {
                runLength[i] = runLength[k] + 1;
                toEnd[i] = toEnd[k];
                following[i] = k;
            }
        }
    }
    const auto longest = [&](bool reachingTheEnd) {
        std::size_t best = heads.size();
        for (std::size_t i = 0; i < heads.size(); ++i) {
            if (runLength[i] > 0 && (!reachingTheEnd || toEnd[i]) &&
                (best == heads.size() || runLength[i] > runLength[best])) {
                best = i;
            }
        }
        return best;
    };
    std::size_t best = longest(true);
    if (best == heads.size() || runLength[best] < 2) {
        best = longest(false);
    }
    for (std::size_t i = best; i < heads.size(); i = following[i]) {
        const tsr::talus::RecordHeader header = parseRecordHeader(bytes.data() + heads[i]);
        // A picture cut short by the end of the file is never handed out.
        const bool whole = n - heads[i] - tsr::talus::kRecordHeaderBytes >= header.length;
        if (const std::optional<std::size_t> channel = videoChannel(header.stream);
            channel && whole) {
            stamps[*channel].push_back(signedStamp(header.stamp));
        }
    }
    return stamps;
}

std::optional<std::int64_t> CFileTALUS::walkedPicturesEnd(std::int64_t beginUs,
                                                          std::optional<std::int64_t> latestUs)
{
    if (::fseeko(m_file, static_cast<off_t>(tsr::talus::kHeaderBytes), SEEK_SET) != 0) {
        return std::nullopt;
    }
    std::array<tsr::TimeLine, kVideoChannels> lines;
    for (tsr::TimeLine &line : lines) {
        line.setPeriod(m_periodUs);
        line.setSpan(beginUs, latestUs);
        line.restart();
    }
    std::optional<std::int64_t> end;
    // Every record moves the walk on by at least its 16-byte header; it stops at the size the
    // file had when it was opened.
    for (;;) {
        const off_t position = ::ftello(m_file);
        tsr::talus::RecordHeader header{};
        bool valid = false;
        if (position < 0 || static_cast<std::uint64_t>(position) >= m_fileBytes ||
            !nextHeader(&header, &valid)) {
            break;
        }
        if (!valid) {
            continue;
        }
        // A picture cut short by the end of the file is never handed out.
        const bool whole = m_fileBytes - static_cast<std::uint64_t>(position) -
                                   tsr::talus::kRecordHeaderBytes >=
                           header.length;
        if (const std::optional<std::size_t> channel = videoChannel(header.stream);
            channel && whole) {
            // No recording runs longer than a day.
            const std::int64_t at = std::min(lines[*channel].next(signedStamp(header.stamp)),
                                             beginUs + tsr::kLongestRecordingUs);
            end = std::max(end.value_or(at), at);
        }
        if (::fseeko(m_file, static_cast<off_t>(header.length), SEEK_CUR) != 0) {
            break;
        }
    }
    if (!end) {
        return std::nullopt;
    }
    return *end + m_periodUs;
}

tsr::TimeLine CFileTALUS::freshLine() const
{
    tsr::TimeLine line(m_periodUs);
    line.setSpan(m_beginUs, m_endUs);
    line.restart();
    return line;
}

void CFileTALUS::restartLines()
{
    m_videoLine = freshLine();
    m_audioLine = freshLine();
    m_gpsLine = freshLine();
}

std::int64_t CFileTALUS::lineTime(tsr::TimeLine &line, std::uint64_t stamp, bool picture) const
{
    const std::int64_t last = picture ? std::max(m_beginUs, m_endUs - m_periodUs) : m_endUs;
    return std::clamp(line.next(signedStamp(stamp)), m_beginUs, last);
}

std::uint64_t CFileTALUS::endFromMarkers(std::uint64_t end)
{
    std::uint64_t position = tsr::talus::kHeaderBytes;
    // Each marker names the next one further on, so the walk ends within the file.
    for (;;) {
        std::uint8_t bytes[tsr::talus::kMarkerBytes];
        if (::fseeko(m_file, static_cast<off_t>(position), SEEK_SET) != 0 ||
            std::fread(bytes, 1, sizeof bytes, m_file) != sizeof bytes) {
            return end;
        }
        const tsr::talus::RecordHeader header = parseRecordHeader(bytes);
        tsr::ByteCursor c(bytes + tsr::talus::kMarkerNextOffset,
                          tsr::talus::kMarkerBytes - tsr::talus::kMarkerNextOffset);
        const std::uint32_t next = c.u32le();
        const std::uint32_t own = c.u32le();
        const std::uint64_t seconds = header.stamp;
        if (std::memcmp(header.tag, "PH", 2) != 0 || header.stream != tsr::talus::kStreamMarker ||
            own != position || next <= position || seconds < end ||
            seconds - end > tsr::talus::kMarkerMaxStepSeconds) {
            return end;
        }
        end = seconds;
        position = next;
    }
}

int CFileTALUS::Close()
{
    CAutoLock lock(&m_lock);
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    return 0;
}

int CFileTALUS::SeekBegin()
{
    CAutoLock lock(&m_lock);
    if (m_file == nullptr) {
        return 1;
    }
    m_currentFrame = static_cast<off_t>(tsr::talus::kHeaderBytes);
    restartLines();
    return ::fseeko(m_file, m_currentFrame, SEEK_SET) == 0 ? 0 : 1;
}

bool CFileTALUS::nextHeader(tsr::talus::RecordHeader *header, bool *valid)
{
    std::uint8_t bytes[tsr::talus::kRecordHeaderBytes];
    if (std::fread(bytes, 1, sizeof bytes, m_file) != sizeof bytes) {
        return false;
    }
    *header = parseRecordHeader(bytes);
    *valid = std::memcmp(header->tag, "PH", 2) == 0 &&
             header->length < tsr::talus::kFrameBufferBytes;
    return true;
}

int CFileTALUS::ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)side;
    CAutoLock lock(&m_lock);
    if (m_file == nullptr || frame == nullptr) {
        return 1;
    }
    const int video = tsr::talus::kStreamVideo + m_nChannel;
    const int audio = tsr::talus::kStreamAudio + m_nChannel;
    tsr::talus::RecordHeader header{};
    bool valid = false;
    for (;;) {
        const off_t at = ::ftello(m_file);
        if (at < 0 || !nextHeader(&header, &valid)) {
            break;
        }
        if (!valid) {
            // Damage: look for the next record header 16 bytes on.
            continue;
        }
        const std::size_t length = header.length;
        if (std::fread(m_frameBuffer.get(), 1, length, m_file) != length) {
            continue;
        }
        const auto lengthField = static_cast<std::int32_t>(length);
        if (header.stream == video) {
            const tsr::TimeLine before = m_videoLine;
            frame->llTimeStamp = lineTime(m_videoLine, header.stamp, true);
            frame->pData = m_frameBuffer.get();
            frame->nAuxLength = lengthField;
            frame->nLength = lengthField;
            frame->nAuxLength2 = lengthField;
            frame->nType = header.pictureType == 1   ? QUILLON_FRAME_KEY
                           : header.pictureType == 0 ? QUILLON_FRAME_VIDEO
                                                     : -1;
            m_currentFrame = at;
            if (header.pictureType == 1) {
                m_bHaveKey = true;
                m_lastKeyFrame = at;
                m_lastKeyTime = frame->llTimeStamp;
                m_lastKeyLine = before;
            }
            return 0;
        }
        if (header.stream == audio) {
            frame->llTimeStamp = lineTime(m_audioLine, header.stamp, false);
            frame->pData = m_frameBuffer.get();
            frame->nAuxLength = lengthField;
            frame->nLength = lengthField;
            frame->nType = QUILLON_FRAME_AUDIO;
            return 0;
        }
        if (header.stream == tsr::talus::kStreamGps) {
            std::uint64_t gpsStamp = 0;
            QUILLON_GPSINFO gps{};
            // A GPS record too short for its fields is damage, passed over like any other.
            if (!tsr::talus::gpsFromPayload(m_frameBuffer.get(), length, &gpsStamp, &gps)) {
                continue;
            }
            m_sideData.clear();
            m_sideData.setSecondWord(tsr::talus::kGpsSideDataBytes);
            m_sideData.addGps(gps);
            m_sideData.fillFrame(frame);
            frame->llTimeStamp = lineTime(m_gpsLine, gpsStamp, false);
            return 0;
        }
    }
    return 1;
}

int CFileTALUS::SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved)
{
    (void)reserved;
    CAutoLock lock(&m_lock);
    if (m_file == nullptr) {
        return 1;
    }
    const auto time =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(timeHigh) << 32 | timeLow);
    // The pictures shown from the seek on are those of the last key frame at or before the time
    // (the first key frame when the time lies before it), each at the time reading hands it
    // out: the walk starts at a key frame known to lie at or before the time, else at the first
    // record, and ends at the first key frame after the time or at the end of the file.
    const bool fromKey = m_bHaveKey && m_lastKeyTime <= time;
    const off_t start = fromKey ? m_lastKeyFrame : static_cast<off_t>(tsr::talus::kHeaderBytes);
    tsr::TimeLine line = fromKey ? m_lastKeyLine : freshLine();
    if (::fseeko(m_file, start, SEEK_SET) != 0) {
        return 1;
    }
    const int video = tsr::talus::kStreamVideo + m_nChannel;
    off_t key = -1;
    tsr::TimeLine keyLine;
    // Every record moves the walk on by at least its 16-byte header.
    for (;;) {
        const off_t position = ::ftello(m_file);
        tsr::talus::RecordHeader header{};
        bool valid = false;
        if (position < 0 || !nextHeader(&header, &valid)) {
            break;
        }
        if (!valid) {
            continue;
        }
        if (header.stream == video) {
            const tsr::TimeLine before = line;
            const std::int64_t at = lineTime(line, header.stamp, true);
            if (header.pictureType == 1) {
                if (at > time && key >= 0) {
                    break;
                }
                key = position;
                keyLine = before;
                if (at >= time) {
                    break;
                }
            }
        }
        if (::fseeko(m_file, static_cast<off_t>(header.length), SEEK_CUR) != 0) {
            break;
        }
    }
    if (key < 0 || ::fseeko(m_file, key, SEEK_SET) != 0) {
        return 1;
    }
    m_currentFrame = key;
    m_videoLine = keyLine;
    m_audioLine = freshLine();
    m_gpsLine = freshLine();
    return 0;
}

int CFileTALUS::stepToKeyFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    CAutoLock lock(&m_lock);
    for (int i = 0; i < kStepReads; ++i) {
        if (ReadFrame(frame, side) != 0) {
            return 1;
        }
        if (frame->nType == QUILLON_FRAME_KEY) {
            return 0;
        }
    }
    return 1;
}

int CFileTALUS::BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    return stepToKeyFrame(frame, side);
}

int CFileTALUS::ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    CAutoLock lock(&m_lock);
    if (m_file == nullptr || frame == nullptr) {
        return 1;
    }
    const off_t resume = ::ftello(m_file);
    tsr::TimeLine lineBefore;
    const off_t key = keyFrameBefore(m_currentFrame, &lineBefore);
    if (key < 0) {
        if (resume >= 0) {
            ::fseeko(m_file, resume, SEEK_SET);
        }
        return 1;
    }
    if (::fseeko(m_file, key, SEEK_SET) != 0) {
        return 1;
    }
    m_videoLine = lineBefore;
    m_audioLine = freshLine();
    m_gpsLine = freshLine();
    return ReadFrame(frame, side);
}

off_t CFileTALUS::keyFrameBefore(off_t limit, tsr::TimeLine *lineBefore)
{
    off_t found = -1;
    tsr::TimeLine line = freshLine();
    if (::fseeko(m_file, static_cast<off_t>(tsr::talus::kHeaderBytes), SEEK_SET) != 0) {
        return found;
    }
    const int video = tsr::talus::kStreamVideo + m_nChannel;
    // Every record moves the walk on by at least its 16-byte header, so it ends at the limit
    // or at the end of the file.
    for (;;) {
        const off_t position = ::ftello(m_file);
        tsr::talus::RecordHeader header{};
        bool valid = false;
        if (position < 0 || position >= limit || !nextHeader(&header, &valid)) {
            return found;
        }
        if (!valid) {
            continue;
        }
        if (header.stream == video) {
            const tsr::TimeLine before = line;
            lineTime(line, header.stamp, true);
            if (header.pictureType == 1) {
                found = position;
                *lineBefore = before;
            }
        }
        if (::fseeko(m_file, static_cast<off_t>(header.length), SEEK_CUR) != 0) {
            return found;
        }
    }
}
