// libquillon_nyssa through its exports: frames, times, sound, side data, file information,
// seeks and key-frame steps of the multi-channel ".264" recordings.

#include "NyssaRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "nyssa_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace nyssa_test;
using namespace tsr::test;
namespace ny = tsr::test::nyssa;

namespace {

class NyssaReader : public ::testing::Test {
protected:
    // Each test gets a fresh recording of channels 0 and 1 with 30 pictures each, a key frame
    // every 10 pictures and side data every 10th picture. The payloads, key flags and stamps kept
    // in m_planned are what every check compares against. A failed ASSERT here ends SetUp, and
    // gtest then skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_harness.ok()) << m_harness.error();
        ny::Plan plan;
        plan.channels = {0, 1};
        plan.frames = 30;
        plan.gopFrames = 10;
        plan.sideDataEvery = 10;
        m_planned = ny::makeRecording(plan);
        // The standard name matters, not just the folder: the reader takes the frame rate from the
        // file name (see FrameRateComesFromTheName), and the tests expect 25.
        m_path = m_dir.file(standardName()).string();
        ny::writeRecording(m_path, m_planned.recording);
    }

    // Any problem the harness logged while the test ran fails the test, even when all of its own
    // checks passed.
    void TearDown() override { EXPECT_TRUE(m_harness.problems().empty()); }

    // Members are built in declaration order, so the plugin is loaded before the temporary folder
    // exists. m_path and m_planned are filled only in SetUp.
    PluginHarness m_harness{pluginPath()};
    TempDir m_dir;
    std::string m_path;
    ny::PlannedRecording m_planned;
};

TEST_F(NyssaReader, TheFixedAreasTakeNoRoomOnDisk)
{
    // The file is longer than the fixed offset of the first frame, yet less than a megabyte is
    // allocated, so the fixed areas must be left as holes rather than written out.
    EXPECT_GT(std::filesystem::file_size(m_path), ny::kFrameOffset);
    EXPECT_LT(ny::allocatedBytes(m_path), 1024u * 1024u);
}

TEST_F(NyssaReader, EachChannelReadsItsOwnFramesAndEveryChannelsSideData)
{
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        const auto i = static_cast<std::size_t>(channel);
        // A file opened for one channel still delivers sound and side data, so the frames are
        // split by kind below rather than counted together.
        auto file = m_harness.open(m_path, channel);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->seekBegin(), 0);
        const std::vector<CopiedFrame> all = file->readAll();
        const std::vector<CopiedFrame> video = videoOf(all);
        ASSERT_EQ(video.size(), 30u);
        for (std::size_t f = 0; f < 30; ++f) {
            EXPECT_EQ(video[f].payload, m_planned.video[i][f]) << f;
            // keys[i][f] is true for f = 0, 10 and 20, so exactly those pictures arrive as
            // QUILLON_FRAME_KEY.
            EXPECT_EQ(video[f].kind,
                      m_planned.keys[i][f] ? QUILLON_FRAME_KEY : QUILLON_FRAME_VIDEO);
            EXPECT_EQ(video[f].stampUs, static_cast<std::int64_t>(m_planned.stamps[i][f]));
        }
        const std::vector<CopiedFrame> sound = ofKinds(all, {QUILLON_FRAME_AUDIO});
        ASSERT_EQ(sound.size(), 30u);
        for (std::size_t f = 0; f < 30; ++f) {
            EXPECT_EQ(sound[f].payload, m_planned.sound[i][f]) << f;
            // Sound frames share the stamps of the pictures of the same moment.
            EXPECT_EQ(sound[f].stampUs, static_cast<std::int64_t>(m_planned.stamps[i][f]));
        }
        // The side data is tagged with channel 0; the reader of channel 1 gets it as well.
        const std::vector<CopiedFrame> side = ofKinds(all, {QUILLON_FRAME_SIDEDATA});
        // With sideDataEvery = 10 over 30 frames, there are blocks at frames 0, 10 and 20, which
        // makes 3.
        ASSERT_EQ(side.size(), 3u);
        for (std::size_t k = 0; k < side.size(); ++k) {
            EXPECT_EQ(side[k].stampUs, static_cast<std::int64_t>(m_planned.sideStamps[k]));
            // The k-th block carries speed k * 10, giving 0, 10 and 20. This ties each block to
            // the frame it was planned at.
            EXPECT_EQ(parseSide(side[k]).gps.wSpeed, k * 10);
        }
        // 30 pictures + 30 sound frames + 3 side blocks = 63, so the reader passes on nothing of
        // the other channel's video.
        EXPECT_EQ(all.size(), 63u);
        // Reading past the last frame answers 1, not 0.
        EXPECT_EQ(file->read().answer, 1);
    }
}

