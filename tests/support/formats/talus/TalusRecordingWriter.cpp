/*
 * Turns a DataFile description into the bytes of a recorder data file and writes it, and also
 * writes block index files, packs GPS payloads and turns them back into signed decimal positions.
 * makeDataFile builds the description: per second a marker, a GPS record and a run of frames, each
 * frame giving one video record per channel and, periodically, one sound record per channel.
 * buildDataFile then lays the records out in two passes and writeDataFile saves the result.
 * putHeader is shared by data files and block index entries, so both use the same 44-byte header.
 */
#include "TalusRecordingWriter.h"

#include "ByteWriter.h"
#include "H264Generator.h"
#include "ImaAdpcmGenerator.h"
#include "file_io.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tsr::test::talus {

namespace {

// A marker payload is three 32-bit words (zero, next marker's offset, own offset), so this must
// stay 3 × 4 to match what buildDataFile writes.
constexpr std::size_t kMarkerPayloadBytes = 12;

// Writes 16 + 12 + 4 + 4 + 4 + 1 + 1 + 2 = 44 bytes, equal to kHeaderBytes: byte 40 is zero and
// the valid mark lands at 41.
void putHeader(ByteWriter &w, const Header &header)
{
    // The fixed field positions rely on exactly 16 magic bytes, so other lengths are refused
    // rather than shifting the header.
    if (header.magic.size() != 16) {
        throw std::invalid_argument("the magic has 16 characters");
    }
    w.bytes(header.magic.data(), header.magic.size());
    w.text(header.vehicle, 12);
    w.u32le(header.startSeconds);
    w.u32le(header.endSeconds);
    w.bytes(header.channelPresent, sizeof header.channelPresent);
    w.u8(0);
    w.u8(static_cast<std::uint8_t>(header.valid));
    w.zeros(2);
}

// Markers always take 12 bytes whatever their payload vector holds, because the writer fills that
// payload itself.
std::size_t payloadBytes(const Record &record)
{
    return record.linkMarker ? kMarkerPayloadBytes : record.payload.size();
}

} // namespace

std::vector<std::uint8_t> headerBytes(const Header &header)
{
    ByteWriter w;
    putHeader(w, header);
    return w.take();
}

// Offsets are computed before writing because a marker must name a later marker's position.
std::vector<std::uint8_t> buildDataFile(const DataFile &file, WrittenLayout *layout)
{
    // Offsets first: markers name the next marker's place.
    std::vector<std::size_t> offsets;
    // For example, the first record sits at 44, and a video record with a 1000-byte payload takes
    // 16 + 1000 bytes, so the next record starts at 1060.
    std::size_t at = kHeaderBytes;
    for (const Record &record : file.records) {
        offsets.push_back(at);
        at += kRecordHeaderBytes + payloadBytes(record);
    }
    const std::size_t end = at;

    ByteWriter w;
    putHeader(w, file.header);
    for (std::size_t i = 0; i < file.records.size(); ++i) {
        const Record &record = file.records[i];
        w.bytes(record.tag, sizeof record.tag);
        w.u8(record.stream);
        w.u8(record.pictureType);
        // An overriding lengthField only changes the written number; offsets still follow the real
        // payload size, so the layout of damaged files does not move.
        w.u32le(record.lengthField.value_or(static_cast<std::uint32_t>(payloadBytes(record))));
        w.u64le(record.stamp);
        if (record.linkMarker) {
            // With no later marker, the link points to the end of the file.
            std::size_t next = end;
            for (std::size_t k = i + 1; k < file.records.size(); ++k) {
                if (file.records[k].linkMarker) {
                    next = offsets[k];
                    break;
                }
            }
            // Own offset ends up at record offset 16 + 4 + 4 = 24, next offset at 20.
            w.u32le(0);
            w.u32le(static_cast<std::uint32_t>(next));
            w.u32le(static_cast<std::uint32_t>(offsets[i]));
        } else {
            w.bytes(record.payload);
        }
    }
    if (layout != nullptr) {
        layout->recordOffsets = offsets;
        layout->sizeBytes = w.size();
    }
    return w.take();
}

