// libquillon_brisca: seeking by the index or by a proportional jump and the key frames'
// back-distance chain, and the engine's key-frame steps in both directions.

#include "brisca_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tsr::test::brisca {
namespace {

constexpr std::int64_t kSecondUs = 1000000;

// 8 seconds at 25 frames a second, a key frame every second, sound and side data.
RecordingOptions eightSeconds(bool index)
{
    RecordingOptions o;
    o.video = H264Options{96, 64, 25, 25, 200};
    o.writeIndex = index;
    o.header.deviceType = 10;
    return o;
}

// Chunk index of each key frame in the recording.
std::vector<std::size_t> keyPositions(const GrecRecording &rec)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rec.chunks.size(); ++i) {
        if (rec.chunks[i].kind == ChunkKind::Key) {
            out.push_back(i);
        }
    }
    return out;
}

// After a seek: the next reads give the key frame at or before the time (the first one for a time
// before it) and then the chunks after it.
void expectSeekLanding(PluginFile &file, const GrecRecording &rec, const GrecLayout &layout,
                       std::int64_t stampUs)
{
    ASSERT_EQ(file.seekIFrame(stampUs), 0);
    const std::vector<ExpectedFrame> all = expectedFrames(rec, layout);
    const FrameRead first = file.read();
    ASSERT_EQ(first.answer, 0);
    ASSERT_TRUE(first.frame);
    EXPECT_EQ(first.frame->kind, QUILLON_FRAME_KEY);
    EXPECT_LE(std::llabs(first.frame->stampUs - stampUs), kSecondUs);
    const std::vector<ExpectedFrame> keys = [&] {
        std::vector<ExpectedFrame> out;
        for (const ExpectedFrame &f : all) {
            if (f.kind == QUILLON_FRAME_KEY) {
                out.push_back(f);
            }
        }
        return out;
    }();
    ASSERT_FALSE(keys.empty());
    std::int64_t expected = keys.front().stampUs;
    for (const ExpectedFrame &k : keys) {
        if (k.stampUs <= stampUs) {
            expected = k.stampUs;
        }
    }
    EXPECT_EQ(first.frame->stampUs, expected);
    // Find it in the recording and check that reading goes on from there.
    std::size_t at = 0;
    while (at < all.size() &&
           !(all[at].kind == QUILLON_FRAME_KEY && all[at].stampUs == first.frame->stampUs)) {
        ++at;
    }
    ASSERT_LT(at, all.size());
    EXPECT_EQ(first.frame->payload, all[at].payload);
    for (std::size_t k = at + 1; k < std::min(all.size(), at + 8); ++k) {
        const FrameRead next = file.read();
        ASSERT_EQ(next.answer, 0);
        ASSERT_TRUE(next.frame);
        EXPECT_EQ(next.frame->stampUs, all[k].stampUs);
        EXPECT_EQ(next.frame->payload, all[k].payload);
    }
}

TEST(BriscaSeek, LandsOnTheKeyFrameAtOrBeforeTheTimeWithAndWithoutIndex)
{
    for (const bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        BriscaTest t;
        const GrecRecording rec = makeRecording(eightSeconds(index));
        const GrecLayout layout = buildGrec(rec).layout;
        auto file = t.open(t.write(rec));
        ASSERT_NE(file, nullptr);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        const std::int64_t begin = info.llBegin;
        for (const std::int64_t offsetMs : {0, 300, 1500, 2600, 3999, 4400, 6200, 7000}) {
            SCOPED_TRACE(offsetMs);
            expectSeekLanding(*file, rec, layout, begin + offsetMs * 1000);
        }
        expectSeekLanding(*file, rec, layout, info.llEnd);
        EXPECT_EQ(file->seekIFrame(begin - 1), 1);
        EXPECT_EQ(file->seekIFrame(std::int64_t{info.llEnd} + 1), 1);
        EXPECT_TRUE(t.plugin.problems().empty());
    }
}

// A recording whose bytes are spread unevenly over its time, so the proportional jump lands
// seconds away and the walk over the key frames has to bring it back: heavy sound chunks in the
// first or the second half.
GrecRecording unevenRecording(bool heavyFirstHalf)
{
    RecordingOptions o = eightSeconds(false);
    o.sound = false;
    o.sideEvery = 0;
    GrecRecording rec = makeRecording(o);
    std::vector<GrecChunk> chunks;
    const std::int64_t middle = rec.chunks.front().stampUs + 4 * kSecondUs;
    for (const GrecChunk &c : rec.chunks) {
        chunks.push_back(c);
        if ((c.stampUs < middle) == heavyFirstHalf) {
            GrecChunk heavy;
            heavy.kind = ChunkKind::AudioWb;
            heavy.stampUs = c.stampUs;
            heavy.payload.assign(20000, 0x33);
            chunks.push_back(heavy);
        }
    }
    rec.chunks = std::move(chunks);
    return rec;
}

