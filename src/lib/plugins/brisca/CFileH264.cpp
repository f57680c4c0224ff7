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
constexpr std::int64_t kSecondUs = 1'000'000;
// The distance of two key frames where an index tells none.
constexpr std::int64_t kDefaultKeyDistanceUs = 1'000'000;
// How many chunks on a read looks for the next picture's (or sound block's) own stamp.
constexpr int kLookaheadChunks = 32;
// How many index entries on either side a seek looks at to place one written out of turn.
constexpr int kSeekHops = 4;
// The most key frames a file without an index is indexed by (hours of pictures).
constexpr std::size_t kMaxChainedKeys = 16384;
// How far into the frame data the first key frame is looked for.
constexpr std::uint64_t kHeadScanBytes = 8ULL << 20;
// How far behind the last key frame its pictures are looked for (a long group of pictures).
constexpr std::uint64_t kTailScanBytes = 32ULL << 20;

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

    m_index.clear();
    m_indexTrusted = false;
    m_chain.clear();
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
    if (m_index.empty() && !videoAtDataBegin()) {
        // Without an index the recording tells its begin by the picture it starts with.
        GetLogWriter()->WriteLog(2, "%s: no video frame at %llu", path,
                                 static_cast<unsigned long long>(m_dataBegin));
        return 1;
    }
    if (!readHead()) {
        GetLogWriter()->WriteLog(2, "%s: no key frame from %llu on", path,
                                 static_cast<unsigned long long>(m_dataBegin));
        return 1;
    }
    findTimeWindow(path);
    checkIndexInside();
    if (!indexUsable()) {
        chainKeyFrames();
    }
    placeKeyTimes(&m_index);
    placeKeyTimes(&m_chain);
    if (!findEnd()) {
        GetLogWriter()->WriteLog(2, "%s: no last frame", path);
        return 1;
    }
    fillFileInfo(path);

    copyFixed(m_terminalInfo.szTerminalId, m_header.recorderId);
    copyFixed(m_terminalInfo.szTerminalText, m_header.recorderText);
    copyFixed(m_terminalInfo.szVehicle, m_header.vehicle);
    copyFixed(m_terminalInfo.szDriver, m_header.driver);

    fillAudio();
    m_pictureLine.setPeriod(m_pictureUs);
    m_pictureLine.setSpan(m_fileInfo.llBegin, m_lastPictureUs);
    m_soundLine.setPeriod(m_soundUs);
    m_soundLine.setSpan(m_fileInfo.llBegin, m_fileInfo.llEnd);
    startAtKey(m_firstKeyPos, m_fileInfo.llBegin);
    return 0;
}

namespace {

// One frame's time from a stream's first stamps: the middle of their steps forward of at most
// a second; fallback where they tell none.
std::int64_t typicalStep(const std::vector<std::int64_t> &stamps, std::int64_t fallback)
{
    std::vector<std::int64_t> steps;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        if (stamps[i] > stamps[i - 1] && spanUs(stamps[i - 1], stamps[i]) <= kLongestPictureUs) {
            steps.push_back(static_cast<std::int64_t>(spanUs(stamps[i - 1], stamps[i])));
        }
    }
    if (steps.empty()) {
        return fallback;
    }
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                     steps.end());
    return steps[steps.size() / 2];
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return a + b;
}

} // namespace

template <typename Visit>
void CFileH264::walkChunks(std::uint64_t position, std::uint64_t maxBytes, Visit visit)
{
    std::uint64_t cur = std::max(position, m_dataBegin);
    const std::uint64_t stop =
            m_dataEnd - cur > maxBytes ? cur + maxBytes : m_dataEnd; // scan no further
    while (cur < stop && m_dataEnd - cur >= kTagBytes) {
        const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kScanBytes, m_dataEnd - cur));
        const std::size_t got = m_file.readAt(cur, m_scan.data(), want);
        if (got < kTagBytes) {
            return;
        }
        const bool shortRead = got < want;
        std::uint64_t next = cur + (got - (kTagBytes - 1)); // a tag may start in the last bytes
        std::size_t i = 0;
        while (i + kTagBytes <= got) {
            const std::uint64_t at = cur + i;
            if (at >= stop) {
                return;
            }
            const std::optional<ChunkType> type = chunkTypeOfTag(m_scan.data() + i);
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
            if (got - i < headerBytes) {
                next = at; // read again with the header at the start
                break;
            }
            const std::optional<ChunkHeader> h = parseChunkHeader(m_scan.data() + i, headerBytes);
            if (!h || !visit(FoundChunk{at, *h})) {
                return;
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
            return; // the file ended early; nothing more to find
        }
        cur = next;
    }
}

