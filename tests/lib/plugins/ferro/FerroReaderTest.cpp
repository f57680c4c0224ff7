// Reading ".hdt" recordings through the plug-in's exports: file information, frames with their
// GPS side data, seeks through the header's index and key-frame steps.

#include "ferro_test_support.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include <sys/stat.h>

using namespace ferro_test;

namespace {

// Widened before multiplying, so the product is computed in 64 bits.
constexpr std::int64_t kBeginUs = static_cast<std::int64_t>(kStartMs) * 1000;

TEST_F(FerroTest, FileInformationComesFromNameHeaderAndIndex)
{
    // At 25 pictures a second, 100 pictures span 0 to 3.96 s.
    fx::Recording recording = smallRecording(100); // key frames at 0, 1, 2, 3 s
    recording.headerDurationSeconds = 999;         // the pictures decide
    auto file = plugin.open(write(recording), 2);
    ASSERT_TRUE(file);

    QUILLON_FILEINFO info{};
    EXPECT_EQ(file->fileInfo(&info), 0);
    EXPECT_EQ(info.stStart.wYear, 2015);
    EXPECT_EQ(info.stStart.wMonth, 1);
    EXPECT_EQ(info.stStart.wDay, 9);
    EXPECT_EQ(info.stStart.wHour, 10);
    EXPECT_EQ(info.stStart.wMinute, 49);
    EXPECT_EQ(info.stStart.wSecond, 29);
    // 100 pictures × 40 ms gives 4000, the end of the last picture rather than its 3960 ms start.
    // The header's 999 s plays no part.
    EXPECT_EQ(info.nDuration, 4000); // 100 pictures
    EXPECT_EQ(static_cast<std::int64_t>(info.llBegin), kBeginUs);
    // llEnd follows the duration: 4000 ms becomes 4,000,000 µs after llBegin.
    EXPECT_EQ(static_cast<std::int64_t>(info.llEnd), kBeginUs + 4000000);
    EXPECT_EQ(info.nChannel, 0);
    EXPECT_EQ(info.nAlarm, 0);
    EXPECT_EQ(info.nFrameRate, 25);

    tsr::test::WaveDescription wave;
    EXPECT_EQ(file->waveFormat(&wave), 0);
    EXPECT_EQ(wave.format.wFormatTag, 1);
    EXPECT_EQ(wave.format.nChannels, 1);
    // Mono 16-bit sound at 8000 Hz gives 8000 × 2 = 16000 bytes a second and a block align of 2.
    EXPECT_EQ(wave.format.nSamplesPerSec, 8000u);
    EXPECT_EQ(wave.format.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(wave.format.nBlockAlign, 2);
    EXPECT_EQ(wave.format.wBitsPerSample, 16);
    EXPECT_EQ(wave.format.cbSize, 0);
    // 3200 bytes is 0.2 s of that sound.
    EXPECT_EQ(wave.frameBytes, 3200);
    EXPECT_EQ(wave.audioType, 8);
    EXPECT_EQ(wave.audioSubType, 1);

    QUILLON_TERMINALINFO terminal;
    // Filled with 0x55 first, so a zero in szVehicle or bWatermark shows the call wrote the field
    // rather than leaving it.
    std::memset(&terminal, 0x55, sizeof terminal);
    EXPECT_EQ(file->terminalInfo(&terminal), 1);
    EXPECT_EQ(terminal.szVehicle[0], 0);
    EXPECT_EQ(terminal.bWatermark, 0);
    QUILLON_IONAME names;
    // Filled the same way, so nCount 0 proves the call cleared it even though it answers 1.
    std::memset(&names, 0x55, sizeof names);
    EXPECT_EQ(file->ioName(&names), 1);
    EXPECT_EQ(names.nCount, 0);
}

// With every picture a key frame, the index normally gives each one's start; a pause is trusted
// only up to the last usable entry.
TEST_F(FerroTest, LongPausesLastOnlyAsFarAsTheIndexReaches)
{
    // Five key frames at 0, 150, 300, 450 and 599 seconds. A pause between pictures is believed
    // as far as the index reaches; beyond it each picture follows its predecessor by 40 ms.
    fx::Recording recording = smallRecording(5, 1);
    const std::uint32_t seconds[] = {0, 150, 300, 450, 599};
    std::vector<std::uint32_t> offsets;
    {
        std::size_t video = 0;
        for (fx::Frame &frame : recording.frames) {
            if (frame.type == 1) {
                // Only video frames (type 1) get the spread-out times, and audio frames keep
                // theirs.
                frame.timeMs = kStartMs + seconds[video++] * 1000;
            }
        }
        fx::WrittenLayout layout;
        // The layout gives each frame's offset in the body; adding kHeaderBytes turns it into the
        // file offset that an index entry must point at.
        fx::buildFrames(recording, &layout);
        for (std::size_t i = 0; i < recording.frames.size(); ++i) {
            if (recording.frames[i].type == 1) {
                offsets.push_back(
                        static_cast<std::uint32_t>(fx::kHeaderBytes + layout.frameOffsets[i]));
            }
        }
    }

    struct Case {
        const char *name;
        std::vector<fx::IndexEntry> index;
        std::int32_t durationMs;
    };

    std::vector<fx::IndexEntry> every;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // A correct entry per picture: its file offset and its second.
        every.push_back({offsets[i], seconds[i]});
    }
    // Expected durations: "every key frame" ends at 599 s + 40 ms = 599040. With the third offset
    // 0, the index ends after second 150, so pictures 2 to 4 follow at 40 ms steps (150.04,
    // 150.08, 150.12) and end at 150160. With no index, 5 × 40 = 200. A 305 where the picture is
    // at 300 gives 200 too, so such an index is not used at all.
    const Case cases[] = {
            {"every key frame", every, 599040},
            {"ends at the first zero offset",
             {{offsets[0], 0}, {offsets[1], 150}, {0, 300}, {offsets[3], 450}},
             150160},
            // No index (a recorder that stopped before writing it): the frames tell, a few
            // seconds apart at most.
            {"empty index", {}, 200},
            {"an entry that does not lead to its picture",
             {{offsets[0], 0}, {offsets[1], 150}, {offsets[2], 305}, {offsets[3], 450}},
             200},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 42 s matches no expected duration, so a duration taken from the header fails every case.
        recording.headerDurationSeconds = 42;
        recording.index = c.index;
        // Each case writes into its own folder, so no file from an earlier case is read again.
        auto file = plugin.open(write(recording, kName, std::to_string(n++)), 0);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        EXPECT_EQ(info.nDuration, c.durationMs);
        EXPECT_EQ(static_cast<std::int64_t>(info.llEnd),
                  kBeginUs + static_cast<std::int64_t>(c.durationMs) * 1000);
    }
}

TEST_F(FerroTest, ReadsEveryFrameWithItsSideData)
{
    const fx::Recording recording = smallRecording();
    auto file = plugin.open(write(recording), 0);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->seekBegin(), 0);

