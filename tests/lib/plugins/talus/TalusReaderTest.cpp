// Reading "DVSMEDIADATA" data files through the plug-in's exports: the header, the opened
// channel's frames and every GPS record, seeks, steps and unfinished files.

#include "H264Decoder.h"
#include "talus_test_support.h"

#include <cstring>

#include <sys/stat.h>

using namespace talus_test;

namespace {

// Opens the default two-second file on channel 2 and checks what each header export gives. The two
// header calls that answer 1 are still expected to fill their blocks.
TEST_F(TalusTest, FileInformationComesFromTheHeader)
{
    auto file = plugin.open(write(smallDataFile()), 2);
    ASSERT_TRUE(file);
    QUILLON_FILEINFO info{};
    EXPECT_EQ(file->fileInfo(&info), 0);
    // The recorder's wall clock, taken as it is.
    EXPECT_EQ(info.stStart.wYear, 2015);
    EXPECT_EQ(info.stStart.wMonth, 1);
    EXPECT_EQ(info.stStart.wDay, 9);
    EXPECT_EQ(info.stStart.wHour, 10);
    EXPECT_EQ(info.stStart.wMinute, 49);
    EXPECT_EQ(info.stStart.wSecond, 29);
    EXPECT_EQ(info.nDuration, 2000);
    // Begin and end are in microseconds and the duration is in milliseconds: 2000 ms × 1000 =
    // 2,000,000 µs between llBegin and llEnd.
    EXPECT_EQ(static_cast<std::int64_t>(info.llBegin), kBeginUs);
    EXPECT_EQ(static_cast<std::int64_t>(info.llEnd), kBeginUs + 2000000);
    EXPECT_EQ(info.nChannel, 2);
    EXPECT_EQ(info.nAlarm, 0);
    EXPECT_EQ(info.nFrameRate, 25);

    QUILLON_TERMINALINFO terminal;
    // Filling the block with 0x55 first makes any field the export skips show up as 0x55. The zero
    // checks on terminal id, driver and watermark therefore prove those fields were written, not
    // just left from a zeroed block.
    std::memset(&terminal, 0x55, sizeof terminal);
    EXPECT_EQ(file->terminalInfo(&terminal), 1); // filled, but never marked valid
    EXPECT_STREQ(terminal.szVehicle, "AB-1234");
    EXPECT_EQ(terminal.szTerminalId[0], 0);
    EXPECT_EQ(terminal.szDriver[0], 0);
    EXPECT_EQ(terminal.bWatermark, 0);

    // The values agree with each other: mono 16-bit samples give a block align of 2 bytes, and
    // 8000 samples/s × 2 = 16000 bytes/s. The 1280-byte frame is 640 samples, or 80 ms of sound.
    tsr::test::WaveDescription wave;
    EXPECT_EQ(file->waveFormat(&wave), 0);
    EXPECT_EQ(wave.format.wFormatTag, 1);
    EXPECT_EQ(wave.format.nChannels, 1);
    EXPECT_EQ(wave.format.nSamplesPerSec, 8000u);
    EXPECT_EQ(wave.format.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(wave.format.nBlockAlign, 2);
    EXPECT_EQ(wave.format.wBitsPerSample, 16);
    EXPECT_EQ(wave.frameBytes, 1280);
    EXPECT_EQ(wave.audioType, 1);
    EXPECT_EQ(wave.audioSubType, 1);

    QUILLON_IONAME names;
    // The same 0x55 fill shows that nCount is really set to 0, even though the call answers 1.
    std::memset(&names, 0x55, sizeof names);
    EXPECT_EQ(file->ioName(&names), 1);
    EXPECT_EQ(names.nCount, 0);
}

TEST_F(TalusTest, VehicleTextOfTheHeader)
{
    // A plate of all twelve bytes must come out whole, and an empty plate must come out as an
    // empty string.
    const struct {
        const char *vehicle;
        const char *shown;
    } cases[] = {
            {"AB-1234", "AB-1234"},
            // A plate of all twelve bytes has no terminator; the start time after it is no text.
            {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
            {"", ""},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.vehicle);
        fx::DataFile data = smallDataFile(4, 1);
        data.header.vehicle = c.vehicle;
        auto file = plugin.open(write(data), 0);
        ASSERT_TRUE(file);
        // The block is zeroed first so that szVehicle ends even if the export writes fewer bytes.
        // The answer is not checked here because the header test already does that.
        QUILLON_TERMINALINFO terminal{};
        file->terminalInfo(&terminal);
        EXPECT_STREQ(terminal.szVehicle, c.shown);
    }
}

// GPS records are checked only by their 48-byte side-data frame and their stamp, because the
// plug-in rewrites their payload. Every other record must arrive with its payload byte for byte.
void expectDelivered(const CopiedFrame &got, const fx::Record &expected)
{
    if (expected.stream == fx::kStreamGps) {
        EXPECT_EQ(got.kind, QUILLON_FRAME_SIDEDATA);
        ASSERT_EQ(got.payload.size(), 48u);
        // The first two payload bytes form a little-endian type and the next two a little-endian
        // length. The length must be 48, the whole side-data block.
        EXPECT_EQ(got.payload[0] | got.payload[1] << 8, QUILLON_SIDE_GPS);
        EXPECT_EQ(got.payload[2] | got.payload[3] << 8, 48);
        EXPECT_EQ(got.stampUs, static_cast<std::int64_t>(expected.stamp));
        return;
    }
    EXPECT_EQ(got.stampUs, static_cast<std::int64_t>(expected.stamp));
    EXPECT_EQ(got.payload, expected.payload);
    EXPECT_EQ(got.auxLength, static_cast<std::int32_t>(expected.payload.size()));
    // GPS has already returned above, so any stream at or above kStreamAudio counts as sound here,
    // and anything below it counts as video.
    if (expected.stream >= fx::kStreamAudio) {
        EXPECT_EQ(got.kind, QUILLON_FRAME_AUDIO);
        EXPECT_EQ(got.auxLength2, 0);
    } else {
        // Picture type 1 marks a key frame. For video, auxLength2 repeats the payload size; for
        // sound it stays 0.
        EXPECT_EQ(got.kind, expected.pictureType == 1 ? QUILLON_FRAME_KEY : QUILLON_FRAME_VIDEO);
        EXPECT_EQ(got.auxLength2, static_cast<std::int32_t>(expected.payload.size()));
    }
}

// The order of reads must match deliveredRecords exactly: the opened channel's pictures and sound,
// plus every GPS record of the file. After the last one, end of file (answer 1) must repeat.
TEST_F(TalusTest, ReadsTheOpenedChannelAndEveryGpsRecord)
{
    const fx::DataFile four = smallDataFile(4);
    const fx::DataFile eight = smallDataFile(8, 1);
    // The two files get different names so they can sit side by side in the fixture directory.
    const std::string fourPath = write(four, fx::dataFileName(0));
    const std::string eightPath = write(eight, fx::dataFileName(1));

    const struct {
        const fx::DataFile *data;
        std::string path;
        int channel;
    } cases[] = {{&four, fourPath, 0},
                 {&four, fourPath, 1},
                 {&four, fourPath, 3},
                 {&eight, eightPath, 4},
                 {&eight, eightPath, 7}};

    // The channels tested are the first, a middle one and the last of the four-channel file, and
    // two channels above 3 in the eight-channel file.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channel);
        auto file = plugin.open(c.path, c.channel);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->seekBegin(), 0);
        const std::vector<const fx::Record *> expected = deliveredRecords(*c.data, c.channel);
        for (const fx::Record *record : expected) {
            const tsr::test::FrameRead r = file->read();
            ASSERT_EQ(r.answer, 0);
            ASSERT_TRUE(r.frame);
            EXPECT_FALSE(r.side); // the second record is never written
            expectDelivered(*r.frame, *record);
        }
        // Reading again after the end must keep answering 1 and must not wrap around.
        EXPECT_EQ(file->read().answer, 1);
        EXPECT_EQ(file->read().answer, 1);
    }
}