bool CFileH264::videoAtDataBegin()
{
    std::uint8_t bytes[kVideoHeaderBytes];
    if (m_dataEnd - m_dataBegin < kVideoHeaderBytes ||
        m_file.readAt(m_dataBegin, bytes, kVideoHeaderBytes) != kVideoHeaderBytes) {
        return false;
    }
    const std::optional<ChunkHeader> first = parseChunkHeader(bytes, kVideoHeaderBytes);
    return first && isVideo(first->type);
}

bool CFileH264::readHead()
{
    // Recorders begin a file with a key frame; one that begins inside a group of pictures holds
    // pictures that cannot be shown before its first key frame, and they are not read.
    m_headPictures.clear();
    std::vector<std::int64_t> sound;
    bool found = false;
    walkChunks(m_dataBegin, kHeadScanBytes, [&](const FoundChunk &c) {
        if (!found) {
            if (c.header.type != ChunkType::Key) {
                return true;
            }
            found = true;
            m_firstKeyPos = c.position;
        }
        if (isVideo(c.header.type)) {
            m_headPictures.push_back(c.header.stampUs);
        } else if (c.header.type != ChunkType::SideData && sound.size() < tsr::kFirstTimesWeighed) {
            sound.push_back(c.header.stampUs);
        }
        return m_headPictures.size() < tsr::kFirstTimesWeighed;
    });
    if (!found) {
        return false;
    }
    m_pictureUs = typicalStep(m_headPictures, kDefaultPictureUs);
    m_soundUs = typicalStep(sound, m_pictureUs);
    return true;
}

