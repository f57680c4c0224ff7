// The conversion's AVI writer fed what readers hand the conversion: a description taken from
// a recording (range, picture size, frame rate, the reader's audio description) and a run of
// video, audio and side-data chunks of any length. Whatever comes in, the file it completes
// must be a RIFF AVI whose sizes add up, whose index lists every chunk written at the offset
// and with the length it has, and whose header sits where the recorders' AVI reader looks.
//
// Input: i32 range start, i32 range end, i32 width, i32 height, i32 frame rate, u8 rate
// scale, 4 codec bytes, u16 channels, u32 sample rate, u16 bits, u16 format tag, i32 frame
// bytes, i32 audio type, i32 sub-type, then chunks {u8 kind (0 key, 1 video, 2 audio, 3 text,
// 4 another audio track, 5 a new frame rate), u16le length, bytes}.

#include "AviWriter.h"
#include "ByteCursor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

[[noreturn]] void finding(const std::string &text)
{
    std::fprintf(stderr, "==tsr-fuzz== AVI writer: %s\n", text.c_str());
    std::abort();
}

struct Written {
    char id[5];
    std::uint32_t length;
    std::uint32_t flags;
};

std::string outputPath()
{
    const char *own = std::getenv("TSR_FUZZ_TMP");
    std::filesystem::path base = own != nullptr && *own != '\0' ? own : "/dev/shm";
    if (!std::filesystem::is_directory(base)) {
        base = std::filesystem::temp_directory_path();
    }
    return (base / ("tsr-fuzz-avi-" + std::to_string(::getpid()) + ".avi")).string();
}

void checkFile(const std::string &path, const std::vector<Written> &chunks, std::uint64_t end)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    if (file.size() != end) {
        finding("file of " + std::to_string(file.size()) + " bytes, the writer said " +
                std::to_string(end));
    }
    tsr::ByteCursor c(file.data(), file.size());
    if (c.bytes(4).size() != 4 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        c.u32le() != file.size() - 8 || std::memcmp(file.data() + 8, "AVI ", 4) != 0) {
        finding("the RIFF header does not describe the file");
    }
    if (std::memcmp(file.data() + tsr::AviWriter::kMoviListOffset, "LIST", 4) != 0) {
        finding("no data list at its offset");
    }
    c.seek(tsr::AviWriter::kMoviListOffset + 4);
    const std::uint64_t dataEnd = tsr::AviWriter::kMoviListOffset + 8 + std::uint64_t{c.u32le()};
    c.seek(dataEnd);
    if (c.bytes(4).size() != 4 || std::memcmp(file.data() + dataEnd, "idx1", 4) != 0) {
        finding("no index after the data list");
    }
    const std::uint32_t indexBytes = c.u32le();
    if (!c.ok() || indexBytes != 16 * chunks.size() || c.remaining() != indexBytes) {
        finding("the index does not list the chunks written");
    }
    for (const Written &chunk : chunks) {
        const auto id = c.bytes(4);
        const std::uint32_t flags = c.u32le();
        const std::uint32_t offset = c.u32le();
        const std::uint32_t length = c.u32le();
        if (std::memcmp(id.data(), chunk.id, 4) != 0 || flags != chunk.flags ||
            length != chunk.length) {
            finding("an index entry differs from its chunk");
        }
        if (offset < tsr::AviWriter::kMoviListOffset + 12 || offset > dataEnd - 8 ||
            length > dataEnd - 8 - offset || std::memcmp(file.data() + offset, chunk.id, 4) != 0) {
            finding("an index entry points beside its chunk");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tsr::ByteCursor in(data, size);
    const std::int32_t rangeStart = in.s32le();
    const std::int32_t rangeEnd = in.s32le();
    const std::int32_t width = in.s32le();
    const std::int32_t height = in.s32le();
    const std::int32_t rate = in.s32le();
    const double scale = (in.u8() + 1) / 128.0; // measured rates lie around the nominal one
    char codec[5] = {};
    in.copy(codec, 4);
    const int channels = in.u16le();
    const int sampleRate = static_cast<int>(in.u32le());
    const int bits = in.u16le();
    const int formatTag = in.u16le();
    const int frameBytes = in.s32le();
    const int audioType = in.s32le();
    const int subType = in.s32le();
    if (!in.ok()) {
        return 0;
    }

    const std::string path = outputPath();
    std::unique_ptr<tsr::AviWriter> writer = tsr::AviWriter::Open(path.c_str());
    if (!writer) {
        finding("cannot open " + path);
    }
    writer->SetRange(rangeStart, rangeEnd);
    writer->SetVideo(width, height, rate, codec);
    writer->SetAudio(channels, sampleRate, bits, formatTag, 64, frameBytes, audioType, subType);

    std::vector<Written> chunks;
    std::vector<std::size_t> texts;
    int track = 0;
    while (in.remaining() >= 3) {
        const int kind = in.u8() % 6;
        const std::uint16_t length = in.u16le();
        const auto bytes = in.bytes(std::min<std::size_t>(length, in.remaining()));
        const int n = static_cast<int>(bytes.size());
        switch (kind) {
        case 0:
        case 1:
            if (writer->WriteFrame(bytes.data(), n, kind == 0) == 0) {
                chunks.push_back({"00dc", static_cast<std::uint32_t>(n), kind == 0 ? 0x10u : 0u});
            }
            break;
        case 2:
            if (writer->WriteAudio(bytes.data(), n) == 0) {
                const char id[5] = {'0', static_cast<char>('1' + track), 'w', 'b', '\0'};
                chunks.push_back(
                        {{id[0], id[1], id[2], id[3], '\0'}, static_cast<std::uint32_t>(n), 0u});
            }
            break;
        case 3:
            if (writer->WriteText(bytes.data(), n) == 0) {
                // Its stream follows the sound tracks; the number is known at the close.
                texts.push_back(chunks.size());
                chunks.push_back({"0?tx", static_cast<std::uint32_t>(n), 0u});
            }
            break;
        case 4:
            if (writer->SetAudio(channels, sampleRate, bits, formatTag, 64, n, audioType,
                                 subType) == 0) {
                ++track;
            }
            break;
        default:
            writer->SetFrameRate(rate * scale * (n + 1) / 256.0);
            break;
        }
    }
    writer->SetFrameRate(rate * scale);
    // The records are a stream of their own after the sound tracks (track + 1 of them).
    for (const std::size_t i : texts) {
        chunks[i].id[1] = static_cast<char>('0' + track + 2);
    }
    const std::uint64_t end = writer->Position() + 8 + 16 * chunks.size();
    if (writer->Close() != 0) {
        finding("a file on a working disk could not be completed");
    }
    checkFile(path, chunks, end);
    std::filesystem::remove(path);
    return 0;
}
