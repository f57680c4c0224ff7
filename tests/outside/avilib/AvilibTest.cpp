/*
 * Tests the AVI reader behind avilib.h on recordings from the orlix test writer, on damaged and
 * cut copies of those, and on files written by ffmpeg. openAvi wraps AVI_open_input_file in an
 * AviPtr that closes the handle when it leaves scope. call hands one of the three read functions a
 * buffer of exactly the given capacity and collects its out-parameters into a Chunk; readAll
 * repeats that for one channel until AVI_END. All reads share the handle's position, so tests seek
 * with AVI_Seek_FirstIFrame or AVI_Seek_IFrame before reading a channel again. The cut,
 * length-word and byte-overwrite tests drive every entry point through exercise, and ffprobe
 * serves as the reference for ffmpeg's files.
 */
#include "OrlixRecordingWriter.h"
#include "avilib.h"
#include "media_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tsr::test;
namespace orlix = tsr::test::orlix;

// Default read capacity; call keeps one static buffer of this size for every read that asks for
// it.
constexpr int kBufferBytes = 512000;
// The recorder's start second in microseconds: the stamp of each channel's first chunk in the
// fixture's recording.
constexpr std::uint64_t kStartUs = 1420800569ull * 1000000ull;

// Lets AviPtr close the handle on every return, including those from failed ASSERTs.
struct AviClose {
    void operator()(avi_t *avi) const { AVI_close(avi, 0, 1); }
};

using AviPtr = std::unique_ptr<avi_t, AviClose>;

AviPtr openAvi(const std::filesystem::path &path)
{
    // The AviPtr holds null when the file does not open, which ASSERT_TRUE(avi) then catches.
    return AviPtr(AVI_open_input_file(path.c_str()));
}

// Out-parameters of one read. The defaults stand for a read that did not happen, and the payload
// stays empty unless the answer is AVI_OK.
struct Chunk {
    int answer = AVI_END;
    int kind = -1;
    int key = 0;
    std::uint64_t stampUs = 0;
    int extra = -1;
    std::vector<std::uint8_t> payload;
};

using ReadFn = int (*)(avi_t *, int, unsigned char *, int *, int *, int *, std::uint64_t *, int *);

// Serves AVI_read_chunk, AVI_ForwardIFrame and AVI_BackwardIFrame, which share ReadFn's signature.
// length goes in as the capacity and comes back as the number of bytes written, and only those
// bytes are copied into the payload.
Chunk call(ReadFn fn, avi_t *avi, int channel, int capacity = kBufferBytes)
{
    // The buffer is exactly as large as the capacity given, so that a write past it is caught.
    // The common full-size buffer is kept between calls: the damage tests read thousands of
    // chunks, and a fresh half-megabyte buffer per chunk was most of their time.
    static std::vector<unsigned char> fullSize(kBufferBytes);
    std::vector<unsigned char> ownBuffer;
    if (capacity != kBufferBytes) {
        // At least one byte, so data() points at storage even for a capacity of 0 or less.
        ownBuffer.resize(static_cast<std::size_t>(std::max(capacity, 1)));
    }
    std::vector<unsigned char> &buffer = capacity == kBufferBytes ? fullSize : ownBuffer;
    Chunk c;
    int length = capacity;
    c.answer = fn(avi, channel, buffer.data(), &length, &c.kind, &c.key, &c.stampUs, &c.extra);
    if (c.answer == AVI_OK) {
        c.payload.assign(buffer.begin(), buffer.begin() + length);
    }
    return c;
}

Chunk readChunk(avi_t *avi, int channel, int capacity = kBufferBytes)
{
    return call(AVI_read_chunk, avi, channel, capacity);
}

// Reads one channel from the current position until AVI_END. Any other answer, errors included, is
// kept as a Chunk, and the guard stops a damaged file that never reaches the end after 100000
// reads.
std::vector<Chunk> readAll(avi_t *avi, int channel)
{
    std::vector<Chunk> all;
    for (int guard = 0; guard < 100000; ++guard) {
        Chunk c = readChunk(avi, channel);
        if (c.answer == AVI_END) {
            break;
        }
        all.push_back(std::move(c));
    }
    return all;
}

// Keeps only the video chunks, in read order.
std::vector<Chunk> videoOf(const std::vector<Chunk> &chunks)
{
    std::vector<Chunk> video;
    std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(video),
                 [](const Chunk &c) { return c.kind == AVI_KIND_VIDEO; });
    return video;
}

// Two channels of 30 frames, with a key frame every 10 frames and a side-data record every 10th
// frame. At 25 frames a second the key frames fall at 0, 0.4 and 0.8 s.
orlix::Plan twoChannelPlan()
{
    orlix::Plan plan;
    plan.channels = {0, 1};
    plan.frames = 30;
    plan.gopFrames = 10;
    plan.sideDataEvery = 10;
    return plan;
}