    std::vector<std::vector<std::uint8_t>> video;
    for (std::size_t i = 0; i < recording.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const fx::Frame &expected = recording.frames[i];
        const tsr::test::FrameRead r = file->read();
        ASSERT_EQ(r.answer, 0);
        ASSERT_TRUE(r.frame);
        // A frame's stamp is its recorded millisecond time in microseconds.
        EXPECT_EQ(r.frame->stampUs, static_cast<std::int64_t>(expected.timeMs) * 1000);
        EXPECT_EQ(r.frame->payload, expected.payload);
        if (expected.type != 1) {
            EXPECT_EQ(r.frame->kind, QUILLON_FRAME_AUDIO);
            EXPECT_FALSE(r.side);
            continue;
        }
        video.push_back(r.frame->payload);
        EXPECT_EQ(r.frame->kind,
                  expected.pictureType == 1 ? QUILLON_FRAME_KEY : QUILLON_FRAME_VIDEO);
        ASSERT_TRUE(r.side);
        EXPECT_EQ(r.side->kind, QUILLON_FRAME_SIDEDATA);
        EXPECT_EQ(r.side->stampUs, r.frame->stampUs);
        // Each video frame carries a 48-byte GPS record whose first two bytes, read little-endian,
        // name the kind and whose next two are zero.
        ASSERT_EQ(r.side->payload.size(), 48u);
        EXPECT_EQ(r.side->payload[0] | r.side->payload[1] << 8, QUILLON_SIDE_GPS);
        EXPECT_EQ(r.side->payload[2] | r.side->payload[3] << 8, 0);
        const QUILLON_GPSINFO gps = gpsOf(*r.side);
        // smallRecording derives the GPS text from the frame number: course n × 7 mod 360,
        // longitude up 0.0001 a frame, speed 45.5 reported as 4550.
        const int n = expected.frameNumber;
        EXPECT_EQ(gps.nValid, 1);
        EXPECT_EQ(gps.nSpeedUnit, 1);
        EXPECT_EQ(gps.wSpeed, 4550);
        EXPECT_EQ(gps.wCourse, (n * 7) % 360);
        EXPECT_NEAR(gps.dLongitude, 113.923456 + n * 0.0001, 1e-6);
        EXPECT_NEAR(gps.dLatitude, 22.543210, 1e-6);
    }
    // Past the last frame, read answers 1, and keeps doing so on a second call.
    EXPECT_EQ(file->read().answer, 1);
    EXPECT_EQ(file->read().answer, 1);

