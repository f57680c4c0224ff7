// libquillon_brisca on damaged files: tags it must not accept, garbage between chunks, chunks
// too long for any buffer, files cut anywhere, every length field broken, random byte flips.
// Each file either reads what is intact or answers 1, without a crash, a hang or an overread
// (the sanitizer build runs these).

#include "brisca_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace tsr::test::brisca {
namespace {

// A small picture size keeps each written file short, so the loops over cut points and byte flips
// stay quick.
RecordingOptions smallOptions()
{
    RecordingOptions o;
    o.video = H264Options{64, 48, 25, 5, 15};
    o.header.deviceType = 11; // A-law voice frames
    o.sideEvery = 4;
    return o;
}

// Drives an opened file the way the engine does, to the end, and checks that it ends.
void exercise(PluginFile &file)
{
    QUILLON_FILEINFO info{};
    file.fileInfo(&info);
    // The limit of 100000 frames makes a reader that never stops fail the expectation below
    // instead of hanging the test.
    const std::vector<CopiedFrame> frames = file.readAll(100000);
    EXPECT_LT(frames.size(), 100000u) << "reading must end";
    // Seeks to the begin, the middle and the end of the span fileInfo reports; a frame is read
    // only where the seek answers 0.
    for (const std::int64_t t :
         {info.llBegin, info.llBegin + (info.llEnd - info.llBegin) / 2, info.llEnd}) {
        if (file.seekIFrame(t) == 0) {
            file.read();
        }
    }
    // Six steps back after four forward takes the reader back past where the forward steps began,
    // and it then steps forward again after a read.
    for (int i = 0; i < 4; ++i) {
        file.stepForward();
    }
    for (int i = 0; i < 6; ++i) {
        file.stepBack();
    }
    file.read();
    for (int i = 0; i < 3; ++i) {
        file.stepForward();
    }
    // Seeking to the start and reading everything again checks that the file can still be read
    // through after all that movement.
    file.seekBegin();
    file.readAll(100000);
}

// Writes value little-endian starting at at; at must leave four bytes in the vector.
void putU32(std::vector<std::uint8_t> &bytes, std::uint64_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

TEST(BriscaDamage, TagsWithChannelBits6Or7AreNotAccepted)
{
    BriscaTest t;
    GrecRecording rec = makeRecording(smallOptions());
    // The third and fourth video frames carry channel bytes 0x40 and 0x80.
    int seen = 0;
    for (GrecChunk &c : rec.chunks) {
        if (c.kind == ChunkKind::Video && ++seen >= 2 && seen <= 3) {
            c.channel = seen == 2 ? 0x40 : 0x80;
        }
    }
    auto file = t.open(t.write(rec));
    ASSERT_NE(file, nullptr);
    const GrecLayout layout = buildGrec(rec).layout;
    EXPECT_TRUE(sameFrames(expectedFrames(rec, layout), file->readAll()));
    // Channel 63 is a channel like any other.
    rec.chunks[0].channel = 63;
    // Channel 63 keeps bits 6 and 7 clear, so the first chunk must still be read. The file name,
    // the default one with its first character replaced by b, keeps this file apart from the
    // first.
    auto file63 = t.open(t.write(rec, "b" + grecFileName({}).substr(1)));
    ASSERT_NE(file63, nullptr);
    EXPECT_TRUE(sameFrames(expectedFrames(rec, layout), file63->readAll()));
}

TEST(BriscaDamage, ReadingFindsTheTagsAgainBehindGarbage)
{
    struct Case {
        const char *name;
        std::vector<std::uint8_t> garbage;
    };

    // A fixed seed, so a failing noise case repeats exactly.
    std::mt19937 rng(11);
    std::vector<std::uint8_t> noise(7000);
    for (std::uint8_t &b : noise) {
        // Never a tag by chance: no tag ends in anything but "c" or "b".
        b = static_cast<std::uint8_t>(rng() % 250);
        if (b == 'c' || b == 'b') {
            b = 0x7f;
        }
    }
    // A tag whose length is far beyond any chunk, one whose chunk would run past the end of
    // the data, one that is cut after its tag.
    std::vector<std::uint8_t> huge{0x00, '1', 'd', 'c', 0xff, 0xff, 0xff, 0x7f};
    huge.resize(40, 0x01);
    std::vector<std::uint8_t> pastEnd{0x00, '2', 'd', 'c', 0x00, 0x00, 0x07, 0x00};
    pastEnd.resize(20, 0x02);
    std::vector<std::uint8_t> cutTag{0x05, '0', 'd', 'c', 0x10};
    const Case cases[] = {
            {"noise", noise},
            {"tag with a huge length", huge},
            {"tag whose chunk runs past the data", pastEnd},
            {"cut tag", cutTag},
    };
    // Each kind of garbage is tried with and without the index, and put in three places: after the
    // first chunk, in the middle of the chunks and at the end.
    for (const bool index : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (index ? ", index" : ", no index"));
            BriscaTest t;
            RecordingOptions o = smallOptions();
            o.writeIndex = index;
            GrecRecording rec = makeRecording(o);
            // Garbage after the first key frame, after a sound frame in the middle and at the
            // end of the data.
            GrecChunk raw;
            raw.kind = ChunkKind::Raw;
            raw.payload = c.garbage;
            rec.chunks.insert(rec.chunks.begin() + 1, raw);
            rec.chunks.insert(
                    rec.chunks.begin() + static_cast<std::ptrdiff_t>(rec.chunks.size() / 2), raw);
            rec.chunks.push_back(raw);
            const GrecLayout layout = buildGrec(rec).layout;
            auto file = t.open(t.write(rec));
            ASSERT_NE(file, nullptr);
            EXPECT_TRUE(sameFrames(expectedFrames(rec, layout), file->readAll()));
            exercise(*file);
            // The test plug-in must have recorded no problem for any garbage case.
            EXPECT_TRUE(t.plugin.problems().empty());
        }
    }
}