// Writes a fresh two-channel recording into its own temporary folder before each test. m_planned
// keeps the payloads, key flags and side data that the tests compare against.
class AvilibRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_planned = orlix::makeRecording(twoChannelPlan());
        // A file name in the recorder's own style.
        m_path = m_dir.file("f20150109-104929N0025.avi");
        orlix::writeRecording(m_path, m_planned.recording);
    }

    TempDir m_dir;
    std::filesystem::path m_path;
    orlix::PlannedRecording m_planned;
};

// The start and end words, the record type and the frame rate come through the accessors. The
// index summary counts every written chunk and six key frames, three per channel.
TEST_F(AvilibRecording, HeaderWordsComeThroughAccessors)
{
    AviPtr avi = openAvi(m_path);
    ASSERT_TRUE(avi);
    EXPECT_EQ(tsr::avi::startSeconds(avi.get()), 1420800569u);
    EXPECT_EQ(tsr::avi::endSeconds(avi.get()), 1420800569u + 4);
    EXPECT_EQ(tsr::avi::recordType(avi.get()), 0u);
    EXPECT_EQ(tsr::avi::frameRate(avi.get()), 25u);
    const tsr::avi::IndexSummary summary = tsr::avi::indexSummary(avi.get());
    EXPECT_TRUE(summary.fromIdx1);
    EXPECT_EQ(summary.chunks, m_planned.recording.chunks.size());
    EXPECT_EQ(summary.keyFrames, 2u * 3u);
}

// Each channel, read from its first key frame, gets exactly its own 63 chunks in file order: 30
// video, 30 sound and 3 side-data. Every chunk of frame f is stamped kStartUs + f × 40000 µs, so
// frame 10 is at kStartUs + 400000.
TEST_F(AvilibRecording, EachChannelGetsItsOwnChunksInFileOrderWithTimes)
{
    AviPtr avi = openAvi(m_path);
    ASSERT_TRUE(avi);
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        const auto i = static_cast<std::size_t>(channel);
        // The previous channel was read to the end, so the position must be set back before the
        // next channel is read.
        ASSERT_EQ(AVI_Seek_FirstIFrame(avi.get()), AVI_OK);
        const std::vector<Chunk> chunks = readAll(avi.get(), channel);
        // Per frame: video, sound, and every tenth frame a side-data record.
        ASSERT_EQ(chunks.size(), 30u * 2u + 3u);
        std::size_t at = 0;
        for (std::size_t f = 0; f < 30; ++f) {
            SCOPED_TRACE(f);
            const std::uint64_t stamp = kStartUs + f * 40000u;
            const Chunk &video = chunks[at++];
            EXPECT_EQ(video.kind, AVI_KIND_VIDEO);
            EXPECT_EQ(video.payload, m_planned.video[i][f]);
            EXPECT_EQ(video.key != 0, m_planned.keys[i][f]);
            EXPECT_EQ(video.stampUs, stamp);
            // For video chunks, extra is expected to equal the channel.
            EXPECT_EQ(video.extra, channel);
            const Chunk &sound = chunks[at++];
            EXPECT_EQ(sound.kind, AVI_KIND_AUDIO);
            EXPECT_EQ(sound.payload, m_planned.sound[i][f]);
            EXPECT_EQ(sound.key, 0);
            EXPECT_EQ(sound.stampUs, stamp);
            if (f % 10 == 0) {
                const Chunk &side = chunks[at++];
                EXPECT_EQ(side.kind, AVI_KIND_SIDEDATA);
                EXPECT_EQ(side.payload, m_planned.side[i][f / 10]);
                EXPECT_EQ(side.stampUs, stamp);
            }
        }
        EXPECT_EQ(readChunk(avi.get(), channel).answer, AVI_END);
    }
    // Channel 2 has no chunks and ends at once; channels 10 and -1 are refused as bad arguments.
    EXPECT_EQ(readChunk(avi.get(), 2).answer, AVI_END);
    EXPECT_EQ(readChunk(avi.get(), 10).answer, AVI_ERR_ARGS);
    EXPECT_EQ(readChunk(avi.get(), -1).answer, AVI_ERR_ARGS);
}

// Channel 1's video alone decodes to 30 pictures, numbered orlix::kChannelNumberStep + f in order.
// A picture without a number counts as -1 and fails the comparison.
TEST_F(AvilibRecording, DeliveredVideoDecodesToEveryPicture)
{
    AviPtr avi = openAvi(m_path);
    ASSERT_TRUE(avi);
    H264Decoder decoder;
    std::vector<int> numbers;
    for (const Chunk &c : videoOf(readAll(avi.get(), 1))) {
        for (const DecodedPicture &p : decoder.decode(c.payload)) {
            numbers.push_back(p.frameNumber().value_or(-1));
        }
    }
    // Flushing releases the pictures the decoder still holds after the last chunk.
    for (const DecodedPicture &p : decoder.flush()) {
        numbers.push_back(p.frameNumber().value_or(-1));
    }
    ASSERT_EQ(numbers.size(), 30u);
    for (int f = 0; f < 30; ++f) {
        EXPECT_EQ(numbers[static_cast<std::size_t>(f)], orlix::kChannelNumberStep + f);
    }
}

