#include "CFileH264.h"

#include "ByteCursor.h"
#include "CAutoLock.h"
#include "CLogWriter.h"
#include "CRecSearch.h"
#include "recording_times.h"
#include "text_fields.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace tsr::brisca;
using tsr::ByteCursor;
using tsr::copyFixed;

namespace {

__extension__ typedef unsigned __int128 Wide;

// One picture's time when a file tells none (a single picture): 25 pictures a second. A gap of
// more than a second between the last two pictures is a pause, not a picture's time.
constexpr std::int64_t kDefaultPictureUs = 40'000;
constexpr std::int64_t kLongestPictureUs = 1'000'000;

struct AudioChoice {
    int type;
    int subType;
};

// The engine's audio decoder for the sound each recorder model writes.
AudioChoice audioForDevice(std::uint32_t deviceType)
{
    switch (deviceType) {
    case 1:
        return {2, 1};
    case 2:
    case 16:
        return {1, 0};
    case 3:
        return {3, 1};
    case 4:
        return {3, 5};
    case 5:
        return {3, 4};
    case 6:
        return {3, 2};
    case 7:
        return {2, 5};
    case 8:
        return {2, 4};
    case 9:
        return {2, 2};
    case 10:
    case 18:
        return {8, 0};
    case 11:
    case 17:
        return {7, 0};
    case 12:
        return {4, 3};
    case 13:
        return {4, 2};
    case 15:
        return {4, 4};
    case 19:
        return {0, 6};
    default:
        return {0, 0};
    }
}

// b - a for two stamps that a damaged file may place anywhere in the 64-bit range.
std::uint64_t spanUs(std::int64_t a, std::int64_t b)
{
    return static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

void clearFrame(QUILLON_FRAME *frame)
{
    frame->nAuxLength = 0;
    frame->nAuxLength2 = 0;
}

} // namespace

CFileH264::CFileH264()
    : m_block(kBlockBytes)
    , m_scan(kScanBytes)
{}

CFileH264::~CFileH264()
{
    Close();
}

int CFileH264::Open(const char *path, int channel, const char *password, int passwordLength,
                    int checkPassword)
{
    (void)channel;
    (void)password;
    (void)passwordLength;
    (void)checkPassword;
    CAutoLock lock(&m_lock);
    closeLocked();
    const int answer = openLocked(path);
    if (answer != 0) {
        closeLocked();
    }
    return answer;
}

int CFileH264::openLocked(const char *path)
{
    if (path == nullptr || !m_file.open(path)) {
        return 1;
    }
    copyFixed(m_szName, path); // a path too long for the field leaves it empty
    m_fileSize = m_file.size();

    std::uint8_t headerBytes[kHeaderBytes];
    if (m_file.readAt(0, headerBytes, kHeaderBytes) != kHeaderBytes) {
        return 1;
    }
    std::optional<GrecHeader> header = parseHeader(headerBytes, kHeaderBytes);
    if (!header || header->magic != kHeaderMagic) {
        return 1;
    }
    m_header = *header;

    m_dataBegin = std::uint64_t{m_header.dataStart} + kFirstChunkDistance;
    m_dataEnd = m_fileSize;
    const std::uint64_t indexAt = m_header.indexOffset;
    if (indexAt != 0) {
        if (indexAt >= m_dataBegin && indexAt <= m_fileSize) {
            m_dataEnd = indexAt;
        } else {
            // A recorder stopped before the index was written, or the field is damaged: the
            // frame data then runs to the end of the file.
            GetLogWriter()->WriteLog(2, "%s: index offset %u outside %llu..%llu, not used", path,
                                     m_header.indexOffset,
                                     static_cast<unsigned long long>(m_dataBegin),
                                     static_cast<unsigned long long>(m_fileSize));
        }
    }
    if (m_dataBegin > m_dataEnd) {
        m_dataBegin = m_dataEnd; // no frame data at all
    }
    if (indexAt != 0 && indexAt == m_dataEnd) {
        readIndex();
    }
    findTimeWindow(path);
    keepPossibleEntries();
    if (!findTimes(path)) {
        return 1;
    }
    fillFileInfo(path);

    copyFixed(m_terminalInfo.szTerminalId, m_header.recorderId);
    copyFixed(m_terminalInfo.szTerminalText, m_header.recorderText);
    copyFixed(m_terminalInfo.szVehicle, m_header.vehicle);
    copyFixed(m_terminalInfo.szDriver, m_header.driver);

    fillAudio();
    positionAt(m_dataBegin);
    m_currentUs = m_fileInfo.llBegin;
    m_stepPos = m_dataBegin;
    return 0;
}

std::optional<std::int64_t> CFileH264::firstFrameStamp()
{
    std::uint8_t bytes[kVideoHeaderBytes];
    if (m_dataEnd - m_dataBegin < kVideoHeaderBytes ||
        m_file.readAt(m_dataBegin, bytes, kVideoHeaderBytes) != kVideoHeaderBytes) {
        return std::nullopt;
    }
    const std::optional<ChunkHeader> first = parseChunkHeader(bytes, kVideoHeaderBytes);
    if (!first || !isVideo(first->type)) {
        return std::nullopt;
    }
    return first->stampUs;
}

void CFileH264::findTimeWindow(const char *path)
{
    // The first frame's stamp, the index's first entries, the name's start and the header's
    // start are held against each other; the frames and index entries are then believed within
    // the window of the start they agree on. A file that tells no start at all is read as it is.
    tsr::RecordingTimes times;
    if (const std::optional<std::int64_t> first = firstFrameStamp()) {
        times.start(tsr::TimeSource::Picture, *first);
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(m_index.size(), 2); ++i) {
        times.start(tsr::TimeSource::Index, m_index[i].stampUs);
    }
    SYSTEMTIME named{};
    if (path != nullptr && tsr::recSearch()->GetStartTime(path, &named) != 0) {
        if (const std::optional<std::int64_t> us = tsr::calendarUs(named)) {
            times.start(tsr::TimeSource::Name, *us);
        }
    }
    SYSTEMTIME stored{};
    stored.wYear = static_cast<WORD>(2000 + m_header.year);
    stored.wMonth = m_header.month;
    stored.wDay = m_header.day;
    stored.wHour = m_header.hour;
    stored.wMinute = m_header.minute;
    stored.wSecond = m_header.second;
    if (const std::optional<std::int64_t> us = tsr::calendarUs(stored)) {
        times.start(tsr::TimeSource::Header, *us);
    }
    m_startKnown = false;
    if (const std::optional<std::int64_t> begin = tsr::believedBegin(times.starts)) {
        m_startKnown = true;
        m_startUs = *begin;
    }
}

bool CFileH264::possibleStamp(std::int64_t stampUs) const
{
    return !m_startKnown || tsr::believable(stampUs, m_startUs);
}

void CFileH264::keepPossibleEntries()
{
    if (!m_indexTrusted) {
        return; // no index read
    }
    const std::size_t before = m_index.size();
    m_index.erase(std::remove_if(m_index.begin(), m_index.end(),
                                 [this](const IndexEntry &e) { return !possibleStamp(e.stampUs); }),
                  m_index.end());
    m_entriesLeftOut = before - m_index.size();
    if (m_entriesLeftOut != 0) {
        GetLogWriter()->WriteLog(2, "%s: %zu index entries of impossible times left out", m_szName,
                                 m_entriesLeftOut);
    }
    checkIndexOrder();
}

void CFileH264::readIndex()
{
    m_index.clear();
    m_indexTrusted = false;
    m_entriesLeftOut = 0;
    std::uint8_t head[kIndexHeadBytes];
    const std::uint64_t at = m_dataEnd;
    if (m_fileSize - at < kIndexHeadBytes ||
        m_file.readAt(at, head, kIndexHeadBytes) != kIndexHeadBytes) {
        return;
    }
    ByteCursor c(head, kIndexHeadBytes);
    if (c.u32le() != kIndexMagic) {
        return;
    }
    const std::uint64_t count = (m_fileSize - at - kIndexHeadBytes) / kIndexEntryBytes;
    if (count > kMaxIndexEntries) {
        GetLogWriter()->WriteLog(2, "%s: index of %llu entries not used", m_szName,
                                 static_cast<unsigned long long>(count));
        return;
    }
    m_index.reserve(static_cast<std::size_t>(count));
    const std::size_t perRead = kScanBytes / kIndexEntryBytes;
    std::uint64_t pos = at + kIndexHeadBytes;
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(perRead, count - done));
        const std::size_t bytes = n * kIndexEntryBytes;
        if (m_file.readAt(pos, m_scan.data(), bytes) != bytes) {
            break; // keep the whole entries read so far
        }
        for (std::size_t i = 0; i < n; ++i) {
            m_index.push_back(parseIndexEntry(m_scan.data() + i * kIndexEntryBytes));
        }
        done += n;
        pos += bytes;
    }
    m_indexTrusted = true; // until its times and order are checked
}

