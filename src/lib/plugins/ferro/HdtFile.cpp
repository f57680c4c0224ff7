#include "HdtFile.h"

#include "ByteCursor.h"
#include "ReadOnlyFile.h"
#include "recording_times.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace tsr::ferro {

namespace {

__extension__ typedef __int128 Wide;

constexpr std::int64_t kUsPerMs = 1000;
constexpr std::int64_t kUsPerSecond = 1000000;
// The recorder's clock counts the milliseconds of one day.
constexpr std::int64_t kDayUs = 86'400LL * kUsPerSecond;
// How far an index entry's key picture may lie from its second since the start.
constexpr std::int64_t kEntrySlackUs = 2 * kUsPerSecond;
// How many frames the search for the first key picture, and the look for a stream's next
// stamp, read at most.
constexpr int kFramesToFirstKey = 1024;
constexpr int kFramesToNextStamp = 32;

struct FramePeek {
    FrameHeader header{};
    bool whole = false; // header sane and the frame inside the file
};

FramePeek peekFrame(const ReadOnlyFile &file, std::uint64_t offset)
{
    FramePeek peek;
    std::uint8_t bytes[kFrameHeaderBytes];
    if (offset > file.size() || file.readAt(offset, bytes, sizeof bytes) != sizeof bytes) {
        return peek;
    }
    ByteCursor c(bytes, sizeof bytes);
    peek.header.type = c.s32le();
    peek.header.length = c.s32le();
    peek.header.timeMs = c.u32le();
    peek.header.flags = c.s32le();
    const std::uint64_t after = offset + kFrameHeaderBytes;
    peek.whole = peek.header.length >= 0 &&
                 static_cast<std::size_t>(peek.header.length) <= kFrameBufferBytes &&
                 static_cast<std::uint64_t>(peek.header.length) <= file.size() - after;
    return peek;
}

std::uint64_t frameAfter(std::uint64_t offset, const FrameHeader &header)
{
    return offset + kFrameHeaderBytes + static_cast<std::uint64_t>(header.length);
}

bool isVideo(const FrameHeader &header)
{
    return header.type == kFrameTypeVideo;
}

bool isKeyFrame(const FrameHeader &header)
{
    return isVideo(header) && header.flags % 10 == kPictureKey;
}

std::int64_t stampUs(const FrameHeader &header)
{
    return static_cast<std::int64_t>(header.timeMs) * kUsPerMs;
}

// The first key picture and the stamps of the pictures from it on (up to kFirstTimesWeighed).
struct FirstPictures {
    std::uint64_t offset = 0;
    std::vector<std::int64_t> stampsUs;
};

std::optional<FirstPictures> firstPictures(const ReadOnlyFile &file)
{
    FirstPictures first;
    std::uint64_t offset = kHeaderBytes;
    for (int frames = 0; frames < kFramesToFirstKey; ++frames) {
        const FramePeek peek = peekFrame(file, offset);
        if (!peek.whole) {
            break;
        }
        if (first.stampsUs.empty() ? isKeyFrame(peek.header) : isVideo(peek.header)) {
            if (first.stampsUs.empty()) {
                first.offset = offset;
            }
            first.stampsUs.push_back(stampUs(peek.header));
            if (first.stampsUs.size() == kFirstTimesWeighed) {
                break;
            }
        }
        offset = frameAfter(offset, peek.header);
    }
    if (first.stampsUs.empty()) {
        return std::nullopt;
    }
    return first;
}

// The index entries that lead, in file order, to a key picture stamped at their second since
// the first picture (firstUs); the others are damaged and left out.
std::vector<SeekEntry> believedIndex(const ReadOnlyFile &file,
                                     const std::vector<IndexEntry> &entries, std::int64_t firstUs)
{
    std::vector<SeekEntry> kept;
    for (const IndexEntry &entry : entries) {
        if (entry.offset < kHeaderBytes || (!kept.empty() && entry.offset <= kept.back().offset)) {
            continue;
        }
        const FramePeek peek = peekFrame(file, entry.offset);
        if (!peek.whole || !isKeyFrame(peek.header)) {
            continue;
        }
        const Wide due = Wide{firstUs} + Wide{entry.seconds} * kUsPerSecond;
        const Wide off = Wide{stampUs(peek.header)} - due;
        if (off < -Wide{kEntrySlackUs} || off > Wide{kEntrySlackUs}) {
            continue;
        }
        if (stampUs(peek.header) >= kDayUs) {
            continue;
        }
        kept.push_back({entry.offset, entry.seconds, stampUs(peek.header)});
    }
    // An entry whose second lies past a later entry's agrees with a damaged picture only.
    std::vector<SeekEntry> ordered;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (ordered.empty() || it->seconds < ordered.back().seconds) {
            ordered.push_back(*it);
        }
    }
    return {ordered.rbegin(), ordered.rend()};
}