// A seek by second lands on the channel's latest key frame at or before that second: -5 clamps to
// the start, and both 1 s and 1000 s give the key frame at 0.8 s.
TEST_F(AvilibRecording, SeeksLandOnTheChannelsKeyFrames)
{
    AviPtr avi = openAvi(m_path);
    ASSERT_TRUE(avi);

    struct Case {
        const char *name;
        int seconds;
        std::uint64_t expectUs;
    };

    // Key frames every 10 frames (0.4 s): 0, 0.4, 0.8 s.
    const Case cases[] = {
            {"start", 0, kStartUs},
            {"before the start", -5, kStartUs},
            {"after the last key frame", 1, kStartUs + 800000},
            {"far beyond the end", 1000, kStartUs + 800000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int channel : {0, 1}) {
            ASSERT_EQ(AVI_Seek_IFrame(avi.get(), c.seconds, channel), AVI_OK);
            const Chunk first = readChunk(avi.get(), channel);
            ASSERT_EQ(first.answer, AVI_OK);
            EXPECT_EQ(first.kind, AVI_KIND_VIDEO);
            EXPECT_NE(first.key, 0);
            EXPECT_EQ(first.stampUs, c.expectUs);
            EXPECT_EQ(first.extra, channel);
        }
    }
    // Channel 5 has no key frame to land on, and a null handle is refused.
    EXPECT_EQ(AVI_Seek_IFrame(avi.get(), 0, 5), AVI_END);
    EXPECT_EQ(AVI_Seek_IFrame(nullptr, 0, 0), AVI_ERR_ARGS);

    // After reading into the middle, the first key frame is found again for the channel read.
    readAll(avi.get(), 1);
    ASSERT_EQ(AVI_Seek_FirstIFrame(avi.get()), AVI_OK);
    const Chunk again = readChunk(avi.get(), 1);
    EXPECT_EQ(again.payload, m_planned.video[1][0]);
    EXPECT_NE(again.key, 0);
}

// With this reader, AVI_BackwardIFrame steps to later key frames and AVI_ForwardIFrame to earlier
// ones, as the two collected lists show.
TEST_F(AvilibRecording, StepsWalkTheKeyFramesBothWays)
{
    AviPtr avi = openAvi(m_path);
    ASSERT_TRUE(avi);
    ASSERT_EQ(AVI_Seek_FirstIFrame(avi.get()), AVI_OK);
    // Nothing shown yet: there is no key frame before.
    EXPECT_EQ(call(AVI_ForwardIFrame, avi.get(), 0).answer, AVI_END);
    std::vector<std::uint64_t> forward;
    for (;;) {
        const Chunk c = call(AVI_BackwardIFrame, avi.get(), 0);
        if (c.answer != AVI_OK) {
            EXPECT_EQ(c.answer, AVI_END);
            break;
        }
        EXPECT_NE(c.key, 0);
        EXPECT_EQ(c.kind, AVI_KIND_VIDEO);
        forward.push_back(c.stampUs);
    }
    EXPECT_EQ(forward,
              (std::vector<std::uint64_t>{kStartUs, kStartUs + 400000, kStartUs + 800000}));
    // The position stays after the last key frame: the next read is the frame after it.
    const Chunk next = readChunk(avi.get(), 0);
    // After the key frame at 0.8 s comes that frame's sound, with the same stamp.
    EXPECT_EQ(next.kind, AVI_KIND_AUDIO);
    EXPECT_EQ(next.stampUs, kStartUs + 800000);

    // From the end of the file, each step goes back one key frame.
    readAll(avi.get(), 0);
    std::vector<std::uint64_t> back;
    for (;;) {
        const Chunk c = call(AVI_ForwardIFrame, avi.get(), 0);
        if (c.answer != AVI_OK) {
            EXPECT_EQ(c.answer, AVI_END);
            break;
        }
        EXPECT_NE(c.key, 0);
        back.push_back(c.stampUs);
    }
    EXPECT_EQ(back, (std::vector<std::uint64_t>{kStartUs + 800000, kStartUs + 400000, kStartUs}));
    // A read after the step goes on after the delivered key frame.
    const Chunk after = readChunk(avi.get(), 0);
    EXPECT_EQ(after.kind, AVI_KIND_AUDIO);
    EXPECT_EQ(after.stampUs, kStartUs);
}

