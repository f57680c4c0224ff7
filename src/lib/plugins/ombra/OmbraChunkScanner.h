// Reads the frame chunks of a recording one after another, finding each chunk by its id
// ("0", a stream digit, then "dc"/"db", "wb" or "tx") rather than trusting sizes to chain them.
// That way junk, pad bytes and lists before the frames are passed over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tsr {
class ReadOnlyFile;
} // namespace tsr

namespace tsr::ombra {

enum class ChunkKind { Video = 1, Audio = 2, SideData = 3 };

struct ScannedChunk {
    ChunkKind kind = ChunkKind::Video;
    int stream = 0; // the stream digit's value ('0' is 0, any other byte its value minus '0')
    std::size_t sizeBytes = 0;
};

enum class ScanResult {
    Chunk,    // a chunk was copied out
    End,      // no further whole chunk before the end of the data list
    TooLarge, // the chunk does not fit the caller's buffer
};

class OmbraChunkScanner {
public:
    // Scans file from start; never reads at or beyond end. The file must outlive the scanner.
    void open(const ReadOnlyFile *file, std::uint64_t start, std::uint64_t end);
    void close();

    bool isOpen() const { return m_file != nullptr; }

    // The next scan starts at offset (a chunk header named by the index).
    void reposition(std::uint64_t offset);

    // Finds the next chunk and copies its payload to out (capacity bytes).
    ScanResult next(std::uint8_t *out, std::size_t capacity, ScannedChunk *chunk);

private:
    // The next byte, or -1 at the end of the data list.
    int nextByte();
    bool copyPayload(std::uint8_t *out, std::size_t size);

    const ReadOnlyFile *m_file = nullptr;
    std::uint64_t m_end = 0;
    std::array<std::uint8_t, 2048> m_buffer{};
    std::uint64_t m_bufferOffset = 0; // file offset of m_buffer[0]
    std::size_t m_bufferBytes = 0;
    std::size_t m_bufferPos = 0;
};

} // namespace tsr::ombra
