/*
 * Reads a recording file by byte position: open checks the header's codec text, info tag and
 * length, reads the summary, repairs it from the index when it looks unwritten, and loads every
 * index entry. After a successful open, peek and peekAt parse a frame header, take reads the
 * payload after it, and skip moves past it. seekFirstKey and seekTime move m_position and
 * m_currentIndex to a key frame whose index entry points at a matching frame header. open must
 * succeed first; close resets the index, summary and position that the other methods read.
 */
#include "MdvStream.h"

#include "ByteCursor.h"
#include "ReadOnlyFile.h"
#include "runtime_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tsr::nyssa {

namespace {

// The index is read in blocks of this many entries while the summary is repaired.
constexpr std::size_t kRepairBlockEntries = 2048;
// Key frames of one channel looked at for one that its entry rightly points at: an index that
// names none of them rightly is no guide.
constexpr int kKeyProbes = 64;
// Frames read at most in place of a key frame's entry that points elsewhere: some seconds of
// eight channels' pictures, sound and side data.
constexpr std::size_t kKeyWalkFrames = 16384;

// Loops because pwrite may write only part of the range, retrying on EINTR; any other error or a
// write of zero bytes returns false instead of looping forever.
bool writeAt(int fd, std::uint64_t offset, const std::uint8_t *data, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
                ::pwrite(fd, data + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the low count bytes least significant first: value 0x01020304 with count 4 gives 04 03 02
// 01.
void putLe(std::uint8_t *out, std::uint64_t value, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xff);
    }
}

// One index entry in file order; parseEntry consumes these 24 bytes plus 8 unread ones, 32 in all.
struct RawEntry {
    std::uint8_t tag[4];
    std::uint32_t channel;
    std::uint64_t stampUs;
    std::uint32_t offset;
    std::uint32_t magic;
};

RawEntry parseEntry(ByteCursor &c)
{
    RawEntry e{};
    c.copy(e.tag, sizeof e.tag);
    e.channel = c.u32le();
    e.stampUs = c.u64le();
    e.offset = c.u32le();
    e.magic = c.u32le();
    c.skip(8);
    return e;
}

} // namespace

// Any four bytes that match none of the four tags are Invalid, which peekAt reports as a bad frame
// and repairSummary takes as the index's end.
FrameTag frameTag(const std::uint8_t *four)
{
    if (std::memcmp(four, kTagKey, 4) == 0) {
        return FrameTag::Key;
    }
    if (std::memcmp(four, kTagVideo, 4) == 0) {
        return FrameTag::Video;
    }
    if (std::memcmp(four, kTagAudio, 4) == 0) {
        return FrameTag::Audio;
    }
    if (std::memcmp(four, kTagSide, 4) == 0) {
        return FrameTag::Side;
    }
    return FrameTag::Invalid;
}

MdvStream::~MdvStream()
{
    close();
}

// Read-write comes first so that repairSummary can write a rebuilt summary back. Every failure
// closes again, leaving m_fd at -1 and the index empty.
bool MdvStream::open(const char *path)
{
    close();
    bool writable = true;
    m_fd = openRegularFile(path, O_RDWR, &m_sizeBytes);
    if (m_fd < 0) {
        // A card mounted read-only, or a file without write permission, still plays.
        writable = false;
        m_fd = openRegularFile(path, O_RDONLY, &m_sizeBytes);
    }
    if (m_fd < 0) {
        return false;
    }

    // Codec text, info tag, info length and summary are taken in one read of the file's start.
    std::uint8_t head[kInfoOffset + kInfoLength];
    if (readFileAt(m_fd, 0, head, sizeof head) != sizeof head) {
        close();
        return false;
    }
    ByteCursor c(head, sizeof head);
    // Only the first kCodecCompareBytes of the codec text must match, and the stored summary
    // length must equal kInfoLength exactly.
    if (std::memcmp(c.bytes(kCodecTextBytes).data(), kCodecText, kCodecCompareBytes) != 0 ||
        std::memcmp(c.bytes(4).data(), kInfoTag, 4) != 0 || c.u32le() != kInfoLength) {
        close();
        return false;
    }
    m_info.dwDuration = c.u32le();
    m_info.dwIndexCount = c.u32le();
    c.copy(m_info.recorder1, sizeof m_info.recorder1);
    m_info.dwWritePos = c.u32le();
    m_info.llBegin = c.u64le();
    m_info.llEnd = c.u64le();
    m_info.llLastUpdate = c.u64le();
    c.copy(m_info.recorder2, sizeof m_info.recorder2);
    if (!c.ok()) {
        close();
        return false;
    }
    // Repair must come before readIndex, because readIndex trusts dwIndexCount for how many
    // entries to read.
    if (m_info.dwDuration == 0 || m_info.dwIndexCount == 0 || m_info.llBegin == m_info.llEnd) {
        repairSummary(writable);
    }
    if (!readIndex()) {
        close();
        return false;
    }
    m_position = kFrameOffset;
    m_currentIndex = 0;
    return true;
}

