// Writes the "DVSMEDIADATA" data files of the multi-channel recorders and their block index
// file. A data file is a 44-byte header (magic, vehicle text, start and end seconds, four
// channel-present flags, the 'R' mark at 41) and a run of records: a 16-byte header ("PH",
// stream, picture type, payload length, 64-bit time stamp) and the payload. Streams: 0x10 + n
// video of channel n, 0x20 + n sound, 0x41 GPS, 0x5A markers whose 12-byte payload names the
// next marker's offset (record offset 20) and their own (record offset 24).
//
// Everything is driven by a description; makeDataFile fills one with real H.264 per channel,
// coded sound, GPS records and markers, and a test may change any part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tsr::test::talus {

inline constexpr std::size_t kHeaderBytes = 44;
inline constexpr std::size_t kRecordHeaderBytes = 16;

inline constexpr std::uint8_t kStreamVideo = 0x10;
inline constexpr std::uint8_t kStreamAudio = 0x20;
inline constexpr std::uint8_t kStreamGps = 0x41;
inline constexpr std::uint8_t kStreamMarker = 0x5A;

struct Header {
    std::string magic = "DVSMEDIADATA0004";  // exactly 16 characters
    std::string vehicle = "AB-1234";         // at most 12 characters
    std::uint32_t startSeconds = 1420800569; // 2015-01-09 10:49:29
    std::uint32_t endSeconds = 1420800569 + 2;
    std::uint8_t channelPresent[4] = {1, 1, 1, 1};
    char valid = 'R';
};

struct Record {
    char tag[2] = {'P', 'H'};
    std::uint8_t stream = kStreamVideo;
    std::uint8_t pictureType = 0;
    std::uint64_t stamp = 0; // microseconds since 1970 (markers: seconds)
    std::vector<std::uint8_t> payload;
    // Replaces the length field, to describe damaged files.
    std::optional<std::uint32_t> lengthField;
    // Markers: the writer fills the payload with the offsets of the next marker (the end of
    // the file after the last one) and of this record.
    bool linkMarker = false;
    int frameNumber = -1; // video: the number drawn into the generated picture
};

struct DataFile {
    Header header;
    std::vector<Record> records;
};

struct WrittenLayout {
    std::vector<std::size_t> recordOffsets; // header of each record, in description order
    std::size_t sizeBytes = 0;
};

std::vector<std::uint8_t> headerBytes(const Header &header);
std::vector<std::uint8_t> buildDataFile(const DataFile &file, WrittenLayout *layout);
// Throws std::runtime_error when the file cannot be written.
WrittenLayout writeDataFile(const std::filesystem::path &path, const DataFile &file);

// The block index file: a 44-byte header, then the record of file number n at 44 + 44 n;
// numbers without a record are zero-filled.
struct BlockIndex {
    Header header;
    std::vector<std::optional<Header>> records;
};

void writeBlockIndex(const std::filesystem::path &path, const BlockIndex &index);

// ---- GPS records ------------------------------------------------------------------------------

struct GpsFix {
    std::uint64_t stampUs = 0;
    char status = 'A';
    char northSouth = 'N';
    char eastWest = 'E';
    std::int16_t latitudeDegrees = 22;
    std::int16_t longitudeDegrees = 113;
    std::uint16_t latitudeMinutes = 32;
    std::uint16_t longitudeMinutes = 55;
    std::int16_t speedWhole = 45; // km/h, with the fraction digits: "45.5"
    std::int16_t speedFraction = 5;
    std::int16_t courseWhole = 180;
    std::int16_t courseFraction = 25;
    std::uint32_t longitudeSeconds = 123456789; // seconds x 10,000,000
    std::uint32_t latitudeSeconds = 98765432;
};

// The 40-byte GPS payload.
std::vector<std::uint8_t> gpsPayload(const GpsFix &fix);
// The position a reader makes of it: degrees + (minutes + seconds / 60) / 60, signed by the
// hemisphere.
double longitudeOf(const GpsFix &fix);
double latitudeOf(const GpsFix &fix);

// ---- Generated data files ---------------------------------------------------------------------

struct DataFileOptions {
    int channels = 4; // 4 ("DVSMEDIADATA0004") or 8 ("DVSMEDIADATA0008")
    std::uint32_t startSeconds = 1420800569;
    int seconds = 2;
    int frameRate = 25;
    int gopFrames = 25;
    int width = 96;
    int height = 64;
    // One sound frame per channel (200 ms: five IMA ADPCM voice frames of 320 samples) after
    // every this many video frames; 0 for none.
    int audioEvery = 5;
    // A GPS record and a marker at the start of every second.
    bool gps = true;
    bool markers = true;
    // The recorder had not closed the file: the header's end equals its start.
    bool unfinished = false;
    std::string vehicle = "AB-1234";
};

// Channel n's pictures carry the numbers 1000 n, 1000 n + 1, ...
DataFile makeDataFile(const DataFileOptions &options);

// "DVSMEDIADATA0003.H264".
std::string dataFileName(int number);

} // namespace tsr::test::talus
