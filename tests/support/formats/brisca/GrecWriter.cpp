/*
 * Builds recording files in a chunked container format for tests. A GrecRecording, a header plus a
 * list of chunks, is turned into fixed-layout header bytes and a body of chunks followed by an
 * optional key-chunk index, and a GrecLayout records the file offsets where each chunk and index
 * entry landed so tests can find them. buildGrec returns the whole file in memory, while writeGrec
 * writes the same parts to disk with the gap between header and data left unwritten. makeRecording
 * assembles a recording from generated H.264 units, sound frames from a codec chosen by device
 * type, and side-data chunks in one of three payload layouts; the other helpers encode GPS and
 * acceleration records and the file name.
 */
#include "GrecWriter.h"

#include "AacAdtsGenerator.h"
#include "ByteWriter.h"
#include "G711Generator.h"
#include "G726Generator.h"
#include "ImaAdpcmGenerator.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace tsr::test::brisca {

namespace {

// Chunk data begins this many bytes past the header's dataStart.
constexpr std::uint64_t kFirstChunkDistance = 512;
// Index entries are padded to this size; only the first 16 bytes, fourcc, 32-bit offset and 64-bit
// stamp, carry values.
constexpr std::size_t kIndexEntryBytes = 64;

// The three-character tag written after each chunk's channel byte; Raw yields an empty tag, but
// bodyBytes writes raw chunks without any header, so it is never used.
const char *tagType(ChunkKind kind)
{
    switch (kind) {
    case ChunkKind::Key:
        return "0dc";
    case ChunkKind::Video:
        return "1dc";
    case ChunkKind::Audio:
        return "2dc";
    case ChunkKind::AudioWb:
        return "1wb";
    case ChunkKind::SideData:
        return "9dc";
    case ChunkKind::Raw:
        break;
    }
    return "";
}

// Fields are written in order and zeros() pads up to the next fixed position, 68 for the two
// offsets and 112 for the text block; text fields have fixed widths of 29, 20, 20 and 28, and the
// year is stored as one byte counted from 2000. The final size check catches any field change that
// shifts the layout.
std::vector<std::uint8_t> headerBytes(const GrecHeader &h, std::uint32_t indexOffset)
{
    ByteWriter w;
    w.u32le(h.magic);
    w.zeros(4);
    w.text(h.recorderId, 29);
    w.u8(static_cast<std::uint8_t>(h.year - 2000));
    w.u8(static_cast<std::uint8_t>(h.month));
    w.u8(static_cast<std::uint8_t>(h.day));
    w.u8(static_cast<std::uint8_t>(h.hour));
    w.u8(static_cast<std::uint8_t>(h.minute));
    w.u8(static_cast<std::uint8_t>(h.second));
    w.zeros(68 - w.offset());
    w.u32le(indexOffset);
    w.u32le(h.dataStart);
    w.zeros(112 - w.offset());
    w.text(h.driver, 20);
    w.text(h.recorderText, 20);
    w.text(h.vehicle, 28);
    w.u32le(h.deviceType);
    w.u32le(h.sideLayout);
    w.u32le(h.audioChannels);
    w.u32le(h.audioRate);
    w.u32le(h.audioBits);
    if (w.size() != kHeaderBytes) {
        throw std::logic_error("grec header layout");
    }
    return w.take();
}

// The chunks and the index, from the data begin on; offsets in the layout are file offsets.
std::vector<std::uint8_t> bodyBytes(const GrecRecording &r, std::uint64_t dataBegin,
                                    GrecLayout *layout)
{
    ByteWriter w;
    std::optional<std::uint64_t> previousKey;
    std::vector<std::pair<std::uint64_t, std::int64_t>> entries;
    for (std::size_t i = 0; i < r.chunks.size(); ++i) {
        const GrecChunk &c = r.chunks[i];
        // at is a file offset, because the body is placed at dataBegin.
        const std::uint64_t at = dataBegin + w.offset();
        layout->chunkOffsets.push_back(at);
        // Raw chunks contribute only their payload, with no header, tag or index entry, though
        // their offset is still recorded.
        if (c.kind == ChunkKind::Raw) {
            w.bytes(c.payload);
            continue;
        }
        // lengthField, when set, replaces the true payload length in the header, so the declared
        // length can disagree with the bytes that follow.
        const std::uint32_t length =
                c.lengthField.value_or(static_cast<std::uint32_t>(c.payload.size()));
        w.u8(c.channel);
        w.bytes(tagType(c.kind), 3);
        w.u32le(length);
        // Key and Video headers come to 32 bytes: 8 common bytes, a size copy, the back distance,
        // the stamp and 8 zeros, matching chunkHeaderBytes.
        if (c.kind == ChunkKind::Key || c.kind == ChunkKind::Video) {
            std::uint32_t back = 0;
            // The back distance is the file-offset gap to the previous key chunk, e.g. a key at
            // 2560 after one at 1024 gives 1536; the first key gets 0, Video chunks always 0, and
            // backDistance overrides the computed value.
            if (c.kind == ChunkKind::Key && previousKey) {
                back = static_cast<std::uint32_t>(at - *previousKey);
            }
            w.u32le(static_cast<std::uint32_t>(c.payload.size())); // a copy, not read
            w.u32le(c.kind == ChunkKind::Key ? c.backDistance.value_or(back) : 0);
            w.u64le(static_cast<std::uint64_t>(c.stampUs));
            w.zeros(8);
            if (c.kind == ChunkKind::Key) {
                previousKey = at;
                // Only key chunks marked indexed get an index entry; indexedChunks keeps their
                // positions in r.chunks.
                if (c.indexed) {
                    entries.emplace_back(at, c.stampUs);
                    layout->indexedChunks.push_back(i);
                }
            }
        } else if (c.kind == ChunkKind::SideData) {
            w.zeros(8);
        } else {
            w.u64le(static_cast<std::uint64_t>(c.stampUs));
        }
        w.bytes(c.payload);
    }
    // The index follows the last chunk: its magic, 4 zero bytes, then one entry per indexed key
    // chunk, with offsets cut to 32 bits; without writeIndex, layout->indexOffset is left
    // untouched.
    if (r.writeIndex) {
        layout->indexOffset = dataBegin + w.offset();
        w.u32le(r.indexMagic);
        w.zeros(4);
        for (const auto &[offset, stamp] : entries) {
            layout->indexEntryOffsets.push_back(dataBegin + w.offset());
            w.fourcc("KIDX");
            w.u32le(static_cast<std::uint32_t>(offset));
            w.u64le(static_cast<std::uint64_t>(stamp));
            w.zeros(kIndexEntryBytes - 16);
        }
    }
    layout->fileSize = dataBegin + w.size();
    return w.take();
}

struct Parts {
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> body;
    GrecLayout layout;
};

// The body is built first because the header must carry the index offset, known only once the
// chunks are laid out; header.indexOffset, if set, overrides it. With dataStart 1024 the data
// begins at 1536.
Parts buildParts(const GrecRecording &recording)
{
    Parts p;
    p.layout.dataBegin = recording.header.dataStart + kFirstChunkDistance;
    p.body = bodyBytes(recording, p.layout.dataBegin, &p.layout);
    const std::uint32_t indexOffset =
            recording.header.indexOffset.value_or(static_cast<std::uint32_t>(p.layout.indexOffset));
    p.header = headerBytes(recording.header, indexOffset);
    return p;
}

// Stores a little-endian 16-bit value; at + 1 must lie inside out.
void putU16(std::vector<std::uint8_t> &out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<std::uint8_t>(value & 0xff);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Every generator gets the same tone spec at the device's sample rate, and all codecs except AAC
// use 320 samples per frame; the throw is reached only for a codec value outside the listed cases.
std::unique_ptr<SoundGenerator> makeSoundGenerator(const DeviceSound &sound)
{
    ToneSpec tone{1000.0, 0.5, sound.sampleRate, 1};
    switch (sound.codec) {
    case SoundCodec::Aac:
        return std::make_unique<AacAdtsGenerator>(AacOptions{tone, 0});
    case SoundCodec::G711MuLaw:
        return std::make_unique<G711Generator>(G711Options{tone, G711Law::MuLaw, 320});
    case SoundCodec::G711ALaw:
        return std::make_unique<G711Generator>(G711Options{tone, G711Law::ALaw, 320});
    case SoundCodec::ImaAdpcm: {
        ImaAdpcmOptions o;
        o.tone = tone;
        o.layout = ImaLayout::StateHeader;
        o.samplesPerFrame = 320;
        return std::make_unique<ImaAdpcmGenerator>(o);
    }
    case SoundCodec::G726Lsb:
    case SoundCodec::G726Msb:
        return std::make_unique<G726Generator>(G726Options{
                tone, sound.g726BitRate,
                sound.codec == SoundCodec::G726Lsb ? G726Packing::LsbFirst : G726Packing::MsbFirst,
                320});
    }
    throw std::logic_error("sound codec");
}

} // namespace

// Header sizes as bodyBytes writes them: 32 for Key and Video, 0 for Raw, and 16 for the rest,
// which is 8 common bytes plus either a stamp or 8 zeros.
std::size_t chunkHeaderBytes(ChunkKind kind)
{
    switch (kind) {
    case ChunkKind::Key:
    case ChunkKind::Video:
        return 32;
    case ChunkKind::Raw:
        return 0;
    default:
        return 16;
    }
}

// The header is followed by zero padding up to dataBegin, then the body, so byte positions match
// the offsets in the layout.
WrittenGrec buildGrec(const GrecRecording &recording)
{
    Parts p = buildParts(recording);
    WrittenGrec out;
    out.bytes = std::move(p.header);
    out.bytes.resize(p.layout.dataBegin, 0);
    out.bytes.insert(out.bytes.end(), p.body.begin(), p.body.end());
    out.layout = std::move(p.layout);
    return out;
}

// Header and body are written at their own offsets with pwrite, looping over short writes; the gap
// between them is never written and reads back as zeros, and ftruncate sets the final length to
// fileSize. Any failure closes the file and throws.
GrecLayout writeGrec(const std::filesystem::path &path, const GrecRecording &recording)
{
    Parts p = buildParts(recording);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path.string());
    }
    auto writeAt = [&](const std::vector<std::uint8_t> &bytes, std::uint64_t offset) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(offset + done));
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    const bool ok = writeAt(p.header, 0) && writeAt(p.body, p.layout.dataBegin) &&
                    ::ftruncate(fd, static_cast<off_t>(p.layout.fileSize)) == 0;
    ::close(fd);
    if (!ok) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return p.layout;
}