// The pictures of channel 2 must form a stream that ffprobe and the decoder both read completely.
TEST_F(TalusTest, VideoOfAChannelDecodes)
{
    const fx::DataFile data = smallDataFile(4);
    auto file = plugin.open(write(data), 2);
    ASSERT_TRUE(file);
    std::vector<std::vector<std::uint8_t>> video;
    for (const CopiedFrame &frame : file->readAll()) {
        if (frame.kind == QUILLON_FRAME_KEY || frame.kind == QUILLON_FRAME_VIDEO) {
            video.push_back(frame.payload);
        }
    }
    // 50 pictures are 2 seconds at 25 pictures per second.
    ASSERT_EQ(video.size(), 50u);
    EXPECT_EQ(ffprobeFrameCount(video, dir.file("channel2.h264")), 50);
    tsr::test::H264Decoder decoder;
    // In these files the frame numbers of a channel start at 1000 times the channel: 2000 for
    // channel 2, and 1000 for channel 1 in the seek tests.
    int next = 2000;
    for (const auto &unit : video) {
        for (const tsr::test::DecodedPicture &picture : decoder.decode(unit)) {
            EXPECT_EQ(picture.frameNumber(), next);
            ++next;
        }
    }
    // The count reaches 2050 only if all 50 pictures decode in order, with none lost or repeated.
    EXPECT_EQ(next, 2050);
}

