/*
 * Builds RIFF AVI recordings whose avih carries four extra recorder words, followed by one or more
 * stream lists, a movi list of per-channel "0<n>dc", "0<n>wb" and "0<n>tx" chunks and an idx1
 * index. openChunk and closeChunk pair around every chunk: the first leaves a zero size word and
 * answers its offset, and the second patches it once the contents are written, so nested chunks
 * close innermost first. makeRecording turns a Plan into such a description, with generated H.264
 * and G.726 per channel interleaved frame by frame. sideRecordBytes lays out the side-data
 * records.
 */
#include "OrlixRecordingWriter.h"

#include "ByteWriter.h"
#include "G726Generator.h"
#include "H264Generator.h"
#include "file_io.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tsr::test::orlix {

namespace {

// Index key flag, and the avih has-index and interleaved flags that every file written here
// carries.
constexpr std::uint32_t kKeyFlag = 0x10;
constexpr std::uint32_t kAvihHasIndex = 0x10;
constexpr std::uint32_t kAvihInterleaved = 0x100;

std::string streamId(int channel, const char *type)
{
    // One digit is all the stream number holds, so other channels throw rather than make an id
    // longer than four characters.
    if (channel < 0 || channel > 9) {
        throw std::invalid_argument("channel digit outside 0..9");
    }
    return std::string("0") + static_cast<char>('0' + channel) + type;
}

// Opens a chunk: its id and a size placeholder; answers the placeholder's offset.
std::size_t openChunk(ByteWriter &w, std::string_view id)
{
    w.fourcc(id);
    const std::size_t at = w.offset();
    w.u32le(0);
    return at;
}

void closeChunk(ByteWriter &w, std::size_t sizeAt, bool pad = true)
{
    // The size excludes the id, the size word and any pad; the pad after an odd size keeps the
    // next chunk on an even offset, as RIFF expects.
    const std::size_t size = w.offset() - sizeAt - 4;
    w.patchU32le(sizeAt, static_cast<std::uint32_t>(size));
    if (pad && (size & 1u) != 0) {
        w.u8(0);
    }
}

void writeStreamList(ByteWriter &w, const Recording &r, std::uint32_t rate, std::uint32_t length)
{
    // Every list written is the same H264 stream: rate over scale 1 is frames per second, and the
    // length is channel 0's frame count.
    const std::size_t list = openChunk(w, "LIST");
    w.fourcc("strl");
    const std::size_t strh = openChunk(w, "strh");
    w.fourcc("vids");
    w.fourcc("H264");
    w.u32le(0); // flags
    w.u16le(0); // priority
    w.u16le(0); // language
    w.u32le(0); // initial frames
    w.u32le(1); // scale
    w.u32le(rate);
    w.u32le(r.streamStartFrames);
    w.u32le(length);
    w.u32le(0);          // suggested buffer size
    w.u32le(0xffffffff); // quality
    w.u32le(0);          // sample size
    // Frame rectangle: left and top 0, right and bottom the picture size.
    w.u16le(0);
    w.u16le(0);
    w.u16le(static_cast<std::uint16_t>(r.width));
    w.u16le(static_cast<std::uint16_t>(r.height));
    closeChunk(w, strh);
    const std::size_t strf = openChunk(w, "strf");
    w.u32le(40);
    w.s32le(r.width);
    w.s32le(r.height);
    w.u16le(1);  // planes
    w.u16le(24); // bits per pixel
    w.fourcc("H264");
    w.u32le(static_cast<std::uint32_t>(r.width * r.height * 3));
    w.u32le(0);
    w.u32le(0);
    w.u32le(0);
    w.u32le(0);
    closeChunk(w, strf);
    closeChunk(w, list);
}

void putLe16(std::vector<std::uint8_t> &b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v & 0xff);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
    }
}

} // namespace

Chunk videoChunk(int channel, std::vector<std::uint8_t> accessUnit, bool key)
{
    Chunk c;
    c.id = streamId(channel, "dc");
    c.payload = std::move(accessUnit);
    c.key = key;
    return c;
}

Chunk audioChunk(int channel, std::vector<std::uint8_t> data)
{
    Chunk c;
    c.id = streamId(channel, "wb");
    c.payload = std::move(data);
    return c;
}

Chunk sideDataChunk(int channel, std::vector<std::uint8_t> record)
{
    Chunk c;
    c.id = streamId(channel, "tx");
    c.payload = std::move(record);
    return c;
}