void CFileH264::checkIndexOrder()
{
    // Seeks bisect the index and steps walk it, so it must be in time order and point at
    // chunk headers inside the frame data.
    m_indexTrusted = true;
    for (std::size_t i = 0; i < m_index.size(); ++i) {
        const IndexEntry &e = m_index[i];
        const bool inside = e.offset >= m_dataBegin && e.offset < m_dataEnd &&
                            m_dataEnd - e.offset >= kVideoHeaderBytes;
        const bool ordered = i == 0 || m_index[i - 1].stampUs <= e.stampUs;
        if (!inside || !ordered) {
            GetLogWriter()->WriteLog(2, "%s: index entry %zu (offset %llu) %s, index not trusted",
                                     m_szName, i, static_cast<unsigned long long>(e.offset),
                                     inside ? "out of time order" : "outside the frame data");
            m_indexTrusted = false;
            break;
        }
    }
}

bool CFileH264::findTimes(const char *path)
{
    const std::optional<std::int64_t> first = firstFrameStamp();
    // The recording begins with its first frame, or with the index's first key frame, where
    // they agree with the start its times agree on; else at that start.
    const auto agrees = [this](std::int64_t stampUs) {
        return possibleStamp(stampUs) && (!m_startKnown || tsr::sameStart(stampUs, m_startUs));
    };
    std::optional<std::int64_t> begin;
    if (first && agrees(*first)) {
        begin = *first;
    }
    if (!m_index.empty() && agrees(m_index.front().stampUs) &&
        (!begin || m_index.front().stampUs < *begin)) {
        begin = m_index.front().stampUs;
    }
    if (!begin && m_startKnown && (first || !m_index.empty())) {
        begin = m_startUs;
    }
    if (!begin) {
        GetLogWriter()->WriteLog(2, "%s: no video frame of a possible time at %llu", path,
                                 static_cast<unsigned long long>(m_dataBegin));
        return false;
    }
    // The last picture, key frame or not, ends the recording; the index lists key frames only.
    const std::optional<KeyChunk> last = scanBackward(m_dataEnd, false);
    std::int64_t end = *begin;
    if (last) {
        end = last->stampUs;
    } else if (!m_index.empty()) {
        // The latest key frame of the index (a recorder may leave it unordered).
        for (const IndexEntry &e : m_index) {
            end = std::max(end, e.stampUs);
        }
    } else {
        GetLogWriter()->WriteLog(2, "%s: no last frame", path);
        return false;
    }
    if (end < *begin) {
        end = *begin; // never a negative duration
    }
    // One picture's time, from the last two pictures' stamps (a recorder's rate varies with
    // its cameras, and the name's rate digit is no rate in frames a second).
    m_pictureUs = kDefaultPictureUs;
    if (last) {
        const std::optional<KeyChunk> previous = scanBackward(last->position, false);
        if (previous && previous->stampUs < last->stampUs &&
            spanUs(previous->stampUs, last->stampUs) <= kLongestPictureUs) {
            m_pictureUs = static_cast<std::int64_t>(spanUs(previous->stampUs, last->stampUs));
        }
    }
    // The recording lasts to the end of its last picture, as every recording's length is
    // counted: one picture's time after the last picture's stamp.
    m_fileInfo.llBegin = *begin;
    m_fileInfo.llEnd = end <= std::numeric_limits<std::int64_t>::max() - m_pictureUs
                               ? end + m_pictureUs
                               : std::numeric_limits<std::int64_t>::max();
    return true;
}