void CFileH264::findTimeWindow(const char *path)
{
    // The first picture as its successors place it, the index's first entries, the name's start
    // and the header's start are held against each other.
    tsr::RecordingTimes times;
    if (const std::optional<std::int64_t> first =
                tsr::firstPictureTime(m_headPictures, m_pictureUs)) {
        times.start(tsr::TimeSource::Picture, *first);
        times.firstPictureUs = *first;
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
    // The pictures are the truth: where they carry a time, the recording begins with its first
    // key frame; else where its other times agree.
    const std::optional<tsr::BelievedTimes> believed = tsr::believeTimes(times);
    m_fileInfo.llBegin = believed ? believed->beginUs : 0;
}

void CFileH264::readIndex()
{
    m_index.clear();
    m_indexTrusted = false;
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
}

void CFileH264::chainKeyFrames()
{
    // Each key frame tells the distance back to the one before it: read from the last to the
    // first, they index the file as the recorder's own index would.
    const std::optional<KeyChunk> last = scanBackward(m_dataEnd, true);
    if (!last) {
        return;
    }
    std::vector<IndexEntry> chain;
    KeyChunk key = *last;
    while (chain.size() < kMaxChainedKeys) {
        chain.push_back({key.position, key.stampUs});
        if (key.position == m_firstKeyPos) {
            std::reverse(chain.begin(), chain.end());
            m_chain = std::move(chain);
            return;
        }
        if (key.position < m_firstKeyPos || key.backDistance == 0 ||
            key.backDistance > key.position - m_firstKeyPos) {
            return; // a broken chain: the file is read without an index
        }
        const std::optional<KeyChunk> previous = keyAt(key.position - key.backDistance);
        if (!previous) {
            return;
        }
        key = *previous;
    }
}

void CFileH264::checkIndexInside()
{
    // Seeks bisect the index and steps walk it, so it must point at chunk headers inside the
    // frame data.
    m_indexTrusted = !m_index.empty();
    for (std::size_t i = 0; i < m_index.size() && m_indexTrusted; ++i) {
        const IndexEntry &e = m_index[i];
        if (e.offset < m_dataBegin || e.offset >= m_dataEnd ||
            m_dataEnd - e.offset < kVideoHeaderBytes) {
            GetLogWriter()->WriteLog(2,
                                     "%s: index entry %zu (offset %llu) outside the frame data, "
                                     "index not trusted",
                                     m_szName, i, static_cast<unsigned long long>(e.offset));
            m_indexTrusted = false;
        }
    }
}

void CFileH264::placeKeyTimes(std::vector<IndexEntry> *keys)
{
    if (keys->empty()) {
        return;
    }
    // The key frames' times go on one steady line, as the pictures' do: a damaged one is placed
    // a key frame's distance after the one before it.
    std::vector<std::int64_t> stamps;
    stamps.reserve(keys->size());
    for (const IndexEntry &e : *keys) {
        stamps.push_back(e.stampUs);
    }
    const std::int64_t keyDistance = typicalStep(stamps, kDefaultKeyDistanceUs);
    tsr::TimeLine line(keyDistance);
    line.continueAfter(saturatingAdd(
            tsr::firstPictureTime(stamps, keyDistance).value_or(stamps.front()), -keyDistance));
    std::uint64_t mended = 0;
    for (std::size_t i = 0; i < keys->size(); ++i) {
        const std::optional<std::int64_t> following =
                i + 1 < keys->size() ? std::optional<std::int64_t>(stamps[i + 1]) : std::nullopt;
        (*keys)[i].stampUs = line.next(stamps[i], following);
        mended += line.lastMended() ? 1 : 0;
    }
    // The index's clock may be another than the pictures' (a recorder clock set an hour off):
    // the first key frame's entry tells by how much.
    std::int64_t shiftUs = 0;
    if (keys->front().offset == m_firstKeyPos) {
        shiftUs = static_cast<std::int64_t>(spanUs(keys->front().stampUs, m_fileInfo.llBegin));
        for (IndexEntry &e : *keys) {
            e.stampUs = saturatingAdd(e.stampUs, shiftUs);
        }
    }
    if (mended != 0 || shiftUs != 0) {
        GetLogWriter()->WriteLog(2, "%s: %llu key frame times placed anew, moved by %lld us",
                                 m_szName, static_cast<unsigned long long>(mended),
                                 static_cast<long long>(shiftUs));
    }
}

bool CFileH264::findEnd()
{
    const std::int64_t begin = m_fileInfo.llBegin;
    // The last key frame, found from the end of the file; its time from the index, else from
    // the pictures after it.
    const std::optional<KeyChunk> last = scanBackward(m_dataEnd, true);
    if (!last) {
        return false;
    }
    std::vector<std::int64_t> tail;
    walkChunks(last->position, kTailScanBytes, [&](const FoundChunk &c) {
        if (isVideo(c.header.type)) {
            tail.push_back(c.header.stampUs);
        }
        return true;
    });
    std::optional<std::int64_t> anchorUs = indexTimeAt(last->position);
    if (last->position <= m_firstKeyPos) {
        anchorUs = begin;
    } else if (!anchorUs) {
        // Not in the index: the pictures after it place it, within a day of the begin.
        anchorUs = tsr::firstPictureTime(tail, m_pictureUs, begin,
                                         saturatingAdd(begin, tsr::kLongestRecordingUs));
    }
    const std::int64_t lastKeyUs = std::max(anchorUs.value_or(begin), begin);
    // The pictures after it on one steady line: a damaged time never stretches the recording.
    tsr::TimeLine line(m_pictureUs);
    line.setSpan(begin, std::nullopt);
    line.continueAfter(lastKeyUs);
    m_lastPictureUs = lastKeyUs;
    for (std::size_t i = 1; i < tail.size(); ++i) {
        const std::optional<std::int64_t> following =
                i + 1 < tail.size() ? std::optional<std::int64_t>(tail[i + 1]) : std::nullopt;
        m_lastPictureUs = line.next(tail[i], following);
    }
    m_lastPictureUs =
            std::min(m_lastPictureUs, saturatingAdd(begin, tsr::kLongestRecordingUs - m_pictureUs));
    // The recording lasts to the end of its last picture.
    m_fileInfo.llEnd = saturatingAdd(m_lastPictureUs, m_pictureUs);
    return true;
}

std::int64_t CFileH264::keyTime(const KeyChunk &key) const
{
    const std::int64_t begin = m_fileInfo.llBegin;
    if (key.position <= m_firstKeyPos) {
        return begin;
    }
    if (const std::optional<std::size_t> entry = entryAt(key.position)) {
        return entryTime(*entry, key);
    }
    if (const std::optional<std::int64_t> chained = indexTimeAt(key.position)) {
        return std::clamp(*chained, begin, std::max(m_lastPictureUs, begin));
    }
    const std::int64_t last = std::max(m_lastPictureUs, begin);
    if (key.stampUs >= begin && key.stampUs <= last) {
        return key.stampUs;
    }
    // A damaged stamp: as far into the recording as the key frame lies in its frame data.
    const std::uint64_t bytes = m_dataEnd - m_firstKeyPos;
    const std::uint64_t into = std::min(key.position - m_firstKeyPos, bytes);
    return begin + static_cast<std::int64_t>(static_cast<Wide>(spanUs(begin, last)) * into /
                                             std::max<std::uint64_t>(bytes, 1));
}

std::optional<std::size_t> CFileH264::entryAt(std::uint64_t position) const
{
    if (!indexUsable()) {
        return std::nullopt;
    }
    // Recorders write the index in file order.
    const auto at =
            std::lower_bound(m_index.begin(), m_index.end(), position,
                             [](const IndexEntry &e, std::uint64_t p) { return e.offset < p; });
    if (at != m_index.end() && at->offset == position) {
        return static_cast<std::size_t>(at - m_index.begin());
    }
    return std::nullopt;
}

std::optional<std::int64_t> CFileH264::indexTimeAt(std::uint64_t position) const
{
    if (const std::optional<std::size_t> entry = entryAt(position)) {
        return m_index[*entry].stampUs;
    }
    const auto at =
            std::lower_bound(m_chain.begin(), m_chain.end(), position,
                             [](const IndexEntry &e, std::uint64_t p) { return e.offset < p; });
    if (at != m_chain.end() && at->offset == position) {
        return at->stampUs;
    }
    return std::nullopt;
}

std::int64_t CFileH264::entryTime(std::size_t entry, const KeyChunk &key) const
{
    // The key frame's own stamp is believed where it lies between its neighbours' entries (an
    // entry written out of turn); else the entry's place on the index's line.
    const std::int64_t low = entry > 0 ? m_index[entry - 1].stampUs : m_fileInfo.llBegin;
    const std::int64_t high =
            entry + 1 < m_index.size() ? m_index[entry + 1].stampUs : m_lastPictureUs;
    std::int64_t timeUs = m_index[entry].stampUs;
    if (entry > 0 && key.stampUs >= low && key.stampUs <= high) {
        timeUs = key.stampUs;
    }
    return std::clamp(timeUs, m_fileInfo.llBegin, std::max(m_lastPictureUs, m_fileInfo.llBegin));
}

std::optional<std::int64_t> CFileH264::nextStampAfter(std::uint64_t position, bool video)
{
    // A few chunks on: the sound blocks and side data between two pictures.
    for (int hop = 0; hop < kLookaheadChunks; ++hop) {
        if (position >= m_dataEnd || m_dataEnd - position < kTagBytes) {
            return std::nullopt;
        }
        std::uint8_t bytes[kVideoHeaderBytes];
        const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(kVideoHeaderBytes, m_dataEnd - position));
        std::size_t got = 0;
        if (position >= m_blockFilePos && position - m_blockFilePos < m_blockFill) {
            const std::size_t from = static_cast<std::size_t>(position - m_blockFilePos);
            got = std::min(want, m_blockFill - from);
            std::memcpy(bytes, m_block.data() + from, got);
        }
        if (got < want) {
            got = m_file.readAt(position, bytes, want);
        }
        const std::optional<ChunkHeader> h = parseChunkHeader(bytes, got);
        if (!h || !chunkFits(position, chunkHeaderBytes(h->type), h->payloadBytes)) {
            return std::nullopt;
        }
        if (h->type != ChunkType::SideData && isVideo(h->type) == video) {
            return h->stampUs;
        }
        position += chunkHeaderBytes(h->type) + h->payloadBytes;
    }
    return std::nullopt;
}

