// Damaged ".hdt" recordings: cut short, with lying length and flag fields, with a broken index
// and with random byte flips. Each either reads what is intact or answers 1; nothing crashes,
// hangs or reads outside its buffers (the sanitizer build runs these too).

#include "ferro_test_support.h"

#include <functional>
#include <limits>
#include <random>

using namespace ferro_test;

namespace {

struct Damage {
    fx::Recording recording;
    fx::WrittenLayout layout;
    std::vector<std::uint8_t> bytes;
};

// Ten video frames with GPS texts and two sound frames.
Damage makeDamageFixture(const tsr::test::TempDir &dir)
{
    Damage d;
    fx::RecordingOptions options;
    options.startMs = kStartMs;
    options.videoFrames = 10;
    options.gopFrames = 5;
    options.audioEvery = 5;
    d.recording = fx::makeRecording(options);
    const auto path = dir.file("fixture.hdt");
    d.layout = fx::writeRecording(path, d.recording);
    d.bytes = tsr::test::readFile(path);
    return d;
}

// Far more reads or steps than any of these small files has frames: a reader still answering
// frames after this many has lost its way.
constexpr int kMaxCalls = 10000;

// Opens the file (when it opens) and drives every read, seek and step; checks that whatever
// is delivered before the first failure is an intact frame of the recording, in order.
void exercise(PluginHarness &plugin, const std::string &path, const fx::Recording &recording,
              bool expectPrefix)
{
    int answer = -1;
    auto file = plugin.open(path, 0, {}, 0, &answer);
    if (!file) {
        EXPECT_EQ(answer, 1);
        return;
    }
    QUILLON_FILEINFO info{};
    EXPECT_EQ(file->fileInfo(&info), 0);
    std::size_t next = 0;
    bool intact = true;
    bool ended = false;
    for (int i = 0; i < kMaxCalls && !ended; ++i) {
        const tsr::test::FrameRead r = file->read();
        if (r.answer != 0) {
            EXPECT_EQ(r.answer, 1);
            ended = true;
            break;
        }
        if (expectPrefix && intact && r.frame) {
            if (next < recording.frames.size() &&
                r.frame->payload == recording.frames[next].payload) {
                ++next;
            } else {
                intact = false;
            }
        }
    }
    EXPECT_TRUE(ended) << "reading did not end within " << kMaxCalls << " reads";
    if (expectPrefix) {
        EXPECT_TRUE(intact) << "frame " << next << " delivered damaged";
    }
    for (std::int64_t stamp :
         {info.llBegin, info.llBegin + 1000000, info.llEnd + 5000000, std::int64_t{-1}}) {
        EXPECT_EQ(file->seekIFrame(stamp), 0);
        file->stepForward();
        file->read();
    }
    EXPECT_EQ(file->seekBegin(), 0);
    bool stepsEnded = false;
    for (int i = 0; i < kMaxCalls && !stepsEnded; ++i) {
        stepsEnded = file->stepForward().answer != 0;
    }
    EXPECT_TRUE(stepsEnded) << "key-frame steps did not end within " << kMaxCalls << " steps";
    EXPECT_EQ(file->stepBack().answer, 1);
}

TEST_F(FerroTest, CutAtEveryFrameBoundaryAndManyLengths)
{
    const Damage d = makeDamageFixture(dir);
    std::vector<std::size_t> lengths = {
            0, 1, 39, 40, 41, 48, 1000, fx::kHeaderBytes - 1, fx::kHeaderBytes};
    for (std::size_t offset : d.layout.frameOffsets) {
        for (std::size_t delta : {0, 1, 4, 8, 15, 16, 17}) {
            lengths.push_back(offset + delta);
        }
        lengths.push_back(offset - 1);
    }
    for (std::size_t n = fx::kHeaderBytes; n < d.bytes.size(); n += 97) {
        lengths.push_back(n);
    }
    const std::string path = dir.file(kName).string();
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        ASSERT_LE(length, d.bytes.size());
        tsr::test::writeFile(path, std::span(d.bytes.data(), length));
        exercise(plugin, path, d.recording, true);
        if (length < fx::kHeaderBytes) {
            EXPECT_FALSE(plugin.open(path, 0));
        }
    }
}