void CFileH264::fillFileInfo(const char *path)
{
    SYSTEMTIME start{};
    start.wYear = static_cast<WORD>(2000 + m_header.year);
    start.wMonth = m_header.month;
    start.wDay = m_header.day;
    start.wHour = m_header.hour;
    start.wMinute = m_header.minute;
    start.wSecond = m_header.second;
    SYSTEMTIME fromName{};
    const bool named = tsr::recSearch()->GetStartTime(path, &fromName) != 0;
    const std::optional<std::int64_t> header = tsr::calendarUs(start);
    const std::optional<std::int64_t> name = named ? tsr::calendarUs(fromName) : std::nullopt;
    const bool haveHeader = header.has_value();
    const bool haveName = name.has_value();
    const std::int64_t headerUs = header.value_or(0);
    const std::int64_t nameUs = name.value_or(0);
    const bool nameAgrees = haveName && m_startKnown && tsr::sameStart(nameUs, m_startUs);
    // The header's start is believed where it agrees with the frames' start or with the name
    // (recorders keep their clock in local time, their stamps may count universal time); else
    // the name's where it agrees with the frames, else the frames' own.
    const bool headerAgrees =
            haveHeader && ((m_startKnown && tsr::sameStart(headerUs, m_startUs)) ||
                           (haveName && tsr::sameStart(headerUs, nameUs)));
    if (m_header.hour > 23 && named) {
        // Some recorders leave the clock unset in the header; the name carries the start.
        start = fromName;
    } else if (m_header.hour > 23) {
        start.wHour = 0;
    } else if (!headerAgrees) {
        if (nameAgrees) {
            start = fromName;
        } else if (m_startKnown) {
            start = tsr::calendarTime(m_fileInfo.llBegin);
        }
    }
    m_fileInfo.stStart = start;
    int rate = 0;
    if (tsr::recSearch()->GetFrameRate(path, &rate) != 0) {
        m_fileInfo.nFrameRate = rate;
    }
    const std::uint64_t durationMs = spanUs(m_fileInfo.llBegin, m_fileInfo.llEnd) / 1000;
    m_fileInfo.nDuration = static_cast<std::int32_t>(
            std::min<std::uint64_t>(durationMs, std::numeric_limits<std::int32_t>::max()));
    m_fileInfo.nChannel = 0;
    m_fileInfo.nAlarm = 0;
}

