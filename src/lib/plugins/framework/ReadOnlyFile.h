// Files of recordings opened by their name: only regular files, read at explicit offsets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsr {

// Opens path with access (O_RDONLY or O_RDWR) when it names a regular file. Answers the
// descriptor (close-on-exec, blocking reads) and its size in *sizeBytes (may be null), or -1
// with errno set: ENOENT when nothing has the name, EINVAL when the name is not a regular file.
// A FIFO or device named like a recording is refused without blocking the open.
int openRegularFile(const char *path, int access, std::uint64_t *sizeBytes = nullptr);

// Reads up to count bytes at offset from the descriptor; answers the bytes read, fewer only at
// the end of the file or on a read error (an interrupted read is repeated).
std::size_t readFileAt(int fd, std::uint64_t offset, void *out, std::size_t count);

// A recording opened for reading at explicit offsets. The reads do not move a shared position,
// so const readers may share one object.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    // Opens a regular file; false when it cannot be opened or is not a regular file.
    bool open(const char *path);
    void close();

    bool isOpen() const { return m_fd >= 0; }

    // The size when the file was opened.
    std::uint64_t size() const { return m_sizeBytes; }

    // Reads up to count bytes at offset; answers the bytes read, fewer only at the end of the
    // file or on a read error.
    std::size_t readAt(std::uint64_t offset, void *out, std::size_t count) const;

    // True when all count bytes at offset were read.
    bool readExact(std::uint64_t offset, void *out, std::size_t count) const
    {
        return readAt(offset, out, count) == count;
    }

private:
    int m_fd = -1;
    std::uint64_t m_sizeBytes = 0;
};

} // namespace tsr
