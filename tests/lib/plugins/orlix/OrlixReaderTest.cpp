// libquillon_orlix through its exports: frames, rebased times, sound, the recorder's side-data
// records, file information, seeks and key-frame steps of the multi-channel AVI recordings.

#include "OrlixRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "file_io.h"
#include "orlix_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace orlix_test;
using namespace tsr::test;
namespace ox = tsr::test::orlix;

namespace {

// Each test gets a fresh harness, a temporary folder and a recording of channels 0 and 1, written
// to disk in SetUp before the test body runs.
class OrlixReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The harness is built in its member initialiser before SetUp, so ok() here reports
        // whether the plug-in loaded. A failure here skips the test body.
        ASSERT_TRUE(m_harness.ok()) << m_harness.error();
        ox::Plan plan;
        plan.channels = {0, 1};
        plan.frames = 30;
        // A key frame every 10 pictures: frames 0, 10 and 20, which at 40 ms a picture fall at 0,
        // 0.4 and 0.8 s.
        plan.gopFrames = 10;
        // One side record every 10 frames, so three per channel.
        plan.sideDataEvery = 10;
        // A non-zero scale keeps the sensor block in each record, which is why the side records
        // below report flags 7.
        plan.side.accelScale = 1024;
        m_planned = ox::makeRecording(plan);
        m_path = m_dir.file(standardName()).string();
        ox::writeRecording(m_path, m_planned.recording);
    }

    // Runs after every test, so any problem the harness recorded fails that test.
    void TearDown() override { EXPECT_TRUE(m_harness.problems().empty()); }

    PluginHarness m_harness{pluginPath()};
    TempDir m_dir;
    std::string m_path;
    ox::PlannedRecording m_planned;
};

TEST_F(OrlixReader, EachChannelReadsItsOwnFramesWithRebasedTimes)
{
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        const auto i = static_cast<std::size_t>(channel);
        auto file = m_harness.open(m_path, channel);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->seekBegin(), 0);
        const std::vector<CopiedFrame> all = file->readAll();
        // 30 pictures, 30 sound chunks and 3 side records.
        ASSERT_EQ(all.size(), 63u);
        const std::vector<CopiedFrame> video = videoOf(all);
        ASSERT_EQ(video.size(), 30u);
        for (std::size_t f = 0; f < 30; ++f) {
            EXPECT_EQ(video[f].payload, m_planned.video[i][f]) << f;
            EXPECT_EQ(video[f].kind,
                      m_planned.keys[i][f] ? QUILLON_FRAME_KEY : QUILLON_FRAME_VIDEO);
            // 40,000 µs a picture: frame f lies f × 40 ms after the begin, so frame 29 lies at
            // 1.16 s.
            EXPECT_EQ(video[f].stampUs, kStartUs + static_cast<std::int64_t>(f) * 40000);
        }
        const std::vector<CopiedFrame> sound = ofKinds(all, {QUILLON_FRAME_AUDIO});
        ASSERT_EQ(sound.size(), 30u);
        for (std::size_t f = 0; f < 30; ++f) {
            EXPECT_EQ(sound[f].payload, m_planned.sound[i][f]);
            // Both length fields of a sound frame equal its payload's size.
            EXPECT_EQ(sound[f].auxLength, static_cast<std::int32_t>(sound[f].payload.size()));
            EXPECT_EQ(sound[f].auxLength2, static_cast<std::int32_t>(sound[f].payload.size()));
            EXPECT_EQ(sound[f].stampUs, kStartUs + static_cast<std::int64_t>(f) * 40000);
        }
        const std::vector<CopiedFrame> side = ofKinds(all, {QUILLON_FRAME_SIDEDATA});
        ASSERT_EQ(side.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            // Ten frames apart, so 400,000 µs between side records.
            EXPECT_EQ(side[k].stampUs, kStartUs + static_cast<std::int64_t>(k) * 400000);
            const tsr::SideDataView view = parseSide(side[k]);
            EXPECT_EQ(view.flags, 7);
            // The k-th planned record holds k × 10 in the field delivered as nValue2.
            EXPECT_EQ(view.io.nValue2, static_cast<std::int16_t>(k * 10));
        }
        // Answer 1 after the last frame ends the reading.
        EXPECT_EQ(file->read().answer, 1);
    }
}

