// Byte layouts of the recorders' ".grec" files: the 200-byte file header, the tagged chunks of
// the frame data, the optional key-frame index at the end and the three side-data payloads.
// All numbers are little-endian. Everything here parses bytes already read, through ByteCursor.
#pragma once

#include "side_data.h"
#include "winport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tsr::brisca {

inline constexpr std::uint32_t kHeaderMagic = 0x12345678;
inline constexpr std::size_t kHeaderBytes = 200;
// The first chunk lies this far behind the header's data start.
inline constexpr std::uint64_t kFirstChunkDistance = 512;

// Header field offsets.
inline constexpr std::size_t kHdrMagic = 0;
inline constexpr std::size_t kHdrRecorderId = 8;
inline constexpr std::size_t kHdrYear = 37; // year - 2000, then month, day, hour, minute, second
inline constexpr std::size_t kHdrIndexOffset = 68;
inline constexpr std::size_t kHdrDataStart = 72;
inline constexpr std::size_t kHdrDriver = 112;
inline constexpr std::size_t kHdrRecorderText = 132;
inline constexpr std::size_t kHdrVehicle = 152;
inline constexpr std::size_t kHdrDeviceType = 180;
inline constexpr std::size_t kHdrSideLayout = 184;
inline constexpr std::size_t kHdrAudioChannels = 188;
inline constexpr std::size_t kHdrAudioRate = 192;
inline constexpr std::size_t kHdrAudioBits = 196;
// Recorders keep at most 19 characters of each text.
inline constexpr std::size_t kHeaderTextChars = 19;
// Header side-data layout value of the record-type layout.
inline constexpr std::uint32_t kSideLayoutRecordType = 14;
static_assert(kHdrYear + 6 <= kHdrIndexOffset);
static_assert(kHdrRecorderId + kHeaderTextChars <= kHdrYear);
static_assert(kHdrDriver + kHeaderTextChars <= kHdrRecorderText);
static_assert(kHdrRecorderText + kHeaderTextChars <= kHdrVehicle);
static_assert(kHdrVehicle + kHeaderTextChars <= kHdrDeviceType);
static_assert(kHdrAudioBits + 4 == kHeaderBytes);

struct GrecHeader {
    std::uint32_t magic = 0;
    std::string recorderId;
    std::string recorderText;
    std::string vehicle;
    std::string driver;
    // As stored: year - 2000, month, day, hour (above 23: the start is in the name), minute,
    // second.
    std::uint8_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t indexOffset = 0; // 0 = no index
    std::uint32_t dataStart = 0;   // the first chunk is kFirstChunkDistance behind it
    std::uint32_t deviceType = 0;
    std::uint32_t sideLayout = 0;
    std::uint32_t audioChannels = 0;
    std::uint32_t audioRate = 0;
    std::uint32_t audioBits = 0;
};

// Reads the header from its kHeaderBytes bytes; nothing when fewer were given. The magic is not
// checked here.
std::optional<GrecHeader> parseHeader(const void *data, std::size_t size);

// Chunk types, by the three characters after the channel byte of a tag.
enum class ChunkType {
    Key,      // "0dc": key video frame
    Video,    // "1dc": other video frame
    Audio,    // "2dc": audio frame
    AudioWb,  // "1wb": audio frame
    SideData, // "9dc": side data
};

// A chunk tag and its length word: the fewest bytes that say a chunk starts.
inline constexpr std::size_t kTagBytes = 8;
// Header lengths (tag included) of video chunks and of the others.
inline constexpr std::size_t kVideoHeaderBytes = 32;
inline constexpr std::size_t kShortHeaderBytes = 16;
// Fields of a chunk header, from the tag.
inline constexpr std::size_t kChunkLength = 4;
inline constexpr std::size_t kChunkBackDistance = 12; // video chunks
inline constexpr std::size_t kChunkVideoStamp = 16;
inline constexpr std::size_t kChunkAudioStamp = 8;
static_assert(kChunkVideoStamp + 8 <= kVideoHeaderBytes);
static_assert(kChunkAudioStamp + 8 <= kShortHeaderBytes);

// The type of the tag at data (at least 4 bytes): recorders write channels 0 to 63 only, so a
// channel byte with bit 6 or 7 set is no tag.
std::optional<ChunkType> chunkTypeOfTag(const std::uint8_t *tag);

std::size_t chunkHeaderBytes(ChunkType type);

bool isVideo(ChunkType type);

// A chunk header as read from the file.
struct ChunkHeader {
    ChunkType type = ChunkType::Key;
    std::uint32_t payloadBytes = 0;
    std::uint32_t backDistance = 0; // video chunks: bytes back to the previous key frame header
    std::int64_t stampUs = 0;       // video and audio chunks
};

// Parses the header at data; nothing when the tag is not accepted or fewer than its header
// bytes are given.
std::optional<ChunkHeader> parseChunkHeader(const std::uint8_t *data, std::size_t size);

// The key-frame index at the end of a file: a magic, 4 bytes, then 64-byte entries.
inline constexpr std::uint32_t kIndexMagic = 0x08070620;
inline constexpr std::size_t kIndexHeadBytes = 8;
inline constexpr std::size_t kIndexEntryBytes = 64;
inline constexpr std::size_t kIndexEntryOffset = 4;
inline constexpr std::size_t kIndexEntryStamp = 8;
static_assert(kIndexEntryStamp + 8 <= kIndexEntryBytes);

struct IndexEntry {
    std::uint64_t offset = 0; // file offset of a key-frame chunk
    std::int64_t stampUs = 0;
};

IndexEntry parseIndexEntry(const std::uint8_t *entry);

// The GPS record that ends every side-data payload (20 bytes).
inline constexpr std::size_t kGpsRecordBytes = 20;

// Side-data payload layouts.
// Record-type layout: uint16 type at 0 (1 GPS, 2 acceleration), the record at 4.
inline constexpr std::uint16_t kRecordTypeGps = 1;
inline constexpr std::uint16_t kRecordTypeAcceleration = 2;
inline constexpr std::size_t kRecordAt = 4;
inline constexpr std::size_t kRecordGpsMinBytes = 44;
inline constexpr std::size_t kRecordAccelerationMinBytes = 10;
// Offset layout: the second word is 4 and the GPS record follows at 4.
inline constexpr std::uint16_t kOffsetLayoutMark = 4;
inline constexpr std::size_t kOffsetLayoutGpsAt = 4;
// Flag layout: the GPS record follows the blocks that flag bits 0 to 2 announce.
inline constexpr std::size_t kFlagLayoutGpsAt = 12;
// Both flag layouts: flag bit 3 = a GPS record is present.
inline constexpr std::uint16_t kFlagGpsPresent = 0x0008;
// Counts per g of the acceleration samples.
inline constexpr std::int16_t kAccelerationScale = 100;

// Converts one side-data payload into the side-data record. A layout that announces no record,
// or a payload too short for the record it announces, gives the empty record (flags 0).
void convertSideData(const std::uint8_t *payload, std::size_t size, std::uint32_t layout,
                     SideDataBuilder *out);

// The GPS record at data (kGpsRecordBytes) as the side-data GPS block.
QUILLON_GPSINFO convertGps(const std::uint8_t *record);

} // namespace tsr::brisca
