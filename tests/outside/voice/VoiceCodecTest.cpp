// The voice-frame decoder against real coded sound: G.711 and G.726 must give what ffmpeg
// decodes from the same stream, IMA ADPCM what the reference IMA arithmetic gives.

#include "media_kit.h"
#include "voice_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using tsr::test::SoundFrame;

// Tests the voice decoder by wrapping each generated payload in the recorders' frame layout and
// decoding it through one VOICE_DECODER. The joined samples are then compared with ffmpeg's decode
// of the same raw stream, or with the test library's IMA arithmetic. Decoders live in a unique_ptr
// whose deleter calls VOICE_DecDestroy, so each one goes away at the end of its scope even when an
// expectation fails. A decoder must be reset with a codec before it will decode. decodeAll feeds
// frames in order through one decoder, so state carries across frames. The refusal tests check
// that a refused frame reports zero samples and leaves the output buffer's first sample unchanged.
struct DecoderFree {
    void operator()(VOICE_DECODER *d) const { VOICE_DecDestroy(d); }
};

using DecoderPtr = std::unique_ptr<VOICE_DECODER, DecoderFree>;

// Uses EXPECT rather than ASSERT, so a failed create or reset marks the test failed but the
// pointer is still handed back to the caller.
DecoderPtr makeDecoder(int codec)
{
    DecoderPtr decoder(VOICE_DecCreate());
    EXPECT_NE(decoder, nullptr);
    EXPECT_EQ(VOICE_DecReset(decoder.get(), codec), VOICE_OK) << "codec " << codec;
    return decoder;
}

// A voice frame as the recorders store it: 00 01, the payload length in 16-bit words, 0.
std::vector<std::uint8_t> voiceFrame(const std::vector<std::uint8_t> &payload)
{
    EXPECT_EQ(payload.size() % 2, 0u);
    // Value-initialisation leaves bytes 0 and 3 at zero. For example, an 80-byte payload gives an
    // 84-byte frame whose byte 2 is 40, the payload's word count.
    std::vector<std::uint8_t> frame(4 + payload.size());
    frame[1] = 0x01;
    frame[2] = static_cast<std::uint8_t>(payload.size() / 2);
    std::copy(payload.begin(), payload.end(), frame.begin() + 4);
    return frame;
}

// Decodes every frame through the layer; fails the test on the first refused frame.
std::vector<std::int16_t> decodeAll(VOICE_DECODER *decoder, const std::vector<SoundFrame> &frames)
{
    std::vector<std::int16_t> pcm;
    // Sized to the decoder's largest frame, so room is never the reason a frame is refused here.
    std::vector<std::int16_t> out(VOICE_MAX_FRAME_SAMPLES);
    for (const SoundFrame &f : frames) {
        const auto frame = voiceFrame(f.bytes);
        // The count is both input and output: on entry it is the room in samples, and on return it
        // is the number of samples written.
        std::uint16_t count = static_cast<std::uint16_t>(out.size());
        EXPECT_EQ(VOICE_DecodeFrame(decoder, frame.data(), static_cast<int>(frame.size()),
                                    out.data(), &count),
                  VOICE_OK);
        // Each frame must give exactly the number of samples the generator coded into it.
        EXPECT_EQ(count, f.samples);
        // Only the first count samples are valid; the rest of out may hold a previous frame's
        // samples.
        pcm.insert(pcm.end(), out.begin(), out.begin() + count);
    }
    return pcm;
}

// ffmpeg's decode of the joined raw stream in the given input format.
std::vector<std::int16_t> ffmpegDecode(const std::vector<SoundFrame> &frames,
                                       const std::vector<std::string> &inputFormat)
{
    tsr::test::TempDir dir;
    const auto raw = dir.file("sound.raw");
    // ffmpeg gets the bare payloads joined, without the four-byte headers the decoder sees.
    tsr::test::writeFile(raw, tsr::test::joinFrames(frames));
    std::vector<std::string> args{"ffmpeg", "-v", "error"};
    args.insert(args.end(), inputFormat.begin(), inputFormat.end());
    // The input options must come before -i to apply to the raw file; the output is signed 16-bit
    // little-endian on stdout.
    args.insert(args.end(), {"-i", raw.string(), "-f", "s16le", "-"});
    const auto result = tsr::test::runTool(args);
    // With "-v error", stderr carries only errors, and it is shown when ffmpeg fails.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return tsr::test::pcmSamples(result.out);
}