    ASSERT_EQ(video.size(), 50u);
    // ffprobe counts 50 pictures in the concatenated payloads, and the decoder must return them in
    // frame-number order, 0 to 49.
    EXPECT_EQ(ffprobeFrameCount(video, dir.file("video.h264")), 50);
    tsr::test::H264Decoder decoder;
    int next = 0;
    for (const auto &unit : video) {
        for (const tsr::test::DecodedPicture &picture : decoder.decode(unit)) {
            EXPECT_EQ(picture.frameNumber(), next);
            ++next;
        }
    }
    EXPECT_EQ(next, 50);
}

// One key frame carrying the given texts (and flags, when set); the frame after it shows that
// the reader kept the frame boundaries.
struct TextCase {
    const char *name;
    std::vector<std::string> texts;
    bool hasGps;
    QUILLON_GPSINFO gps;
};

// Expected GPS record for a case. The speed unit is always 1, and the speed is given already
// scaled by 100.
QUILLON_GPSINFO fix(int valid, double lon, double lat, int speed, int course)
{
    QUILLON_GPSINFO g{};
    g.nValid = valid;
    g.nSpeedUnit = 1;
    g.dLongitude = lon;
    g.dLatitude = lat;
    g.wSpeed = static_cast<WORD>(speed);
    g.wCourse = static_cast<WORD>(course);
    return g;
}