void CFileH264::fillAudio()
{
    std::uint32_t channels = m_header.audioChannels;
    std::uint32_t rate = m_header.audioRate;
    std::uint32_t bits = m_header.audioBits;
    const bool unset = rate == 0 && bits == 0;
    // A description no sound device takes (and whose block size would overflow) is damage.
    const bool usable = channels >= 1 && channels <= 8 && rate >= 1 && rate <= 384000 &&
                        bits >= 1 && bits <= 32;
    if (unset || !usable) {
        if (!unset) {
            GetLogWriter()->WriteLog(2, "%s: audio %u channels %u Hz %u bits taken as 8000 Hz mono",
                                     m_szName, channels, rate, bits);
        }
        channels = 1;
        rate = 8000;
        bits = 16;
    }
    const AudioChoice choice = audioForDevice(m_header.deviceType);
    m_nAudioSubType = choice.subType;
    SetAudioFormat(choice.type, static_cast<int>(channels), static_cast<int>(rate),
                   static_cast<int>(bits));
}

int CFileH264::Close()
{
    CAutoLock lock(&m_lock);
    closeLocked();
    return 0;
}

void CFileH264::closeLocked()
{
    m_file.close();
    m_blockFill = 0;
    m_blockRead = 0;
    m_bStepBack = false;
    m_bStepForward = false;
}