// A buffer one byte smaller than the first video chunk gives AVI_ERR_SIZE, and the chunk is
// skipped: the next read delivers that frame's sound.
TEST_F(AvilibRecording, AChunkLargerThanTheBufferIsPassedOver)
{
    AviPtr avi = openAvi(m_path);
    ASSERT_TRUE(avi);
    const std::size_t firstSize = m_planned.video[0][0].size();
    const Chunk tooSmall = readChunk(avi.get(), 0, static_cast<int>(firstSize) - 1);
    EXPECT_EQ(tooSmall.answer, AVI_ERR_SIZE);
    const Chunk next = readChunk(avi.get(), 0);
    EXPECT_EQ(next.answer, AVI_OK);
    EXPECT_EQ(next.kind, AVI_KIND_AUDIO);

    // A capacity of -1 is refused even with a buffer, as are a null buffer and a null handle.
    int length = -1;
    int kind = 0;
    int key = 0;
    int extra = 0;
    std::uint64_t stamp = 0;
    unsigned char byte = 0;
    EXPECT_EQ(AVI_read_chunk(avi.get(), 0, &byte, &length, &kind, &key, &stamp, &extra),
              AVI_ERR_ARGS);
    EXPECT_EQ(AVI_read_chunk(avi.get(), 0, nullptr, &length, &kind, &key, &stamp, &extra),
              AVI_ERR_ARGS);
    EXPECT_EQ(AVI_read_chunk(nullptr, 0, &byte, &length, &kind, &key, &stamp, &extra),
              AVI_ERR_ARGS);
}

// Layout variants that must read like the plain recording.
TEST(Avilib, LayoutVariantsReadAlike)
{
    // Every combination of offset base, index and pad bytes must deliver the same 65 chunks for
    // channel 0: the 63 planned chunks plus the two appended below.
    const orlix::PlannedRecording planned = orlix::makeRecording(twoChannelPlan());

    struct Case {
        const char *name;
        bool absolute;
        bool index;
        bool pad;
    };

    const Case cases[] = {
            {"offsets from the file start", true, true, true},
            {"no index (cut before it was written)", false, false, true},
            {"no index, no pad bytes", false, false, false},
            {"index, no pad bytes", false, true, false},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        orlix::Recording r = planned.recording;
        r.absoluteOffsets = c.absolute;
        r.writeIndex = c.index;
        r.padChunks = c.pad;
        // Odd payloads show whether pad bytes are handled.
        r.chunks.push_back(orlix::sideDataChunk(0, std::vector<std::uint8_t>(91, 7)));
        // This key frame follows the 91-byte chunk and is expected at frame 30's stamp, kStartUs +
        // 30 × 40000 = kStartUs + 1200000.
        r.chunks.push_back(orlix::videoChunk(0, planned.video[0][0], true));
        const auto path = dir.file("v.avi");
        orlix::writeRecording(path, r);
        AviPtr avi = openAvi(path);
        ASSERT_TRUE(avi);
        // The reader reports an idx1 index exactly when one was written.
        EXPECT_EQ(tsr::avi::indexSummary(avi.get()).fromIdx1, c.index);
        const std::vector<Chunk> chunks = readAll(avi.get(), 0);
        ASSERT_EQ(chunks.size(), 30u * 2u + 3u + 2u);
        const std::vector<Chunk> video = videoOf(chunks);
        for (std::size_t f = 0; f < 30; ++f) {
            EXPECT_EQ(video[f].payload, planned.video[0][f]);
            EXPECT_EQ(video[f].key != 0, planned.keys[0][f]) << f;
            EXPECT_EQ(video[f].stampUs, kStartUs + f * 40000u);
        }
        EXPECT_EQ(chunks[chunks.size() - 2].payload, std::vector<std::uint8_t>(91, 7));
        EXPECT_EQ(chunks.back().stampUs, kStartUs + 30 * 40000u);
    }
}

// A null path, a missing file, a directory, a wrong RIFF or AVI tag, an empty file and a bare
// 12-byte head must all fail to open and give null.
TEST(Avilib, ThingsThatAreNoAviFileDoNotOpen)
{
    TempDir dir;
    EXPECT_EQ(AVI_open_input_file(nullptr), nullptr);
    EXPECT_EQ(AVI_open_input_file(dir.file("missing.avi").c_str()), nullptr);
    EXPECT_EQ(AVI_open_input_file(dir.path().c_str()), nullptr);
    orlix::Recording r;
    // The bytes of a default Recording are the well-formed base in which each case changes one
    // byte.
    std::vector<std::uint8_t> bytes = orlix::buildRecording(r).bytes;

    struct Case {
        const char *name;
        std::size_t offset;
        char value;
    };

    const Case cases[] = {{"not RIFF", 0, 'X'}, {"not AVI", 8, 'W'}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> broken = bytes;
        broken[c.offset] = static_cast<std::uint8_t>(c.value);
        writeFile(dir.file("x.avi"), broken);
        EXPECT_EQ(AVI_open_input_file(dir.file("x.avi").c_str()), nullptr);
    }
    writeFile(dir.file("empty.avi"), std::span<const std::uint8_t>{});
    EXPECT_EQ(AVI_open_input_file(dir.file("empty.avi").c_str()), nullptr);
    // No movi list at all.
    writeFile(dir.file("head.avi"), std::span<const std::uint8_t>(bytes.data(), 12));
    EXPECT_EQ(AVI_open_input_file(dir.file("head.avi").c_str()), nullptr);
}

