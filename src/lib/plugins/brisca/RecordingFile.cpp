/*
 * Wraps one read-only POSIX descriptor. open replaces any earlier file and records its size once.
 * readAt uses pread, so no file position is shared between calls. close or the destructor releases
 * the descriptor.
 */
#include "RecordingFile.h"

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr::brisca {

RecordingFile::~RecordingFile()
{
    close();
}

bool RecordingFile::open(const char *path)
{
    // Reopening releases the earlier descriptor first, so a failed open leaves the object closed.
    close();
    if (path == nullptr) {
        return false;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }

    struct stat info {};

    // Directories and devices are refused, and their descriptor is closed before returning.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_sizeBytes = static_cast<std::uint64_t>(info.st_size);
    return true;
}

void RecordingFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_sizeBytes = 0;
}

std::size_t RecordingFile::readAt(std::uint64_t offset, void *out, std::size_t count) const
{
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // Written as a subtraction, so offset + count cannot overflow off_t.
    if (m_fd < 0 || offset > kMaxOffset || count > kMaxOffset - offset) {
        return 0;
    }
    auto *bytes = static_cast<unsigned char *>(out);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
                ::pread(m_fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        // Interrupted reads retry. A return of 0 (end of file) or another error ends the loop with
        // the bytes read so far.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace tsr::brisca