TEST(BriscaSeek, WithoutIndexWalksForwardAndFollowsTheBackDistanceChain)
{
    for (const bool heavyFirst : {true, false}) {
        SCOPED_TRACE(heavyFirst ? "heavy first half: jump lands early"
                                : "heavy second half: jump lands late");
        BriscaTest t;
        const GrecRecording rec = unevenRecording(heavyFirst);
        const GrecLayout layout = buildGrec(rec).layout;
        auto file = t.open(t.write(rec));
        ASSERT_NE(file, nullptr);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        for (const std::int64_t offsetMs : {1000, 2500, 5200, 6000, 7000}) {
            SCOPED_TRACE(offsetMs);
            expectSeekLanding(*file, rec, layout, info.llBegin + offsetMs * 1000);
        }
    }
}

// An index that points outside the frame data is not used for seeks; one whose times are out of
// order is, its key frames taken at their own times.
TEST(BriscaSeek, AnIndexPointingOutsideIsNotUsedAndOneOutOfOrderKeepsItsKeyFramesTimes)
{
    struct Case {
        const char *name;
        // Patches the written file.
        void (*damage)(std::vector<std::uint8_t> &bytes, const GrecLayout &layout);
        bool seeks = false;
    };

    const Case cases[] = {
            {"two entries swapped in time",
             [](std::vector<std::uint8_t> &b, const GrecLayout &l) {
                 // Swap the time stamps of entries 2 and 3.
                 for (int i = 0; i < 8; ++i) {
                     std::swap(b[l.indexEntryOffsets[2] + 8 + static_cast<std::size_t>(i)],
                               b[l.indexEntryOffsets[3] + 8 + static_cast<std::size_t>(i)]);
                 }
             },
             true},
            {"an entry beyond the end of the file",
             [](std::vector<std::uint8_t> &b, const GrecLayout &l) {
                 const std::uint64_t at = l.indexEntryOffsets[4] + 4;
                 b[at] = 0xf0;
                 b[at + 1] = 0xff;
                 b[at + 2] = 0xff;
                 b[at + 3] = 0x7f;
             }},
            {"an entry inside the index",
             [](std::vector<std::uint8_t> &b, const GrecLayout &l) {
                 const std::uint64_t target = l.indexOffset + 8;
                 for (int i = 0; i < 4; ++i) {
                     b[l.indexEntryOffsets[1] + 4 + static_cast<std::size_t>(i)] =
                             static_cast<std::uint8_t>(target >> (8 * i));
                 }
             }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BriscaTest t;
        const GrecRecording rec = makeRecording(eightSeconds(true));
        WrittenGrec w = buildGrec(rec);
        c.damage(w.bytes, w.layout);
        auto file = t.open(t.writeBytes(w.bytes));
        ASSERT_NE(file, nullptr);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        for (const std::int64_t seconds : {3, 6}) {
            const std::int64_t at = std::int64_t{info.llBegin} + seconds * kSecondUs;
            ASSERT_EQ(file->seekIFrame(at), c.seeks ? 0 : 1) << seconds;
            if (c.seeks) {
                const FrameRead r = file->read();
                ASSERT_TRUE(r.frame.has_value());
                EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
                EXPECT_EQ(r.frame->stampUs, at) << seconds;
            }
        }
        // Reading and stepping do not depend on the index.
        ASSERT_EQ(file->seekBegin(), 0);
        EXPECT_TRUE(sameFrames(expectedFrames(rec, w.layout), file->readAll()));
        ASSERT_EQ(file->seekBegin(), 0);
        const std::vector<const GrecChunk *> keys = keyChunks(rec);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const FrameRead r = file->stepForward();
            ASSERT_EQ(r.answer, 0) << k;
            EXPECT_EQ(r.frame->stampUs, keys[k]->stampUs);
        }
        EXPECT_EQ(file->stepForward().answer, 1);
    }
}

