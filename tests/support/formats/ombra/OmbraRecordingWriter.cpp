/*
 * Builds RIFF AVI recordings in memory from a Recording description and writes them.
 * buildRecording first counts the chunks, so the avih frame count, the stream lengths and the
 * side-data record count are known before the header list is written. It then writes the header
 * list, an information list, the movi list and idx1, patching each size once its contents are in
 * place. The stored password is enciphered once with the plugin key, and that one copy is shared
 * by the avih extension and the information block; key frames are enciphered with the plain
 * password instead. gprmcSentence and sideDataPayload make side-data payloads, and the DES helpers
 * wrap nettle.
 */
#include "OmbraRecordingWriter.h"

#include "ByteWriter.h"
#include "file_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <nettle/des.h>

namespace tsr::test::ombra {

namespace {

// Index flag given to entries of chunks marked key, unless the chunk overrides its flags.
constexpr std::uint32_t kIndexKeyFlag = 0x10;
// The enciphered span of a key frame is 32 DES blocks of 8 bytes, 256 bytes from payload byte 24,
// so the frame needs at least 280 bytes.
constexpr std::size_t kCipherOffset = 24;
constexpr std::size_t kCipherBlocks = 32;
// Fixed offset of the converted layout's movi LIST; JUNK fills the gap from the INFO list up to
// here.
constexpr std::size_t kConvertedMoviOffset = 2036;

// NAL type (low five bits) of the header byte at `at`; out of range answers 0xff, which matches no
// type, so short payloads fail every test.
std::uint8_t nalAt(std::span<const std::uint8_t> payload, std::size_t at)
{
    return at < payload.size() ? (payload[at] & 0x1f) : 0xff;
}

// The avih data: ten main fields, the recorder header and the 48-byte extension.
std::vector<std::uint8_t> avihData(const Recording &r, std::uint32_t videoFrames,
                                   const StoredPassword &stored, std::uint32_t size)
{
    // 40 bytes of main fields, 16 of recorder header and 48 of extension make 104; the result is
    // then cut or zero-padded to size, so 56 keeps the main fields and header and drops the
    // extension.
    ByteWriter w;
    // A rate of 0 or below counts as 1 so the division never divides by zero; 25 gives 40000.
    const int rate = std::max(r.frameRate, 1);
    w.u32le(static_cast<std::uint32_t>(1000000 / rate)); // microseconds per frame
    w.u32le(0);                                          // maximum bytes per second
    w.u32le(0);                                          // padding granularity
    w.u32le(r.writeIndex ? 0x110 : 0x100);               // has index, interleaved
    w.u32le(videoFrames);
    w.u32le(0); // initial frames
    w.u32le((r.audio ? 2 : 1) + (r.sideDataStream ? 1 : 0));
    w.u32le(0); // suggested buffer size
    w.u32le(static_cast<std::uint32_t>(r.width));
    w.u32le(static_cast<std::uint32_t>(r.height));
    const RecorderHeader &h = r.header;
    w.u8(h.incomplete);
    w.u8(static_cast<std::uint8_t>(h.channel));
    w.u8(h.audio);
    w.u8(static_cast<std::uint8_t>(h.alarm));
    w.u8(h.composite);
    w.u8(h.frameRate);
    w.u8(h.videoStandard);
    w.u8(h.encryption);
    w.s32le(h.startSeconds);
    w.s32le(h.stopSeconds);
    // Extension: the stored password and information block bytes 94 to 109.
    w.bytes(stored.data(), stored.size());
    // The controller text starts at block offset 83 (1 + 8 + 1 + 21 + 52), so its bytes 11 to 26
    // are block bytes 94 to 109; padding to 135 keeps the 16-byte copy inside the string for short
    // texts.
    std::string controller = r.texts.controllerVersion;
    controller.resize(83 + 52, '\0');
    w.bytes(controller.data() + 94 - 83, 16);
    w.zeros(24);
    std::vector<std::uint8_t> data = w.take();
    data.resize(size, 0);
    return data;
}

void videoStreamList(ByteWriter &w, const Recording &r, std::uint32_t videoFrames)
{
    const int rate = std::max(r.frameRate, 1);
    w.fourcc("LIST");
    // 116 = 4 for "strl", 8 + 56 for strh and 8 + 40 for strf.
    w.u32le(116);
    w.fourcc("strl");
    w.fourcc("strh");
    w.u32le(56);
    w.fourcc("vids");
    w.fourcc(r.codec);
    w.u32le(0); // flags
    w.u32le(0); // priority and language
    w.u32le(0); // initial frames
    // Scale 1000000 against rate frameRate × 1000000 gives frameRate frames per second.
    w.u32le(1000000);
    w.u32le(static_cast<std::uint32_t>(rate) * 1000000u);
    w.u32le(0);
    w.u32le(videoFrames);
    w.u32le(0);
    w.u32le(0xFFFFFFFFu);
    w.u32le(0);
    w.zeros(8);
    w.fourcc("strf");
    w.u32le(40);
    w.u32le(40);
    w.u32le(static_cast<std::uint32_t>(r.width));
    w.u32le(static_cast<std::uint32_t>(r.height));
    w.u16le(1);
    w.u16le(24);
    w.fourcc(r.codec);
    // Image size at three bytes per pixel: 176 × 144 × 3 = 76032 for the defaults.
    w.u32le(static_cast<std::uint32_t>(r.width * r.height * 3));
    w.zeros(16);
}

// The audio stream list as the conversion writes it: the source's audio description sits in the
// stream header's handler, flags and priority slots.
void audioStreamList(ByteWriter &w, const AudioStream &a, std::uint32_t audioBytes)
{
    // s is the bytes per sample frame, raised to at least 4: 16-bit mono gives 2 × 1, written as
    // 4.
    const std::uint32_t s = std::max<std::uint32_t>(((a.bitsPerSample + 7u) / 8u) * a.channels, 4);
    w.fourcc("LIST");
    // 92 = 4 for "strl", 8 + 56 for strh and 8 + 16 for strf.
    w.u32le(92);
    w.fourcc("strl");
    w.fourcc("strh");
    w.u32le(56);
    w.fourcc("auds");
    w.s32le(a.audioType);
    w.s32le(a.audioSubType);
    w.s32le(a.frameBytes);
    w.u32le(0);
    // The scale, rate and start slots carry the channel count, sample rate and format tag.
    w.u32le(a.channels);
    w.u32le(a.sampleRate);
    w.u32le(a.formatTag);
    // Length counts units of s/4 bytes: with s = 4 it equals audioBytes; stereo 24-bit (s = 6)
    // turns 1200 bytes into 800.
    w.u32le(4 * audioBytes / s);
    w.u32le(0);
    w.u32le(0xFFFFFFFFu);
    w.u32le(s / 4);
    w.zeros(8);
    w.fourcc("strf");
    w.u32le(16);
    w.u16le(a.formatTag);
    w.u16le(a.channels);
    w.u32le(a.sampleRate);
    w.u32le(a.bitsPerSample);
    w.u16le(static_cast<std::uint16_t>(s / 4));
    w.u16le(a.bitsPerSample);
}

// Builds the information block: 10 bytes of encryption type, password and a zero, then the texts
// in 21, 52, 52 and 109 bytes, 244 in all.
std::vector<std::uint8_t> infoBlock(const Recording &r, const StoredPassword &stored)
{
    ByteWriter w;
    // The high nibble shifts down through a signed byte, so it is sign-extended: 0x20 gives 0x02,
    // 0x90 gives 0xF9.
    w.u8(static_cast<std::uint8_t>(static_cast<std::int8_t>(r.header.encryption) >> 4));
    w.bytes(stored.data(), stored.size());
    w.u8(0);
    w.text(r.texts.licence, 21);
    w.text(r.texts.appVersion, 52);
    w.text(r.texts.controllerVersion, 52);
    w.text(r.texts.cameraVersion, 109);
    return w.take();
}

} // namespace

RecorderHeader convertedHeader(std::int32_t frameRate, std::int32_t startSeconds,
                               std::int32_t stopSeconds)
{
    RecorderHeader h;
    const auto rate = static_cast<std::uint32_t>(frameRate);
    h.incomplete = 0;
    h.channel = 0;
    h.audio = 0;
    h.alarm = 0;
    // The rate is split little-endian over header bytes 4 to 7, so 25 lands in composite and
    // leaves the encryption byte 0, which buildRecording reads as not enciphered.
    h.composite = static_cast<std::uint8_t>(rate & 0xff);
    h.frameRate = static_cast<std::uint8_t>((rate >> 8) & 0xff);
    h.videoStandard = static_cast<std::uint8_t>((rate >> 16) & 0xff);
    h.encryption = static_cast<std::uint8_t>(rate >> 24);
    h.startSeconds = startSeconds;
    h.stopSeconds = stopSeconds;
    return h;
}

StoredPassword makeStoredPassword(std::string_view text)
{
    StoredPassword out{};
    // Eight bytes fit exactly; a shorter text leaves the rest zero from the value-initialised
    // array.
    if (text.size() > out.size()) {
        throw std::invalid_argument("a recording password has at most 8 bytes");
    }
    std::copy(text.begin(), text.end(), out.begin());
    return out;
}

Chunk videoChunk(std::vector<std::uint8_t> accessUnit, bool key)
{
    Chunk c;
    c.id = "00dc";
    c.payload = std::move(accessUnit);
    c.key = key;
    return c;
}

Chunk audioChunk(std::vector<std::uint8_t> data, int stream)
{
    Chunk c;
    c.id = std::string("0") + static_cast<char>('0' + stream) + "wb";
    c.payload = std::move(data);
    return c;
}

Chunk sideDataChunk(std::vector<std::uint8_t> payload, int stream)
{
    Chunk c;
    c.id = std::string("0") + static_cast<char>('0' + stream) + "tx";
    c.payload = std::move(payload);
    return c;
}

void desEncipherBlocks(const DesKey &key, std::uint8_t *data, std::size_t blockCount)
{
    des_ctx context{};
    // des_encrypt treats each 8-byte block on its own (ECB), and blockCount × DES_BLOCK_SIZE keeps
    // the length whole blocks; the key setup's result is discarded.
    static_cast<void>(des_set_key(&context, key.data()));
    des_encrypt(&context, blockCount * DES_BLOCK_SIZE, data, data);
}

void desDecipherBlocks(const DesKey &key, std::uint8_t *data, std::size_t blockCount)
{
    des_ctx context{};
    static_cast<void>(des_set_key(&context, key.data()));
    des_decrypt(&context, blockCount * DES_BLOCK_SIZE, data, data);
}

bool isEncipherableKeyFrame(std::span<const std::uint8_t> payload)
{
    // Byte 4 follows a four-byte start code, and 7 is a sequence parameter set; after a two-byte
    // access unit delimiter (type 9) and another start code the next header is byte 10.
    const bool parameterSet =
            nalAt(payload, 4) == 7 || (nalAt(payload, 4) == 9 && nalAt(payload, 10) == 7);
    return parameterSet && payload.size() >= kCipherOffset + kCipherBlocks * DES_BLOCK_SIZE;
}

// The side-data stream's list: its records spread over the time of the pictures.
void dataStreamList(ByteWriter &w, const Recording &r, std::uint32_t videoFrames,
                    std::uint32_t records, std::uint32_t largest)
{
    // Microseconds per record, the video duration shared among the records: 25 frames at 25 per
    // second over 5 records gives 200000. Zero records or a rate below 1 count as 1.
    const double recordUs = static_cast<double>(videoFrames) * 1000000.0 /
                            std::max(r.frameRate, 1) / std::max<std::uint32_t>(records, 1);
    w.fourcc("LIST");
    // 80 = 4 for "strl", 8 + 56 for strh and 8 + 4 for strf.
    w.u32le(80);
    w.fourcc("strl");
    w.fourcc("strh");
    w.u32le(56);
    w.fourcc("dats");
    w.zeros(16); // handler, flags, priority and language, initial frames
    // Rounded to whole microseconds and at least 1, so zero frames still give a non-zero scale.
    w.u32le(static_cast<std::uint32_t>(std::max(recordUs + 0.5, 1.0)));
    w.u32le(1000000);
    w.u32le(0);
    w.u32le(records);
    w.u32le(largest);
    w.u32le(0xFFFFFFFFu);
    w.u32le(0);
    w.zeros(8);
    w.fourcc("strf");
    w.u32le(4);
    w.u32le(largest);
}

WrittenRecording buildRecording(const Recording &r)
{
    const bool converted = r.layout == HeaderLayout::Converted;
    const bool pad = r.padChunks.value_or(converted);
    // Only the encryption byte's high nibble decides enciphering.
    const bool enciphered = (r.header.encryption >> 4) != 0;
    const std::uint32_t avihSize = r.avihSize.value_or(converted ? 56u : 104u);

    StoredPassword stored = r.password;
    if (enciphered && r.pluginKey) {
        desEncipherBlocks(*r.pluginKey, stored.data(), 1);
    }

    std::uint32_t videoFrames = 0;
    std::uint32_t audioBytes = 0;
    std::uint32_t records = 0;
    std::uint32_t largestRecord = 0;
    // Any id ending in "tx" counts as a record and any ending in "wb" adds sound bytes, whatever
    // its digit, but only "00dc" counts as a video frame.
    for (const Chunk &c : r.chunks) {
        if (c.id.size() == 4 && c.id.substr(2) == "tx") {
            ++records;
            largestRecord = std::max(largestRecord, static_cast<std::uint32_t>(c.payload.size()));
        }
        if (c.id == "00dc") {
            ++videoFrames;
        } else if (c.id.size() == 4 && c.id.substr(2) == "wb") {
            audioBytes += static_cast<std::uint32_t>(c.payload.size());
        }
    }

    WrittenRecording out;
    ByteWriter w;
    w.fourcc("RIFF");
    w.u32le(0); // patched at the end
    w.fourcc("AVI ");

    // Header list.
    const std::size_t hdrl = w.offset();
    w.fourcc("LIST");
    w.u32le(0);
    w.fourcc("hdrl");
    if (avihSize != 0) {
        w.fourcc("avih");
        w.u32le(avihSize);
        w.bytes(avihData(r, videoFrames, stored, avihSize));
    }
    videoStreamList(w, r, videoFrames);
    // Converted files get a sound list unless soundStream is false (the defaults when audio is
    // empty); recorder files only when audio is set.
    const std::optional<AudioStream> audio =
            converted ? (r.soundStream ? std::optional<AudioStream>(r.audio.value_or(AudioStream{}))
                                       : std::nullopt)
                      : r.audio;
    if (audio) {
        audioStreamList(w, *audio, audioBytes);
    }
    if (converted && r.sideDataStream) {
        dataStreamList(w, r, videoFrames, records, largestRecord);
    }
    // The list size excludes its id and size word, hence minus 8.
    w.patchU32le(hdrl + 4, static_cast<std::uint32_t>(w.offset() - hdrl - 8));

    // Information.
    if (converted) {
        w.fourcc("LIST");
        w.u32le(76);
        w.fourcc("INFO");
        w.fourcc("ISFT");
        w.u32le(64);
        w.zeros(64);
        // JUNK's header needs 8 bytes before 2036. With the defaults and sound, the header list
        // ends at 312 and INFO at 396, so JUNK's size is 2036 − 400 − 4 = 1632 and movi lands at
        // 2036.
        if (w.offset() + 8 > kConvertedMoviOffset) {
            throw std::invalid_argument("header does not fit the converted layout");
        }
        w.fourcc("JUNK");
        w.u32le(static_cast<std::uint32_t>(kConvertedMoviOffset - w.offset() - 4));
        w.zeros(kConvertedMoviOffset - w.offset());
    } else if (r.writeInfoList) {
        std::vector<std::uint8_t> block = infoBlock(r, stored);
        block.resize(r.infoBlockBytes, 0);
        w.fourcc("LIST");
        w.u32le(static_cast<std::uint32_t>(4 + 8 + block.size()));
        w.fourcc("INFO");
        w.fourcc("IRCD");
        w.u32le(static_cast<std::uint32_t>(block.size()));
        // Points past the IRCD header, at the block itself.
        out.layout.infoBlockOffset = w.offset();
        w.bytes(block);
    }

    // Data list.
    out.layout.moviOffset = w.offset();
    w.fourcc("LIST");
    w.u32le(0);
    w.fourcc("movi");
    out.layout.firstChunk = w.offset();

    struct Entry {
        std::string id;
        std::uint32_t flags, offset, size;
    };

    std::vector<Entry> index;
    for (const Chunk &c : r.chunks) {
        // A copy, so enciphering leaves the description untouched.
        std::vector<std::uint8_t> payload = c.payload;
        // Key frames use the plain password as the DES key, not the copy enciphered with the
        // plugin key.
        if (enciphered && r.encipherKeyFrames && c.id == "00dc" && c.key &&
            isEncipherableKeyFrame(payload)) {
            DesKey key{};
            std::copy(r.password.begin(), r.password.end(), key.begin());
            desEncipherBlocks(key, payload.data() + kCipherOffset, kCipherBlocks);
        }
        const std::size_t at = w.offset();
        out.layout.chunkOffsets.push_back(at);
        w.fourcc(c.id);
        w.u32le(static_cast<std::uint32_t>(payload.size()));
        w.bytes(payload);
        // The pad byte counts in neither the chunk size nor the index size.
        if (pad && payload.size() % 2 != 0) {
            w.u8(0);
        }
        if (c.indexed) {
            // By default the offset is the chunk header's absolute file offset, not relative to
            // movi.
            index.push_back({c.id, c.indexFlags.value_or(c.key ? kIndexKeyFlag : 0u),
                             c.indexOffset.value_or(static_cast<std::uint32_t>(at)),
                             c.indexSize.value_or(static_cast<std::uint32_t>(payload.size()))});
        }
    }
    w.patchU32le(out.layout.moviOffset + 4,
                 static_cast<std::uint32_t>(w.offset() - out.layout.moviOffset - 8));

    // Index.
    out.layout.idx1Offset = w.offset();
    if (r.writeIndex) {
        w.fourcc("idx1");
        w.u32le(static_cast<std::uint32_t>(16 * index.size()));
        for (const Entry &e : index) {
            w.fourcc(e.id);
            w.u32le(e.flags);
            w.u32le(e.offset);
            w.u32le(e.size);
        }
    }
    w.patchU32le(4, static_cast<std::uint32_t>(w.offset() - 8));
    out.bytes = w.take();
    return out;
}

WrittenLayout writeRecording(const std::filesystem::path &path, const Recording &recording)
{
    WrittenRecording built = buildRecording(recording);
    // The whole file is built first, so a description that does not fit throws before anything is
    // written.
    writeFile(path, built.bytes);
    return built.layout;
}

std::string gprmcSentence(const GprmcFix &fix)
{
    // Degrees become NMEA ddmm.mmmm, whole degrees × 100 plus minutes, zero-padded: 48.5 at width
    // 9 gives "4830.0000", 7.25 at width 10 "00715.0000". The sign becomes N/S or E/W.
    const auto nmea = [](double degrees, int width) {
        const double a = std::fabs(degrees);
        const double whole = std::trunc(a);
        char text[32];
        std::snprintf(text, sizeof text, "%0*.4f", width, (a - whole) * 60.0 + whole * 100.0);
        return std::string(text);
    };
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.1f", fix.knots);
    char body[160];
    std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d,%c,%s,%c,%s,%c,%s,%d,%02d%02d%02d,,",
                  fix.hour, fix.minute, fix.second, fix.valid ? 'A' : 'V',
                  nmea(fix.latitude, 9).c_str(), fix.latitude < 0 ? 'S' : 'N',
                  nmea(fix.longitude, 10).c_str(), fix.longitude < 0 ? 'W' : 'E', speed, fix.course,
                  fix.day, fix.month, fix.year % 100);
    // XOR of every character between "$" and "*", neither of which is in body.
    std::uint8_t checksum = 0;
    for (const char *p = body; *p != '\0'; ++p) {
        checksum ^= static_cast<std::uint8_t>(*p);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", checksum);
    return std::string("$") + body + tail;
}

std::vector<std::uint8_t> sideDataPayload(std::string_view sentence,
                                          std::span<const Acceleration> samples, std::size_t length)
{
    // Samples start at byte 266, one every 16 bytes; each fills six (x, y, z) and the other ten
    // stay zero.
    constexpr std::size_t kSampleOffset = 266;
    constexpr std::size_t kSampleStride = 16;
    // With samples the sentence must end before 266 and the last sample needs 266 + 16(n − 1) + 6
    // bytes, so ten samples need a length of 416; without samples the sentence only has to fit.
    if (samples.size() > 10 || sentence.size() > length ||
        (!samples.empty() && (sentence.size() >= kSampleOffset ||
                              length < kSampleOffset + kSampleStride * (samples.size() - 1) + 6))) {
        throw std::invalid_argument("side data does not fit its record");
    }
    std::vector<std::uint8_t> out(length, 0);
    std::copy(sentence.begin(), sentence.end(), out.begin());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t at = kSampleOffset + kSampleStride * i;
        // Little-endian store; the uint16 cast keeps two's-complement bytes, so -2 gives FE FF.
        const auto put = [&](std::size_t offset, std::int16_t value) {
            out[at + offset] = static_cast<std::uint8_t>(value & 0xff);
            out[at + offset + 1] =
                    static_cast<std::uint8_t>((static_cast<std::uint16_t>(value) >> 8) & 0xff);
        };
        put(0, samples[i].x);
        put(2, samples[i].y);
        put(4, samples[i].z);
    }
    return out;
}

} // namespace tsr::test::ombra