TEST_F(TalusTest, GpsRecordsBecomeSideData)
{
    // Each case starts from the default position, stamped 123456 µs after kBeginUs, and changes
    // only the fields it names.
    const auto fixWith = [](auto change) {
        fx::GpsFix fix;
        fix.stampUs = static_cast<std::uint64_t>(kBeginUs) + 123456;
        change(fix);
        return fix;
    };

    const struct {
        const char *name;
        fx::GpsFix fix;
        int speed;
        int course;
    } cases[] = {
            {"north east", fixWith([](fx::GpsFix &) {}), 4550, 180},
            {"south west", fixWith([](fx::GpsFix &f) {
                 f.northSouth = 'S';
                 f.eastWest = 'W';
             }),
             4550, 180},
            {"other letters count as south and west", fixWith([](fx::GpsFix &f) {
                 // Any hemisphere letter other than the upper-case N and E gives the negative
                 // sign. longitudeOf and latitudeOf in the helpers must follow the same rule for
                 // the checks below to hold.
                 f.northSouth = 'n';
                 f.eastWest = 'x';
             }),
             4550, 180},
            {"fraction digits 50", fixWith([](fx::GpsFix &f) { f.speedFraction = 50; }), 4550, 180},
            {"fraction digits 05 read as 5", fixWith([](fx::GpsFix &f) { f.speedFraction = 5; }),
             4550, 180},
            {"a negative fraction ends the number",
             fixWith([](fx::GpsFix &f) { f.speedFraction = -5; }), 4500, 180},
            {"course truncated", fixWith([](fx::GpsFix &f) {
                 f.courseWhole = 359;
                 f.courseFraction = 99;
             }),
             4550, 359},
            {"standing", fixWith([](fx::GpsFix &f) {
                 f.speedWhole = 0;
                 f.speedFraction = 0;
             }),
             0, 180},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fx::DataFile data;
        fx::Record gps;
        gps.stream = fx::kStreamGps;
        gps.stamp = 999; // the payload's own stamp counts
        gps.payload = fx::gpsPayload(c.fix);
        data.records = {gps};
        auto file = plugin.open(write(data), 0);
        ASSERT_TRUE(file);
        const tsr::test::FrameRead r = file->read();
        ASSERT_EQ(r.answer, 0);
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->stampUs, static_cast<std::int64_t>(c.fix.stampUs));
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_SIDEDATA);
        // gpsOf decodes the 48-byte side-data block back into the GPS structure.
        const QUILLON_GPSINFO gps2 = gpsOf(*r.frame);
        EXPECT_EQ(gps2.nValid, 1);
        EXPECT_EQ(gps2.nSpeedUnit, 0);
        EXPECT_EQ(gps2.wSpeed, c.speed);
        EXPECT_EQ(gps2.wCourse, c.course);
        EXPECT_DOUBLE_EQ(gps2.dLongitude, fx::longitudeOf(c.fix));
        EXPECT_DOUBLE_EQ(gps2.dLatitude, fx::latitudeOf(c.fix));
        // The file holds this one record, so the next read must be the end.
        EXPECT_EQ(file->read().answer, 1);
    }

    // Without a fix: still a whole record, with nothing in the GPS block.
    fx::DataFile data;
    fx::Record gps;
    gps.stream = fx::kStreamGps;
    // Status 'V' marks a record without a valid position. It must still come out as a 48-byte
    // block, with nValid and every value left at zero.
    gps.payload = fx::gpsPayload(fixWith([](fx::GpsFix &f) { f.status = 'V'; }));
    data.records = {gps};
    auto file = plugin.open(write(data), 0);
    ASSERT_TRUE(file);
    const tsr::test::FrameRead r = file->read();
    ASSERT_EQ(r.answer, 0);
    ASSERT_TRUE(r.frame);
    ASSERT_EQ(r.frame->payload.size(), 48u);
    // The low length byte is still 48, so the block is complete even though it holds no position.
    EXPECT_EQ(r.frame->payload[2], 48);
    const QUILLON_GPSINFO none = gpsOf(*r.frame);
    EXPECT_EQ(none.nValid, 0);
    EXPECT_EQ(none.wSpeed, 0);
    EXPECT_EQ(none.wCourse, 0);
    EXPECT_EQ(static_cast<double>(none.dLongitude), 0.0);
    EXPECT_EQ(static_cast<double>(none.dLatitude), 0.0);
}

