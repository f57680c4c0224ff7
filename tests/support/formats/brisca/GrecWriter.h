// Writes ".grec" recordings: a 200-byte header with the recorder texts, the start, the audio
// description and the offsets of the frame data and of the index; tagged chunks ("0dc" key
// frames, "1dc" other frames, "2dc"/"1wb" sound, "9dc" side data) from the data start + 512;
// and optionally the key-frame index of 64-byte entries at the end.
//
// Everything is driven by a GrecRecording description, so a test can make exactly the file it
// needs, broken ones included; makeRecording fills one with real H.264, real sound in the codec
// that the header's device type announces, and side data in any of the three layouts.
#pragma once

#include "H264Generator.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tsr::test::brisca {

inline constexpr std::uint32_t kHeaderMagic = 0x12345678;
inline constexpr std::uint32_t kIndexMagic = 0x08070620;
inline constexpr std::size_t kHeaderBytes = 200;
inline constexpr std::uint32_t kSideLayoutRecordType = 14;

// The header fields, as the recorder stores them.
struct GrecHeader {
    std::uint32_t magic = kHeaderMagic;
    // Texts are written into fields of 29 (id), 20 (driver, text) and 28 (vehicle) bytes.
    std::string recorderId = "GR-7731-0042";
    std::string recorderText = "FW 3.2.1";
    std::string vehicle = "B-KL 4711";
    std::string driver = "Ines Varga";
    int year = 2015; // stored as year - 2000
    int month = 1;
    int day = 9;
    int hour = 10; // above 23: the recorder's clock was not set
    int minute = 49;
    int second = 29;
    std::uint32_t dataStart = 0;              // the first chunk goes at dataStart + 512
    std::optional<std::uint32_t> indexOffset; // default: where the index lands, or 0
    std::uint32_t deviceType = 12;
    std::uint32_t sideLayout = kSideLayoutRecordType;
    std::uint32_t audioChannels = 1;
    std::uint32_t audioRate = 16000;
    std::uint32_t audioBits = 16;
};

enum class ChunkKind {
    Key,      // "0dc"
    Video,    // "1dc"
    Audio,    // "2dc"
    AudioWb,  // "1wb"
    SideData, // "9dc"
    Raw,      // the payload bytes as they are, without a header (damage between chunks)
};

// The GPS record of the side data (20 bytes).
struct GpsSample {
    char status = 'A';
    std::int8_t unit = 0; // 2 = mph
    std::uint16_t speed100 = 0;
    std::uint8_t latDegrees = 0;
    std::int8_t latMinutes = 0;
    std::uint8_t lonDegrees = 0;
    std::int8_t lonMinutes = 0;
    std::int32_t latSeconds1e7 = 0;
    std::int32_t lonSeconds1e7 = 0;
    std::uint16_t course = 0;
    char northSouth = 'N';
    char eastWest = 'E';
};

struct AccelerationSample {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
};

struct GrecChunk {
    ChunkKind kind = ChunkKind::Key;
    std::uint8_t channel = 0; // the tag's first byte
    std::int64_t stampUs = 0; // video and sound
    std::vector<std::uint8_t> payload;
    // Replaces the length word (damage); by default the payload length.
    std::optional<std::uint32_t> lengthField;
    // Key frames: replaces the distance back to the previous key frame's header (by default
    // that distance, 0 for the first).
    std::optional<std::uint32_t> backDistance;
    bool indexed = true; // key frames: listed in the index

    // What the chunk carries, for the tests' expectations.
    int frameNumber = -1; // video: the number drawn into the picture
    std::optional<GpsSample> gps;
    std::optional<AccelerationSample> acceleration;
};

struct GrecRecording {
    GrecHeader header;
    std::vector<GrecChunk> chunks;
    bool writeIndex = true;
    std::uint32_t indexMagic = kIndexMagic;
};

// Where things landed in the file, for tests that damage it on purpose.
struct GrecLayout {
    std::uint64_t dataBegin = 0;   // dataStart + 512
    std::uint64_t indexOffset = 0; // 0: no index
    std::uint64_t fileSize = 0;
    std::vector<std::uint64_t> chunkOffsets;      // each chunk's tag (Raw: its first byte)
    std::vector<std::uint64_t> indexEntryOffsets; // each index entry
    std::vector<std::size_t> indexedChunks;       // the chunk of each index entry
};