void MdvStream::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_index.clear();
    m_info = MDV_INFO{};
    m_position = kFrameOffset;
}

// A recorder that loses power leaves the summary unwritten; the index still tells how far the
// recording got.
void MdvStream::repairSummary(bool writable)
{
    std::vector<std::uint8_t> block(kRepairBlockEntries * kIndexEntryBytes);
    std::uint8_t first[kIndexEntryBytes];
    if (readFileAt(m_fd, kIndexOffset, first, sizeof first) != sizeof first) {
        return;
    }
    ByteCursor fc(first, sizeof first);
    const RawEntry head = parseEntry(fc);
    if (frameTag(head.tag) == FrameTag::Invalid) {
        return; // no index to rebuild the summary from
    }
    MDV_INFO &info = m_info;
    info.llBegin = info.llEnd = info.llLastUpdate = head.stampUs / 1000000u;
    info.dwIndexCount = 1;
    std::uint64_t offset = kIndexOffset + kIndexEntryBytes;
    bool walking = true;
    // kRepairWalkBytes caps the bytes walked, so an index that never ends cannot stall the open.
    while (walking && offset - kIndexOffset < kRepairWalkBytes) {
        const std::size_t got = readFileAt(m_fd, offset, block.data(), block.size());
        ByteCursor c(block.data(), got);
        if (c.remaining() < kIndexEntryBytes) {
            break;
        }
        while (c.remaining() >= kIndexEntryBytes && offset - kIndexOffset < kRepairWalkBytes) {
            const RawEntry e = parseEntry(c);
            // Every real entry carries the first entry's magic, so a different magic marks where
            // the index stops.
            if (e.magic != head.magic) {
                DebugPrint("first idx magic= 0x%x, last idx magic = 0x%x", head.magic, e.magic);
                walking = false;
                break;
            }
            // Zero-filled room after the last entry shares a zero magic with nothing real.
            if (frameTag(e.tag) == FrameTag::Invalid) {
                walking = false;
                break;
            }
            ++info.dwIndexCount;
            // Each accepted entry pushes the end forward in whole seconds: begin 100 s and an
            // entry stamped 160,500,000 us give llEnd 160 and dwDuration 60.
            info.dwWritePos = e.offset;
            info.llEnd = info.llLastUpdate = e.stampUs / 1000000u;
            info.dwDuration = static_cast<std::uint32_t>(info.llEnd - info.llBegin);
            offset += kIndexEntryBytes;
        }
        // A short read means the file ended inside this block, so no further block is read.
        if (got < block.size()) {
            break;
        }
    }
    // On a read-only file the rebuilt summary lives only in m_info.
    if (!writable) {
        return;
    }
    // Each run is written at its field's offset, so MDV_INFO must match the file layout, with
    // dwIndexCount right after dwDuration and llEnd, llLastUpdate right after llBegin.
    std::uint8_t counts[8];
    putLe(counts, info.dwDuration, 4);
    putLe(counts + 4, info.dwIndexCount, 4);
    std::uint8_t writePos[4];
    putLe(writePos, info.dwWritePos, 4);
    std::uint8_t times[24];
    putLe(times, info.llBegin, 8);
    putLe(times + 8, info.llEnd, 8);
    putLe(times + 16, info.llLastUpdate, 8);
    if (!writeAt(m_fd, kInfoOffset + offsetof(MDV_INFO, dwDuration), counts, sizeof counts) ||
        !writeAt(m_fd, kInfoOffset + offsetof(MDV_INFO, dwWritePos), writePos, sizeof writePos) ||
        !writeAt(m_fd, kInfoOffset + offsetof(MDV_INFO, llBegin), times, sizeof times)) {
        // A failed write is only logged; the repaired values in m_info are still used for this
        // open.
        DebugPrint("summary repair not written back");
    }
}