// With the recorder words removed, start is 0 and the end is the video's length rounded up: 60
// frames × 40 ms = 2.4 s, which gives 3. Stamps then count from 0, so frame 59 is at 2360000 µs.
TEST(Avilib, HeaderWithoutRecorderWordsTakesItsValuesFromTheStreams)
{
    orlix::Plan plan;
    plan.frames = 60;
    orlix::PlannedRecording planned = orlix::makeRecording(plan);
    planned.recording.words.reset();
    TempDir dir;
    orlix::writeRecording(dir.file("plain.avi"), planned.recording);
    AviPtr avi = openAvi(dir.file("plain.avi"));
    ASSERT_TRUE(avi);
    EXPECT_EQ(tsr::avi::startSeconds(avi.get()), 0u);
    EXPECT_EQ(tsr::avi::endSeconds(avi.get()), 3u); // 60 frames of 40 ms, rounded up
    EXPECT_EQ(tsr::avi::frameRate(avi.get()), 25u);
    EXPECT_EQ(tsr::avi::recordType(avi.get()), 0u);
    const std::vector<Chunk> video = videoOf(readAll(avi.get(), 0));
    ASSERT_EQ(video.size(), 60u);
    EXPECT_EQ(video[59].stampUs, 59u * 40000u);
}

// Four index entries are broken in four different ways, and the reader is expected to drop exactly
// those four frames and deliver the other 16 in order. Without sound or side data, chunk n is
// frame n.
TEST(Avilib, DamagedIndexEntriesArePassedOver)
{
    orlix::Plan plan;
    plan.frames = 20;
    plan.sound = false;
    plan.sideDataEvery = 0;
    orlix::PlannedRecording planned = orlix::makeRecording(plan);
    std::vector<orlix::Chunk> &chunks = planned.recording.chunks;
    chunks[3].indexOffset = 0x7fffff00; // outside the data list
    chunks[5].indexSize = 3;            // does not match the chunk
    chunks[7].indexOffset = 4 + 8;      // points into the first chunk's payload
    chunks[9].indexed = false;          // left out of the index
    TempDir dir;
    orlix::writeRecording(dir.file("d.avi"), planned.recording);
    AviPtr avi = openAvi(dir.file("d.avi"));
    ASSERT_TRUE(avi);
    const std::vector<Chunk> read = readAll(avi.get(), 0);
    std::vector<std::vector<std::uint8_t>> expected;
    for (std::size_t f = 0; f < 20; ++f) {
        if (f != 3 && f != 5 && f != 7 && f != 9) {
            expected.push_back(planned.video[0][f]);
        }
    }
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].payload, expected[i]) << i;
    }
}

// When no index entry points at a chunk, the reader is expected to ignore idx1 and walk the data
// list, still finding all 12 frames with their key flags.
TEST(Avilib, AnIndexThatPointsNowhereGivesWayToTheDataList)
{
    orlix::Plan plan;
    plan.frames = 12;
    plan.sound = false;
    plan.sideDataEvery = 0;
    orlix::PlannedRecording planned = orlix::makeRecording(plan);
    for (orlix::Chunk &c : planned.recording.chunks) {
        c.indexOffset = 0x123456;
    }
    TempDir dir;
    orlix::writeRecording(dir.file("n.avi"), planned.recording);
    AviPtr avi = openAvi(dir.file("n.avi"));
    ASSERT_TRUE(avi);
    EXPECT_FALSE(tsr::avi::indexSummary(avi.get()).fromIdx1);
    const std::vector<Chunk> read = readAll(avi.get(), 0);
    ASSERT_EQ(read.size(), 12u);
    for (std::size_t f = 0; f < 12; ++f) {
        EXPECT_EQ(read[f].payload, planned.video[0][f]);
        EXPECT_EQ(read[f].key != 0, planned.keys[0][f]);
    }
}

// Reads every channel and steps both ways; answers the chunks read.
std::size_t exercise(avi_t *avi)
{
    std::size_t count = 0;
    // Channel 2 has no chunks in these plans, so the calls also run the empty-channel paths.
    for (int channel = 0; channel < 3; ++channel) {
        count += readAll(avi, channel).size();
        AVI_Seek_FirstIFrame(avi);
        // Steps are capped at 50 each way in case a damaged file never answers AVI_END. The loop
        // bodies are empty because only the calls matter.
        for (int i = 0; i < 50 && call(AVI_BackwardIFrame, avi, channel).answer != AVI_END; ++i) {
        }
        for (int i = 0; i < 50 && call(AVI_ForwardIFrame, avi, channel).answer != AVI_END; ++i) {
        }
        // A seek to 1 s and one read, whose answers are not checked.
        AVI_Seek_IFrame(avi, 1, channel);
        readChunk(avi, channel);
    }
    return count;
}

