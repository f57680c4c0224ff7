// Writes ".hdt" recordings: a 200040-byte header (magic, seven recorder parameters, duration,
// start in milliseconds since midnight, a seek index of 25000 entries {offset, second}), then
// frames of a 16-byte header (type, length, time, flags), the payload and, for video, up to
// sixteen 72-byte GPS texts. The header's unused index area is left as a hole, so files stay
// small on disk.
//
// Everything is driven by a Recording description; makeRecording fills one with real H.264 and
// coded sound, and a test may change any part of it (or build one by hand) to make exactly the
// file it needs, including broken ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tsr::test::ferro {

inline constexpr std::size_t kHeaderBytes = 200040;
inline constexpr std::size_t kIndexOffset = 40;
inline constexpr std::size_t kIndexEntries = 25000;
inline constexpr std::size_t kFrameHeaderBytes = 16;
inline constexpr std::size_t kTextRecordBytes = 72;

struct IndexEntry {
    std::uint32_t offset = 0;
    std::uint32_t seconds = 0;
};

struct Frame {
    std::int32_t type = 1; // 1 video, anything else audio
    std::uint32_t timeMs = 0;
    // Video: picture type 1 for a key frame; the flags become texts.size() * 10 + pictureType
    // unless flags is set.
    int pictureType = 0;
    std::optional<std::int32_t> flags;
    std::vector<std::uint8_t> payload;
    // GPS texts, each written into a zero-filled 72-byte record (at most 72 characters).
    std::vector<std::string> texts;
    // Replaces the length field (payload and texts) to describe damaged files.
    std::optional<std::int32_t> lengthField;
    int frameNumber = -1; // the number drawn into a generated picture, for checks
};

struct Recording {
    char magic[4] = {'H', 'D', 'T', 'F'};
    std::array<std::int32_t, 7> parameters{{704, 576, 25, 1, 0, 0, 0}};
    // The header's own duration; readers take the duration from the index instead.
    std::uint32_t headerDurationSeconds = 0;
    std::uint32_t startMs = 0; // milliseconds since midnight
    // The seek index. Without one the writer indexes every key frame with its second since
    // the start (time - startMs) / 1000, once per second, in file order.
    std::optional<std::vector<IndexEntry>> index;
    std::vector<Frame> frames;
};

struct WrittenLayout {
    std::vector<std::size_t> frameOffsets; // frame header of each frame, in description order
    std::vector<IndexEntry> index;         // as written
    std::size_t sizeBytes = 0;
};

// The frames' bytes (everything after the header) and where each frame starts.
std::vector<std::uint8_t> buildFrames(const Recording &recording, WrittenLayout *layout);
// The index the writer makes when the description has none.
std::vector<IndexEntry> defaultIndex(const Recording &recording);
// Writes the file: the first 40 bytes and the index entries, a hole up to the first frame, then
// the frames. Throws std::runtime_error when it cannot be written.
WrittenLayout writeRecording(const std::filesystem::path &path, const Recording &recording);

// ---- Generated recordings ---------------------------------------------------------------------

struct GpsFix {
    bool valid = true;             // status "A", else "V"
    double longitude = 113.923456; // degrees, west negative
    double latitude = 22.543210;   // degrees, south negative
    double speedKmh = 45.5;
    int course = 180;
};

// "A E:113.923456 N:22.543210 45.5 180" (C-locale numbers).
std::string gpsText(const GpsFix &fix);

struct RecordingOptions {
    std::uint32_t startMs = 10 * 3600000 + 49 * 60000 + 29000; // 10:49:29.000
    int frameRate = 25;
    int videoFrames = 50;
    int gopFrames = 25;
    int width = 96;
    int height = 64;
    int firstFrameNumber = 0;
    // One sound frame (200 ms: five G.711 u-law voice frames of 320 samples) after every this
    // many video frames; 0 for none.
    int audioEvery = 5;
    // The GPS texts of video frame i; by default one valid fix moving east with the frame.
    std::function<std::vector<std::string>(int)> texts;
};

Recording makeRecording(const RecordingOptions &options);

// "PREC150109_104929_00P.hdt": date, time and the frame-rate character.
std::string recordingName(int year, int month, int day, int hour, int minute, int second,
                          char frameRate = 'P');

} // namespace tsr::test::ferro
