/*
 * Serializes a Recording into an ".hdt" file. buildFrames lays the frames out back to back and
 * notes where each one starts. defaultIndex runs buildFrames again to learn those offsets and
 * picks the first key frame of each second. writeRecording writes the 40 fixed header bytes and
 * the index entries at offset 0, leaves the rest of the header unwritten, and puts the frames at
 * kHeaderBytes. makeRecording fills a Recording with generated H.264, G.711 u-law voice frames and
 * GPS texts.
 */
#include "FerroRecordingWriter.h"

#include "ByteWriter.h"
#include "G711Generator.h"
#include "H264Generator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace tsr::test::ferro {

namespace {

// Writes at an explicit offset and loops over partial writes. EINTR is retried; a write of 0 bytes
// counts as a failure so the loop cannot spin forever.
void writeAll(int fd, const std::uint8_t *data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, size, offset);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            throw std::runtime_error("cannot write the recording");
        }
        data += done;
        size -= static_cast<std::size_t>(done);
        offset += done;
    }
}

} // namespace

std::vector<IndexEntry> defaultIndex(const Recording &recording)
{
    WrittenLayout layout;
    // buildFrames gives offsets relative to the first frame, so kHeaderBytes is added below to
    // make them file offsets.
    buildFrames(recording, &layout);
    std::vector<IndexEntry> index;
    std::set<std::uint32_t> seconds;
    for (std::size_t i = 0; i < recording.frames.size(); ++i) {
        const Frame &frame = recording.frames[i];
        // Only video frames (type 1) with picture type 1 are indexed. Frames stamped before
        // startMs are skipped because the unsigned subtraction below would wrap.
        if (frame.type != 1 || frame.pictureType != 1 || frame.timeMs < recording.startMs) {
            continue;
        }
        // Whole seconds since the start: with startMs 39000000, a frame at 39001500 falls in
        // second 1.
        const std::uint32_t second = (frame.timeMs - recording.startMs) / 1000;
        // insert reports true only for an unseen second, so the first key frame of each second in
        // file order gets the entry and later ones in the same second are dropped.
        if (seconds.insert(second).second) {
            index.push_back(
                    {static_cast<std::uint32_t>(kHeaderBytes + layout.frameOffsets[i]), second});
        }
    }
    return index;
}

std::vector<std::uint8_t> buildFrames(const Recording &recording, WrittenLayout *layout)
{
    ByteWriter w;
    for (const Frame &frame : recording.frames) {
        if (layout != nullptr) {
            layout->frameOffsets.push_back(w.offset());
        }
        // The length covers the payload plus 72 bytes per text: a 1000-byte payload with one text
        // gives 1072.
        const std::size_t length = frame.payload.size() + frame.texts.size() * kTextRecordBytes;
        // The default flags are texts * 10 + picture type, so a key frame with one text gives 11,
        // and a sound frame without texts gives 0.
        const std::int32_t flags = frame.flags.value_or(
                static_cast<std::int32_t>(frame.texts.size() * 10) + frame.pictureType);
        w.s32le(frame.type);
        // lengthField lets a test write a length that disagrees with the bytes that actually
        // follow.
        w.s32le(frame.lengthField.value_or(static_cast<std::int32_t>(length)));
        w.u32le(frame.timeMs);
        w.s32le(flags);
        w.bytes(frame.payload);
        for (const std::string &text : frame.texts) {
            w.text(text, kTextRecordBytes);
        }
    }
    return w.take();
}

WrittenLayout writeRecording(const std::filesystem::path &path, const Recording &recording)
{
    WrittenLayout layout;
    const std::vector<std::uint8_t> frames = buildFrames(recording, &layout);
    // The offsets become file offsets because the frames are written right after the header.
    for (std::size_t &offset : layout.frameOffsets) {
        offset += kHeaderBytes;
    }
    // A given index is used as it stands, even an empty one; only an absent index falls back to
    // defaultIndex.
    layout.index = recording.index ? *recording.index : defaultIndex(recording);
    // More entries than 25000 would run past the header's index area into the frames.
    if (layout.index.size() > kIndexEntries) {
        throw std::invalid_argument("more index entries than the header holds");
    }

    ByteWriter head;
    // Magic (4), seven parameters (28), duration (4) and start (4) make the 40 bytes before the
    // index; each entry then adds 8.
    head.bytes(recording.magic, sizeof recording.magic);
    for (std::int32_t parameter : recording.parameters) {
        head.s32le(parameter);
    }
    head.u32le(recording.headerDurationSeconds);
    head.u32le(recording.startMs);
    for (const IndexEntry &entry : layout.index) {
        head.u32le(entry.offset);
        head.u32le(entry.seconds);
    }

    // O_TRUNC drops any earlier content, so the unwritten part of the header really is a hole.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path.string());
    }
    try {
        writeAll(fd, head.data().data(), head.size(), 0);
        // The rest of the index stays a hole: it reads as the zeros that end the index.
        if (::ftruncate(fd, static_cast<off_t>(kHeaderBytes)) != 0) {
            throw std::runtime_error("cannot size " + path.string());
        }
        // The frames start exactly at kHeaderBytes, matching the offsets in the layout and the
        // index.
        writeAll(fd, frames.data(), frames.size(), static_cast<off_t>(kHeaderBytes));
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) {
        throw std::runtime_error("cannot close " + path.string());
    }
    layout.sizeBytes = kHeaderBytes + frames.size();
    return layout;
}