TEST_F(OrlixReader, DeliveredVideoDecodesToEveryPicture)
{
    auto file = m_harness.open(m_path, 1);
    ASSERT_TRUE(file);
    file->seekBegin();
    const std::vector<int> numbers = decodedFrameNumbers(videoOf(file->readAll()));
    ASSERT_EQ(numbers.size(), 30u);
    for (int f = 0; f < 30; ++f) {
        // Channel 1's pictures decode to kChannelNumberStep + f, one per frame and in order, so
        // none is lost, doubled or swapped.
        EXPECT_EQ(numbers[static_cast<std::size_t>(f)], ox::kChannelNumberStep + f);
    }
}

TEST_F(OrlixReader, FileInformationComesFromTheRecordersWords)
{
    // A copy of the planned recording with changed recorder words, written over the file that
    // SetUp made.
    ox::Recording r = m_planned.recording;
    r.words->recordType = 3;
    r.words->frameRate = 15;
    r.words->endSeconds = kStartSeconds + 61;
    ox::writeRecording(m_path, r);
    auto file = m_harness.open(m_path, 1);
    ASSERT_TRUE(file);
    QUILLON_FILEINFO info{};
    ASSERT_EQ(file->fileInfo(&info), 0);
    EXPECT_EQ(info.stStart.wYear, 2015);
    EXPECT_EQ(info.stStart.wMonth, 1);
    EXPECT_EQ(info.stStart.wDay, 9);
    EXPECT_EQ(info.stStart.wDayOfWeek, 5); // a Friday
    EXPECT_EQ(info.stStart.wHour, 10);
    EXPECT_EQ(info.stStart.wMinute, 49);
    EXPECT_EQ(info.stStart.wSecond, 29);
    // Its 30 pictures at 15 a second, not the header's 61 s they disagree with.
    EXPECT_EQ(std::int64_t{info.llBegin}, kStartUs);
    // 30 pictures at 15 a second end 2,000,000 µs after the begin; one µs of rounding is allowed.
    EXPECT_NEAR(std::int64_t{info.llEnd}, kStartUs + 2000000, 1);
    // The same 2 s, in milliseconds.
    EXPECT_NEAR(info.nDuration, 2000, 1);
    EXPECT_EQ(info.nFrameRate, 15);
    // The recorder's record type comes out as the alarm number.
    EXPECT_EQ(info.nAlarm, 3);
    // Reported as 0 even though channel 1 was opened.
    EXPECT_EQ(info.nChannel, 0);

    WaveDescription wave;
    ASSERT_EQ(file->waveFormat(&wave), 0);
    EXPECT_EQ(wave.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wave.format.nSamplesPerSec, 8000u);
    EXPECT_EQ(wave.format.wBitsPerSample, 16);
    EXPECT_EQ(wave.frameBytes, 1280);
    EXPECT_EQ(wave.audioType, 0);
    EXPECT_EQ(wave.audioSubType, 1);
    QUILLON_TERMINALINFO terminal{};
    // Neither terminal information nor input names are given for this file: both calls answer 1
    // rather than 0.
    EXPECT_EQ(file->terminalInfo(&terminal), 1);
    QUILLON_IONAME names{};
    EXPECT_EQ(file->ioName(&names), 1);
}

