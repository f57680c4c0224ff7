/*
 * Builds Nyssa recordings and edits existing files on disk. writeRecording serializes the frames
 * first, so each index entry can point at its frame and the summary can name where the frames end.
 * Summary, index and frames then go to their fixed offsets with positioned writes, and the file is
 * cut to the end of the last frame, so the gaps stay holes. patchFile, patchU32 and cutFile open
 * an existing file to damage it. allocatedBytes reports what the file really occupies on disk.
 * makeRecording interleaves per-channel H.264, G.726 voice frames and side data into a Recording
 * and keeps the pieces for the tests' checks.
 */
#include "NyssaRecordingWriter.h"

#include "ByteWriter.h"
#include "G726Generator.h"
#include "H264Generator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr::test::nyssa {

namespace {

// Owns one descriptor opened write-only. Copying is deleted so the descriptor is closed exactly
// once, by the destructor, which ignores close errors.
class WriteFile {
public:
    // The caller's flags are added to O_WRONLY: with 0 the file must already exist and keeps its
    // content, and with O_CREAT | O_TRUNC it is made afresh.
    WriteFile(const std::filesystem::path &path, int flags)
        : m_path(path)
        , m_fd(::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666))
    {
        if (m_fd < 0) {
            throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
        }
    }

    ~WriteFile() { ::close(m_fd); }

    WriteFile(const WriteFile &) = delete;
    WriteFile &operator=(const WriteFile &) = delete;

    // Positioned writes that retry EINTR and resume after partial writes; a write of 0 bytes
    // counts as failure so the loop cannot spin.
    void put(std::uint64_t offset, const std::vector<std::uint8_t> &bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw std::runtime_error("cannot write " + m_path.string());
            }
            done += static_cast<std::size_t>(n);
        }
    }

    // ftruncate either cuts the file or extends it with a hole.
    void resize(std::uint64_t length)
    {
        if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
            throw std::runtime_error("cannot resize " + m_path.string());
        }
    }

private:
    std::filesystem::path m_path;
    int m_fd;
};

// Pads with zeros or cuts the tag to exactly 4 bytes: "ab" becomes 'a', 'b', 0, 0.
void tag4(ByteWriter &w, const std::string &tag)
{
    std::string t = tag;
    t.resize(4, '\0');
    w.bytes(t.data(), 4);
}

} // namespace

Frame frame(std::string tag, std::uint32_t channel, std::uint64_t stampUs,
            std::vector<std::uint8_t> payload)
{
    Frame f;
    f.tag = std::move(tag);
    f.channel = channel;
    f.stampUs = stampUs;
    f.payload = std::move(payload);
    return f;
}

WrittenLayout writeRecording(const std::filesystem::path &path, const Recording &r)
{
    WrittenLayout layout;
    // The frames first, so the summary can name where they end.
    ByteWriter frames;
    for (const Frame &f : r.frames) {
        // The offsets are absolute because the frame bytes are later written at kFrameOffset.
        layout.frameOffsets.push_back(kFrameOffset + frames.offset());
        tag4(frames, f.tag);
        frames.u32le(f.channel);
        frames.u64le(f.stampUs);
        frames.u32le(0);
        // The frame header is tag, channel, stamp, a zero word and the length (24 bytes);
        // lengthField lets a test write a wrong length.
        frames.u32le(f.lengthField.value_or(static_cast<std::uint32_t>(f.payload.size())));
        frames.bytes(f.payload);
    }
    layout.frameEnd = kFrameOffset + frames.offset();

    ByteWriter index;
    std::size_t entries = 0;
    // indexOfFrame runs parallel to the frames and holds each frame's entry number, or SIZE_MAX
    // for a frame left out of the index.
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        const Frame &f = r.frames[i];
        if (!f.indexed) {
            layout.indexOfFrame.push_back(SIZE_MAX);
            continue;
        }
        layout.indexOfFrame.push_back(entries++);
        tag4(index, f.tag);
        index.u32le(f.channel);
        index.u64le(f.stampUs);
        // Each entry is tag, channel, stamp, the frame's 32-bit offset, the magic and 8 zero
        // bytes, 32 bytes in all.
        index.u32le(static_cast<std::uint32_t>(layout.frameOffsets[i]));
        index.u32le(r.indexMagic);
        index.zeros(8);
    }
    // Raw entries go after the frame entries and count toward the default index count, but no
    // frame maps to them.
    for (const RawIndexEntry &e : r.extraIndex) {
        ++entries;
        tag4(index, e.tag);
        index.u32le(e.channel);
        index.u64le(e.stampUs);
        index.u32le(e.offset);
        index.u32le(e.magic);
        index.zeros(8);
    }
    layout.indexEnd = kIndexOffset + index.offset();

    ByteWriter head;
    head.text(r.codecText, 16);
    tag4(head, r.infoTag);
    head.u32le(r.infoLength);
    head.u32le(r.info.durationSeconds);
    // Without an override, the count is every entry written, extras included.
    head.u32le(r.info.indexCount.value_or(static_cast<std::uint32_t>(entries)));
    head.zeros(52);
    // Without an override, the write position is the end of the last frame.
    head.u32le(r.info.writePosition.value_or(static_cast<std::uint32_t>(layout.frameEnd)));
    head.u64le(r.info.beginSeconds);
    head.u64le(r.info.endSeconds);
    head.u64le(r.info.lastUpdateSeconds);
    head.zeros(84);

    WriteFile file(path, O_CREAT | O_TRUNC);
    file.put(0, head.data());
    file.put(kIndexOffset, index.data());
    file.put(kFrameOffset, frames.data());
    // Setting the length to frameEnd makes the file end right after the last frame; with no frames
    // it still reaches kFrameOffset, as a hole.
    file.resize(layout.frameEnd);
    return layout;
}

