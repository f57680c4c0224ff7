// Writes the multi-channel AVI recordings read through avilib ("f*.avi"): a RIFF AVI file whose
// 56-byte main header carries the recorder's four words (start, end, record type, frame rate)
// in its reserved words, one "vids" stream list per channel, a "movi" list of chunks whose
// stream digit is the channel ("0<c>dc" video, "0<c>wb" sound, "0<c>tx" 92-byte side-data
// records) and an idx1 index with the key-frame flag 0x10. The layout is the one described at
// the top of src/outside/avilib/avilib.h.
//
// Everything is driven by a Recording description, so a test can make exactly the file it
// needs, including broken ones; makeRecording fills one from a plan with real H.264 and sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tsr::test::orlix {

// The recorder's four words in the main header's reserved words.
struct RecorderWords {
    std::uint32_t startSeconds = 1420800569; // 2015-01-09 10:49:29, the recorder's wall clock
    std::uint32_t endSeconds = 1420800569 + 4;
    std::uint32_t recordType = 0; // non-zero: alarm recording
    std::uint32_t frameRate = 25;
};

struct Chunk {
    std::string id; // four characters: "00dc", "01wb", "00tx", or anything else
    std::vector<std::uint8_t> payload;
    bool key = false;    // the index entry carries the key flag (0x10)
    bool indexed = true; // listed in idx1
    // Replaces the index entry's flags, offset or size (to describe damaged indexes).
    std::optional<std::uint32_t> indexFlags;
    std::optional<std::uint32_t> indexOffset;
    std::optional<std::uint32_t> indexSize;
};

Chunk videoChunk(int channel, std::vector<std::uint8_t> accessUnit, bool key);
Chunk audioChunk(int channel, std::vector<std::uint8_t> data);
Chunk sideDataChunk(int channel, std::vector<std::uint8_t> record);

struct Recording {
    // Written into the reserved words of a 56-byte main header; without them the words stay 0
    // (as in AVI files of other writers).
    std::optional<RecorderWords> words = RecorderWords{};
    std::uint32_t microSecPerFrame = 40000;
    int width = 176;
    int height = 144;
    // One "vids" stream list per channel 0 .. videoStreams - 1, with dwRate = the frame rate
    // (the words' rate, else 25) and dwScale 1.
    int videoStreams = 1;
    // dwStart of every stream header: the frames the streams begin late by.
    std::uint32_t streamStartFrames = 0;
    std::vector<Chunk> chunks;
    bool writeIndex = true;
    // idx1 offsets from the file start instead of from the movi list type.
    bool absoluteOffsets = false;
    // Pad odd chunks to an even length, as RIFF asks.
    bool padChunks = true;
};

// Where things landed in the file, for tests that damage it on purpose.
struct WrittenLayout {
    std::size_t avihOffset = 0;            // the "avih" chunk header
    std::size_t moviOffset = 0;            // the "LIST" of the data list
    std::size_t idx1Offset = 0;            // the index chunk (the file size when there is none)
    std::vector<std::size_t> chunkOffsets; // header of each chunk, in description order
};

struct WrittenRecording {
    std::vector<std::uint8_t> bytes;
    WrittenLayout layout;
};

WrittenRecording buildRecording(const Recording &recording);
// Builds and writes the file; throws std::runtime_error when it cannot be written.
WrittenLayout writeRecording(const std::filesystem::path &path, const Recording &recording);

// ---- Side data -------------------------------------------------------------------------------

// The recorder's 92-byte side-data record.
struct SideRecord {
    std::uint16_t accelX = 0;
    std::uint16_t accelY = 0;
    std::uint16_t accelZ = 0;
    std::uint16_t accelScale = 0; // 0: no sample
    std::uint8_t alarmInputs = 0;
    std::uint16_t state = 0;
    char status = 'A'; // 'A' valid fix
    std::int8_t speedUnit = 1;
    std::uint16_t speed = 0;
    std::int8_t latDegrees = 0;
    std::int8_t latMinutes = 0;
    std::uint8_t lonDegrees = 0; // 0 to 180
    std::int8_t lonMinutes = 0;
    std::int32_t latSeconds = 0; // seconds x 10,000,000
    std::int32_t lonSeconds = 0;
    std::uint16_t course = 0;
    char northSouth = 'N';
    char eastWest = 'E';
    std::uint8_t ignition = 0;
};

// The record, bytes not named above zero; size other than 92 cuts or zero-pads it (for
// damaged records).
std::vector<std::uint8_t> sideRecordBytes(const SideRecord &record, std::size_t size = 92);

// ---- Whole recordings --------------------------------------------------------------------------

struct Plan {
    std::vector<int> channels{0}; // channels with video, ascending
    int frames = 25;              // video frames per channel
    int gopFrames = 10;
    int frameRate = 25;
    int width = 176;
    int height = 144;
    bool sound = true; // a G.726 voice frame (40 kbit/s, 320 samples) after each video frame
    // A side-data record after a channel's video frame every this many frames (0: none), with
    // the frame number in its speed field so tests can tell records apart.
    int sideDataEvery = 25;
    SideRecord side;
    RecorderWords words;
};

// The pictures of channel c carry the numbers c * 1000 + frame (readable after decoding).
inline constexpr int kChannelNumberStep = 1000;

// What makeRecording put where.
struct PlannedRecording {
    Recording recording;
    // Per channel in Plan order: the access units in order (as written).
    std::vector<std::vector<std::vector<std::uint8_t>>> video;
    std::vector<std::vector<bool>> keys;
    std::vector<std::vector<std::vector<std::uint8_t>>> sound; // per channel, per frame
    std::vector<std::vector<std::vector<std::uint8_t>>> side;  // per channel, in order
};

// Interleaved by frame: for each frame, for each channel, its video chunk, its sound chunk and
// (every sideDataEvery frames) its side-data chunk.
PlannedRecording makeRecording(const Plan &plan);

// "F20150109-104929N0025_00.avi"-style names from a start, record type and frame rate.
std::string fileName(char first, int year, int month, int day, int hour, int minute, int second,
                     char type, int frameRate);

} // namespace tsr::test::orlix
