// libquillon_brisca through its exports: opening ".grec" files, their information, sound
// description and terminal texts, and every frame, sound and side-data record in order.

#include "H264Decoder.h"
#include "brisca_test_support.h"
#include "file_io.h"
#include "ima_adpcm.h"
#include "run_tool.h"
#include "sound_tone.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tsr::test::brisca {
namespace {

RecordingOptions smallRecording()
{
    // Thirty pictures 40 ms apart; the tests below change frameCount as they need.
    RecordingOptions o;
    o.video = H264Options{96, 64, 25, 10, 30};
    return o;
}

TEST(BriscaOpen, FileInformationComesFromHeaderChunksAndName)
{
    BriscaTest t;
    ASSERT_TRUE(t.plugin.ok()) << t.plugin.error();
    RecordingOptions o = smallRecording();
    // 21 seconds after the first picture and the name: the header is not believed, the file is
    // listed where its pictures begin.
    o.header.hour = 10;
    o.header.minute = 49;
    o.header.second = 50;
    const GrecRecording rec = makeRecording(o);
    GrecName name;
    // The frame rate comes from this digit of the name, not from the 25 pictures a second of the
    // stream.
    name.frameRateDigit = '7';
    const std::string path = t.write(rec, grecFileName(name));

    auto file = t.open(path);
    ASSERT_NE(file, nullptr);
    QUILLON_FILEINFO info{};
    EXPECT_EQ(file->fileInfo(&info), 0);
    EXPECT_EQ(info.stStart.wYear, 2015);
    EXPECT_EQ(info.stStart.wMonth, 1);
    EXPECT_EQ(info.stStart.wDay, 9);
    EXPECT_EQ(info.stStart.wHour, 10);
    EXPECT_EQ(info.stStart.wMinute, 49);
    EXPECT_EQ(info.stStart.wSecond, 29);
    const std::int64_t first = rec.chunks.front().stampUs;
    // The last picture's stamp: with 30 pictures, 29 × 40000 µs after firstStampUs.
    const std::int64_t last = o.firstStampUs + (o.video.frameCount - 1) * 40000;
    EXPECT_EQ(std::int64_t{info.llBegin}, first);
    // To the end of the last picture (after the index's last key frame): one picture's time
    // (40 ms) after its stamp.
    EXPECT_EQ(std::int64_t{info.llEnd}, last + 40000);
    // Milliseconds from the first stamp to the end of the last picture. With the first stamp at
    // firstStampUs this is 1160 + 40 = 1200 ms.
    EXPECT_EQ(info.nDuration, (last - first) / 1000 + 40);
    EXPECT_EQ(info.nFrameRate, 7);
    EXPECT_EQ(info.nChannel, 0);
    EXPECT_EQ(info.nAlarm, 0);

    // Without the index the end is the last video frame, found from the end of the file.
    BriscaTest t2;
    RecordingOptions noIndex = o;
    noIndex.writeIndex = false;
    auto file2 = t2.open(t2.write(makeRecording(noIndex)));
    ASSERT_NE(file2, nullptr);
    ASSERT_EQ(file2->fileInfo(&info), 0);
    EXPECT_EQ(std::int64_t{info.llBegin}, first);
    EXPECT_EQ(std::int64_t{info.llEnd}, last + 40000);
    EXPECT_EQ(info.nDuration, (last - first) / 1000 + 40);
    EXPECT_TRUE(t.plugin.problems().empty());
}

// Without an index the end is found by reading the file backwards in pieces: the last video
// frame is found wherever its header lies against the pieces' bounds, behind sound, side data
// and a cut-off chunk at the end.
TEST(BriscaOpen, EndWithoutIndexIsTheLastVideoFrameWhereverItLies)
{
    BriscaTest t;
    RecordingOptions o = smallRecording();
    o.writeIndex = false;
    o.video.frameCount = 12;
    const GrecRecording base = makeRecording(o);
    const std::int64_t lastVideo = o.firstStampUs + 11 * 40000;
    // Appends sound after the last video frame, then the zeros, then a chunk cut short.
    auto withTrailer = [&](std::size_t zeros) {
        GrecRecording rec = base;
        GrecChunk sound;
        sound.kind = ChunkKind::Audio;
        sound.stampUs = lastVideo + 20000;
        sound.payload.assign(100, 0x55);
        rec.chunks.push_back(sound);
        GrecChunk fill;
        fill.kind = ChunkKind::Raw;
        fill.payload.assign(zeros, 0);
        rec.chunks.push_back(fill);
        GrecChunk cut;
        cut.kind = ChunkKind::Video;
        cut.stampUs = lastVideo + 40000;
        cut.payload.assign(10, 0x66);
        cut.lengthField = 5000; // runs past the end of the file
        rec.chunks.push_back(cut);
        return buildGrec(rec);
    };
    // Bytes from the last video frame's header to the end of the file, without the zeros.
    const WrittenGrec plain = withTrailer(0);
    // Index of the last Key or Video chunk in the recording without the trailer.
    std::size_t lastVideoChunk = 0;
    for (std::size_t i = 0; i < base.chunks.size(); ++i) {
        if (base.chunks[i].kind == ChunkKind::Key || base.chunks[i].kind == ChunkKind::Video) {
            lastVideoChunk = i;
        }
    }
    // Bytes from the last picture's chunk header to the end of the file when there are no zeros:
    // the picture, the sound block and the cut chunk.
    const std::size_t fixedBytes = plain.bytes.size() - plain.layout.chunkOffsets[lastVideoChunk];
    std::vector<std::size_t> trailers;
    // The pieces start 4096 and 2 x 4096 - 31 bytes before the end; the header is placed across
    // and around each start.
    for (const std::size_t boundary : {std::size_t{4096}, std::size_t{2 * 4096 - 31}}) {
        // Keeps distance - fixedBytes from wrapping round below zero, since both are unsigned.
        ASSERT_LT(fixedBytes, boundary - 40);
        // Each trailer size puts the last picture's header 'distance' bytes before the end. For
        // example, with fixedBytes 300 and boundary 4096, distances 4056 to 4136 need 3756 to 3836
        // zeros.
        for (std::size_t distance = boundary - 40; distance <= boundary + 40; ++distance) {
            trailers.push_back(distance - fixedBytes);
        }
    }
    // Far beyond both pieces, so the search has to step back through many reads.
    trailers.push_back(50000);
    for (const std::size_t trailer : trailers) {
        SCOPED_TRACE(trailer);
        auto file = t.open(t.writeBytes(withTrailer(trailer).bytes));
        ASSERT_NE(file, nullptr);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        // The end of the last whole picture: 40 ms after its stamp.
        EXPECT_EQ(std::int64_t{info.llEnd}, lastVideo + 40000);
    }
}

TEST(BriscaOpen, StartTimeFromTheNameWhenTheHeaderClockIsUnset)
{
    struct Case {
        const char *name;
        int headerHour;
        std::string fileName;
        WORD year, month, day, hour, minute, second;
    };

    GrecName named;
    named.year = 2019;
    named.month = 12;
    named.day = 31;
    named.hour = 23;
    named.minute = 59;
    named.second = 58;
    // The date and time fields of this name hold letters, so no time can be read from it.
    const std::string unreadable = "GR773100-19x231-2359zz-000000-00501001.grec";
    const Case cases[] = {
            {"set", 10, grecFileName(named), 2015, 1, 9, 10, 49, 29},
            {"hour 99", 99, grecFileName(named), 2019, 12, 31, 23, 59, 58},
            {"hour 24", 24, grecFileName(named), 2019, 12, 31, 23, 59, 58},
            // The name has no time either: the header's date at hour 0.
            {"hour 99, name without time", 99, unreadable, 2015, 1, 9, 0, 49, 29},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BriscaTest t;
        RecordingOptions o = smallRecording();
        o.video.frameCount = 10;
        o.header.hour = c.headerHour;
        auto file = t.open(t.write(makeRecording(o), c.fileName));
        ASSERT_NE(file, nullptr);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        EXPECT_EQ(info.stStart.wYear, c.year);
        EXPECT_EQ(info.stStart.wMonth, c.month);
        EXPECT_EQ(info.stStart.wDay, c.day);
        EXPECT_EQ(info.stStart.wHour, c.hour);
        EXPECT_EQ(info.stStart.wMinute, c.minute);
        EXPECT_EQ(info.stStart.wSecond, c.second);
    }
}

TEST(BriscaOpen, TerminalTextsAreFilledButNotMarkedValid)
{
    BriscaTest t;
    RecordingOptions o = smallRecording();
    o.video.frameCount = 10;
    // The text fields hold 19 characters and a terminator, so longer texts are cut to 19.
    o.header.recorderId = "ID-0123456789ABCDEFGHIJ"; // 23 characters: 19 are kept
    o.header.recorderText = "FW 9.9";
    o.header.vehicle = "NUMBERPLATE-ABCDEFGHIJKLMN"; // 26 characters
    // Twenty characters also lose the last one, since the terminator takes the twentieth byte.
    o.header.driver = "Driver Name Nineteen";        // exactly 20: fills its field unterminated
    auto file = t.open(t.write(makeRecording(o)));
    ASSERT_NE(file, nullptr);
    QUILLON_TERMINALINFO terminal;
    // The 0x5a filling shows any field the plug-in leaves unwritten, as the short-text and
    // watermark checks below require.
    std::memset(&terminal, 0x5a, sizeof terminal);
    // This call returns 1, not 0.
    EXPECT_EQ(file->terminalInfo(&terminal), 1);
    EXPECT_STREQ(terminal.szTerminalId, "ID-0123456789ABCDEF");
    EXPECT_STREQ(terminal.szTerminalText, "FW 9.9");
    EXPECT_STREQ(terminal.szVehicle, "NUMBERPLATE-ABCDEFG");
    EXPECT_STREQ(terminal.szDriver, "Driver Name Ninetee");
    EXPECT_EQ(terminal.szShortText[0], 0);
    EXPECT_EQ(terminal.bWatermark, 0);

    QUILLON_IONAME names;
    std::memset(&names, 0x5a, sizeof names);
    // ioName also returns 1, and the struct must come back all zero, with none of the filling
    // left.
    EXPECT_EQ(file->ioName(&names), 1);
    const QUILLON_IONAME zero{};
    EXPECT_EQ(std::memcmp(&names, &zero, sizeof names), 0);
}

TEST(BriscaOpen, WaveFormatFollowsTheDeviceType)
{
    struct Case {
        std::uint32_t device;
        int type;
        int subType;
    };

    const Case cases[] = {
            {1, 2, 1},  {2, 1, 0},  {16, 1, 0}, {3, 3, 1},           {4, 3, 5},  {5, 3, 4},
            {6, 3, 2},  {7, 2, 5},  {8, 2, 4},  {9, 2, 2},           {10, 8, 0}, {18, 8, 0},
            {11, 7, 0}, {17, 7, 0}, {12, 4, 3}, {13, 4, 2},          {15, 4, 4}, {19, 0, 6},
            {0, 0, 0},  {14, 0, 0}, {20, 0, 0}, {0xffffffffu, 0, 0},
    };
    BriscaTest t;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        RecordingOptions o = smallRecording();
        o.video.frameCount = 5;
        o.sound = false;
        o.header.deviceType = c.device;
        GrecRecording rec = makeRecording(o);
        // Channels, rate and bits are written straight into the header after the recording is
        // made. Block align is then 2 × 8 / 8 = 2.
        rec.header.audioChannels = 2;
        rec.header.audioRate = 11025;
        rec.header.audioBits = 8;
        auto file = t.open(t.write(rec));
        ASSERT_NE(file, nullptr);
        WaveDescription wave;
        EXPECT_EQ(file->waveFormat(&wave), 0);
        EXPECT_EQ(wave.audioType, c.type);
        EXPECT_EQ(wave.audioSubType, c.subType);
        // Type 4 frames are 8192 bytes; every other type here is 1280.
        EXPECT_EQ(wave.frameBytes, c.type == 4 ? 8192 : 1280);
        EXPECT_EQ(wave.format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(wave.format.nChannels, 2);
        EXPECT_EQ(wave.format.nSamplesPerSec, 11025u);
        EXPECT_EQ(wave.format.wBitsPerSample, 8);
        EXPECT_EQ(wave.format.nBlockAlign, 2);
        EXPECT_EQ(wave.format.nAvgBytesPerSec, 16000u) << "kept from the default";
    }
}

TEST(BriscaOpen, AudioDescriptionDefaultsAndDamage)
{
    struct Case {
        const char *name;
        std::uint32_t channels, rate, bits;
        WORD wantChannels;
        DWORD wantRate;
        WORD wantBits;
    };

    const Case cases[] = {
            {"rate and bits 0", 2, 0, 0, 1, 8000, 16},
            {"stereo 16 kHz", 2, 16000, 16, 2, 16000, 16},
            // Values no sound device takes are damage; the defaults stand in for them.
            {"huge channel count", 0x10000, 8000, 16, 1, 8000, 16},
            {"huge bits", 1, 8000, 0xffffffffu, 1, 8000, 16},
            {"no channels", 0, 8000, 16, 1, 8000, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BriscaTest t;
        RecordingOptions o = smallRecording();
        o.video.frameCount = 5;
        GrecRecording rec = makeRecording(o);
        rec.header.audioChannels = c.channels;
        rec.header.audioRate = c.rate;
        rec.header.audioBits = c.bits;
        auto file = t.open(t.write(rec));
        ASSERT_NE(file, nullptr);
        WaveDescription wave;
        file->waveFormat(&wave);
        EXPECT_EQ(wave.format.nChannels, c.wantChannels);
        EXPECT_EQ(wave.format.nSamplesPerSec, c.wantRate);
        EXPECT_EQ(wave.format.wBitsPerSample, c.wantBits);
        // Block align follows the delivered values, so damaged header values must not reach it.
        EXPECT_EQ(wave.format.nBlockAlign, c.wantChannels * c.wantBits / 8);
    }
}

TEST(BriscaOpen, RefusesWhatIsNotARecording)
{
    BriscaTest t;
    RecordingOptions o = smallRecording();
    o.video.frameCount = 5;
    int answer = 0;

    GrecRecording badMagic = makeRecording(o);
    // A wrong magic number refuses the file and sets the answer to 1.
    badMagic.header.magic = 0x87654321;
    EXPECT_EQ(t.open(t.write(badMagic), &answer), nullptr);
    EXPECT_EQ(answer, 1);

    // Without an index the first chunk must be a video frame.
    GrecRecording soundFirst = makeRecording(o);
    soundFirst.writeIndex = false;
    GrecChunk sound;
    sound.kind = ChunkKind::Audio;
    sound.stampUs = soundFirst.chunks.front().stampUs;
    sound.payload.assign(40, 0x11);
    soundFirst.chunks.insert(soundFirst.chunks.begin(), sound);
    // Replacing the first letter of the default name gives each file of this test its own name in
    // the same folder.
    EXPECT_EQ(t.open(t.write(soundFirst, "a" + grecFileName({}).substr(1)), &answer), nullptr);
    EXPECT_EQ(answer, 1);
    // With the index the begin comes from it.
    soundFirst.writeIndex = true;
    // The same chunks open once the index is written.
    EXPECT_NE(t.open(t.write(soundFirst, "b" + grecFileName({}).substr(1))), nullptr);

    // No video frame at all.
    GrecRecording onlySound;
    onlySound.writeIndex = false;
    onlySound.chunks.push_back(sound);
    EXPECT_EQ(t.open(t.write(onlySound, "c" + grecFileName({}).substr(1)), &answer), nullptr);

    // A missing file, a 199-byte file of zeros and a folder are all refused.
    EXPECT_EQ(t.open(t.dir.file("missing.grec").string(), &answer), nullptr);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(t.open(t.writeBytes(std::vector<std::uint8_t>(199, 0), "short.grec")), nullptr);
    EXPECT_EQ(t.open(t.dir.path().string()), nullptr) << "a folder";
    EXPECT_TRUE(t.plugin.problems().empty());
}

// ---- Reading ----------------------------------------------------------------------------------

struct ReadCase {
    const char *name;
    bool index;
    SideLayout layout;
    // Bits 1, 2 and 4 pick single blocks of the flag layout; 7 picks all three.
    std::uint16_t flagBits;
    bool soundAsWb;
    // Where frame data begins in the file; 0 in most cases.
    std::uint32_t dataStart;
};

TEST(BriscaRead, EveryChunkInFileOrderWithAndWithoutIndex)
{
    const ReadCase cases[] = {
            {"index, record-type side data", true, SideLayout::RecordType, 0, false, 0},
            {"no index, record-type side data", false, SideLayout::RecordType, 0, true, 0},
            {"index, offset layout", true, SideLayout::Offset, 0, false, 0},
            {"no index, offset layout", false, SideLayout::Offset, 0, false, 0},
            {"flag layout, no blocks", false, SideLayout::Flag, 0, false, 0},
            {"flag layout, block 0", true, SideLayout::Flag, 1, false, 0},
            {"flag layout, block 1", true, SideLayout::Flag, 2, false, 0},
            {"flag layout, block 2", false, SideLayout::Flag, 4, false, 0},
            {"flag layout, all blocks", false, SideLayout::Flag, 7, true, 0},
            // A large data start: the frame data begins 1 MB into a sparse file.
            {"index, data start 1 MB", true, SideLayout::RecordType, 0, false, 1000000},
            {"no index, data start 1 MB", false, SideLayout::Offset, 0, false, 1000000},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        BriscaTest t;
        RecordingOptions o = smallRecording();
        o.writeIndex = c.index;
        o.sideLayout = c.layout;
        o.flagLayoutBits = c.flagBits;
        o.soundAsWb = c.soundAsWb;
        o.header.dataStart = c.dataStart;
        o.header.deviceType = 10; // G.711 voice frames
        const GrecRecording rec = makeRecording(o);
        const GrecLayout layout = buildGrec(rec).layout;
        auto file = t.open(t.write(rec));
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->seekBegin(), 0);
        const std::vector<CopiedFrame> frames = file->readAll(10000);
        // Frames are compared against those the recording and its layout predict, in file order.
        EXPECT_TRUE(sameFrames(expectedFrames(rec, layout), frames));
        EXPECT_EQ(file->read().answer, 1) << "the end stays the end";

        // Again from the start, all the same.
        ASSERT_EQ(file->seekBegin(), 0);
        // A second pass after seekBegin must not depend on state left by the first.
        EXPECT_TRUE(sameFrames(expectedFrames(rec, layout), file->readAll(10000)));
        EXPECT_TRUE(t.plugin.problems().empty());
    }
}

TEST(BriscaRead, VideoDecodesToEveryGeneratedPictureInOrder)
{
    BriscaTest t;
    RecordingOptions o = smallRecording();
    o.video.frameCount = 60;
    const std::string path = t.write(makeRecording(o));
    auto file = t.open(path);
    ASSERT_NE(file, nullptr);
    std::vector<std::uint8_t> stream;
    std::vector<int> numbers;
    H264Decoder decoder;
    for (const CopiedFrame &f : file->readAll()) {
        if (f.kind != QUILLON_FRAME_KEY && f.kind != QUILLON_FRAME_VIDEO) {
            continue;
        }
        stream.insert(stream.end(), f.payload.begin(), f.payload.end());
        for (const DecodedPicture &p : decoder.decode(f.payload)) {
            // Pictures without a number count as -1, so they can never match the wanted 0 to 59.
            numbers.push_back(p.frameNumber().value_or(-1));
        }
    }
    for (const DecodedPicture &p : decoder.flush()) {
        numbers.push_back(p.frameNumber().value_or(-1));
    }
    std::vector<int> want(60);
    for (int i = 0; i < 60; ++i) {
        want[static_cast<std::size_t>(i)] = i;
    }
    EXPECT_EQ(numbers, want);

    // The outside decoder agrees on the count.
    const auto h264 = t.dir.file("out.h264");
    // The raw pictures read are joined into one stream, so the outside tool counts exactly what
    // the plug-in handed out.
    writeFile(h264, stream);
    const ToolResult probe =
            runTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                     "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", h264.string()});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(std::stoi(probe.outText()), 60);
}

