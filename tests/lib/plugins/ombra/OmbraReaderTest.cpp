// Reading the recorders' AVI files through the plug-in's exports: frames and their times, sound,
// side data, seeks and key-frame steps, file information and the sound description.

#include "H264Decoder.h"
#include "OmbraRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "file_io.h"
#include "ombra_test_support.h"
#include "plugin_test_helpers.h"
#include "run_tool.h"
#include "side_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ombra_test;
using namespace tsr::test;
using namespace tsr::test::ombra;

namespace {

// Tests that write AVI recordings into a temporary directory, open them through the plug-in
// harness and check what the reader's exports hand back. The fixture writes a Recording under a
// recorder-style name and opens it. After every test it expects the harness to have logged no
// problems. Most tests generate media with makeMediaRecording and read it back with plain reads,
// side-data-only reads, seeks or key-frame steps. They compare kinds, payloads and microsecond
// stamps with the generated units, sound and side-data lists; frameTime gives the expected picture
// stamp by spreading the header's start-to-stop range evenly over the units. Some tests also hand
// the written bytes to ffprobe to check that the streams hold what a player expects.
constexpr std::int64_t kMicros = 1'000'000;

// Every test gets a fresh directory and a freshly loaded plug-in; SetUp stops the test at once if
// the built plug-in could not be loaded.
class OmbraReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_plugin.ok()) << m_plugin.error(); }

    // The streamed message is evaluated only when the expectation fails, so element 0 is read only
    // when the problem list is non-empty.
    void TearDown() override { EXPECT_TRUE(m_plugin.problems().empty()) << m_plugin.problems()[0]; }

    // The default name is a recorder-style name for channel 3 at 2015-01-09 10:49:29; tests whose
    // results depend on the frame rate carried in the name pass their own.
    std::string write(const Recording &recording,
                      const std::string &name = recordingName(3, "20150109", "104929"))
    {
        const std::string path = m_dir.file(name).string();
        writeRecording(path, recording);
        return path;
    }

    // The answer pointer receives the plug-in's answer code; a null result means the reader
    // refused the file, as with a missing file or one without the .avi extension.
    std::unique_ptr<PluginFile> open(const std::string &path, int *answer = nullptr)
    {
        return m_plugin.open(path, 0, {}, 0, answer);
    }

    // Declared before the harness, so the directory is created before the plug-in and removed only
    // after it has been destroyed.
    TempDir m_dir;
    PluginHarness m_plugin{builtPlugin()};
};

// Expected stamp of the unit at a position: the header's whole-second range split evenly over all
// units, multiplying before dividing so the truncation comes last. With a 4 s range and 100 units,
// position 25 gives begin + 4,000,000 * 25 / 100 = begin + 1,000,000. With 9 s over 237 units,
// position 100 gives begin + 900,000,000 / 237 = begin + 3,797,468. The units list must not be
// empty.
std::int64_t frameTime(const MediaRecording &m, std::size_t position)
{
    // Seconds since the epoch times a million reach about 1.4e15, so they are widened to 64 bits
    // before the multiplication.
    const std::int64_t begin = std::int64_t{m.recording.header.startSeconds} * kMicros;
    const std::int64_t end = std::int64_t{m.recording.header.stopSeconds} * kMicros;
    return begin + (end - begin) * static_cast<std::int64_t>(position) /
                           static_cast<std::int64_t>(m.units.size());
}

} // namespace

TEST_F(OmbraReader, FramesComeInFileOrderWithKindsAndInterpolatedTimes)
{
    const MediaRecording m = makeMediaRecording();
    auto file = open(write(m.recording));
    ASSERT_NE(file, nullptr);
    // readAll reads until the reader stops answering with a frame; the loop then checks every
    // frame against the generated lists in the order they came.
    const std::vector<CopiedFrame> frames = file->readAll();

    std::size_t video = 0;
    std::size_t audio = 0;
    std::size_t side = 0;
    std::int64_t lastVideoTime = 0;
    for (const CopiedFrame &f : frames) {
        switch (f.kind) {
        case QUILLON_FRAME_KEY:
        case QUILLON_FRAME_VIDEO: {
            ASSERT_LT(video, m.units.size());
            SCOPED_TRACE("video frame " + std::to_string(video));
            // A key unit must come out as a key frame and any other unit as a plain video frame,
            // so the kind cannot simply be taken from the file.
            EXPECT_EQ(f.kind, m.units[video].key ? QUILLON_FRAME_KEY : QUILLON_FRAME_VIDEO);
            EXPECT_EQ(f.stampUs, frameTime(m, video));
            EXPECT_EQ(f.payload, m.units[video].bytes);
            lastVideoTime = f.stampUs;
            ++video;
            break;
        }
        case QUILLON_FRAME_AUDIO:
            // Stream 2 belongs to another channel and never comes out.
            ASSERT_LT(audio, m.audio.size());
            EXPECT_EQ(f.payload, m.audio[audio]);
            // Both length fields of a sound frame are expected to equal the length of the payload
            // actually handed out.
            EXPECT_EQ(f.auxLength, static_cast<int>(f.payload.size()));
            EXPECT_EQ(f.auxLength2, static_cast<int>(f.payload.size()));
            // Sound carries no time of its own here: it takes the stamp of the picture read last,
            // and would get 0 before the first picture.
            EXPECT_EQ(f.stampUs, lastVideoTime);
            ++audio;
            break;
        case QUILLON_FRAME_SIDEDATA:
            ASSERT_LT(side, m.sideAfterFrame.size());
            // A side-data record gets the interpolated time of the picture it follows in the file.
            EXPECT_EQ(f.stampUs, frameTime(m, static_cast<std::size_t>(m.sideAfterFrame[side])));
            ++side;
            break;
        default:
            ADD_FAILURE() << "kind " << f.kind;
        }
    }
    EXPECT_EQ(video, m.units.size());
    EXPECT_EQ(audio, m.audio.size());
    EXPECT_EQ(side, m.sideData.size());
    // One read past the last frame must answer 1 and not fail.
    EXPECT_EQ(file->read().answer, 1) << "end of file";
}

