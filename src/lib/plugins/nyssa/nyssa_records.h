// The layout of the multi-channel ".264" / ".mdv" recordings: a 16-byte codec text, the tagged
// information block, a frame index at 4096 and the frames from 0x401000. Integers are
// little-endian; the structs below document the byte layout and are filled field by field from
// a tsr::ByteCursor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsr::nyssa {

inline constexpr std::size_t kCodecTextBytes = 16;
inline constexpr char kCodecText[] = "h264/g711"; // the first nine characters are compared
inline constexpr std::size_t kCodecCompareBytes = 9;
inline constexpr char kInfoTag[] = "f..f";
inline constexpr std::uint32_t kInfoLength = 172;
inline constexpr std::uint64_t kInfoOffset = 24;
inline constexpr std::uint64_t kIndexOffset = 4096;
inline constexpr std::uint64_t kFrameOffset = 0x401000;
inline constexpr std::size_t kIndexEntryBytes = 32;
// The index fills the fixed area between its start and the frames.
inline constexpr std::size_t kMaxIndexEntries = (kFrameOffset - kIndexOffset) / kIndexEntryBytes;
// The summary repair looks at most this far into the index.
inline constexpr std::uint64_t kRepairWalkBytes = 0x3fffff;
inline constexpr std::size_t kFrameHeaderBytes = 24;
// Payloads above this are unusual for the recorders and noted in the debug output.
inline constexpr std::uint32_t kBigFrameBytes = 0x1ffff;
inline constexpr std::size_t kFrameBufferBytes = 512000;

// Frame tags.
inline constexpr char kTagKey[] = "i..i";
inline constexpr char kTagVideo[] = "p..p";
inline constexpr char kTagAudio[] = "a..a";
inline constexpr char kTagSide[] = "b..b";

enum class FrameTag { Key, Video, Audio, Side, Invalid };

// The tag of four bytes as read from the file.
FrameTag frameTag(const std::uint8_t *four);

#pragma pack(push, 1)

// The information block at file offset 24 (after the tag "f..f" and its length 172). Only the
// fields named here are used; the rest is the recorder's own.
struct MDV_INFO {
    std::uint32_t dwDuration;   // seconds
    std::uint32_t dwIndexCount; // entries in the frame index
    std::uint8_t recorder1[52];
    std::uint32_t dwWritePos; // file offset after the last frame
    std::uint64_t llBegin;    // seconds since 1970, the recorder's wall clock
    std::uint64_t llEnd;
    std::uint64_t llLastUpdate; // time of the last index update
    std::uint8_t recorder2[84];
};

static_assert(sizeof(MDV_INFO) == kInfoLength);
static_assert(offsetof(MDV_INFO, dwDuration) == 0);
static_assert(offsetof(MDV_INFO, dwIndexCount) == 4);
static_assert(offsetof(MDV_INFO, dwWritePos) == 60);
static_assert(offsetof(MDV_INFO, llBegin) == 64);
static_assert(offsetof(MDV_INFO, llEnd) == 72);
static_assert(offsetof(MDV_INFO, llLastUpdate) == 80);

// One entry of the frame index.
struct MDV_INDEX {
    std::uint8_t tag[4];
    std::uint32_t dwChannel;
    std::uint64_t llTimeStamp; // microseconds since 1970
    std::uint32_t dwOffset;    // file offset of the frame header
    std::uint32_t dwMagic;     // the same in every entry of one index
    std::uint8_t reserved[8];
};

static_assert(sizeof(MDV_INDEX) == kIndexEntryBytes);
static_assert(offsetof(MDV_INDEX, dwChannel) == 4);
static_assert(offsetof(MDV_INDEX, llTimeStamp) == 8);
static_assert(offsetof(MDV_INDEX, dwOffset) == 16);
static_assert(offsetof(MDV_INDEX, dwMagic) == 20);

// The header before every frame's payload.
struct MDV_FRAME_HEADER {
    std::uint8_t tag[4];
    std::uint32_t dwChannel;
    std::uint64_t llTimeStamp; // microseconds since 1970
    std::uint32_t reserved;
    std::uint32_t dwLength; // payload bytes
};

static_assert(sizeof(MDV_FRAME_HEADER) == kFrameHeaderBytes);
static_assert(offsetof(MDV_FRAME_HEADER, dwChannel) == 4);
static_assert(offsetof(MDV_FRAME_HEADER, llTimeStamp) == 8);
static_assert(offsetof(MDV_FRAME_HEADER, dwLength) == 20);

// The record a side-data payload ("b..b") points at: the flags word, the record's offset r from
// the payload start, and at r this record. An acceleration sample reads the first six bytes of
// the same place instead (x, y, z as uint16; z is delivered negated).
struct MDV_GPS_RECORD {
    char cStatus;           // 'A' valid fix
    std::int8_t cSpeedUnit; // 2 = mph, else km/h
    std::uint16_t wSpeed;   // x 100
    std::int8_t cLatDegrees;
    std::int8_t cLatMinutes;
    std::uint8_t cLonDegrees; // up to 180: unsigned, the sign comes from cEastWest
    std::int8_t cLonMinutes;
    std::int32_t nLatSeconds; // seconds x 10,000,000
    std::int32_t nLonSeconds;
    std::uint16_t wCourse;
    char cNorthSouth;
    char cEastWest;
};

static_assert(sizeof(MDV_GPS_RECORD) == 20);
static_assert(offsetof(MDV_GPS_RECORD, wSpeed) == 2);
static_assert(offsetof(MDV_GPS_RECORD, cLatDegrees) == 4);
static_assert(offsetof(MDV_GPS_RECORD, nLatSeconds) == 8);
static_assert(offsetof(MDV_GPS_RECORD, nLonSeconds) == 12);
static_assert(offsetof(MDV_GPS_RECORD, wCourse) == 16);
static_assert(offsetof(MDV_GPS_RECORD, cNorthSouth) == 18);
static_assert(offsetof(MDV_GPS_RECORD, cEastWest) == 19);

#pragma pack(pop)

inline constexpr std::size_t kSideFlagsBytes = 4;
inline constexpr std::size_t kAccelSampleBytes = 6;
inline constexpr std::uint16_t kSideFlagGps = 0x0001;
inline constexpr std::uint16_t kSideFlagAccel = 0x0002;

} // namespace tsr::nyssa