TEST(BriscaSeek, EndBeforeBeginInTheIndexEndsWithTheLastPicture)
{
    BriscaTest t;
    const GrecRecording rec = makeRecording(eightSeconds(true));
    WrittenGrec w = buildGrec(rec);
    // The recorder's last entry carries a time before the first.
    const std::uint64_t last = w.layout.indexEntryOffsets.back() + 8;
    const std::uint64_t early =
            static_cast<std::uint64_t>(rec.chunks.front().stampUs - 5 * kSecondUs);
    for (int i = 0; i < 8; ++i) {
        w.bytes[last + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(early >> (8 * i));
    }
    auto file = t.open(t.writeBytes(w.bytes));
    ASSERT_NE(file, nullptr);
    QUILLON_FILEINFO info{};
    file->fileInfo(&info);
    const std::vector<const GrecChunk *> keys = keyChunks(rec);
    EXPECT_EQ(std::int64_t{info.llBegin}, keys.front()->stampUs);
    std::int64_t lastPicture = 0;
    for (const GrecChunk &chunk : rec.chunks) {
        if (chunk.kind == ChunkKind::Key || chunk.kind == ChunkKind::Video) {
            lastPicture = std::max(lastPicture, chunk.stampUs);
        }
    }
    EXPECT_GT(lastPicture, keys[keys.size() - 2]->stampUs);
    // To the end of the last picture, 40 ms after its stamp.
    EXPECT_EQ(std::int64_t{info.llEnd}, lastPicture + 40000);
    EXPECT_EQ(info.nDuration, (std::int64_t{info.llEnd} - std::int64_t{info.llBegin}) / 1000);
}

// ---- Steps ------------------------------------------------------------------------------------

TEST(BriscaStep, ForwardStepsVisitEveryKeyFrameThenAnswerOne)
{
    for (const bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        BriscaTest t;
        const GrecRecording rec = makeRecording(eightSeconds(index));
        const std::vector<const GrecChunk *> keys = keyChunks(rec);
        auto file = t.open(t.write(rec));
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->seekBegin(), 0);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            SCOPED_TRACE(k);
            const FrameRead r = file->stepForward();
            ASSERT_EQ(r.answer, 0);
            ASSERT_TRUE(r.frame);
            EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
            EXPECT_EQ(r.frame->stampUs, keys[k]->stampUs);
            EXPECT_EQ(r.frame->payload, keys[k]->payload);
            EXPECT_EQ(keyFrameNumber(r.frame->payload), keys[k]->frameNumber);
            EXPECT_FALSE(r.side);
        }
        EXPECT_EQ(file->stepForward().answer, 1);
        EXPECT_TRUE(t.plugin.problems().empty());
    }
}

TEST(BriscaStep, BackwardStepsFromTheMiddleDownToTheFirstKeyFrame)
{
    for (const bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        BriscaTest t;
        const GrecRecording rec = makeRecording(eightSeconds(index));
        const std::vector<const GrecChunk *> keys = keyChunks(rec);
        auto file = t.open(t.write(rec));
        ASSERT_NE(file, nullptr);
        // Play into the sixth second (frame 130: between key frames 5 and 6).
        int videoFrames = 0;
        while (videoFrames < 131) {
            const FrameRead r = file->read();
            ASSERT_EQ(r.answer, 0);
            if (r.frame && r.frame->kind <= QUILLON_FRAME_VIDEO) {
                ++videoFrames;
            }
        }
        // The first backward step lands on a key frame near the playing position (frame 130
        // lies between key frames 5 and 6): an index entry within a second, or without an index
        // the next key frame of the file.
        const FrameRead first = file->stepBack();
        ASSERT_EQ(first.answer, 0);
        std::size_t landed = 0;
        while (landed < keys.size() && keys[landed]->stampUs != first.frame->stampUs) {
            ++landed;
        }
        ASSERT_TRUE(landed == 5 || landed == 6) << landed;
        if (!index) {
            EXPECT_EQ(landed, 6u);
        }
        EXPECT_EQ(keyFrameNumber(first.frame->payload), keys[landed]->frameNumber);
        for (std::size_t k = landed; k-- > 0;) {
            SCOPED_TRACE(k);
            const FrameRead r = file->stepBack();
            ASSERT_EQ(r.answer, 0);
            EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
            EXPECT_EQ(r.frame->stampUs, keys[k]->stampUs);
            EXPECT_EQ(keyFrameNumber(r.frame->payload), keys[k]->frameNumber);
        }
        EXPECT_EQ(file->stepBack().answer, 1) << "nothing before the first key frame";
    }
}