TEST_F(OmbraReader, VideoPayloadsDecodeToTheGeneratedPictures)
{
    MediaOptions options;
    // 60 pictures with a key frame every 12 give five groups, so the decoder has to cross several
    // key frames.
    options.frames = 60;
    options.gop = 12;
    const MediaRecording m = makeMediaRecording(options);
    auto file = open(write(m.recording));
    ASSERT_NE(file, nullptr);
    std::vector<std::uint8_t> stream;
    std::vector<H264AccessUnit> units;
    for (const CopiedFrame &f : file->readAll()) {
        if (f.kind == QUILLON_FRAME_KEY || f.kind == QUILLON_FRAME_VIDEO) {
            // Payloads are joined in reading order, so ffprobe can count them only if the reader
            // handed out every picture whole and in order.
            stream.insert(stream.end(), f.payload.begin(), f.payload.end());
            units.push_back({f.payload, f.kind == QUILLON_FRAME_KEY, 0, 0});
        }
    }
    const auto elementary = m_dir.file("video.h264");
    writeFile(elementary, stream);
    // Counts decoded frames of the first video stream; "csv=p=0" prints just the number, which
    // stoi then reads.
    const ToolResult probe = runTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                      "v:0", "-show_entries", "stream=nb_read_frames", "-of",
                                      "csv=p=0", elementary.string()});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(std::stoi(probe.outText()), options.frames);

    const std::vector<DecodedPicture> pictures = decodeH264(units);
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(options.frames));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // Each decoded picture's number must equal its place in the output, which shows that none
        // was dropped, repeated or reordered.
        EXPECT_EQ(pictures[i].frameNumber(), static_cast<int>(i));
    }
}

TEST_F(OmbraReader, SideDataCarriesTheFixAndTheAccelerationSamples)
{
    const MediaRecording m = makeMediaRecording();
    auto file = open(write(m.recording));
    ASSERT_NE(file, nullptr);
    std::vector<CopiedFrame> side;
    for (CopiedFrame &f : file->readAll()) {
        if (f.kind == QUILLON_FRAME_SIDEDATA) {
            side.push_back(std::move(f));
        }
    }
    ASSERT_EQ(side.size(), 2u); // frames 0 and 25: the 416-byte and the 417-byte record

    // 416 bytes: the fix alone.
    ASSERT_EQ(side[0].payload.size(), 48u);
    // The 48 bytes are consistent with a 4-byte flags header and a 44-byte fix.
    const tsr::SideDataView fix = parseSide(side[0]);
    EXPECT_EQ(fix.flags, QUILLON_SIDE_GPS);
    EXPECT_EQ(fix.secondWord, 0);
    EXPECT_EQ(fix.gps.nValid, 1);
    EXPECT_EQ(fix.gps.nSpeedUnit, 1);
    EXPECT_EQ(fix.gps.wCourse, 271);
    EXPECT_EQ(fix.gps.wSpeed, 1944); // 10.5 knots x 1.851949 x 100, truncated
    // "2231.5" in the sentence is 22 degrees and 31.5 minutes: 22 + 31.5 / 60 = 22.525.
    EXPECT_NEAR(fix.gps.dLatitude, 22.525, 1e-9);
    // 114 degrees 15.25 minutes west: 114 + 15.25 / 60 = 114.25417 degrees, negative because it is
    // west of Greenwich.
    EXPECT_NEAR(fix.gps.dLongitude, -(114.0 + 15.25 / 60.0), 1e-9);

    // 417 bytes: the fix and ten samples of scale 1024.
    ASSERT_EQ(side[1].payload.size(), 4u + 44u + 240u);
    const tsr::SideDataView full = parseSide(side[1]);
    EXPECT_EQ(full.flags, QUILLON_SIDE_GPS | QUILLON_SIDE_SENSOR);
    ASSERT_EQ(full.sensorCount, 10u);
    const std::vector<Acceleration> samples = testSamples();
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(full.sensors[i].nX, samples[i].x);
        EXPECT_EQ(full.sensors[i].nY, samples[i].y);
        EXPECT_EQ(full.sensors[i].nZ, samples[i].z);
        EXPECT_EQ(full.sensors[i].nScale, 1024);
    }
}