WrittenLayout writeDataFile(const std::filesystem::path &path, const DataFile &file)
{
    WrittenLayout layout;
    const std::vector<std::uint8_t> bytes = buildDataFile(file, &layout);
    writeFile(path, bytes);
    return layout;
}

// Empty slots are zero-filled so the entry for file number n stays at 44 + 44 n.
void writeBlockIndex(const std::filesystem::path &path, const BlockIndex &index)
{
    ByteWriter w;
    putHeader(w, index.header);
    for (const std::optional<Header> &record : index.records) {
        if (record) {
            putHeader(w, *record);
        } else {
            w.zeros(kHeaderBytes);
        }
    }
    writeFile(path, w.data());
}

// 8 + 4 + 8 + 4 + 8 + 8 = 40 bytes; the fourth byte after the stamp and the four after the minutes
// are zero.
std::vector<std::uint8_t> gpsPayload(const GpsFix &fix)
{
    ByteWriter w;
    w.u64le(fix.stampUs);
    w.u8(static_cast<std::uint8_t>(fix.status));
    w.u8(static_cast<std::uint8_t>(fix.northSouth));
    w.u8(static_cast<std::uint8_t>(fix.eastWest));
    w.u8(0);
    w.s16le(fix.latitudeDegrees);
    w.s16le(fix.longitudeDegrees);
    w.u16le(fix.latitudeMinutes);
    w.u16le(fix.longitudeMinutes);
    w.zeros(4);
    w.s16le(fix.speedWhole);
    w.s16le(fix.speedFraction);
    w.s16le(fix.courseWhole);
    w.s16le(fix.courseFraction);
    w.u32le(fix.longitudeSeconds);
    w.u32le(fix.latitudeSeconds);
    return w.take();
}

// With the defaults: 123456789 / 10^7 = 12.3456789 s = 0.20576 min; (55 + 0.20576) / 60 =
// 0.920096, giving 113.920096, negated for 'W'.
double longitudeOf(const GpsFix &fix)
{
    const double value = fix.longitudeDegrees +
                         (fix.longitudeMinutes + fix.longitudeSeconds / 10000000.0 / 60.0) / 60.0;
    return fix.eastWest == 'E' ? value : -value;
}

double latitudeOf(const GpsFix &fix)
{
    // With the defaults: 22 + (32 + 9.8765432 / 60) / 60 ≈ 22.536077.
    const double value = fix.latitudeDegrees +
                         (fix.latitudeMinutes + fix.latitudeSeconds / 10000000.0 / 60.0) / 60.0;
    return fix.northSouth == 'N' ? value : -value;
}

