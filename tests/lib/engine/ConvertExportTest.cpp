// The conversion to AVI and the GPS data separation through libcorvane's exports, on recordings
// read by the built reader plug-ins; the output checked with the recorders' AVI reader, ffprobe
// and ffmpeg.

#include "H264Decoder.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "convert_test_support.h"
#include "corvane.h"
#include "frame_number_picture.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace convert_test;
using tsr::test::CopiedFrame;
using tsr::test::PluginHarness;
using tsr::test::TempDir;

// Registered once for the whole test program: SetUp asserts that CORVANE_Initialize answers 0
// before any test runs, and TearDown releases the library after the last one.
// ACallbackClosesItsOwnHandle uninitializes and initializes again in the middle of the run, so it
// must leave the library initialized for this TearDown to stay paired.
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(CORVANE_Initialize(), 0); }

    void TearDown() override { CORVANE_UnInitialize(); }
};

// The call runs during static initialization, so the environment is in place before main starts
// the tests. gtest takes ownership of the new object; the pointer is kept only so the call can sit
// at namespace scope.
const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// Upper bound for every wait on a library thread in this file. A conversion or separation that
// never ends fails its assertion after five minutes instead of hanging the run.
constexpr auto kPatience = std::chrono::minutes(5);

// What a conversion's callback heard, in order.
struct ConvertLog {
    // Guards every field below. Both the library's callback thread and the test thread take it.
    std::mutex lock;
    // Notified after each recorded call and on release, so waiters re-check their predicates.
    std::condition_variable changed;
    // Each (type, value) pair in arrival order. Tests read the whole vector without the lock only
    // after waitEnd, when the job has ended.
    std::vector<std::pair<int, int>> calls;
    // When set, the first progress call waits until release is set.
    bool holdFirst = false;
    // Set by the test, under lock, to let the held first callback return.
    bool release = false;
    // Set by the callback when it starts holding. The test waits on it to know the worker is
    // parked inside the first call.
    bool held = false;

    // Scans for a FINISHED or FAILED entry. It takes no lock itself, so it may only run with lock
    // held, as in the waitEnd predicate.
    bool ended()
    {
        for (const auto &c : calls) {
            if (c.first == CORVANE_CONVERT_FINISHED || c.first == CORVANE_CONVERT_FAILED) {
                return true;
            }
        }
        return false;
    }

    // An ASSERT in a void helper only returns from this helper on timeout. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE, or check afterwards, if the test must stop.
    void waitEnd()
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, kPatience, [&] { return ended(); }));
    }

    // Takes lock itself, so it must not be called while the same thread holds lock, because
    // std::mutex is not recursive. Each call adds 1 when the type matches; for example, three
    // PROGRESS entries give 3.
    int count(int type)
    {
        std::lock_guard<std::mutex> hold(lock);
        int n = 0;
        for (const auto &c : calls) {
            n += c.first == type;
        }
        return n;
    }
};

// Callback given to CORVANE_SetConvertCallBack, running on the library's thread. It records and
// notifies under the lock. With holdFirst set, the first call parks the worker: wait releases the
// lock, so the test can lock, inspect and set release. Every later call returns at once. It always
// answers 0.
int STDCALL onConvert(int type, int value, void *user)
{
    auto *log = static_cast<ConvertLog *>(user);
    std::unique_lock<std::mutex> hold(log->lock);
    log->calls.emplace_back(type, value);
    log->changed.notify_all();
    if (log->holdFirst && !log->held) {
        log->held = true;
        log->changed.wait(hold, [&] { return log->release; });
    }
    return 0;
}

// Builds the two parallel arrays that CORVANE_OpenConvert takes: fixed-width file names and a
// channel number for each.
struct Names {
    std::vector<std::array<char, MAX_PATH>> names;
    std::vector<int> channels;

    void add(const fs::path &path, int channel)
    {
        // Value-initialized, so every byte after the copied path is zero.
        std::array<char, MAX_PATH> name{};
        // Copying at most MAX_PATH - 1 bytes into the zeroed array keeps a terminating zero even
        // when the path is longer, which is then cut.
        std::strncpy(name.data(), path.c_str(), MAX_PATH - 1);
        names.push_back(name);
        channels.push_back(channel);
    }

    const char (*table() const)[MAX_PATH]
    {
        // Treats the vector's storage as consecutive MAX_PATH-byte rows. The pointer is good only
        // until names changes, since a push_back may move the storage.
        return reinterpret_cast<const char(*)[MAX_PATH]>(names.data());
    }
};

// Opens a conversion of the files; asserts success.
CAVConvert *openConvert(const Names &n, int encode, const char *plugin = kOmbraName,
                        int *widths = nullptr, int *heights = nullptr)
{
    // Scratch arrays of 16 entries receive the per-channel sizes when the caller passes none. The
    // library always gets somewhere to write.
    int w[16] = {};
    int h[16] = {};
    CAVConvert *job = nullptr;
    // EXPECT rather than ASSERT, because the helper returns a value. A refused open leaves job
    // null, which every caller checks with ASSERT_NE. The nullptr and 0 after encode sit where
    // CORVANE_OpenConvertEx takes its password list and flag.
    EXPECT_EQ(CORVANE_OpenConvert(plugin, n.table(), n.channels.data(),
                                  static_cast<int>(n.names.size()), encode, 0, nullptr, 0,
                                  widths ? widths : w, heights ? heights : h, &job),
              0);
    return job;
}

// Converts start to end ms into path and waits for the end; the callback log is returned.
void convert(CAVConvert *job, int startMs, int endMs, const fs::path &path, ConvertLog &log)
{
    // The callback is set before the start, so the very first progress call is logged and waitEnd
    // can see the end.
    ASSERT_EQ(CORVANE_SetConvertCallBack(job, &log, onConvert), 0);
    // Arguments are range start and end in ms, output path, and a last 0. ConvertMosaic passes its
    // maximum gap in microseconds in that last place.
    ASSERT_EQ(CORVANE_StartConvert(job, startMs, endMs, path.c_str(), 0), 0);
    log.waitEnd();
}

// Converts startMs to endMs of one recording in copy mode into path and closes the job.
void copyRange(const std::string &source, int startMs, int endMs, const fs::path &path,
               ConvertLog &log)
{
    // One recording on channel 0; encode 0 opens the job in copy mode.
    Names n;
    n.add(source, 0);
    CAVConvert *job = openConvert(n, 0);
    ASSERT_NE(job, nullptr);
    convert(job, startMs, endMs, path, log);
    // Closed only after waitEnd, so the worker has reported its end before the handle goes away.
    EXPECT_EQ(CORVANE_CloseConvert(job), 0);
}

std::vector<CopiedFrame> readBack(const fs::path &file, PluginHarness &reader)
{
    // Channel 0 of the written file, through the plug-in harness.
    auto opened = reader.open(file.string(), 0);
    // A failed open gives an empty vector plus a non-fatal failure, so the callers' size checks
    // also report it.
    EXPECT_TRUE(opened) << file;
    return opened ? opened->readAll() : std::vector<CopiedFrame>{};
}

// Keeps frames whose kind lies in the inclusive range. In this file kinds 0 and 1 are pictures, 2
// is sound and 3 is side data.
std::vector<CopiedFrame> ofKinds(const std::vector<CopiedFrame> &frames, int first, int last)
{
    std::vector<CopiedFrame> out;
    for (const CopiedFrame &f : frames) {
        if (f.kind >= first && f.kind <= last) {
            out.push_back(f);
        }
    }
    return out;
}

// The recordings' sound frames as the player decodes them: the source's first picture starts
// with a parameter set, so its sound is G.711 u-law (the published expansion).
std::vector<std::int16_t> expandUlaw(const std::vector<std::vector<std::uint8_t>> &frames)
{
    std::vector<std::int16_t> samples;
    for (const std::vector<std::uint8_t> &frame : frames) {
        for (const std::uint8_t code : frame) {
            // Each u-law byte is stored inverted. After inversion, bit 7 is the sign, bits 4 to 6
            // the exponent and the low 4 bits the mantissa.
            const int u = static_cast<std::uint8_t>(~code);
            // Mantissa times 8 plus the 0x84 bias, shifted by the exponent, minus the bias. Code
            // 0x00 gives u = 0xFF, so ((15 << 3) + 132) << 7 = 32256, minus 132 = 32124, and the
            // sign bit makes it -32124. Codes 0xFF and 0x7F both give magnitude 0.
            const int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 0x07)) - 0x84;
            // One 16-bit sample for each byte, so odd-length sound frames expand without losing a
            // sample.
            samples.push_back(static_cast<std::int16_t>((u & 0x80) ? -magnitude : magnitude));
        }
    }
    return samples;
}

