// An open file descriptor's owner, and reading a whole file from one: for code that opens a
// file itself (with flags of its own) and reads it as ReadUserFile does.
#pragma once

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace winport {

// Owns an open file descriptor (or -1) and closes it when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}

    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads exactly size bytes into out: false when the file ends early or cannot be read (a file
// cut while being read is not the file).
inline bool readWhole(int fd, char *out, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace winport