TEST_F(OmbraReader, SideDataRecordsOfEachKind)
{
    // Each case inserts one record after the key frame and states what the reader should hand out
    // for it.
    struct Case {
        const char *name;
        std::vector<std::uint8_t> payload;
        std::size_t length; // of the record handed out; 0 = empty
        std::uint16_t flags;
    };

    GprmcFix noFix = testFix();
    noFix.valid = false;
    const std::string sentence = gprmcSentence(testFix());
    // A record without a valid fix keeps only the 4-byte header with no flags, or 4 + 240 bytes
    // with its samples. A bare sentence without a terminator still yields the 48-byte fix. A wrong
    // sentence type, too few fields, a single byte or an overlong field yield nothing.
    const Case cases[] = {
            {"no fix, short", sideDataPayload(gprmcSentence(noFix), {}, 416), 4, 0},
            {"no fix, samples", sideRecordNoFix417(), 4 + 240, QUILLON_SIDE_SENSOR},
            {"not a sentence", sideDataPayload("$GPGGA,1,2,3,4,5,6,7,8,9,10,11,12", {}, 432), 0, 0},
            {"too few fields", sideDataPayload("$GPRMC,104929,A,2231.5,N,11415.25,E,0,0", {}, 100),
             0, 0},
            {"one byte", {'$'}, 0, 0},
            {"no terminator", std::vector<std::uint8_t>(sentence.begin(), sentence.end()), 48,
             QUILLON_SIDE_GPS},
            {"overlong field",
             sideDataPayload("$GPRMC,104929,A,2231.500000000000000,N,11415.25,E,1,"
                             "2,090115,,*00",
                             {}, 120),
             0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recording r = smallRecording(1420800569);
        // Inserted at position 1 so the record sits straight after the key frame and is the second
        // thing read.
        r.chunks.insert(r.chunks.begin() + 1, sideDataChunk(c.payload));
        auto file = open(write(r));
        ASSERT_NE(file, nullptr);
        file->read(); // the key frame
        const FrameRead read = file->read();
        // A record the reader drops still answers 0 with no frame, so the caller keeps reading
        // instead of treating it as the end.
        ASSERT_EQ(read.answer, 0);
        if (c.length == 0) {
            EXPECT_FALSE(read.frame.has_value());
            continue;
        }
        ASSERT_TRUE(read.frame.has_value());
        EXPECT_EQ(read.frame->kind, QUILLON_FRAME_SIDEDATA);
        EXPECT_EQ(read.frame->payload.size(), c.length);
        EXPECT_EQ(parseSide(*read.frame).flags, c.flags);
    }
}

// Positions in every quadrant: the hemisphere fields give the signs ("N" and "E" alone count
// as north and east), and longitudes reach 180 degrees.
TEST_F(OmbraReader, SideDataPositionsInEveryQuadrantKeepTheirSigns)
{
    struct Place {
        const char *name;
        std::string sentence;
        double latitude, longitude; // as delivered
    };

    // Builds a sentence from a default fix with only the position changed, so every place differs
    // from the others only in its signs and magnitudes.
    const auto sentence = [](double latitude, double longitude) {
        GprmcFix fix;
        fix.latitude = latitude;
        fix.longitude = longitude;
        return gprmcSentence(fix);
    };
    const Place places[] = {
            {"north east", sentence(35.5, 139.75), 35.5, 139.75},
            {"south east", sentence(-33.875, 151.25), -33.875, 151.25},
            {"north west", sentence(21.5, -157.875), 21.5, -157.875},
            {"south west", sentence(-34.6, -58.37), -34.6, -58.37},
            {"180 east", sentence(-0.5, 180.0), -0.5, 180.0},
            {"180 west", sentence(0.5, -180.0), 0.5, -180.0},
            {"letters other than N and E count as south and west",
             "$GPRMC,104929,A,1000.0000,n,14000.0000,e,0.0,0,090115,,*00", -10.0, -140.0},
    };
    Recording r = smallRecording(1420800569);
    for (const Place &p : places) {
        // Each record goes in before the last chunk, so the records stay in the order of the table
        // and are read back in that order.
        r.chunks.insert(r.chunks.end() - 1, sideDataChunk(sideDataPayload(p.sentence, {}, 416)));
    }
    auto file = open(write(r));
    ASSERT_NE(file, nullptr);
    std::vector<CopiedFrame> side;
    for (CopiedFrame &f : file->readAll()) {
        if (f.kind == QUILLON_FRAME_SIDEDATA) {
            side.push_back(std::move(f));
        }
    }
    // Every record must yield a frame, including those at exactly 180 degrees east and west.
    ASSERT_EQ(side.size(), std::size(places));
    for (std::size_t i = 0; i < side.size(); ++i) {
        SCOPED_TRACE(places[i].name);
        const tsr::SideDataView view = parseSide(side[i]);
        EXPECT_EQ(view.gps.nValid, 1);
        EXPECT_NEAR(view.gps.dLatitude, places[i].latitude, 1e-9);
        EXPECT_NEAR(view.gps.dLongitude, places[i].longitude, 1e-9);
    }
}

TEST_F(OmbraReader, SideDataOnlyWalksTheSideDataIndex)
{
    MediaOptions options;
    options.sideEvery = 10; // after frames 0, 10, 20, 30, 40
    const MediaRecording m = makeMediaRecording(options);
    auto file = open(write(m.recording));
    ASSERT_NE(file, nullptr);
    std::size_t count = 0;
    for (;;) {
        // Reads only side-data records, walking the index and not the frame position.
        const FrameRead r = file->read(QUILLON_REQ_SIDEDATA_ONLY);
        if (r.answer != 0) {
            break;
        }
        ASSERT_LT(count, m.sideData.size());
        SCOPED_TRACE("record " + std::to_string(count));
        ASSERT_TRUE(r.frame.has_value());
        // In this mode the record comes back as a frame, and the separate side field stays empty.
        EXPECT_FALSE(r.side.has_value());
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_SIDEDATA);
        // Timed by the video entries before it in the index: the frame after the one it follows.
        EXPECT_EQ(r.frame->stampUs,
                  frameTime(m, static_cast<std::size_t>(m.sideAfterFrame[count]) + 1));
        // The generator cycles three record kinds: fix alone (48), fix and samples (288), samples
        // without fix (244); record 4, for example, has 4 % 3 = 1 and so 288 bytes.
        const std::size_t expectedLength = count % 3 == 0 ? 48 : (count % 3 == 1 ? 288 : 244);
        EXPECT_EQ(r.frame->payload.size(), expectedLength);
        ++count;
    }
    EXPECT_EQ(count, m.sideData.size());
    // The frame position is the reader's own: a normal read goes on with frames.
    EXPECT_EQ(file->seekBegin(), 0);
    const FrameRead first = file->read();
    ASSERT_TRUE(first.frame.has_value());
    EXPECT_EQ(first.frame->kind, QUILLON_FRAME_KEY);
}

