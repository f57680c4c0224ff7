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
#include <optional>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kStepReads = 25;

// Opens a regular file for reading as a stream.
std::FILE *openStream(const char *path)
{
    const int fd = tsr::openRegularFile(path, O_RDONLY);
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
    m_file = openStream(path);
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
    // The header's start is held against the first marker, written as the recording starts, and
    // against the first picture's own stamp; its end against the chain of markers.
    tsr::RecordingTimes times;
    if (const std::optional<std::int64_t> picture = firstPictureUs()) {
        times.start(tsr::TimeSource::Picture, *picture);
    }
    if (const std::optional<std::uint64_t> marked = firstMarkerSeconds()) {
        times.start(tsr::TimeSource::Index, static_cast<std::int64_t>(*marked) * 1000000);
    }
    times.start(tsr::TimeSource::Header, std::int64_t{h.startSeconds} * 1000000);
    times.end(tsr::TimeSource::Header, std::int64_t{h.endSeconds} * 1000000);
    std::optional<tsr::BelievedTimes> believed = tsr::believeTimes(times);
    if (believed && !(believed->endBelieved && believed->endUs > believed->beginUs)) {
        // The recorder had not closed the file, or its end is damage: the markers tell how far
        // it got.
        const std::uint64_t startSeconds = static_cast<std::uint64_t>(believed->beginUs) / 1000000;
        times.end(tsr::TimeSource::Index,
                  static_cast<std::int64_t>(endFromMarkers(startSeconds)) * 1000000);
        times.ends.erase(times.ends.begin());
        believed = tsr::believeTimes(times);
    }
    if (!believed || believed->endUs <= believed->beginUs) {
        Close();
        return 1;
    }
    // The file's times are whole seconds of the recorder's clock.
    const auto start = static_cast<std::uint64_t>(believed->beginUs) / 1000000;
    const auto end = static_cast<std::uint64_t>(believed->endUs) / 1000000;
    if (::fseeko(m_file, static_cast<off_t>(tsr::talus::kHeaderBytes), SEEK_SET) != 0) {
        Close();
        return 1;
    }

    tsr::copyFixed(m_szName, path);
    tsr::talus::copyVehicle(h.vehicle, m_terminalInfo.szVehicle);
    QUILLON_FILEINFO info{};
    info.stStart = tsr::talus::calendarTime(start);
    const std::uint64_t durationMs = (end - start) * 1000;
    info.nDuration = static_cast<std::int32_t>(
            std::min<std::uint64_t>(durationMs, std::numeric_limits<std::int32_t>::max()));
    info.llBegin = static_cast<std::int64_t>(start) * 1000000;
    info.llEnd = static_cast<std::int64_t>(end) * 1000000;
    info.nFrameRate = 25;
    info.nChannel = channel;
    m_fileInfo = info;
    m_nChannel = channel;
    m_nChannelCount = header->channelCount;
    m_bHaveKey = false;
    m_channelMask = 0;
    m_currentFrame = static_cast<off_t>(tsr::talus::kHeaderBytes);
    for (std::size_t i = 0; i < tsr::talus::kChannelFlags; ++i) {
        if (h.channelPresent[i] != 0) {
            m_channelMask |= 1u << i;
        }
    }
    return 0;
}

std::optional<std::int64_t> CFileTALUS::firstPictureUs()
{
    if (::fseeko(m_file, static_cast<off_t>(tsr::talus::kHeaderBytes), SEEK_SET) != 0) {
        return std::nullopt;
    }
    // The pictures of all channels come among the first records; a file whose first records
    // hold none tells no picture's time.
    constexpr int kRecordsLooked = 64;
    for (int i = 0; i < kRecordsLooked; ++i) {
        tsr::talus::RecordHeader header{};
        bool valid = false;
        if (!nextHeader(&header, &valid)) {
            break;
        }
        if (!valid) {
            continue;
        }
        if ((header.stream & 0xF0) == tsr::talus::kStreamVideo &&
            header.stamp <= static_cast<std::uint64_t>(INT64_MAX)) {
            return static_cast<std::int64_t>(header.stamp);
        }
        if (::fseeko(m_file, static_cast<off_t>(header.length), SEEK_CUR) != 0) {
            break;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> CFileTALUS::firstMarkerSeconds()
{
    const std::uint64_t position = tsr::talus::kHeaderBytes;
    std::uint8_t bytes[tsr::talus::kMarkerBytes];
    if (::fseeko(m_file, static_cast<off_t>(position), SEEK_SET) != 0 ||
        std::fread(bytes, 1, sizeof bytes, m_file) != sizeof bytes) {
        return std::nullopt;
    }
    const tsr::talus::RecordHeader header = parseRecordHeader(bytes);
    tsr::ByteCursor c(bytes + tsr::talus::kMarkerNextOffset,
                      tsr::talus::kMarkerBytes - tsr::talus::kMarkerNextOffset);
    const std::uint32_t next = c.u32le();
    const std::uint32_t own = c.u32le();
    if (std::memcmp(header.tag, "PH", 2) != 0 || header.stream != tsr::talus::kStreamMarker ||
        own != position || next <= position || header.stamp > UINT32_MAX) {
        return std::nullopt;
    }
    return header.stamp;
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
        const auto stamp = static_cast<std::int64_t>(header.stamp);
        const auto lengthField = static_cast<std::int32_t>(length);
        if (header.stream == video) {
            frame->llTimeStamp = stamp;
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
                m_lastKeyStamp = header.stamp;
            }
            return 0;
        }
        if (header.stream == audio) {
            frame->llTimeStamp = stamp;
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
            frame->llTimeStamp = static_cast<std::int64_t>(gpsStamp);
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
    const std::uint64_t time = static_cast<std::uint64_t>(timeHigh) << 32 | timeLow;
    // The pictures shown from the seek on are those of the last key frame at or before the time
    // (the first key frame when the time lies before it): the walk starts at a key frame known to
    // lie at or before the time, else at the first record, and ends at the first key frame after
    // the time or at the end of the file.
    const off_t start = m_bHaveKey && m_lastKeyStamp <= time
                                ? m_lastKeyFrame
                                : static_cast<off_t>(tsr::talus::kHeaderBytes);
    if (::fseeko(m_file, start, SEEK_SET) != 0) {
        return 1;
    }
    const int video = tsr::talus::kStreamVideo + m_nChannel;
    off_t key = -1;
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
        if (header.stream == video && header.pictureType == 1) {
            if (header.stamp > time && key >= 0) {
                break;
            }
            key = position;
            if (header.stamp >= time) {
                break;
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
    const off_t key = keyFrameBefore(m_currentFrame);
    if (key < 0) {
        if (resume >= 0) {
            ::fseeko(m_file, resume, SEEK_SET);
        }
        return 1;
    }
    if (::fseeko(m_file, key, SEEK_SET) != 0) {
        return 1;
    }
    return ReadFrame(frame, side);
}

off_t CFileTALUS::keyFrameBefore(off_t limit)
{
    off_t found = -1;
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
        if (header.stream == video && header.pictureType == 1) {
            found = position;
        }
        if (::fseeko(m_file, static_cast<off_t>(header.length), SEEK_CUR) != 0) {
            return found;
        }
    }
}