WrittenRecording buildRecording(const Recording &r)
{
    WrittenRecording out;
    ByteWriter w;
    // Frame rate for the stream headers: the words' rate, or 25 when there are no words or their
    // rate is 0.
    const std::uint32_t rate = r.words && r.words->frameRate != 0 ? r.words->frameRate : 25;
    // Only "00dc" counts, so the avih frame count and every stream length follow channel 0 alone.
    std::uint32_t channel0Frames = 0;
    for (const Chunk &c : r.chunks) {
        if (c.id == "00dc") {
            ++channel0Frames;
        }
    }

    w.fourcc("RIFF");
    const std::size_t riffSize = w.offset();
    w.u32le(0);
    w.fourcc("AVI ");

    const std::size_t hdrl = openChunk(w, "LIST");
    w.fourcc("hdrl");
    // Points at the "avih" id, before its size word.
    out.layout.avihOffset = w.offset();
    const std::size_t avih = openChunk(w, "avih");
    w.u32le(r.microSecPerFrame);
    w.u32le(0); // max bytes per second
    w.u32le(0); // padding granularity
    w.u32le(kAvihHasIndex | kAvihInterleaved);
    w.u32le(channel0Frames);
    w.u32le(0); // initial frames
    w.u32le(static_cast<std::uint32_t>(r.videoStreams));
    w.u32le(0); // suggested buffer size
    w.s32le(r.width);
    w.s32le(r.height);
    // Without words all four are written as zeros; 40 bytes of main fields plus 16 of words make
    // the 56-byte avih.
    const RecorderWords words = r.words.value_or(RecorderWords{0, 0, 0, 0});
    w.u32le(words.startSeconds);
    w.u32le(words.endSeconds);
    w.u32le(words.recordType);
    w.u32le(words.frameRate);
    closeChunk(w, avih);
    // One identical list per video stream; 0 writes none.
    for (int s = 0; s < r.videoStreams; ++s) {
        writeStreamList(w, r, rate, channel0Frames);
    }
    closeChunk(w, hdrl);

    out.layout.moviOffset = w.offset();
    const std::size_t movi = openChunk(w, "LIST");
    // Relative index offsets are measured from the "movi" id, so a chunk right after it gets
    // offset 4.
    const std::size_t moviType = w.offset();
    w.fourcc("movi");
    for (const Chunk &c : r.chunks) {
        out.layout.chunkOffsets.push_back(w.offset());
        const std::size_t at = openChunk(w, c.id);
        w.bytes(c.payload);
        // Padding follows padChunks; either way the index size stays the payload size.
        closeChunk(w, at, r.padChunks);
    }
    closeChunk(w, movi);

    out.layout.idx1Offset = w.offset();
    if (r.writeIndex) {
        const std::size_t idx1 = openChunk(w, "idx1");
        // Walks the chunks by number so chunkOffsets[i] stays chunk i's offset while unindexed
        // chunks are skipped.
        for (std::size_t i = 0; i < r.chunks.size(); ++i) {
            const Chunk &c = r.chunks[i];
            if (!c.indexed) {
                continue;
            }
            const std::size_t at = out.layout.chunkOffsets[i];
            w.fourcc(c.id);
            w.u32le(c.indexFlags.value_or(c.key ? kKeyFlag : 0));
            w.u32le(c.indexOffset.value_or(
                    static_cast<std::uint32_t>(r.absoluteOffsets ? at : at - moviType)));
            w.u32le(c.indexSize.value_or(static_cast<std::uint32_t>(c.payload.size())));
        }
        closeChunk(w, idx1);
    }
    // RIFF size: everything after its id and size word.
    w.patchU32le(riffSize, static_cast<std::uint32_t>(w.offset() - 8));
    out.bytes = w.take();
    return out;
}

WrittenLayout writeRecording(const std::filesystem::path &path, const Recording &recording)
{
    WrittenRecording built = buildRecording(recording);
    writeFile(path, built.bytes);
    return built.layout;
}