// Entries are stored in file order with tag, channel, stamp and offset; the magic is dropped.
bool MdvStream::readIndex()
{
    const std::uint32_t count = m_info.dwIndexCount;
    // The index cannot reach into the frames, nor past the end of the file: a count the file
    // does not hold is refused before anything is taken for it.
    const std::uint64_t indexRoom = m_sizeBytes > kIndexOffset ? m_sizeBytes - kIndexOffset : 0;
    // Both limits are checked before any allocation: if the file has room for 100 entries after
    // kIndexOffset, a count of 101 is refused.
    if (count > kMaxIndexEntries || count > indexRoom / kIndexEntryBytes) {
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kIndexEntryBytes);
    if (readFileAt(m_fd, kIndexOffset, bytes.data(), bytes.size()) != bytes.size()) {
        return false;
    }
    ByteCursor c(bytes.data(), bytes.size());
    m_index.resize(count);
    for (IndexEntry &entry : m_index) {
        const RawEntry e = parseEntry(c);
        entry.tag = frameTag(e.tag);
        entry.channel = e.channel;
        entry.stampUs = e.stampUs;
        entry.offset = e.offset;
    }
    // False when the cursor ran short of bytes while parsing.
    return c.ok();
}

ReadStatus MdvStream::peek(FrameHead *head) const
{
    return peekAt(m_position, head);
}

// Returns End when the stream is closed, the offset lies past the file, or the header cannot be
// read whole.
ReadStatus MdvStream::peekAt(std::uint64_t offset, FrameHead *head) const
{
    std::uint8_t bytes[kFrameHeaderBytes];
    if (m_fd < 0 || offset > m_sizeBytes ||
        readFileAt(m_fd, offset, bytes, sizeof bytes) != sizeof bytes) {
        return ReadStatus::End;
    }
    ByteCursor c(bytes, sizeof bytes);
    head->tag = frameTag(c.bytes(4).data());
    head->channel = c.u32le();
    head->stampUs = c.u64le();
    c.skip(4);
    head->length = c.u32le();
    // An unknown tag is reported as Invalid before its length is checked.
    if (head->tag == FrameTag::Invalid) {
        DebugPrint("invalid frame type");
        return ReadStatus::Invalid;
    }
    // A frame cut off by the end of the file is the end of the recording.
    if (head->length > m_sizeBytes - offset - kFrameHeaderBytes) {
        return ReadStatus::End;
    }
    return ReadStatus::Ok;
}

// Expects head to have been peeked at m_position, since the payload is read from just after that
// header.
ReadStatus MdvStream::take(const FrameHead &head, std::uint8_t *buffer, std::size_t capacity)
{
    if (head.length > kBigFrameBytes) {
        DebugPrint("frame is too big, frm.len= %d", static_cast<int>(head.length));
    }
    // An oversized frame is skipped so that reading can go on; a short read leaves the position
    // where it was.
    if (head.length > capacity) {
        skip(head);
        return ReadStatus::TooLarge;
    }
    if (readFileAt(m_fd, m_position + kFrameHeaderBytes, buffer, head.length) != head.length) {
        return ReadStatus::End;
    }
    skip(head);
    return ReadStatus::Ok;
}

// Does not check bounds; a position past the file makes the next peek report End.
void MdvStream::skip(const FrameHead &head)
{
    m_position += kFrameHeaderBytes + static_cast<std::uint64_t>(head.length);
}