// Positions in every quadrant: the hemisphere letters give the signs, and longitudes reach
// 180 whole degrees.
TEST_F(TalusTest, GpsPositionsInEveryQuadrantKeepTheirSignsAndDegrees)
{
    // Seconds are stored in units of 1e-7 s. For example, 35° 41′ and 225000000 give 22.5 s, so 35
    // + 41/60 + 22.5/3600 = 35.6895833.
    struct Place {
        const char *name;
        std::int16_t latDegrees;
        std::uint16_t latMinutes;
        std::uint32_t latSecondsE7;
        char northSouth;
        std::int16_t lonDegrees;
        std::uint16_t lonMinutes;
        std::uint32_t lonSecondsE7;
        char eastWest;
        double latitude, longitude; // as delivered
    };

    const Place places[] = {
            {"north east, 139 E", 35, 41, 225000000, 'N', 139, 41, 302000000, 'E', //
             35.6895833, 139.6917222},
            {"south east, 151 E", 33, 52, 45000000, 'S', 151, 12, 300000000, 'E', //
             -33.8679167, 151.2083333},
            {"north west, 157 W", 21, 18, 150000000, 'N', 157, 51, 480000000, 'W', //
             21.3041667, -157.8633333},
            {"south west, 58 W", 34, 36, 0, 'S', 58, 22, 120000000, 'W', //
             -34.6, -58.37},
            {"128 W", 1, 0, 0, 'N', 128, 30, 0, 'W', 1.0, -128.5},
            {"180 E", 0, 30, 0, 'S', 180, 0, 0, 'E', -0.5, 180.0},
            {"180 W", 0, 30, 0, 'N', 180, 0, 0, 'W', 0.5, -180.0},
    };
    fx::DataFile data;
    // All places go into one file, one GPS record each, and are read back in the same order.
    for (const Place &p : places) {
        fx::GpsFix fix;
        fix.stampUs = static_cast<std::uint64_t>(kBeginUs);
        fix.latitudeDegrees = p.latDegrees;
        fix.latitudeMinutes = p.latMinutes;
        fix.latitudeSeconds = p.latSecondsE7;
        fix.northSouth = p.northSouth;
        fix.longitudeDegrees = p.lonDegrees;
        fix.longitudeMinutes = p.lonMinutes;
        fix.longitudeSeconds = p.lonSecondsE7;
        fix.eastWest = p.eastWest;
        fx::Record gps;
        gps.stream = fx::kStreamGps;
        gps.payload = fx::gpsPayload(fix);
        data.records.push_back(gps);
    }
    // The file is opened on channel 2 even though it holds no pictures, because GPS records reach
    // whichever channel is opened.
    auto file = plugin.open(write(data), 2);
    ASSERT_TRUE(file);
    for (const Place &p : places) {
        SCOPED_TRACE(p.name);
        const tsr::test::FrameRead r = file->read();
        ASSERT_EQ(r.answer, 0);
        ASSERT_TRUE(r.frame);
        ASSERT_EQ(r.frame->kind, QUILLON_FRAME_SIDEDATA);
        const QUILLON_GPSINFO gps = gpsOf(*r.frame);
        EXPECT_EQ(gps.nValid, 1);
        // The tolerance of 1e-6 covers the seven decimals the table is rounded to.
        EXPECT_NEAR(gps.dLatitude, p.latitude, 1e-6);
        EXPECT_NEAR(gps.dLongitude, p.longitude, 1e-6);
    }
    EXPECT_EQ(file->read().answer, 1);
}