TEST_F(OmbraReader, SeeksLandOnTheLastKeyFrameAtOrBeforeTheAskedSecond)
{
    MediaOptions options;
    options.frames = 100;
    options.gop = 15;
    options.durationSeconds = 4; // 25 frames a second
    const MediaRecording m = makeMediaRecording(options);
    auto file = open(write(m.recording));
    ASSERT_NE(file, nullptr);
    const std::int64_t begin = std::int64_t{options.startSeconds} * kMicros;

    struct Case {
        std::int64_t askedUs;
        int answer;
        std::size_t frame; // the key frame read next
    };

    // With a key frame every 15 pictures at 25 a second, key frames are 0, 15, 30, ... 90, and
    // second k falls on picture 25k. A seek lands on the largest key frame not after 25k, and a
    // time outside the range answers 1.
    const Case cases[] = {
            {begin, 0, 0},
            {begin + 1 * kMicros, 0, 15}, // frame 25 is not a key frame; 15 is the one before
            {begin + 2 * kMicros, 0, 45}, // 50 is not; 45 is
            {begin + 3 * kMicros, 0, 75},
            {begin + 4 * kMicros, 0, 90}, // the stop second: the last key frame
            {begin - 1 * kMicros, 1, 0},  // before the recording
            {begin + 5 * kMicros, 1, 0},  // after it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.askedUs - begin) + " us");
        ASSERT_EQ(file->seekIFrame(c.askedUs), c.answer);
        if (c.answer != 0) {
            continue;
        }
        const FrameRead r = file->read();
        ASSERT_TRUE(r.frame.has_value());
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
        EXPECT_EQ(r.frame->payload, m.units[c.frame].bytes);
        EXPECT_EQ(r.frame->stampUs, frameTime(m, c.frame));
        // The picture a seek lands on is never later than the time asked for.
        EXPECT_LE(r.frame->stampUs, c.askedUs);
    }
}