std::vector<std::uint8_t> sideRecordBytes(const SideRecord &r, std::size_t size)
{
    // The fields fill the first 92 bytes; the record is made at its final size (or at least
    // the fields' size and then cut), so it is never grown and copied after it is filled.
    constexpr std::size_t kFieldBytes = 92;
    std::vector<std::uint8_t> b(std::max(size, kFieldBytes), 0);
    putLe16(b, 4, r.accelX);
    putLe16(b, 6, r.accelY);
    putLe16(b, 8, r.accelZ);
    putLe16(b, 10, r.accelScale);
    b[16] = r.alarmInputs;
    putLe16(b, 28, r.state);
    b[32] = static_cast<std::uint8_t>(r.status);
    b[33] = static_cast<std::uint8_t>(r.speedUnit);
    putLe16(b, 34, r.speed);
    b[36] = static_cast<std::uint8_t>(r.latDegrees);
    b[37] = static_cast<std::uint8_t>(r.latMinutes);
    b[38] = static_cast<std::uint8_t>(r.lonDegrees);
    b[39] = static_cast<std::uint8_t>(r.lonMinutes);
    putLe32(b, 40, static_cast<std::uint32_t>(r.latSeconds));
    putLe32(b, 44, static_cast<std::uint32_t>(r.lonSeconds));
    putLe16(b, 48, r.course);
    b[50] = static_cast<std::uint8_t>(r.northSouth);
    b[51] = static_cast<std::uint8_t>(r.eastWest);
    b[58] = r.ignition;
    // A size below 92 drops the fields past it: 40 keeps everything up to the longitude minutes
    // and drops the seconds, course, hemispheres and ignition.
    b.resize(size);
    return b;
}

PlannedRecording makeRecording(const Plan &plan)
{
    PlannedRecording out;
    Recording &r = out.recording;
    r.words = plan.words;
    // Integer microseconds per frame: 25 gives 40000.
    r.microSecPerFrame = static_cast<std::uint32_t>(1000000 / plan.frameRate);
    r.width = plan.width;
    r.height = plan.height;
    // The stream count runs up to the last listed channel, so channels {0, 2} give three stream
    // lists.
    r.videoStreams = plan.channels.empty() ? 0 : plan.channels.back() + 1;

    const std::size_t n = plan.channels.size();
    out.video.resize(n);
    out.keys.resize(n);
    out.sound.resize(n);
    out.side.resize(n);
    std::vector<std::vector<H264AccessUnit>> units(n);
    for (std::size_t i = 0; i < n; ++i) {
        H264Options options;
        options.width = plan.width;
        options.height = plan.height;
        options.frameRate = plan.frameRate;
        options.gopFrames = plan.gopFrames;
        options.frameCount = plan.frames;
        // Pictures are numbered from channel × 1000, so channel 2 starts at 2000.
        options.firstFrameNumber = plan.channels[i] * kChannelNumberStep;
        units[i] = generateH264(options);
        if (plan.sound) {
            // The recorder's sound type makes the player decode G.726 at 40 kbit/s with the
            // first code low in voice frames.
            G726Options g726;
            // Each channel gets its own tone, 500 Hz plus 100 per channel number, so channel 1
            // gets 600 Hz.
            g726.tone.frequencyHz = 500.0 + 100.0 * plan.channels[i];
            g726.bitRate = 40000;
            g726.packing = G726Packing::LsbFirst;
            g726.samplesPerFrame = 320;
            G726Generator generator(g726);
            for (int f = 0; f < plan.frames; ++f) {
                out.sound[i].push_back(voiceFrame(generator.next().bytes));
            }
        }
    }
    // Interleaves by frame, with channels in plan order: video, then sound, then on every
    // sideDataEvery-th frame a side record whose speed is the frame number. 25 frames every 10
    // give records at frames 0, 10 and 20 for each channel.
    for (int f = 0; f < plan.frames; ++f) {
        for (std::size_t i = 0; i < n; ++i) {
            const int channel = plan.channels[i];
            const H264AccessUnit &unit = units[i][static_cast<std::size_t>(f)];
            out.video[i].push_back(unit.bytes);
            out.keys[i].push_back(unit.key);
            r.chunks.push_back(videoChunk(channel, unit.bytes, unit.key));
            if (plan.sound) {
                r.chunks.push_back(audioChunk(channel, out.sound[i][static_cast<std::size_t>(f)]));
            }
            if (plan.sideDataEvery > 0 && f % plan.sideDataEvery == 0) {
                SideRecord side = plan.side;
                side.speed = static_cast<std::uint16_t>(f);
                std::vector<std::uint8_t> bytes = sideRecordBytes(side);
                out.side[i].push_back(bytes);
                r.chunks.push_back(sideDataChunk(channel, std::move(bytes)));
            }
        }
    }
    return out;
}

std::string fileName(char first, int year, int month, int day, int hour, int minute, int second,
                     char type, int frameRate)
{
    char name[64];
    // 'R', 2015-01-09 10:49:29, 'N' and 25 give "R20150109-104929N0025.avi".
    std::snprintf(name, sizeof name, "%c%04d%02d%02d-%02d%02d%02d%c00%02d.avi", first, year, month,
                  day, hour, minute, second, type, frameRate);
    return name;
}

} // namespace tsr::test::orlix