int CFileH264::SeekBegin()
{
    CAutoLock lock(&m_lock);
    if (!m_file.isOpen()) {
        return 1;
    }
    positionAt(m_dataBegin);
    m_currentUs = m_fileInfo.llBegin;
    m_stepPos = m_dataBegin;
    // Steps after a rewind start again from the first frame.
    m_bStepBack = false;
    m_bStepForward = false;
    return 0;
}

bool CFileH264::chunkFits(std::uint64_t position, std::size_t headerBytes,
                          std::uint32_t payloadBytes) const
{
    if (position < m_dataBegin || position >= m_dataEnd ||
        payloadBytes > kBlockBytes - headerBytes) {
        return false;
    }
    return m_dataEnd - position >= headerBytes + std::uint64_t{payloadBytes};
}

void CFileH264::positionAt(std::uint64_t position)
{
    m_filePos = position;
    m_blockFilePos = position;
    m_blockFill = 0;
    m_blockRead = 0;
}

std::size_t CFileH264::refill()
{
    const std::size_t unread = m_blockFill - m_blockRead;
    if (m_blockRead > 0) {
        std::memmove(m_block.data(), m_block.data() + m_blockRead, unread);
        m_blockFilePos += m_blockRead;
        m_blockFill = unread;
        m_blockRead = 0;
    }
    if (m_filePos >= m_dataEnd || m_blockFill >= kBlockBytes) {
        return 0;
    }
    const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(kBlockBytes - m_blockFill, m_dataEnd - m_filePos));
    const std::size_t got = m_file.readAt(m_filePos, m_block.data() + m_blockFill, want);
    m_blockFill += got;
    m_filePos += got;
    return got;
}

int CFileH264::ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)side;
    CAutoLock lock(&m_lock);
    if (!m_file.isOpen() || frame == nullptr) {
        return 1;
    }
    if (m_bStepBack || m_bStepForward) {
        // The file stands at the last stepped-to key frame; reading goes on from there.
        m_bStepBack = false;
        m_bStepForward = false;
        positionAt(m_filePos);
    }
    // Every pass either hands a chunk out, moves the read offset on, or reads more of the file,
    // so garbage ends at the end of the frame data.
    for (;;) {
        if (m_blockFill - m_blockRead < kTagBytes) {
            if (refill() == 0 && m_blockFill - m_blockRead < kTagBytes) {
                return 1;
            }
            continue;
        }
        std::size_t p = m_blockRead;
        std::optional<ChunkHeader> chunk;
        for (; p + kTagBytes <= m_blockFill; ++p) {
            const std::optional<ChunkType> type = chunkTypeOfTag(m_block.data() + p);
            if (!type) {
                continue;
            }
            ByteCursor c(m_block.data() + p + kChunkLength, 4);
            const std::uint32_t payload = c.u32le();
            // A tag whose chunk cannot be whole is damage (or payload bytes that look like a
            // tag): keep looking behind it.
            if (chunkFits(m_blockFilePos + p, chunkHeaderBytes(*type), payload)) {
                chunk = ChunkHeader{*type, payload, 0, 0};
                break;
            }
        }
        if (!chunk) {
            // A tag may start in the last bytes; keep them for the next piece.
            m_blockRead = std::max(m_blockRead, m_blockFill - (kTagBytes - 1));
            if (refill() == 0) {
                return 1;
            }
            continue;
        }
        m_blockRead = p;
        const std::size_t need = chunkHeaderBytes(chunk->type) + chunk->payloadBytes;
        if (m_blockFill - m_blockRead < need) {
            refill();
            if (m_blockFill - m_blockRead < need) {
                return 1; // the file changed under us: the chunk is not all there
            }
        }
        const std::optional<ChunkHeader> full =
                parseChunkHeader(m_block.data() + m_blockRead, m_blockFill - m_blockRead);
        if (!full) {
            return 1;
        }
        if (full->type != ChunkType::SideData && !possibleStamp(full->stampUs)) {
            // A frame of an impossible time is damage: it is passed over.
            m_blockRead += need;
            continue;
        }
        handOut(*full, frame);
        m_blockRead += need;
        return 0;
    }
}