// Walks the frames from offset to the last whole one, placing the pictures on line; answers the
// time of the last picture, if any. With index, every key picture that starts a new second
// since firstUs gets an entry.
std::optional<std::int64_t> walkPictures(const ReadOnlyFile &file, std::uint64_t offset,
                                         TimeLine *line, std::int64_t firstUs,
                                         std::vector<SeekEntry> *index)
{
    std::optional<std::int64_t> last;
    // One picture is held back until the stamp after it is known.
    std::optional<FramePeek> held;
    std::uint64_t heldOffset = 0;
    const auto place = [&](std::optional<std::int64_t> nextUs) {
        const std::int64_t us = line->next(stampUs(held->header), nextUs);
        last = us;
        if (index != nullptr && isKeyFrame(held->header) && us >= firstUs &&
            heldOffset <= UINT32_MAX && index->size() < kIndexEntries) {
            const auto second = static_cast<std::uint32_t>(
                    std::min<std::int64_t>((us - firstUs) / kUsPerSecond, UINT32_MAX));
            if (index->empty() || second > index->back().seconds) {
                index->push_back({static_cast<std::uint32_t>(heldOffset), second, us});
            }
        }
    };
    for (;;) {
        const FramePeek peek = peekFrame(file, offset);
        if (!peek.whole) {
            break;
        }
        if (isVideo(peek.header)) {
            if (held) {
                place(stampUs(peek.header));
            }
            held = peek;
            heldOffset = offset;
        }
        offset = frameAfter(offset, peek.header);
    }
    if (held) {
        place(std::nullopt);
    }
    return last;
}

// Where the pictures lie, and the index believed (or made from the frames).
PictureSpan spanOfPictures(const ReadOnlyFile &file, HeaderInfo *info,
                           const std::vector<IndexEntry> &written, std::vector<SeekEntry> *index,
                           std::int64_t periodUs, std::uint64_t *firstKeyOffset)
{
    PictureSpan span;
    *firstKeyOffset = kHeaderBytes;
    const std::optional<FirstPictures> first = firstPictures(file);
    if (!first) {
        // Nothing to show: the header's start where it can be a time of day, no length.
        index->clear();
        span.firstUs = static_cast<std::int64_t>(info->startMs) * kUsPerMs;
        if (span.firstUs >= kDayUs) {
            span.firstUs = 0;
        }
        span.endUs = span.firstUs;
        return span;
    }
    span.pictures = true;
    *firstKeyOffset = first->offset;
    // The recorder's clock counts the milliseconds of one day: a stamp past it is damage.
    span.firstUs = firstPictureTime(first->stampsUs, periodUs, 0, kDayUs - 1)
                           .value_or(static_cast<std::int64_t>(info->startMs) * kUsPerMs);
    if (span.firstUs < 0 || span.firstUs >= kDayUs) {
        span.firstUs = 0;
    }

    TimeLine line(periodUs);
    std::optional<std::int64_t> last;
    *index = believedIndex(file, written, span.firstUs);
    // An index that leads where the pictures are tells how far they run: only the frames after
    // its last entry are read. One with an entry left out may lack many: it is made anew.
    if (!index->empty() && index->size() == written.size()) {
        // The frames after the last entry lie within a second or so of it.
        const SeekEntry &entry = index->back();
        const std::int64_t entryUs = span.firstUs + std::int64_t{entry.seconds} * kUsPerSecond;
        line.setSpan(span.firstUs, entryUs + kEntrySlackUs + kLongestStepUs);
        line.restart(entryUs - kEntrySlackUs);
        last = walkPictures(file, entry.offset, &line, span.firstUs, nullptr);
    } else {
        index->clear();
        line.setSpan(span.firstUs, std::nullopt);
        line.continueAfter(span.firstUs - periodUs);
        last = walkPictures(file, first->offset, &line, span.firstUs, index);
    }
    span.endUs = std::max(last.value_or(span.firstUs), span.firstUs) + periodUs;
    info->startMs = static_cast<std::uint32_t>(span.firstUs / kUsPerMs);
    info->durationSeconds = static_cast<std::uint32_t>((span.endUs - span.firstUs) / kUsPerSecond);
    return span;
}

} // namespace