// 600000 bytes of wideband sound are placed among the first chunks. Before comparing, the chunk is
// dropped from both the chunk list and the layout offsets, so every other frame keeps its expected
// place.
TEST(BriscaDamage, AChunkLongerThanTheBlockBufferIsPassedOver)
{
    BriscaTest t;
    GrecRecording rec = makeRecording(smallOptions());
    GrecChunk big;
    big.kind = ChunkKind::AudioWb;
    big.stampUs = rec.chunks[0].stampUs;
    big.payload.assign(600000, 0);
    rec.chunks.insert(rec.chunks.begin() + 2, big);
    // The layout is taken with the big chunk still in, because the written file holds it; only the
    // expected frames leave it out.
    const GrecLayout layout = buildGrec(rec).layout;
    auto file = t.open(t.write(rec));
    ASSERT_NE(file, nullptr);
    rec.chunks.erase(rec.chunks.begin() + 2); // not handed out
    std::vector<std::uint64_t> offsets = layout.chunkOffsets;
    offsets.erase(offsets.begin() + 2);
    GrecLayout without = layout;
    without.chunkOffsets = offsets;
    EXPECT_TRUE(sameFrames(expectedFrames(rec, without), file->readAll()));
}

TEST(BriscaDamage, CutFilesReadEveryWholeChunk)
{
    for (const bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        RecordingOptions o = smallOptions();
        o.writeIndex = index;
        const GrecRecording rec = makeRecording(o);
        const WrittenGrec w = buildGrec(rec);
        std::vector<std::uint64_t> cuts;
        for (const std::uint64_t at : w.layout.chunkOffsets) {
            // Cuts fall at each chunk's start and a few bytes into its head, every 61 bytes over
            // the file, 32 bytes into each index entry, and one byte short of the end.
            for (const std::uint64_t d : {0, 1, 7, 8, 15, 16, 31, 32, 33}) {
                cuts.push_back(at + d);
            }
        }
        for (std::uint64_t at = 0; at < w.bytes.size(); at += 61) {
            cuts.push_back(at);
        }
        for (const std::uint64_t at : w.layout.indexEntryOffsets) {
            cuts.push_back(at + 32);
        }
        cuts.push_back(w.bytes.size() - 1);
        BriscaTest t;
        // part must be a strict prefix, so cut points at or past the size are skipped.
        for (const std::uint64_t cut : cuts) {
            if (cut >= w.bytes.size()) {
                continue;
            }
            SCOPED_TRACE(cut);
            const std::vector<std::uint8_t> part(
                    w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            int answer = 0;
            auto file = t.open(t.writeBytes(part), &answer);
            // Whole chunks before the cut, and the index's frame data limit when it survived.
            const std::uint64_t dataEnd =
                    index && cut >= w.layout.indexOffset ? w.layout.indexOffset : cut;
            const std::vector<ExpectedFrame> want = expectedFrames(rec, w.layout, dataEnd);
            bool anyVideo = false;
            for (const ExpectedFrame &f : want) {
                anyVideo = anyVideo || f.kind <= QUILLON_FRAME_VIDEO;
            }
            // The index counts as surviving once the cut lies at least 72 bytes past the index
            // offset.
            const bool indexSurvived = index && cut >= w.layout.indexOffset + 8 + 64;
            // With neither a video frame before the cut nor a surviving index, open must fail and
            // report 1.
            if (!anyVideo && !indexSurvived) {
                EXPECT_EQ(file, nullptr);
                EXPECT_EQ(answer, 1);
                continue;
            }
            ASSERT_NE(file, nullptr);
            EXPECT_TRUE(sameFrames(want, file->readAll()));
            exercise(*file);
        }
        EXPECT_TRUE(t.plugin.problems().empty());
    }
}

TEST(BriscaDamage, BrokenLengthsAndOffsetsFailCleanly)
{
    for (const bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        RecordingOptions o = smallOptions();
        o.writeIndex = index;
        const WrittenGrec w = buildGrec(makeRecording(o));
        const std::uint64_t size = w.bytes.size();

        struct Field {
            std::uint64_t at;
            std::uint32_t pastData; // one past what follows the field
        };

        std::vector<Field> fields;
        for (std::size_t i = 0; i < w.layout.chunkOffsets.size(); ++i) {
            const std::uint64_t at = w.layout.chunkOffsets[i];
            // For each chunk, the length at +4 is set to one more than the bytes from the chunk to
            // the file's end, and the back-distance at +12 to one more than the chunk's own
            // offset, so each points just outside the file.
            fields.push_back({at + 4, static_cast<std::uint32_t>(size - at + 1)});
            fields.push_back({at + 12, static_cast<std::uint32_t>(at + 1)}); // back-distance
        }
        for (const std::uint64_t at : w.layout.indexEntryOffsets) {
            // Each index entry's field at +4 is set to point one byte past the file.
            fields.push_back({at + 4, static_cast<std::uint32_t>(size + 1)});
        }
        // Header: index offset, data start, audio description.
        fields.push_back({68, static_cast<std::uint32_t>(size + 1)});
        fields.push_back({72, static_cast<std::uint32_t>(size + 1)});
        fields.push_back({188, 0x10000});
        fields.push_back({192, 0x10000});
        fields.push_back({196, 0x10000});
        BriscaTest t;
        for (const Field &f : fields) {
            // Each field is set to 0, to all ones, to the largest signed value and to its
            // just-outside value. A file that still opens must get through exercise; one that does
            // not is simply refused.
            for (const std::uint32_t value : {0u, 0xffffffffu, 0x7fffffffu, f.pastData}) {
                SCOPED_TRACE(::testing::Message() << "field at " << f.at << " = " << value);
                std::vector<std::uint8_t> bytes = w.bytes;
                putU32(bytes, f.at, value);
                auto file = t.open(t.writeBytes(bytes));
                if (file) {
                    exercise(*file);
                }
            }
        }
        EXPECT_TRUE(t.plugin.problems().empty());
    }
}

// Over 300 rounds with a fixed seed, alternating between the file with an index and the one
// without, each round flips 1 to 12 single bits.
TEST(BriscaDamage, RandomByteFlips)
{
    RecordingOptions o = smallOptions();
    const WrittenGrec withIndex = buildGrec(makeRecording(o));
    o.writeIndex = false;
    const WrittenGrec withoutIndex = buildGrec(makeRecording(o));
    std::mt19937 rng(20150109);
    BriscaTest t;
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> bytes = (round % 2 == 0 ? withIndex : withoutIndex).bytes;
        const int flips = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < flips; ++i) {
            bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        SCOPED_TRACE(round);
        auto file = t.open(t.writeBytes(bytes));
        if (file) {
            ++opened;
            exercise(*file);
        }
    }
    // More than a third of the 300 rounds must still open, so the reader does not refuse every
    // damaged file outright.
    EXPECT_GT(opened, 100) << "most flips leave the file readable";
    EXPECT_TRUE(t.plugin.problems().empty());
}

} // namespace
} // namespace tsr::test::brisca