void patchFile(const std::filesystem::path &path, std::uint64_t offset,
               const std::vector<std::uint8_t> &bytes)
{
    // Flags 0 open the existing file without truncating it, so only the given bytes change.
    WriteFile file(path, 0);
    file.put(offset, bytes);
}

void patchU32(const std::filesystem::path &path, std::uint64_t offset, std::uint32_t value)
{
    // Little-endian: 0x11223344 becomes the bytes 44 33 22 11.
    patchFile(path, offset,
              {static_cast<std::uint8_t>(value & 0xff),
               static_cast<std::uint8_t>((value >> 8) & 0xff),
               static_cast<std::uint8_t>((value >> 16) & 0xff),
               static_cast<std::uint8_t>(value >> 24)});
}

void cutFile(const std::filesystem::path &path, std::uint64_t length)
{
    WriteFile file(path, 0);
    file.resize(length);
}

std::uint64_t allocatedBytes(const std::filesystem::path &path)
{
    struct stat st {};

    if (::stat(path.c_str(), &st) != 0) {
        throw std::runtime_error("cannot stat " + path.string());
    }
    // st_blocks is counted in 512-byte units, so holes add nothing here while they still count in
    // the file size.
    return static_cast<std::uint64_t>(st.st_blocks) * 512u;
}

std::vector<std::uint8_t> sidePayloadBytes(const SidePayload &p)
{
    ByteWriter w;
    w.u16le(p.flags);
    w.u16le(p.recordOffset);
    // Zeros pad the payload from its 4-byte head up to recordOffset: offset 8 adds 4 zeros. An
    // offset below 4 adds none, and the record starts at 4.
    while (w.offset() < p.recordOffset) {
        w.u8(0);
    }
    // Bit 0 of the flags chooses the 20-byte GPS record; otherwise x, y and z follow as 6 bytes.
    if ((p.flags & 1u) != 0) {
        const GpsRecord &g = p.gps;
        w.u8(static_cast<std::uint8_t>(g.status));
        w.u8(static_cast<std::uint8_t>(g.speedUnit));
        w.u16le(g.speed);
        w.u8(static_cast<std::uint8_t>(g.latDegrees));
        w.u8(static_cast<std::uint8_t>(g.latMinutes));
        w.u8(static_cast<std::uint8_t>(g.lonDegrees));
        w.u8(static_cast<std::uint8_t>(g.lonMinutes));
        w.s32le(g.latSeconds);
        w.s32le(g.lonSeconds);
        w.u16le(g.course);
        w.u8(static_cast<std::uint8_t>(g.northSouth));
        w.u8(static_cast<std::uint8_t>(g.eastWest));
    } else {
        w.u16le(p.accelX);
        w.u16le(p.accelY);
        w.u16le(p.accelZ);
    }
    w.zeros(p.trailingBytes);
    return w.take();
}