HdtFile::~HdtFile()
{
    close();
}

std::uint32_t HdtFile::open(const char *path, std::int64_t periodUs)
{
    close();
    if (path == nullptr) {
        return kErrInvalidArgument;
    }
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kFrameBufferBytes]);
    std::unique_ptr<std::uint8_t[]> header(new (std::nothrow) std::uint8_t[kHeaderBytes]);
    if (!buffer || !header) {
        return kErrOutOfMemory;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_file.open(path)) {
        return errno == ENOENT ? kErrNoFile : kErrCannotOpen;
    }
    if (!m_file.readExact(0, header.get(), kHeaderBytes)) {
        m_file.close();
        return kErrNoFile;
    }

    ByteCursor c(header.get(), kHeaderBytes);
    HeaderInfo info{};
    c.copy(info.magic, sizeof info.magic);
    for (std::int32_t &parameter : info.parameters) {
        parameter = c.s32le();
    }
    info.durationSeconds = c.u32le();
    info.startMs = c.u32le();
    std::vector<IndexEntry> index;
    for (std::size_t i = 0; i < kIndexEntries; ++i) {
        IndexEntry entry{};
        entry.offset = c.u32le();
        entry.seconds = c.u32le();
        if (entry.offset == 0) {
            break;
        }
        index.push_back(entry);
    }
    // The header's own duration is written when the recorder starts the file, and its start and
    // index may be damaged: the pictures tell where the recording lies, and which entries lead
    // to them.
    std::vector<SeekEntry> seekIndex;
    const PictureSpan span = spanOfPictures(m_file, &info, index, &seekIndex,
                                            periodUs > 0 ? periodUs : 1, &m_firstKeyOffset);

    m_position = kHeaderBytes;
    m_info = info;
    m_span = span;
    m_index = std::move(seekIndex);
    m_frameBuffer = std::move(buffer);
    return 0;
}

std::uint32_t HdtFile::information(HeaderInfo *out) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_file.isOpen() || out == nullptr) {
        return kErrInvalidArgument;
    }
    *out = m_info;
    return 0;
}

PictureSpan HdtFile::span() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_span;
}

std::optional<std::uint32_t> HdtFile::stampAfterNext() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_file.isOpen()) {
        return std::nullopt;
    }
    const FramePeek next = peekFrame(m_file, m_position);
    if (!next.whole) {
        return std::nullopt;
    }
    std::uint64_t offset = frameAfter(m_position, next.header);
    for (int frames = 0; frames < kFramesToNextStamp; ++frames) {
        const FramePeek peek = peekFrame(m_file, offset);
        if (!peek.whole) {
            break;
        }
        if (isVideo(peek.header) == isVideo(next.header)) {
            return peek.header.timeMs;
        }
        offset = frameAfter(offset, peek.header);
    }
    return std::nullopt;
}