// Cuts the file at each chunk and 5 and 9 bytes into it, at every byte up to 300, at idx1, inside
// idx1 and one byte before the end. A cut that still opens must deliver a prefix of the written
// pictures: all 12 once the data list is whole, and otherwise a length no longer than the pictures
// it holds.
TEST(Avilib, CutFilesReadWhatIsWhole)
{
    orlix::Plan plan = twoChannelPlan();
    plan.frames = 12;
    const orlix::PlannedRecording planned = orlix::makeRecording(plan);
    const orlix::WrittenRecording full = orlix::buildRecording(planned.recording);
    std::vector<std::size_t> cuts;
    for (std::size_t at : full.layout.chunkOffsets) {
        cuts.push_back(at);
        cuts.push_back(at + 5);
        cuts.push_back(at + 9);
    }
    for (std::size_t n = 0; n < 300; ++n) {
        cuts.push_back(n);
    }
    cuts.push_back(full.layout.idx1Offset);
    // idx1 entries are 16 bytes each after the 8-byte list header, so this cut lands 3 bytes into
    // the eighth entry.
    cuts.push_back(full.layout.idx1Offset + 8 + 16 * 7 + 3);
    cuts.push_back(full.bytes.size() - 1);
    TempDir dir;
    const auto path = dir.file("cut.avi");
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        writeFile(path, std::span<const std::uint8_t>(full.bytes.data(), cut));
        AviPtr avi = openAvi(path);
        if (!avi) {
            continue;
        }
        // Every delivered video chunk is one of the written pictures, in order.
        const std::vector<Chunk> video = videoOf(readAll(avi.get(), 0));
        ASSERT_LE(video.size(), 12u);
        for (std::size_t f = 0; f < video.size(); ++f) {
            EXPECT_EQ(video[f].payload, planned.video[0][f]);
        }
        // A cut at or after idx1 keeps every chunk of the data list.
        if (cut >= full.layout.idx1Offset) {
            EXPECT_EQ(video.size(), 12u);
        } else {
            // Its length is that of the pictures it holds, not the header's.
            AVI_Seek_FirstIFrame(avi.get());
            // The longer channel sets the bound: 7 pictures at 25 a second allow (7 + 24) / 25 = 1
            // s.
            const std::size_t longest =
                    std::max(video.size(), videoOf(readAll(avi.get(), 1)).size());
            const std::uint32_t rate = tsr::avi::frameRate(avi.get());
            ASSERT_GT(rate, 0u);
            EXPECT_LE(tsr::avi::endSeconds(avi.get()) - tsr::avi::startSeconds(avi.get()),
                      (longest + rate - 1) / rate);
        }
        exercise(avi.get());
    }
}

// Sets each length word in turn to 0, 1, and values at or near the signed and unsigned 32-bit
// limits. The words are those at offsets 4 and 16, those of avih, movi and idx1, and every
// chunk's. A file that still opens must come through exercise.
TEST(Avilib, LengthFieldsAtTheirLimitsFailCleanly)
{
    orlix::Plan plan = twoChannelPlan();
    plan.frames = 6;
    const orlix::PlannedRecording planned = orlix::makeRecording(plan);
    const orlix::WrittenRecording full = orlix::buildRecording(planned.recording);
    std::vector<std::size_t> sizeFields = {4, 16, full.layout.avihOffset + 4,
                                           full.layout.moviOffset + 4, full.layout.idx1Offset + 4};
    for (std::size_t at : full.layout.chunkOffsets) {
        sizeFields.push_back(at + 4);
    }
    const std::uint32_t values[] = {0, 1, 0x7fffffff, 0xffffffff, 0xfffffff8};
    TempDir dir;
    const auto path = dir.file("len.avi");
    for (std::size_t field : sizeFields) {
        for (std::uint32_t value : values) {
            SCOPED_TRACE(::testing::Message() << field << " = " << value);
            std::vector<std::uint8_t> bytes = full.bytes;
            for (int i = 0; i < 4; ++i) {
                // Stored low byte first, so 0x7fffffff becomes the bytes ff ff ff 7f.
                bytes[field + static_cast<std::size_t>(i)] =
                        static_cast<std::uint8_t>((value >> (8 * i)) & 0xff);
            }
            writeFile(path, bytes);
            AviPtr avi = openAvi(path);
            if (avi) {
                exercise(avi.get());
            }
        }
    }
}