// Encodes the 20-byte GPS record shared by all three side-data layouts, multi-byte fields
// little-endian.
std::vector<std::uint8_t> gpsRecordBytes(const GpsSample &g)
{
    ByteWriter w;
    w.u8(static_cast<std::uint8_t>(g.status));
    w.u8(static_cast<std::uint8_t>(g.unit));
    w.u16le(g.speed100);
    w.u8(g.latDegrees);
    w.u8(static_cast<std::uint8_t>(g.latMinutes));
    w.u8(g.lonDegrees);
    w.u8(static_cast<std::uint8_t>(g.lonMinutes));
    w.s32le(g.latSeconds1e7);
    w.s32le(g.lonSeconds1e7);
    w.u16le(g.course);
    w.u8(static_cast<std::uint8_t>(g.northSouth));
    w.u8(static_cast<std::uint8_t>(g.eastWest));
    return w.take();
}

// Record-type GPS payload: type 1 at offset 0, bytes 2 and 3 zero, the record at offset 4, the
// rest of the 44 bytes zero.
std::vector<std::uint8_t> recordTypeGpsPayload(const GpsSample &gps)
{
    std::vector<std::uint8_t> out(44, 0);
    putU16(out, 0, 1);
    const std::vector<std::uint8_t> record = gpsRecordBytes(gps);
    std::copy(record.begin(), record.end(), out.begin() + 4);
    return out;
}