TEST_F(OmbraReader, StepsWalkTheKeyFramesBothWays)
{
    const MediaRecording m = makeMediaRecording(); // key frames 0, 10, 20, 30, 40
    auto file = open(write(m.recording));
    ASSERT_NE(file, nullptr);
    const std::vector<std::size_t> keys = {0, 10, 20, 30, 40};
    for (std::size_t key : keys) {
        // From a freshly opened file the first forward step shows key frame 0, not the one after
        // it.
        const FrameRead r = file->stepForward();
        ASSERT_EQ(r.answer, 0) << key;
        ASSERT_TRUE(r.frame.has_value());
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_KEY);
        EXPECT_EQ(r.frame->payload, m.units[key].bytes);
        EXPECT_EQ(r.frame->stampUs, frameTime(m, key));
    }
    // After key frame 40 there is none left, so the step answers 1.
    EXPECT_EQ(file->stepForward().answer, 1) << "no key frame after the last";
    // Starts one short of the last, because the reader already stands on key frame 40, and steps
    // back through 30, 20, 10 and 0.
    for (auto it = keys.rbegin() + 1; it != keys.rend(); ++it) {
        const FrameRead r = file->stepBack();
        ASSERT_EQ(r.answer, 0) << *it;
        ASSERT_TRUE(r.frame.has_value());
        EXPECT_EQ(r.frame->payload, m.units[*it].bytes);
        EXPECT_EQ(r.frame->stampUs, frameTime(m, *it));
    }
    EXPECT_EQ(file->stepBack().answer, 1) << "nothing before the first key frame";
    // Reading goes on after the key frame a step showed (past the side data that follows it).
    FrameRead next = file->read();
    while (next.answer == 0 && next.frame && next.frame->kind == QUILLON_FRAME_SIDEDATA) {
        next = file->read();
    }
    ASSERT_TRUE(next.frame.has_value());
    EXPECT_EQ(next.frame->kind, QUILLON_FRAME_VIDEO);
    // After stepping back to key frame 0, reading goes on with unit 1, the picture after it.
    EXPECT_EQ(next.frame->payload, m.units[1].bytes);
}