// The 16-bit samples of the sound frames read back, in order.
std::vector<std::int16_t> samplesOf(const std::vector<CopiedFrame> &frames)
{
    std::vector<std::int16_t> samples;
    for (const CopiedFrame &f : frames) {
        // PCM read back must come in whole 16-bit samples. An odd trailing byte is reported here
        // and then skipped by the loop bound.
        EXPECT_EQ(f.payload.size() % 2, 0u);
        for (std::size_t i = 0; i + 1 < f.payload.size(); i += 2) {
            // Little-endian: bytes 0x34, 0x12 give 0x1234. Values from 0x8000 up wrap to negative
            // through the int16 cast.
            samples.push_back(static_cast<std::int16_t>(f.payload[i] | f.payload[i + 1] << 8));
        }
    }
    return samples;
}

// The sound read back is the source's, decoded: the same samples, but for the two codes of
// silence, which the player gives a value of 2 of their sign.
void expectDecodedSound(const std::vector<CopiedFrame> &back,
                        const std::vector<std::vector<std::uint8_t>> &stored)
{
    const std::vector<std::int16_t> heard = samplesOf(back);
    const std::vector<std::int16_t> expected = expandUlaw(stored);
    // Equal lengths are asserted first, so the index loop below stays inside both vectors.
    ASSERT_EQ(heard.size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        // The int16 values are promoted to int before subtracting, so even 32767 - (-32768) cannot
        // overflow.
        worst = std::max(worst, std::abs(heard[i] - expected[i]));
    }
    // A tolerance of 2 admits only the player's different values for the two silence codes. Any
    // other sample must match exactly.
    EXPECT_LE(worst, 2);
}

QUILLON_SIDEDATA sideOf(const CopiedFrame &f)
{
    // Zeroed first: a payload shorter than the struct leaves its tail at zero, and a longer one is
    // cut to sizeof side.
    QUILLON_SIDEDATA side{};
    std::memcpy(&side, f.payload.data(), std::min(f.payload.size(), sizeof side));
    return side;
}

// ---- Copy mode ------------------------------------------------------------------------------

TEST(ConvertCopy, ReadsBackAsTheSource)
{
    TempDir dir;
    SourceOptions options;
    options.frames = 100;
    // 100 pictures at 25 a second make 4 s, the whole range copied below.
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", options);
    ConvertLog log;
    const fs::path out = dir.file("copy.avi");
    ASSERT_NO_FATAL_FAILURE(copyRange(source.path, 0, 4000, out, log));

    // Through the recorders' reader: the same pictures and side data in order, and the sound
    // decoded, described as the PCM it now is.
    PluginHarness reader(ombraPlugin());
    ASSERT_TRUE(reader.ok()) << reader.error();
    const std::vector<CopiedFrame> back = readBack(out, reader);
    const std::vector<CopiedFrame> video = ofKinds(back, 0, 1);
    // Copy mode must keep one picture for each source access unit, byte for byte, in order.
    ASSERT_EQ(video.size(), source.units.size());
    for (std::size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(video[i].payload, source.units[i].bytes) << "picture " << i;
        // The reader's key kind must agree with the source unit's key flag, picture by picture.
        EXPECT_EQ(video[i].kind == QUILLON_FRAME_KEY, source.units[i].key) << "picture " << i;
    }
    expectDecodedSound(ofKinds(back, 2, 2), source.audio);
    {
        // A fresh open, because the one used by readBack has already been released.
        auto opened = reader.open(out.string(), 0);
        ASSERT_TRUE(opened);
        tsr::test::WaveDescription wave;
        ASSERT_EQ(opened->waveFormat(&wave), 0);
        EXPECT_EQ(wave.audioType, QUILLON_AUDIO_PCM);
        EXPECT_EQ(wave.format.wFormatTag, 1);
        EXPECT_EQ(wave.format.nChannels, 1);
        EXPECT_EQ(wave.format.nSamplesPerSec, 8000u);
        EXPECT_EQ(wave.format.wBitsPerSample, 16);
        EXPECT_EQ(wave.format.nBlockAlign, 2);
        // 2000 bytes of 16-bit mono is 1000 samples, 125 ms at 8000 Hz.
        EXPECT_EQ(wave.frameBytes, 2000);
    }
    // The source's own side data, read through the same plug-in, is the reference for the copy's.
    const std::vector<CopiedFrame> sourceSide = ofKinds(readBack(source.path, reader), 3, 3);
    const std::vector<CopiedFrame> side = ofKinds(back, 3, 3);
    ASSERT_EQ(side.size(), source.sideData.size());
    ASSERT_EQ(sourceSide.size(), side.size());
    for (std::size_t i = 0; i < side.size(); ++i) {
        SCOPED_TRACE(i);
        // Equal sizes are required before the tail compare below, whose length comes from the
        // copy's payload size.
        ASSERT_EQ(side[i].payload.size(), sourceSide[i].payload.size());
        const QUILLON_SIDEDATA a = sideOf(side[i]);
        const QUILLON_SIDEDATA b = sideOf(sourceSide[i]);
        EXPECT_EQ(a.wFlags, b.wFlags);
        QUILLON_GPSINFO ga{};
        QUILLON_GPSINFO gb{};
        std::memcpy(&ga, a.data, sizeof ga);
        std::memcpy(&gb, b.data, sizeof gb);
        EXPECT_EQ(ga.nValid, gb.nValid);
        // A tolerance of 1e-9 degrees allows for rounding of the stored coordinates.
        EXPECT_NEAR(ga.dLatitude, gb.dLatitude, 1e-9);
        EXPECT_NEAR(ga.dLongitude, gb.dLongitude, 1e-9);
        EXPECT_EQ(ga.wSpeed, gb.wSpeed);
        EXPECT_EQ(ga.wCourse, gb.wCourse);
        EXPECT_EQ(ga.nSpeedUnit, gb.nSpeedUnit);
        // The samples follow the position block unchanged.
        EXPECT_EQ(0, std::memcmp(a.data + sizeof ga, b.data + sizeof gb,
                                 side[i].payload.size() - 4 - sizeof ga));
    }

    // ffprobe: the H.264 stream of the source's size, frame count and duration.
    const auto probe = probeVideo(out);
    EXPECT_EQ(probe.at("codec_name"), "h264");
    EXPECT_EQ(probe.at("width"), "176");
    EXPECT_EQ(probe.at("height"), "144");
    EXPECT_EQ(probe.at("nb_frames"), "100");
    EXPECT_EQ(probe.at("nb_read_frames"), "100");
    EXPECT_EQ(probe.at("r_frame_rate"), "25/1");
    // 100 pictures at 25/1 give exactly 4.0 s.
    EXPECT_DOUBLE_EQ(std::stod(probe.at("duration")), 4.0);
    // Other players: the side data is no picture, so every picture decodes without a complaint
    // and the pictures end at their own time (this source's sound runs on beyond them).
    int exitCode = -1;
    EXPECT_EQ(ffmpegErrors(out, &exitCode), "");
    EXPECT_EQ(exitCode, 0);
    const StreamEnds ends = probeStreamEnds(out);
    // Only the 100 pictures are picture packets: the side data stream is not counted as video.
    EXPECT_EQ(ends.picturePackets, 100);
    EXPECT_NEAR(ends.pictureEnd, 4.0, 0.001);
    const std::vector<bool> keys = probeKeyFlags(out);
    // ffprobe's key flag for each packet must match the source unit's flag, so copying keeps the
    // key pictures where they were.
    ASSERT_EQ(keys.size(), source.units.size());
    for (std::size_t i = 0; i < source.units.size(); ++i) {
        EXPECT_EQ(keys[i], source.units[i].key) << "packet " << i;
    }
}