TEST_F(TalusTest, PictureTypesGiveFrameKinds)
{
    // Picture types other than 0 and 1 reach the engine as kind -1, which the harness notes as
    // a breach of the frame kinds; this test looks at that on its own harness.
    PluginHarness own(TALUS_PLUGIN);
    ASSERT_TRUE(own.ok());
    fx::DataFile data;
    for (std::uint8_t type : {1, 0, 2, 0xff}) {
        fx::Record video;
        video.stream = fx::kStreamVideo;
        video.pictureType = type;
        // The header start converted to microseconds puts every picture at the file's start.
        video.stamp = std::uint64_t{data.header.startSeconds} * 1000000;
        // The payload starts with the type, so each record's bytes differ and the frames can be
        // told apart.
        video.payload = {type, 1, 2};
        data.records.push_back(video);
    }
    auto file = own.open(write(data), 0);
    ASSERT_TRUE(file);
    std::vector<int> kinds;
    for (const CopiedFrame &frame : file->readAll()) {
        kinds.push_back(frame.kind);
    }
    // Type 1 gives a key frame and type 0 a plain picture. Types 2 and 0xff both give kind -1.
    EXPECT_EQ(kinds, (std::vector<int>{QUILLON_FRAME_KEY, QUILLON_FRAME_VIDEO, -1, -1}));
}

// The frame number of the next video frame read.
int nextVideoNumber(tsr::test::PluginFile &file, const fx::DataFile &data)
{
    // The function skips frames whose kind is above QUILLON_FRAME_VIDEO, such as sound and side
    // data, and any read without a frame. It then finds the picture by comparing payloads with
    // every record below kStreamAudio. It returns -1 at the end or when a read fails, and -2 when
    // no record matches. This relies on each picture's payload being unique.
    for (;;) {
        const tsr::test::FrameRead r = file.read();
        if (r.answer != 0) {
            return -1;
        }
        if (!r.frame || r.frame->kind > QUILLON_FRAME_VIDEO) {
            continue;
        }
        for (const fx::Record &record : data.records) {
            if (record.stream < fx::kStreamAudio && record.payload == r.frame->payload) {
                return record.frameNumber;
            }
        }
        return -2;
    }
}

TEST_F(TalusTest, SeeksFindTheChannelsLastKeyFrameAtOrBeforeTheTime)
{
    // On channel 1 the key frames are numbered 1000, 1025 and 1050, at 0, 1 and 2 s after
    // kBeginUs.
    const fx::DataFile data = smallDataFile(4, 3); // key frames at 0, 1 and 2 s
    auto file = plugin.open(write(data), 1);
    ASSERT_TRUE(file);

    struct Step {
        const char *name;
        int readsBefore; // video frames read before the seek
        std::int64_t stampUs;
        int answer;
        int next; // the next video frame read after it
    };

    // Each seek lands on the last key frame at or before the time, wherever reading stood. For
    // example, 1.96 s lands on 1025 at 1.0 s, and 2.000001 s lands on 1050. A time before the
    // file's start answers 0 and lands on the first key frame.
    const Step steps[] = {
            {"from the start", 0, kBeginUs, 0, 1000},
            {"half a second on", 0, kBeginUs + 500000, 0, 1000},
            {"forward from where it is", 3, kBeginUs + 1000000, 0, 1025},
            {"forward past the next key frame", 3, kBeginUs + 1960000, 0, 1025},
            {"back before the last frame read", 40, kBeginUs + 40000, 0, 1000},
            {"back into the second before", 60, kBeginUs + 1500000, 0, 1025},
            {"back to the begin", 60, kBeginUs, 0, 1000},
            {"exactly a key frame", 0, kBeginUs + 2000000, 0, 1050},
            {"after the last key frame", 0, kBeginUs + 2000001, 0, 1050},
            {"before the first", 30, kBeginUs - 1, 0, 1000},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // Each step restarts from the begin and reads readsBefore pictures. This gives the seek a
        // known position, either behind or ahead of its target.
        ASSERT_EQ(file->seekBegin(), 0);
        for (int i = 0; i < s.readsBefore; ++i) {
            ASSERT_GE(nextVideoNumber(*file, data), 0);
        }
        EXPECT_EQ(file->seekIFrame(s.stampUs), s.answer);
        EXPECT_EQ(nextVideoNumber(*file, data), s.next);
    }

    // After the seek the first record read is the key frame itself.
    ASSERT_EQ(file->seekIFrame(kBeginUs + 1500000), 0);
    // The seek must stop at the key frame itself, so the first record read is that key frame, not
    // a record before it.
    const tsr::test::FrameRead r = file->read();
    ASSERT_TRUE(r.frame);
    EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
    EXPECT_EQ(r.frame->stampUs, kBeginUs + 1000000);

    // The begin is the first record after the header.
    ASSERT_EQ(file->seekBegin(), 0);
    // The begin is not moved to the first picture: the first record read is side data stamped at
    // kBeginUs.
    const tsr::test::FrameRead first = file->read();
    ASSERT_TRUE(first.frame);
    EXPECT_EQ(first.frame->kind, QUILLON_FRAME_SIDEDATA);
    EXPECT_EQ(first.frame->stampUs, kBeginUs);
}

