// Writes AVI recordings of the recorders with the recorder header: a RIFF AVI file whose main
// header carries the recorder's 16-byte header (and, in the recorders' own files, an extension
// with the enciphered recording password), an information block, a "movi" list of video
// ("00dc"), sound ("0<n>wb") and side-data ("0<n>tx") chunks, and an idx1 index with absolute
// offsets. The same writer makes the layout of the conversion's AVI output, so it doubles as the
// reference for that writer.
//
// Everything is driven by a Recording description; nothing is hidden in the writer, so a test
// can make exactly the file it needs, including broken ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::test::ombra {

using DesKey = std::array<std::uint8_t, 8>;
using StoredPassword = std::array<std::uint8_t, 8>;

// The password as the recorder stores it: the text, zero-padded to eight bytes (longer texts
// throw std::invalid_argument).
StoredPassword makeStoredPassword(std::string_view text);

// The recorder's 16 bytes in the reserved words of the main AVI header.
struct RecorderHeader {
    std::uint8_t incomplete = 0;
    std::int8_t channel = 0;
    std::uint8_t audio = 0;
    std::int8_t alarm = 0;
    std::uint8_t composite = 0;
    std::uint8_t frameRate = 25;
    std::uint8_t videoStandard = 1; // 1 PAL, 0 NTSC
    std::uint8_t encryption = 0;    // the whole byte; its high nibble is the encryption type
    std::int32_t startSeconds = 1420800569; // 2015-01-09 10:49:29, the recorder's wall clock
    std::int32_t stopSeconds = 1420800569 + 4;
};

// The header the conversion writes into the same 16 bytes: zeros, the frame rate as a 32-bit
// integer over bytes 4 to 7, then the range start and end seconds.
RecorderHeader convertedHeader(std::int32_t frameRate, std::int32_t startSeconds,
                               std::int32_t stopSeconds);

enum class HeaderLayout {
    // The recorders' own files: a 104-byte avih (main fields, recorder header, extension with
    // the password and 16 bytes of the information block), one video stream list, an optional
    // audio stream list, a "LIST" "INFO" with the 244-byte information block, the "movi" list
    // right after, frame chunks without pad bytes.
    Recorder,
    // The conversion's output: a 56-byte avih, a video stream list and one audio stream list
    // (whose stream header lands at offset 212 of the header list), an "INFO" list with an empty
    // "ISFT", "JUNK" up to 2036, the "movi" list at 2036, chunks padded to even lengths.
    Converted,
};

// The audio stream list: where converted files describe their sound.
struct AudioStream {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 8000;
    std::uint16_t bitsPerSample = 16;
    std::int32_t audioType = 5;
    std::int32_t audioSubType = 3;
    std::int32_t frameBytes = 2000;
};

// The recorder texts of the information block.
struct InfoTexts {
    std::string licence = "ID :VR-0042";
    std::string appVersion = "APP V2.1.7";
    std::string controllerVersion = "MCU V1.0.3";
    std::string cameraVersion = "CAM V3.4";
};

struct Chunk {
    std::string id; // four characters: "00dc", "01wb", "00tx", or anything else
    std::vector<std::uint8_t> payload;
    bool key = false;    // video: the index entry carries the key flag (0x10)
    bool indexed = true; // listed in idx1
    // Replaces the index entry's flags, offset or size (to describe damaged indexes).
    std::optional<std::uint32_t> indexFlags;
    std::optional<std::uint32_t> indexOffset;
    std::optional<std::uint32_t> indexSize;
};

Chunk videoChunk(std::vector<std::uint8_t> accessUnit, bool key);
// Stream 1 is the first sound stream ("01wb").
Chunk audioChunk(std::vector<std::uint8_t> data, int stream = 1);
Chunk sideDataChunk(std::vector<std::uint8_t> payload, int stream = 0);