TEST(ConvertCopy, WithoutSideDataEveryToolIsContent)
{
    TempDir dir;
    SourceOptions options;
    options.frames = 60;
    // sideEvery 0 writes no side data. oddAudio gives sound frames of odd byte length.
    options.sideEvery = 0;
    options.oddAudio = true;
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", options);
    ConvertLog log;
    const fs::path out = dir.file("copy.avi");
    // 60 pictures are 2.4 s, so the 3000 ms end lies past the last picture.
    ASSERT_NO_FATAL_FAILURE(copyRange(source.path, 0, 3000, out, log));

    int exitCode = -1;
    EXPECT_EQ(ffmpegErrors(out, &exitCode), "");
    EXPECT_EQ(exitCode, 0);
    // ffmpeg and ffprobe both read the copy as plain AVI with no error output.
    EXPECT_EQ(probeFormat(out).at("format_name"), "avi");
    // Odd sound frames lose no sample: each byte of G.711 is one.
    PluginHarness reader(ombraPlugin());
    expectDecodedSound(ofKinds(readBack(out, reader), 2, 2), source.audio);
}

TEST(ConvertCopy, ProgressEveryTwentyStepsAndTheEndOnce)
{
    TempDir dir;
    SourceOptions options;
    // 150 pictures at 25 a second are 6 s, the range below.
    options.frames = 150;
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", options);
    ConvertLog log;
    ASSERT_NO_FATAL_FAILURE(copyRange(source.path, 0, 6000, dir.file("p.avi"), log));

    // The seek takes the first record; every further record is one step.
    const std::size_t steps = source.records - 1;
    ASSERT_GE(log.calls.size(), 2u);
    // A progress call at step 0 and every 20th step after it. With 61 steps, (61 - 1) / 20 + 1 = 4
    // calls, at steps 0, 20, 40 and 60.
    EXPECT_EQ(log.count(CORVANE_CONVERT_PROGRESS), static_cast<int>((steps - 1) / 20 + 1));
    EXPECT_EQ(log.count(CORVANE_CONVERT_FINISHED), 1);
    EXPECT_EQ(log.calls.back().first, CORVANE_CONVERT_FINISHED);
    // The number of pictures comes once, just before the end.
    EXPECT_EQ(log.count(CORVANE_CONVERT_PICTURES), 1);
    // The PICTURES entry must be second to last, directly before FINISHED, and carry 150, one per
    // source picture.
    const auto pictures = log.calls.end() - 2;
    EXPECT_EQ(*pictures, std::make_pair(CORVANE_CONVERT_PICTURES, 150));
    // Removed so the rest of the log is checked as one non-decreasing series of times.
    log.calls.erase(pictures);
    for (std::size_t i = 1; i < log.calls.size(); ++i) {
        EXPECT_LE(log.calls[i - 1].second, log.calls[i].second);
    }
    EXPECT_EQ(log.calls.front().second, 0); // step 0 read the first picture's sound
    // 5960 is 149 × 40 ms, the time of the last picture at 25 a second.
    EXPECT_EQ(log.calls.back().second, 5960);
}

TEST(ConvertCopy, RangeOfARecording)
{
    TempDir dir;
    SourceOptions options;
    options.frames = 250;
    // A key picture every 25 pictures, so each whole second starts on one: 2000 ms is picture 50,
    // and 50 is a multiple of 25.
    options.gop = 25;
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", options);
    ConvertLog log;
    const fs::path out = dir.file("range.avi");
    ASSERT_NO_FATAL_FAILURE(copyRange(source.path, 2000, 5000, out, log));

    // From the key frame at 2 s to the last picture at or before 5 s.
    PluginHarness reader(ombraPlugin());
    const std::vector<CopiedFrame> video = ofKinds(readBack(out, reader), 0, 1);
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(video.front().payload, source.units[50].bytes);
    EXPECT_EQ(video.front().kind, QUILLON_FRAME_KEY);
    EXPECT_EQ(video.back().payload, source.units[50 + video.size() - 1].bytes);
    // 5000 ms / 40 ms is picture 125, so pictures 50 through 125 make 125 - 50 + 1 = 76.
    EXPECT_EQ(video.size(), 76u); // pictures 50 to 125: 125 is the one at 5 s
    const std::vector<std::uint8_t> b = fileBytes(out);
    // Read from fixed offsets in the main AVI header. The range's start and end, in seconds, are
    // stored as the recording's start plus 2 and plus 5.
    EXPECT_EQ(u32At(b, 80), 1420800569u + 2);
    EXPECT_EQ(u32At(b, 84), 1420800569u + 5);
    // 76 pictures 40 ms apart: 25 a second, however many whole seconds the range has.
    EXPECT_EQ(u32At(b, 32), 40000u);
    EXPECT_EQ(u32At(b, 76), 25u);
}

// A recording without sound gives a file without a sound stream, copied or re-encoded.
TEST(ConvertCopy, NoSoundNoSoundStream)
{
    TempDir dir;
    SourceOptions options;
    options.frames = 50;
    // audioEvery 0 writes a recording with no sound frames.
    options.audioEvery = 0;
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", options);
    // The same source is opened twice, once with encode 0 (copy) and once with encode 1
    // (re-encode).
    for (const int encode : {0, 1}) {
        SCOPED_TRACE(encode ? "re-encoded" : "copied");
        Names n;
        n.add(source.path, 0);
        CAVConvert *job = openConvert(n, encode);
        ASSERT_NE(job, nullptr);
        ConvertLog log;
        const fs::path out = dir.file(encode ? "encode.avi" : "copy.avi");
        convert(job, 0, 2000, out, log);
        EXPECT_EQ(CORVANE_CloseConvert(job), 0);
        // No sound stream: the copy's side data follows the pictures in a stream of its own,
        // and the reader finds no sound description.
        EXPECT_EQ(probeFormat(out).at("nb_streams"), encode ? "1" : "2");
        const std::vector<std::uint8_t> b = fileBytes(out);
        // Offset 56 is the stream count in the main AVI header, so it must agree with ffprobe's
        // nb_streams.
        EXPECT_EQ(u32At(b, 56), encode ? 1u : 2u);
        EXPECT_EQ(fourccAt(b, 212), "LIST");
        if (!encode) {
            EXPECT_EQ(fourccAt(b, 232), "dats");
        }
        // The fixed offsets pin the header layout: the copy's extra stream list moves the INFO
        // list from 220 to 308.
        EXPECT_EQ(fourccAt(b, encode ? 220 : 308), "INFO");
    }
}

// ---- Encode mode ----------------------------------------------------------------------------

struct MosaicCase {
    // Number of source recordings tiled into the output.
    int channels;
    // Grid size in cells of 176x144. Cells beyond channels stay empty.
    int columns;
    int rows;
    // Output file name. The test expects AVI whatever its extension.
    const char *name;
};

// gtest prints a parameter through this overload when a case fails.
void PrintTo(const MosaicCase &c, std::ostream *out)
{
    *out << c.channels << " channels into " << c.name;
}

class ConvertEncode : public ::testing::TestWithParam<MosaicCase> {};