// A file whose power was cut (its index names key frames past the end) lasts to the second of
// its last whole picture, not of its last key frame: in its information and in its group.
TEST_F(FerroTest, ACutFileLastsToItsLastWholePicture)
{
    fx::RecordingOptions options;
    options.startMs = kStartMs;
    options.frameRate = 10;
    options.videoFrames = 80;
    options.gopFrames = 25; // key frames 2.5 s apart, each in the index
    const fx::Recording recording = fx::makeRecording(options);
    const std::vector<const fx::Frame *> pictures = videoFrames(recording);

    struct Case {
        int cutInPicture; // the cut lies inside this picture's header
        std::int32_t durationMs;
    };

    // The name's frame rate (25) gives the last picture's 40 ms.
    const Case cases[] = {{22, 2140}, {34, 3340}, {5, 440}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cutInPicture);
        fx::WrittenLayout layout;
        const std::string path = write(recording, kName, "", &layout);
        const auto cut = static_cast<std::size_t>(
                pictures[static_cast<std::size_t>(c.cutInPicture)] - recording.frames.data());
        std::filesystem::resize_file(path, layout.frameOffsets[cut] + 10);

        auto file = plugin.open(path, 0);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        const std::int64_t beginUs = std::int64_t{kStartMs} * 1000;
        EXPECT_EQ(info.nDuration, c.durationMs);
        EXPECT_EQ(static_cast<std::int64_t>(info.llBegin), beginUs);
        EXPECT_EQ(static_cast<std::int64_t>(info.llEnd), beginUs + c.durationMs * 1000LL);
        file->close();

        const PluginHarness::FileSearch search = plugin.searchFile(folder());
        ASSERT_EQ(search.groups.size(), 1u);
        EXPECT_EQ(search.groups[0].nDuration, c.durationMs);
    }
}

TEST_F(FerroTest, LyingFrameFields)
{
    const Damage d = makeDamageFixture(dir);
    const std::string path = dir.file(kName).string();
    const std::int32_t lengths[] = {0,
                                    1,
                                    0x80000,
                                    0x80001,
                                    -1,
                                    std::numeric_limits<std::int32_t>::max(),
                                    std::numeric_limits<std::int32_t>::min(),
                                    static_cast<std::int32_t>(d.bytes.size())};
    const std::int32_t flags[] = {0,
                                  1,
                                  21,
                                  161,
                                  171,
                                  -1,
                                  std::numeric_limits<std::int32_t>::max(),
                                  std::numeric_limits<std::int32_t>::min()};
    for (std::size_t f = 0; f < d.layout.frameOffsets.size(); ++f) {
        const std::size_t at = d.layout.frameOffsets[f];
        const std::int32_t ownLength =
                static_cast<std::int32_t>(d.bytes[at + 4] | d.bytes[at + 5] << 8 |
                                          d.bytes[at + 6] << 16 | d.bytes[at + 7] << 24);
        std::vector<std::int32_t> tried(std::begin(lengths), std::end(lengths));
        tried.push_back(ownLength + 1); // one past the frame's data
        tried.push_back(ownLength - 1);
        for (std::int32_t length : tried) {
            SCOPED_TRACE("frame " + std::to_string(f) + " length " + std::to_string(length));
            std::vector<std::uint8_t> bytes = d.bytes;
            for (int i = 0; i < 4; ++i) {
                bytes[at + 4 + i] =
                        static_cast<std::uint8_t>(static_cast<std::uint32_t>(length) >> (8 * i));
            }
            tsr::test::writeFile(path, bytes);
            exercise(plugin, path, d.recording, false);
        }
        for (std::int32_t flag : flags) {
            SCOPED_TRACE("frame " + std::to_string(f) + " flags " + std::to_string(flag));
            std::vector<std::uint8_t> bytes = d.bytes;
            for (int i = 0; i < 4; ++i) {
                bytes[at + 12 + i] =
                        static_cast<std::uint8_t>(static_cast<std::uint32_t>(flag) >> (8 * i));
            }
            tsr::test::writeFile(path, bytes);
            exercise(plugin, path, d.recording, false);
        }
    }
}