// Type 2 with three 16-bit axes at offsets 4, 6 and 8; negative values are stored as two's
// complement through the cast.
std::vector<std::uint8_t> recordTypeAccelerationPayload(const AccelerationSample &sample)
{
    std::vector<std::uint8_t> out(10, 0);
    putU16(out, 0, 2);
    putU16(out, 4, static_cast<std::uint16_t>(sample.x));
    putU16(out, 6, static_cast<std::uint16_t>(sample.y));
    putU16(out, 8, static_cast<std::uint16_t>(sample.z));
    return out;
}

// The flag word is 0x0008 only with GPS; without it the record area stays zero.
std::vector<std::uint8_t> offsetLayoutPayload(const std::optional<GpsSample> &gps)
{
    std::vector<std::uint8_t> out(24, 0);
    putU16(out, 0, gps ? 0x0008 : 0x0000);
    putU16(out, 2, 4);
    if (gps) {
        const std::vector<std::uint8_t> record = gpsRecordBytes(*gps);
        std::copy(record.begin(), record.end(), out.begin() + 4);
    }
    return out;
}

// The record's offset grows with each block bit set: 12, plus 8 for bit 0, 4 for bit 1 and 12 for
// bit 2, so bits 0x5 put it at 32 in a 52-byte payload.
std::vector<std::uint8_t> flagLayoutPayload(const std::optional<GpsSample> &gps,
                                            std::uint16_t blockBits)
{
    std::size_t at = 12;
    at += (blockBits & 0x1) != 0 ? 8 : 0;
    at += (blockBits & 0x2) != 0 ? 4 : 0;
    at += (blockBits & 0x4) != 0 ? 12 : 0;
    // The blocks before the record hold recorder data the player does not show.
    std::vector<std::uint8_t> out(at + 20, 0);
    for (std::size_t i = 4; i < at; ++i) {
        // Filler bytes are 0xA0 plus their offset, truncated to 8 bits, so they differ from a zero
        // record.
        out[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    // The low three block bits are echoed in the flag word, with 0x0008 added only when a record
    // is present.
    putU16(out, 0, static_cast<std::uint16_t>((blockBits & 0x7) | (gps ? 0x0008 : 0x0000)));
    putU16(out, 2, 0x0100);
    if (gps) {
        const std::vector<std::uint8_t> record = gpsRecordBytes(*gps);
        std::copy(record.begin(), record.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return out;
}

DeviceSound soundOfDevice(std::uint32_t deviceType)
{
    // The player's voice decoder chooses its codec from the audio type and sub-type each model
    // maps to: type 1 IMA ADPCM; type 2 G.726 (sub-type 2, 4, 5: 16, 24, 32 kbit/s, else 40)
    // with the first code low; type 3 the same rates with the first code high; type 7 A-law;
    // type 8 u-law; type 0 and unknown models G.726 at 40 kbit/s; type 4 AAC.
    switch (deviceType) {
    case 1:
        return {SoundCodec::G726Lsb, 40000};
    case 2:
    case 16:
        return {SoundCodec::ImaAdpcm, 0};
    case 3:
        return {SoundCodec::G726Msb, 40000};
    case 4:
        return {SoundCodec::G726Msb, 32000};
    case 5:
        return {SoundCodec::G726Msb, 24000};
    case 6:
        return {SoundCodec::G726Msb, 16000};
    case 7:
        return {SoundCodec::G726Lsb, 32000};
    case 8:
        return {SoundCodec::G726Lsb, 24000};
    case 9:
        return {SoundCodec::G726Lsb, 16000};
    case 10:
    case 18:
        return {SoundCodec::G711MuLaw, 0};
    case 11:
    case 17:
        return {SoundCodec::G711ALaw, 0};
    case 12:
    case 13:
    case 15:
        // Only the AAC models set a sample rate in this mapping.
        return {SoundCodec::Aac, 0, 16000};
    default:
        return {SoundCodec::G726Lsb, 40000};
    }
}

// Deterministic per n: unit 2 on every third sample, speed 4210 + 17n, course 37n mod 360, so n =
// 10 gives course 10.
GpsSample gpsSampleFor(int n)
{
    GpsSample g;
    g.status = 'A';
    g.unit = n % 3 == 2 ? 2 : 0;
    g.speed100 = static_cast<std::uint16_t>(4210 + 17 * n);
    // Alternately a fix in the far east and south-west, so both hemisphere letters and east
    // longitudes beyond 127 degrees are covered.
    if (n % 2 == 0) {
        g.latDegrees = 35;
        g.latMinutes = static_cast<std::int8_t>(40 + n % 10);
        g.latSeconds1e7 = 123456789 + n * 1000;
        g.northSouth = 'N';
        g.lonDegrees = 139;
        g.lonMinutes = 45;
        g.lonSeconds1e7 = 301234567 + n * 2000;
        g.eastWest = 'E';
    } else {
        g.latDegrees = 33;
        g.latMinutes = 27;
        g.latSeconds1e7 = 98765432;
        g.northSouth = 'S';
        g.lonDegrees = 70;
        g.lonMinutes = static_cast<std::int8_t>(39 + n % 7);
        g.lonSeconds1e7 = 555555555;
        g.eastWest = 'W';
    }
    g.course = static_cast<std::uint16_t>((n * 37) % 360);
    return g;
}

// One video chunk per access unit at firstStampUs + i * frameUs; after each, sound frames are
// added until the sound clock passes the end of that frame's interval, and side data follows every
// sideEvery units.
GrecRecording makeRecording(const RecordingOptions &o)
{
    GrecRecording r;
    r.header = o.header;
    r.writeIndex = o.writeIndex;
    // The header's side-layout field is kSideLayoutRecordType, 3 for Offset, and 0 otherwise.
    r.header.sideLayout = o.sideLayout == SideLayout::RecordType ? kSideLayoutRecordType
                          : o.sideLayout == SideLayout::Offset   ? 3
                                                                 : 0;
    const DeviceSound sound = soundOfDevice(r.header.deviceType);
    r.header.audioChannels = 1;
    r.header.audioRate = static_cast<std::uint32_t>(sound.sampleRate);
    r.header.audioBits = 16;

    const std::vector<H264AccessUnit> units = generateH264(o.video);
    std::unique_ptr<SoundGenerator> soundGen = o.sound ? makeSoundGenerator(sound) : nullptr;
    // Integer division: 25 frames per second gives 40000 us, and rates that do not divide a
    // million round down.
    const std::int64_t frameUs = 1000000 / o.video.frameRate;
    std::int64_t soundUs = o.firstStampUs;
    int sideCount = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::int64_t stamp = o.firstStampUs + static_cast<std::int64_t>(i) * frameUs;
        GrecChunk v;
        v.kind = units[i].key ? ChunkKind::Key : ChunkKind::Video;
        v.channel = o.channel;
        v.stampUs = stamp;
        v.payload = units[i].bytes;
        v.frameNumber = units[i].frameNumber;
        r.chunks.push_back(std::move(v));

        while (soundGen && soundUs < stamp + frameUs) {
            SoundFrame f = soundGen->next();
            GrecChunk a;
            a.kind = o.soundAsWb ? ChunkKind::AudioWb : ChunkKind::Audio;
            a.channel = o.channel;
            a.stampUs = soundUs;
            // Non-AAC frames are wrapped through voiceFrame; AAC frames are kept as generated.
            a.payload = sound.codec == SoundCodec::Aac ? std::move(f.bytes) : voiceFrame(f.bytes);
            r.chunks.push_back(std::move(a));
            // The sound clock advances by the frame's duration, e.g. 320 samples at 8000 Hz add
            // 40000 us.
            soundUs += static_cast<std::int64_t>(f.samples) * 1000000 / sound.sampleRate;
        }

        // i % sideEvery is 0 for the first unit, so side data always starts with the first frame.
        if (o.sideEvery > 0 && i % static_cast<std::size_t>(o.sideEvery) == 0) {
            const int n = sideCount++;
            GrecChunk s;
            s.kind = ChunkKind::SideData;
            s.channel = o.channel;
            // The record-type layout emits a GPS chunk and an acceleration chunk each time, and
            // always with a fix.
            if (o.sideLayout == SideLayout::RecordType) {
                s.gps = gpsSampleFor(n);
                s.payload = recordTypeGpsPayload(*s.gps);
                r.chunks.push_back(s);
                GrecChunk acc;
                acc.kind = ChunkKind::SideData;
                acc.channel = o.channel;
                acc.acceleration = AccelerationSample{static_cast<std::int16_t>(12 + n),
                                                      static_cast<std::int16_t>(-7 - n),
                                                      static_cast<std::int16_t>(98 + 2 * n)};
                acc.payload = recordTypeAccelerationPayload(*acc.acceleration);
                r.chunks.push_back(std::move(acc));
                continue;
            }
            // In the other layouts every fourth sample (n = 3, 7, ...) has no fix, so payloads
            // without a record are covered.
            if (n % 4 != 3) {
                s.gps = gpsSampleFor(n);
            }
            s.payload = o.sideLayout == SideLayout::Offset
                                ? offsetLayoutPayload(s.gps)
                                : flagLayoutPayload(s.gps, o.flagLayoutBits);
            r.chunks.push_back(std::move(s));
        }
    }
    return r;
}

std::string grecFileName(const GrecName &n)
{
    // The prefix must be exactly 8 characters.
    if (n.prefix.size() != 8) {
        throw std::invalid_argument("grec name prefix must have 8 characters");
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s-%02d%02d%02d-%02d%02d%02d-000000-00%c%c0%c00.grec",
                  n.prefix.c_str(), n.year - 2000, n.month, n.day, n.hour, n.minute, n.second,
                  n.frameRateDigit, n.recordType, n.channelDigit);
    const std::string name = text;
    // Fields are printed as two digits, so a wider value, such as year 2100 giving 100, or a
    // negative one changes the length from 43 and is rejected.
    if (name.size() != 43) {
        throw std::invalid_argument("grec name fields out of range: " + name);
    }
    return name;
}

} // namespace tsr::test::brisca
