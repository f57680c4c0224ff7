/*
 * Opens recordings by name as regular files and reads them at explicit offsets with pread.
 * openRegularFile opens without blocking, checks with fstat that the descriptor is a regular file
 * of non-negative size, then turns blocking back on. ReadOnlyFile::open keeps that descriptor and
 * the size seen at open, and readAt forwards to readFileAt, which loops until count bytes, the end
 * of the file or an error. close resets both fields, so one object can be opened again.
 */
#include "ReadOnlyFile.h"

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

namespace {

// Closes fd and answers -1 with errno set to error (close may change errno).
int refuse(int fd, int error)
{
    ::close(fd);
    errno = error;
    return -1;
}

} // namespace

int openRegularFile(const char *path, int access, std::uint64_t *sizeBytes)
{
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps a FIFO named like a recording from blocking the open; it is cleared again
    // before any read.
    const int fd = ::open(path, access | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }

    struct stat info {};

    if (::fstat(fd, &info) != 0) {
        // errno is read as the argument before refuse closes the descriptor, so the caller sees
        // fstat's error and not one left by close.
        return refuse(fd, errno);
    }
    // fstat judges the object actually opened through fd, so a folder, FIFO or device is refused
    // with EINVAL.
    if (!S_ISREG(info.st_mode) || info.st_size < 0) {
        return refuse(fd, EINVAL);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Clearing O_NONBLOCK makes later reads block as usual; if that fails the file is refused
    // rather than kept in non-blocking mode.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return refuse(fd, errno);
    }
    if (sizeBytes != nullptr) {
        *sizeBytes = static_cast<std::uint64_t>(info.st_size);
    }
    return fd;
}

std::size_t readFileAt(int fd, std::uint64_t offset, void *out, std::size_t count)
{
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // offset + count must stay within off_t so each pread offset is valid; e.g. a count of 10 at
    // kMaxOffset - 5 answers 0 bytes without reading.
    if (fd < 0 || offset > kMaxOffset || count > kMaxOffset - offset) {
        return 0;
    }
    auto *bytes = static_cast<unsigned char *>(out);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
                ::pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // got 0 is the end of the file, and any other error stops too; the caller finds a short
        // read by comparing the answer with count.
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

ReadOnlyFile::~ReadOnlyFile()
{
    close();
}

bool ReadOnlyFile::open(const char *path)
{
    // Closing first releases a file opened before; when the open fails the object stays closed
    // with size 0.
    close();
    std::uint64_t sizeBytes = 0;
    const int fd = openRegularFile(path, O_RDONLY, &sizeBytes);
    if (fd < 0) {
        return false;
    }
    m_fd = fd;
    m_sizeBytes = sizeBytes;
    return true;
}

void ReadOnlyFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_sizeBytes = 0;
}

std::size_t ReadOnlyFile::readAt(std::uint64_t offset, void *out, std::size_t count) const
{
    return readFileAt(m_fd, offset, out, count);
}

} // namespace tsr
