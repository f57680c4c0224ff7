/*
 * Writes an AVI file in one pass. Open reserves the header area with zeros, and SetVideo,
 * SetAudio, SetPcmAudio and the first WriteText each rewrite a provisional header there.
 * WriteFrame, WriteAudio and WriteText append chunks from m_position, and an in-memory index
 * records each chunk. Close moves the text stream number behind the audio tracks, appends the idx1
 * index, writes the final header with its counts and sizes, cuts the file at its end and closes
 * it. A failure answers -1 and leaves its code in a process-wide last error, which LastError
 * reads.
 */
#include "AviWriter.h"

#include "CLogWriter.h"
#include "winport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tsr {

namespace {

// Holds the last failure of any writer in the process, as set by fail; a success leaves it
// unchanged.
std::atomic<int> g_lastError{kAviNoError};

// The RIFF and movi sizes written until Close puts in the real ones.
constexpr std::uint32_t kRiffSizeWhileWriting = 0xFEFFF003u;
// The main header's has-index and interleaved flags; Close drops the first when the index could
// not be written.
constexpr std::uint32_t kFlagHasIndex = 0x10;
constexpr std::uint32_t kFlagInterleaved = 0x100;
// The index entry's key-frame flag, set for pictures written with key.
constexpr std::uint32_t kIndexKeyFrame = 0x10;
// The number of entries the index grows by when full; the space is reserved before a chunk is
// written.
constexpr std::size_t kIndexGrowth = 4096;
// One idx1 entry: id, flags, offset and length, four bytes each.
constexpr std::size_t kIndexEntryBytes = 16;
// The first audio list starts here because the video list begins at 88 and takes 8 + 116 = 124
// bytes.
constexpr std::size_t kStreamListOffset = 212;
// An audio list with its 8-byte header: 8 + 92.
constexpr std::size_t kAudioListBytes = 100;
// The JUNK chunk's size is kJunkEnd - junk, so with its 8-byte header it ends at offset 2036
// wherever it starts.
constexpr std::uint32_t kJunkEnd = 2028;
// The data stream's list: "strl", its stream header and a format of one word.
constexpr std::uint32_t kTextListBytes = 88;

// Builds a text chunk id "0Ntx" from a one-digit stream number; for example, 2 gives "02tx".
std::array<char, 4> textChunkId(int stream)
{
    return {'0', static_cast<char>('0' + stream), 't', 'x'};
}

// Records the code for LastError and answers -1, so call sites can return it directly.
int fail(int code)
{
    g_lastError = code;
    return -1;
}

// Puts little-endian words into the header array at byte offsets. u16 keeps only the low 16 bits,
// and no offset is checked against the array's size.
class HeaderBuilder {
public:
    explicit HeaderBuilder(std::array<std::uint8_t, AviWriter::kHeaderBytes> &bytes)
        : m_bytes(bytes)
    {}

    void u16(std::size_t at, std::uint32_t value)
    {
        m_bytes[at] = static_cast<std::uint8_t>(value & 0xff);
        m_bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
    }

    void u32(std::size_t at, std::uint32_t value)
    {
        u16(at, value & 0xffff);
        u16(at + 2, value >> 16);
    }