// Each of the 200 rounds overwrites 1 + round % 16 bytes of a fresh copy with random values, so
// round 17 writes 2. The fixed seed gives every run the same damage.
TEST(Avilib, RandomByteFlipsNeverBreakTheReader)
{
    orlix::Plan plan = twoChannelPlan();
    plan.frames = 8;
    const orlix::PlannedRecording planned = orlix::makeRecording(plan);
    const std::vector<std::uint8_t> bytes = orlix::buildRecording(planned.recording).bytes;
    std::mt19937 random(20150109);
    std::uniform_int_distribution<std::size_t> where(0, bytes.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    TempDir dir;
    const auto path = dir.file("flip.avi");
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> broken = bytes;
        for (int i = 0; i < 1 + round % 16; ++i) {
            broken[where(random)] = static_cast<std::uint8_t>(value(random));
        }
        writeFile(path, broken);
        AviPtr avi = openAvi(path);
        if (avi) {
            exercise(avi.get());
        }
    }
}

// ---- Files written by ffmpeg ------------------------------------------------------------------

struct ProbedPacket {
    // The packet's decode time in seconds, from ffprobe's dts_time.
    double timeS = 0;
    std::size_t size = 0;
    bool key = false;
};

// Runs ffprobe on one stream and parses each CSV line as dts_time, size and flags, marking a
// packet as key when its flags contain 'K'. A failed run is reported through EXPECT, and the
// returned list is left for the caller to check.
std::vector<ProbedPacket> probePackets(const std::filesystem::path &path, const char *stream)
{
    const ToolResult r =
            runTool({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                     "packet=dts_time,size,flags", "-of", "csv=p=0", path.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<ProbedPacket> packets;
    std::istringstream lines(r.outText());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string time;
        std::string size;
        std::string flags;
        std::getline(fields, time, ',');
        std::getline(fields, size, ',');
        std::getline(fields, flags, ',');
        packets.push_back(
                {std::stod(time), std::stoul(size), flags.find('K') != std::string::npos});
    }
    return packets;
}

struct FfmpegCase {
    const char *name;
    std::vector<std::string> soundArgs; // empty: no sound
};

// Parameterised over FfmpegCase: video only, or video with one of three sound codecs.
class AvilibFfmpeg : public ::testing::TestWithParam<FfmpegCase> {};

// ffmpeg writes 2 s of a 176×144 test picture at 25 frames a second as H.264, with a key frame
// every 10 frames and no B-frames, so decode order and display order agree. When sound is asked
// for, it is an 8 kHz sine. The reader must match ffprobe packet by packet, and all 50 pictures
// must decode.
TEST_P(AvilibFfmpeg, ReadsWhatFfprobeSees)
{
    const FfmpegCase &c = GetParam();
    TempDir dir;
    const auto path = dir.file("out.avi");
    std::vector<std::string> args = {
            "ffmpeg", "-v",    "error", "-y",
            "-f",     "lavfi", "-i",    "testsrc=duration=2:size=176x144:rate=25"};
    if (!c.soundArgs.empty()) {
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=2"});
    }
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10", "-bf", "0"});
    args.insert(args.end(), c.soundArgs.begin(), c.soundArgs.end());
    args.push_back(path.string());
    const ToolResult made = runTool(args);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    AviPtr avi = openAvi(path);
    ASSERT_TRUE(avi);
    EXPECT_TRUE(tsr::avi::indexSummary(avi.get()).fromIdx1);
    const std::vector<ProbedPacket> probed = probePackets(path, "v:0");
    ASSERT_FALSE(probed.empty());
    // Files from ffmpeg are expected to start at 0.
    EXPECT_EQ(tsr::avi::startSeconds(avi.get()), 0u);
    // The length of the video, whole seconds rounded up (ffmpeg may start the pictures late to
    // make room for the sound coder's delay).
    EXPECT_EQ(tsr::avi::endSeconds(avi.get()), std::ceil(probed.back().timeS + 0.04 - 1e-9));
    EXPECT_EQ(tsr::avi::frameRate(avi.get()), 25u);

    const std::vector<Chunk> video = videoOf(readAll(avi.get(), 0));
    ASSERT_EQ(video.size(), probed.size());
    // 2 s at 25 frames a second gives 50 packets.
    ASSERT_EQ(video.size(), 50u);
    H264Decoder decoder;
    std::size_t pictures = 0;
    for (std::size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        // Size, key flag and stamp must agree with ffprobe, the stamp to within a microsecond.
        EXPECT_EQ(video[i].payload.size(), probed[i].size);
        EXPECT_EQ(video[i].key != 0, probed[i].key);
        EXPECT_NEAR(static_cast<double>(video[i].stampUs) / 1e6, probed[i].timeS, 1e-6);
        pictures += decoder.decode(video[i].payload).size();
    }
    pictures += decoder.flush().size();
    EXPECT_EQ(pictures, 50u);

    if (!c.soundArgs.empty()) {
        // ffmpeg numbers its sound stream 1: its chunks are "01wb", channel 1's sound.
        const std::vector<ProbedPacket> sound = probePackets(path, "a:0");
        // A channel without pictures reads from its first chunk.
        ASSERT_EQ(AVI_Seek_FirstIFrame(avi.get()), AVI_OK);
        const std::vector<Chunk> chunks = readAll(avi.get(), 1);
        ASSERT_EQ(chunks.size(), sound.size());
        ASSERT_FALSE(chunks.empty());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(chunks[i].kind, AVI_KIND_AUDIO);
            EXPECT_EQ(chunks[i].payload.size(), sound[i].size);
            EXPECT_NEAR(static_cast<double>(chunks[i].stampUs) / 1e6, sound[i].timeS, 1e-6);
        }
    }

    // Seeks by second land on ffmpeg's key frames (every 10 frames).
    ASSERT_EQ(AVI_Seek_IFrame(avi.get(), 1, 0), AVI_OK);
    const Chunk key = readChunk(avi.get(), 0);
    EXPECT_NE(key.key, 0);
    // Searches back from the end for the last key packet at or before 1.0 s. The 1e-9 keeps a
    // packet at exactly 1 s despite rounding in its decimal time.
    const auto lastKeyBefore1s = std::find_if(probed.rbegin(), probed.rend(), [](const auto &p) {
        return p.key && p.timeS <= 1.0 + 1e-9;
    });
    ASSERT_NE(lastKeyBefore1s, probed.rend());
    EXPECT_NEAR(static_cast<double>(key.stampUs) / 1e6, lastKeyBefore1s->timeS, 1e-6);
}