TEST_F(FerroTest, SideDataOfTheFirstText)
{
    // 19 characters padded with 53 spaces fill all 72 bytes, leaving no room for a terminator.
    const std::string padded72 = "A E:1.5 N:2.5 3.5 4" + std::string(72 - 19, ' ');
    ASSERT_EQ(padded72.size(), 72u);
    // As the cases show: W, S and any letter other than E or N make the value negative. The speed
    // is times 100, truncated (99.999 gives 9999). A leading V gives nValid 0 with position and
    // course 0 but keeps the speed. Fewer than seven fields, or a text that is not a position,
    // gives no side data.
    const TextCase cases[] = {
            {"east north", {"A E:113.5 N:22.25 45.5 180"}, true, fix(1, 113.5, 22.25, 4550, 180)},
            {"west south", {"A W:113.5 S:22.25 0.0 90"}, true, fix(1, -113.5, -22.25, 0, 90)},
            {"east south", {"A E:151.25 S:33.875 10 0"}, true, fix(1, 151.25, -33.875, 1000, 0)},
            {"west north", {"A W:157.875 N:21.5 10 0"}, true, fix(1, -157.875, 21.5, 1000, 0)},
            {"180 west", {"A W:180.0 N:0.5 0 0"}, true, fix(1, -180.0, 0.5, 0, 0)},
            {"180 east", {"A E:180.0 S:0.5 0 0"}, true, fix(1, 180.0, -0.5, 0, 0)},
            {"other hemisphere letters", {"A X:1.0 Y:2.0 1 1"}, true, fix(1, -1.0, -2.0, 100, 1)},
            {"no fix keeps the speed",
             {"V E:113.5 N:22.25 12.345 77"},
             true,
             fix(0, 0, 0, 1234, 0)},
            {"no fix at rest", {"V E:0.0 N:0.0 0.0 0"}, true, fix(0, 0, 0, 0, 0)},
            {"speed truncated", {"A E:1 N:2 99.999 5"}, true, fix(1, 1, 2, 9999, 5)},
            {"only the first text counts",
             {"A E:10.0 N:20.0 30.0 40", "A E:11.0 N:21.0 31.0 41"},
             true,
             fix(1, 10, 20, 3000, 40)},
            {"a text filling its 72 bytes", {padded72}, true, fix(1, 1.5, 2.5, 350, 4)},
            {"six values", {"A E:113.5 N:22.25 45.5"}, false, {}},
            {"not a position", {"hello"}, false, {}},
            {"empty text", {""}, false, {}},
            {"no text", {}, false, {}},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        fx::Recording recording = smallRecording(2);
        recording.frames[0].texts = c.texts;
        auto file = plugin.open(write(recording), 0);
        ASSERT_TRUE(file);
        const tsr::test::FrameRead r = file->read();
        ASSERT_EQ(r.answer, 0);
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->payload, recording.frames[0].payload);
        if (!c.hasGps) {
            // The reader hands out a side-data record of length 0 here, which FrameRead shows as
            // no side data.
            EXPECT_FALSE(r.side); // a side-data record of length 0
        } else {
            ASSERT_TRUE(r.side);
            EXPECT_EQ(r.side->payload.size(), 48u);
            const QUILLON_GPSINFO gps = gpsOf(*r.side);
            EXPECT_EQ(gps.nValid, c.gps.nValid);
            EXPECT_EQ(gps.nSpeedUnit, 1);
            EXPECT_EQ(gps.wSpeed, c.gps.wSpeed);
            EXPECT_EQ(gps.wCourse, c.gps.wCourse);
            EXPECT_DOUBLE_EQ(gps.dLongitude, c.gps.dLongitude);
            EXPECT_DOUBLE_EQ(gps.dLatitude, c.gps.dLatitude);
        }
        // The second frame must still be read whole, which shows that the texts of the first were
        // stepped over exactly.
        const tsr::test::FrameRead second = file->read();
        ASSERT_EQ(second.answer, 0);
        ASSERT_TRUE(second.frame);
        EXPECT_EQ(second.frame->payload, recording.frames[1].payload);
    }
}

TEST_F(FerroTest, FlagsGiveTextCountAndPictureType)
{
    const std::string text = fx::gpsText({});

    struct Case {
        const char *name;
        std::int32_t type;
        std::int32_t flags;
        std::size_t textRecords; // written behind the payload
        std::size_t payloadBytes;
        int kind;
        bool side;
    };

    // As these cases read the flags, the tens are the text count and the units the picture type:
    // 21 is two texts and a key picture, and 12 is one text and picture type 2. 17 texts, negative
    // flags, texts too long for the frame and sound frames all give no side data.
    const Case cases[] = {
            {"two texts, key frame", 1, 21, 2, 300, QUILLON_FRAME_KEY, true},
            {"picture type 0", 1, 10, 1, 300, QUILLON_FRAME_VIDEO, true},
            {"picture type 2", 1, 12, 1, 300, QUILLON_FRAME_VIDEO, true},
            {"seventeen texts count as none", 1, 171, 0, 300, QUILLON_FRAME_KEY, false},
            {"negative flags", 1, -11, 0, 300, QUILLON_FRAME_VIDEO, false},
            // The texts would not fit behind the payload: all of the frame is payload.
            {"texts longer than the frame", 1, 31, 0, 200, QUILLON_FRAME_KEY, false},
            {"sound frames carry no texts", 2, 21, 0, 300, QUILLON_FRAME_AUDIO, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fx::Recording recording;
        recording.startMs = kStartMs;
        fx::Frame frame;
        frame.type = c.type;
        frame.timeMs = kStartMs;
        frame.flags = c.flags;
        frame.payload.assign(c.payloadBytes, 0x42);
        frame.texts.assign(c.textRecords, text);
        fx::Frame after;
        after.timeMs = kStartMs + 40;
        after.pictureType = 1;
        after.payload = {1, 2, 3, 4, 5};
        recording.frames = {frame, after};
        // An empty index, so no offsets are needed for this hand-built recording.
        recording.index = std::vector<fx::IndexEntry>{};
        auto file = plugin.open(write(recording), 0);
        ASSERT_TRUE(file);
        const tsr::test::FrameRead r = file->read();
        ASSERT_EQ(r.answer, 0);
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->kind, c.kind);
        EXPECT_EQ(r.frame->payload, frame.payload);
        EXPECT_EQ(r.side.has_value(), c.side);
        const tsr::test::FrameRead next = file->read();
        ASSERT_EQ(next.answer, 0);
        ASSERT_TRUE(next.frame);
        EXPECT_EQ(next.frame->payload, after.payload);
        // The following frame keeps its own time, 40 ms after the first.
        EXPECT_EQ(next.frame->stampUs, static_cast<std::int64_t>(after.timeMs) * 1000);
    }
}

