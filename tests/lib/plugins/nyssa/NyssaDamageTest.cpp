// Recordings a recorder left unfinished or that were damaged since: the summary repair, files
// that must not open, frames that cannot be delivered, and files cut, with length fields set to
// 0, their maximum and one past the data, and with bytes flipped. None may crash, hang or read
// outside its buffers (the sanitizer build checks that); each either reads what is intact or
// answers 1.

#include "NyssaRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "file_io.h"
#include "nyssa_test_support.h"
#include "run_unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace nyssa_test;
using namespace tsr::test;
namespace ny = tsr::test::nyssa;

namespace {

// Reads a little-endian 32-bit value at offset at. at + 3 must lie inside b.
std::uint32_t u32At(const std::vector<std::uint8_t> &b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint64_t u64At(const std::vector<std::uint8_t> &b, std::size_t at)
{
    // Builds the 64-bit value from two little-endian halves, the low one first.
    return u32At(b, at) | static_cast<std::uint64_t>(u32At(b, at + 4)) << 32;
}

// The header and summary (the first 200 bytes).
std::vector<std::uint8_t> headOf(const std::string &path)
{
    // Starts from 200 zero bytes, so a shorter file leaves the rest 0 and heads taken before and
    // after a test compare byte for byte.
    std::vector<std::uint8_t> head(200, 0);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char *>(head.data()), static_cast<std::streamsize>(head.size()));
    return head;
}

// Frames at 0, 1, ..., 4 seconds after the start: key frames of channel 0.
ny::Recording fiveSeconds()
{
    ny::Recording r;
    for (std::uint32_t s = 0; s < 5; ++s) {
        // Each second brings an "i..i" frame and an "a..a" frame 5 µs after it. That makes ten
        // frames in all, which is the index count the repair tests expect.
        r.frames.push_back(ny::frame("i..i", 0, kStartUs + s * 1000000u, {0, 0, 0, 1, 0x65, 1}));
        r.frames.push_back(ny::frame("a..a", 0, kStartUs + s * 1000000u + 5, {1, 2}));
    }
    return r;
}

class NyssaDamage : public ::testing::Test {
protected:
    // Ends every test at once when the plug-in did not load, printing its error.
    void SetUp() override { ASSERT_TRUE(m_plugin.ok()) << m_plugin.error(); }

    // After every test, the harness must have recorded no problems.
    void TearDown() override { EXPECT_TRUE(m_plugin.problems().empty()); }

    // Every test but the two duration tests works on this one file in m_dir.
    std::string path() const { return m_dir.file(standardName(0x01)).string(); }

