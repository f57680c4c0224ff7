/*
 * Checks each sound generator end to end. Its frames are written to a file in a temporary folder
 * and decoded by ffmpeg, with sox or ffprobe where used. The result must have the expected length
 * and carry the tone at its frequency and loudness. The file also checks the tone helpers
 * themselves, and that generator constructors throw std::invalid_argument for settings they
 * refuse.
 */
#include "AacAdtsGenerator.h"
#include "G711Generator.h"
#include "G726Generator.h"
#include "ImaAdpcmGenerator.h"
#include "TempDir.h"
#include "file_io.h"
#include "run_tool.h"
#include "sound_tone.h"
#include "wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tsr::test {
namespace {

// The decoded tone is at the frequency it was made with (within tolerance, relative) and loud.
void expectTone(const std::vector<std::int16_t> &mono, int sampleRate, double frequencyHz,
                double tolerance = 0.01)
{
    EXPECT_NEAR(measureToneHz(mono, sampleRate), frequencyHz, frequencyHz * tolerance);
    // At amplitude 0.5 the peak is near 16384, so a quarter of full scale (8191) catches a decoder
    // that lost most of the signal.
    EXPECT_GT(peakOf(mono), 32767 / 4);
}

TEST(SoundToneTest, ToneHasItsFrequencyAndContinuesAcrossCalls)
{
    // A stereo tone: left at 440 Hz, right at the last field's 1000 Hz.
    const ToneSpec tone{440.0, 0.5, 8000, 2, 1000.0};
    const std::vector<std::int16_t> whole = sineTone(tone, 8000);
    std::vector<std::int16_t> pieces = sineTone(tone, 3000);
    // The third argument starts the tone at sample 3000, so the two calls must join into the same
    // 8000 samples as one call.
    const std::vector<std::int16_t> rest = sineTone(tone, 5000, 3000);
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    EXPECT_EQ(pieces, whole);
    // Amplitude 0.5 of full scale is about 16384.
    EXPECT_NEAR(peakOf(whole), 16384, 1);
    EXPECT_NEAR(measureToneHz(channelOf(whole, 2, 0), 8000), 440.0, 0.5);
    EXPECT_NEAR(measureToneHz(channelOf(whole, 2, 1), 8000), 1000.0, 0.5);
    // Converting to bytes and back must keep every sample.
    EXPECT_EQ(pcmSamples(pcmBytes(whole)), whole);
    // Silence has no frequency to find, and measureToneHz answers 0 for it.
    EXPECT_EQ(measureToneHz(std::vector<std::int16_t>(800, 0), 8000), 0.0);
}

TEST(G711GeneratorTest, FfmpegAndSoxDecodeTheTone)
{
    for (const G711Law law : {G711Law::ALaw, G711Law::MuLaw}) {
        const bool alaw = law == G711Law::ALaw;
        SCOPED_TRACE(alaw ? "A-law" : "mu-law");
        G711Options options;
        options.tone = {1000.0, 0.5, 8000, 1};
        options.law = law;
        options.samplesPerFrame = 320;
        G711Generator generator(options);
        const std::vector<SoundFrame> frames = generator.frames(25);
        for (const SoundFrame &frame : frames) {
            // G.711 codes one byte per sample, so 320 samples make 320 bytes.
            ASSERT_EQ(frame.bytes.size(), 320u);
            ASSERT_EQ(frame.samples, 320);
        }
        TempDir dir;
        const auto path = dir.file(alaw ? "tone.al" : "tone.ul");
        writeFile(path, joinFrames(frames));

        const std::vector<std::int16_t> pcm =
                ffmpegDecodeSound({"-f", alaw ? "alaw" : "mulaw", "-ar", "8000", "-ac", "1"}, path);
        // 25 frames of 320 samples each.
        ASSERT_EQ(pcm.size(), 25u * 320u);
        expectTone(pcm, 8000, 1000.0);

        // sox's own G.711 decoder agrees on the tone.
        const ToolResult sox = runTool({"sox", "-t", alaw ? "al" : "ul", "-r", "8000", "-c", "1",
                                        path.string(), "-n", "stat"});
        ASSERT_EQ(sox.exitCode, 0) << sox.err;
        // sox stat reports on standard error; the label "Rough   frequency:" is 18 characters
        // long, so the number is read from just after it, with stod skipping the spaces.
        const std::size_t at = sox.err.find("Rough   frequency:");
        ASSERT_NE(at, std::string::npos) << sox.err;
        // Its frequency is a rough estimate.
        EXPECT_NEAR(std::stod(sox.err.substr(at + 18)), 1000.0, 50.0);
    }
}

struct AacCase {
    const char *name;
    ToneSpec tone;
};

TEST(AacAdtsGeneratorTest, FfmpegDecodesEachAdtsFrameTo1024SamplesOfTheTone)
{
    // The stereo case gives the right channel its own 1500 Hz, so a swapped or duplicated channel
    // would show.
    const AacCase cases[] = {
            {"8000 Hz mono", {500.0, 0.5, 8000, 1}},
            {"16000 Hz mono", {1000.0, 0.5, 16000, 1}},
            {"44100 Hz stereo", {1000.0, 0.5, 44100, 2, 1500.0}},
    };
    for (const AacCase &c : cases) {
        SCOPED_TRACE(c.name);
        AacAdtsGenerator generator(AacOptions{c.tone, 0});
        const std::vector<SoundFrame> frames = generator.frames(20);
        for (const SoundFrame &frame : frames) {
            ASSERT_GT(frame.bytes.size(), 7u);
            // Each AAC frame decodes to 1024 samples per channel.
            EXPECT_EQ(frame.samples, 1024);
            EXPECT_EQ(frame.bytes[0], 0xFF);
            EXPECT_EQ(frame.bytes[1] & 0xF6, 0xF0); // sync, layer 0
            // The ADTS frame length is 13 bits spread over bytes 3 to 5 and counts the header, so
            // it must equal the frame's whole size.
            const std::size_t length = ((frame.bytes[3] & 3u) << 11) |
                                       (std::size_t{frame.bytes[4]} << 3) | (frame.bytes[5] >> 5);
            EXPECT_EQ(length, frame.bytes.size());
        }
        TempDir dir;
        const auto path = dir.file("tone.aac");
        writeFile(path, joinFrames(frames));

        const ToolResult probe = runTool({"ffprobe", "-v", "error", "-f", "aac", "-show_entries",
                                          "stream=codec_name,profile,sample_rate,channels", "-of",
                                          "csv=p=0", path.string()});
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        // ffprobe must see AAC LC at the tone's rate and channel count; csv=p=0 prints only the
        // values.
        EXPECT_EQ(probe.outText(), "aac,LC," + std::to_string(c.tone.sampleRate) + "," +
                                           std::to_string(c.tone.channels) + "\n");

        const std::vector<std::int16_t> pcm = ffmpegDecodeSound({"-f", "aac"}, path);
        const std::size_t channels = static_cast<std::size_t>(c.tone.channels);
        // 20 frames of 1024 samples per channel, interleaved.
        ASSERT_EQ(pcm.size(), 20u * 1024u * channels);
        // Past the encoder's priming frame.
        const std::vector<std::int16_t> steady(pcm.begin() + 2048 * static_cast<long>(channels),
                                               pcm.end());
        expectTone(channelOf(steady, c.tone.channels, 0), c.tone.sampleRate, c.tone.frequencyHz);
        if (c.tone.channels == 2) {
            expectTone(channelOf(steady, 2, 1), c.tone.sampleRate, c.tone.rightFrequencyHz);
        }
    }
}

TEST(ImaAdpcmGeneratorTest, WavBlocksDecodeWithFfmpeg)
{
    struct Case {
        const char *name;
        ToneSpec tone;
        int blockBytes;
        int samplesPerBlock;
    };

    // Samples per block follow 1 + (B - 4 * channels) * 2 / channels: 1 + 252 * 2 = 505 for 256
    // bytes mono, and 1 + 504 * 2 / 2 = 505 for 512 bytes stereo.
    const Case cases[] = {
            {"8000 Hz mono, 256-byte blocks", {1000.0, 0.5, 8000, 1}, 256, 505},
            {"16000 Hz stereo, 512-byte blocks", {800.0, 0.5, 16000, 2, 1200.0}, 512, 505},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImaAdpcmOptions options;
        options.tone = c.tone;
        options.blockBytes = c.blockBytes;
        ImaAdpcmGenerator generator(options);
        // The generator takes its frame size from the encoder, so this checks the encoder against
        // the formula.
        ASSERT_EQ(generator.samplesPerFrame(), c.samplesPerBlock);
        const std::vector<SoundFrame> frames = generator.frames(16);
        for (const SoundFrame &frame : frames) {
            ASSERT_EQ(frame.bytes.size(), static_cast<std::size_t>(c.blockBytes));
        }

        WavFormat format;
        format.formatTag = 0x11;
        format.channels = static_cast<std::uint16_t>(c.tone.channels);
        format.sampleRate = static_cast<std::uint32_t>(c.tone.sampleRate);
        format.blockAlign = static_cast<std::uint16_t>(c.blockBytes);
        format.bitsPerSample = 4;
        format.samplesPerBlock = static_cast<std::uint16_t>(c.samplesPerBlock);
        TempDir dir;
        const auto path = dir.file("ima.wav");
        // The WAV's length is given in samples per channel: 16 blocks of samplesPerBlock each.
        writeFile(path, makeWav(format, joinFrames(frames), 16u * c.samplesPerBlock));

        const std::vector<std::int16_t> pcm = ffmpegDecodeSound({}, path);
        // ffmpeg returns interleaved samples, so the count is samples per channel times channels.
        ASSERT_EQ(pcm.size(), 16u * c.samplesPerBlock * c.tone.channels);
        expectTone(channelOf(pcm, c.tone.channels, 0), c.tone.sampleRate, c.tone.frequencyHz);
        if (c.tone.channels == 2) {
            expectTone(channelOf(pcm, 2, 1), c.tone.sampleRate, c.tone.rightFrequencyHz);
        }
    }
}

TEST(G726GeneratorTest, FfmpegDecodesEveryRateAndPacking)
{
    for (const int bitRate : {16000, 24000, 32000, 40000}) {
        for (const G726Packing packing : {G726Packing::MsbFirst, G726Packing::LsbFirst}) {
            const bool msb = packing == G726Packing::MsbFirst;
            SCOPED_TRACE(std::to_string(bitRate) + (msb ? " MSB first" : " LSB first"));
            G726Options options;
            options.tone = {1000.0, 0.5, 8000, 1};
            options.bitRate = bitRate;
            options.packing = packing;
            options.samplesPerFrame = 320;
            G726Generator generator(options);
            // At 8000 codes a second, bits per code is the bit rate over 8000, from 2 at 16000 to
            // 5 at 40000.
            const int bits = bitRate / 8000;
            ASSERT_EQ(generator.bitsPerCode(), bits);
            // More than one of the encoder's own frames, so the cut between them is covered.
            const std::vector<SoundFrame> frames = generator.frames(40);
            for (const SoundFrame &frame : frames) {
                // 320 codes of that many bits each: for example 320 * 3 / 8 = 120 bytes at 24000.
                ASSERT_EQ(frame.bytes.size(), 320u * static_cast<std::size_t>(bits) / 8);
            }
            TempDir dir;
            const auto path = dir.file("tone.g726");
            writeFile(path, joinFrames(frames));

            const std::vector<std::int16_t> pcm =
                    ffmpegDecodeSound({"-f", msb ? "g726" : "g726le", "-code_size",
                                       std::to_string(bits), "-sample_rate", "8000"},
                                      path);
            ASSERT_EQ(pcm.size(), 40u * 320u);
            // The coder needs a few milliseconds to adapt.
            expectTone(std::vector<std::int16_t>(pcm.begin() + 400, pcm.end()), 8000, 1000.0);
        }
    }
}

TEST(SoundGeneratorTest, RefusesSettingsTheCodecCannotTake)
{
    // A sample rate of 12345 Hz must be refused by the AAC generator.
    EXPECT_THROW(AacAdtsGenerator(AacOptions{{1000.0, 0.5, 12345, 1}, 0}), std::invalid_argument);
    // G.726 must refuse a 16000 Hz tone.
    EXPECT_THROW(G726Generator(G726Options{{1000.0, 0.5, 16000, 1}}), std::invalid_argument);
    // 20000 bit/s over 8000 codes a second would be 2.5 bits per code.
    EXPECT_THROW(G726Generator(G726Options{{}, 20000}), std::invalid_argument);
    // At 24000 bit/s each code has 3 bits, so 321 codes would make 963 bits, not a whole number of
    // bytes.
    EXPECT_THROW(G726Generator(G726Options{{}, 24000, G726Packing::LsbFirst, 321}),
                 std::invalid_argument);
    // Zero samples per frame must be refused.
    EXPECT_THROW(G711Generator(G711Options{{}, G711Law::ALaw, 0}), std::invalid_argument);
    ImaAdpcmOptions stereoVoice;
    stereoVoice.tone.channels = 2;
    stereoVoice.layout = ImaLayout::StateHeader;
    // State-header voice frames are mono only, so a two-channel tone must make the constructor
    // throw.
    EXPECT_THROW(ImaAdpcmGenerator{stereoVoice}, std::invalid_argument);
}

} // namespace
} // namespace tsr::test