// The first video frame that a read after the seek delivers.
int frameNumberAfter(tsr::test::PluginFile &file, const fx::Recording &recording)
{
    // Skips sound frames and identifies the first video frame by its payload. It returns -1 when a
    // read fails or ends, and -2 when the payload matches no picture.
    for (;;) {
        const tsr::test::FrameRead r = file.read();
        if (r.answer != 0 || !r.frame) {
            return -1;
        }
        if (r.frame->kind == QUILLON_FRAME_AUDIO) {
            continue;
        }
        for (const fx::Frame &f : recording.frames) {
            if (f.type == 1 && f.payload == r.frame->payload) {
                return f.frameNumber;
            }
        }
        return -2;
    }
}

TEST_F(FerroTest, SeeksLandOnTheIndexEntryOfTheSecond)
{
    // A key frame every 25 pictures is one a second, and the index has an entry for each.
    const fx::Recording recording = smallRecording(100); // key frames 0, 25, 50, 75
    auto file = plugin.open(write(recording), 0);
    ASSERT_TRUE(file);

    struct Case {
        const char *name;
        std::int64_t stampUs;
        int frame;
    };

    // A seek lands on the entry of the stamp's whole second, counted from the begin. 2.5 s gives
    // second 2 and frame 50, while 999999 µs is still second 0. Stamps before the begin, including
    // -1, land on the first entry.
    const Case cases[] = {
            {"second 2 and a half", kBeginUs + 2500000, 50},
            {"exactly second 1", kBeginUs + 1000000, 25},
            {"just before second 1", kBeginUs + 999999, 0},
            {"before the begin", kBeginUs - 5000000, 0},
            {"last second", kBeginUs + 3900000, 75},
            {"a negative stamp", -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        file->seekBegin();
        // Reading on first moves the position away from the start, so a seek that did nothing
        // would show.
        frameNumberAfter(*file, recording);
        frameNumberAfter(*file, recording);
        EXPECT_EQ(file->seekIFrame(c.stampUs), 0);
        EXPECT_EQ(frameNumberAfter(*file, recording), c.frame);
    }

    // Beyond the index the position stays where it was, and the answer is still 0.
    file->seekBegin();
    for (int i = 0; i < 3; ++i) {
        frameNumberAfter(*file, recording);
    }
    // 10 s is past the last entry, at 3 s. Three pictures were read, so the next is still picture
    // 3.
    EXPECT_EQ(file->seekIFrame(kBeginUs + 10000000), 0);
    EXPECT_EQ(frameNumberAfter(*file, recording), 3);
}

TEST_F(FerroTest, SeekTakesTheFirstEntryAtOrAfterTheSecond)
{
    fx::Recording recording = smallRecording(100);
    fx::WrittenLayout layout;
    fx::buildFrames(recording, &layout);
    const auto offsetOf = [&](int frameNumber) {
        for (std::size_t i = 0; i < recording.frames.size(); ++i) {
            if (recording.frames[i].type == 1 && recording.frames[i].frameNumber == frameNumber) {
                return static_cast<std::uint32_t>(fx::kHeaderBytes + layout.frameOffsets[i]);
            }
        }
        // 0 only if no video frame has that number, which smallRecording(100) never leaves out.
        return 0u;
    };
    // Key frames at 0, 1, 2 and 3 seconds; the index leaves out the one at 2.
    recording.index =
            std::vector<fx::IndexEntry>{{offsetOf(0), 0}, {offsetOf(25), 1}, {offsetOf(75), 3}};
    auto file = plugin.open(write(recording), 0);
    ASSERT_TRUE(file);
    // Second 2 has no entry, so the first entry at or after it, second 3, gives frame 75.
    EXPECT_EQ(file->seekIFrame(kBeginUs + 2000000), 0);
    EXPECT_EQ(frameNumberAfter(*file, recording), 75);
    EXPECT_EQ(file->seekIFrame(kBeginUs + 1000000), 0);
    EXPECT_EQ(frameNumberAfter(*file, recording), 25);
}

// A header whose start or index its frames contradict cannot place the recording elsewhere or
// stretch it: the frames give the begin, the duration and the seek index.
TEST_F(FerroTest, ADamagedHeaderGivesWayToTheFrames)
{
    const fx::Recording recording = smallRecording(100); // 4 s, a key frame every second

    struct Case {
        const char *name;
        std::function<void(fx::Recording &)> change;
        std::size_t zeroedBytes = 0;
    };

    // Each case damages only the header. The frames must still give begin kBeginUs, 4000 ms, and a
    // seek to 2 s landing on frame 50. 0xffffffff is the largest 32-bit second.
    const Case cases[] = {
            {"first 4096 bytes zeroed", nullptr, 4096},
            {"start after the end of the day", [](fx::Recording &r) { r.startMs = 90000000; }},
            {"start an hour before the frames", [](fx::Recording &r) { r.startMs -= 3600000; }},
            {"the largest second",
             [](fx::Recording &r) {
                 r.index = std::vector<fx::IndexEntry>{{200040, 0}, {200040, 0xffffffffu}};
             }},
            {"every entry at the first frame",
             [](fx::Recording &r) {
                 r.index = std::vector<fx::IndexEntry>{{200040, 0}, {200040, 7}, {200040, 25000}};
             }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fx::Recording damaged = recording;
        if (c.change) {
            c.change(damaged);
        }
        const std::string path = write(damaged);
        if (c.zeroedBytes != 0) {
            std::vector<std::uint8_t> bytes = tsr::test::readFile(path);
            // Zeroes the first 4096 bytes of the written file in place, over the header and
            // beyond.
            std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.zeroedBytes), 0);
            tsr::test::writeFile(path, bytes);
        }
        auto file = plugin.open(path, 0);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        EXPECT_EQ(static_cast<std::int64_t>(info.llBegin), kBeginUs);
        EXPECT_EQ(info.nDuration, 4000); // to the end of the last picture
        EXPECT_EQ(static_cast<std::int64_t>(info.llEnd), kBeginUs + 4000000);
        // The index made from the frames seeks.
        EXPECT_EQ(file->seekIFrame(kBeginUs + 2000000), 0);
        // Frame 50 is the key frame of second 2, found through the index built from the frames.
        EXPECT_EQ(frameNumberAfter(*file, recording), 50);
    }
}