TEST_P(ConvertEncode, MosaicOfTheChannels)
{
    const MosaicCase c = GetParam();
    TempDir dir;
    SourceOptions options;
    options.frames = 300;
    // A key picture every 50 pictures. firstFrameNumber is set per channel below.
    options.gop = 50;
    Names n;
    std::vector<OmbraSource> sources;
    for (int i = 0; i < c.channels; ++i) {
        // Channel i numbers its pictures from 1000 × i, so the number drawn in a tile tells both
        // the channel and the picture: channel 2's picture 7 reads 2007.
        options.firstFrameNumber = 1000 * i;
        sources.push_back(writeOmbraSource(
                dir.path(), std::to_string(i + 1) + "_20150109-104929_0025h.avi", options));
        n.add(sources.back().path, i);
    }
    int widths[16] = {};
    int heights[16] = {};
    // encode 1 with per-channel size arrays. Each channel must report the 176x144 it was written
    // with.
    CAVConvert *job = openConvert(n, 1, kOmbraName, widths, heights);
    ASSERT_NE(job, nullptr);
    for (int i = 0; i < c.channels; ++i) {
        EXPECT_EQ(widths[i], 176);
        EXPECT_EQ(heights[i], 144);
    }
    ConvertLog log;
    const fs::path out = dir.file(c.name);
    // 300 pictures at 25 a second are 12 s, the range 0 to 12000 ms.
    convert(job, 0, 12000, out, log);
    EXPECT_EQ(CORVANE_CloseConvert(job), 0);
    EXPECT_EQ(log.count(CORVANE_CONVERT_FINISHED), 1);

    // The mosaic is the grid of fixed 176x144 cells. For 3 channels in 2x2 that gives 352x288.
    const int width = 176 * c.columns;
    const int height = 144 * c.rows;
    EXPECT_EQ(probeFormat(out).at("format_name"), "avi");
    const auto probe = probeVideo(out);
    // Encode mode writes MPEG-4 Part 2, whatever the sources' codec.
    EXPECT_EQ(probe.at("codec_name"), "mpeg4");
    EXPECT_EQ(probe.at("width"), std::to_string(width));
    EXPECT_EQ(probe.at("height"), std::to_string(height));
    EXPECT_EQ(probe.at("nb_read_frames"), "300");
    int exitCode = -1;
    EXPECT_EQ(ffmpegErrors(out, &exitCode), "");
    EXPECT_EQ(exitCode, 0);

    const std::vector<bool> keys = probeKeyFlags(out);
    ASSERT_FALSE(keys.empty());
    EXPECT_TRUE(keys.front());
    std::size_t lastKey = 0;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (keys[i]) {
            lastKey = i;
        }
        // The distance from the last key packet may not exceed 249, so at most 250 packets run
        // from one key packet to the next.
        EXPECT_LE(i - lastKey, 249u) << "packet " << i;
    }

    // Each tile against its channel's own decoded picture.
    std::vector<std::vector<tsr::test::DecodedPicture>> decoded;
    for (const OmbraSource &s : sources) {
        decoded.push_back(tsr::test::decodeH264(s.units));
    }
    // Raw I420 frames of the whole output, decoded by ffmpeg.
    const std::vector<std::uint8_t> yuv = tsr::test::ffmpegDecodeYuv420({}, out);
    // I420: a full luma plane plus two quarter-size chroma planes, so width × height × 3 / 2 bytes
    // per frame.
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3 / 2;
    ASSERT_EQ(yuv.size(), frameBytes * 300);
    // Starts above any expected PSNR, so the min below ends on the worst plane of any tile.
    double worst = 99.0;
    for (int k = 0; k < 300; ++k) {
        const std::uint8_t *y = yuv.data() + frameBytes * static_cast<std::size_t>(k);
        const std::uint8_t *u = y + static_cast<std::size_t>(width) * height;
        const std::uint8_t *v = u + static_cast<std::size_t>(width) * height / 4;
        for (int i = 0; i < c.channels; ++i) {
            // Cells fill row by row. With 2 columns, channel 2 sits at column 0, row 1, so x0 = 0
            // and y0 = 144.
            const int x0 = (i % c.columns) * 176;
            const int y0 = (i / c.columns) * 144;
            const std::uint8_t *tile = y + static_cast<std::size_t>(y0) * width + x0;
            const std::optional<int> number = tsr::test::readFrameNumber(tile, width, 176, 144);
            ASSERT_TRUE(number) << "frame " << k << " tile " << i;
            // Tile i of output frame k must carry picture k of channel i, so no channel is shifted
            // in time against the others.
            ASSERT_EQ(*number, 1000 * i + k) << "frame " << k << " tile " << i;
            const tsr::test::DecodedPicture &p =
                    decoded[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
            // Chroma has half resolution both ways, so the tile's chroma origin is (x0 / 2, y0 /
            // 2) in a plane width / 2 wide.
            const std::size_t chromaAt = static_cast<std::size_t>(y0 / 2) * (width / 2) + x0 / 2;
            const double tileY = psnr(tile, width, p.y.data(), 176, 176, 144);
            const double tileU = psnr(u + chromaAt, width / 2, p.u.data(), 88, 88, 72);
            const double tileV = psnr(v + chromaAt, width / 2, p.v.data(), 88, 88, 72);
            worst = std::min({worst, tileY, tileU, tileV});
        }
    }
    // 30 dB on the worst plane of any tile bounds the quality loss of scaling into the mosaic and
    // re-encoding.
    EXPECT_GE(worst, 30.0);
    // Cells without a channel stay black-green (zero planes).
    if (c.channels < c.columns * c.rows) {
        const int i = c.channels;
        const int x0 = (i % c.columns) * 176;
        const int y0 = (i / c.columns) * 144;
        // One luma sample near the middle of the first empty cell. For 3 channels in 2x2 that cell
        // starts at (176, 144).
        EXPECT_LT(yuv[static_cast<std::size_t>(y0 + 70) * width + x0 + 80], 24);
    }
}

// The last argument names each instance by its channel count.
INSTANTIATE_TEST_SUITE_P(Channels, ConvertEncode,
                         ::testing::Values(MosaicCase{1, 1, 1, "one.mp4"},
                                           MosaicCase{3, 2, 2, "three.avi"},
                                           MosaicCase{4, 2, 2, "four.mp4"},
                                           MosaicCase{9, 3, 3, "nine.mp4"}),
                         [](const auto &p) { return std::to_string(p.param.channels); });

// The pictures of a ".grec" recording 40 ms apart from 2015-01-09 10:49:29, with the clock moved
// on by extraUs from the picture at index `from` on.
std::vector<std::int64_t>
stampsWithJumps(std::size_t count, const std::vector<std::pair<std::size_t, std::int64_t>> &jumps)
{
    std::vector<std::int64_t> stamps;
    for (std::size_t i = 0; i < count; ++i) {
        // Picture i lies i × 40000 µs after the base. Every jump whose from is at or before i adds
        // its extraUs, so jumps accumulate: with the jumps used below, picture 95 gets 2 s + 200
        // ms + 60 s on top.
        std::int64_t stamp = 1420800569000000 + static_cast<std::int64_t>(i) * 40000;
        for (const auto &[from, extraUs] : jumps) {
            if (i >= from) {
                stamp += extraUs;
            }
        }
        stamps.push_back(stamp);
    }
    return stamps;
}

TEST(ConvertMosaic, PausesAreFilledUpToTheMaximumGap)
{
    TempDir dir;
    tsr::test::H264Options video;
    video.frameCount = 100;
    // A 2 s pause after picture 49, a 200 ms pause after picture 79, and the recorder's clock
    // set 60 s on at picture 90: the reader mends the jump, so it is never filled.
    const fs::path source = writeGrecSource(
            dir.path(), '1', tsr::test::generateH264(video),
            stampsWithJumps(100, {{50, 2000000}, {80, 200000}, {90, 60000000}}));

    struct Case {
        int maxGapUs;
        int pictures;
    };

    // Pictures expected for each maximum gap. 100 ms fills neither pause (100). 100 s fills both
    // (100 + 50 + 5 = 155). 0 fills only the 200 ms pause (105), so its limit lies between the two
    // pauses.
    for (const Case c : {Case{0, 105}, Case{100000, 100}, Case{100000000, 155}}) {
        SCOPED_TRACE(c.maxGapUs);
        Names n;
        n.add(source, 0);
        CAVConvert *job = openConvert(n, 1, kBriscaName);
        ASSERT_NE(job, nullptr);
        ConvertLog log;
        const fs::path out = dir.file("gap.avi");
        ASSERT_EQ(CORVANE_SetConvertCallBack(job, &log, onConvert), 0);
        // The last argument is the maximum gap in microseconds to fill. The 100000 ms end covers
        // the whole recording.
        ASSERT_EQ(CORVANE_StartConvert(job, 0, 100000, out.c_str(), c.maxGapUs), 0);
        log.waitEnd();
        EXPECT_EQ(CORVANE_CloseConvert(job), 0);
        EXPECT_EQ(log.count(CORVANE_CONVERT_FINISHED), 1);
        EXPECT_EQ(probeVideo(out).at("nb_read_frames"), std::to_string(c.pictures));
        // One picture a frame interval, however many the pauses added.
        EXPECT_EQ(u32At(fileBytes(out), 32), 40000u);
    }
}