    TempDir m_dir;
    PluginHarness m_plugin{pluginPath()};
};

TEST_F(NyssaDamage, AnUnwrittenSummaryIsRebuiltFromTheIndexAndWrittenBack)
{
    struct Case {
        const char *name;
        ny::Info info;
    };

    const std::uint64_t s = kStartSeconds;
    // Each row marks the summary as unwritten in one way: zero duration, zero index count, begin
    // equal to end, or everything zero. The other fields claim 9 s, so a rebuilt summary must
    // bring the written 9 down to the index's 4.
    const Case cases[] = {
            {"duration 0", {0, std::nullopt, 123, s, s + 9, s + 9}},
            {"index count 0", {9, 0u, 123, s, s + 9, s + 9}},
            {"begin equals end", {9, std::nullopt, 123, s + 9, s + 9, s + 9}},
            {"nothing written", {0, 0u, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ny::Recording r = fiveSeconds();
        r.info = c.info;
        const ny::WrittenLayout layout = ny::writeRecording(path(), r);
        auto file = m_plugin.open(path(), 0);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        // To the end of the last picture, one picture's time (at the name's 25 a second) after it.
        EXPECT_EQ(std::int64_t{info.llBegin}, kStartUs);
        EXPECT_EQ(std::int64_t{info.llEnd}, kStartUs + 4040000);
        EXPECT_EQ(info.nDuration, 4040);
        file->close();

        // After close, the header on disk must hold the rebuilt summary. That means 4 s, ten
        // entries, the last entry's frame offset, and the begin and end seconds.
        const std::vector<std::uint8_t> head = headOf(path());
        EXPECT_EQ(u32At(head, 24), 4u);                         // duration
        EXPECT_EQ(u32At(head, 28), 10u);                        // index entries
        EXPECT_EQ(u32At(head, 84), layout.frameOffsets.back()); // the last entry's frame
        EXPECT_EQ(u64At(head, 88), s);
        EXPECT_EQ(u64At(head, 96), s + 4);
        EXPECT_EQ(u64At(head, 104), s + 4);
    }
}

TEST_F(NyssaDamage, TheRepairStopsAtAForeignOrEmptyEntry)
{
    const std::uint32_t magic = ny::Recording{}.indexMagic;

    struct Case {
        const char *name;
        std::uint32_t indexMagic;
        ny::RawIndexEntry extra;
    };

    // An extra entry that belongs to another index, or that is empty or untagged, must end the
    // rebuild. The count stays 10 and the end stays at start + 4 rather than taking the entry's 90
    // s.
    const Case cases[] = {
            {"another index's entry", magic, {"i..i", 0, kStartUs + 90000000, 0x401000, magic + 1}},
            // Recorders that use the magic 0 share it with the zero room after the index.
            {"zero room after an index of magic 0", 0, {std::string(4, '\0'), 0, 0, 0, 0}},
            {"an entry without a frame tag", magic, {std::string(4, '\0'), 0, 0, 0, magic}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ny::Recording r = fiveSeconds();
        // An all-zero summary makes open rebuild it from the index.
        r.info = ny::Info{0, 0u, 0, 0, 0, 0};
        r.indexMagic = c.indexMagic;
        r.extraIndex.push_back(c.extra);
        ny::writeRecording(path(), r);
        auto file = m_plugin.open(path(), 0);
        ASSERT_TRUE(file);
        file->close();
        const std::vector<std::uint8_t> head = headOf(path());
        EXPECT_EQ(u32At(head, 28), 10u);
        EXPECT_EQ(u64At(head, 96), kStartSeconds + 4);
    }
}

TEST_F(NyssaDamage, AReadOnlyFileIsRepairedInMemoryOnly)
{
    ny::Recording r = fiveSeconds();
    r.info = ny::Info{0, 0u, 0, 0, 0, 0};
    ny::writeRecording(path(), r);
    // Sets the file to owner read-only. The test then runs unprivileged, and the access()
    // assertion confirms the file really cannot be written there.
    ASSERT_EQ(::chmod(path().c_str(), 0400), 0);
    const std::vector<std::uint8_t> before = headOf(path());
    runUnprivileged(m_dir.path(), [&] {
        ASSERT_NE(::access(path().c_str(), W_OK), 0) << "the recording must be read-only here";
        auto file = m_plugin.open(path(), 0);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        EXPECT_EQ(std::int64_t{info.llEnd}, kStartUs + 4040000);
        // The repair in memory still serves seeking and reading: all five key frames come out.
        EXPECT_EQ(file->seekBegin(), 0);
        EXPECT_EQ(videoOf(file->readAll()).size(), 5u);
        file->close();
    });
    // The unchanged head shows that nothing was written back to the read-only file.
    EXPECT_EQ(headOf(path()), before);
}

TEST_F(NyssaDamage, FilesOfAnotherKindDoNotOpenAndAreLeftAlone)
{
    struct Case {
        const char *name;
        void (*change)(ny::Recording &);
    };

    // Each change turns the file into another kind of file. Open must fail with answer 1 and leave
    // the header untouched, although the summary below looks unwritten.
    const Case cases[] = {
            {"codec", [](ny::Recording &r) { r.codecText = "h265/g711"; }},
            {"information tag", [](ny::Recording &r) { r.infoTag = "f..g"; }},
            {"information length", [](ny::Recording &r) { r.infoLength = 171; }},
            {"index longer than its room",
             [](ny::Recording &r) {
                 r.info = ny::Info{
                         4, 131073u, 0, kStartSeconds, kStartSeconds + 4, kStartSeconds + 4};
             }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ny::Recording r = fiveSeconds();
        r.info = ny::Info{0, std::nullopt, 0, 0, 0, 0};
        c.change(r);
        ny::writeRecording(path(), r);
        const std::vector<std::uint8_t> before = headOf(path());
        int answer = 0;
        EXPECT_FALSE(m_plugin.open(path(), 0, {}, 0, &answer));
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(headOf(path()), before);
    }
    // An index that runs past the end of a cut file.
    ny::Recording r = fiveSeconds();
    // The index claims 100000 entries. Cutting the file to 8192 and then to 100 bytes leaves it
    // running past the end, and neither open may succeed. A folder and a missing file must not
    // open either.
    r.info = ny::Info{4, 100000u, 0, kStartSeconds, kStartSeconds + 4, kStartSeconds + 4};
    ny::writeRecording(path(), r);
    ny::cutFile(path(), 8192);
    EXPECT_FALSE(m_plugin.open(path(), 0));
    ny::cutFile(path(), 100);
    EXPECT_FALSE(m_plugin.open(path(), 0));
    EXPECT_FALSE(m_plugin.open(m_dir.path().string(), 0));
    EXPECT_FALSE(m_plugin.open(m_dir.file("missing.264").string(), 0));
}

TEST_F(NyssaDamage, AFrameTooLargeForTheBufferIsPassedOver)
{
    ny::Recording r = fiveSeconds();
    r.info = ny::Info{4, std::nullopt, 0, kStartSeconds, kStartSeconds + 4, kStartSeconds + 4};
    // After the first key frame and its sound frame, a 512001-byte picture comes first and a
    // 200000-byte one follows it.
    r.frames.insert(r.frames.begin() + 2,
                    ny::frame("p..p", 0, kStartUs + 1, std::vector<std::uint8_t>(512001, 7)));
    r.frames.insert(r.frames.begin() + 3,
                    ny::frame("p..p", 0, kStartUs + 2, std::vector<std::uint8_t>(200000, 8)));
    ny::writeRecording(path(), r);
    auto file = m_plugin.open(path(), 0);
    ASSERT_TRUE(file);
    const std::vector<CopiedFrame> video = videoOf(file->readAll());
    // The large picture is passed over while the smaller one is read. That leaves six video
    // frames, and the second of them is the 200000-byte one.
    ASSERT_EQ(video.size(), 6u);
    EXPECT_EQ(video[1].payload, std::vector<std::uint8_t>(200000, 8));
}

TEST_F(NyssaDamage, AnUnknownFrameTagEndsTheReading)
{
    ny::Recording r = fiveSeconds();
    r.info = ny::Info{4, std::nullopt, 0, kStartSeconds, kStartSeconds + 4, kStartSeconds + 4};
    // Frame 4 is the key frame at 2 s. With an unknown tag and no index entry, reading stops after
    // the frames at 0 s and 1 s.
    r.frames[4].tag = "x..x";
    r.frames[4].indexed = false;
    ny::writeRecording(path(), r);
    auto file = m_plugin.open(path(), 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(videoOf(file->readAll()).size(), 2u);
    EXPECT_EQ(file->read().answer, 1);
    // A seek past the damage reads on behind it.
    ASSERT_EQ(file->seekIFrame(kStartUs + 3000000), 0);
    const FrameRead after = file->read();
    ASSERT_TRUE(after.frame);
    EXPECT_EQ(after.frame->stampUs, kStartUs + 3000000);
}

TEST_F(NyssaDamage, WithoutKeyFramesInTheIndexTheStartIsTheFirstFrame)
{
    ny::Recording r = fiveSeconds();
    r.info = ny::Info{4, std::nullopt, 0, kStartSeconds, kStartSeconds + 4, kStartSeconds + 4};
    for (ny::Frame &f : r.frames) {
        // Only the sound frames stay in the index, yet seekBegin must still start at the first
        // frame, at kStartUs.
        f.indexed = f.tag != "i..i";
    }
    ny::writeRecording(path(), r);
    auto file = m_plugin.open(path(), 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(videoOf(file->readAll()).size(), 5u);
    ASSERT_EQ(file->seekBegin(), 0);
    const std::vector<CopiedFrame> again = file->readAll();
    ASSERT_EQ(videoOf(again).size(), 5u);
    EXPECT_EQ(again.front().stampUs, kStartUs);
}

// ---- Cut, lying and flipped files ---------------------------------------------------------------

struct Outcome {
    // Whether the file opened, and the video payloads that playDamaged read from it.
    bool opened = false;
    std::vector<std::vector<std::uint8_t>> video;
};

Outcome exercise(PluginHarness &plugin, const std::string &path, std::uint64_t fileBytes)
{
    Outcome out;
    auto file = plugin.open(path, 0);
    if (!file) {
        return out;
    }
    out.opened = true;
    // one frame per 24 bytes of file plus 2 is handed to playDamaged; for example, 4096 bytes give
    // 172.
    const std::size_t most = static_cast<std::size_t>(fileBytes / 24 + 2);
    out.video = playDamaged(*file, most, kStartUs);
    // Once playing has ended, a step back must answer 1.
    EXPECT_EQ(file->stepBack().answer, 1);
    return out;
}

ny::PlannedRecording damageSubject()
{
    // Two channels, 12 frames with a key frame every 4, and side data every third frame.
    ny::Plan plan;
    plan.channels = {0, 1};
    plan.frames = 12;
    plan.gopFrames = 4;
    plan.sideDataEvery = 3;
    return ny::makeRecording(plan);
}

TEST_F(NyssaDamage, CutFilesReadWhatIsWhole)
{
    const ny::PlannedRecording planned = damageSubject();
    const ny::WrittenLayout layout = ny::writeRecording(path(), planned.recording);
    // The cuts fall inside and at the edges of the header and the index, at the first frame, and
    // then 0, 1, 23, 24 and 25 bytes into each frame.
    std::vector<std::uint64_t> cuts = {0,
                                       16,
                                       20,
                                       24,
                                       100,
                                       195,
                                       196,
                                       4096,
                                       4096 + 31,
                                       layout.indexEnd - 1,
                                       layout.indexEnd,
                                       ny::kFrameOffset};
    for (std::uint64_t at : layout.frameOffsets) {
        cuts.insert(cuts.end(), {at, at + 1, at + 23, at + 24, at + 25});
    }
    for (std::uint64_t cut : cuts) {
        SCOPED_TRACE(cut);
        ny::writeRecording(path(), planned.recording);
        ny::cutFile(path(), cut);
        const Outcome out = exercise(m_plugin, path(), cut);
        // The whole index is needed to open; then the frames up to the cut come out intact.
        EXPECT_EQ(out.opened, cut >= layout.indexEnd);
        // Whatever comes out must match the start of channel 0's planned video, frame for frame
        // and in order.
        ASSERT_LE(out.video.size(), 12u);
        for (std::size_t f = 0; f < out.video.size(); ++f) {
            EXPECT_EQ(out.video[f], planned.video[0][f]);
        }
    }
}

// A file cut short (power lost, a copy broken off) lasts to the end of its last whole picture,
// of whichever channel, in the file's information and in its group.
TEST_F(NyssaDamage, ACutFileLastsAsFarAsItsWholePictures)
{
    ny::Plan plan;
    plan.channels = {0, 1};
    plan.frames = 50; // 2 s; per picture: channel 1's video and sound, then channel 0's
    plan.gopFrames = 25;
    plan.sideDataEvery = 5;
    const ny::PlannedRecording planned = ny::makeRecording(plan);
    // The file offset n bytes into picture 30 of the channel.
    const auto intoPicture30 = [&](std::uint32_t channel, std::uint64_t n) {
        return [&planned, channel, n](const ny::WrittenLayout &layout) {
            const std::vector<ny::Frame> &frames = planned.recording.frames;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                if ((frames[i].tag == "i..i" || frames[i].tag == "p..p") &&
                    frames[i].channel == channel && frames[i].stampUs == kStartUs + 30 * 40000) {
                    return layout.frameOffsets[i] + n;
                }
            }
            ADD_FAILURE() << "no picture 30 of channel " << channel;
            return layout.frameEnd;
        };
    };

    struct Case {
        const char *name;
        std::function<std::uint64_t(const ny::WrittenLayout &)> cutAt; // none: whole
        std::int32_t durationMs;
        std::function<void(ny::Recording &)> change;
    };

    // Channel 1's picture comes first in each step. A cut inside channel 0's picture 30 therefore
    // leaves channel 1's picture 30 whole, giving 30 × 40 + 40 = 1240 ms. A cut inside or just
    // after channel 1's picture 30 leaves picture 29 as the last whole one, giving 1200 ms.
    const Case cases[] = {
            {"inside channel 0's picture", intoPicture30(0, 30), 1240, nullptr},
            {"inside channel 1's picture", intoPicture30(1, 30), 1200, nullptr},
            {"after channel 1's picture's header", intoPicture30(1, 24), 1200, nullptr},
            {"before the first frame", [](const ny::WrittenLayout &) { return ny::kFrameOffset; },
             0, nullptr},
            {"summary never written", intoPicture30(0, 30), 1240,
             [](ny::Recording &r) { r.info = ny::Info{0, 0u, 0, 0, 0, 0}; }},
            {"no picture in the index", intoPicture30(0, 30), 1240,
             [](ny::Recording &r) {
                 for (ny::Frame &f : r.frames) {
                     f.indexed = f.tag != "i..i" && f.tag != "p..p";
                 }
             }},
            {"whole", nullptr, 2000, nullptr},
    };
    const std::string file = m_dir.file(standardName(0x03)).string();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ny::Recording recording = planned.recording;
        if (c.change) {
            c.change(recording);
        }
        const ny::WrittenLayout layout = ny::writeRecording(file, recording);
        if (c.cutAt) {
            ny::cutFile(file, c.cutAt(layout));
        }
        auto reader = m_plugin.open(file, 0);
        ASSERT_TRUE(reader);
        QUILLON_FILEINFO info{};
        reader->fileInfo(&info);
        EXPECT_EQ(info.nDuration, c.durationMs);
        EXPECT_EQ(std::int64_t{info.llBegin}, kStartUs);
        EXPECT_EQ(std::int64_t{info.llEnd}, kStartUs + c.durationMs * 1000LL);
        reader->close();

        // The search must find the file as a single group. A duration of 0 must come back as
        // QUILLON_DURATION_DAMAGED.
        const auto found = m_plugin.searchFile(m_dir.path().string() + "/");
        ASSERT_EQ(found.groups.size(), 1u);
        EXPECT_EQ(found.groups[0].nDuration,
                  c.durationMs == 0 ? QUILLON_DURATION_DAMAGED : c.durationMs);
    }
}

TEST_F(NyssaDamage, LengthFieldsAtTheirLimits)
{
    const ny::PlannedRecording planned = damageSubject();
    const ny::WrittenLayout layout = ny::writeRecording(path(), planned.recording);
    const std::uint64_t dataBytes = layout.frameEnd;
    // Bytes 20 and 28 of the header are set first, then for every third frame its payload length
    // and, if the frame is indexed, its index entry's offset field.
    std::vector<std::uint64_t> fields = {20, 28};
    for (std::size_t i = 0; i < layout.frameOffsets.size(); i += 3) {
        fields.push_back(layout.frameOffsets[i] + 20); // payload length
        // SIZE_MAX marks a frame that has no index entry.
        if (layout.indexOfFrame[i] != SIZE_MAX) {
            fields.push_back(ny::kIndexOffset + layout.indexOfFrame[i] * 32 + 16); // offset
        }
    }
    for (std::uint64_t field : fields) {
        // Besides the extremes, each field also gets the value that reaches one byte past the data
        // when counted from the field, and the size of the data itself.
        const std::uint32_t values[] = {0,
                                        1,
                                        0xffffffffu,
                                        0x7fffffffu,
                                        static_cast<std::uint32_t>(dataBytes - field + 1),
                                        static_cast<std::uint32_t>(dataBytes)};
        for (std::uint32_t value : values) {
            SCOPED_TRACE(::testing::Message() << field << " = " << value);
            ny::writeRecording(path(), planned.recording);
            ny::patchU32(path(), field, value);
            // Only exercise's own check and TearDown's empty problem list judge these runs.
            exercise(m_plugin, path(), dataBytes);
        }
    }
}

TEST_F(NyssaDamage, RandomByteFlipsNeverBreakTheReader)
{
    const ny::PlannedRecording planned = damageSubject();
    const ny::WrittenLayout layout = ny::writeRecording(path(), planned.recording);
    // Flips land in the header, the index and the frames, where the bytes mean something.
    const std::pair<std::uint64_t, std::uint64_t> areas[] = {
            {0, 200}, {ny::kIndexOffset, layout.indexEnd}, {ny::kFrameOffset, layout.frameEnd}};
    // The fixed seed repeats the same flips on every run, so a failure can be reproduced.
    std::mt19937 random(20150109);
    for (int round = 0; round < 150; ++round) {
        ny::writeRecording(path(), planned.recording);
        // Each round flips between 1 and 12 bytes, the count rising with the round and starting
        // again at 1 every 12 rounds.
        for (int i = 0; i < 1 + round % 12; ++i) {
            const auto &area = areas[random() % 3];
            // Picks a position in [first, second) of one of the three areas, chosen at random.
            const std::uint64_t at = area.first + random() % (area.second - area.first);
            ny::patchFile(path(), at, {static_cast<std::uint8_t>(random())});
        }
        exercise(m_plugin, path(), layout.frameEnd);
    }
}

} // namespace

// A summary or frame time that cannot be right never makes the recording longer than its
// pictures (2 s of two channels at 25 a second), nor places it far from them.
TEST_F(NyssaDamage, AnImpossibleTimeNeverMakesTheRecordingLongerThanItsPictures)
{
    // Adding this sets bit 32, so a time's high word becomes 1.
    constexpr std::uint64_t kHighWord = std::uint64_t{1} << 32;

    struct Case {
        const char *name;
        std::function<void(ny::Recording &)> damage;
        std::int32_t durationMs; // 0: that of the pictures (2,000 ms to the end of their last)
    };

    const auto endAt = [](std::uint64_t seconds) {
        return [seconds](ny::Recording &r) { r.info.endSeconds = seconds; };
    };
    // Finds the last "i..i" or "p..p" frame, searching from the back, and gives it the stamp.
    const auto lastPictureAt = [](std::uint64_t stampUs) {
        return [stampUs](ny::Recording &r) {
            for (auto f = r.frames.rbegin(); f != r.frames.rend(); ++f) {
                if (f->tag == "i..i" || f->tag == "p..p") {
                    f->stampUs = stampUs;
                    return;
                }
            }
        };
    };
    // A duration of 0 in a row means the pictures' own 2000 ms.
    const Case cases[] = {
            {"end 0x80000000 s", endAt(0x80000000u), 0},
            {"end 0x7fffffff s", endAt(0x7fffffffu), 0},
            {"end with 1 in its high word", endAt(kStartSeconds + kHighWord), 0},
            {"end with the top bit", endAt(kStartSeconds | 0x8000000000000000u), 0},
            {"end noise", endAt(0x9e3779b97f4a7c15u), 0},
            {"end before the begin", endAt(kStartSeconds - 5), 0},
            {"begin 1", [](ny::Recording &r) { r.info.beginSeconds = 1; }, 0},
            {"end and the last picture's time with noise in its high word",
             [&](ny::Recording &r) {
                 endAt(0x7fffffffu)(r);
                 lastPictureAt(kStartUs + 49 * 40000 + 0x5a3c * kHighWord)(r);
             },
             0},
            {"end and the last picture's time with the top bit",
             [&](ny::Recording &r) {
                 endAt(0x7fffffffu)(r);
                 lastPictureAt(0x8000000000000000u)(r);
             },
             0},
            {"first picture's time 1", [](ny::Recording &r) { r.frames.front().stampUs = 1; },
             2000},
    };
    ny::Plan plan;
    plan.frames = 50;
    plan.sideDataEvery = 5;
    const ny::PlannedRecording planned = ny::makeRecording(plan);
    const std::string file = m_dir.file(standardName(0x03)).string();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ny::Recording recording = planned.recording;
        c.damage(recording);
        ny::writeRecording(file, recording);
        const std::int32_t durationMs = c.durationMs != 0 ? c.durationMs : 2000;
        auto reader = m_plugin.open(file, 0);
        ASSERT_TRUE(reader);
        QUILLON_FILEINFO info{};
        reader->fileInfo(&info);
        EXPECT_EQ(info.nDuration, durationMs);
        // Begin may not fall before the first picture, and end may not pass 2 s after it.
        EXPECT_GE(std::int64_t{info.llBegin}, kStartUs);
        EXPECT_LE(std::int64_t{info.llEnd}, kStartUs + 2000000);
        reader->close();

        // The search's group must report the same duration as the file's information.
        const auto found = m_plugin.searchFile(m_dir.path().string() + "/");
        ASSERT_EQ(found.groups.size(), 1u);
        EXPECT_EQ(found.groups[0].nDuration, durationMs);
    }
}