PlannedRecording makeRecording(const Plan &plan)
{
    PlannedRecording out;
    Recording &r = out.recording;
    const std::size_t n = plan.channels.size();
    out.video.resize(n);
    out.keys.resize(n);
    out.stamps.resize(n);
    out.sound.resize(n);
    // Integer microseconds per frame: 25 fps gives 40000, 30 fps gives 33333.
    const std::uint64_t periodUs = 1000000u / static_cast<std::uint64_t>(plan.frameRate);
    const std::uint64_t startUs = plan.startSeconds * 1000000u;
    std::vector<std::vector<H264AccessUnit>> units(n);
    for (std::size_t i = 0; i < n; ++i) {
        H264Options options;
        options.width = plan.width;
        options.height = plan.height;
        options.frameRate = plan.frameRate;
        // channelGop overrides the GOP length per plan position, and positions past its end use
        // gopFrames.
        options.gopFrames = i < plan.channelGop.size() ? plan.channelGop[i] : plan.gopFrames;
        options.frameCount = plan.frames;
        // Numbering each channel's pictures from channel * kChannelNumberStep keeps the channels'
        // drawn numbers apart.
        options.firstFrameNumber = plan.channels[i] * kChannelNumberStep;
        units[i] = generateH264(options);
        if (plan.sound) {
            // The recorder's sound type makes the player decode G.726 at 40 kbit/s with the
            // first code high in voice frames.
            G726Options g726;
            // Each channel gets its own tone: channel 2 sounds at 700 Hz.
            g726.tone.frequencyHz = 500.0 + 100.0 * plan.channels[i];
            g726.bitRate = 40000;
            g726.packing = G726Packing::MsbFirst;
            g726.samplesPerFrame = 320;
            G726Generator generator(g726);
            // One voice frame per video frame, later stored with the same stamp.
            for (int f = 0; f < plan.frames; ++f) {
                out.sound[i].push_back(voiceFrame(generator.next().bytes));
            }
        }
    }
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    // Frames go out by descending channel number, and equal channels keep plan order: channels {1,
    // 3, 2} give the order 3, 2, 1.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return plan.channels[a] > plan.channels[b];
    });
    for (int f = 0; f < plan.frames; ++f) {
        for (std::size_t i : order) {
            const auto channel = static_cast<std::uint32_t>(plan.channels[i]);
            const std::int64_t delay = i < plan.channelDelayUs.size() ? plan.channelDelayUs[i] : 0;
            // At 25 fps, with the start at 100 s, frame 2 and a delay of 5000 µs get the stamp
            // 100085000.
            const std::uint64_t stamp = startUs + static_cast<std::uint64_t>(f) * periodUs +
                                        static_cast<std::uint64_t>(delay);
            const H264AccessUnit &unit = units[i][static_cast<std::size_t>(f)];
            out.video[i].push_back(unit.bytes);
            out.keys[i].push_back(unit.key);
            out.stamps[i].push_back(stamp);
            // Key units are tagged "i..i" and the others "p..p"; the sound frame right after uses
            // the same channel and stamp.
            r.frames.push_back(frame(unit.key ? "i..i" : "p..p", channel, stamp, unit.bytes));
            if (plan.sound) {
                r.frames.push_back(
                        frame("a..a", channel, stamp, out.sound[i][static_cast<std::size_t>(f)]));
            }
            // Side data rides only with plan position 0, whatever its place in the order, on
            // frames 0, sideDataEvery, 2 * sideDataEvery and so on.
            if (i == 0 && plan.sideDataEvery > 0 && f % plan.sideDataEvery == 0) {
                SidePayload side = plan.side;
                // The GPS speed carries the frame number, so a test can tell each side chunk
                // apart.
                side.gps.speed = static_cast<std::uint16_t>(f);
                std::vector<std::uint8_t> bytes = sidePayloadBytes(side);
                out.side.push_back(bytes);
                out.sideStamps.push_back(stamp);
                r.frames.push_back(frame("b..b", plan.sideChannel, stamp, std::move(bytes)));
            }
        }
    }
    // Whole seconds, at least one: a summary of 0 seconds reads as one never written.
    const auto seconds = static_cast<std::uint32_t>(
            std::max(1, (plan.frames + plan.frameRate - 1) / plan.frameRate));
    // Rounded up: 50 frames at 25 fps give 2 seconds and 51 give 3.
    r.info.durationSeconds = seconds;
    r.info.beginSeconds = plan.startSeconds;
    // The end and the last update both sit the duration after the begin.
    r.info.endSeconds = plan.startSeconds + seconds;
    r.info.lastUpdateSeconds = r.info.endSeconds;
    return out;
}

std::string fileName(int year, int month, int day, int hour, int minute, int second, char type,
                     int frameRate, unsigned channelMask, const char *extension)
{
    char name[64];
    // Type 'A', 25 fps and mask 3 give "R20150109-104929A0025_03" followed by the extension; the
    // mask keeps only its low 8 bits, two hex digits.
    std::snprintf(name, sizeof name, "R%04d%02d%02d-%02d%02d%02d%c00%02d_%02X%s", year, month, day,
                  hour, minute, second, type, frameRate, channelMask & 0xffu, extension);
    return name;
}

} // namespace tsr::test::nyssa