TEST_F(FerroTest, BrokenIndexEntries)
{
    const fx::Recording recording = smallRecording(10, 5);
    const std::uint32_t size = static_cast<std::uint32_t>(
            fx::kHeaderBytes + fx::buildFrames(recording, nullptr).size());
    const std::vector<std::vector<fx::IndexEntry>> indexes = {
            {{8, 0}},                                // inside the header
            {{size, 0}},                             // at the end
            {{size + 1000, 0}, {0xffffffffu, 1}},    // beyond it
            {{200041, 0}},                           // inside a frame
            {{200040, 0xffffffffu}},                 // the largest second
            {{200040, 5}, {200040, 3}, {200040, 0}}, // seconds out of order
    };
    for (const auto &index : indexes) {
        SCOPED_TRACE(index.front().offset);
        fx::Recording broken = recording;
        broken.index = index;
        exercise(plugin, write(broken), broken, false);
    }
}

TEST_F(FerroTest, TextsWithoutTerminators)
{
    fx::Recording recording = smallRecording(3);
    for (fx::Frame &frame : recording.frames) {
        frame.texts.assign(16, std::string(72, 'A'));
    }
    auto file = plugin.open(write(recording), 0);
    ASSERT_TRUE(file);
    int frames = 0;
    for (tsr::test::FrameRead r = file->read(); r.answer == 0; r = file->read()) {
        ++frames;
        EXPECT_FALSE(r.side);
    }
    EXPECT_EQ(frames, static_cast<int>(recording.frames.size()));
}

TEST_F(FerroTest, RandomByteFlips)
{
    const Damage d = makeDamageFixture(dir);
    const std::string path = dir.file(kName).string();
    std::mt19937 random(20150109);
    // Flips in the header's fields and the first index entries, and in the frames.
    std::uniform_int_distribution<std::size_t> headerByte(0, 40 + 8 * 4);
    std::uniform_int_distribution<std::size_t> frameByte(fx::kHeaderBytes, d.bytes.size() - 1);
    std::uniform_int_distribution<int> bit(0, 7);
    std::uniform_int_distribution<int> count(1, 8);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::uint8_t> bytes = d.bytes;
        const int flips = count(random);
        for (int i = 0; i < flips; ++i) {
            const std::size_t at = round % 5 == 0 ? headerByte(random) : frameByte(random);
            bytes[at] ^= static_cast<std::uint8_t>(1u << bit(random));
        }
        tsr::test::writeFile(path, bytes);
        exercise(plugin, path, d.recording, false);
    }
}

} // namespace

// A start or index time that cannot be right never makes the recording longer than its
// pictures: the frames tell its start and length as they do for the intact file.
TEST_F(FerroTest, AnImpossibleTimeNeverMakesTheRecordingLongerThanItsPictures)
{
    struct Case {
        const char *name;
        std::function<void(fx::Recording &)> damage;
    };

    const auto lastIndexSeconds = [](std::uint32_t seconds) {
        return [seconds](fx::Recording &r) {
            r.index = fx::defaultIndex(r);
            r.index->back().seconds = seconds;
        };
    };
    const Case cases[] = {
            {"intact", [](fx::Recording &) {}},
            {"start 0x80000000 ms", [](fx::Recording &r) { r.startMs = 0x80000000u; }},
            {"start 0x7fffffff ms", [](fx::Recording &r) { r.startMs = 0x7fffffffu; }},
            {"start with its high word 1",
             [](fx::Recording &r) { r.startMs = 0x10000u | (r.startMs & 0xffffu); }},
            {"last index second 0x80000000", lastIndexSeconds(0x80000000u)},
            {"last index second 0x7fffffff", lastIndexSeconds(0x7fffffffu)},
            {"last index second with 1 in its high word", lastIndexSeconds(0x10007u)},
            {"last index second noise", lastIndexSeconds(0xd3a17c5bu)},
    };
    fx::RecordingOptions options;
    options.startMs = kStartMs;
    options.frameRate = 10;
    options.videoFrames = 80;
    options.gopFrames = 25;
    const fx::Recording intact = fx::makeRecording(options);
    const std::int64_t beginUs = std::int64_t{kStartMs} * 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fx::Recording recording = intact;
        c.damage(recording);
        const std::string path = write(recording);
        auto file = plugin.open(path, 0);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        EXPECT_EQ(info.nDuration, 7940); // to the end of the last picture
        EXPECT_EQ(static_cast<std::int64_t>(info.llBegin), beginUs);
        EXPECT_EQ(static_cast<std::int64_t>(info.llEnd), beginUs + 7940000);
        file->close();

        const PluginHarness::FileSearch search = plugin.searchFile(folder());
        ASSERT_EQ(search.groups.size(), 1u);
        EXPECT_EQ(search.groups[0].nDuration, 7940);
    }
}