// The parameter's name becomes part of the test name, as in
// Writers/AvilibFfmpeg.ReadsWhatFfprobeSees/aac.
INSTANTIATE_TEST_SUITE_P(Writers, AvilibFfmpeg,
                         ::testing::Values(FfmpegCase{"video", {}},
                                           FfmpegCase{"pcm", {"-c:a", "pcm_s16le"}},
                                           FfmpegCase{"aac", {"-c:a", "aac"}},
                                           FfmpegCase{"mulaw", {"-c:a", "pcm_mulaw"}}),
                         [](const ::testing::TestParamInfo<FfmpegCase> &p) {
                             return std::string(p.param.name);
                         });

// A one-channel recording of 20 pictures must look to ffprobe as planned: the same sizes, the same
// key flags and steps of 40 ms. ffmpeg must decode all 20 pictures at 176 × 144 × 3/2 bytes each
// of YUV 4:2:0.
TEST(Avilib, RecorderFilesAreValidAviForFfprobe)
{
    orlix::Plan plan;
    plan.channels = {0};
    plan.frames = 20;
    plan.sound = false;
    plan.sideDataEvery = 0;
    const orlix::PlannedRecording planned = orlix::makeRecording(plan);
    TempDir dir;
    const auto path = dir.file("f.avi");
    orlix::writeRecording(path, planned.recording);
    const std::vector<ProbedPacket> probed = probePackets(path, "v:0");
    ASSERT_EQ(probed.size(), 20u);
    for (std::size_t f = 0; f < 20; ++f) {
        EXPECT_EQ(probed[f].size, planned.video[0][f].size());
        EXPECT_EQ(probed[f].key, planned.keys[0][f]);
        EXPECT_NEAR(probed[f].timeS, f * 0.04, 1e-6);
    }
    const std::vector<std::uint8_t> yuv = ffmpegDecodeYuv420({}, path);
    EXPECT_EQ(yuv.size(), 20u * 176u * 144u * 3u / 2u);
}

} // namespace

namespace {

// firstTimeStamp answers the stamp of the channel's first chunk even after a seek and a read have
// moved the handle, matching a fresh handle's first read. For a channel without chunks, a negative
// channel or a null handle it answers false and leaves the output untouched.
TEST_F(AvilibRecording, FirstTimeStampIsTheChannelsFirstChunkWhereverTheReadingIs)
{
    AviPtr avi = openAvi(m_path);
    ASSERT_TRUE(avi);
    ASSERT_EQ(AVI_Seek_IFrame(avi.get(), 1, 1), AVI_OK);
    ASSERT_EQ(readChunk(avi.get(), 1).answer, AVI_OK);
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        AviPtr fresh = openAvi(m_path);
        ASSERT_TRUE(fresh);
        std::uint64_t first = 0;
        ASSERT_TRUE(tsr::avi::firstTimeStamp(avi.get(), channel, &first));
        EXPECT_EQ(first, readChunk(fresh.get(), channel).stampUs);
        EXPECT_EQ(first, kStartUs);
    }
    std::uint64_t untouched = 7;
    EXPECT_FALSE(tsr::avi::firstTimeStamp(avi.get(), 5, &untouched)); // no chunks
    EXPECT_FALSE(tsr::avi::firstTimeStamp(avi.get(), -1, &untouched));
    EXPECT_FALSE(tsr::avi::firstTimeStamp(nullptr, 0, &untouched));
    EXPECT_EQ(untouched, 7u);
}

} // namespace