TEST(VoiceCodec, G711MatchesFfmpeg)
{
    struct Case {
        const char *name;
        int codec;
        tsr::test::G711Law law;
        const char *format;
    };

    const Case cases[] = {
            {"u-law", VOICE_CODEC_G711_ULAW, tsr::test::G711Law::MuLaw, "mulaw"},
            {"A-law", VOICE_CODEC_G711_ALAW, tsr::test::G711Law::ALaw, "alaw"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tsr::test::G711Options options;
        options.law = c.law;
        options.samplesPerFrame = 80;
        options.tone = {700.0, 0.6, 8000, 1};
        const auto frames = tsr::test::G711Generator(options).frames(20);
        auto decoder = makeDecoder(c.codec);
        const auto pcm = decodeAll(decoder.get(), frames);
        EXPECT_EQ(pcm, ffmpegDecode(frames, {"-f", c.format, "-ar", "8000", "-ac", "1"}));
        // Agreeing with ffmpeg is not enough on its own, so the decoded tone must also sit within
        // 5 Hz of 700 Hz.
        EXPECT_NEAR(tsr::test::measureToneHz(pcm, 8000), 700.0, 5.0);
    }
}

TEST(VoiceCodec, G726EveryRateAndPackingMatchesFfmpeg)
{
    for (int bits = 2; bits <= 5; ++bits) {
        for (const bool msbFirst : {false, true}) {
            // The four G.726 rates use consecutive codec numbers from each 16K code. For example,
            // 4 bits with MSB-first packing gives VOICE_CODEC_G726_16K_MSB + 2.
            const int codec =
                    (msbFirst ? VOICE_CODEC_G726_16K_MSB : VOICE_CODEC_G726_16K) + bits - 2;
            SCOPED_TRACE("codec " + std::to_string(codec));
            tsr::test::G726Options options;
            // One code per sample at 8000 samples a second: 2 bits gives 16 kbit/s, and 5 bits
            // gives 40 kbit/s.
            options.bitRate = bits * 8000;
            options.packing =
                    msbFirst ? tsr::test::G726Packing::MsbFirst : tsr::test::G726Packing::LsbFirst;
            options.samplesPerFrame = 160;
            options.tone = {500.0, 0.5, 8000, 1};
            const auto frames = tsr::test::G726Generator(options).frames(25);
            auto decoder = makeDecoder(codec);
            const auto pcm = decodeAll(decoder.get(), frames);
            // ffmpeg reads MSB-first packing as g726 and LSB-first as g726le; code_size is the
            // bits per sample.
            EXPECT_EQ(pcm, ffmpegDecode(frames, {"-f", msbFirst ? "g726" : "g726le", "-code_size",
                                                 std::to_string(bits), "-sample_rate", "8000"}));
            EXPECT_NEAR(tsr::test::measureToneHz(pcm, 8000), 500.0, 5.0);
        }
    }
}

TEST(VoiceCodec, ImaStateHeaderFramesGiveTheReferenceSamples)
{
    for (const int codec : {VOICE_CODEC_IMA_ADPCM, VOICE_CODEC_IMA_ADPCM_ALT}) {
        // 160 samples fill whole groups of eight codes; 148 leave a part group at the end.
        for (const int samples : {160, 148}) {
            SCOPED_TRACE(std::to_string(codec) + "/" + std::to_string(samples));
            tsr::test::ImaAdpcmOptions options;
            options.layout = tsr::test::ImaLayout::StateHeader;
            options.samplesPerFrame = samples;
            options.tone = {440.0, 0.5, 8000, 1};
            const auto frames = tsr::test::ImaAdpcmGenerator(options).frames(30);

            std::vector<std::int16_t> expected;
            for (const SoundFrame &f : frames) {
                // The state is fresh for every frame, so the decoder must take its predictor and
                // step index from each frame's header rather than carry them over.
                tsr::test::ImaState state;
                // The header holds a signed little-endian predictor in bytes 0–1 and the step
                // index in byte 2. Byte 3 is skipped, and the codes start at byte 4.
                state.predictor = static_cast<std::int16_t>(f.bytes[0] | (f.bytes[1] << 8));
                state.index = f.bytes[2];
                const std::vector<std::uint8_t> codes(f.bytes.begin() + 4, f.bytes.end());
                const auto part = tsr::test::imaDecodeNibbles(
                        codes, static_cast<std::size_t>(f.samples), state);
                expected.insert(expected.end(), part.begin(), part.end());
            }
            auto decoder = makeDecoder(codec);
            const auto pcm = decodeAll(decoder.get(), frames);
            EXPECT_EQ(pcm, expected);
            EXPECT_NEAR(tsr::test::measureToneHz(pcm, 8000), 440.0, 5.0);
        }
    }
}

TEST(VoiceCodec, RefusesWhatItCannotDecodeSafely)
{
    // 80 bytes of G.711 make one 84-byte frame of 80 samples.
    const std::vector<std::uint8_t> payload(80, 0x55);
    const auto good = voiceFrame(payload);
    // Filled with a marker value, so that any write by a refused frame shows.
    std::vector<std::int16_t> out(VOICE_MAX_FRAME_SAMPLES, 0x1234);

    struct Case {
        const char *name;
        int codec;
        std::vector<std::uint8_t> frame;
        int frameBytes;
        int room;
    };

    // Frame cases: 83 bytes leave 79 of the header's 80 payload bytes, and 3 bytes cannot hold a
    // header. Room for 79 samples is one short of 80. The IMA frame's header announces two payload
    // bytes, too few for a four-byte state. Step index 99 lies beyond the IMA table's 89 entries
    // (0–88).
    const Case cases[] = {
            {"header longer than the frame", VOICE_CODEC_G711_ULAW, good,
             static_cast<int>(good.size()) - 1, 1000},
            {"frame shorter than a header", VOICE_CODEC_G711_ULAW, good, 3, 1000},
            {"room for one sample too few", VOICE_CODEC_G711_ULAW, good,
             static_cast<int>(good.size()), 79},
            {"IMA payload without its state",
             VOICE_CODEC_IMA_ADPCM,
             {0x00, 0x01, 0x01, 0x00, 1, 2},
             6,
             1000},
            {"IMA step index out of range", VOICE_CODEC_IMA_ADPCM,
             voiceFrame({0, 0, 99, 0, 0x12, 0x34, 0x56, 0x78}), 12, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = makeDecoder(c.codec);
        std::uint16_t count = static_cast<std::uint16_t>(c.room);
        EXPECT_EQ(
                VOICE_DecodeFrame(decoder.get(), c.frame.data(), c.frameBytes, out.data(), &count),
                VOICE_ERROR);
        // A refusal also sets the count to zero, so callers cannot use stale samples.
        EXPECT_EQ(count, 0);
    }
    // Only the first sample is checked, and it is checked after all the refused cases together.
    EXPECT_EQ(out[0], 0x1234) << "a refused frame wrote samples";

    // Unknown codec numbers and a decoder that was never reset decode nothing.
    DecoderPtr closed(VOICE_DecCreate());
    for (const int codec : {0, 8, 34, 40, -1}) {
        // Reset refuses each of these codec numbers, so the decoder stays without a codec.
        EXPECT_EQ(VOICE_DecReset(closed.get(), codec), VOICE_ERROR) << codec;
    }
    // This room is ample for the frame's 80 samples, so the refusal below comes from the missing
    // codec alone.
    std::uint16_t count = 100;
    EXPECT_EQ(VOICE_DecodeFrame(closed.get(), good.data(), static_cast<int>(good.size()),
                                out.data(), &count),
              VOICE_ERROR);
    // A null decoder is refused rather than used.
    EXPECT_EQ(VOICE_DecReset(nullptr, VOICE_CODEC_G711_ULAW), VOICE_ERROR);
}

TEST(VoiceCodec, RefusalForWantOfRoomLeavesTheCoderStateAlone)
{
    tsr::test::G726Options options;
    options.samplesPerFrame = 160;
    const auto frames = tsr::test::G726Generator(options).frames(4);
    auto reference = makeDecoder(VOICE_CODEC_G726_32K);
    const auto expected = decodeAll(reference.get(), frames);

    auto decoder = makeDecoder(VOICE_CODEC_G726_32K);
    std::vector<std::int16_t> out(VOICE_MAX_FRAME_SAMPLES);
    std::vector<std::int16_t> pcm;
    for (const SoundFrame &f : frames) {
        const auto frame = voiceFrame(f.bytes);
        // Room for 100 samples is too little for a 160-sample frame.
        std::uint16_t small = 100;
        EXPECT_EQ(VOICE_DecodeFrame(decoder.get(), frame.data(), static_cast<int>(frame.size()),
                                    out.data(), &small),
                  VOICE_ERROR);
        std::uint16_t count = static_cast<std::uint16_t>(out.size());
        // ASSERT stops the loop, so a failure never copies an unchecked count of samples into pcm.
        ASSERT_EQ(VOICE_DecodeFrame(decoder.get(), frame.data(), static_cast<int>(frame.size()),
                                    out.data(), &count),
                  VOICE_OK);
        pcm.insert(pcm.end(), out.begin(), out.begin() + count);
    }
    // Equal to an uninterrupted decode only if the refused calls left the adaptive G.726 state
    // unchanged.
    EXPECT_EQ(pcm, expected);
}

TEST(VoiceCodec, ResetStartsTheCoderAfresh)
{
    tsr::test::G726Options options;
    options.samplesPerFrame = 160;
    const auto frames = tsr::test::G726Generator(options).frames(3);
    auto decoder = makeDecoder(VOICE_CODEC_G726_32K);
    const auto first = decodeAll(decoder.get(), {frames[0]});
    // The result is discarded; these frames only move the coder's state away from its start.
    decodeAll(decoder.get(), {frames[1], frames[2]});
    ASSERT_EQ(VOICE_DecReset(decoder.get(), VOICE_CODEC_G726_32K), VOICE_OK);
    // After a reset, the first frame must decode to exactly its first samples again.
    EXPECT_EQ(decodeAll(decoder.get(), {frames[0]}), first);
}

} // namespace
