#include "HdtFile.h"

#include "ByteCursor.h"
#include "ReadOnlyFile.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace tsr::ferro {

namespace {

// Opens a regular file for reading and writing as a stream.
std::uint32_t openStream(const char *path, std::FILE **out)
{
    const int fd = tsr::openRegularFile(path, O_RDWR);
    if (fd < 0) {
        return errno == ENOENT ? kErrNoFile : kErrCannotOpen;
    }
    std::FILE *file = ::fdopen(fd, "rb+");
    if (file == nullptr) {
        ::close(fd);
        return kErrCannotOpen;
    }
    *out = file;
    return 0;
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
    std::FILE *file = nullptr;
    if (const std::uint32_t error = openStream(path, &file); error != 0) {
        return error;
    }
    if (std::fread(header.get(), 1, kHeaderBytes, file) != kHeaderBytes) {
        std::fclose(file);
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

    std::lock_guard<std::mutex> guard(m_lock);
    m_file = file;
    m_info = info;
    m_index = std::move(index);
    m_frameBuffer = std::move(buffer);
    return 0;
}

std::uint32_t HdtFile::information(HeaderInfo *out) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_file == nullptr || out == nullptr) {
        return kErrInvalidArgument;
    }
    *out = m_info;
    return 0;
}

std::uint32_t HdtFile::readFrame(std::uint8_t *texts, FrameRead *out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_file == nullptr || !m_frameBuffer || texts == nullptr || out == nullptr) {
        return kErrInvalidArgument;
    }
    std::uint8_t headerBytes[kFrameHeaderBytes];
    if (std::fread(headerBytes, 1, sizeof headerBytes, m_file) != sizeof headerBytes) {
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

    if (std::fread(m_frameBuffer.get(), 1, payloadBytes, m_file) != payloadBytes) {
        return kErrShortFrame;
    }
    const std::size_t textsRead = static_cast<std::size_t>(textCount) * kTextRecordBytes;
    if (std::fread(texts, 1, textsRead, m_file) != textsRead) {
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
    if (m_file == nullptr) {
        return kErrInvalidArgument;
    }
    for (const IndexEntry &entry : m_index) {
        if (entry.seconds >= seconds) {
            if (::fseeko(m_file, static_cast<off_t>(entry.offset), SEEK_SET) != 0) {
                return kErrInvalidArgument;
            }
            return 0;
        }
    }
    return kErrInvalidArgument;
}

std::uint32_t HdtFile::seekFirstFrame()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_file == nullptr || ::fseeko(m_file, static_cast<off_t>(kHeaderBytes), SEEK_SET) != 0) {
        return kErrInvalidArgument;
    }
    return 0;
}

void HdtFile::close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_index.clear();
    m_frameBuffer.reset();
    m_info = HeaderInfo{};
}

bool HdtFile::isOpen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_file != nullptr;
}

std::size_t HdtFile::indexCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_index.size();
}

} // namespace tsr::ferro