std::string gpsText(const GpsFix &fix)
{
    char text[96];
    // Longitude comes before latitude, and the sign moves into the hemisphere letter: a longitude
    // of -0.5 prints as "W:0.500000".
    std::snprintf(text, sizeof text, "%c %c:%.6f %c:%.6f %.1f %d", fix.valid ? 'A' : 'V',
                  fix.longitude < 0 ? 'W' : 'E', fix.longitude < 0 ? -fix.longitude : fix.longitude,
                  fix.latitude < 0 ? 'S' : 'N', fix.latitude < 0 ? -fix.latitude : fix.latitude,
                  fix.speedKmh, fix.course);
    return text;
}

Recording makeRecording(const RecordingOptions &options)
{
    Recording recording;
    recording.startMs = options.startMs;
    recording.headerDurationSeconds = 0;

    H264Options video;
    video.width = options.width;
    video.height = options.height;
    video.frameRate = options.frameRate;
    video.gopFrames = options.gopFrames;
    video.frameCount = options.videoFrames;
    video.firstFrameNumber = options.firstFrameNumber;
    const std::vector<H264AccessUnit> units = generateH264(video);

    // The recorder's sound type makes the player decode G.711 u-law voice frames: a 200 ms
    // sound frame holds five of 320 samples, each with its header 00 01, payload words, 00.
    G711Options voice;
    voice.law = G711Law::MuLaw;
    voice.samplesPerFrame = 320;
    G711Generator audio(voice);

    for (int i = 0; i < options.videoFrames; ++i) {
        const H264AccessUnit &unit = units[static_cast<std::size_t>(i)];
        Frame frame;
        frame.type = 1;
        // Integer milliseconds: at 25 fps frame 3 lands 120 ms after the start.
        frame.timeMs = options.startMs + static_cast<std::uint32_t>(i * 1000 / options.frameRate);
        // A key unit gets picture type 1, which drives both the default flags and defaultIndex.
        frame.pictureType = unit.key ? 1 : 0;
        frame.payload = unit.bytes;
        frame.frameNumber = unit.frameNumber;
        if (options.texts) {
            frame.texts = options.texts(i);
        } else {
            GpsFix fix;
            // By default each frame moves 0.0001 degree east; the course is i * 7 mod 360, so
            // frame 60 has course 60.
            fix.longitude += i * 0.0001;
            fix.course = (i * 7) % 360;
            frame.texts = {gpsText(fix)};
        }
        recording.frames.push_back(std::move(frame));
        // Sound follows every audioEvery-th video frame: with 5, after frames 4, 9, 14 and so on.
        if (options.audioEvery > 0 && (i + 1) % options.audioEvery == 0) {
            Frame sound;
            sound.type = 2;
            // The sound frame shares the time of the video frame just pushed.
            sound.timeMs = recording.frames.back().timeMs;
            for (int part = 0; part < 5; ++part) {
                const std::vector<std::uint8_t> coded = voiceFrame(audio.next().bytes);
                sound.payload.insert(sound.payload.end(), coded.begin(), coded.end());
            }
            recording.frames.push_back(std::move(sound));
        }
    }
    return recording;
}

std::string recordingName(int year, int month, int day, int hour, int minute, int second,
                          char frameRate)
{
    char name[64];
    // The year keeps two digits (2015 becomes 15), and the frame-rate character goes before
    // ".hdt".
    std::snprintf(name, sizeof name, "PREC%02d%02d%02d_%02d%02d%02d_00%c.hdt", year % 100, month,
                  day, hour, minute, second, frameRate);
    return name;
}

} // namespace tsr::test::ferro