TEST(BriscaStep, AfterABackwardStepForwardStepsWaitForARead)
{
    for (const bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        BriscaTest t;
        const GrecRecording rec = makeRecording(eightSeconds(index));
        const GrecLayout layout = buildGrec(rec).layout;
        const std::vector<const GrecChunk *> keys = keyChunks(rec);
        auto file = t.open(t.write(rec));
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->seekIFrame(keys[4]->stampUs), 0);
        const FrameRead landed = file->read();
        ASSERT_EQ(landed.answer, 0);
        std::size_t k0 = 0;
        while (k0 < keys.size() && keys[k0]->stampUs != landed.frame->stampUs) {
            ++k0;
        }
        ASSERT_LT(k0, keys.size());
        ASSERT_GE(k0, 2u);
        // The first backward step takes the key frame the reading stands on, the next one the
        // key frame before it.
        const FrameRead onIt = file->stepBack();
        ASSERT_EQ(onIt.answer, 0);
        EXPECT_EQ(onIt.frame->stampUs, keys[k0]->stampUs);
        const FrameRead back = file->stepBack();
        ASSERT_EQ(back.answer, 0);
        EXPECT_EQ(back.frame->stampUs, keys[k0 - 1]->stampUs);
        EXPECT_EQ(file->stepForward().answer, 1);
        EXPECT_EQ(file->stepForward().answer, 1);

        // Reading goes on from the key frame stepped to, in file order.
        const std::vector<ExpectedFrame> all = expectedFrames(rec, layout);
        std::size_t at = 0;
        while (all[at].stampUs != keys[k0 - 1]->stampUs || all[at].kind != QUILLON_FRAME_KEY) {
            ++at;
        }
        for (std::size_t k = at; k < at + 5; ++k) {
            const FrameRead r = file->read();
            ASSERT_EQ(r.answer, 0);
            EXPECT_EQ(r.frame->stampUs, all[k].stampUs);
            EXPECT_EQ(r.frame->payload, all[k].payload);
        }
        // After the read, forward steps work again.
        const FrameRead next = file->stepForward();
        ASSERT_EQ(next.answer, 0);
        EXPECT_EQ(next.frame->kind, QUILLON_FRAME_KEY);
    }
}

TEST(BriscaStep, ASeekOrRewindStartsTheStepsAfresh)
{
    for (const bool index : {true, false}) {
        SCOPED_TRACE(index ? "index" : "no index");
        BriscaTest t;
        const GrecRecording rec = makeRecording(eightSeconds(index));
        const std::vector<const GrecChunk *> keys = keyChunks(rec);
        auto file = t.open(t.write(rec));
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->stepForward().answer, 0);
        ASSERT_EQ(file->stepForward().answer, 0);
        ASSERT_EQ(file->seekIFrame(keys[6]->stampUs), 0);
        const FrameRead r = file->stepForward();
        ASSERT_EQ(r.answer, 0);
        // From the sought position (within a second of it), not from the earlier steps.
        EXPECT_GE(r.frame->stampUs, keys[6]->stampUs);
        EXPECT_LE(r.frame->stampUs, keys[6]->stampUs + kSecondUs);

        ASSERT_EQ(file->stepBack().answer, 0);
        ASSERT_EQ(file->seekBegin(), 0);
        const FrameRead again = file->stepForward();
        ASSERT_EQ(again.answer, 0) << "a rewind ends the backward stepping";
        EXPECT_EQ(again.frame->stampUs, keys[0]->stampUs);
    }
}

TEST(BriscaStep, WithoutIndexABrokenBackDistanceEndsTheBackwardSteps)
{
    BriscaTest t;
    GrecRecording rec = makeRecording(eightSeconds(false));
    std::vector<std::size_t> keys = keyPositions(rec);
    rec.chunks[keys[3]].backDistance = 0;          // the recorder's first key frame after a gap
    rec.chunks[keys[6]].backDistance = 0x7fffffff; // beyond the start of the data
    auto file = t.open(t.write(rec));
    ASSERT_NE(file, nullptr);
    // Read up to a key frame, so that the steps start on it.
    auto readTo = [&](std::size_t chunk) {
        for (;;) {
            const FrameRead r = file->read();
            ASSERT_EQ(r.answer, 0);
            if (r.frame && r.frame->kind == QUILLON_FRAME_KEY &&
                r.frame->stampUs == rec.chunks[chunk].stampUs) {
                return;
            }
        }
    };
    readTo(keys[5]);
    EXPECT_EQ(file->stepBack().frame->stampUs, rec.chunks[keys[5]].stampUs);
    EXPECT_EQ(file->stepBack().frame->stampUs, rec.chunks[keys[4]].stampUs);
    EXPECT_EQ(file->stepBack().frame->stampUs, rec.chunks[keys[3]].stampUs);
    EXPECT_EQ(file->stepBack().answer, 1);

    ASSERT_EQ(file->read().answer, 0); // key frame 3 once more, then on
    readTo(keys[6]);
    EXPECT_EQ(file->stepBack().frame->stampUs, rec.chunks[keys[6]].stampUs);
    EXPECT_EQ(file->stepBack().answer, 1);
}

} // namespace
} // namespace tsr::test::brisca