std::uint32_t HdtFile::readFrame(std::uint8_t *texts, FrameRead *out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_file.isOpen() || !m_frameBuffer || texts == nullptr || out == nullptr) {
        return kErrInvalidArgument;
    }
    std::uint8_t headerBytes[kFrameHeaderBytes];
    if (readOn(headerBytes, sizeof headerBytes) != sizeof headerBytes) {
        return kErrShortFrame;
    }
    ByteCursor c(headerBytes, sizeof headerBytes);
    FrameHeader header{};
    header.type = c.s32le();
    header.length = c.s32le();
    header.timeMs = c.u32le();
    header.flags = c.s32le();
    if (header.length < 0 || static_cast<std::size_t>(header.length) > kFrameBufferBytes) {
        return kErrFrameTooLong;
    }
    const std::size_t length = static_cast<std::size_t>(header.length);

    int textCount = 0;
    int pictureType = 0;
    if (header.type == kFrameTypeVideo) {
        textCount = header.flags / 10;
        pictureType = header.flags % 10;
        if (textCount < 0 || textCount > kMaxTextRecords) {
            textCount = 0;
        }
    }
    std::size_t payloadBytes = length;
    const std::size_t textBytes = static_cast<std::size_t>(textCount) * kTextRecordBytes;
    if (textBytes < length) {
        payloadBytes = length - textBytes;
    } else {
        // The texts cannot lie behind the payload inside this frame: reading them would take
        // bytes of the next frame and lose the frame boundaries. The frame is all payload.
        textCount = 0;
    }

    if (readOn(m_frameBuffer.get(), payloadBytes) != payloadBytes) {
        return kErrShortFrame;
    }
    const std::size_t textsRead = static_cast<std::size_t>(textCount) * kTextRecordBytes;
    if (readOn(texts, textsRead) != textsRead) {
        return kErrShortFrame;
    }
    out->timeMs = header.timeMs;
    out->payload = m_frameBuffer.get();
    out->payloadBytes = payloadBytes;
    out->frameType = header.type;
    out->pictureType = pictureType;
    out->textCount = textCount;
    return 0;
}

std::uint32_t HdtFile::seekSecond(std::uint64_t seconds, std::int64_t *pictureUs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_file.isOpen()) {
        return kErrInvalidArgument;
    }
    // Before the first entry left in the index (a damaged one was left out) lies the first key
    // picture.
    if (m_span.pictures && (m_index.empty() || seconds < m_index.front().seconds)) {
        m_position = m_firstKeyOffset;
        if (pictureUs != nullptr) {
            *pictureUs = m_span.firstUs;
        }
        return 0;
    }
    for (const SeekEntry &entry : m_index) {
        if (entry.seconds >= seconds) {
            m_position = entry.offset;
            if (pictureUs != nullptr) {
                *pictureUs = entry.pictureUs;
            }
            return 0;
        }
    }
    return kErrInvalidArgument;
}

std::uint32_t HdtFile::seekFirstFrame()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_file.isOpen()) {
        return kErrInvalidArgument;
    }
    m_position = kHeaderBytes;
    return 0;
}

void HdtFile::close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_file.close();
    m_position = 0;
    m_firstKeyOffset = kHeaderBytes;
    m_index.clear();
    m_frameBuffer.reset();
    m_info = HeaderInfo{};
    m_span = PictureSpan{};
}

bool HdtFile::isOpen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_file.isOpen();
}

std::size_t HdtFile::indexCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_index.size();
}

std::size_t HdtFile::readOn(void *out, std::size_t count)
{
    const std::size_t got = m_file.readAt(m_position, out, count);
    m_position += got;
    return got;
}

} // namespace tsr::ferro