// Streams that begin late: the first chunk read is the recording's begin, later chunks keep
// their distance from it.
TEST(OrlixTimes, TheFirstChunkReadMapsToTheBegin)
{
    PluginHarness harness(pluginPath());
    ASSERT_TRUE(harness.ok()) << harness.error();
    ox::Plan plan;
    plan.frames = 20;
    plan.sideDataEvery = 0;
    ox::PlannedRecording planned = ox::makeRecording(plan);
    planned.recording.streamStartFrames = 50; // two seconds
    TempDir dir;
    const std::string path = dir.file(standardName()).string();
    ox::writeRecording(path, planned.recording);
    auto file = harness.open(path, 0);
    ASSERT_TRUE(file);
    file->seekBegin();
    const std::vector<CopiedFrame> video = videoOf(file->readAll());
    ASSERT_EQ(video.size(), 20u);
    for (std::size_t f = 0; f < 20; ++f) {
        // Although the streams start 50 frames late, the first picture read is stamped with the
        // begin, and the rest follow 40 ms apart.
        EXPECT_EQ(video[f].stampUs, kStartUs + static_cast<std::int64_t>(f) * 40000);
    }
    // A seek is to seconds after the start of the header, where the stream's second 2 lies.
    ASSERT_EQ(file->seekIFrame(kStartUs + 2000000), 0);
    const FrameRead r = file->read();
    ASSERT_TRUE(r.frame);
    EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
    // The key frame found carries the begin's stamp, not begin + 2 s, because it is the first
    // chunk read.
    EXPECT_EQ(r.frame->stampUs, kStartUs);
    EXPECT_TRUE(harness.problems().empty());
}