void CFileH264::startAtKey(std::uint64_t position, std::int64_t timeUs)
{
    positionAt(position);
    m_pendingKeyUs = timeUs;
    m_currentUs = timeUs;
    m_stepPos = position;
    m_pictureLine.restart(timeUs);
    m_soundLine.restart(); // a sound block may start a little before its picture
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
    // The header's start is believed where it agrees with the pictures' begin, else the name's;
    // where neither does (a start written late, a recorder clock set hours off), the recording
    // is listed where its pictures are.
    // Both count whole seconds: one agrees where it names the second the pictures begin in.
    const std::int64_t begin = m_fileInfo.llBegin;
    const auto sameSecond = [begin](std::int64_t us) {
        return us <= begin && begin - us < kSecondUs;
    };
    const bool headerAgrees = header && sameSecond(*header);
    const bool nameAgrees = name && sameSecond(*name);
    if (m_header.hour > 23 && named) {
        // Some recorders leave the clock unset in the header; the name carries the start.
        start = fromName;
    } else if (m_header.hour > 23) {
        start.wHour = 0;
    } else if (!headerAgrees) {
        start = nameAgrees ? fromName : tsr::calendarTime(begin);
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
    startAtKey(m_firstKeyPos, m_fileInfo.llBegin);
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
    // Every picture and sound block is handed out, in file order, on its stream's line of time:
    // a damaged stamp is replaced by the time its neighbours give.
    const std::uint64_t position = m_blockFilePos + m_blockRead;
    const std::uint64_t behind = position + chunkHeaderBytes(chunk.type) + chunk.payloadBytes;
    std::int64_t timeUs = 0;
    if (isVideo(chunk.type)) {
        if (m_pendingKeyUs && chunk.type == ChunkType::Key) {
            timeUs = *m_pendingKeyUs;
            m_pictureLine.continueAfter(timeUs);
        } else {
            timeUs = m_pictureLine.next(chunk.stampUs, nextStampAfter(behind, true));
        }
        m_pendingKeyUs.reset();
        timeUs = std::clamp(timeUs, m_fileInfo.llBegin, m_lastPictureUs);
    } else {
        timeUs = m_soundLine.next(chunk.stampUs, nextStampAfter(behind, false));
        timeUs = std::clamp(timeUs, m_fileInfo.llBegin, std::int64_t{m_fileInfo.llEnd});
    }
    frame->llTimeStamp = timeUs;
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
    m_currentUs = timeUs;
    m_stepPos = position;
}

std::optional<CFileH264::KeyChunk> CFileH264::scanKeyForward(std::uint64_t position)
{
    std::optional<KeyChunk> key;
    walkChunks(position, std::numeric_limits<std::uint64_t>::max(), [&](const FoundChunk &c) {
        if (c.header.type != ChunkType::Key) {
            return true;
        }
        key = KeyChunk{c.position, c.header.payloadBytes, c.header.backDistance, c.header.stampUs};
        return false;
    });
    return key;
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

bool CFileH264::deliverKey(const KeyChunk &key, std::int64_t timeUs, QUILLON_FRAME *frame)
{
    if (m_file.readAt(key.position + kVideoHeaderBytes, m_block.data(), key.payloadBytes) !=
        key.payloadBytes) {
        return false;
    }
    // The block buffer now holds the key frame only; the next read starts at its header.
    startAtKey(key.position, timeUs);
    clearFrame(frame);
    frame->llTimeStamp = timeUs;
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
        std::size_t entry = entryAtOrBefore(stampUs);
        std::optional<KeyChunk> key = keyAt(m_index[entry].offset);
        if (!key) {
            return 1;
        }
        std::int64_t timeUs = entryTime(entry, *key);
        // An entry out of turn: the key frames' own times next to it decide.
        for (int hop = 0; hop < kSeekHops && timeUs > stampUs && entry > 0; ++hop) {
            const std::optional<KeyChunk> previous = keyAt(m_index[entry - 1].offset);
            if (!previous) {
                break;
            }
            --entry;
            key = previous;
            timeUs = entryTime(entry, *key);
        }
        for (int hop = 0; hop < kSeekHops && entry + 1 < m_index.size(); ++hop) {
            const std::optional<KeyChunk> next = keyAt(m_index[entry + 1].offset);
            if (!next || entryTime(entry + 1, *next) > stampUs) {
                break;
            }
            ++entry;
            key = next;
            timeUs = entryTime(entry, *key);
        }
        m_bStepBack = false;
        m_bStepForward = false;
        startAtKey(key->position, timeUs);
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
    while (keyTime(*key) < stampUs) {
        const std::optional<KeyChunk> next =
                scanKeyForward(key->position + kVideoHeaderBytes + key->payloadBytes);
        if (!next || keyTime(*next) > stampUs) {
            break;
        }
        key = next;
    }
    while (keyTime(*key) > stampUs && key->backDistance != 0 &&
           key->backDistance <= key->position - m_dataBegin) {
        const std::optional<KeyChunk> previous = keyAt(key->position - key->backDistance);
        if (!previous) {
            break;
        }
        key = previous;
    }
    m_bStepBack = false;
    m_bStepForward = false;
    startAtKey(key->position, keyTime(*key));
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
    if (!key || !deliverKey(*key, indexUsable() ? entryTime(entry, *key) : keyTime(*key), frame)) {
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
    if (!key || !deliverKey(*key, indexUsable() ? entryTime(entry, *key) : keyTime(*key), frame)) {
        return 1;
    }
    m_stepIndex = entry;
    m_stepKey = *key;
    m_bStepBack = true;
    return 0;
}
