// Byte layouts of the "DVSMEDIADATA" data files and their block index file. A data file is a
// 44-byte header and a run of records, each a 16-byte "PH" record header and a payload; the
// block index file is a 44-byte header and one 44-byte record (the data-file header layout)
// per data file. All numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsr::talus {

inline constexpr std::size_t kMagicBytes = 16;
inline constexpr char kMagicV1[] = "DVSMEDIADATAV1.0";
inline constexpr char kMagic4[] = "DVSMEDIADATA0004";
inline constexpr char kMagic8[] = "DVSMEDIADATA0008";
static_assert(sizeof kMagicV1 == kMagicBytes + 1);
static_assert(sizeof kMagic4 == kMagicBytes + 1);
static_assert(sizeof kMagic8 == kMagicBytes + 1);

inline constexpr std::size_t kVehicleBytes = 12;
inline constexpr std::size_t kChannelFlags = 4;
inline constexpr char kValidMark = 'R';

// The data-file header, and each record of the block index.
struct DataHeader {
    char magic[kMagicBytes];
    char vehicle[kVehicleBytes]; // number plate, zero-terminated when shorter
    std::uint32_t startSeconds;  // recorder wall clock, seconds since 1970
    std::uint32_t endSeconds;    // not after the start while the file is written
    std::uint8_t channelPresent[kChannelFlags];
    std::uint8_t unused1;
    std::uint8_t valid; // 'R'
    std::uint8_t unused2[2];
};

inline constexpr std::size_t kHeaderBytes = 44;
static_assert(sizeof(DataHeader) == kHeaderBytes);
static_assert(offsetof(DataHeader, vehicle) == 16);
static_assert(offsetof(DataHeader, startSeconds) == 28);
static_assert(offsetof(DataHeader, endSeconds) == 32);
static_assert(offsetof(DataHeader, channelPresent) == 36);
static_assert(offsetof(DataHeader, valid) == 41);

// The header in front of every record.
struct RecordHeader {
    char tag[2];              // "PH"
    std::uint8_t stream;      // kStreamVideo / kStreamAudio + channel, kStreamGps, kStreamMarker
    std::uint8_t pictureType; // 1 key frame, 0 other frame
    std::uint32_t length;     // payload bytes
    std::uint64_t stamp;      // microseconds since 1970 (markers: seconds)
};

inline constexpr std::size_t kRecordHeaderBytes = 16;
static_assert(sizeof(RecordHeader) == kRecordHeaderBytes);
static_assert(offsetof(RecordHeader, stream) == 2);
static_assert(offsetof(RecordHeader, pictureType) == 3);
static_assert(offsetof(RecordHeader, length) == 4);
static_assert(offsetof(RecordHeader, stamp) == 8);

inline constexpr std::uint8_t kStreamVideo = 0x10;
inline constexpr std::uint8_t kStreamAudio = 0x20;
inline constexpr std::uint8_t kStreamGps = 0x41;    // 'A'
inline constexpr std::uint8_t kStreamMarker = 0x5A; // 'Z'

// A marker record: header and a 12-byte payload with, at record offsets 20 and 24, the file
// offsets of the next marker and of the marker itself.
inline constexpr std::size_t kMarkerBytes = 28;
inline constexpr std::size_t kMarkerNextOffset = 20;
inline constexpr std::size_t kMarkerOwnOffset = 24;
// A marker closes at most this many seconds after the end found so far.
inline constexpr std::uint64_t kMarkerMaxStepSeconds = 1024;

// The GPS payload (stream 'A').
struct GpsPayload {
    std::uint64_t stamp; // microseconds since 1970
    char status;         // 'A' = valid fix
    char northSouth;     // 'N' or 'S'
    char eastWest;       // 'E' or 'W'
    std::uint8_t unused1;
    std::int16_t latitudeDegrees;
    std::int16_t longitudeDegrees;
    std::uint16_t latitudeMinutes;
    std::uint16_t longitudeMinutes;
    std::uint8_t unused2[4];
    std::int16_t speedWhole; // km/h, with speedFraction read as the text "%d.%d"
    std::int16_t speedFraction;
    std::int16_t courseWhole; // degrees, the same way
    std::int16_t courseFraction;
    std::uint32_t longitudeSeconds; // seconds x 10,000,000
    std::uint32_t latitudeSeconds;
};

inline constexpr std::size_t kGpsPayloadBytes = 40;
static_assert(sizeof(GpsPayload) == kGpsPayloadBytes);
static_assert(offsetof(GpsPayload, status) == 8);
static_assert(offsetof(GpsPayload, northSouth) == 9);
static_assert(offsetof(GpsPayload, eastWest) == 10);
static_assert(offsetof(GpsPayload, latitudeDegrees) == 12);
static_assert(offsetof(GpsPayload, longitudeDegrees) == 14);
static_assert(offsetof(GpsPayload, latitudeMinutes) == 16);
static_assert(offsetof(GpsPayload, longitudeMinutes) == 18);
static_assert(offsetof(GpsPayload, speedWhole) == 24);
static_assert(offsetof(GpsPayload, courseWhole) == 28);
static_assert(offsetof(GpsPayload, longitudeSeconds) == 32);
static_assert(offsetof(GpsPayload, latitudeSeconds) == 36);

// The reader's frame buffer: a record of this length or longer is taken for damage.
inline constexpr std::size_t kFrameBufferBytes = 512000;
// The side-data record of a GPS record: flags, the length 48 and one GPS block.
inline constexpr std::uint16_t kGpsSideDataBytes = 48;

// Names of the block index file, looked for in this order.
inline constexpr const char *kBlockIndexNames[] = {"MEDIADDATABLOCKINFO", "MEDIADATABLOCKINFO"};
// File numbers have four digits, so an index never needs more records than this.
inline constexpr std::size_t kMaxFileNumber = 9999;
inline constexpr std::size_t kMaxBlockIndexBytes =
        kHeaderBytes + (kMaxFileNumber + 1) * kHeaderBytes;

inline constexpr char kDataFilePrefix[] = "DVSMEDIADATA";
inline constexpr std::size_t kFileNumberOffset = 12;
inline constexpr std::size_t kFileNumberDigits = 4;

} // namespace tsr::talus
