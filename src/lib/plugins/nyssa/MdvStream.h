// The stream of a ".264" / ".mdv" recording: the checked header, the information block and the
// frame index in memory, and a read position that walks the frames one by one.
#pragma once

#include "nyssa_records.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tsr::nyssa {

struct IndexEntry {
    FrameTag tag = FrameTag::Invalid;
    std::uint32_t channel = 0;
    std::uint64_t stampUs = 0;
    std::uint32_t offset = 0; // file offset of the frame header
};

struct FrameHead {
    FrameTag tag = FrameTag::Invalid;
    std::uint32_t channel = 0;
    std::uint64_t stampUs = 0;
    std::uint32_t length = 0;
};

enum class ReadStatus {
    Ok,
    End,      // the end of the file, a frame cut short, or a read error
    Invalid,  // a frame tag that is none of the four
    TooLarge, // the payload does not fit the caller's buffer (the frame was passed over)
};

// Not thread-safe: the reader that owns it serialises the calls.
class MdvStream {
public:
    MdvStream() = default;
    ~MdvStream();
    MdvStream(const MdvStream &) = delete;
    MdvStream &operator=(const MdvStream &) = delete;

    // Opens the file, checks the codec text and the information tag and length, repairs the
    // summary of a file whose recorder stopped before writing it (written back when the file
    // can be written, else used only here), reads the information block and the index. The
    // position is the first frame. False (nothing open) on any failure.
    bool open(const char *path);
    void close();

    bool isOpen() const { return m_fd >= 0; }

    const MDV_INFO &info() const { return m_info; }

    const std::vector<IndexEntry> &index() const { return m_index; }

    std::uint64_t position() const { return m_position; }

    std::uint64_t sizeBytes() const { return m_sizeBytes; }

    void setPosition(std::uint64_t offset) { m_position = offset; }

    // The header of the frame at the position; the position does not move.
    ReadStatus peek(FrameHead *head) const;
    // The header of the frame at a file offset.
    ReadStatus peekAt(std::uint64_t offset, FrameHead *head) const;
    // Reads the payload of the peeked frame into buffer and moves past the frame.
    ReadStatus take(const FrameHead &head, std::uint8_t *buffer, std::size_t capacity);
    // Moves past the peeked frame.
    void skip(const FrameHead &head);

    // Whether the entry points at a frame of its own tag and channel inside the file (its
    // stamp may differ: times are mended elsewhere). The position does not move.
    bool holdsEntry(std::size_t entry) const;

    // Positions at the channel's first key frame. Where the index's entry for it points
    // elsewhere, the frames are read for it from the last entry before it that points rightly
    // (else the channel's next key frame whose entry points rightly is taken). False (position
    // unchanged) when none is found.
    bool seekFirstKey(std::uint32_t channel);
    // Positions at the channel's key frame for the time, on the times entryUs gives each entry
    // (one per entry): a binary search of the index by time gives an entry, from which the walk
    // towards the start takes the first key frame of the channel not after the time whose frame
    // is there. False (position unchanged) when there is none.
    bool seekTime(std::uint32_t channel, std::int64_t stampUs,
                  const std::vector<std::int64_t> &entryUs);

    // The index entry of the last positioning by seekFirstKey or seekTime.
    std::size_t currentIndex() const { return m_currentIndex; }

private:
    void repairSummary(bool writable);
    bool readIndex();

    int m_fd = -1;
    std::uint64_t m_sizeBytes = 0;
    std::uint64_t m_position = kFrameOffset;
    std::size_t m_currentIndex = 0;
    MDV_INFO m_info{};
    std::vector<IndexEntry> m_index;
};

} // namespace tsr::nyssa