void CFileH264::handOut(const ChunkHeader &chunk, QUILLON_FRAME *frame)
{
    const std::uint8_t *payload = m_block.data() + m_blockRead + chunkHeaderBytes(chunk.type);
    clearFrame(frame);
    if (chunk.type == ChunkType::SideData) {
        convertSideData(payload, chunk.payloadBytes, m_header.sideLayout, &m_sideData);
        m_sideData.fillFrame(frame);
        frame->llTimeStamp = m_currentUs;
        return;
    }
    frame->llTimeStamp = chunk.stampUs;
    frame->pData = const_cast<std::uint8_t *>(payload);
    frame->nLength = static_cast<std::int32_t>(chunk.payloadBytes);
    switch (chunk.type) {
    case ChunkType::Key:
        frame->nType = QUILLON_FRAME_KEY;
        break;
    case ChunkType::Video:
        frame->nType = QUILLON_FRAME_VIDEO;
        break;
    default:
        frame->nType = QUILLON_FRAME_AUDIO;
        break;
    }
    m_currentUs = chunk.stampUs;
    m_stepPos = m_blockFilePos + m_blockRead;
}

std::optional<CFileH264::KeyChunk> CFileH264::scanKeyForward(std::uint64_t position)
{
    std::uint64_t cur = std::max(position, m_dataBegin);
    while (cur < m_dataEnd && m_dataEnd - cur >= kTagBytes) {
        const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kScanBytes, m_dataEnd - cur));
        const std::size_t got = m_file.readAt(cur, m_scan.data(), want);
        if (got < kTagBytes) {
            return std::nullopt;
        }
        const bool shortRead = got < want;
        std::uint64_t next = cur + (got - (kTagBytes - 1)); // a tag may start in the last bytes
        std::size_t i = 0;
        while (i + kTagBytes <= got) {
            const std::optional<ChunkType> type = chunkTypeOfTag(m_scan.data() + i);
            const std::uint64_t at = cur + i;
            if (!type) {
                ++i;
                continue;
            }
            ByteCursor c(m_scan.data() + i + kChunkLength, 4);
            const std::uint32_t payload = c.u32le();
            const std::size_t headerBytes = chunkHeaderBytes(*type);
            if (!chunkFits(at, headerBytes, payload)) {
                ++i;
                continue;
            }
            if (*type == ChunkType::Key) {
                if (got - i >= kVideoHeaderBytes) {
                    const std::optional<ChunkHeader> h =
                            parseChunkHeader(m_scan.data() + i, kVideoHeaderBytes);
                    return KeyChunk{at, h->payloadBytes, h->backDistance, h->stampUs};
                }
                next = at; // read again with the header at the start
                break;
            }
            // Step over the chunk; one that does not end in this piece is skipped by reading on
            // behind it.
            const std::uint64_t behind = at + headerBytes + payload;
            if (behind - cur < got) {
                i = static_cast<std::size_t>(behind - cur);
                continue;
            }
            next = behind;
            break;
        }
        if (shortRead) {
            return std::nullopt; // the file ended early; nothing more to find
        }
        cur = next;
    }
    return std::nullopt;
}

std::optional<CFileH264::KeyChunk> CFileH264::scanBackward(std::uint64_t limit, bool keyOnly)
{
    limit = std::min(limit, m_dataEnd);
    if (limit <= m_dataBegin) {
        return std::nullopt;
    }
    // A header starting just before limit reaches up to limit + 31.
    std::uint64_t blockEnd = std::min(m_dataEnd, limit + (kVideoHeaderBytes - 1));
    while (blockEnd - m_dataBegin >= kVideoHeaderBytes) {
        const std::uint64_t blockStart =
                blockEnd - m_dataBegin > kBackScanBytes ? blockEnd - kBackScanBytes : m_dataBegin;
        const std::size_t n = static_cast<std::size_t>(blockEnd - blockStart);
        if (m_file.readAt(blockStart, m_scan.data(), n) != n) {
            return std::nullopt;
        }
        for (std::size_t p = n - kVideoHeaderBytes;; --p) {
            const std::uint64_t at = blockStart + p;
            if (at < limit) {
                const std::optional<ChunkHeader> h =
                        parseChunkHeader(m_scan.data() + p, kVideoHeaderBytes);
                if (h && (h->type == ChunkType::Key || (!keyOnly && h->type == ChunkType::Video)) &&
                    possibleStamp(h->stampUs) &&
                    chunkFits(at, kVideoHeaderBytes, h->payloadBytes)) {
                    return KeyChunk{at, h->payloadBytes, h->backDistance, h->stampUs};
                }
            }
            if (p == 0) {
                break;
            }
        }
        if (blockStart == m_dataBegin) {
            break;
        }
        blockEnd = blockStart + (kVideoHeaderBytes - 1);
    }
    return std::nullopt;
}