TEST_F(OrlixReader, SeeksLandOnTheChannelsKeyFrames)
{
    auto file = m_harness.open(m_path, 1);
    ASSERT_TRUE(file);
    file->seekBegin();
    // One read before the seeks, so they start from a position inside the stream rather than from
    // a freshly opened file.
    file->read();

    struct Case {
        const char *name;
        std::int64_t stampUs;
        std::int64_t expectUs;
    };

    // Key frames at 0, 0.4 and 0.8 s; a seek goes to whole seconds after the start.
    const Case cases[] = {
            {"the start", kStartUs, kStartUs},
            {"within the first second", kStartUs + 999999, kStartUs},
            {"one second", kStartUs + 1000000, kStartUs + 800000},
            {"far after the end", kStartUs + 3600000000LL, kStartUs + 800000},
            {"before the start", kStartUs - 5000000, kStartUs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Seeks go by whole seconds. 999,999 µs truncates to second 0 and lands on the key frame
        // at 0. Second 1 lands on the last key frame at or before it, at 0.8 s. Stamps past the
        // end or before the start go to the last or first key frame.
        ASSERT_EQ(file->seekIFrame(c.stampUs), 0);
        const FrameRead r = file->read();
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
        EXPECT_EQ(r.frame->stampUs, c.expectUs);
        // The payload size picks out which key frame arrived: 800,000 / 40,000 gives index 20 for
        // the 0.8 s cases.
        EXPECT_EQ(r.frame->payload.size(),
                  m_planned.video[1][static_cast<std::size_t>((c.expectUs - kStartUs) / 40000)]
                          .size());
    }
}

TEST_F(OrlixReader, StepsWalkTheKeyFramesBothWays)
{
    auto file = m_harness.open(m_path, 0);
    ASSERT_TRUE(file);
    file->seekBegin();
    std::vector<std::int64_t> forward;
    // At most 10 steps, so the loop still ends if a reader never answers non-zero; three key
    // frames are expected.
    for (int i = 0; i < 10; ++i) {
        const FrameRead r = file->stepForward();
        if (r.answer != 0) {
            break;
        }
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
        forward.push_back(r.frame->stampUs);
    }
    EXPECT_EQ(forward, (std::vector<std::int64_t>{kStartUs, kStartUs + 400000, kStartUs + 800000}));
    // Reading to the end puts the position after the last key frame, where the backward steps
    // start.
    file->readAll();
    std::vector<std::int64_t> back;
    for (int i = 0; i < 10; ++i) {
        const FrameRead r = file->stepBack();
        if (r.answer != 0) {
            break;
        }
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
        back.push_back(r.frame->stampUs);
    }
    EXPECT_EQ(back, (std::vector<std::int64_t>{kStartUs + 800000, kStartUs + 400000, kStartUs}));
}

double expectedDegrees(int degrees, int minutes, std::int32_t secondsE7)
{
    // Minutes and seconds are truncated together to a whole number of 10^-7 degrees, then the
    // degrees are added. For 22° 32' 15.5 s: 5,333,333.33 + 43,055.56 = 5,376,388.89, which
    // truncates to 5,376,388 and gives 22.5376388.
    return degrees + std::trunc(minutes / 60.0 * 1e7 + secondsE7 / 3600.0) * 1e-7;
}

TEST(OrlixSideData, RecordsBecomeGpsSensorAndInputBlocks)
{
    PluginHarness harness(pluginPath());
    ASSERT_TRUE(harness.ok()) << harness.error();
    ox::SideRecord base;
    base.accelX = 120;
    base.accelY = 0xff9c; // -100
    base.accelZ = 1000;
    base.accelScale = 1024;
    base.alarmInputs = 0x5;
    base.state = 0x1234;
    base.status = 'A';
    base.speedUnit = 2;
    base.speed = 4321;
    base.latDegrees = 22;
    base.latMinutes = 32;
    base.latSeconds = 155000000;
    base.lonDegrees = 114;
    base.lonMinutes = 3;
    base.lonSeconds = 427000000;
    base.course = 90;
    base.ignition = 1;
    // Built with the same truncation, so the exact EXPECT_DOUBLE_EQ below holds.
    const double lat = expectedDegrees(22, 32, 155000000);
    const double lon = expectedDegrees(114, 3, 427000000);

    struct Case {
        const char *name;
        ox::SideRecord record;
        std::uint16_t flags;
        int valid;
        double lat, lon;
    };

    // Copies base and applies one change, so each case differs from base only in the fields its
    // lambda sets.
    auto with = [&](auto change) {
        ox::SideRecord r = base;
        change(r);
        return r;
    };
    const Case cases[] = {
            {"north east", base, 7, 1, lat, lon},
            {"south west", with([](ox::SideRecord &r) {
                 // Only the hemisphere letters change, so both delivered degrees must flip sign.
                 r.northSouth = 'S';
                 r.eastWest = 'W';
             }),
             7, 1, -lat, -lon},
            {"no fix", with([](ox::SideRecord &r) { r.status = 'V'; }), 7, 0, 0.0, 0.0},
            {"no sample", with([](ox::SideRecord &r) { r.accelScale = 0; }), 5, 1, lat, lon},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ox::Recording r;
        // A recording that holds just this one side record, which must be delivered at the begin.
        r.chunks.push_back(ox::sideDataChunk(0, ox::sideRecordBytes(c.record)));
        const std::string path = dir.file(standardName()).string();
        ox::writeRecording(path, r);
        auto file = harness.open(path, 0);
        ASSERT_TRUE(file);
        const FrameRead read = file->read();
        ASSERT_EQ(read.answer, 0);
        ASSERT_TRUE(read.frame);
        EXPECT_EQ(read.frame->kind, QUILLON_FRAME_SIDEDATA);
        EXPECT_EQ(read.frame->stampUs, kStartUs);
        const tsr::SideDataView view = parseSide(*read.frame);
        // Flags 7 when a sensor block is present. The case whose accelScale is 0 expects 5, with
        // bit 2 cleared.
        EXPECT_EQ(view.flags, c.flags);
        EXPECT_EQ(view.gps.nValid, c.valid);
        EXPECT_DOUBLE_EQ(view.gps.dLatitude, c.lat);
        EXPECT_DOUBLE_EQ(view.gps.dLongitude, c.lon);
        // The course is passed on only with a fix; without one it is 0.
        EXPECT_EQ(view.gps.wCourse, c.valid != 0 ? 90 : 0);
        EXPECT_EQ(view.gps.nSpeedUnit, 2);
        // The speed comes out as the stored value plus 1000, while nValue2 below carries it
        // unchanged.
        EXPECT_EQ(view.gps.wSpeed, 4321 + 1000);
        if ((c.flags & 2) != 0) {
            ASSERT_EQ(view.sensorCount, 1u);
            EXPECT_EQ(view.sensors[0].nX, 120);
            EXPECT_EQ(view.sensors[0].nY, -100);
            // Z is delivered negated: the stored 1000 becomes -1000.
            EXPECT_EQ(view.sensors[0].nZ, -1000);
            EXPECT_EQ(view.sensors[0].nScale, 1024);
        } else {
            EXPECT_EQ(view.sensorCount, 0u);
        }
        ASSERT_TRUE(view.hasIo);
        EXPECT_EQ(view.io.bAcc, 1);
        EXPECT_EQ(view.io.bAlarmIn, 0x5);
        EXPECT_EQ(view.io.nValue1, 0x1234);
        EXPECT_EQ(view.io.nValue2, 4321);
        // The sensor block adds 24 bytes: 100 bytes with it, 76 without.
        EXPECT_EQ(read.frame->payload.size(), (c.flags & 2) != 0 ? 100u : 76u);
    }
    EXPECT_TRUE(harness.problems().empty());
}

TEST(OrlixSideData, ARecordOfAnotherSizeIsEmpty)
{
    PluginHarness harness(pluginPath());
    ASSERT_TRUE(harness.ok()) << harness.error();
    TempDir dir;
    // None of these is the record's own size. Size 0 gives no side read at all.
    for (std::size_t size : {0u, 4u, 91u, 93u, 184u}) {
        SCOPED_TRACE(size);
        ox::Recording r;
        r.chunks.push_back(ox::sideDataChunk(0, ox::sideRecordBytes(ox::SideRecord{}, size)));
        r.chunks.push_back(ox::audioChunk(0, {1, 2, 3, 4}));
        const std::string path = dir.file(standardName()).string();
        ox::writeRecording(path, r);
        auto file = harness.open(path, 0);
        ASSERT_TRUE(file);
        if (size > 0) {
            const FrameRead side = file->read();
            EXPECT_EQ(side.answer, 0);
            // Answer 0 with no frame: the record is skipped without an error.
            EXPECT_FALSE(side.frame); // length 0
        }
        // The sound chunk after the record still comes through, so a wrong-sized record does not
        // end the reading.
        const FrameRead sound = file->read();
        ASSERT_TRUE(sound.frame);
        EXPECT_EQ(sound.frame->kind, QUILLON_FRAME_AUDIO);
    }
    EXPECT_TRUE(harness.problems().empty());
}

TEST(OrlixFailures, AvilibsFailuresArePassedOn)
{
    PluginHarness harness(pluginPath());
    ASSERT_TRUE(harness.ok()) << harness.error();
    TempDir dir;
    int answer = 0;
    // A missing file fails to open, and answer receives 1.
    EXPECT_FALSE(harness.open(dir.file("f-missing.avi").string(), 0, {}, 0, &answer));
    EXPECT_EQ(answer, 1);
    writeFile(dir.file("f-text.avi"), std::string_view("not a recording"));
    // A file that is not an AVI recording fails to open too.
    EXPECT_FALSE(harness.open(dir.file("f-text.avi").string(), 0));

    // A chunk larger than the reader's buffer is avilib's size error, and the reading stops.
    ox::Recording r;
    r.chunks.push_back(ox::videoChunk(0, std::vector<std::uint8_t>(512001, 1), true));
    r.chunks.push_back(ox::videoChunk(0, std::vector<std::uint8_t>(512000, 2), true));
    const std::string path = dir.file(standardName()).string();
    ox::writeRecording(path, r);
    auto file = harness.open(path, 0);
    ASSERT_TRUE(file);
    const FrameRead big = file->read();
    EXPECT_NE(big.answer, 0);
    // After the size error, the next read returns the second chunk whole.
    const FrameRead fits = file->read();
    ASSERT_EQ(fits.answer, 0);
    ASSERT_TRUE(fits.frame);
    EXPECT_EQ(fits.frame->payload, std::vector<std::uint8_t>(512000, 2));
    // Out of an unknown channel nothing comes.
    auto nine = harness.open(path, 9);
    ASSERT_TRUE(nine);
    // Channel 9 opens, but its first read fails while a seek still answers 0.
    EXPECT_NE(nine->read().answer, 0);
    EXPECT_EQ(nine->seekIFrame(kStartUs), 0);
    EXPECT_TRUE(harness.problems().empty());
}

} // namespace

