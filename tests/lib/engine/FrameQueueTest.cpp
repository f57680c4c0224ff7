// The frame queue: limits, wrap-around, the drop operations, and one writer with one reader
// running at once.

#include "CFrameQueue.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace {

// Builds a descriptor with the 64-bit stamp split into two 32-bit halves, low half first; for
// example, 5'000'000'000 becomes high 1 and low 705032704.
FRAME_DESC desc(int kind, int length, std::int64_t ts)
{
    FRAME_DESC d{};
    d.nType = kind;
    d.nLength = length;
    d.dwTsLow = static_cast<std::uint32_t>(ts);
    d.dwTsHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts) >> 32);
    return d;
}

// Byte i is (seed * 31 + i * 7) cut to 8 bits. For example, seed 2 and i 3 give 83, so frames with
// different seeds differ and a shifted or misplaced byte shows.
std::vector<std::uint8_t> pattern(int length, int seed)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    }
    return bytes;
}

// Returns WriteFrame's own result: 1 when the queue took the frame, 0 when it refused.
int write(CFrameQueue &q, int kind, int length, std::int64_t ts, int seed = 0)
{
    const FRAME_DESC d = desc(kind, length, ts);
    const auto data = pattern(length, seed);
    return q.WriteFrame(&d, data.data());
}

// Reads with a null buffer of size 0 only to collect stamps, and stops at the first result other
// than 1.
std::vector<std::int64_t> drainTimes(CFrameQueue &q)
{
    std::vector<std::int64_t> times;
    FRAME_DESC d{};
    while (q.ReadFrame(&d, nullptr, 0) == 1) {
        times.push_back(d.TimeStamp());
    }
    return times;
}

TEST(FrameQueue, RefusesPastTheFrameLimitOrTheFreeBytes)
{
    CFrameQueue q;
    // 300 frames of 10 bytes use only 3000 of the 1536000 bytes, so the 301st is refused by the
    // frame limit alone.
    ASSERT_EQ(q.Init(300, 1536000), 1);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(write(q, 1, 10, i), 1) << i;
    }
    EXPECT_EQ(write(q, 1, 10, 300), 0) << "the 301st frame, with bytes to spare";
    EXPECT_EQ(q.Count(), 300);
    EXPECT_EQ(q.FreeBytes(), 1536000 - 3000);

    CFrameQueue small;
    // A 60-byte frame leaves 40 of 100 bytes free: 41 is refused and 40 is taken, so a frame may
    // fill the ring exactly.
    small.Init(10, 100);
    ASSERT_EQ(write(small, 0, 60, 1), 1);
    EXPECT_EQ(write(small, 0, 41, 2), 0) << "one byte more than is free";
    EXPECT_EQ(small.Count(), 1);
    EXPECT_EQ(small.FreeBytes(), 40);
    EXPECT_EQ(write(small, 0, 40, 3), 1) << "exactly what is free";
    EXPECT_EQ(small.FreeBytes(), 0);

    const FRAME_DESC negative = desc(0, -1, 0);
    EXPECT_EQ(small.WriteFrame(&negative, nullptr), 0);
    CFrameQueue never;
    EXPECT_EQ(write(never, 0, 1, 0), 0) << "a queue that was never sized takes nothing";
}

TEST(FrameQueue, FramesWrappingTheByteRingReadBackIdentical)
{
    CFrameQueue q;
    q.Init(8, 1000);
    std::vector<std::uint8_t> out(1000);
    FRAME_DESC d{};
    // Frames of 333 bytes walk the ring so that every third one is cut by its end.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(write(q, i % 4, 333, 1000 + i, i), 1) << i;
        // Draining whenever three are queued keeps at most 999 bytes in use, so each 333-byte
        // write fits. At i == 39 the lone last frame is drained.
        if (q.Count() == 3 || i == 39) {
            while (q.Count() > 0) {
                const int before = q.FreeBytes();
                ASSERT_EQ(q.ReadFrame(&d, out.data(), static_cast<int>(out.size())), 1);
                EXPECT_EQ(q.FreeBytes(), before + 333);
                // The stamp minus 1000 gives back i, which was both the seed and the source of the
                // kind i % 4.
                const int seed = static_cast<int>(d.TimeStamp() - 1000);
                EXPECT_EQ(d.nType, seed % 4);
                EXPECT_EQ(d.nLength, 333);
                EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 333),
                          pattern(333, seed))
                        << "frame " << seed;
            }
        }
    }
    EXPECT_EQ(q.FreeBytes(), 1000);
}

