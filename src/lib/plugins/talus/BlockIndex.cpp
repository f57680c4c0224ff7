#include "BlockIndex.h"

#include "CLogWriter.h"
#include "folder_listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr::talus {

namespace {

// Reads up to limit bytes of a regular file; false when it cannot be read.
bool readRegularFile(const std::string &path, std::size_t limit, std::vector<std::uint8_t> *out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }

    struct stat info {};

    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return false;
    }
    const std::size_t size =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), limit);
    std::vector<std::uint8_t> bytes(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.data() + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
    *out = std::move(bytes);
    return true;
}

} // namespace

bool BlockIndex::load(const std::string &folder)
{
    for (const char *name : kBlockIndexNames) {
        std::vector<FolderEntry> entries;
        if (!listFolder(folder + name, &entries)) {
            return false;
        }
        for (const FolderEntry &entry : entries) {
            std::vector<std::uint8_t> bytes;
            if (!entry.isFolder &&
                readRegularFile(folder + entry.name, kMaxBlockIndexBytes, &bytes)) {
                m_bytes = std::move(bytes);
                return true;
            }
        }
    }
    return false;
}

void BlockIndex::clear()
{
    m_bytes.clear();
    m_bytes.shrink_to_fit();
}

std::optional<HeaderFields> BlockIndex::record(int fileNumber) const
{
    if (fileNumber < 0) {
        return std::nullopt;
    }
    const std::size_t offset = kHeaderBytes + static_cast<std::size_t>(fileNumber) * kHeaderBytes;
    if (offset > m_bytes.size() || m_bytes.size() - offset < kHeaderBytes) {
        return std::nullopt;
    }
    return parseHeader(m_bytes.data() + offset, kHeaderBytes);
}

std::optional<HeaderFields> BlockIndex::validRecord(int fileNumber) const
{
    std::optional<HeaderFields> fields = record(fileNumber);
    if (!fields || fields->raw.valid != kValidMark ||
        fields->raw.startSeconds >= fields->raw.endSeconds) {
        return std::nullopt;
    }
    return fields;
}

} // namespace tsr::talus