TEST_F(FerroTest, SeekBeginStartsAtTheFirstFrame)
{
    for (bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "with index" : "without index");
        fx::Recording recording = smallRecording(30);
        if (!withIndex) {
            recording.index = std::vector<fx::IndexEntry>{};
        }
        auto file = plugin.open(write(recording), 0);
        ASSERT_TRUE(file);
        // Ten reads move the position well past the first frame before seekBegin is checked.
        for (int i = 0; i < 10; ++i) {
            file->read();
        }
        EXPECT_EQ(file->seekBegin(), 0);
        EXPECT_EQ(frameNumberAfter(*file, recording), 0);
    }
}

TEST_F(FerroTest, StepsReadOnToTheNextKeyFrameAndNeverBack)
{
    // A key frame every 20 pictures: 0, 20 and 40.
    const fx::Recording recording = smallRecording(60, 20); // key frames 0, 20, 40
    auto file = plugin.open(write(recording), 0);
    ASSERT_TRUE(file);
    for (int expected : {0, 20, 40}) {
        SCOPED_TRACE(expected);
        const tsr::test::FrameRead r = file->stepForward();
        ASSERT_EQ(r.answer, 0);
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
        ASSERT_TRUE(r.side);
        // Identifies the key frame by its course, frame × 7 mod 360: 0, 140, 280.
        EXPECT_EQ(gpsOf(*r.side).wCourse, (expected * 7) % 360);
        // A step back answers 1 every time and does not undo the forward step; the next forward
        // step still moves on.
        EXPECT_EQ(file->stepBack().answer, 1);
    }
    // After key frame 40, no key frame is left, so the step answers 1.
    EXPECT_EQ(file->stepForward().answer, 1);
    EXPECT_EQ(file->stepBack().answer, 1);
}