std::optional<CFileH264::KeyChunk> CFileH264::keyAt(std::uint64_t position)
{
    if (position < m_dataBegin || position >= m_dataEnd ||
        m_dataEnd - position < kVideoHeaderBytes) {
        return std::nullopt;
    }
    std::uint8_t bytes[kVideoHeaderBytes];
    if (m_file.readAt(position, bytes, kVideoHeaderBytes) != kVideoHeaderBytes) {
        return std::nullopt;
    }
    const std::optional<ChunkHeader> h = parseChunkHeader(bytes, kVideoHeaderBytes);
    if (!h || h->type != ChunkType::Key ||
        !chunkFits(position, kVideoHeaderBytes, h->payloadBytes)) {
        return std::nullopt;
    }
    return KeyChunk{position, h->payloadBytes, h->backDistance, h->stampUs};
}

bool CFileH264::deliverKey(const KeyChunk &key, QUILLON_FRAME *frame)
{
    if (m_file.readAt(key.position + kVideoHeaderBytes, m_block.data(), key.payloadBytes) !=
        key.payloadBytes) {
        return false;
    }
    // The block buffer now holds the key frame only; the next read starts at its header.
    positionAt(key.position);
    clearFrame(frame);
    frame->llTimeStamp = key.stampUs;
    frame->pData = m_block.data();
    frame->nLength = static_cast<std::int32_t>(key.payloadBytes);
    frame->nType = QUILLON_FRAME_KEY;
    return true;
}

std::size_t CFileH264::nearestEntry(std::int64_t stampUs) const
{
    // Bisect to the first entry not before the time, then take the nearer of it and the entry
    // before it (the earlier one on a tie): a step from a key frame's own time lands on that key
    // frame, not on a neighbour that happens to lie within a second.
    const auto later =
            std::lower_bound(m_index.begin(), m_index.end(), stampUs,
                             [](const IndexEntry &e, std::int64_t t) { return e.stampUs < t; });
    if (later == m_index.begin()) {
        return 0;
    }
    const auto earlier = later - 1;
    if (later == m_index.end() ||
        spanUs(earlier->stampUs, stampUs) <= spanUs(stampUs, later->stampUs)) {
        return static_cast<std::size_t>(earlier - m_index.begin());
    }
    return static_cast<std::size_t>(later - m_index.begin());
}

std::size_t CFileH264::entryAtOrBefore(std::int64_t stampUs) const
{
    const auto later =
            std::upper_bound(m_index.begin(), m_index.end(), stampUs,
                             [](std::int64_t t, const IndexEntry &e) { return t < e.stampUs; });
    return later == m_index.begin() ? 0 : static_cast<std::size_t>(later - m_index.begin()) - 1;
}

