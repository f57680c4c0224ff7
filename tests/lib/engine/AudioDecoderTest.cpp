// The audio decoders against ffmpeg's decodes of real coded sound, the choice of decoder, and the
// sound output's pull function over a channel's audio queue.

#include "CADECFaad.h"
#include "CADECG711.h"
#include "CADECHis.h"
#include "CFrameQueue.h"
#include "CWave.h"
#include "ChannelLink.h"
#include "audio_decoders.h"
#include "media_kit.h"
#include "voice_codec.h"
#include "voice_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using tsr::test::SoundFrame;
using tsr::test::voiceFrame;

// Writes the stream to a temporary file and runs ffmpeg on it. The caller's input-format flags go
// before -i so they describe the raw file. Output is s16le on standard output ("-"), turned into
// samples. A nonzero exit is recorded along with ffmpeg's error text.
std::vector<std::int16_t> ffmpegDecode(const std::vector<std::uint8_t> &stream,
                                       const std::vector<std::string> &inputFormat)
{
    tsr::test::TempDir dir;
    const auto raw = dir.file("sound.raw");
    tsr::test::writeFile(raw, stream);
    std::vector<std::string> args{"ffmpeg", "-v", "error"};
    args.insert(args.end(), inputFormat.begin(), inputFormat.end());
    args.insert(args.end(), {"-i", raw.string(), "-f", "s16le", "-"});
    const auto result = tsr::test::runTool(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return tsr::test::pcmSamples(result.out);
}

// Decodes each frame with a room of `room` bytes; the samples that came out, all frames joined.
std::vector<std::int16_t> decodeFrames(CADEC &decoder, const std::vector<SoundFrame> &frames,
                                       int room = 32768)
{
    // count goes in as bytes of room and comes back as samples written; out holds room/2 samples
    // to match. Each frame's samples are appended in order.
    std::vector<std::int16_t> pcm;
    std::vector<std::int16_t> out(static_cast<std::size_t>(room / 2));
    for (const SoundFrame &f : frames) {
        // Narrowed to 16 bits, so room must stay at or below 65535.
        std::uint16_t count = static_cast<std::uint16_t>(room);
        decoder.DecoderFrame(f.bytes.data(), static_cast<int>(f.bytes.size()), out.data(), &count);
        pcm.insert(pcm.end(), out.begin(), out.begin() + count);
    }
    return pcm;
}

TEST(AudioDecoders, G711TableMatchesFfmpegExceptTheTwoZeroCodes)
{
    // One frame holding every μ-law code 0..255, so out[code] is the expansion of that code.
    std::vector<std::uint8_t> codes(256);
    for (int i = 0; i < 256; ++i) {
        codes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    const auto reference = ffmpegDecode(codes, {"-f", "mulaw", "-ar", "8000", "-ac", "1"});
    ASSERT_EQ(reference.size(), 256u);

    // G.711 has no state, so OpenDecoder gives 0 yet decoding works.
    CADECG711 decoder(5, 3);
    EXPECT_EQ(decoder.OpenDecoder(), 0) << "nothing to open";
    std::vector<std::int16_t> out(256);
    // 512 bytes of room for 256 samples: exactly enough.
    std::uint16_t count = 512;
    EXPECT_EQ(decoder.DecoderFrame(codes.data(), 256, out.data(), &count), 1);
    ASSERT_EQ(count, 256);
    for (int code = 0; code < 256; ++code) {
        // Codes 0x7F and 0xFF, which ffmpeg expands to 0, must give -2 and 2 here; every other
        // code must equal ffmpeg.
        const std::int16_t want = code == 0x7F ? -2 : code == 0xFF ? 2 : reference[code];
        EXPECT_EQ(out[static_cast<std::size_t>(code)], want) << "code " << code;
    }
    EXPECT_EQ(reference[0x7F], 0);
    EXPECT_EQ(reference[0xFF], 0);

    // The room bounds the output: half a frame's room gives half of it, nothing beyond.
    std::vector<std::int16_t> small(200, 0x5555);
    // 200 bytes of room means 100 samples. Sample 100 must keep its 0x5555 fill, proving nothing
    // was written past the room.
    count = 200;
    EXPECT_EQ(decoder.DecoderFrame(codes.data(), 256, small.data(), &count), 1);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(small[100], 0x5555);
}

TEST(AudioDecoders, AacMatchesFfmpegAndGivesEverySample)
{
    struct Case {
        const char *name;
        tsr::test::ToneSpec tone;
    };

    // The tone fields the test reads are frequencyHz, sampleRate and channels; the stereo case has
    // a second frequency.
    const Case cases[] = {
            {"mono 16 kHz", {1000.0, 0.5, 16000, 1}},
            {"stereo 44.1 kHz", {440.0, 0.4, 44100, 2, 880.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tsr::test::AacOptions options;
        options.tone = c.tone;
        const auto frames = tsr::test::AacAdtsGenerator(options).frames(30);

        CADECFaad decoder(4, 0);
        ASSERT_EQ(decoder.OpenDecoder(), 1);
        const auto pcm = decodeFrames(decoder, frames);
        EXPECT_EQ(decoder.GetSampleRate(), static_cast<unsigned long>(c.tone.sampleRate));
        EXPECT_EQ(decoder.GetChannels(), c.tone.channels);
        // Every frame but the first gives all of its 1024 samples of every channel: faad2
        // holds the first frame back for its overlap, where ffmpeg gives it out at once.
        const std::size_t frameSamples = 1024u * static_cast<std::size_t>(c.tone.channels);
        // Example: stereo with 30 frames expects 29 × 2048 = 59392 samples.
        ASSERT_EQ(pcm.size(), (frames.size() - 1) * frameSamples);

        const auto reference = ffmpegDecode(tsr::test::joinFrames(frames), {"-f", "aac"});
        // ffmpeg gives all 30 frames, so reference[i + frameSamples] lines up with pcm[i].
        ASSERT_EQ(reference.size(), frames.size() * frameSamples);
        double signal = 0;
        double noise = 0;
        int worst = 0;
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            const int want = reference[i + frameSamples];
            signal += double(want) * want;
            const int d = std::abs(pcm[i] - want);
            noise += double(d) * d;
            worst = std::max(worst, d);
        }
        // faad2 and ffmpeg compute differently; they differ by far less than 1% of full scale.
        EXPECT_LE(worst, 328);
        // The signal-to-noise ratio in dB must exceed 60. Noise is floored at 1 so identical
        // output cannot divide by zero.
        EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 60.0);
        EXPECT_NEAR(tsr::test::measureToneHz(tsr::test::channelOf(pcm, c.tone.channels, 0),
                                             c.tone.sampleRate),
                    c.tone.frequencyHz, 5.0);
        decoder.CloseDecoder();
    }
}

TEST(AudioDecoders, AacFailuresGiveNoSoundAndDecodingGoesOn)
{
    tsr::test::AacOptions options;
    const auto frames = tsr::test::AacAdtsGenerator(options).frames(4);
    CADECFaad decoder(4, 0);
    ASSERT_EQ(decoder.OpenDecoder(), 1);
    std::vector<std::int16_t> out(4096);
    const std::vector<std::uint8_t> garbage(200, 0x00);
    std::uint16_t count = 8192;
    // 200 zero bytes are not a frame: the return is 0 and the count is set to 0 rather than left
    // at the room.
    EXPECT_EQ(decoder.DecoderFrame(garbage.data(), 200, out.data(), &count), 0);
    EXPECT_EQ(count, 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        count = 8192;
        decoder.DecoderFrame(frames[i].bytes.data(), static_cast<int>(frames[i].bytes.size()),
                             out.data(), &count);
        EXPECT_EQ(count, i == 0 ? 0 : 1024) << "the first frame is held back";
    }
    // A frame cut short decodes to nothing and does not harm the next.
    const SoundFrame &last = frames.back();
    count = 8192;
    // The last frame cut to 20 bytes fails. Decoding frames[1] afterwards still gives 1024, so the
    // failure left the decoder usable.
    EXPECT_EQ(decoder.DecoderFrame(last.bytes.data(), 20, out.data(), &count), 0);
    EXPECT_EQ(count, 0);
    count = 8192;
    decoder.DecoderFrame(frames[1].bytes.data(), static_cast<int>(frames[1].bytes.size()),
                         out.data(), &count);
    EXPECT_EQ(count, 1024);
    CADECFaad closed(4, 0);
    count = 8192;
    // A decoder never opened decodes nothing.
    EXPECT_EQ(closed.DecoderFrame(frames[0].bytes.data(), 10, out.data(), &count), 0);
}

TEST(AudioDecoders, VoiceCodecChosenByFamilyAndSubType)
{
    struct Case {
        int family;
        int subType;
        int codec;
    };

    // Each row is family, subType and codec number; a codec of 0 means none, and those decoders
    // fail to open.
    const Case cases[] = {
            {0, 9, 7},  {1, 0, 3},  {2, 2, 4},  {2, 4, 5},  {2, 5, 6},  {2, 1, 7},  {3, 2, 36},
            {3, 4, 37}, {3, 5, 38}, {3, 3, 39}, {7, 0, 2},  {8, 0, 1},  {9, 5, 35}, {4, 0, 0},
            {5, 0, 0},  {6, 0, 0},  {10, 0, 0}, {12, 0, 0}, {-1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + "/" + std::to_string(c.subType));
        EXPECT_EQ(CADECHis::CodecFor(c.family, c.subType), c.codec);
        CADECHis decoder(c.family, c.subType);
        // OpenDecoder gives 1 exactly when CodecFor names a codec.
        EXPECT_EQ(decoder.OpenDecoder(), c.codec != 0 ? 1 : 0);
    }
}

TEST(AudioDecoders, ChannelDecoderChoiceByAudioType)
{
    struct Case {
        int type;
        int subType;
        const std::type_info &kind;
        bool opens;
    };

    // Types 5 and 6 become G.711, whose open returns 0 (as in the G.711 test), so opens is false
    // despite the decoder working. Type 12 makes a CADECHis that cannot open.
    const Case cases[] = {
            {4, 2, typeid(CADECFaad), true},  {5, 3, typeid(CADECG711), false},
            {6, 0, typeid(CADECG711), false}, {8, 0, typeid(CADECHis), true},
            {2, 4, typeid(CADECHis), true},   {0, 1, typeid(CADECHis), true},
            {12, 0, typeid(CADECHis), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<CADEC> decoder(tsr::createAudioDecoder(c.type, c.subType));
        ASSERT_NE(decoder, nullptr);
        const CADEC &made = *decoder;
        EXPECT_EQ(typeid(made), c.kind);
        EXPECT_EQ(decoder->GetType(), c.type);
        EXPECT_EQ(decoder->GetSubType(), c.subType);
        EXPECT_EQ(decoder->OpenDecoder() == 1, c.opens);
    }

    // Type 12 names no codec: every frame gives silence (no samples).
    std::unique_ptr<CADEC> silent(tsr::createAudioDecoder(12, 0));
    const auto frame = voiceFrame(std::vector<std::uint8_t>(80, 0x55));
    std::vector<std::int16_t> out(1000);
    std::uint16_t count = 2000;
    // The unopenable decoder still accepts frames, returning 0 with count 0.
    EXPECT_EQ(
            silent->DecoderFrame(frame.data(), static_cast<int>(frame.size()), out.data(), &count),
            0);
    EXPECT_EQ(count, 0);
}

TEST(AudioDecoders, FactoryChoiceByAudioTypeAndFirstFrame)
{
    struct Case {
        const char *name;
        int type;
        int headerByte2; // -1: a frame too short for a header
        const std::type_info &kind;
        int family;
        int subType;
    };

    // Byte 2 of a voice header is the payload length in 16-bit words, so a frame is 4 + 2 ×
    // headerByte2 bytes: 42 gives 88, 82 gives 168, 50 gives 104, 100 gives 204. family and
    // subType are the decoder's GetType and GetSubType.
    const Case cases[] = {
            {"type 1, 88 bytes", 1, 42, typeid(CADECHis), 1, 1},
            {"type 0, 168 bytes", 0, 82, typeid(CADECHis), 1, 1},
            {"type 0, 104 bytes", 0, 50, typeid(CADECHis), 2, 1},
            {"type 1, 204 bytes", 1, 100, typeid(CADECHis), 2, 1},
            {"type 1, other size", 1, 40, typeid(CADECFaad), 1, 0},
            {"type 0, short frame", 0, -1, typeid(CADECFaad), 0, 0},
            {"type 2, 104 bytes", 2, 50, typeid(CADECHis), 1, 1},
            {"type 2, other size", 2, 42, typeid(CADECHis), 1, 2},
            {"type 3", 3, 7, typeid(CADECHis), 3, 1},
            {"type 4", 4, 42, typeid(CADECFaad), 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two bytes, shorter than the 4-byte header; kept only for the -1 case.
        std::vector<std::uint8_t> frame{0x00, 0x01};
        if (c.headerByte2 >= 0) {
            frame = voiceFrame(std::vector<std::uint8_t>(std::size_t(c.headerByte2) * 2, 0));
        }
        std::unique_ptr<CADEC> decoder(tsr::createAudioDecoderFromFrame(
                c.type, frame.data(), static_cast<int>(frame.size())));
        ASSERT_NE(decoder, nullptr);
        const CADEC &made = *decoder;
        EXPECT_EQ(typeid(made), c.kind);
        EXPECT_EQ(decoder->GetType(), c.family);
        EXPECT_EQ(decoder->GetSubType(), c.subType);
    }
    for (const int type : {5, 6, 7, 8, 12, -1}) {
        const auto frame = voiceFrame(std::vector<std::uint8_t>(84, 0));
        // 84 payload bytes make an 88-byte frame, the size that chooses CADECHis for type 1, yet
        // these types give no decoder at all.
        EXPECT_EQ(tsr::createAudioDecoderFromFrame(type, frame.data(), 88), nullptr) << type;
    }
}

TEST(VoiceFrames, SplitOnlyWhileTheHeaderFitsInWhatIsLeft)
{
    struct Case {
        const char *name;
        std::vector<std::uint8_t> payload;
        std::vector<std::size_t> sizes;
    };

    // Three frames of 80 payload bytes plus a 4-byte header: 252 bytes, 84 per frame.
    std::vector<std::uint8_t> three;
    for (int i = 0; i < 3; ++i) {
        const auto f = voiceFrame(std::vector<std::uint8_t>(80, std::uint8_t(i)));
        three.insert(three.end(), f.begin(), f.end());
    }
    auto lying = three;
    // Index 170 is byte 2 of the third header. 41 words claim 82 payload bytes where 80 remain, so
    // splitting stops after two frames.
    lying[84 * 2 + 2] = 41; // the third header claims two bytes more than are left
    auto tail = three;
    // Three trailing bytes cannot hold a 4-byte header and are ignored.
    tail.insert(tail.end(), {0x00, 0x01, 0x00}); // three bytes: no room for a header
    const Case cases[] = {
            {"three 84-byte frames", three, {84, 84, 84}},
            {"the last header lies", lying, {84, 84}},
            {"a cut header at the end", tail, {84, 84, 84}},
            {"an empty frame", {0x00, 0x01, 0x00, 0x00}, {4}},
            {"nothing", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> sizes;
        const int n = tsr::forEachVoiceFrame(c.payload.data(), c.payload.size(),
                                             [&](const std::uint8_t *frame, std::size_t size) {
                                                 // Each reported frame must lie wholly inside the
                                                 // payload, whatever the headers claim.
                                                 EXPECT_GE(frame, c.payload.data());
                                                 EXPECT_LE(frame + size,
                                                           c.payload.data() + c.payload.size());
                                                 sizes.push_back(size);
                                             });
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(n, static_cast<int>(c.sizes.size()));
    }
    EXPECT_TRUE(tsr::isVoicePayload(three.data(), three.size()));
    // Shifted by one byte the headers no longer line up, so the same bytes are not taken as voice.
    EXPECT_FALSE(tsr::isVoicePayload(three.data() + 1, three.size() - 1));
}

// ---- The sound output's pull function --------------------------------------------------------

// The wave output stands in for the display library's: it records the calls the channel makes.
struct WaveLog {
    // Filled by the recording calls below and cleared in WavePull::SetUp, so counts are per test.
    int opens = 0;
    int closes = 0;
    int plays = 0;
    void *user = nullptr;
    LUMETRA_WriteWaveCallBack callback = nullptr;
    WAVEFORMATEX format{};
    int bufferBytes = 0;
};

// The lambdas capture nothing, so they reach the log through these globals.
WaveLog g_wave;
// Only its address is used, as the output handle the open call returns.
int g_waveHandle;

const tsr::WaveCalls &recordingWaveCalls()
{
    // Built once and positional, so the order must follow WaveCalls: open first, then format,
    // callback registration and play, with close last.
    static const tsr::WaveCalls calls{
            [](void **handle) {
                ++g_wave.opens;
                *handle = &g_waveHandle;
                return 0;
            },
            [](void *, const WAVEFORMATEX *format, int bytes) {
                g_wave.format = *format;
                g_wave.bufferBytes = bytes;
                return 0;
            },
            [](void *, void *user, LUMETRA_WriteWaveCallBack callback) {
                g_wave.user = user;
                g_wave.callback = callback;
                return 0;
            },
            [](void *) {
                ++g_wave.plays;
                return 0;
            },
            [](void *) { return 0; },
            [](void *, int) { return 0; },
            [](void *, int) { return 0; },
            [](void *) {
                ++g_wave.closes;
                return 0;
            },
    };
    return calls;
}

// Reports m_type as the channel's audio type and takes ownership of whatever decoder the wave
// output hands over.
class FakeChannel : public tsr::ChannelLink {
public:
    void postInitDraw() override {}

    int audioType() const override { return m_type; }

    void adoptAudioDecoder(CADEC *decoder) override { m_adopted.reset(decoder); }

    int m_type = 0;
    std::unique_ptr<CADEC> m_adopted;
};

class WavePull : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets the shared log so one test's calls do not leak into the next.
        g_wave = WaveLog{};
        queue.Init(1000, 512000);
    }

    void queueFrame(const std::vector<std::uint8_t> &data, std::int64_t ts = 0)
    {
        // Only the low 32 bits of ts are stored. The ASSERT returns from this helper alone, not
        // from the test.
        FRAME_DESC d{};
        d.nType = 2;
        d.nLength = static_cast<int>(data.size());
        d.dwTsLow = static_cast<std::uint32_t>(ts);
        ASSERT_EQ(queue.WriteFrame(&d, data.data()), 1);
    }

    // Pulls through the registered callback, as the display library does.
    std::vector<std::int16_t> pull(int size, int *written = nullptr)
    {
        // Filled with 0x77; only the n bytes the callback reports are turned into samples.
        std::vector<char> buffer(static_cast<std::size_t>(size), 0x77);
        const int n = g_wave.callback(buffer.data(), size, g_wave.user);
        if (written != nullptr) {
            *written = n;
        }
        EXPECT_LE(n, size);
        return tsr::test::pcmSamples(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n));
    }

    CFrameQueue queue;
    FakeChannel channel;
};

TEST_F(WavePull, OneThousandByteG711FrameFillsATwoThousandByteBuffer)
{
    CWave wave(&channel, recordingWaveCalls());
    EXPECT_EQ(g_wave.opens, 1);
    ASSERT_EQ(g_wave.user, &wave);
    // PCM, mono, 8000 Hz, 16000 bytes a second, 2-byte blocks, 16 bits. 64 ms at 16000 bytes a
    // second is 1024 bytes, the size expected below.
    WAVEFORMATEX format{1, 1, 8000, 16000, 2, 16, 0};
    // The recorder's 2,000-byte frames would make buffers of 125 ms; a buffer holds at most
    // 64 ms, so that the sound written into it has been read from the recording when it leaves.
    wave.SetFormat(&format, 2000);
    EXPECT_EQ(g_wave.bufferBytes, 1024);
    EXPECT_EQ(g_wave.format.nSamplesPerSec, 8000u);

    // Type 5, subtype 3 is a G.711 decoder, per the choice test above.
    std::unique_ptr<CADEC> decoder(tsr::createAudioDecoder(5, 3));
    wave.Connect(&queue, decoder.get());
    std::vector<std::uint8_t> frame(1000);
    for (int i = 0; i < 1000; ++i) {
        frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    // 1000 G.711 bytes expand to 1000 samples, or 2000 bytes, so the first frame alone fills the
    // pull.
    queueFrame(frame);
    queueFrame(frame);
    int written = 0;
    const auto pcm = pull(2000, &written);
    EXPECT_EQ(written, 2000);
    EXPECT_EQ(queue.Count(), 1) << "one frame filled the buffer";
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(pcm[static_cast<std::size_t>(i)], CADECG711::Expand(std::uint8_t(i)));
    }
}

TEST_F(WavePull, SoundBeyondTheRoomIsKeptForTheNextBuffer)
{
    CWave wave(&channel, recordingWaveCalls());
    CADECG711 decoder(5, 3);
    wave.Connect(&queue, &decoder);
    std::vector<std::int16_t> expected;
    for (int f = 0; f < 5; ++f) {
        std::vector<std::uint8_t> frame(700);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // The uint8 cast wraps, so byte values differ between frames and misordering would
            // show.
            frame[i] = static_cast<std::uint8_t>(f * 50 + i);
            expected.push_back(CADECG711::Expand(frame[i]));
        }
        queueFrame(frame);
    }
    // 3,500 samples in 7,000 bytes, pulled 1,500 bytes at a time: nothing lost, nothing twice.
    std::vector<std::int16_t> got;
    int written = 0;
    // Four full pulls of 1500 bytes, then a fifth of 1000. A short pull ends the loop.
    do {
        const auto part = pull(1500, &written);
        got.insert(got.end(), part.begin(), part.end());
    } while (written == 1500);
    EXPECT_EQ(written, 7000 % 1500);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(pull(1500).size(), 0u) << "an empty queue ends the pull";
}

TEST_F(WavePull, VoiceSubFramesDecodeOnePerQueuedFrame)
{
    // A recorder's payload of three IMA voice frames, queued one by one as the channel does.
    tsr::test::ImaAdpcmOptions options;
    // Frames of 160 samples wrap into 88-byte voice frames; three of them are 3 × 160 × 2 = 960
    // bytes, the size pulled below.
    options.layout = tsr::test::ImaLayout::StateHeader;
    options.samplesPerFrame = 160;
    const auto frames = tsr::test::ImaAdpcmGenerator(options).frames(3);
    std::vector<std::uint8_t> payload;
    for (const SoundFrame &f : frames) {
        const auto v = voiceFrame(f.bytes);
        ASSERT_EQ(v.size(), 88u);
        payload.insert(payload.end(), v.begin(), v.end());
    }
    tsr::forEachVoiceFrame(payload.data(), payload.size(),
                           [&](const std::uint8_t *frame, std::size_t size) {
                               queueFrame(std::vector<std::uint8_t>(frame, frame + size));
                           });
    EXPECT_EQ(queue.Count(), 3);

    // What the voice layer gives for the three frames one after another.
    std::vector<std::int16_t> expected;
    // The voice layer's own decoder, fed the same 88-byte frames in order, gives the expected
    // samples.
    VOICE_DECODER *reference = VOICE_DecCreate();
    ASSERT_EQ(VOICE_DecReset(reference, VOICE_CODEC_IMA_ADPCM), VOICE_OK);
    for (std::size_t at = 0; at < payload.size(); at += 88) {
        std::vector<std::int16_t> out(160);
        std::uint16_t count = 160;
        EXPECT_EQ(VOICE_DecodeFrame(reference, payload.data() + at, 88, out.data(), &count),
                  VOICE_OK);
        expected.insert(expected.end(), out.begin(), out.begin() + count);
    }
    VOICE_DecDestroy(reference);

    CWave wave(&channel, recordingWaveCalls());
    std::unique_ptr<CADEC> decoder(tsr::createAudioDecoder(1, 1));
    wave.Connect(&queue, decoder.get());
    EXPECT_EQ(pull(960), expected);
    EXPECT_EQ(queue.Count(), 0);
}

TEST_F(WavePull, WithoutADecoderTheFirstFrameChoosesOne)
{
    channel.m_type = 1;
    CWave wave(&channel, recordingWaveCalls());
    // With no decoder, the channel's type 1 and the first frame's 88-byte size choose CADECHis.
    // The channel adopts it and the wave output keeps using it.
    wave.Connect(&queue, nullptr);
    const std::vector<std::uint8_t> payload(84, 0x00);
    for (int i = 0; i < 3; ++i) {
        queueFrame(voiceFrame(payload));
    }
    int written = -1;
    pull(1000, &written);
    EXPECT_EQ(written, 0) << "the choosing frame is dropped";
    ASSERT_NE(channel.m_adopted, nullptr);
    EXPECT_EQ(channel.m_adopted.get(), wave.GetDecoder());
    const CADEC &adopted = *channel.m_adopted;
    EXPECT_EQ(typeid(adopted), typeid(CADECHis));
    EXPECT_EQ(queue.Count(), 2);
    pull(1000, &written);
    // Two 160-sample frames are 640 bytes.
    EXPECT_EQ(written, 640) << "two 160-sample frames";
}

TEST_F(WavePull, OversizedFramesAreDroppedNotCopied)
{
    CWave wave(&channel, recordingWaveCalls());
    CADECG711 decoder(5, 3);
    wave.Connect(&queue, &decoder);
    // One byte beyond the scratch space is dropped whole. The following 10-byte frame still gives
    // 10 samples, and both leave the queue.
    queueFrame(std::vector<std::uint8_t>(CWave::kScratchBytes + 1, 0x10));
    queueFrame(std::vector<std::uint8_t>(10, 0x80));
    const auto pcm = pull(100);
    ASSERT_EQ(pcm.size(), 10u);
    EXPECT_EQ(pcm[0], CADECG711::Expand(0x80));
    EXPECT_EQ(queue.Count(), 0);
}

TEST_F(WavePull, ClosingTheOutputOnDestruction)
{
    {
        // Works with no channel at all. Play reaches the recorded play call, and leaving the scope
        // makes exactly one close.
        CWave wave(nullptr, recordingWaveCalls());
        EXPECT_EQ(wave.Play(), 0);
        EXPECT_EQ(g_wave.plays, 1);
    }
    EXPECT_EQ(g_wave.closes, 1);
}

} // namespace