struct Recording {
    HeaderLayout layout = HeaderLayout::Recorder;
    // The avih size; by default 104 (Recorder) or 56 (Converted). Smaller sizes leave out the
    // extension, the recorder header or the main fields; 0 leaves out the avih chunk.
    std::optional<std::uint32_t> avihSize;
    RecorderHeader header;
    int width = 176;
    int height = 144;
    int frameRate = 25; // the main header's and the video stream header's rate
    std::string codec = "h264";
    // Converted layout: always written (the defaults when empty). Recorder layout: only when set.
    std::optional<AudioStream> audio;

    // Recorder layout: the "INFO" list with the information block; its size decides how much of
    // the block a reader takes (244 or more: all of it; 188 to 243: 187 bytes).
    bool writeInfoList = true;
    std::uint32_t infoBlockBytes = 244;
    InfoTexts texts;
    // The recording password as stored before enciphering.
    StoredPassword password = makeStoredPassword("");
    // Enciphers the stored password when the header's encryption nibble is not 0. Without a key
    // the password is stored as it is.
    std::optional<DesKey> pluginKey;
    // Enciphers key frames (256 bytes from offset 24 of a key frame that opens with a sequence
    // parameter set) with the password when the encryption nibble is not 0.
    bool encipherKeyFrames = true;

    // Converted layout: the side-data records are a data stream of their own ("dats"), listed
    // after the sound stream, whose chunks are "0<n>tx" with n its number, as the conversion
    // writes them. Without it, the layout of older converted files, whose "00tx" records no
    // stream declares.
    bool sideDataStream = false;
    // Converted layout: false leaves the sound stream list out (a conversion without sound).
    bool soundStream = true;

    std::vector<Chunk> chunks;
    bool writeIndex = true;
    // Pad odd chunks to an even length (default: Converted yes, Recorder no).
    std::optional<bool> padChunks;
};

// Where things landed in the file, for tests that damage it on purpose.
struct WrittenLayout {
    std::size_t moviOffset = 0;            // the "LIST" of the data list
    std::size_t firstChunk = 0;            // first chunk header inside it
    std::size_t idx1Offset = 0;            // the index chunk (the file size when there is none)
    std::vector<std::size_t> chunkOffsets; // header of each chunk, in description order
    std::size_t infoBlockOffset = 0;       // file offset of the information block (0: none)
};

struct WrittenRecording {
    std::vector<std::uint8_t> bytes;
    WrittenLayout layout;
};

WrittenRecording buildRecording(const Recording &recording);
// Builds and writes the file; throws std::runtime_error when it cannot be written.
WrittenLayout writeRecording(const std::filesystem::path &path, const Recording &recording);

// ---- Side data --------------------------------------------------------------------------------

struct GprmcFix {
    bool valid = true;      // status "A"; false writes "V"
    double latitude = 0.0;  // degrees, south negative
    double longitude = 0.0; // degrees, west negative
    double knots = 0.0;
    int course = 0;
    int year = 2015, month = 1, day = 9;
    int hour = 10, minute = 49, second = 29;
};

// "$GPRMC,hhmmss,A,ddmm.mmmm,N,dddmm.mmmm,E,k.k,c,ddmmyy,,*CS\r\n" (C-locale numbers).
std::string gprmcSentence(const GprmcFix &fix);

struct Acceleration {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
};

// A side-data record of length bytes: the sentence from offset 0, zero-filled, and the samples
// (at most ten) at 266 + 16 n. Throws when the pieces do not fit.
std::vector<std::uint8_t> sideDataPayload(std::string_view sentence,
                                          std::span<const Acceleration> samples,
                                          std::size_t length);

// ---- Cipher -----------------------------------------------------------------------------------

// DES, electronic code book, in place (as the recorders encipher).
void desEncipherBlocks(const DesKey &key, std::uint8_t *data, std::size_t blockCount);
void desDecipherBlocks(const DesKey &key, std::uint8_t *data, std::size_t blockCount);
// A key frame the recorders encipher: it opens with a sequence parameter set, directly or after
// an access unit delimiter, and holds the 24 + 256 bytes.
bool isEncipherableKeyFrame(std::span<const std::uint8_t> payload);

} // namespace tsr::test::ombra
