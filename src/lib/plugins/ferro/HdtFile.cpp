#include "HdtFile.h"

#include "ByteCursor.h"
#include "ReadOnlyFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace tsr::ferro {

namespace {

constexpr std::uint32_t kMsPerDay = 24u * 3600u * 1000u;
// How far the header's start and an index entry's second may lie from the frames' own stamps
// (a recorder stamps its first frame right at the start).
constexpr std::uint32_t kStampSlackMs = 2000;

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
                 peek.header.timeMs < kMsPerDay &&
                 static_cast<std::uint64_t>(peek.header.length) <= file.size() - after;
    return peek;
}

bool isKeyFrame(const FrameHeader &header)
{
    return header.type == kFrameTypeVideo && header.flags % 10 == kPictureKey;
}

std::uint32_t distanceMs(std::uint32_t a, std::uint32_t b)
{
    return a > b ? a - b : b - a;
}

// The header's start and index agree with the frames: the first frame is stamped at the start,
// and the last index entry leads to a key frame stamped at its second.
bool headerAgreesWithFrames(const ReadOnlyFile &file, const HeaderInfo &info,
                            const std::vector<IndexEntry> &index)
{
    const FramePeek first = peekFrame(file, kHeaderBytes);
    if (!first.whole) {
        return true; // no frame to say otherwise
    }
    if (info.startMs >= kMsPerDay || index.empty() ||
        distanceMs(first.header.timeMs, info.startMs) > kStampSlackMs) {
        return false;
    }
    const IndexEntry &last = index.back();
    const FramePeek indexed = peekFrame(file, last.offset);
    const std::uint64_t due = std::uint64_t{info.startMs} + std::uint64_t{last.seconds} * 1000u;
    return indexed.whole && isKeyFrame(indexed.header) && due < kMsPerDay &&
           distanceMs(indexed.header.timeMs, static_cast<std::uint32_t>(due)) <= kStampSlackMs;
}

// The start and the index as the frames show them: the first frame's stamp, and the first key
// frame of every second after it, up to the last whole frame. Answers the second of the last
// whole picture: the recording lasts that long, though it may have no key frame there.
std::uint32_t indexFromFrames(const ReadOnlyFile &file, HeaderInfo *info,
                              std::vector<IndexEntry> *index)
{
    index->clear();
    std::uint64_t offset = kHeaderBytes;
    bool started = false;
    std::uint32_t lastSecond = 0;
    for (;;) {
        const FramePeek peek = peekFrame(file, offset);
        if (!peek.whole) {
            break;
        }
        if (!started) {
            info->startMs = peek.header.timeMs;
            started = true;
        }
        if (peek.header.type == kFrameTypeVideo && peek.header.timeMs >= info->startMs) {
            const std::uint32_t second = (peek.header.timeMs - info->startMs) / 1000;
            lastSecond = std::max(lastSecond, second);
            if (isKeyFrame(peek.header) && offset <= UINT32_MAX && index->size() < kIndexEntries &&
                (index->empty() || second > index->back().seconds)) {
                index->push_back({static_cast<std::uint32_t>(offset), second});
            }
        }
        offset += kFrameHeaderBytes + static_cast<std::uint64_t>(peek.header.length);
    }
    return lastSecond;
}

} // namespace

HdtFile::~HdtFile()
{
    close();
}

std::uint32_t HdtFile::open(const char *path)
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
    // The header's own duration is written when the recorder starts the file; the index tells
    // how far it really got.
    info.durationSeconds = index.empty() ? 0 : index.back().seconds;
    // A header the frames contradict (damaged, left unfinished, or a file cut short) would place
    // the recording hours away or give it a length it does not have: the frames tell the start,
    // the index and the length then.
    if (!headerAgreesWithFrames(m_file, info, index)) {
        info.durationSeconds = indexFromFrames(m_file, &info, &index);
    }

    m_position = kHeaderBytes;
    m_info = info;
    m_index = std::move(index);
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

std::uint32_t HdtFile::seekSecond(std::uint64_t seconds)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_file.isOpen()) {
        return kErrInvalidArgument;
    }
    for (const IndexEntry &entry : m_index) {
        if (entry.seconds >= seconds) {
            m_position = entry.offset;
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
    m_index.clear();
    m_frameBuffer.reset();
    m_info = HeaderInfo{};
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