TEST(FrameQueue, ReadingIntoTooSmallABufferDropsTheFrame)
{
    CFrameQueue q;
    q.Init(4, 4096);
    write(q, 2, 3000, 1);
    write(q, 2, 100, 2, 7);
    std::vector<std::uint8_t> out(2048, 0xAA);
    FRAME_DESC d{};
    // A 3000-byte frame cannot fit 2048 bytes: the result is -1 and the frame leaves the queue, as
    // the count of 1 shows.
    EXPECT_EQ(q.ReadFrame(&d, out.data(), 2048), -1);
    EXPECT_EQ(out[0], 0xAA) << "nothing copied";
    EXPECT_EQ(q.Count(), 1);
    EXPECT_EQ(q.ReadFrame(&d, out.data(), 2048), 1);
    EXPECT_EQ(d.TimeStamp(), 2);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 100), pattern(100, 7));
    // An empty queue reads as 0, and every byte is free again.
    EXPECT_EQ(q.ReadFrame(&d, out.data(), 2048), 0);
    EXPECT_EQ(q.FreeBytes(), 4096);
}

TEST(FrameQueue, DropAndFindOperations)
{
    const std::int64_t t = 5'000'000'000; // beyond 32 bits: both halves of the stamp count

    struct Case {
        const char *name;
        std::vector<std::int64_t> stamps;
        std::int64_t until;
        std::vector<std::int64_t> left;
    };

    const Case cases[] = {
            {"the first later frame goes too", {t - 2, t - 1, t, t + 1, t + 2}, t, {t + 2}},
            {"one later frame: dropped alone", {t + 5, t + 6}, t, {t + 6}},
            {"everything at or before", {t - 1, t}, t, {}},
            {"empty queue", {}, t, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CFrameQueue q;
        q.Init(10, 1000);
        for (const std::int64_t ts : c.stamps) {
            write(q, 1, 4, ts);
        }
        // Each case fills a fresh queue, so the cases cannot affect one another.
        q.DropUntil(c.until);
        EXPECT_EQ(drainTimes(q), c.left);
    }

    CFrameQueue q;
    q.Init(10, 1000);
    std::int64_t ts = 0;
    // HeadTime gives 0 when no frame is queued.
    EXPECT_EQ(q.HeadTime(&ts), 0);
    write(q, -1, 4, 10);
    write(q, 2, 4, 20);
    write(q, 3, 4, 30);
    write(q, 0, 4, 40);
    const int videoKinds[] = {0, 1, 3};
    EXPECT_EQ(q.FindKindTime(&ts, videoKinds, 3), 1);
    EXPECT_EQ(ts, 30) << "skips the unknown kind and the audio frame";
    const int unknownKinds[] = {7};
    EXPECT_EQ(q.FindKindTime(&ts, unknownKinds, 1), 0);
    // FindKindTime leaves the frames in place: the head is still the frame stamped 10.
    EXPECT_EQ(q.HeadTime(&ts), 1);
    EXPECT_EQ(ts, 10);
    // Of the four frames, only the newest two (30 and 40) remain.
    q.TrimTo(2);
    EXPECT_EQ(drainTimes(q), (std::vector<std::int64_t>{30, 40}));

    write(q, 1, 4, 50);
    q.Clear();
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.FreeBytes(), 1000);
    // After Clear the whole 1000 bytes take one frame.
    EXPECT_EQ(write(q, 1, 1000, 60), 1) << "a cleared queue starts its ring afresh";
}

// One thread writes as the channel's reader does, another reads as a decoder does; every frame
// must arrive once, in order and intact. Run under the sanitizers it also checks the locking.
TEST(FrameQueue, OneWriterOneReaderStress)
{
    CFrameQueue q;
    // Lengths reach 1500 bytes, so 50 frames would need far more than 20000 bytes; the byte limit
    // is what mostly stalls the writer.
    q.Init(50, 20000);
    constexpr int kFrames = 20000;
    std::thread writer([&q] {
        for (int i = 0; i < kFrames;) {
            const int length = 1 + (i * 37) % 1500;
            // On a refusal the same i is tried again, so each frame is written once and in order.
            if (write(q, i % 4, length, i, i) == 1) {
                ++i;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::vector<std::uint8_t> out(2048);
    int next = 0;
    int mismatches = 0;
    while (next < kFrames) {
        FRAME_DESC d{};
        const int r = q.ReadFrame(&d, out.data(), static_cast<int>(out.size()));
        // 0 means nothing is queued yet; next is not advanced.
        if (r == 0) {
            std::this_thread::yield();
            continue;
        }
        // The length and seed are worked out again from next, so a lost, doubled or reordered
        // frame, or a -1 result, counts as a mismatch.
        const int length = 1 + (next * 37) % 1500;
        if (r != 1 || d.TimeStamp() != next || d.nLength != length ||
            std::vector<std::uint8_t>(out.begin(), out.begin() + length) != pattern(length, next)) {
            ++mismatches;
        }
        ++next;
    }
    writer.join();
    EXPECT_EQ(mismatches, 0);
    // Once every frame has been read, the queue is empty and all 20000 bytes are free.
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.FreeBytes(), 20000);
}

} // namespace
