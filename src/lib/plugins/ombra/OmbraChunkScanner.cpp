/*
 * Finds frame chunks in a byte range of a read-only file through a 2048-byte window and copies
 * each matched payload to the caller. open clamps the range end to the file size; nextByte refills
 * the window when it runs out; copyPayload takes the buffered bytes first, reads the rest straight
 * from the file, then moves the window past the payload. next drives a small state machine over
 * the bytes, and reposition can jump to a header offset between scans.
 */
#include "OmbraChunkScanner.h"

#include "ReadOnlyFile.h"

#include <algorithm>
#include <cstring>

namespace tsr::ombra {

void OmbraChunkScanner::open(const ReadOnlyFile *file, std::uint64_t start, std::uint64_t end)
{
    m_file = file;
    // A null file gets an end of 0, so the first nextByte returns -1.
    m_end = file != nullptr ? std::min(end, file->size()) : 0;
    reposition(start);
}

void OmbraChunkScanner::close()
{
    m_file = nullptr;
    m_end = 0;
    reposition(0);
}

void OmbraChunkScanner::reposition(std::uint64_t offset)
{
    m_bufferOffset = offset;
    // An empty window makes the next nextByte read from offset, since the next unread offset is
    // m_bufferOffset plus zero.
    m_bufferBytes = 0;
    m_bufferPos = 0;
}

int OmbraChunkScanner::nextByte()
{
    if (m_bufferPos == m_bufferBytes) {
        const std::uint64_t next = m_bufferOffset + m_bufferBytes;
        if (m_file == nullptr || next >= m_end) {
            return -1;
        }
        const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_buffer.size(), m_end - next));
        const std::size_t got = m_file->readAt(next, m_buffer.data(), want);
        m_bufferOffset = next;
        m_bufferBytes = got;
        m_bufferPos = 0;
        // A zero-byte read ends the scan and leaves the window empty at next.
        if (got == 0) {
            return -1;
        }
    }
    return m_buffer[m_bufferPos++];
}

bool OmbraChunkScanner::copyPayload(std::uint8_t *out, std::size_t size)
{
    const std::size_t buffered = std::min(size, m_bufferBytes - m_bufferPos);
    std::memcpy(out, m_buffer.data() + m_bufferPos, buffered);
    m_bufferPos += buffered;
    const std::size_t rest = size - buffered;
    if (rest == 0) {
        return true;
    }
    const std::uint64_t next = m_bufferOffset + m_bufferBytes;
    // The test subtracts rather than adding rest to next, so a huge size cannot overflow.
    if (m_file == nullptr || next > m_end || m_end - next < rest) {
        return false; // the chunk runs past the data list
    }
    if (m_file->readAt(next, out + buffered, rest) != rest) {
        return false;
    }
    // The buffer is used up; the next scan reads on after the payload.
    m_bufferOffset = next + rest;
    m_bufferBytes = 0;
    m_bufferPos = 0;
    return true;
}

ScanResult OmbraChunkScanner::next(std::uint8_t *out, std::size_t capacity, ScannedChunk *chunk)
{
    // States of the id match: looking for "0", then the stream digit, then the type letters.
    enum class State { Start, Digit, Type, Second };
    State state = State::Start;
    int digit = 0;
    int previous = -1;
    int letter = 0;
    for (;;) {
        const int b = nextByte();
        if (b < 0) {
            return ScanResult::End;
        }
        switch (state) {
        case State::Start:
            if (b == '0') {
                state = State::Digit;
            }
            break;
        case State::Digit:
            digit = b;
            state = State::Type;
            break;
        // Trace "001dc": '0' leads to Digit, '0' sets digit and Type, '1' follows a zero so it
        // replaces digit, then 'd' and 'c' match stream 1.
        case State::Type:
            if (b == 'd' || b == 'w' || b == 't') {
                letter = b;
                state = State::Second;
            } else if (digit == '0' && b == '0') {
                // Stream 0: further zeros before the type letters are passed over.
            } else if (previous == '0') {
                digit = b; // the zero just before may begin the real id
            } else {
                // On a mismatch a '0' may still open a new id.
                state = b == '0' ? State::Digit : State::Start;
            }
            break;
        case State::Second: {
            const bool match = (letter == 'd' && (b == 'c' || b == 'b')) ||
                               (letter == 'w' && b == 'b') || (letter == 't' && b == 'x');
            if (!match) {
                state = b == '0' ? State::Digit : State::Start;
                break;
            }
            std::uint32_t size = 0;
            // The size is little-endian: bytes 10 00 00 00 give 16.
            for (int i = 0; i < 4; ++i) {
                const int s = nextByte();
                if (s < 0) {
                    return ScanResult::End;
                }
                size |= static_cast<std::uint32_t>(s) << (8 * i);
            }
            // The payload stays unread, so a later call scans on from its first byte.
            if (size > capacity) {
                return ScanResult::TooLarge;
            }
            if (!copyPayload(out, size)) {
                return ScanResult::End;
            }
            chunk->kind = letter == 'd'   ? ChunkKind::Video
                          : letter == 'w' ? ChunkKind::Audio
                                          : ChunkKind::SideData;
            chunk->stream = digit == '0' ? 0 : digit - '0';
            chunk->sizeBytes = size;
            return ScanResult::Chunk;
        }
        }
        // The Type state checks this to tell whether the previous byte was a zero.
        previous = b;
    }
}

} // namespace tsr::ombra
