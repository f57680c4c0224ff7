// A recording opened for reading at explicit offsets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsr::brisca {

class RecordingFile {
public:
    RecordingFile() = default;
    ~RecordingFile();
    RecordingFile(const RecordingFile &) = delete;
    RecordingFile &operator=(const RecordingFile &) = delete;

    // Opens a regular file; false when it cannot be opened or is not a regular file.
    bool open(const char *path);
    void close();

    bool isOpen() const { return m_fd >= 0; }

    // The size when the file was opened.
    std::uint64_t size() const { return m_sizeBytes; }

    // Reads up to count bytes at offset; answers the bytes read, fewer only at the end of the
    // file or on a read error.
    std::size_t readAt(std::uint64_t offset, void *out, std::size_t count) const;

private:
    int m_fd = -1;
    std::uint64_t m_sizeBytes = 0;
};

} // namespace tsr::brisca