// Header bytes of a chunk kind ("0dc"/"1dc": 32, the others 16, Raw 0).
std::size_t chunkHeaderBytes(ChunkKind kind);

struct WrittenGrec {
    std::vector<std::uint8_t> bytes; // the whole file
    GrecLayout layout;
};

WrittenGrec buildGrec(const GrecRecording &recording);
// Builds and writes the file; the zeros between the header and the first chunk are left as a
// hole (a sparse file), so a large data start costs nothing. Throws std::runtime_error when the
// file cannot be written.
GrecLayout writeGrec(const std::filesystem::path &path, const GrecRecording &recording);

// ---- Side-data payloads -----------------------------------------------------------------------

std::vector<std::uint8_t> gpsRecordBytes(const GpsSample &gps);
// Record-type layout (header layout 14): type 1 with the GPS record, padded to 44 bytes.
std::vector<std::uint8_t> recordTypeGpsPayload(const GpsSample &gps);
// Record-type layout: type 2 with x, y, z.
std::vector<std::uint8_t> recordTypeAccelerationPayload(const AccelerationSample &sample);
// Offset layout: flags (bit 3 when a GPS record follows), the word 4, the record at 4.
std::vector<std::uint8_t> offsetLayoutPayload(const std::optional<GpsSample> &gps);
// Flag layout: flags (bit 3 when a GPS record follows, plus blockBits 0 to 2), a word that is
// not 4, the blocks that bits 0 to 2 announce (8, 4 and 12 bytes after 12 bytes of their own),
// then the record.
std::vector<std::uint8_t> flagLayoutPayload(const std::optional<GpsSample> &gps,
                                            std::uint16_t blockBits);

// ---- Sound of the recorder models -------------------------------------------------------------

enum class SoundCodec { Aac, G711MuLaw, G711ALaw, ImaAdpcm, G726Lsb, G726Msb };

struct DeviceSound {
    SoundCodec codec = SoundCodec::Aac;
    int g726BitRate = 0; // G.726 only
    int sampleRate = 8000;
};

// The sound a recorder of this device type writes: AAC for the models whose sound the player
// decodes with its AAC decoder, otherwise voice frames (a 4-byte header 00 01, payload words,
// 00) in the codec the player's voice decoder is reset for.
DeviceSound soundOfDevice(std::uint32_t deviceType);

// ---- A whole recording ------------------------------------------------------------------------

enum class SideLayout { RecordType, Offset, Flag };

struct RecordingOptions {
    GrecHeader header;
    H264Options video{176, 144, 25, 25, 50};
    std::int64_t firstStampUs = 1420800569000000; // 2015-01-09 10:49:29 UTC
    std::uint8_t channel = 0;
    bool sound = true;
    bool soundAsWb = false; // "1wb" tags instead of "2dc"
    // A side-data chunk after every n-th video frame (0: none), starting after the first.
    int sideEvery = 5;
    SideLayout sideLayout = SideLayout::RecordType;
    std::uint16_t flagLayoutBits = 0x5;
    bool writeIndex = true;
};

// Video frames in order, each followed by the sound frames due before the next picture and,
// every sideEvery frames, side data: in the record-type layout a GPS and an acceleration chunk,
// in the other layouts one chunk whose every fourth instance carries no GPS record. The header's
// side-data layout and audio description are set to match (the header's device type chooses the
// sound codec).
GrecRecording makeRecording(const RecordingOptions &options);

// The GPS sample of the n-th side-data chunk of makeRecording.
GpsSample gpsSampleFor(int n);

// ---- File names -------------------------------------------------------------------------------

struct GrecName {
    std::string prefix = "GR773100"; // 8 characters
    int year = 2015;
    int month = 1;
    int day = 9;
    int hour = 10;
    int minute = 49;
    int second = 29;
    char frameRateDigit = '5';
    char recordType = '0';   // "0" or "1" normal, other alarm
    char channelDigit = '1'; // channel + 1
};

// "GR773100-150109-104929-000000-00501001.grec": 43 characters with "-" at 8, 15, 22 and 29.
std::string grecFileName(const GrecName &name);

} // namespace tsr::test::brisca