TEST_F(TalusTest, ForwardStepsReadUpTo25Records)
{
    const struct {
        const char *name;
        int gopFrames;
        // The numbers are picture indices within the channel, so the stamp is kBeginUs plus index
        // × 40000 µs (40 ms per picture at 25 per second). For example, index 20 is 800000 µs.
        std::vector<int> forward; // frames the steps land on (-1: the step answers 1)
    } cases[] = {
            {"key frames every 10 pictures", 10, {0, 10, 20, 30, 40}},
            // 24 pictures and 5 sound frames lie between two key frames: more than 25 reads.
            {"key frames every 25 pictures", 25, {0, -1}},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument sets the pictures between key frames. With 10, the key frames are 0,
        // 10, 20, 30 and 40 over two seconds.
        const fx::DataFile data = smallDataFile(4, 2, c.gopFrames);
        auto file = plugin.open(write(data), 0);
        ASSERT_TRUE(file);
        for (int expected : c.forward) {
            const tsr::test::FrameRead r = file->stepForward();
            // A step answering 1 means no key frame was found within its 25 records.
            if (expected < 0) {
                EXPECT_EQ(r.answer, 1);
                continue;
            }
            ASSERT_EQ(r.answer, 0);
            ASSERT_TRUE(r.frame);
            EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
            EXPECT_EQ(r.frame->stampUs, kBeginUs + expected * 40000);
        }
    }
}

// Steps back go from key frame to key frame of the opened channel towards the start, each from
// the frame before it (the last one read, or the one a seek stopped at); reading goes on after
// the key frame delivered. At the first key frame there is nothing to step back to.
TEST_F(TalusTest, BackwardStepsGoToThePreviousKeyFrame)
{
    const fx::DataFile data = smallDataFile(4, 2, 10); // key frames 0, 10, 20, 30, 40
    auto file = plugin.open(write(data), 1);
    ASSERT_TRUE(file);
    // The lambda asserts that one step back delivers the key frame at the given picture index of
    // channel 1.
    const auto stepBackTo = [&](int expected) {
        const tsr::test::FrameRead r = file->stepBack();
        ASSERT_EQ(r.answer, 0);
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
        EXPECT_EQ(r.frame->stampUs, kBeginUs + expected * 40000);
    };

    // After a seek to the third key frame.
    ASSERT_EQ(file->seekIFrame(kBeginUs + 20 * 40000), 0);
    {
        SCOPED_TRACE("after a seek");
        stepBackTo(10);
        stepBackTo(0);
    }
    // At the first key frame a further step back answers 1 and leaves the position just after key
    // frame 1000, so the next picture read is 1001.
    EXPECT_EQ(file->stepBack().answer, 1);
    EXPECT_EQ(nextVideoNumber(*file, data), 1001);

    // From frame 23: back to 20, and on from there.
    ASSERT_EQ(file->seekBegin(), 0);
    // This reads pictures 1000 to 1023. The step back then starts from 1023, lands on 20, and
    // reading continues at 1021.
    for (int i = 0; i <= 23; ++i) {
        ASSERT_EQ(nextVideoNumber(*file, data), 1000 + i);
    }
    {
        SCOPED_TRACE("after reading");
        stepBackTo(20);
    }
    EXPECT_EQ(nextVideoNumber(*file, data), 1021);

    // Right after the start nothing lies before.
    ASSERT_EQ(file->seekBegin(), 0);
    // Right after the begin no key frame lies before, so the step answers 1, and reading still
    // starts at 1000.
    EXPECT_EQ(file->stepBack().answer, 1);
    EXPECT_EQ(nextVideoNumber(*file, data), 1000);
}