TEST_F(OmbraReader, FileInformationFromTheRecorderHeaderAndTheName)
{
    struct Case {
        const char *name;
        std::string fileName;
        std::uint8_t videoStandard;
        int frameRate;
    };

    // A name rate of 12 is used as it stands, while 6 and 5 give way to the header's video
    // standard: 25 for standard 1, 30 for standard 0. An unknown standard also gives 30, and a
    // name without a rate in it follows the standard.
    const Case cases[] = {
            {"rate from the name", recordingName(3, "20150109", "104929", 0, 12), 1, 12},
            {"low name rate, PAL", recordingName(3, "20150109", "104929", 0, 6), 1, 25},
            {"low name rate, NTSC", recordingName(3, "20150109", "104929", 0, 5), 0, 30},
            {"unknown standard", recordingName(3, "20150109", "104929", 0, 0), 2, 30},
            {"no recorder name, PAL", "clip.avi", 1, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 95 s of pictures at the rate the file is read with: the header's stop is believed.
        Recording r = smallRecording(calendarSeconds(2015, 1, 9, 10, 49, 29), 95,
                                     95 * c.frameRate);
        r.header.channel = 5;
        r.header.alarm = 1;
        r.header.videoStandard = c.videoStandard;
        auto file = open(write(r, c.fileName));
        ASSERT_NE(file, nullptr);
        QUILLON_FILEINFO info{};
        ASSERT_EQ(file->fileInfo(&info), 0);
        EXPECT_EQ(info.stStart.wYear, 2015);
        EXPECT_EQ(info.stStart.wMonth, 1);
        EXPECT_EQ(info.stStart.wDay, 9);
        EXPECT_EQ(info.stStart.wHour, 10);
        EXPECT_EQ(info.stStart.wMinute, 49);
        EXPECT_EQ(info.stStart.wSecond, 29);
        // 95 s reported in milliseconds.
        EXPECT_EQ(info.nDuration, 95000);
        EXPECT_EQ(info.nChannel, 5);
        EXPECT_EQ(info.nAlarm, 1);
        // The 64-bit fields sit on 4-byte boundaries: copy them before comparing.
        const std::int64_t begin = info.llBegin;
        const std::int64_t end = info.llEnd;
        EXPECT_EQ(begin, std::int64_t{r.header.startSeconds} * kMicros);
        EXPECT_EQ(end, std::int64_t{r.header.stopSeconds} * kMicros);
        EXPECT_EQ(info.nFrameRate, c.frameRate);
        QUILLON_TERMINALINFO terminal{};
        // These recordings carry no terminal or input names, so both calls answer 1 and leave the
        // structures as they were.
        EXPECT_EQ(file->terminalInfo(&terminal), 1);
        QUILLON_IONAME names{};
        EXPECT_EQ(file->ioName(&names), 1);
    }
}

TEST_F(OmbraReader, WaveFormatForEachKindOfRecording)
{
    struct Expected {
        WORD tag, channels;
        DWORD rate, avg;
        WORD align, bits;
        int frameBytes, type, subType;
    };

    struct Case {
        const char *name;
        Recording recording;
        Expected wave;
    };

    std::vector<Case> cases;
    {
        // Recorders writing G.711 open the stream with a sequence parameter set.
        MediaOptions o;
        o.frames = 10;
        cases.push_back({"parameter set first",
                         makeMediaRecording(o).recording,
                         {1, 1, 8000, 16000, 2, 16, 2000, 5, 3}});
        // Recorders writing AAC put an access unit delimiter before it.
        o.accessUnitDelimiters = true;
        cases.push_back({"delimiter first",
                         makeMediaRecording(o).recording,
                         {1, 2, 44100, 176400, 4, 16, 8192, 4, 2}});
    }
    {
        // Converted files describe their sound in the first stream header.
        Recording r = smallRecording(1420800569);
        r.layout = HeaderLayout::Converted;
        r.header = convertedHeader(25, 1420800569, 1420800569 + 4);
        AudioStream a;
        a.formatTag = 0x11;
        a.channels = 2;
        a.sampleRate = 22050;
        a.bitsPerSample = 4;
        a.audioType = 7;
        a.audioSubType = 9;
        a.frameBytes = 505;
        r.audio = a;
        // 4-bit stereo at 22050 Hz: 22050 * 2 * 4 / 8 = 22050 bytes a second and a block of 2 * 4
        // / 8 = 1 byte.
        cases.push_back({"converted file", r, {0x11, 2, 22050, 22050, 1, 4, 505, 7, 9}});
    }
    {
        // The first frame does not fit the frame buffer: the reader's own defaults stay.
        Recording r = smallRecording(1420800569);
        // 512001 bytes is more than the reader's frame buffer holds, so format detection cannot
        // read the first frame.
        r.chunks[0].payload.resize(512001, 0x22);
        // The same format as the parameter-set case but 4096 frame bytes, the reader's own
        // default.
        cases.push_back({"first frame unreadable", r, {1, 1, 8000, 16000, 2, 16, 4096, 5, 3}});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto file = open(write(c.recording));
        ASSERT_NE(file, nullptr);
        WaveDescription wave;
        ASSERT_EQ(file->waveFormat(&wave), 0);
        EXPECT_EQ(wave.format.wFormatTag, c.wave.tag);
        EXPECT_EQ(wave.format.nChannels, c.wave.channels);
        EXPECT_EQ(wave.format.nSamplesPerSec, c.wave.rate);
        EXPECT_EQ(wave.format.nAvgBytesPerSec, c.wave.avg);
        EXPECT_EQ(wave.format.nBlockAlign, c.wave.align);
        EXPECT_EQ(wave.format.wBitsPerSample, c.wave.bits);
        // No extra format bytes follow the structure in any case.
        EXPECT_EQ(wave.format.cbSize, 0);
        EXPECT_EQ(wave.frameBytes, c.wave.frameBytes);
        EXPECT_EQ(wave.audioType, c.wave.type);
        EXPECT_EQ(wave.audioSubType, c.wave.subType);
        // The detection read does not move the start: the first frame comes first.
        const FrameRead first = file->read();
        // The oversized first frame is read neither by detection nor by the first read; every
        // other case must hand out its first chunk unchanged.
        if (std::string(c.name) != "first frame unreadable") {
            ASSERT_TRUE(first.frame.has_value());
            EXPECT_EQ(first.frame->payload, c.recording.chunks[0].payload);
        } else {
            EXPECT_EQ(first.answer, 1) << "a frame larger than the frame buffer ends the reading";
        }
    }
}

TEST_F(OmbraReader, HeaderAndIndexRules)
{
    const std::int32_t start = 1420800569;

    struct Case {
        const char *name;
        Recording recording;
        int answer;
        std::int32_t durationMs;
    };

    std::vector<Case> cases;
    {
        Recording r = smallRecording(start);
        r.header.stopSeconds = start;
        // A stop that cannot be believed: the pictures at their frame rate tell the length.
        cases.push_back({"start equals stop", r, 0, 266});
    }
    {
        Recording r = smallRecording(start);
        r.avihSize = 40; // main fields but no recorder header
        // The open answers 1 and gives no reader, so the duration of 0 is never checked.
        cases.push_back({"avih without recorder header", r, 1, 0});
    }
    {
        Recording r = smallRecording(start, 4, 300);
        // 300 / 30 = 10 s, reported as 10000 ms.
        r.avihSize = 0; // 300 frames at the recorders' 30 a second
        cases.push_back({"no avih", r, 0, 10000});
    }
    {
        Recording r = smallRecording(start);
        r.avihSize = 56; // no extension: still a recording
        // Its 8 pictures at the name's 30 a second, not the header's 4 s they disagree with.
        cases.push_back({"avih of 56 bytes", r, 0, 266});
    }
    {
        Recording r = smallRecording(start);
        r.writeIndex = false;
        // Read by walking its data list: 8 pictures at the recorders' 30 a second.
        cases.push_back({"no index", r, 0, 266});
    }
    {
        Recording r = smallRecording(start);
        for (Chunk &c : r.chunks) {
            // Renaming every chunk leaves none with the id of stream 0's pictures.
            c.id = "01dc";
        }
        // The data list is walked and holds no picture of the recording's own stream.
        cases.push_back({"no video entries", r, 0, 0});
    }
    {
        Recording r = smallRecording(start);
        // An offset near 4 GiB points far past the end of the small file.
        r.chunks[3].indexOffset = 0xFFFFFF00u;
        // The entry is passed over; the frames are read by their chunks.
        cases.push_back({"entry beyond the file", r, 0, 266});
    }
    {
        Recording r = smallRecording(start);
        r.chunks[3].indexSize = 0x7FFFFFFFu;
        cases.push_back({"entry size beyond the file", r, 0, 266});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int answer = -1;
        auto file = open(write(c.recording), &answer);
        EXPECT_EQ(answer, c.answer);
        if (file) {
            QUILLON_FILEINFO info{};
            file->fileInfo(&info);
            EXPECT_EQ(info.nDuration, c.durationMs);
            // Every opened recording must yield exactly one frame per written chunk, however its
            // index is damaged.
            EXPECT_EQ(file->readAll().size(), c.recording.chunks.size());
        }
    }
    int answer = -1;
    // A missing file gives no reader and answer 1.
    EXPECT_EQ(open(m_dir.file("missing.avi").string(), &answer), nullptr);
    EXPECT_EQ(answer, 1);
    // A recorder-style name with a .txt extension holds a valid recording but is still refused.
    const std::string notAvi = m_dir.file("3_20150109-104929_1030h.txt").string();
    writeRecording(notAvi, smallRecording(start));
    EXPECT_EQ(open(notAvi, &answer), nullptr);
    EXPECT_EQ(answer, 1) << "only .avi files get a reader";
}

TEST_F(OmbraReader, ConvertedFilesHaveTheConversionsLayoutAndRead)
{
    MediaOptions options;
    options.frames = 25;
    // No generated side data, so the one record appended below is the only one.
    options.sideEvery = 0;
    MediaRecording m = makeMediaRecording(options);
    Recording &r = m.recording;
    r.layout = HeaderLayout::Converted;
    r.header = convertedHeader(25, options.startSeconds, options.startSeconds + 1);
    r.audio = AudioStream{};
    r.chunks.push_back(sideDataChunk(sideRecord417())); // the conversion writes 432-byte records
    // Padded to 432 bytes, the length the conversion writes.
    r.chunks.back().payload.resize(432);
    // Builds the bytes in memory along with the offsets of the lists and chunks, so the layout can
    // be checked before the file is written.
    const WrittenRecording written = buildRecording(r);
    const std::vector<std::uint8_t> &b = written.bytes;
    // Reads the four-character code at a byte offset of the built file.
    const auto text = [&](std::size_t at) {
        return std::string(b.begin() + at, b.begin() + at + 4);
    };
    // With one audio track the header list ends at 312, "INFO" fills 312 to 395, "JUNK" runs to
    // 2035 and the data list starts at 2036.
    EXPECT_EQ(text(312), "LIST");
    EXPECT_EQ(text(320), "INFO");
    EXPECT_EQ(text(396), "JUNK");
    EXPECT_EQ(text(2036), "LIST");
    EXPECT_EQ(text(2044), "movi");
    // The data list's "LIST", size and "movi" take 12 bytes: 2036 + 12 = 2048.
    EXPECT_EQ(written.layout.firstChunk, 2048u);
    EXPECT_EQ(text(224), "strh");
    EXPECT_EQ(text(288), "strf");
    // Starts at 1 and checks that every later chunk begins at an even offset, which holds only if
    // each chunk before it was padded.
    for (std::size_t i = 1; i < written.layout.chunkOffsets.size(); ++i) {
        EXPECT_EQ(written.layout.chunkOffsets[i] % 2, 0u) << "chunks are padded to even lengths";
    }

    const auto path = m_dir.file("converted.avi");
    writeFile(path, b);
    const ToolResult probe = runTool({"ffprobe", "-v", "error", "-count_packets", "-select_streams",
                                      "v:0", "-show_entries", "stream=codec_name,nb_read_packets",
                                      "-of", "csv=p=0", path.string()});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    // A player of plain AVI files takes the "00tx" record for a packet of stream 0 as well.
    EXPECT_EQ(probe.outText().substr(0, probe.outText().find_last_not_of("\r\n") + 1), "h264,26");

    auto file = open(path.string());
    ASSERT_NE(file, nullptr);
    std::size_t video = 0;
    std::size_t audio = 0;
    std::size_t side = 0;
    for (const CopiedFrame &f : file->readAll()) {
        // Each comparison adds 1 when true and 0 when false.
        video += f.kind == QUILLON_FRAME_KEY || f.kind == QUILLON_FRAME_VIDEO;
        audio += f.kind == QUILLON_FRAME_AUDIO;
        side += f.kind == QUILLON_FRAME_SIDEDATA;
    }
    EXPECT_EQ(video, 25u);
    EXPECT_EQ(audio, m.audio.size());
    EXPECT_EQ(side, 1u);
}

// The program's converted files keep their range in whole seconds: 237 pictures at 25 a second
// over a range of 9 seconds. Their pictures, and the side data after them, take the times of the
// declared rate, in the older layout ("00tx" records that no stream declares) and in the one with
// a side-data stream ("02tx", or "01tx" without sound) alike; a recorder's own file spreads its
// pictures over its range as before. A converted file of MPEG-4 pictures is not opened.
TEST_F(OmbraReader, ConvertedFilesShowTheirPicturesAtTheirOwnTimes)
{
    struct Case {
        const char *name;
        HeaderLayout layout;
        bool sideDataStream;
        bool sound;
        const char *codec;
        bool opens;
        bool ownTimes;
    };

    // MPEG-4 ("xvid") converted files must be refused in both layouts. A recorder's own file keeps
    // the range-spread times even with the same pictures and name.
    const Case cases[] = {
            {"converted, older layout", HeaderLayout::Converted, false, true, "h264", true, true},
            {"converted, side-data stream", HeaderLayout::Converted, true, true, "h264", true,
             true},
            {"converted without sound", HeaderLayout::Converted, true, false, "h264", true, true},
            {"re-encoded, older layout", HeaderLayout::Converted, false, true, "xvid", false,
             false},
            {"re-encoded, side-data stream", HeaderLayout::Converted, true, true, "xvid", false,
             false},
            {"a recorder's own file", HeaderLayout::Recorder, false, true, "h264", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MediaOptions options;
        options.frames = 237;
        options.gop = 25;
        options.sideEvery = 25;
        // Without sound no audio chunks are generated, so the side-data stream can take number 01.
        options.audioEvery = c.sound ? 5 : 0;
        options.durationSeconds = 9;
        MediaRecording m = makeMediaRecording(options);
        Recording &r = m.recording;
        r.layout = c.layout;
        r.codec = c.codec;
        r.sideDataStream = c.sideDataStream;
        if (c.layout == HeaderLayout::Converted) {
            // A range of exactly 9 s in whole seconds, shorter than the 9.48 s the pictures last
            // at 25 a second.
            r.header = convertedHeader(25, options.startSeconds, options.startSeconds + 9);
            if (c.sound) {
                r.audio = AudioStream{};
            }
            r.soundStream = c.sound;
            // Older layout: "00tx"; with a side-data stream: "02tx" behind the sound stream, or
            // "01tx" when there is no sound.
            const char *id = !c.sideDataStream ? "00tx" : c.sound ? "02tx" : "01tx";
            for (Chunk &chunk : r.chunks) {
                // Only side-data chunks end in "tx"; their payloads are padded to the 432 bytes
                // the conversion writes.
                if (chunk.id.substr(2) == "tx") {
                    chunk.id = id;
                    chunk.payload.resize(432);
                }
            }
        }
        int answer = -1;
        // Named with the rate its pictures run at, as the recorders and the conversion do.
        auto file = open(write(r, recordingName(3, "20150109", "104929", 0, 25)), &answer);
        if (!c.opens) {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(answer, 1);
            continue;
        }
        ASSERT_NE(file, nullptr);
        QUILLON_FILEINFO info{};
        ASSERT_EQ(file->fileInfo(&info), 0);
        const std::int64_t begin = std::int64_t{options.startSeconds} * kMicros;
        // At 25 a second each picture lasts 40000 us, so 237 pictures span 9,480,000 us; a
        // recorder's file spans its 9 s range.
        const std::int64_t span = c.ownTimes ? 237 * 40000 : 9 * kMicros;
        EXPECT_EQ(info.llEnd - info.llBegin, span);
        // 9480 ms for converted files, 9000 ms for the recorder's file.
        EXPECT_EQ(info.nDuration, span / 1000);

        std::size_t video = 0;
        std::vector<std::int64_t> sideTimes;
        for (const CopiedFrame &f : file->readAll()) {
            if (f.kind == QUILLON_FRAME_KEY || f.kind == QUILLON_FRAME_VIDEO) {
                // With the converted span this is exactly picture * 40000, since 9,480,000 / 237 =
                // 40000. For the recorder's file picture 100 lands at 900,000,000 / 237 =
                // 3,797,468 us.
                EXPECT_EQ(f.stampUs, begin + span * static_cast<std::int64_t>(video) / 237)
                        << "picture " << video;
                ++video;
            } else if (f.kind == QUILLON_FRAME_SIDEDATA) {
                sideTimes.push_back(f.stampUs);
            }
        }
        EXPECT_EQ(video, 237u);
        ASSERT_EQ(sideTimes.size(), m.sideData.size());
        for (std::size_t i = 0; i < sideTimes.size(); ++i) {
            // The record after picture 25 k carries that picture's time: k seconds in.
            const auto after = static_cast<std::int64_t>(m.sideAfterFrame[i]);
            EXPECT_EQ(sideTimes[i], begin + span * after / 237) << "record " << i;
            // For converted files the record's stamp must also equal the picture count times 40 ms
            // exactly, with no rounding from the range.
            if (c.ownTimes) {
                EXPECT_EQ(sideTimes[i] - begin, after * 40000) << "record " << i;
            }
        }
    }
}
