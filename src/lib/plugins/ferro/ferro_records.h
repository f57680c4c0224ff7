// Byte layouts of the ".hdt" recordings: a fixed header with the seek index, then frames, each
// a 16-byte frame header, its payload and, for video, up to sixteen 72-byte GPS texts. All
// numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsr::ferro {

// The header: magic, seven recorder parameters, duration, start, and the seek index.
inline constexpr std::size_t kHeaderInfoBytes = 40;
inline constexpr std::size_t kIndexEntries = 25000;
inline constexpr std::size_t kIndexEntryBytes = 8;
inline constexpr std::size_t kHeaderBytes = kHeaderInfoBytes + kIndexEntries * kIndexEntryBytes;
static_assert(kHeaderBytes == 200040);

inline constexpr std::size_t kRecorderParameters = 7;

// The first 40 bytes of the header, as the file library hands them out.
struct HeaderInfo {
    char magic[4];                                // "HDTF"; recorders are trusted, not checked
    std::int32_t parameters[kRecorderParameters]; // recorder settings the player does not use
    std::uint32_t durationSeconds;                // replaced at open (see HdtFile::open)
    std::uint32_t startMs;                        // milliseconds since midnight
};

static_assert(sizeof(HeaderInfo) == kHeaderInfoBytes);
static_assert(offsetof(HeaderInfo, magic) == 0);
static_assert(offsetof(HeaderInfo, parameters) == 4);
static_assert(offsetof(HeaderInfo, durationSeconds) == 32);
static_assert(offsetof(HeaderInfo, startMs) == 36);

// One seek index entry (offset 40 + 8 i). The first entry with offset 0 ends the index.
struct IndexEntry {
    std::uint32_t offset;  // file offset of a key frame's header
    std::uint32_t seconds; // seconds since the start of the recording
};

static_assert(sizeof(IndexEntry) == kIndexEntryBytes);
static_assert(offsetof(IndexEntry, offset) == 0);
static_assert(offsetof(IndexEntry, seconds) == 4);

// The header in front of every frame.
struct FrameHeader {
    std::int32_t type;    // 1 video, any other value audio
    std::int32_t length;  // payload plus text records
    std::uint32_t timeMs; // milliseconds since midnight
    // Video: flags / 10 text records, flags % 10 picture type (1 = key frame).
    std::int32_t flags;
};

inline constexpr std::size_t kFrameHeaderBytes = 16;
static_assert(sizeof(FrameHeader) == kFrameHeaderBytes);
static_assert(offsetof(FrameHeader, type) == 0);
static_assert(offsetof(FrameHeader, length) == 4);
static_assert(offsetof(FrameHeader, timeMs) == 8);
static_assert(offsetof(FrameHeader, flags) == 12);

inline constexpr std::int32_t kFrameTypeVideo = 1;
inline constexpr std::int32_t kPictureKey = 1;

// One GPS text: "A E:113.123456 N:22.543210 45.5 180", zero-terminated.
inline constexpr std::size_t kTextRecordBytes = 72;
// Recorders write at most 16 texts; a larger count in the flags means none.
inline constexpr int kMaxTextRecords = 16;

// The largest frame (payload and texts) the recorders write; the file library's frame buffer.
inline constexpr std::size_t kFrameBufferBytes = 0x80000;

} // namespace tsr::ferro