// An unfinished file (its header's end equal to its start) lasts from its first picture to the
// end of its last, whatever its markers say: they neither move its start nor cut it short.
TEST_F(TalusTest, UnfinishedFilesLastToTheirLastPicture)
{
    // The lambda builds a file whose header end equals its start. audioEvery 0 leaves out sound
    // records, so only pictures, GPS and markers remain.
    const auto unfinished = [](int seconds) {
        fx::DataFileOptions options;
        options.seconds = seconds;
        options.unfinished = true;
        options.audioEvery = 0;
        return fx::makeDataFile(options);
    };
    // The lambda returns the indices, in record order, of the marker records.
    const auto markerIndices = [](const fx::DataFile &data) {
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < data.records.size(); ++i) {
            if (data.records[i].stream == fx::kStreamMarker) {
                indices.push_back(i);
            }
        }
        return indices;
    };

    struct Case {
        const char *name;
        fx::DataFile data;
        int durationMs;
        // A marker (by its place among the markers) whose own-offset field is made wrong.
        int wrongOwnOffset = -1;
    };

    std::vector<Case> cases;
    cases.push_back({"whole chain", unfinished(3), 3000});
    {
        fx::DataFile d = unfinished(3);
        // The first record after the header is a marker, so erasing it removes the chain's first
        // marker.
        d.records.erase(d.records.begin()); // no marker after the header
        cases.push_back({"no first marker", d, 3000});
    }
    cases.push_back({"chain broken at the third marker", unfinished(3), 3000, 2});
    {
        fx::DataFile d = unfinished(3);
        // Marker stamps count in seconds. This one lies 1025 s after the previous marker, one more
        // than the 1024 s the format allows.
        d.records[markerIndices(d)[2]].stamp = kStartSeconds + 1 + 1025;
        cases.push_back({"a marker more than 1024 s on", d, 3000});
    }
    {
        fx::DataFile d = unfinished(3);
        d.records[markerIndices(d)[2]].stamp = kStartSeconds + 1 + 1024;
        // The fourth marker gets the same stamp so that the chain does not step back after the
        // third. This keeps the 1024 s gap the only oddity.
        d.records[markerIndices(d)[3]].stamp = kStartSeconds + 1 + 1024;
        cases.push_back({"a marker 1024 s on", d, 3000});
    }
    {
        fx::DataFile d = unfinished(3);
        d.records[markerIndices(d)[2]].stamp = kStartSeconds;
        cases.push_back({"a marker going back", d, 3000});
    }
    {
        fx::DataFile d = unfinished(3);
        for (std::size_t i : markerIndices(d)) {
            d.records[i].stamp = kStartSeconds;
        }
        cases.push_back({"markers that never move on", d, 3000});
    }
    {
        fx::DataFile d = unfinished(3);
        // Changing the second tag byte leaves this record without a marker's tag.
        d.records[markerIndices(d)[1]].tag[1] = 'X';
        cases.push_back({"a marker without its tag", d, 3000});
    }
    {
        // The format lets markers lie up to 1024 s apart: the first may come long after the
        // header's start.
        fx::DataFile d = unfinished(3);
        d.records[markerIndices(d)[0]].stamp = kStartSeconds + 100;
        cases.push_back({"the first marker 100 s on", d, 3000});
    }
    {
        fx::DataFile d = unfinished(3);
        d.records[markerIndices(d)[0]].stamp = kStartSeconds - 1;
        cases.push_back({"the first marker a second before the start", d, 3000});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fx::WrittenLayout layout;
        // The layout records each record's byte offset in the written file, so one field can be
        // changed in place afterwards.
        const std::string path = write(c.data, fx::dataFileName(0), "", &layout);
        if (c.wrongOwnOffset >= 0) {
            std::vector<std::uint8_t> bytes = tsr::test::readFile(path);
            const std::size_t record =
                    markerIndices(c.data)[static_cast<std::size_t>(c.wrongOwnOffset)];
            // This flips the low bit of the byte 24 bytes into the chosen marker record, which
            // this test uses as its own-offset field. The stored value then no longer matches
            // where the record lies.
            bytes[layout.recordOffsets[record] + 24] ^= 1;
            tsr::test::writeFile(path, bytes);
        }
        auto file = plugin.open(path, 0);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        // The begin stays at the header's start, even when the first marker lies 100 s later or
        // one second earlier.
        EXPECT_EQ(std::int64_t{info.llBegin}, kBeginUs);
        EXPECT_EQ(info.nDuration, c.durationMs);
        EXPECT_EQ(static_cast<std::int64_t>(info.llEnd),
                  kBeginUs + std::int64_t{c.durationMs} * 1000);
        // Reading starts after the header whatever the walk read.
        EXPECT_EQ(nextVideoNumber(*file, c.data), 0);
    }
}