TEST(ConvertMosaic, APictureThatGrowsStaysInItsCell)
{
    TempDir dir;
    tsr::test::H264Options small;
    small.frameCount = 50;
    tsr::test::H264Options large = small;
    large.width = 352;
    large.height = 288;
    // The growing channel's second half is 352x288 and numbered on from 50, so it continues where
    // the first 50 pictures stop.
    large.firstFrameNumber = 50;
    std::vector<tsr::test::H264AccessUnit> growing = tsr::test::generateH264(small);
    for (tsr::test::H264AccessUnit &unit : tsr::test::generateH264(large)) {
        growing.push_back(std::move(unit));
    }
    tsr::test::H264Options steady = small;
    steady.frameCount = 100;
    // The steady channel numbers from 1000, so the left cell's drawn number is told apart from the
    // right one's.
    steady.firstFrameNumber = 1000;
    const std::vector<tsr::test::H264AccessUnit> steadyUnits = tsr::test::generateH264(steady);
    Names n;
    // The growing channel in the right cell: rows too long for it would run into the next row.
    n.add(writeGrecSource(dir.path(), '1', steadyUnits, stampsWithJumps(100, {})), 0);
    n.add(writeGrecSource(dir.path(), '2', growing, stampsWithJumps(100, {})), 1);
    // The cells are fixed by the sizes the sources have at open. A later, larger picture is cut to
    // its 176x144 cell.
    CAVConvert *job = openConvert(n, 1, kBriscaName);
    ASSERT_NE(job, nullptr);
    ConvertLog log;
    const fs::path out = dir.file("grow.avi");
    ASSERT_EQ(CORVANE_SetConvertCallBack(job, &log, onConvert), 0);
    ASSERT_EQ(CORVANE_StartConvert(job, 0, 100000, out.c_str(), 0), 0);
    log.waitEnd();
    EXPECT_EQ(CORVANE_CloseConvert(job), 0);

    // Two 176x144 cells side by side.
    const int width = 352;
    const int height = 144;
    const std::vector<std::uint8_t> yuv = tsr::test::ffmpegDecodeYuv420({}, out);
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3 / 2;
    ASSERT_EQ(yuv.size(), frameBytes * 100);
    const std::vector<tsr::test::DecodedPicture> grown = tsr::test::decodeH264(growing);
    for (int k = 0; k < 100; ++k) {
        const std::uint8_t *y = yuv.data() + frameBytes * static_cast<std::size_t>(k);
        // The left cell always shows the steady channel.
        EXPECT_EQ(tsr::test::readFrameNumber(y, width, 176, 144), 1000 + k) << k;
        // The right cell shows the growing channel, cut to the cell once it is larger.
        const tsr::test::DecodedPicture &p = grown[static_cast<std::size_t>(k)];
        // Compares only the top-left 176x144 of the decoded source picture, using its own width as
        // the row stride. Past picture 50 that is 352, so the rest of each row is left out.
        EXPECT_GE(psnr(y + 176, width, p.y.data(), p.width, 176, 144), 30.0) << k;
    }
}

// ---- The job's states and refusals ------------------------------------------------------------

TEST(ConvertJob, StopEndsEarlyWithAReadableFile)
{
    TempDir dir;
    SourceOptions options;
    // 750 pictures of 352x288 are 30 s, long enough to still be running when the stop comes.
    options.width = 352;
    options.height = 288;
    options.frames = 750;
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", options);
    Names n;
    n.add(source.path, 0);
    CAVConvert *job = openConvert(n, 1);
    ASSERT_NE(job, nullptr);
    ConvertLog log;
    // Parks the worker in its first progress call, so the second start below meets a job that is
    // surely running.
    log.holdFirst = true;
    ASSERT_EQ(CORVANE_SetConvertCallBack(job, &log, onConvert), 0);
    const fs::path out = dir.file("stopped.avi");
    ASSERT_EQ(CORVANE_StartConvert(job, 0, 30000, out.c_str(), 0), 0);
    {
        std::unique_lock<std::mutex> hold(log.lock);
        // Waits until the worker is inside the held callback. This thread holds log.lock from here
        // to the release.
        ASSERT_TRUE(log.changed.wait_for(hold, kPatience, [&] { return log.held; }));
        // A second start while the first runs.
        EXPECT_EQ(CORVANE_StartConvert(job, 0, 30000, dir.file("second.avi").c_str(), 0), 1);
        log.release = true;
        log.changed.notify_all();
    }
    // The stop comes right after release. It answers 0 and is expected to bring neither a FINISHED
    // nor a FAILED callback.
    EXPECT_EQ(CORVANE_StopConvert(job), 0);
    EXPECT_FALSE(fs::exists(dir.file("second.avi")));
    EXPECT_EQ(log.count(CORVANE_CONVERT_FINISHED), 0);
    EXPECT_EQ(log.count(CORVANE_CONVERT_FAILED), 0);

    const auto probe = probeVideo(out);
    const int frames = std::stoi(probe.at("nb_frames"));
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 750);
    // Equal counts of indexed and decoded frames mean the stopped file's index agrees with its
    // data.
    EXPECT_EQ(probe.at("nb_read_frames"), probe.at("nb_frames"));
    EXPECT_EQ(ffmpegErrors(out), "");
    // A complete file, which the recorders' reader still knows for a re-encoded copy and so
    // does not open: the player decodes no MPEG-4.
    PluginHarness reader(ombraPlugin());
    // The plug-in must refuse the re-encoded file.
    EXPECT_FALSE(reader.open(out.string(), 0));

    // After the stop the same sources convert again, from where they are sent.
    ConvertLog again;
    // The same handle accepts a new start after the stop.
    convert(job, 10000, 12000, dir.file("again.avi"), again);
    EXPECT_EQ(again.count(CORVANE_CONVERT_FINISHED), 1);
    EXPECT_EQ(CORVANE_CloseConvert(job), 0);
    // 10 to 12 s at 25 a second spans 50 intervals. The check asks for more than 50 pictures.
    EXPECT_GT(std::stoi(probeVideo(dir.file("again.avi")).at("nb_frames")), 50);
}

TEST(ConvertJob, RangesWithoutAWholeSecondAreRefused)
{
    TempDir dir;
    const OmbraSource source =
            writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", SourceOptions{});
    Names n;
    n.add(source.path, 0);
    CAVConvert *job = openConvert(n, 0);
    ASSERT_NE(job, nullptr);

    struct Range {
        int startMs, endMs;
    };

    // Refused: an empty range, one inside a single second, an end before the start, and a negative
    // start. Each answers 1.
    for (const Range r : {Range{1000, 1000}, Range{300, 800}, Range{2000, 1000}, Range{-1000, 0}}) {
        SCOPED_TRACE(r.startMs);
        const fs::path out = dir.file("r.avi");
        EXPECT_EQ(CORVANE_StartConvert(job, r.startMs, r.endMs, out.c_str(), 0), 1);
        // A refused start must not create the output file.
        EXPECT_FALSE(fs::exists(out));
    }
    // An output folder that does not exist is refused at start, with 1.
    EXPECT_EQ(CORVANE_StartConvert(job, 0, 2000, (dir.path() / "no/such/folder.avi").c_str(), 0),
              1);
    // Stop on a job that never started answers 0.
    EXPECT_EQ(CORVANE_StopConvert(job), 0); // nothing started
    EXPECT_EQ(CORVANE_CloseConvert(job), 0);
}

TEST(ConvertJob, WriteErrorEndsTheJobAsFailed)
{
    TempDir dir;
    SourceOptions options;
    options.frames = 400;
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", options);
    Names n;
    n.add(source.path, 0);
    CAVConvert *job = openConvert(n, 0);
    ASSERT_NE(job, nullptr);
    ConvertLog log;
    {
        // The file may grow to 64 KiB; the recording is larger.
        FileSizeLimit limit(65536);
        // 400 pictures are 16 s, which the comment above says makes a file over 64 KiB, so a write
        // fails midway.
        convert(job, 0, 16000, dir.file("full.avi"), log);
    }
    EXPECT_EQ(log.count(CORVANE_CONVERT_FAILED), 1);
    EXPECT_EQ(log.count(CORVANE_CONVERT_FINISHED), 0);
    // FAILED must be the last callback, so nothing follows the failure.
    EXPECT_EQ(log.calls.back().first, CORVANE_CONVERT_FAILED);
    // After a failed end, stop answers 1, unlike the 0 for a job that never started.
    EXPECT_EQ(CORVANE_StopConvert(job), 1);
    EXPECT_EQ(CORVANE_CloseConvert(job), 0);
}