DataFile makeDataFile(const DataFileOptions &options)
{
    // The channel count selects the magic, and only these two counts have one.
    if (options.channels != 4 && options.channels != 8) {
        throw std::invalid_argument("data files hold 4 or 8 channels");
    }
    DataFile file;
    file.header.magic = options.channels == 8 ? "DVSMEDIADATA0008" : "DVSMEDIADATA0004";
    file.header.vehicle = options.vehicle;
    file.header.startSeconds = options.startSeconds;
    file.header.endSeconds =
            options.unfinished ? options.startSeconds
                               : options.startSeconds + static_cast<std::uint32_t>(options.seconds);

    std::vector<std::unique_ptr<H264Generator>> video;
    std::vector<std::unique_ptr<ImaAdpcmGenerator>> sound;
    for (int c = 0; c < options.channels; ++c) {
        H264Options h264;
        h264.width = options.width;
        h264.height = options.height;
        h264.frameRate = options.frameRate;
        h264.gopFrames = options.gopFrames;
        // Channel 2's pictures start at 2000, so decoded numbers identify the channel.
        h264.firstFrameNumber = 1000 * c;
        video.push_back(std::make_unique<H264Generator>(h264));
        // The recorder's sound type makes the player decode IMA ADPCM voice frames (header
        // 00 01, payload words, 00; the payload the coder state and the codes): a 200 ms sound
        // frame holds five of 320 samples.
        ImaAdpcmOptions voice;
        voice.layout = ImaLayout::StateHeader;
        voice.samplesPerFrame = 320;
        voice.tone.frequencyHz = 500.0 + 100.0 * c;
        sound.push_back(std::make_unique<ImaAdpcmGenerator>(voice));
    }

    const std::uint64_t startUs = static_cast<std::uint64_t>(options.startSeconds) * 1000000u;
    int frame = 0;
    for (int second = 0; second < options.seconds; ++second) {
        if (options.markers) {
            Record marker;
            marker.stream = kStreamMarker;
            // Marker stamps are in seconds, while GPS, video and sound stamps are in microseconds.
            marker.stamp = options.startSeconds + static_cast<std::uint32_t>(second);
            marker.linkMarker = true;
            file.records.push_back(marker);
        }
        if (options.gps) {
            GpsFix fix;
            fix.stampUs = startUs + static_cast<std::uint64_t>(second) * 1000000u;
            // Each second's fix gets a different longitude (55, 56, ... minutes), so tests can
            // tell the fixes apart.
            fix.longitudeMinutes = static_cast<std::uint16_t>(55 + second);
            Record gps;
            gps.stream = kStreamGps;
            gps.stamp = fix.stampUs;
            gps.payload = gpsPayload(fix);
            file.records.push_back(gps);
        }
        for (int i = 0; i < options.frameRate; ++i, ++frame) {
            // Multiplying before dividing keeps exact times: frame 3 at 25 fps is 3 × 10^6 / 25 =
            // 120000 µs after the start.
            const std::uint64_t stamp =
                    startUs + static_cast<std::uint64_t>(frame) * 1000000u /
                                      static_cast<std::uint64_t>(options.frameRate);
            for (int c = 0; c < options.channels; ++c) {
                H264AccessUnit unit = video[static_cast<std::size_t>(c)]->next();
                Record record;
                record.stream = static_cast<std::uint8_t>(kStreamVideo + c);
                record.pictureType = unit.key ? 1 : 0;
                record.stamp = stamp;
                record.payload = std::move(unit.bytes);
                record.frameNumber = unit.frameNumber;
                file.records.push_back(std::move(record));
            }
            // frame counts across seconds, so with audioEvery 5 sound follows frames 4, 9, 14, ...
            // and never restarts at a second boundary.
            if (options.audioEvery > 0 && (frame + 1) % options.audioEvery == 0) {
                for (int c = 0; c < options.channels; ++c) {
                    Record record;
                    record.stream = static_cast<std::uint8_t>(kStreamAudio + c);
                    record.stamp = stamp;
                    // Each sound record concatenates five 320-sample voice frames from the
                    // channel's own tone generator.
                    for (int part = 0; part < 5; ++part) {
                        const std::vector<std::uint8_t> voice =
                                voiceFrame(sound[static_cast<std::size_t>(c)]->next().bytes);
                        record.payload.insert(record.payload.end(), voice.begin(), voice.end());
                    }
                    file.records.push_back(std::move(record));
                }
            }
        }
    }
    if (options.markers) {
        // The closing marker carries the time the recorder got to.
        Record marker;
        marker.stream = kStreamMarker;
        // Stamped at start plus the full duration, after the last second's frames.
        marker.stamp = options.startSeconds + static_cast<std::uint32_t>(options.seconds);
        marker.linkMarker = true;
        file.records.push_back(marker);
    }
    return file;
}

std::string dataFileName(int number)
{
    char name[32];
    // Zero-padded to four digits, so 3 gives "DVSMEDIADATA0003.H264".
    std::snprintf(name, sizeof name, "DVSMEDIADATA%04d.H264", number);
    return name;
}

} // namespace tsr::test::talus
