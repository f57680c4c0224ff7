#include "HdtFile.h"

#include "ByteCursor.h"
#include "ReadOnlyFile.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace tsr::ferro {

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
