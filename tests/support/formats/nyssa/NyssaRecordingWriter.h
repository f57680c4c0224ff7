// Writes the multi-channel ".264" / ".mdv" recordings: the codec text "h264/g711", the tagged
// 172-byte information block, the frame index at 4096 and the frames from 0x401000. The fixed
// areas between them stay holes of a sparse file, so a recording of a few frames takes a few
// kilobytes on disk although it is over 4 MiB long.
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

namespace tsr::test::nyssa {

inline constexpr std::uint64_t kIndexOffset = 4096;
inline constexpr std::uint64_t kFrameOffset = 0x401000;
inline constexpr std::uint64_t kInfoOffset = 24;

struct Frame {
    std::string tag; // "i..i" key, "p..p" video, "a..a" sound, "b..b" side data, or anything
    std::uint32_t channel = 0;
    std::uint64_t stampUs = 0; // microseconds since 1970
    std::vector<std::uint8_t> payload;
    bool indexed = true; // listed in the frame index
    // Replaces the header's length field (to describe damaged frames).
    std::optional<std::uint32_t> lengthField;
};

Frame frame(std::string tag, std::uint32_t channel, std::uint64_t stampUs,
            std::vector<std::uint8_t> payload);

// An index entry written after those of the frames (to describe damaged or foreign indexes).
struct RawIndexEntry {
    std::string tag = "i..i";
    std::uint32_t channel = 0;
    std::uint64_t stampUs = 0;
    std::uint32_t offset = 0;
    std::uint32_t magic = 0;
};

struct Info {
    std::uint32_t durationSeconds = 0;
    // The index count; by default the number of entries written.
    std::optional<std::uint32_t> indexCount;
    // The write position; by default the offset after the last frame.
    std::optional<std::uint32_t> writePosition;
    std::uint64_t beginSeconds = 0;
    std::uint64_t endSeconds = 0;
    std::uint64_t lastUpdateSeconds = 0;
};

struct Recording {
    std::string codecText = "h264/g711"; // zero-padded to 16 bytes
    std::string infoTag = "f..f";
    std::uint32_t infoLength = 172;
    Info info;
    std::uint32_t indexMagic = 0x4d445631;
    std::vector<Frame> frames;
    std::vector<RawIndexEntry> extraIndex;
};

// Where things landed, for tests that damage the file on purpose.
struct WrittenLayout {
    std::vector<std::uint64_t> frameOffsets; // header of each frame, in description order
    std::vector<std::size_t> indexOfFrame;   // entry number of each indexed frame (or SIZE_MAX)
    std::uint64_t indexEnd = 0;              // after the last index entry written
    std::uint64_t frameEnd = 0;              // after the last frame (the file size)
};

// Writes the file as a sparse file; throws std::runtime_error when it cannot be written.
WrittenLayout writeRecording(const std::filesystem::path &path, const Recording &recording);

// Overwrites bytes of an existing file, and cuts a file to a length (for damaged files).
void patchFile(const std::filesystem::path &path, std::uint64_t offset,
               const std::vector<std::uint8_t> &bytes);
void patchU32(const std::filesystem::path &path, std::uint64_t offset, std::uint32_t value);
void cutFile(const std::filesystem::path &path, std::uint64_t length);

// Bytes the file really occupies on disk.
std::uint64_t allocatedBytes(const std::filesystem::path &path);

// ---- Side data -------------------------------------------------------------------------------

// The record at the payload's offset: the fix, or (its first six bytes) an acceleration sample.
struct GpsRecord {
    char status = 'A';
    std::int8_t speedUnit = 1;
    std::uint16_t speed = 0; // x 100
    std::int8_t latDegrees = 0;
    std::int8_t latMinutes = 0;
    std::uint8_t lonDegrees = 0; // up to 180
    std::int8_t lonMinutes = 0;
    std::int32_t latSeconds = 0; // seconds x 10,000,000
    std::int32_t lonSeconds = 0;
    std::uint16_t course = 0;
    char northSouth = 'N';
    char eastWest = 'E';
};

struct SidePayload {
    std::uint16_t flags = 1; // bit 0 GPS, bit 1 acceleration
    std::uint16_t recordOffset = 4;
    // Written at recordOffset when flag bit 0 is set; otherwise the sample below is.
    GpsRecord gps;
    std::uint16_t accelX = 0;
    std::uint16_t accelY = 0;
    std::uint16_t accelZ = 0;
    // Bytes after the record (0 by default).
    std::size_t trailingBytes = 0;
};

std::vector<std::uint8_t> sidePayloadBytes(const SidePayload &payload);

// ---- Whole recordings --------------------------------------------------------------------------

struct Plan {
    std::vector<int> channels{0, 1};
    int frames = 25; // video frames per channel
    int gopFrames = 10;
    // Overrides gopFrames per channel (by position in channels).
    std::vector<int> channelGop;
    int frameRate = 25;
    int width = 176;
    int height = 144;
    std::uint64_t startSeconds = 1420800569; // 2015-01-09 10:49:29
    // Added to the time stamps of each channel's frames (by position in channels).
    std::vector<std::int64_t> channelDelayUs;
    bool sound = true; // a G.726 voice frame (40 kbit/s, 320 samples) after each video frame
    // A side-data frame after the first channel's video frame every this many frames (0:
    // none), tagged with sideChannel, with the frame number as its speed.
    int sideDataEvery = 10;
    std::uint32_t sideChannel = 0;
    SidePayload side;
};

// The pictures of channel c carry the numbers c * 1000 + frame (readable after decoding).
inline constexpr int kChannelNumberStep = 1000;

struct PlannedRecording {
    Recording recording;
    // Per channel in Plan order, per frame.
    std::vector<std::vector<std::vector<std::uint8_t>>> video;
    std::vector<std::vector<bool>> keys;
    std::vector<std::vector<std::uint64_t>> stamps;
    std::vector<std::vector<std::vector<std::uint8_t>>> sound;
    // The side-data frames' payloads in order, and their stamps.
    std::vector<std::vector<std::uint8_t>> side;
    std::vector<std::uint64_t> sideStamps;
};

// Interleaved by frame: for each frame, for each channel from the highest down, its video
// frame and its sound frame; a side-data frame after the first plan channel's every
// sideDataEvery frames. Of channels starting together the highest leads the reader's seeks, so
// written first it leaves every reader its own first key frame. Every frame is indexed; the
// summary holds the plan's start, its length in whole seconds and the count.
PlannedRecording makeRecording(const Plan &plan);

// "R20150109-104929N0025_05.264"-style names.
std::string fileName(int year, int month, int day, int hour, int minute, int second, char type,
                     int frameRate, unsigned channelMask, const char *extension = ".264");

} // namespace tsr::test::nyssa