// An entry holds when the header at its offset reads Ok and its tag and channel match; the stamp
// is not compared.
bool MdvStream::holdsEntry(std::size_t entry) const
{
    if (entry >= m_index.size()) {
        return false;
    }
    const IndexEntry &e = m_index[entry];
    if (e.offset < kFrameOffset) {
        return false;
    }
    FrameHead head;
    return peekAt(e.offset, &head) == ReadStatus::Ok && head.tag == e.tag &&
           head.channel == e.channel;
}

// The first key entry of the channel in index order is the start, whatever its stamp.
bool MdvStream::seekFirstKey(std::uint32_t channel)
{
    std::size_t first = m_index.size();
    for (std::size_t i = 0; i < m_index.size(); ++i) {
        if (m_index[i].tag == FrameTag::Key && m_index[i].channel == channel) {
            first = i;
            break;
        }
    }
    if (first == m_index.size()) {
        return false;
    }
    if (holdsEntry(first)) {
        m_position = m_index[first].offset;
        m_currentIndex = first;
        return true;
    }
    // An entry that points elsewhere is left out, not the channel's start: the frames are read
    // from the last entry before it that points rightly (else from the first frame) to the
    // channel's first key frame.
    std::uint64_t from = kFrameOffset;
    int probes = 0;
    // probes counts every entry looked at on the way back, and the forward search below goes on
    // from that count, so it gets only what remains of 2 * kKeyProbes.
    for (std::size_t i = first; i-- > 0 && probes < kKeyProbes; ++probes) {
        if (holdsEntry(i)) {
            from = m_index[i].offset;
            break;
        }
    }
    FrameHead head;
    // The frame walk finds the key frame itself, but m_currentIndex is still set to the first key
    // entry, so line restarts begin from there.
    for (std::size_t walked = 0; walked < kKeyWalkFrames && peekAt(from, &head) == ReadStatus::Ok;
         ++walked) {
        if (head.tag == FrameTag::Key && head.channel == channel) {
            m_position = from;
            m_currentIndex = first;
            return true;
        }
        from += kFrameHeaderBytes + std::uint64_t{head.length};
    }
    // Nothing readable there: the channel's next key frame that its entry points at will do.
    for (std::size_t i = first + 1; i < m_index.size() && probes < 2 * kKeyProbes; ++i) {
        if (m_index[i].tag == FrameTag::Key && m_index[i].channel == channel) {
            ++probes;
            if (holdsEntry(i)) {
                m_position = m_index[i].offset;
                m_currentIndex = i;
                return true;
            }
        }
    }
    return false;
}

// entryUs must be ascending and the same size as the index, as PlaceIndex builds it, for the
// binary search to be valid.
bool MdvStream::seekTime(std::uint32_t channel, std::int64_t stampUs,
                         const std::vector<std::int64_t> &entryUs)
{
    if (m_index.empty() || entryUs.size() != m_index.size()) {
        DebugPrint("s->cur_idx < 0");
        return false;
    }
    std::size_t low = 0;
    std::size_t high = m_index.size();
    std::size_t probe = 0;
    // Stops at an equal time, or else leaves probe at the last midpoint: with entryUs {0, 40, 80,
    // 120} and stampUs 90, probe moves to 2 and then 3, and the loop ends.
    while (low < high) {
        probe = low + (high - low) / 2;
        const std::int64_t t = entryUs[probe];
        if (t == stampUs) {
            break;
        }
        if (t < stampUs) {
            low = probe + 1;
        } else {
            high = probe;
        }
    }
    int probes = 0;
    // The walk back starts at probe itself because the search may stop one entry past the target;
    // in the example above, entry 3 (120) is passed over and entry 2 (80) is used if it is a key
    // frame that holds.
    for (std::size_t i = probe + 1; i-- > 0 && probes < kKeyProbes;) {
        const IndexEntry &e = m_index[i];
        if (e.tag == FrameTag::Key && e.channel == channel && entryUs[i] <= stampUs) {
            ++probes;
            if (holdsEntry(i)) {
                m_position = e.offset;
                m_currentIndex = i;
                return true;
            }
        }
    }
    DebugPrint("s->cur_idx < 0");
    return false;
}

} // namespace tsr::nyssa