int CFileH264::SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved)
{
    (void)reserved;
    CAutoLock lock(&m_lock);
    if (!m_file.isOpen()) {
        return 1;
    }
    const auto stampUs =
            static_cast<std::int64_t>((std::uint64_t{timeHigh} << 32) | std::uint64_t{timeLow});
    const std::int64_t begin = m_fileInfo.llBegin;
    const std::int64_t end = m_fileInfo.llEnd;
    if (stampUs < begin || stampUs > end) {
        return 1;
    }
    if (!m_index.empty()) {
        if (!m_indexTrusted) {
            return 1;
        }
        // The pictures shown from the seek on are those of the last key frame at or before the
        // time.
        const IndexEntry &entry = m_index[entryAtOrBefore(stampUs)];
        if (!keyAt(entry.offset)) {
            return 1;
        }
        m_bStepBack = false;
        m_bStepForward = false;
        m_currentUs = entry.stampUs;
        m_stepPos = entry.offset;
        positionAt(entry.offset);
        return 0;
    }

    // No index: jump into the frame data in proportion to the time, then walk the key frames.
    const std::uint64_t dataBytes = m_dataEnd - m_dataBegin;
    std::uint64_t target = m_dataBegin;
    if (end > begin) {
        const Wide scaled =
                static_cast<Wide>(spanUs(begin, stampUs)) * dataBytes / spanUs(begin, end);
        target += static_cast<std::uint64_t>(scaled);
    }
    std::optional<KeyChunk> key = scanKeyForward(target);
    if (!key) {
        key = scanBackward(target, true);
    }
    if (!key) {
        return 1; // no key frame anywhere: the position stays
    }
    // On to the last key frame at or before the time, or back to it along the back-distances.
    while (key->stampUs < stampUs) {
        const std::optional<KeyChunk> next =
                scanKeyForward(key->position + kVideoHeaderBytes + key->payloadBytes);
        if (!next || next->stampUs > stampUs) {
            break;
        }
        key = next;
    }
    while (key->stampUs > stampUs && key->backDistance != 0 &&
           key->backDistance <= key->position - m_dataBegin) {
        const std::optional<KeyChunk> previous = keyAt(key->position - key->backDistance);
        if (!previous) {
            break;
        }
        key = previous;
    }
    m_bStepBack = false;
    m_bStepForward = false;
    m_currentUs = key->stampUs;
    m_stepPos = key->position;
    positionAt(key->position);
    return 0;
}

int CFileH264::BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)side;
    CAutoLock lock(&m_lock);
    if (!m_file.isOpen() || frame == nullptr || m_bStepBack) {
        return 1;
    }
    std::optional<KeyChunk> key;
    std::size_t entry = m_stepIndex;
    if (indexUsable()) {
        if (!m_bStepForward) {
            entry = nearestEntry(m_currentUs);
        } else if (m_stepIndex + 1 < m_index.size()) {
            entry = m_stepIndex + 1;
        } else {
            return 1;
        }
        key = keyAt(m_index[entry].offset);
    } else if (!m_bStepForward) {
        key = scanKeyForward(m_stepPos);
    } else {
        key = scanKeyForward(m_stepKey.position + kVideoHeaderBytes + m_stepKey.payloadBytes);
    }
    if (!key || !deliverKey(*key, frame)) {
        return 1;
    }
    m_stepIndex = entry;
    m_stepKey = *key;
    m_bStepForward = true;
    return 0;
}

int CFileH264::ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)side;
    CAutoLock lock(&m_lock);
    m_bStepForward = false;
    if (!m_file.isOpen() || frame == nullptr) {
        return 1;
    }
    std::optional<KeyChunk> key;
    std::size_t entry = m_stepIndex;
    if (indexUsable()) {
        if (!m_bStepBack) {
            entry = nearestEntry(m_currentUs);
        } else if (m_stepIndex > 0) {
            entry = m_stepIndex - 1;
        } else {
            return 1;
        }
        key = keyAt(m_index[entry].offset);
    } else if (!m_bStepBack) {
        key = scanKeyForward(m_stepPos);
        if (!key) {
            key = scanBackward(m_stepPos, true);
        }
    } else {
        const std::uint32_t back = m_stepKey.backDistance;
        if (back == 0 || back > m_stepKey.position - m_dataBegin) {
            return 1;
        }
        key = keyAt(m_stepKey.position - back);
    }
    if (!key || !deliverKey(*key, frame)) {
        return 1;
    }
    m_stepIndex = entry;
    m_stepKey = *key;
    m_bStepBack = true;
    return 0;
}