TEST_F(FerroTest, FilesThatDoNotOpen)
{
    const fx::Recording recording = smallRecording(5);
    const std::string good = write(recording);
    const std::vector<std::uint8_t> bytes = tsr::test::readFile(good);

    // One byte short of a full header.
    tsr::test::writeFile(dir.file("PREC150109_104929_01P.hdt"),
                         std::span(bytes.data(), fx::kHeaderBytes - 1));
    ASSERT_EQ(::mkfifo(dir.file("PREC150109_104929_02P.hdt").c_str(), 0600), 0);
    // Each case differs only in the digits before the tail, so all four live side by side in one
    // folder.
    std::filesystem::create_directory(dir.file("PREC150109_104929_03P.hdt"));

    const struct {
        const char *name;
        std::string path;
    } cases[] = {
            {"missing", dir.file("PREC150109_104929_09P.hdt").string()},
            {"short header", dir.file("PREC150109_104929_01P.hdt").string()},
            {"a pipe", dir.file("PREC150109_104929_02P.hdt").string()},
            {"a folder", dir.file("PREC150109_104929_03P.hdt").string()},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int answer = 0;
        EXPECT_FALSE(plugin.open(c.path, 0, {}, 0, &answer));
        // open must fail and report 1 through the answer, whatever the kind of path.
        EXPECT_EQ(answer, 1);
    }
}

TEST_F(FerroTest, OneHandleReadFromTwoThreads)
{
    const fx::Recording recording = smallRecording(100);
    auto file = plugin.open(write(recording), 0);
    ASSERT_TRUE(file);
    // The raw handle, so both threads call the exports directly on one open file.
    void *handle = file->handle();
    const auto &fn = plugin.exports();
    std::thread seeker([&] {
        for (int i = 0; i < 200; ++i) {
            // Stamps cycle through seconds 0 to 3, and the 64-bit value is passed as its low and
            // high 32 bits.
            const auto stamp = static_cast<std::uint64_t>(kBeginUs + (i % 4) * 1000000);
            fn.FESeekIFrame(handle, static_cast<std::uint32_t>(stamp),
                            static_cast<std::uint32_t>(stamp >> 32));
        }
    });
    int frames = 0;
    for (int i = 0; i < 2000; ++i) {
        QUILLON_FRAME frame{};
        QUILLON_FRAME side{};
        if (fn.FEReadFrame(handle, &frame, &side) == 0) {
            ++frames;
            EXPECT_GE(frame.llTimeStamp, kBeginUs);
        } else {
            // A failed read, most likely at the end of the file, restarts from the first frame so
            // reading goes on.
            fn.FESeekBegin(handle);
        }
    }
    seeker.join();
    // The test asks only that reads succeed and no stamp falls before the begin while seeks run at
    // the same time.
    EXPECT_GT(frames, 0);
}

} // namespace