TEST(ConvertJob, OpenRefusals)
{
    TempDir dir;
    const OmbraSource a = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", {});
    SourceOptions large;
    large.width = 352;
    large.height = 288;
    const OmbraSource b = writeOmbraSource(dir.path(), "2_20150109-104929_0025h.avi", large);
    int w[16] = {};
    int h[16] = {};
    CAVConvert *job = nullptr;

    Names eleven;
    for (int i = 0; i < 11; ++i) {
        eleven.add(a.path, i);
    }
    // Eleven channels in encode mode are refused with 1, and job stays null.
    EXPECT_EQ(CORVANE_OpenConvert(kOmbraName, eleven.table(), eleven.channels.data(), 11, 1, 0,
                                  nullptr, 0, w, h, &job),
              1);
    EXPECT_EQ(job, nullptr);
    Names ten;
    for (int i = 0; i < 10; ++i) {
        ten.add(a.path, i);
    }
    // Ten channels in encode mode are accepted.
    ASSERT_EQ(CORVANE_OpenConvert(kOmbraName, ten.table(), ten.channels.data(), 10, 1, 0, nullptr,
                                  0, w, h, &job),
              0);
    EXPECT_EQ(CORVANE_CloseConvert(job), 0);
    job = nullptr;

    Names mixed;
    mixed.add(a.path, 0);
    mixed.add(b.path, 1);
    // Encode mode refuses sources of different sizes, 176x144 and 352x288, since the mosaic needs
    // one cell size.
    EXPECT_EQ(CORVANE_OpenConvert(kOmbraName, mixed.table(), mixed.channels.data(), 2, 1, 0,
                                  nullptr, 0, w, h, &job),
              1);
    // A plug-in name that cannot be loaded is refused, and job stays null.
    EXPECT_EQ(CORVANE_OpenConvert("libquillon_none.so", mixed.table(), mixed.channels.data(), 2, 0,
                                  0, nullptr, 0, w, h, &job),
              1);
    EXPECT_EQ(job, nullptr);
    // Copy mode takes sources of any size.
    ASSERT_EQ(CORVANE_OpenConvert(kOmbraName, mixed.table(), mixed.channels.data(), 2, 0, 0,
                                  nullptr, 0, w, h, &job),
              0);
    // Copy mode is expected to leave width 0 in w[0].
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(CORVANE_CloseConvert(job), 0);

    // Each call on a null handle answers 1.
    EXPECT_EQ(CORVANE_SetConvertCallBack(nullptr, nullptr, onConvert), 1);
    EXPECT_EQ(CORVANE_StartConvert(nullptr, 0, 1000, "x.avi", 0), 1);
    EXPECT_EQ(CORVANE_StopConvert(nullptr), 1);
    EXPECT_EQ(CORVANE_CloseConvert(nullptr), 1);
}

TEST(ConvertJob, TextForm)
{
    TempDir dir;
    const OmbraSource a = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", {});
    // Two files joined with ';', the separator of the text form.
    const std::string two = a.path.string() + ";" + a.path.string();
    const std::string longName = std::string(300, 'x');

    struct Case {
        const char *name;
        const char *plugins;
        std::string files;
        const char *channels;
        int count;
        const char *passwords;
        int passwordFlag;
        int expected;
    };

    // Every string below lists items separated by ';'. passwordFlag 1 goes with a non-empty
    // password list in these rows.
    const Case cases[] = {
            {"plain", "libquillon_ombra.so", a.path.string(), "0", 1, "", 0, 0},
            {"numbers after the plug-in", "libquillon_ombra.so;7;8", two, "0;1", 2, "", 0, 0},
            {"passwords", "libquillon_ombra.so", a.path.string(), "3", 1, "secret;other", 1, 0},
            {"no plug-in item", ";libquillon_ombra.so", a.path.string(), "0", 1, "", 0, 1},
            {"plug-in name too long", "libquillon_ombra_with_a_long_name.so", a.path.string(), "0",
             1, "", 0, 1},
            {"more files than count", "libquillon_ombra.so", two, "0;1", 1, "", 0, 0},
            {"count beyond the files", "libquillon_ombra.so", a.path.string(), "0;1", 2, "", 0, 1},
            {"count beyond the channels", "libquillon_ombra.so", two, "0", 2, "", 0, 1},
            {"channel not a number", "libquillon_ombra.so", a.path.string(), "one", 1, "", 0, 1},
            {"file name too long", "libquillon_ombra.so", longName, "0", 1, "", 0, 1},
            {"password too long", "libquillon_ombra.so", a.path.string(), "0", 1,
             "0123456789012345678901234567890123456789", 1, 1},
            {"seventeen channels", "libquillon_ombra.so", a.path.string(),
             "0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16", 1, "", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int w[16] = {};
        int h[16] = {};
        CAVConvert *job = nullptr;
        EXPECT_EQ(CORVANE_OpenConvertEx(c.plugins, c.files.c_str(), c.channels, c.count, 0, 0,
                                        c.passwords, c.passwordFlag, w, h, &job),
                  c.expected);
        // job must be set exactly when the answer is 0, so a refusal leaves no handle behind.
        EXPECT_EQ(job != nullptr, c.expected == 0);
        if (job != nullptr) {
            EXPECT_EQ(CORVANE_CloseConvert(job), 0);
        }
    }
    CAVConvert *job = nullptr;
    int w[16] = {};
    int h[16] = {};
    // A null file list is refused.
    EXPECT_EQ(
            CORVANE_OpenConvertEx("libquillon_ombra.so", nullptr, "0", 1, 0, 0, "", 0, w, h, &job),
            1);
    // A null plug-in list is refused, and job stays null.
    EXPECT_EQ(CORVANE_OpenConvertEx(nullptr, a.path.c_str(), "0", 1, 0, 0, "", 0, w, h, &job), 1);
    EXPECT_EQ(job, nullptr);
}

// ---- GPS data separation --------------------------------------------------------------------

struct SeparationLog {
    // Guards frames and messages and the hold flags, shared by the separation's callback thread
    // and the test.
    std::mutex lock;
    std::condition_variable changed;
    // Copies of each delivered frame, in delivery order.
    std::vector<CopiedFrame> frames;
    // (message, value) pairs. The end of a separation arrives here.
    std::vector<std::pair<int, int>> messages;
    // Same handshake as ConvertLog: the first frame callback parks until release.
    bool holdFirst = false;
    bool held = false;
    bool release = false;
};

// Frame callback of a separation. The timestamp arrives as two 32-bit halves.
int STDCALL onFrame(int kind, const void *data, int length, std::uint32_t tsLow,
                    std::uint32_t tsHigh, void *user)
{
    auto *log = static_cast<SeparationLog *>(user);
    std::unique_lock<std::mutex> hold(log->lock);
    CopiedFrame f;
    f.kind = kind;
    // Widening tsHigh to 64 bits before the shift keeps the upper half. High 1 with low 5 gives
    // 4294967301.
    f.stampUs = static_cast<std::int64_t>(std::uint64_t{tsHigh} << 32 | tsLow);
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    // The bytes are copied, so the log owns them beyond the callback.
    f.payload.assign(bytes, bytes + length);
    log->frames.push_back(std::move(f));
    log->changed.notify_all();
    if (log->holdFirst && !log->held) {
        log->held = true;
        // Holds only the first call. The wait gives up the lock so the test can lock, check and
        // release.
        log->changed.wait(hold, [&] { return log->release; });
    }
    return 0;
}

// Message callback. It records every message and wakes waitMessage.
void STDCALL onMessage(int message, int value, void *user)
{
    auto *log = static_cast<SeparationLog *>(user);
    std::lock_guard<std::mutex> hold(log->lock);
    log->messages.emplace_back(message, value);
    log->changed.notify_all();
}

void waitMessage(SeparationLog &log)
{
    std::unique_lock<std::mutex> hold(log.lock);
    // Returns once any message has arrived. In these tests that is the end message.
    ASSERT_TRUE(log.changed.wait_for(hold, kPatience, [&] { return !log.messages.empty(); }));
}

CGPSDataSeparation *openSeparation(const fs::path &file, SeparationLog &log)
{
    CGPSDataSeparation *handle = nullptr;
    // A refused open leaves handle null. The caller's ASSERT_NE then stops the test.
    EXPECT_EQ(CORVANE_OpenGPSDataSeparation(kOmbraName, file.c_str(), 0, nullptr, &handle), 0);
    if (handle != nullptr) {
        // Both callbacks are set before any start, so no frame or end message can go unrecorded.
        EXPECT_EQ(CORVANE_SetGPSDataMsgCallBack(handle, &log, onMessage), 0);
        EXPECT_EQ(CORVANE_SetGPSDataFrameCallBack(handle, &log, onFrame), 0);
    }
    return handle;
}

void expectSameFrames(const std::vector<CopiedFrame> &got, const std::vector<CopiedFrame> &want)
{
    // Counts must match before the element loop indexes both vectors.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].payload, want[i].payload) << i;
        // The timestamp must match too, so delivery keeps the reader's times.
        EXPECT_EQ(got[i].stampUs, want[i].stampUs) << i;
    }
}