TEST_F(NyssaReader, DeliveredVideoDecodesToEveryPicture)
{
    auto file = m_harness.open(m_path, 1);
    ASSERT_TRUE(file);
    file->seekBegin();
    // Only the video is decoded. Decoding checks both order and completeness, since every payload
    // must decode to its own picture.
    const std::vector<int> numbers = decodedFrameNumbers(videoOf(file->readAll()));
    ASSERT_EQ(numbers.size(), 30u);
    for (int f = 0; f < 30; ++f) {
        // For channel 1, picture f decodes to kChannelNumberStep + f. For example, picture 0 gives
        // kChannelNumberStep itself.
        EXPECT_EQ(numbers[static_cast<std::size_t>(f)], ny::kChannelNumberStep + f);
    }
}

TEST_F(NyssaReader, FileInformationAndSound)
{
    auto file = m_harness.open(m_path, 1);
    ASSERT_TRUE(file);
    QUILLON_FILEINFO info{};
    // fileInfo answers 0 on success. The start time below comes from the frames, not the name.
    ASSERT_EQ(file->fileInfo(&info), 0);
    EXPECT_EQ(info.stStart.wYear, 2015);
    EXPECT_EQ(info.stStart.wMonth, 1);
    EXPECT_EQ(info.stStart.wDay, 9);
    EXPECT_EQ(info.stStart.wDayOfWeek, 5); // a Friday
    EXPECT_EQ(info.stStart.wHour, 10);
    EXPECT_EQ(info.stStart.wMinute, 49);
    EXPECT_EQ(info.stStart.wSecond, 29);
    // Thirty pictures at 25 a second, though the summary rounds them up to 2 s.
    EXPECT_EQ(info.nDuration, 1200);
    EXPECT_EQ(std::int64_t{info.llBegin}, kStartUs);
    EXPECT_EQ(std::int64_t{info.llEnd}, kStartUs + 1200000);
    EXPECT_EQ(info.nFrameRate, 25);
    // nChannel is 0 even though this file was opened for channel 1.
    EXPECT_EQ(info.nChannel, 0);
    EXPECT_EQ(info.nAlarm, 0);

    WaveDescription wave;
    ASSERT_EQ(file->waveFormat(&wave), 0);
    EXPECT_EQ(wave.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wave.format.nChannels, 1);
    EXPECT_EQ(wave.format.nSamplesPerSec, 8000u);
    // 8000 samples × 2 bytes × 1 channel = 16000 bytes a second. nBlockAlign 2 is one 16-bit
    // sample.
    EXPECT_EQ(wave.format.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(wave.format.nBlockAlign, 2);
    EXPECT_EQ(wave.format.wBitsPerSample, 16);
    // 1280 bytes at 16000 bytes a second is 80 ms of sound per frame.
    EXPECT_EQ(wave.frameBytes, 1280);
    EXPECT_EQ(wave.audioType, 3);
    EXPECT_EQ(wave.audioSubType, 1);

    QUILLON_TERMINALINFO terminal{};
    // The 'x' placed beforehand shows that terminalInfo clears the struct even though it answers
    // 1.
    terminal.szVehicle[0] = 'x';
    EXPECT_EQ(file->terminalInfo(&terminal), 1);
    EXPECT_EQ(terminal.szVehicle[0], '\0');
    QUILLON_IONAME names{};
    // Like terminalInfo, ioName answers 1 and leaves no names.
    EXPECT_EQ(file->ioName(&names), 1);
    EXPECT_EQ(names.nCount, 0);
}

TEST_F(NyssaReader, FrameRateComesFromTheName)
{
    struct Case {
        const char *name;
        int expect;
    };

    // Only the name varies. The field after the record-type letter sets the rate: 0025 gives 25
    // and 0045 gives 30, while a zero field, non-digits or a name outside the pattern give 0.
    const Case cases[] = {
            {"R20150109-104929N0025_03.264", 25},
            {"R20150109-104929N0045_03.264", 30},
            {"R20150109-104929N0000_03.264", 0},
            {"R20150109-104929N00xx_03.264", 0},
            {"record.mdv", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.file(c.name).string();
        // The same content is written under each name, so any difference in rate can only come
        // from the name.
        ny::writeRecording(path, m_planned.recording);
        auto file = m_harness.open(path, 0);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        // The answer is not checked. A name that gives no rate still yields 0 in nFrameRate.
        file->fileInfo(&info);
        EXPECT_EQ(info.nFrameRate, c.expect);
    }
}

TEST_F(NyssaReader, SeeksLandOnTheMixChannelsKeyFramesAndMissesLeaveThePosition)
{
    auto file = m_harness.open(m_path, 0);
    ASSERT_TRUE(file);
    // The same handle serves all the cases. Each seekIFrame sets the position again, whatever the
    // previous read left.
    ASSERT_EQ(file->seekBegin(), 0);

    struct Case {
        const char *name;
        std::int64_t stampUs;
        std::int64_t expectUs;
    };

    // Key frames every 10 frames: 0, 0.4 and 0.8 s.
    const Case cases[] = {
            {"exactly a key frame", kStartUs + 400000, kStartUs + 400000},
            {"between key frames", kStartUs + 700000, kStartUs + 400000},
            {"just before a key frame", kStartUs + 799999, kStartUs + 400000},
            {"after the last frame", kStartUs + 5000000, kStartUs + 800000},
            {"the first frame", kStartUs, kStartUs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every one of these seeks answers 0, including the one past the end.
        ASSERT_EQ(file->seekIFrame(c.stampUs), 0);
        const FrameRead r = file->read();
        ASSERT_EQ(r.answer, 0);
        ASSERT_TRUE(r.frame);
        // The first read after a seek is the key frame itself, before the sound of that moment.
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
        EXPECT_EQ(r.frame->stampUs, c.expectUs);
    }
    // Before the first key frame there is none to go to: reading goes on where it was.
    ASSERT_EQ(file->seekIFrame(kStartUs + 400000), 0);
    // This read consumes the key frame at 0.4 s, so the position now sits just after it.
    file->read();
    // A time 1 µs before the start still answers 0, but it moves nothing.
    EXPECT_EQ(file->seekIFrame(kStartUs - 1), 0);
    const FrameRead next = file->read();
    ASSERT_TRUE(next.frame);
    // The sound frame at 0.4 s follows the key frame just read, which proves the position was
    // kept.
    EXPECT_EQ(next.frame->kind, QUILLON_FRAME_AUDIO);
    EXPECT_EQ(next.frame->stampUs, kStartUs + 400000);
}

TEST_F(NyssaReader, KeyFrameStepsGoForwardOnly)
{
    auto file = m_harness.open(m_path, 1);
    ASSERT_TRUE(file);
    file->seekBegin();
    std::vector<std::int64_t> keys;
    // The loop is capped at 10 steps, so a reader that never answers 1 cannot hang the test.
    for (int i = 0; i < 10; ++i) {
        const FrameRead r = file->stepForward();
        if (r.answer != 0) {
            break;
        }
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
        keys.push_back(r.frame->stampUs);
    }
    // With a key frame every 10 pictures at 25 a second, the steps visit 0, 0.4 and 0.8 s, then
    // stop.
    EXPECT_EQ(keys, (std::vector<std::int64_t>{kStartUs, kStartUs + 400000, kStartUs + 800000}));
    // One step beyond the last key frame answers 1.
    EXPECT_EQ(file->stepForward().answer, 1);
    file->seekBegin();
    // Stepping back answers 1 even from the beginning.
    EXPECT_EQ(file->stepBack().answer, 1);
    // The export called directly with null arguments answers 1.
    EXPECT_EQ(m_harness.exports().FEForwardIFrame(nullptr, nullptr, nullptr), 1);
}

// Channel 1 starts 20 ms before channel 0 (and is written first): its key frames (every 4
// frames) lead the seeks, also for a reader of channel 0.
TEST(NyssaMixChannel, TheChannelWhoseFirstKeyFrameComesFirstLeadsTheSeeks)
{
    PluginHarness harness(pluginPath());
    ASSERT_TRUE(harness.ok()) << harness.error();
    ny::Plan plan;
    // channelGop and channelDelayUs pair with channels by position: channel 1 gets a key frame
    // every 4 pictures and no delay, while channel 0 gets one every 10 and starts 20 ms late.
    plan.channels = {1, 0};
    plan.frames = 20;
    plan.channelGop = {4, 10};
    plan.channelDelayUs = {0, 20000};
    plan.sound = false;
    plan.sideDataEvery = 0;
    ny::PlannedRecording planned = ny::makeRecording(plan);
    // A summary that starts a second late: the frames' own time is the begin.
    planned.recording.info.beginSeconds = kStartSeconds + 1;
    planned.recording.info.endSeconds = kStartSeconds + 3;
    TempDir dir;
    const std::string path = dir.file(standardName()).string();
    ny::writeRecording(path, planned.recording);

    auto one = harness.open(path, 1);
    ASSERT_TRUE(one);
    QUILLON_FILEINFO info{};
    one->fileInfo(&info);
    EXPECT_EQ(std::int64_t{info.llBegin}, kStartUs);
    // Start and duration come from the pictures: channel 0's last ends 820 ms after channel 1's
    // first.
    EXPECT_EQ(info.stStart.wSecond, 29);
    // Channel 0's last picture starts at 20 + 19 × 40 = 780 ms and ends 40 ms later, at 820 ms.
    // This is measured from channel 1's first picture at 0.
    EXPECT_EQ(info.nDuration, 820);

    // Channel 1's key frames: 0, 0.16, 0.32, 0.48 s; channel 0's: 0.02, 0.42 s.
    ASSERT_EQ(one->seekIFrame(kStartUs + 500000), 0);
    FrameRead r = one->read();
    ASSERT_TRUE(r.frame);
    EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
    // Of channel 1's key frames at 0, 160, 320 and 480 ms, the last one not after 500 ms is at 480
    // ms.
    EXPECT_EQ(r.frame->stampUs, kStartUs + 480000);

    auto zero = harness.open(path, 0);
    ASSERT_TRUE(zero);
    // The reader of channel 0 seeks by channel 1's key frames too, so it lands after key frame 12
    // at 480 ms rather than at its own key frame at 420 ms.
    ASSERT_EQ(zero->seekIFrame(kStartUs + 500000), 0);
    r = zero->read();
    ASSERT_TRUE(r.frame);
    // Channel 0's frame after channel 1's key frame 12: not a key frame of its own.
    EXPECT_EQ(r.frame->kind, QUILLON_FRAME_VIDEO);
    // This is channel 0's frame 12: 20 ms delay + 12 × 40 ms = 500 ms. Its own key frames are
    // frames 0 and 10, so this one is plain video.
    EXPECT_EQ(r.frame->stampUs, kStartUs + 20000 + 12 * 40000);
    EXPECT_EQ(r.frame->payload, planned.video[1][12]);
    EXPECT_TRUE(harness.problems().empty());
}

// Channels 0 and 1 start at the same time, in either order in the file: the higher channel's
// key frames (every 4 frames; channel 0's every 6) lead the seeks. Where channel 0 is written
// first, its reader starts after channel 1's frame of the same moment, one frame on.
TEST(NyssaMixChannel, OfChannelsStartingTogetherTheHighestLeadsTheSeeks)
{
    PluginHarness harness(pluginPath());
    ASSERT_TRUE(harness.ok()) << harness.error();

    struct Case {
        const char *name;
        bool lowerFirst;            // channel 0's frame of each moment before channel 1's
        std::size_t zeroAfterBegin; // channel 0's first frame after the seek to the start
        std::size_t zeroAfterSeek;  // ... and after a seek to frame 5
    };

    const Case cases[] = {
            {"channel 1 written first", false, 0, 4},
            {"channel 0 written first", true, 1, 5},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ny::Plan plan;
        plan.channels = {0, 1};
        plan.frames = 12;
        // Channel 0 has a key frame every 6 pictures and channel 1 every 4. Both start together,
        // so neither leads by time.
        plan.channelGop = {6, 4};
        plan.sound = false;
        plan.sideDataEvery = 0;
        ny::PlannedRecording planned = ny::makeRecording(plan);
        std::vector<ny::Frame> &frames = planned.recording.frames;
        // Unsorted, makeRecording puts channel 1's frame of each moment first. That is the
        // "channel 1 written first" case.
        ASSERT_EQ(frames[0].channel, 1u);
        if (c.lowerFirst) {
            // The sort orders frames by stamp, then by channel, putting channel 0 before channel 1
            // within each moment while keeping the rest of the order.
            std::stable_sort(frames.begin(), frames.end(),
                             [](const ny::Frame &x, const ny::Frame &y) {
                                 return x.stampUs != y.stampUs ? x.stampUs < y.stampUs
                                                               : x.channel < y.channel;
                             });
        }
        const std::string path = dir.file(standardName()).string();
        ny::writeRecording(path, planned.recording);
        const auto &zeroVideo = planned.video[0];
        const auto &oneVideo = planned.video[1];
        // At 25 pictures a second, each picture lasts 40 ms.
        const std::int64_t frameUs = 40000;

        auto one = harness.open(path, 1);
        ASSERT_TRUE(one);
        ASSERT_EQ(one->seekBegin(), 0);
        FrameRead r = one->read();
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
        EXPECT_EQ(r.frame->payload, oneVideo[0]);
        // A seek to frame 5 (200 ms) goes back to channel 1's key frame 4, at 160 ms, because its
        // key frames fall at frames 0, 4 and 8.
        ASSERT_EQ(one->seekIFrame(kStartUs + 5 * frameUs), 0);
        r = one->read();
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
        EXPECT_EQ(r.frame->stampUs, kStartUs + 4 * frameUs);
        EXPECT_EQ(r.frame->payload, oneVideo[4]);

        auto zero = harness.open(path, 0);
        ASSERT_TRUE(zero);
        ASSERT_EQ(zero->seekBegin(), 0);
        r = zero->read();
        ASSERT_TRUE(r.frame);
        // When channel 0 is written first, seekBegin lands on channel 1's frame 0, which lies
        // after channel 0's frame 0. The first picture channel 0 delivers is then frame 1.
        EXPECT_EQ(r.frame->payload, zeroVideo[c.zeroAfterBegin]);
        ASSERT_EQ(zero->seekIFrame(kStartUs + 5 * frameUs), 0);
        r = zero->read();
        ASSERT_TRUE(r.frame);
        // The same holds after the seek: landing on channel 1's key frame 4 gives channel 0's
        // frame 4 when channel 1 comes first, and frame 5 when channel 0's frame 4 precedes it.
        EXPECT_EQ(r.frame->stampUs,
                  kStartUs + static_cast<std::int64_t>(c.zeroAfterSeek) * frameUs);
        EXPECT_EQ(r.frame->payload, zeroVideo[c.zeroAfterSeek]);
    }
    EXPECT_TRUE(harness.problems().empty());
}

double expectedDegrees(int degrees, int minutes, std::int32_t secondsE7)
{
    // Minutes / 60 and seconds×1e7 / 3600 are both in units of 1e-7 degree, and the sum is
    // truncated before it is scaled. For 22°32'15.5": 5333333.33 + 43055.56 = 5376388.89, which
    // truncates to 5376388 and gives 22.5376388.
    return degrees + std::trunc(minutes / 60.0 * 1e7 + secondsE7 / 3600.0) * 1e-7;
}

TEST(NyssaSideData, RecordsBecomeSideDataBlocks)
{
    PluginHarness harness(pluginPath());
    ASSERT_TRUE(harness.ok()) << harness.error();
    ny::GpsRecord fix;
    fix.status = 'A';
    fix.speedUnit = 2;
    fix.speed = 6543;
    fix.latDegrees = 22;
    fix.latMinutes = 32;
    fix.latSeconds = 155000000; // 15.5"
    fix.lonDegrees = 114;
    fix.lonMinutes = 3;
    fix.lonSeconds = 427000000; // 42.7"
    fix.course = 271;
    const double lat = expectedDegrees(22, 32, 155000000);
    const double lon = expectedDegrees(114, 3, 427000000);

    struct Case {
        const char *name;
        ny::SidePayload payload;
        std::uint16_t flags;
        int valid;
        double lat, lon;
        bool sensor;
        std::int16_t x, y, z;
    };

    // Every case shares the fix and the acceleration 100, -10 and 981. Only the flags, the status
    // and the hemisphere letters vary.
    auto payload = [&](std::uint16_t flags, char status, char ns, char ew) {
        ny::SidePayload p;
        p.flags = flags;
        p.gps = fix;
        p.gps.status = status;
        p.gps.northSouth = ns;
        p.gps.eastWest = ew;
        p.accelX = 100;
        p.accelY = 0xfff6; // -10
        p.accelZ = 981;
        return p;
    };
    ny::SidePayload farOffset = payload(1, 'A', 'N', 'E');
    // The offset is moved from its default to 12, and the fix must still be found there.
    farOffset.recordOffset = 12;
    // With both flags the sample is the fix record's first six bytes: 'A', unit 2, speed 6543,
    // latitude degrees and minutes.
    const auto x = static_cast<std::int16_t>('A' | 2 << 8);
    const auto y = static_cast<std::int16_t>(6543);
    // The third axis comes back negated, as the acceleration-only case shows with 981 turning into
    // -981.
    const auto z = static_cast<std::int16_t>(-(22 | 32 << 8));
    // Flag 1 asks for the fix and flag 2 for the sample. A 'V' status gives nValid 0 with zero
    // coordinates, and flags 0 give the bare header.
    const Case cases[] = {
            {"north east", payload(1, 'A', 'N', 'E'), 1, 1, lat, lon, false, 0, 0, 0},
            {"south west", payload(1, 'A', 'S', 'W'), 1, 1, -lat, -lon, false, 0, 0, 0},
            {"record further on", farOffset, 1, 1, lat, lon, false, 0, 0, 0},
            {"no fix", payload(1, 'V', 'N', 'E'), 1, 0, 0.0, 0.0, false, 0, 0, 0},
            {"acceleration only", payload(2, 'A', 'N', 'E'), 2, 0, 0.0, 0.0, true, 100, -10, -981},
            {"fix and acceleration", payload(3, 'A', 'N', 'E'), 3, 1, lat, lon, true, x, y, z},
            {"nothing flagged", payload(0, 'A', 'N', 'E'), 0, 0, 0.0, 0.0, false, 0, 0, 0},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ny::Recording r;
        r.info = {
                1, std::nullopt, std::nullopt, kStartSeconds, kStartSeconds + 1, kStartSeconds + 1};
        // The block is on channel 3, yet the reader of channel 0 still gets it. Its stamp is 5 µs
        // after the start, and that stamp is kept exactly.
        r.frames.push_back(ny::frame("b..b", 3, kStartUs + 5, ny::sidePayloadBytes(c.payload)));
        const std::string path = dir.file(standardName()).string();
        ny::writeRecording(path, r);
        auto file = harness.open(path, 0);
        ASSERT_TRUE(file);
        const FrameRead read = file->read();
        ASSERT_EQ(read.answer, 0);
        ASSERT_TRUE(read.frame);
        EXPECT_EQ(read.frame->kind, QUILLON_FRAME_SIDEDATA);
        EXPECT_EQ(read.frame->stampUs, kStartUs + 5);
        const tsr::SideDataView view = parseSide(*read.frame);
        EXPECT_EQ(view.flags, c.flags);
        EXPECT_EQ(view.secondWord, 0);
        // The delivered block is 4 header bytes, plus 44 for the fix and 24 for the sample: 72
        // bytes for flags 3 and 4 for flags 0.
        std::size_t length = 4;
        if ((c.flags & 1) != 0) {
            length += 44;
            EXPECT_EQ(view.gps.nValid, c.valid);
            EXPECT_DOUBLE_EQ(view.gps.dLatitude, c.lat);
            EXPECT_DOUBLE_EQ(view.gps.dLongitude, c.lon);
            EXPECT_EQ(view.gps.nSpeedUnit, 2);
            EXPECT_EQ(view.gps.wSpeed, 6543);
            // The course is kept only for a valid fix and is otherwise 0.
            EXPECT_EQ(view.gps.wCourse, c.valid != 0 ? 271 : 0);
        }
        if (c.sensor) {
            length += 24;
            ASSERT_EQ(view.sensorCount, 1u);
            EXPECT_EQ(view.sensors[0].nX, c.x);
            EXPECT_EQ(view.sensors[0].nY, c.y);
            EXPECT_EQ(view.sensors[0].nZ, c.z);
            EXPECT_EQ(view.sensors[0].nScale, 100);
        }
        EXPECT_EQ(read.frame->payload.size(), length);
    }
    EXPECT_TRUE(harness.problems().empty());
}

TEST(NyssaSideData, ARecordOutsideItsPayloadGivesAnEmptyRecord)
{
    PluginHarness harness(pluginPath());
    ASSERT_TRUE(harness.ok()) << harness.error();

    struct Case {
        const char *name;
        std::uint16_t flags;
        std::uint16_t recordOffset;
        std::size_t cutTo;
    };

    // Each case leaves the flagged record without enough bytes: the fix or sample is cut short,
    // the offset points past the end, or 3 bytes leave no room for the flags.
    const Case cases[] = {
            {"fix cut short", 1, 4, 23},
            {"offset past the end", 1, 400, 24},
            {"sample cut short", 2, 4, 9},
            {"no room for the flags", 1, 4, 3},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ny::SidePayload p;
        p.flags = c.flags;
        // Offsets above 64 are built with 4. Bytes 2 and 3 are then overwritten with the real
        // offset, low byte first, so 400 points past the end.
        p.recordOffset = c.recordOffset <= 64 ? c.recordOffset : 4;
        std::vector<std::uint8_t> bytes = ny::sidePayloadBytes(p);
        bytes[2] = static_cast<std::uint8_t>(c.recordOffset & 0xff);
        bytes[3] = static_cast<std::uint8_t>(c.recordOffset >> 8);
        bytes.resize(c.cutTo);
        ny::Recording r;
        r.info = {
                1, std::nullopt, std::nullopt, kStartSeconds, kStartSeconds + 1, kStartSeconds + 1};
        r.frames.push_back(ny::frame("b..b", 0, kStartUs, bytes));
        // This sound frame after the broken block shows that reading carries on past it.
        r.frames.push_back(ny::frame("a..a", 0, kStartUs, {1, 2, 3}));
        const std::string path = dir.file(standardName()).string();
        ny::writeRecording(path, r);
        auto file = harness.open(path, 0);
        ASSERT_TRUE(file);
        const FrameRead side = file->read();
        EXPECT_EQ(side.answer, 0);
        // The empty record still answers 0 but delivers no frame.
        EXPECT_FALSE(side.frame); // length 0
        const FrameRead sound = file->read();
        ASSERT_TRUE(sound.frame);
        EXPECT_EQ(sound.frame->kind, QUILLON_FRAME_AUDIO);
    }
    EXPECT_TRUE(harness.problems().empty());
}

// Positions in every quadrant: the hemisphere letters give the signs, and the longitude's
// degrees byte reaches 180, beyond what a signed byte holds.
TEST(NyssaSideData, PositionsInEveryQuadrantKeepTheirSignsAndDegrees)
{
    PluginHarness harness(pluginPath());
    ASSERT_TRUE(harness.ok()) << harness.error();

    struct Place {
        const char *name;
        std::int8_t latDegrees, latMinutes;
        std::int32_t latSecondsE7;
        char northSouth;
        // Unlike the other degree and minute fields, lonDegrees is unsigned, so 128 to 180 fit.
        std::uint8_t lonDegrees;
        std::int8_t lonMinutes;
        std::int32_t lonSecondsE7;
        char eastWest;
        double latitude, longitude; // as delivered, truncated to 10^-7 degrees
    };

    const Place places[] = {
            {"north east, 139 E", 35, 41, 225000000, 'N', 139, 41, 302000000, 'E', //
             35.6895833, 139.6917222},
            {"south east, 151 E", 33, 52, 45000000, 'S', 151, 12, 300000000, 'E', //
             -33.8679166, 151.2083333},
            {"north west, 157 W", 21, 18, 150000000, 'N', 157, 51, 480000000, 'W', //
             21.3041666, -157.8633333},
            {"south west, 58 W", 34, 36, 0, 'S', 58, 22, 120000000, 'W', //
             -34.6, -58.3700000},
            {"127 E, the largest a signed byte holds", 1, 0, 0, 'N', 127, 30, 0, 'E', //
             1.0, 127.5},
            {"128 W, one past it", 1, 0, 0, 'N', 128, 30, 0, 'W', //
             1.0, -128.5},
            {"180 E", 0, 30, 0, 'S', 180, 0, 0, 'E', //
             -0.5, 180.0},
            {"180 W", 0, 30, 0, 'N', 180, 0, 0, 'W', //
             0.5, -180.0},
            {"letters other than N and E count as south and west", 10, 0, 0, 'n', 140, 0, 0, 'e',
             -10.0, -140.0},
    };
    ny::Recording recording;
    recording.info = {
            1, std::nullopt, std::nullopt, kStartSeconds, kStartSeconds + 1, kStartSeconds + 1};
    // Each block is stamped 1 µs after the one before, so each has its own time and they come back
    // in the table's order.
    std::uint64_t stamp = kStartUs;
    for (const Place &p : places) {
        ny::SidePayload payload;
        payload.gps.latDegrees = p.latDegrees;
        payload.gps.latMinutes = p.latMinutes;
        payload.gps.latSeconds = p.latSecondsE7;
        payload.gps.northSouth = p.northSouth;
        payload.gps.lonDegrees = p.lonDegrees;
        payload.gps.lonMinutes = p.lonMinutes;
        payload.gps.lonSeconds = p.lonSecondsE7;
        payload.gps.eastWest = p.eastWest;
        payload.gps.course = 90;
        recording.frames.push_back(ny::frame("b..b", 0, stamp++, ny::sidePayloadBytes(payload)));
    }
    TempDir dir;
    const std::string path = dir.file(standardName()).string();
    ny::writeRecording(path, recording);
    auto file = harness.open(path, 0);
    ASSERT_TRUE(file);

    for (const Place &p : places) {
        SCOPED_TRACE(p.name);
        const FrameRead read = file->read();
        ASSERT_EQ(read.answer, 0);
        ASSERT_TRUE(read.frame);
        ASSERT_EQ(read.frame->kind, QUILLON_FRAME_SIDEDATA);
        const tsr::SideDataView view = parseSide(*read.frame);
        EXPECT_EQ(view.gps.nValid, 1);
        // The expected values are truncated to 1e-7 degree, so 1e-6 leaves room for that
        // truncation.
        EXPECT_NEAR(view.gps.dLatitude, p.latitude, 1e-6);
        EXPECT_NEAR(view.gps.dLongitude, p.longitude, 1e-6);
        EXPECT_EQ(view.gps.wCourse, 90);
    }
    // Once every block has been read, the next read gives a nonzero answer.
    EXPECT_NE(file->read().answer, 0);
    EXPECT_TRUE(harness.problems().empty());
}

} // namespace