namespace {

// However the reading starts (a seek, a step, or at a chunk stamped 0), every frame keeps the
// time it has when the channel is read from its first chunk: that chunk is the begin.
TEST(OrlixTimes, TimesDoNotDependOnWhereTheReadingStarts)
{
    PluginHarness harness(pluginPath());
    ASSERT_TRUE(harness.ok()) << harness.error();
    ox::Plan plan;
    plan.frames = 75; // key frames at 0, 1 and 2 s
    // 25 frames a second, so a key frame starts each second.
    plan.gopFrames = 25;
    plan.sideDataEvery = 0;
    const ox::PlannedRecording planned = ox::makeRecording(plan);
    const std::vector<std::vector<std::uint8_t>> &units = planned.video[0];

    struct Case {
        const char *name;
        std::uint32_t streamStartFrames; // the streams begin this late
        bool recorderWords;              // without them the name tells the start
        std::int64_t seekUs;             // 0: no seek
        bool step;                       // a step to the next key frame before the reads
        std::size_t firstFrame;          // of the frames delivered
    };

    // firstFrame follows from the seek and the key-frame spacing. A seek to second 2 starts at
    // frame 50. A seek to 1 s followed by a step hands out the key frame at frame 25 first.
    // Streams 50 frames (2 s) late put header second 3 at the stream's second 1, which is frame
    // 25.
    const Case cases[] = {
            {"read from the first chunk", 0, true, 0, false, 0},
            {"a seek to second 2 before any read", 0, true, kStartUs + 2000000, false, 50},
            {"a seek and a step before any read", 0, true, kStartUs + 1000000, true, 25},
            {"late streams, a seek to second 3 of the header", 50, true, kStartUs + 3000000, false,
             25},
            {"no recorder words: the name tells the start", 0, false, 0, false, 0},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ox::Recording recording = planned.recording;
        recording.streamStartFrames = c.streamStartFrames;
        if (!c.recorderWords) {
            recording.words.reset();
        }
        const std::string path = dir.file(standardName()).string();
        ox::writeRecording(path, recording);
        auto file = harness.open(path, 0);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        ASSERT_EQ(file->fileInfo(&info), 0);
        const std::int64_t beginUs = info.llBegin;
        // In every case, with or without words and with late streams or not, the begin is the same
        // kStartUs.
        EXPECT_EQ(beginUs, kStartUs);

        std::vector<CopiedFrame> frames;
        if (c.seekUs != 0) {
            ASSERT_EQ(file->seekIFrame(c.seekUs), 0);
        }
        if (c.step) {
            const FrameRead r = file->stepForward();
            ASSERT_TRUE(r.frame);
            // The step's own frame counts as the first one delivered.
            frames.push_back(*r.frame);
        }
        for (const CopiedFrame &f : file->readAll()) {
            frames.push_back(f);
        }
        const std::vector<CopiedFrame> video = videoOf(frames);
        // Only frames from firstFrame on arrive: for the seek to second 2, 75 − 50 = 25 pictures.
        ASSERT_EQ(video.size(), units.size() - c.firstFrame);
        for (std::size_t k = 0; k < video.size(); ++k) {
            const std::size_t f = c.firstFrame + k;
            ASSERT_EQ(video[k].payload, units[f]) << f;
            // Stamps are begin + f × 40 ms for the frame's place in the whole stream, not its
            // place in this reading.
            EXPECT_EQ(video[k].stampUs, beginUs + static_cast<std::int64_t>(f) * 40000) << f;
        }
        // The sound after a picture has its time.
        std::int64_t pictureUs = -1;
        for (const CopiedFrame &f : frames) {
            if (f.kind == QUILLON_FRAME_AUDIO) {
                EXPECT_EQ(f.stampUs, pictureUs);
            } else {
                pictureUs = f.stampUs;
            }
        }
    }
    EXPECT_TRUE(harness.problems().empty());
}

} // namespace