    void fourcc(std::size_t at, const char *code) { std::memcpy(m_bytes.data() + at, code, 4); }

private:
    std::array<std::uint8_t, AviWriter::kHeaderBytes> &m_bytes;
};

// The frame rate's two header forms; a rate too small to mean anything is written as 0.
std::uint32_t microsPerFrame(double rate)
{
    // Microseconds per frame, rounded: 25 frames a second gives 40000.
    return rate < 0.001 ? 0u : static_cast<std::uint32_t>(1000000.0 / rate + 0.5);
}

// The video rate over the scale of 1000000 written beside it: 29.97 gives 29970000. Rates of about
// 4295 frames a second and above saturate.
std::uint32_t rateOnMillionScale(double rate)
{
    if (rate < 0.001) {
        return 0;
    }
    const double value = rate * 1000000.0 + 0.5;
    return value >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// Writes every piece, continuing after a partial write; false at the first error.
bool writeVectors(int fd, std::uint64_t offset, iovec *iov, int count)
{
    // pwritev writes at the given offset without moving the file's own offset. EINTR is retried,
    // and an error or a write of nothing ends the loop with false, so the loop cannot spin.
    while (count > 0) {
        const ssize_t written = ::pwritev(fd, iov, count, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        offset += static_cast<std::uint64_t>(written);
        auto left = static_cast<std::size_t>(written);
        // Skips the pieces written whole and moves into the piece cut short. For example, pieces
        // of 8, 100 and 1 bytes with 50 written leave the second piece at its byte 42 with 58
        // bytes to go. The caller's iovec array is changed in place.
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char *>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return true;
}

} // namespace

AviWriter::AviWriter(int fd)
    : m_fd(fd)
{}

// Close sets m_fd to -1, so only a writer that was never closed closes its descriptor here.
AviWriter::~AviWriter()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int AviWriter::LastError()
{
    return g_lastError;
}

std::unique_ptr<AviWriter> AviWriter::Open(const char *path)
{
    if (path == nullptr || *path == '\0') {
        fail(kAviCannotOpen);
        return nullptr;
    }
    // The file the caller made for it, or a new one; never a link or a pipe under its name.
    const int fd = OpenFileForWriting(path, WRITE_FILE_UPDATE, 0600);
    if (fd < 0) {
        GetLogWriter()->WriteLog(2, "AviWriter: %s cannot be opened (errno %d)", path, errno);
        fail(kAviCannotOpen);
        return nullptr;
    }
    std::unique_ptr<AviWriter> writer(new AviWriter(fd));
    const std::array<std::uint8_t, kHeaderBytes> zeros{};
    // Zeros reserve the header area so that chunks can follow it before the header is known. On
    // failure, the writer's destructor closes the file.
    if (!writer->WriteAt(0, zeros.data(), zeros.size())) {
        GetLogWriter()->WriteLog(2, "AviWriter: %s cannot be written (errno %d)", path, errno);
        fail(kAviWriteFailed);
        return nullptr;
    }
    return writer;
}

// An empty write succeeds without a system call.
bool AviWriter::WriteAt(std::uint64_t offset, const void *data, std::size_t size)
{
    iovec piece{const_cast<void *>(data), size};
    return size == 0 || writeVectors(m_fd, offset, &piece, 1);
}

// Kept only for the closed file's header.
void AviWriter::SetRange(std::int32_t startSeconds, std::int32_t endSeconds)
{
    m_nRangeStart = startSeconds;
    m_nRangeEnd = endSeconds;
}

int AviWriter::SetVideo(int width, int height, double frameRate, const char *codec)
{
    m_nWidth = width;
    m_nHeight = height;
    m_dFrameRate = frameRate;
    m_codec.fill('\0');
    // A null or "RGB" codec leaves the code zero (uncompressed). Any other codec gives its first
    // four characters, with shorter codes padded with zeros.
    if (codec != nullptr && std::strcmp(codec, "RGB") != 0) {
        std::memcpy(m_codec.data(), codec, strnlen(codec, 4));
    }
    return WriteProvisionalHeader();
}

// Rewrites nothing: the new rate reaches the file with the next header that is built.
void AviWriter::SetFrameRate(double frameRate)
{
    m_dFrameRate = frameRate;
}

int AviWriter::SetAudio(int channels, int sampleRate, int bitsPerSample, int formatTag,
                        int rateValue, int frameBytes, int audioType, int audioSubType)
{
    if (m_tracks.size() >= static_cast<std::size_t>(kMaxAudioTracks)) {
        return -1;
    }
    // Adds a track and makes it the one WriteAudio writes to. When the list is full, -1 is
    // answered without setting the last error.
    AudioTrack track;
    track.formatTag = formatTag;
    track.channels = channels;
    track.sampleRate = sampleRate;
    track.bitsPerSample = bitsPerSample;
    track.rateValue = rateValue;
    m_tracks.push_back(track);
    m_nCurrentTrack = static_cast<int>(m_tracks.size()) - 1;
    // Frame bytes, type and subtype belong to the writer, not to the track, so the last call's
    // values go into every audio list.
    m_nFrameBytes = frameBytes;
    m_nAudioType = audioType;
    m_nAudioSubType = audioSubType;
    return WriteProvisionalHeader();
}

// Adds a 16-bit PCM track. With the list full, or outside 1 to 8 channels or 1 to 384000 samples a
// second, -1 is answered without setting the last error.
int AviWriter::SetPcmAudio(int channels, int sampleRate, int frameBytes, int audioType)
{
    if (m_tracks.size() >= static_cast<std::size_t>(kMaxAudioTracks) || channels < 1 ||
        channels > 8 || sampleRate < 1 || sampleRate > 384000) {
        return -1;
    }
    AudioTrack track;
    track.formatTag = 1; // WAVE_FORMAT_PCM
    track.channels = channels;
    track.sampleRate = sampleRate;
    track.bitsPerSample = 16;
    track.pcm = true;
    m_tracks.push_back(track);
    m_nCurrentTrack = static_cast<int>(m_tracks.size()) - 1;
    m_nFrameBytes = frameBytes;
    m_nAudioType = audioType;
    m_nAudioSubType = 0;
    return WriteProvisionalHeader();
}

void AviWriter::DropEmptyAudioTracks()
{
    // Only trailing tracks without chunks are removed, so the chunk ids of the tracks kept stay
    // valid. The current track becomes the last one kept, or -1 when none is left, and Close
    // renumbers a text stream that followed the removed tracks.
    while (!m_tracks.empty() && m_tracks.back().chunks == 0) {
        m_tracks.pop_back();
    }
    m_nCurrentTrack = static_cast<int>(m_tracks.size()) - 1;
}

int AviWriter::WriteProvisionalHeader()
{
    // After Close this answers -1 and records no error.
    if (m_fd < 0) {
        return -1;
    }
    const std::array<std::uint8_t, kHeaderBytes> header = BuildHeader(false);
    return WriteAt(0, header.data(), header.size()) ? 0 : fail(kAviHeaderFailed);
}

// Lays out the header in order: the hdrl list with the main header and the video list, one list
// per audio track, the text list when there is text, an INFO list on a closed file, then JUNK up
// to the movi list. With one track and text, the audio list is at 212 and the text list at 312,
// and the hdrl list ends at 400 with a size of 380.
std::array<std::uint8_t, AviWriter::kHeaderBytes> AviWriter::BuildHeader(bool final) const
{
    std::array<std::uint8_t, kHeaderBytes> bytes{};
    HeaderBuilder h(bytes);
    const auto tracks = static_cast<std::uint32_t>(m_tracks.size());
    const bool text = m_nTextStream >= 0;
    const std::uint32_t textList = static_cast<std::uint32_t>(kStreamListOffset) +
                                   static_cast<std::uint32_t>(kAudioListBytes) * tracks;
    const std::uint32_t listEnd = textList + (text ? kTextListBytes : 0u);
    const std::uint64_t dataEnd = m_position;
    // The index chunk follows the data: its header and one entry per chunk.
    const std::uint64_t fileEnd = m_position + 8 + kIndexEntryBytes * m_index.size();
    const auto frames = static_cast<std::uint32_t>(final ? m_nVideoFrames : 0);
    const double rate = m_dFrameRate;
    char codec[4];
    std::memcpy(codec, m_codec.data(), 4);

    h.fourcc(0, "RIFF");
    // While writing, the sizes are placeholders; the closed file's RIFF size counts everything
    // after its first 8 bytes.
    h.u32(4, final ? static_cast<std::uint32_t>(fileEnd - 8) : kRiffSizeWhileWriting);
    h.fourcc(8, "AVI ");
    h.fourcc(12, "LIST");
    h.u32(16, listEnd - 20);
    h.fourcc(20, "hdrl");

    h.fourcc(24, "avih");
    h.u32(28, 56);
    h.u32(32, microsPerFrame(rate));
    h.u32(44, kFlagHasIndex | kFlagInterleaved);
    h.u32(48, frames);
    // The stream count: the video, each audio track, and the text stream when there is one.
    h.u32(56, tracks + 1 + (text ? 1u : 0u));
    h.u32(64, static_cast<std::uint32_t>(m_nWidth));
    h.u32(68, static_cast<std::uint32_t>(m_nHeight));
    if (final) {
        // The recorders' header words: the reader takes the range as the recording's start and
        // stop seconds.
        h.u32(76, rate < 0.001 ? 0u : static_cast<std::uint32_t>(rate));
        h.u32(80, static_cast<std::uint32_t>(m_nRangeStart));
        h.u32(84, static_cast<std::uint32_t>(m_nRangeEnd));
    }

    h.fourcc(88, "LIST");
    h.u32(92, 116);
    h.fourcc(96, "strl");
    h.fourcc(100, "strh");
    h.u32(104, 56);
    h.fourcc(108, "vids");
    h.fourcc(112, codec);
    // With a scale of 1000000, the rate word holds frames a second times a million.
    h.u32(128, 1000000);
    h.u32(132, rateOnMillionScale(rate));
    h.u32(140, frames);
    h.u32(148, 0xFFFFFFFFu);
    // The video strf is a 40-byte bitmap header with 24 bits, the codec as its compression and an
    // image size of width x height x 3.
    h.fourcc(164, "strf");
    h.u32(168, 40);
    h.u32(172, 40);
    h.u32(176, static_cast<std::uint32_t>(m_nWidth));
    h.u32(180, static_cast<std::uint32_t>(m_nHeight));
    h.u16(184, 1);
    h.u16(186, 24);
    h.fourcc(188, codec);
    h.u32(192, static_cast<std::uint32_t>(m_nWidth) * static_cast<std::uint32_t>(m_nHeight) * 3u);

    for (std::uint32_t k = 0; k < tracks; ++k) {
        const AudioTrack &t = m_tracks[k];
        const std::size_t a = kStreamListOffset + kAudioListBytes * k;
        // The bytes of one sample of every channel, at least 4: 16-bit stereo gives 4, and 8-bit
        // mono gives 1, raised to 4. s / 4 is the scale and sample size, and 4 * bytes / s is the
        // length.
        const std::uint32_t s =
                std::max<std::uint32_t>(((static_cast<std::uint32_t>(t.bitsPerSample) + 7u) / 8u) *
                                                static_cast<std::uint32_t>(t.channels),
                                        4u);
        // rateValue is taken in thousands of bits a second: 64 gives 8000 bytes a second.
        const auto byteRate = static_cast<std::uint32_t>(t.rateValue * 1000 / 8);
        h.fourcc(a, "LIST");
        h.u32(a + 4, 92);
        h.fourcc(a + 8, "strl");
        h.fourcc(a + 12, "strh");
        h.u32(a + 16, 56);
        h.fourcc(a + 20, "auds");
        // The source's own audio description rides in the handler, flags and priority words.
        h.u32(a + 24, static_cast<std::uint32_t>(m_nAudioType));
        h.u32(a + 28, static_cast<std::uint32_t>(m_nAudioSubType));
        h.u32(a + 32, static_cast<std::uint32_t>(m_nFrameBytes));
        h.u32(a + 60, 0xFFFFFFFFu);
        h.fourcc(a + 76, "strf");
        h.u32(a + 80, 16);
        h.u16(a + 84, static_cast<std::uint32_t>(t.formatTag));
        h.u16(a + 86, static_cast<std::uint32_t>(t.channels));
        h.u32(a + 88, static_cast<std::uint32_t>(t.sampleRate));
        h.u16(a + 98, static_cast<std::uint32_t>(t.bitsPerSample));
        if (t.pcm) {
            // One unit a sample of every channel: the players' clock runs with the samples.
            const std::uint32_t block = 2u * static_cast<std::uint32_t>(t.channels);
            const std::uint32_t bytesPerSecond = block * static_cast<std::uint32_t>(t.sampleRate);
            h.u32(a + 40, block);
            h.u32(a + 44, bytesPerSecond);
            // The length counts samples of every channel; for example, 48000 Hz stereo gives a
            // block of 4, 192000 bytes a second and bytes / 4 as the length.
            h.u32(a + 52, static_cast<std::uint32_t>(t.bytes / block));
            h.u32(a + 64, block);
            h.u32(a + 92, bytesPerSecond);
            h.u16(a + 96, block);
            continue;
        }
        // In the closed file, the scale, rate, start and average-bytes words carry the channels,
        // sample rate, format tag and bits. While writing, they hold the byte-rate clock.
        h.u32(a + 40, final ? static_cast<std::uint32_t>(t.channels) : s / 4);
        h.u32(a + 44, final ? static_cast<std::uint32_t>(t.sampleRate) : byteRate);
        h.u32(a + 48, final ? static_cast<std::uint32_t>(t.formatTag) : 0u);
        h.u32(a + 52, static_cast<std::uint32_t>(4 * t.bytes / s));
        h.u32(a + 64, s / 4);
        h.u32(a + 92, final ? static_cast<std::uint32_t>(t.bitsPerSample) : byteRate);
        h.u16(a + 96, s / 4);
    }

    if (text) {
        // The records spread over the pictures' time, so that the stream ends with them.
        const auto records = std::max<std::uint32_t>(m_nTextChunks, 1);
        // For example, 250 pictures at 25 a second over 5 records give 2000000 µs per record,
        // written as the scale over a rate of 1000000. While writing, each record counts as one
        // second.
        double recordUs = 1000000.0;
        if (final && m_nVideoFrames > 0 && rate >= 0.001) {
            recordUs = static_cast<double>(m_nVideoFrames) * 1000000.0 / rate / records;
        }
        const auto scale = static_cast<std::uint32_t>(
                std::clamp(recordUs + 0.5, 1.0, static_cast<double>(0xFFFFFFFFu)));
        const std::size_t t = textList;
        h.fourcc(t, "LIST");
        h.u32(t + 4, kTextListBytes - 8);
        h.fourcc(t + 8, "strl");
        h.fourcc(t + 12, "strh");
        h.u32(t + 16, 56);
        h.fourcc(t + 20, kTextStreamType);
        h.u32(t + 40, scale);
        h.u32(t + 44, 1000000);
        h.u32(t + 52, m_nTextChunks);
        h.u32(t + 56, m_nLargestText);
        h.u32(t + 60, 0xFFFFFFFFu);
        // The text strf holds one word: the largest record's length, which also goes into the
        // suggested-buffer word above.
        h.fourcc(t + 76, "strf");
        h.u32(t + 80, 4);
        h.u32(t + 84, m_nLargestText);
    }

    std::uint32_t junk = listEnd;
    if (final) {
        // Only the closed file has the INFO list. Its 76 bytes are "INFO" plus an ISFT chunk of 8
        // + 64 zero bytes, and the JUNK chunk moves 84 bytes on.
        h.fourcc(listEnd, "LIST");
        h.u32(listEnd + 4, 76);
        h.fourcc(listEnd + 8, "INFO");
        h.fourcc(listEnd + 12, "ISFT");
        h.u32(listEnd + 16, 64);
        junk = listEnd + 84;
    }
    h.fourcc(junk, "JUNK");
    h.u32(junk + 4, kJunkEnd - junk);

    h.fourcc(kMoviListOffset, "LIST");
    h.u32(kMoviListOffset + 4,
          final ? static_cast<std::uint32_t>(dataEnd - 2044) : kRiffSizeWhileWriting);
    h.fourcc(kMoviListOffset + 8, "movi");
    return bytes;
}

int AviWriter::WriteChunk(const char *id, const BYTE *data, int length, std::uint32_t flags)
{
    if (m_fd < 0 || length < 0 || (data == nullptr && length > 0)) {
        return fail(kAviWriteFailed);
    }
    const auto size = static_cast<std::uint32_t>(length);
    const std::uint64_t padded = size + (size & 1u);
    // Refuses a chunk that would take the file, with its index, past kMaxFileBytes. The check
    // counts the entries up to and including this one plus 16 spare bytes, which cover the 8-byte
    // idx1 header.
    if (m_position + 8 + padded + kIndexEntryBytes * (m_index.size() + 2) > kMaxFileBytes) {
        return fail(kAviSizeLimit);
    }
    // The index grows before the write, so push_back below cannot fail once the chunk is in the
    // file, and a lack of memory leaves the file unchanged.
    if (m_index.size() == m_index.capacity()) {
        try {
            m_index.reserve(m_index.size() + kIndexGrowth);
        } catch (const std::bad_alloc &) {
            return fail(kAviOutOfMemory);
        }
    }

    std::uint8_t header[8];
    std::memcpy(header, id, 4);
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<std::uint8_t>((size >> (8 * i)) & 0xff);
    }
    std::uint8_t pad = 0;
    iovec pieces[3];
    int count = 0;
    pieces[count++] = {header, sizeof header};
    if (size > 0) {
        pieces[count++] = {const_cast<BYTE *>(data), size};
    }
    // A chunk of odd length gets a zero pad byte so that the next chunk starts at an even offset;
    // the recorded size stays unpadded.
    if (size & 1u) {
        pieces[count++] = {&pad, 1};
    }
    if (!writeVectors(m_fd, m_position, pieces, count)) {
        // The next chunk starts here again, over whatever part of this one reached the file.
        return fail(kAviWriteFailed);
    }

    IndexEntry entry;
    std::memcpy(entry.id.data(), id, 4);
    entry.flags = flags;
    // The entry holds the chunk's absolute position in the file, cut to 32 bits.
    entry.offset = static_cast<std::uint32_t>(m_position);
    entry.length = size;
    m_index.push_back(entry);
    m_position += 8 + padded;
    m_nLargestChunk = std::max(m_nLargestChunk, size);
    return 0;
}

int AviWriter::WriteFrame(const BYTE *data, int length, int key)
{
    const std::uint64_t at = m_position;
    if (WriteChunk("00dc", data, length, key ? kIndexKeyFrame : 0u) != 0) {
        return -1;
    }
    // Counted only once the chunk is written, together with the place of the last picture.
    ++m_nVideoFrames;
    m_lastVideoPosition = at;
    m_lastVideoLength = static_cast<std::uint32_t>(length);
    return 0;
}

int AviWriter::WriteAudio(const BYTE *data, int length)
{
    // WriteAudio needs SetAudio or SetPcmAudio first. Track 0 writes "01wb" because stream 0 is
    // the video.
    if (m_nCurrentTrack < 0) {
        return fail(kAviWriteFailed);
    }
    // "0%1dwb": track numbers from 1, at most 8 tracks.
    const char id[5] = {'0', static_cast<char>('1' + m_nCurrentTrack), 'w', 'b', '\0'};
    if (WriteChunk(id, data, length, 0) != 0) {
        return -1;
    }
    AudioTrack &track = m_tracks[static_cast<std::size_t>(m_nCurrentTrack)];
    track.bytes += static_cast<std::uint64_t>(length);
    ++track.chunks;
    return 0;
}

int AviWriter::WriteText(const BYTE *data, int length)
{
    const bool first = m_nTextStream < 0;
    // The first record fixes the text stream's number as the one after the audio tracks declared
    // at that moment, for example "02tx" with one track. Close corrects the number when tracks are
    // added or dropped later.
    const int stream = first ? static_cast<int>(m_tracks.size()) + 1 : m_nTextStream;
    const std::array<char, 4> id = textChunkId(stream);
    const char name[5] = {id[0], id[1], id[2], id[3], '\0'};
    if (WriteChunk(name, data, length, 0) != 0) {
        return -1;
    }
    m_nTextStream = stream;
    ++m_nTextChunks;
    m_nLargestText = std::max(m_nLargestText, static_cast<std::uint32_t>(length));
    if (first) {
        // A file cut before its close still declares the stream its records belong to.
        static_cast<void>(WriteProvisionalHeader());
    }
    return 0;
}

bool AviWriter::RenumberTextChunks()
{
    // The text stream must follow the last audio track, where the header lists it. For example,
    // text begun as "02tx" before a second track was added becomes "03tx". Each chunk's id is
    // rewritten both in the file and in its index entry.
    const int stream = static_cast<int>(m_tracks.size()) + 1;
    if (m_nTextStream < 0 || m_nTextStream == stream) {
        return true;
    }
    const std::array<char, 4> from = textChunkId(m_nTextStream);
    const std::array<char, 4> to = textChunkId(stream);
    for (IndexEntry &e : m_index) {
        if (e.id != from) {
            continue;
        }
        if (!WriteAt(e.offset, to.data(), to.size())) {
            return false;
        }
        e.id = to;
    }
    m_nTextStream = stream;
    return true;
}

int AviWriter::Close()
{
    if (m_fd < 0) {
        return -1;
    }
    bool complete = true;
    if (!RenumberTextChunks()) {
        fail(kAviWriteFailed);
        complete = false;
    }

    // The index chunk, built whole and written in one piece.
    std::vector<std::uint8_t> index(8 + kIndexEntryBytes * m_index.size());
    // The idx1 chunk holds its size word and then one little-endian entry per chunk, in the order
    // the chunks were written.
    std::memcpy(index.data(), "idx1", 4);
    const auto indexBytes = static_cast<std::uint32_t>(kIndexEntryBytes * m_index.size());
    for (int i = 0; i < 4; ++i) {
        index[4 + i] = static_cast<std::uint8_t>((indexBytes >> (8 * i)) & 0xff);
    }
    std::uint8_t *at = index.data() + 8;
    for (const IndexEntry &e : m_index) {
        std::memcpy(at, e.id.data(), 4);
        const std::uint32_t words[3] = {e.flags, e.offset, e.length};
        for (int w = 0; w < 3; ++w) {
            for (int i = 0; i < 4; ++i) {
                at[4 + 4 * w + i] = static_cast<std::uint8_t>((words[w] >> (8 * i)) & 0xff);
            }
        }
        at += kIndexEntryBytes;
    }
    const bool indexWritten = WriteAt(m_position, index.data(), index.size());
    if (!indexWritten) {
        fail(kAviIndexFailed);
        complete = false;
    }

    std::array<std::uint8_t, kHeaderBytes> header = BuildHeader(true);
    // Without the index, the file ends at the data: the RIFF size is taken from that point and the
    // has-index flag is dropped.
    const std::uint64_t end = indexWritten ? m_position + index.size() : m_position;
    if (!indexWritten) {
        HeaderBuilder h(header);
        h.u32(4, static_cast<std::uint32_t>(end - 8));
        h.u32(44, kFlagInterleaved);
    }
    if (!WriteAt(0, header.data(), header.size())) {
        fail(kAviHeaderFailed);
        complete = false;
    }
    // Cuts off whatever lies past the end, such as the remains of a failed chunk write or content
    // the file held before.
    if (::ftruncate(m_fd, static_cast<off_t>(end)) != 0) {
        fail(kAviWriteFailed);
        complete = false;
    }
    // The system reports late write errors at the close: such a file is not finished.
    if (::close(m_fd) != 0) {
        fail(kAviWriteFailed);
        complete = false;
    }
    // The descriptor is marked closed even after a failure, so a second Close answers -1 and the
    // destructor does not close it again. The result is -1 when any step failed, and the last
    // error then holds the code of the last failing step.
    m_fd = -1;
    return complete ? 0 : -1;
}

} // namespace tsr