TEST_F(TalusTest, HeadersThatDoNotOpen)
{
    // The lambda starts from a one-second file and changes only its header.
    const auto withHeader = [](auto change) {
        fx::DataFile d = smallDataFile(4, 1);
        change(d.header);
        return d;
    };

    const struct {
        const char *name;
        fx::DataFile data;
        bool opens;
    } cases[] = {
            {"version 1.0", withHeader([](fx::Header &h) { h.magic = "DVSMEDIADATAV1.0"; }), true},
            {"8 channels", withHeader([](fx::Header &h) { h.magic = "DVSMEDIADATA0008"; }), true},
            {"16 channels", withHeader([](fx::Header &h) { h.magic = "DVSMEDIADATA0016"; }), false},
            {"lower case", withHeader([](fx::Header &h) { h.magic = "dvsmediadata0004"; }), false},
            {"no valid mark", withHeader([](fx::Header &h) { h.valid = 'r'; }), false},
            {"end before start without markers",
             withHeader([](fx::Header &h) { h.endSeconds = h.startSeconds - 10; }),
             true}, // the markers repair it
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int answer = -1;
        // The plug-in's answer comes back through the last argument: 0 when the file opens, 1 when
        // it does not.
        auto file = plugin.open(write(c.data), 0, {}, 0, &answer);
        EXPECT_EQ(file != nullptr, c.opens);
        EXPECT_EQ(answer, c.opens ? 0 : 1);
    }

    const std::vector<std::uint8_t> header = fx::headerBytes(fx::Header{});
    // Only the first 43 bytes of a default header are written, too few to open.
    tsr::test::writeFile(dir.file("short"), std::span(header.data(), 43));
    tsr::test::writeFile(dir.file("empty"), std::vector<std::uint8_t>{});
    // A named pipe, a directory, an empty file and a path that does not exist must all fail with
    // answer 1, like the cut header.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    for (const char *name : {"short", "empty", "pipe", "folder", "missing"}) {
        SCOPED_TRACE(name);
        int answer = -1;
        EXPECT_FALSE(plugin.open(dir.file(name).string(), 0, {}, 0, &answer));
        EXPECT_EQ(answer, 1);
    }
}

TEST_F(TalusTest, DamagedRecordsArePassedOver16BytesAtATime)
{
    fx::DataFile data = smallDataFile(4, 1);
    // The wanted records are taken from the undamaged file, so the damage added below must not
    // change what channel 0 reads.
    const std::vector<const fx::Record *> wanted = deliveredRecords(data, 0);
    fx::DataFile damaged;
    damaged.header = data.header;
    for (std::size_t i = 0; i < data.records.size(); ++i) {
        damaged.records.push_back(data.records[i]);
        if (i == 3) {
            fx::Record junk; // 16 bytes that are no record header
            junk.tag[0] = 'X';
            junk.tag[1] = 'Y';
            damaged.records.push_back(junk);
        }
        if (i == 10) {
            fx::Record tooLong; // a length the reader cannot hold: header passed over
            tooLong.lengthField = 512000;
            tooLong.payload.assign(32, 0);
            damaged.records.push_back(tooLong);
        }
        if (i == 20) {
            fx::Record other; // another recorder's stream
            other.stream = 0x30;
            other.payload.assign(100, 0x10);
            damaged.records.push_back(other);
        }
    }
    // The reader must skip the junk, the oversized header and the foreign stream, then deliver
    // exactly the wanted records and reach the end.
    auto file = plugin.open(write(damaged), 0);
    ASSERT_TRUE(file);
    for (const fx::Record *record : wanted) {
        const tsr::test::FrameRead r = file->read();
        ASSERT_EQ(r.answer, 0);
        ASSERT_TRUE(r.frame);
        expectDelivered(*r.frame, *record);
    }
    EXPECT_EQ(file->read().answer, 1);

    // A GPS record too short for its fields is damage as well.
    fx::DataFile shortGps;
    fx::Record gps;
    gps.stream = fx::kStreamGps;
    gps.payload = fx::gpsPayload({});
    // The GPS payload is cut to 39 bytes, and it is followed by an intact record from the original
    // file.
    gps.payload.resize(39);
    shortGps.records = {gps, data.records[2]};
    // A different file name keeps this file apart from the damaged one written above.
    auto second = plugin.open(write(shortGps, fx::dataFileName(1)), 0);
    ASSERT_TRUE(second);
    // The first record read is the intact one, which shows the short GPS record was passed over
    // and produced no frame of its own.
    const tsr::test::FrameRead r = second->read();
    ASSERT_TRUE(r.frame);
    expectDelivered(*r.frame, data.records[2]);
}

} // namespace