TEST(Separation, DeliversSoundAndSideDataInOrder)
{
    TempDir dir;
    SourceOptions options;
    options.frames = 120;
    // A sound frame every 3 pictures and side data every 4, so the two kinds interleave.
    options.audioEvery = 3;
    options.sideEvery = 4;
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", options);
    SeparationLog log;
    CGPSDataSeparation *handle = openSeparation(source.path, log);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(CORVANE_StartSeparation(handle), 0);
    waitMessage(log);
    EXPECT_EQ(CORVANE_StopSeparation(handle), 0);
    EXPECT_EQ(CORVANE_CloseSeparation(handle), 0);

    PluginHarness reader(ombraPlugin());
    // Delivered frames must equal the reader's sound and side frames (kinds 2 and 3) in the same
    // order and with the same times.
    expectSameFrames(log.frames, ofKinds(readBack(source.path, reader), 2, 3));
    EXPECT_EQ(log.frames.size(), source.audio.size() + source.sideData.size());
    ASSERT_EQ(log.messages.size(), 1u);
    // Exactly one message, (1, 0), at the end.
    EXPECT_EQ(log.messages[0], std::make_pair(1, 0));
}

TEST(Separation, StopBeforeTheEndAndStartAgain)
{
    TempDir dir;
    SourceOptions options;
    // 1500 pictures make a long run, so the stop lands well before the end.
    options.frames = 1500;
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", options);
    SeparationLog log;
    log.holdFirst = true;
    CGPSDataSeparation *handle = openSeparation(source.path, log);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(CORVANE_StartSeparation(handle), 0);
    {
        std::unique_lock<std::mutex> hold(log.lock);
        // The worker is parked inside the first frame callback, so the separation is surely
        // running.
        ASSERT_TRUE(log.changed.wait_for(hold, kPatience, [&] { return log.held; }));
        // Held in this block while the worker is parked, so the start meets a running separation.
        EXPECT_EQ(CORVANE_StartSeparation(handle), 1); // running
        log.release = true;
        log.changed.notify_all();
    }
    EXPECT_EQ(CORVANE_StopSeparation(handle), 0);
    {
        std::lock_guard<std::mutex> hold(log.lock);
        // A stop before the end sends no end message.
        EXPECT_TRUE(log.messages.empty());
        EXPECT_LT(log.frames.size(), source.audio.size() + source.sideData.size());
    }
    // Started again, it reads on to the end: together every frame once.
    ASSERT_EQ(CORVANE_StartSeparation(handle), 0);
    waitMessage(log);
    EXPECT_EQ(CORVANE_CloseSeparation(handle), 0);
    PluginHarness reader(ombraPlugin());
    expectSameFrames(log.frames, ofKinds(readBack(source.path, reader), 2, 3));
    EXPECT_EQ(log.messages.size(), 1u);
}

TEST(Separation, NothingToSeparate)
{
    TempDir dir;
    SourceOptions options;
    // Neither sound nor side data, so there is nothing to deliver.
    options.audioEvery = 0;
    options.sideEvery = 0;
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", options);
    SeparationLog log;
    CGPSDataSeparation *handle = openSeparation(source.path, log);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(CORVANE_StartSeparation(handle), 0);
    // The end message still comes, with no frames before it.
    waitMessage(log);
    EXPECT_EQ(CORVANE_CloseSeparation(handle), 0);
    EXPECT_TRUE(log.frames.empty());
    EXPECT_EQ(log.messages.size(), 1u);

    CGPSDataSeparation *none = nullptr;
    // A file that does not exist is refused, and the handle stays null.
    EXPECT_EQ(CORVANE_OpenGPSDataSeparation(kOmbraName, dir.file("missing.avi").c_str(), 0, nullptr,
                                            &none),
              1);
    EXPECT_EQ(none, nullptr);
    const std::string tooLong(40, 'p');
    // A 40-character fourth argument is refused.
    EXPECT_EQ(CORVANE_OpenGPSDataSeparation(kOmbraName, source.path.c_str(), 0, tooLong.c_str(),
                                            &none),
              1);
    // Every separation call on a null handle answers 1.
    EXPECT_EQ(CORVANE_StartSeparation(nullptr), 1);
    EXPECT_EQ(CORVANE_StopSeparation(nullptr), 1);
    EXPECT_EQ(CORVANE_CloseSeparation(nullptr), 1);
    EXPECT_EQ(CORVANE_SetGPSDataMsgCallBack(nullptr, nullptr, onMessage), 1);
    EXPECT_EQ(CORVANE_SetGPSDataFrameCallBack(nullptr, nullptr, onFrame), 1);
}

// ---- Handles after their close ----------------------------------------------------------------

TEST(Handles, ClosedAndNeverIssuedHandlesAnswerOneWithoutTouchingMemory)
{
    TempDir dir;
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", {});
    Names n;
    n.add(source.path, 0);
    CAVConvert *job = openConvert(n, 0);
    ASSERT_NE(job, nullptr);
    SeparationLog separationLog;
    CGPSDataSeparation *separation = openSeparation(source.path, separationLog);
    ASSERT_NE(separation, nullptr);
    EXPECT_EQ(CORVANE_CloseConvert(job), 0);
    EXPECT_EQ(CORVANE_CloseSeparation(separation), 0);

    // A never-issued handle points at memory of the caller's that must stay as it is.
    alignas(64) std::array<unsigned char, 4096> other{};
    auto *strangeJob = reinterpret_cast<CAVConvert *>(other.data());
    auto *strangeSeparation = reinterpret_cast<CGPSDataSeparation *>(other.data());
    ConvertLog log;
    const fs::path out = dir.file("closed.avi");
    // A handle already closed and one never issued must behave alike: every call answers 1.
    for (CAVConvert *handle : {job, strangeJob}) {
        SCOPED_TRACE(handle == job ? "closed conversion" : "never-issued conversion");
        EXPECT_EQ(CORVANE_SetConvertCallBack(handle, &log, onConvert), 1);
        EXPECT_EQ(CORVANE_StartConvert(handle, 0, 2000, out.c_str(), 0), 1);
        EXPECT_EQ(CORVANE_StopConvert(handle), 1);
        EXPECT_EQ(CORVANE_CloseConvert(handle), 1);
    }
    for (CGPSDataSeparation *handle : {separation, strangeSeparation}) {
        SCOPED_TRACE(handle == separation ? "closed separation" : "never-issued separation");
        EXPECT_EQ(CORVANE_SetGPSDataMsgCallBack(handle, &separationLog, onMessage), 1);
        EXPECT_EQ(CORVANE_SetGPSDataFrameCallBack(handle, &separationLog, onFrame), 1);
        EXPECT_EQ(CORVANE_StartSeparation(handle), 1);
        EXPECT_EQ(CORVANE_StopSeparation(handle), 1);
        EXPECT_EQ(CORVANE_CloseSeparation(handle), 1);
    }
    // No start on these handles may create the output file.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](unsigned char b) { return b == 0; }));
    // No callback may have been called through either kind of bad handle.
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(separationLog.frames.empty());
}