// The sound of each codec family comes out byte for byte and decodes to the recorded tone.
TEST(BriscaRead, SoundOfEachCodecFamilyDecodesToTheTone)
{
    struct Case {
        const char *name;
        std::uint32_t device;
        std::vector<std::string> ffmpegInput; // empty: decoded here (IMA with state header)
        int sampleRate;
    };

    const Case cases[] = {
            {"AAC", 12, {"-f", "aac"}, 16000},
            {"G.711 u-law", 10, {"-f", "mulaw", "-ar", "8000", "-ac", "1"}, 8000},
            {"G.711 A-law", 17, {"-f", "alaw", "-ar", "8000", "-ac", "1"}, 8000},
            {"G.726 24 kbit/s, first code low",
             8,
             {"-f", "g726le", "-code_size", "3", "-ar", "8000", "-ac", "1"},
             8000},
            {"G.726 40 kbit/s, first code high",
             3,
             {"-f", "g726", "-code_size", "5", "-ar", "8000", "-ac", "1"},
             8000},
            {"IMA ADPCM", 2, {}, 8000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BriscaTest t;
        RecordingOptions o = smallRecording();
        o.video.frameCount = 50;
        o.header.deviceType = c.device;
        const GrecRecording rec = makeRecording(o);
        auto file = t.open(t.write(rec));
        ASSERT_NE(file, nullptr);
        WaveDescription wave;
        file->waveFormat(&wave);
        EXPECT_EQ(wave.format.nSamplesPerSec, static_cast<DWORD>(c.sampleRate));

        std::vector<std::vector<std::uint8_t>> written;
        for (const GrecChunk &chunk : rec.chunks) {
            // The sound blocks as written, in file order, to compare byte for byte with what is
            // read.
            if (chunk.kind == ChunkKind::Audio) {
                written.push_back(chunk.payload);
            }
        }
        std::vector<std::vector<std::uint8_t>> read;
        for (const CopiedFrame &f : file->readAll()) {
            if (f.kind == QUILLON_FRAME_AUDIO) {
                read.push_back(f.payload);
            }
        }
        ASSERT_EQ(read, written);
        ASSERT_FALSE(read.empty());

        std::vector<std::int16_t> samples;
        if (c.ffmpegInput.empty()) {
            ImaState state;
            for (const std::vector<std::uint8_t> &f : read) {
                // Voice header (4), coder state (4), then the codes.
                ASSERT_GT(f.size(), 8u);
                // The predictor is a little-endian 16-bit value in bytes 4 and 5, and the step
                // index is byte 6.
                state.predictor = static_cast<std::int16_t>(f[4] | (f[5] << 8));
                state.index = f[6];
                const std::span<const std::uint8_t> codes(f.data() + 8, f.size() - 8);
                const std::vector<std::int16_t> s =
                        imaDecodeNibbles(codes, codes.size() * 2, state);
                samples.insert(samples.end(), s.begin(), s.end());
            }
        } else {
            std::vector<std::uint8_t> raw;
            for (const std::vector<std::uint8_t> &f : read) {
                // AAC frames are ADTS frames; the others carry a 4-byte voice header.
                const std::size_t skip = c.device == 12 ? 0 : 4;
                // For voice blocks, byte 0 is 0 and byte 1 is 1, and byte 2 times two is the size
                // after the 4-byte header. For example, 80 code bytes carry 40 there.
                ASSERT_EQ(skip == 0 || (f[0] == 0 && f[1] == 1 && f[2] * 2u == f.size() - 4), true);
                raw.insert(raw.end(), f.begin() + static_cast<std::ptrdiff_t>(skip), f.end());
            }
            const auto in = t.dir.file("sound.raw");
            writeFile(in, raw);
            std::vector<std::string> args{"ffmpeg", "-v", "error"};
            args.insert(args.end(), c.ffmpegInput.begin(), c.ffmpegInput.end());
            // The decoder writes 16-bit little-endian mono samples to its standard output.
            args.insert(args.end(), {"-i", in.string(), "-f", "s16le", "-ac", "1", "-"});
            const ToolResult r = runTool(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            samples = pcmSamples(r.out);
        }
        // Past the first frames (coder start-up), the tone is 1000 Hz.
        ASSERT_GT(samples.size(), 4000u);
        // The first 2048 samples are dropped; the size check above leaves more than 1952 samples
        // to measure.
        const std::span<const std::int16_t> steady(samples.data() + 2048, samples.size() - 2048);
        EXPECT_NEAR(measureToneHz(steady, c.sampleRate), 1000.0, 10.0);
    }
}

TEST(BriscaRead, SideDataRecordsOfEveryLayout)
{
    // Checked one record at a time here (the whole-file table above compares them as bytes too).
    BriscaTest t;
    RecordingOptions o = smallRecording();
    // One side-data record per picture; the counts below expect as many GPS and sensor records as
    // pictures.
    o.sideEvery = 1;
    o.sideLayout = SideLayout::RecordType;
    const GrecRecording rec = makeRecording(o);
    auto file = t.open(t.write(rec));
    ASSERT_NE(file, nullptr);
    int gpsRecords = 0;
    int sensorRecords = 0;
    std::int64_t lastFrame = 0;
    for (const CopiedFrame &f : file->readAll()) {
        if (f.kind != QUILLON_FRAME_SIDEDATA) {
            lastFrame = f.stampUs;
            continue;
        }
        // A side-data record carries the stamp of the frame read just before it.
        EXPECT_EQ(f.stampUs, lastFrame);
        ASSERT_GE(f.payload.size(), 4u);
        // The record kind is the little-endian 16-bit word at the start; the struct follows 4
        // bytes in.
        const std::uint16_t flags = static_cast<std::uint16_t>(f.payload[0] | (f.payload[1] << 8));
        if (flags == QUILLON_SIDE_GPS) {
            ASSERT_EQ(f.payload.size(), 48u);
            QUILLON_GPSINFO gps;
            std::memcpy(&gps, f.payload.data() + 4, sizeof gps);
            const QUILLON_GPSINFO want = expectedGps(gpsSampleFor(gpsRecords));
            EXPECT_EQ(gps.nValid, 1);
            EXPECT_DOUBLE_EQ(double{gps.dLatitude}, double{want.dLatitude});
            EXPECT_DOUBLE_EQ(double{gps.dLongitude}, double{want.dLongitude});
            EXPECT_EQ(gps.wSpeed, want.wSpeed);
            EXPECT_EQ(gps.nSpeedUnit, want.nSpeedUnit);
            EXPECT_EQ(gps.wCourse, want.wCourse);
            ++gpsRecords;
        } else {
            ASSERT_EQ(flags, QUILLON_SIDE_SENSOR);
            ASSERT_EQ(f.payload.size(), 28u);
            QUILLON_SENSORINFO s;
            std::memcpy(&s, f.payload.data() + 4, sizeof s);
            // The sensor values step with each record: the first is 12, -7, 98 and the next 13,
            // -8, 100.
            EXPECT_EQ(s.nX, 12 + sensorRecords);
            EXPECT_EQ(s.nY, -7 - sensorRecords);
            EXPECT_EQ(s.nZ, 98 + 2 * sensorRecords);
            EXPECT_EQ(s.nScale, 100);
            ++sensorRecords;
        }
    }
    EXPECT_EQ(gpsRecords, o.video.frameCount);
    EXPECT_EQ(sensorRecords, o.video.frameCount);
    // The far-east fix: 139 degrees 45 minutes east is east, above 127 degrees.
    const QUILLON_GPSINFO east = expectedGps(gpsSampleFor(0));
    // That is 139 + 0.75 + 0.0083676 = 139.7583676 degrees, and the latitude below is 35.670096.
    EXPECT_NEAR(double{east.dLongitude}, 139.0 + 45 / 60.0 + 30.1234567 / 3600.0, 1e-6);
    EXPECT_NEAR(double{east.dLatitude}, 35.0 + 40 / 60.0 + 12.3456789 / 3600.0, 1e-6);
    const QUILLON_GPSINFO west = expectedGps(gpsSampleFor(1));
    EXPECT_LT(double{west.dLongitude}, -70.0);
    EXPECT_LT(double{west.dLatitude}, -33.0);
}

TEST(BriscaRead, SideDataPayloadsThatAnnounceNoRecordOrAreTooShort)
{
    GpsSample noFix = gpsSampleFor(4);
    // A fix marked 'V' still comes out as a whole GPS record, as the two "no fix" cases expect.
    noFix.status = 'V';

    struct Case {
        const char *name;
        std::uint32_t layout;
        std::vector<std::uint8_t> payload;
        std::vector<std::uint8_t> want;
    };

    // The expected output for a record: kind byte 1, three zero bytes, then the GPS struct, 48
    // bytes in all.
    auto gpsRecord = [](const GpsSample &g) {
        const QUILLON_GPSINFO gps = expectedGps(g);
        std::vector<std::uint8_t> out(48, 0);
        out[0] = 1;
        std::memcpy(out.data() + 4, &gps, sizeof gps);
        return out;
    };
    std::vector<std::uint8_t> shortGps = recordTypeGpsPayload(gpsSampleFor(0));
    // One byte short of a whole GPS record.
    shortGps.resize(43);
    std::vector<std::uint8_t> shortAcceleration = recordTypeAccelerationPayload({1, 2, 3});
    shortAcceleration.resize(9);
    std::vector<std::uint8_t> unknownType = recordTypeGpsPayload(gpsSampleFor(0));
    unknownType[0] = 3;
    std::vector<std::uint8_t> shortFlag = flagLayoutPayload(gpsSampleFor(0), 7);
    shortFlag.pop_back();
    std::vector<std::uint8_t> shortOffset = offsetLayoutPayload(gpsSampleFor(0));
    shortOffset.pop_back();
    // Four zero bytes, a kind of 0: what the plug-in hands out when the payload yields no record.
    const std::vector<std::uint8_t> empty(4, 0);
    const Case cases[] = {
            {"record type: no fix", 14, recordTypeGpsPayload(noFix), gpsRecord(noFix)},
            {"record type: GPS record of 43 bytes", 14, shortGps, empty},
            {"record type: acceleration of 9 bytes", 14, shortAcceleration, empty},
            {"record type: unknown type", 14, unknownType, empty},
            {"record type: 2 bytes", 14, {1, 0}, empty},
            {"offset layout: no GPS flag", 0, offsetLayoutPayload(std::nullopt), empty},
            {"offset layout: cut record", 0, shortOffset, empty},
            {"flag layout: no GPS flag", 0, flagLayoutPayload(std::nullopt, 7), empty},
            {"flag layout: cut record", 0, shortFlag, empty},
            {"flag layout: no fix", 0, flagLayoutPayload(noFix, 3), gpsRecord(noFix)},
            {"one byte", 0, {8}, empty},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BriscaTest t;
        GrecRecording rec;
        rec.header.sideLayout = c.layout;
        GrecChunk key;
        key.kind = ChunkKind::Key;
        key.stampUs = 5000000;
        // One generated key picture at 5 s; the side data is read after it and takes its stamp.
        key.payload = generateH264(H264Options{64, 48, 25, 1, 1}).front().bytes;
        rec.chunks.push_back(key);
        GrecChunk side;
        side.kind = ChunkKind::SideData;
        side.payload = c.payload;
        rec.chunks.push_back(side);
        auto file = t.open(t.write(rec));
        ASSERT_NE(file, nullptr);
        // The first read is the key picture, the second the side data under test.
        ASSERT_EQ(file->read().answer, 0);
        const FrameRead r = file->read();
        ASSERT_EQ(r.answer, 0);
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->kind, QUILLON_FRAME_SIDEDATA);
        EXPECT_EQ(r.frame->stampUs, 5000000);
        EXPECT_EQ(r.frame->payload, c.want);
    }
}

// Positions in every quadrant: the hemisphere letters give the signs, and longitudes reach 180
// whole degrees, beyond what a signed byte holds.
TEST(BriscaRead, GpsPositionsInEveryQuadrantKeepTheirSignsAndDegrees)
{
    struct Place {
        const char *name;
        std::uint8_t latDegrees;
        std::int8_t latMinutes;
        // Seconds in units of 10^-7. For example, 225000000 is 22.5 s, so 35° 41' 22.5" gives 35 +
        // 0.6833333 + 0.00625 = 35.6895833.
        std::int32_t latSeconds1e7;
        char northSouth;
        // Unsigned, so 128 to 180 degrees fit.
        std::uint8_t lonDegrees;
        std::int8_t lonMinutes;
        std::int32_t lonSeconds1e7;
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
             -34.6, -58.37},
            {"128 W", 1, 0, 0, 'N', 128, 30, 0, 'W', 1.0, -128.5},
            {"180 E", 0, 30, 0, 'S', 180, 0, 0, 'E', -0.5, 180.0},
            {"180 W", 0, 30, 0, 'N', 180, 0, 0, 'W', 0.5, -180.0},
            {"letters other than N and E count as south and west", 10, 0, 0, 'n', 140, 0, 0, 'e',
             -10.0, -140.0},
    };
    BriscaTest t;
    GrecRecording rec;
    rec.header.sideLayout = kSideLayoutRecordType;
    GrecChunk key;
    key.kind = ChunkKind::Key;
    key.stampUs = 5000000;
    key.payload = generateH264(H264Options{64, 48, 25, 1, 1}).front().bytes;
    rec.chunks.push_back(key);
    for (const Place &p : places) {
        GpsSample g;
        g.latDegrees = p.latDegrees;
        g.latMinutes = p.latMinutes;
        g.latSeconds1e7 = p.latSeconds1e7;
        g.northSouth = p.northSouth;
        g.lonDegrees = p.lonDegrees;
        g.lonMinutes = p.lonMinutes;
        g.lonSeconds1e7 = p.lonSeconds1e7;
        g.eastWest = p.eastWest;
        GrecChunk side;
        side.kind = ChunkKind::SideData;
        side.payload = recordTypeGpsPayload(g);
        rec.chunks.push_back(side);
    }
    auto file = t.open(t.write(rec));
    ASSERT_NE(file, nullptr);
    // The key picture comes first; then one side-data record per place, in table order.
    ASSERT_EQ(file->read().answer, 0);
    for (const Place &p : places) {
        SCOPED_TRACE(p.name);
        const FrameRead r = file->read();
        ASSERT_EQ(r.answer, 0);
        ASSERT_TRUE(r.frame);
        ASSERT_EQ(r.frame->kind, QUILLON_FRAME_SIDEDATA);
        ASSERT_EQ(r.frame->payload.size(), 48u);
        QUILLON_GPSINFO gps;
        std::memcpy(&gps, r.frame->payload.data() + 4, sizeof gps);
        EXPECT_EQ(gps.nValid, 1);
        EXPECT_NEAR(double{gps.dLatitude}, p.latitude, 1e-6);
        EXPECT_NEAR(double{gps.dLongitude}, p.longitude, 1e-6);
    }
    // After the last record no further frame comes out.
    EXPECT_NE(file->read().answer, 0);
}

} // namespace
} // namespace tsr::test::brisca