// A handle that its own callback closes: the close's answers, then the same handle closed again.
struct SelfClose {
    std::mutex lock;
    std::condition_variable changed;
    // The handle the callback closes. When job is null, separation is closed instead.
    CAVConvert *job = nullptr;
    CGPSDataSeparation *separation = nullptr;
    // Answer of the first close, expected to be 0.
    int closed = -1;
    // Answer of closing the same handle a second time, expected to be 1.
    int closedAgain = -1;
    int calls = 0; // callbacks heard, the closing one included
    // The callbacks close only once armed is set: by then no call of the test's is inside the
    // handle, so the close on the callback's thread lets the last reference go.
    bool armed = false;
    // When set, the closing callback returns only once release is set.
    bool holdAfterClose = false;
    bool release = false;

    // Lets waiting callbacks go ahead and close. The test arms only after its own calls into the
    // handles have returned.
    void arm()
    {
        std::lock_guard<std::mutex> hold(lock);
        armed = true;
        changed.notify_all();
    }

    // Runs on the library's callback thread. Every call waits until armed. Only the first closes,
    // twice in a row, then may stay inside the callback until release. Later callbacks return
    // without closing.
    void close()
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return armed; });
        if (++calls == 1) {
            closed = job ? CORVANE_CloseConvert(job) : CORVANE_CloseSeparation(separation);
            closedAgain = job ? CORVANE_CloseConvert(job) : CORVANE_CloseSeparation(separation);
            changed.notify_all();
            // With holdAfterClose the worker stays in the callback after closing. The unload in
            // ACallbackClosesItsOwnHandle relies on that.
            changed.wait(hold, [&] { return !holdAfterClose || release; });
        }
    }

    void waitClosed()
    {
        std::unique_lock<std::mutex> hold(lock);
        // Waits for the first callback, then checks both close answers it recorded.
        ASSERT_TRUE(changed.wait_for(hold, kPatience, [&] { return calls > 0; }));
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(closedAgain, 1);
    }
};

// Progress callback that closes its own conversion.
int STDCALL closeOnProgress(int, int, void *user)
{
    static_cast<SelfClose *>(user)->close();
    return 0;
}

// Frame callback that closes its own separation.
int STDCALL closeOnFrame(int, const void *, int, std::uint32_t, std::uint32_t, void *user)
{
    static_cast<SelfClose *>(user)->close();
    return 0;
}

// Message callback that closes its own separation, at its end.
void STDCALL closeOnMessage(int, int, void *user)
{
    static_cast<SelfClose *>(user)->close();
}

TEST(Handles, ACallbackClosesItsOwnHandle)
{
    TempDir dir;
    SourceOptions options;
    options.frames = 750;
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", options);
    Names n;
    n.add(source.path, 0);

    SelfClose byProgress;
    // The conversion's worker stays in its callback after closing, until release.
    byProgress.holdAfterClose = true;
    byProgress.job = openConvert(n, 0);
    ASSERT_NE(byProgress.job, nullptr);
    ASSERT_EQ(CORVANE_SetConvertCallBack(byProgress.job, &byProgress, closeOnProgress), 0);
    const fs::path out = dir.file("closed_by_progress.avi");
    ASSERT_EQ(CORVANE_StartConvert(byProgress.job, 0, 30000, out.c_str(), 0), 0);

    SelfClose byFrame;
    SeparationLog unused;
    // Only the frame callback is replaced below. The message callback still records into the
    // shared unused log.
    byFrame.separation = openSeparation(source.path, unused);
    ASSERT_NE(byFrame.separation, nullptr);
    ASSERT_EQ(CORVANE_SetGPSDataFrameCallBack(byFrame.separation, &byFrame, closeOnFrame), 0);
    ASSERT_EQ(CORVANE_StartSeparation(byFrame.separation), 0);

    SelfClose byMessage;
    // Only the message callback closes, so this handle closes at the end of its separation.
    byMessage.separation = openSeparation(source.path, unused);
    ASSERT_NE(byMessage.separation, nullptr);
    ASSERT_EQ(CORVANE_SetGPSDataMsgCallBack(byMessage.separation, &byMessage, closeOnMessage), 0);
    ASSERT_EQ(CORVANE_StartSeparation(byMessage.separation), 0);

    // All three are armed only after every start has returned, so no call of the test's is inside
    // a handle when the callbacks close.
    byProgress.arm();
    byFrame.arm();
    byMessage.arm();
    byProgress.waitClosed();
    byFrame.waitClosed();
    byMessage.waitClosed();
    // Once closed from inside its callback, each handle answers 1.
    EXPECT_EQ(CORVANE_StopConvert(byProgress.job), 1);
    EXPECT_EQ(CORVANE_StopSeparation(byFrame.separation), 1);

    // Unloading the plug-ins waits until the closed handles are gone, the conversion too, whose
    // worker is still inside the callback; then its file is complete.
    std::mutex unloadLock;
    std::condition_variable unloadDone;
    bool unloaded = false;
    // UnInitialize runs on its own thread because it is expected to block while the conversion's
    // worker is still held in its callback.
    std::thread unload([&] {
        CORVANE_UnInitialize();
        std::lock_guard<std::mutex> hold(unloadLock);
        unloaded = true;
        unloadDone.notify_all();
    });
    {
        std::unique_lock<std::mutex> hold(unloadLock);
        // Still not done after 300 ms: the unload waits for the held worker.
        EXPECT_FALSE(unloadDone.wait_for(hold, std::chrono::milliseconds(300),
                                         [&] { return unloaded; }));
    }
    {
        std::lock_guard<std::mutex> hold(byProgress.lock);
        // Lets the worker leave its callback, which lets the unload finish.
        byProgress.release = true;
        byProgress.changed.notify_all();
    }
    unload.join();
    // Initialized again, so later tests and the environment's TearDown find the library as before.
    ASSERT_EQ(CORVANE_Initialize(), 0);
    const auto probe = probeVideo(out);
    // The conversion closed in its first callback still leaves a file with pictures, with index
    // and data in agreement.
    EXPECT_GT(std::stoi(probe.at("nb_frames")), 0);
    EXPECT_EQ(probe.at("nb_read_frames"), probe.at("nb_frames"));
    EXPECT_EQ(ffmpegErrors(out), "");
    // The message callback ran exactly once, at the end of its separation.
    EXPECT_EQ(byMessage.calls, 1);
}

TEST(Handles, CloseWhileAnotherThreadCallsIn)
{
    TempDir dir;
    const OmbraSource source = writeOmbraSource(dir.path(), "1_20150109-104929_0025h.avi", {});
    Names n;
    n.add(source.path, 0);
    const fs::path out = dir.file("round.avi");
    // Twenty rounds race a close against calls from another thread.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CAVConvert *job = openConvert(n, 0);
        ASSERT_NE(job, nullptr);
        SeparationLog separationLog;
        CGPSDataSeparation *separation = openSeparation(source.path, separationLog);
        ASSERT_NE(separation, nullptr);
        ConvertLog log;
        std::atomic<bool> called{false};
        // Starts and stops both until they answer as closed.
        std::thread caller([&] {
            bool jobOpen = true;
            bool separationOpen = true;
            while (jobOpen || separationOpen) {
                if (jobOpen) {
                    // Only SetConvertCallBack's answer decides whether the job still counts as
                    // open.
                    jobOpen = CORVANE_SetConvertCallBack(job, &log, onConvert) == 0;
                    CORVANE_StartConvert(job, 0, 2000, out.c_str(), 0);
                    CORVANE_StopConvert(job);
                }
                if (separationOpen) {
                    // StartSeparation's answer decides whether the separation still counts as
                    // open.
                    separationOpen = CORVANE_StartSeparation(separation) == 0;
                    CORVANE_StopSeparation(separation);
                }
                called = true;
                called.notify_all();
            }
        });
        // Waits for the caller's first full pass, so the closes below surely overlap its calls.
        called.wait(false);
        // Closing while the other thread calls in must still answer 0.
        EXPECT_EQ(CORVANE_CloseConvert(job), 0);
        EXPECT_EQ(CORVANE_CloseSeparation(separation), 0);
        caller.join();
    }
}

} // namespace
