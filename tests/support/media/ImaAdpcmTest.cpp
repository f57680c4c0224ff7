/*
 * Checks the IMA ADPCM coder and the state-header generator. Decoded frames must track the tone,
 * and each header must repeat the state the previous frame ended on. ffmpeg's WAV decoder must
 * read the frames the same way. Both nibble orders must hold the same codes, and step indexes
 * outside the table must be refused.
 */
#include "ImaAdpcmGenerator.h"
#include "TempDir.h"
#include "file_io.h"
#include "ima_adpcm.h"
#include "run_tool.h"
#include "sound_tone.h"
#include "wav_file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tsr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a block's opening state: the predictor from bytes 0 and 1, low byte first (18 FC gives
// -1000), and the step index from byte 2.
ImaState headerState(const Bytes &block)
{
    return ImaState{static_cast<std::int16_t>(block[0] | (block[1] << 8)), block[2]};
}

// A WAV decoder reads a block with a state header as that state's predictor (a first sample)
// followed by the codes decoded from the state, so ffmpeg's adpcm_ima_wav checks our coder.
TEST(ImaAdpcmTest, VoiceFramesContinueTheStateAndMatchFfmpegsDecoder)
{
    ImaAdpcmOptions options;
    options.tone = {1000.0, 0.5, 8000, 1};
    options.layout = ImaLayout::StateHeader;
    options.samplesPerFrame = 160;
    ImaAdpcmGenerator generator(options);
    const std::vector<SoundFrame> frames = generator.frames(30);

    std::vector<std::int16_t> ours;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Bytes &frame = frames[i].bytes;
        // 160 codes take 80 bytes after the 4-byte header: 4 + (160 + 1) / 2 = 84.
        ASSERT_EQ(frame.size(), 84u);
        EXPECT_EQ(frame[3], 0);
        ImaState state = headerState(frame);
        const std::vector<std::int16_t> decoded =
                imaDecodeNibbles(Bytes(frame.begin() + 4, frame.end()), 160, state);
        ours.insert(ours.end(), decoded.begin(), decoded.end());
        // Each frame's header is where the previous frame left the coder.
        if (i + 1 < frames.size()) {
            const ImaState nextStart = headerState(frames[i + 1].bytes);
            EXPECT_EQ(state.predictor, nextStart.predictor) << "frame " << i;
            EXPECT_EQ(state.index, nextStart.index) << "frame " << i;
        }
    }
    // The 30 frames decoded back to back must still carry the 1000 Hz tone, within 10 Hz.
    EXPECT_NEAR(measureToneHz(ours, 8000), 1000.0, 10.0);

    WavFormat format;
    format.formatTag = 0x11;
    format.blockAlign = 84;
    format.bitsPerSample = 4;
    // Read as a mono WAV block, 84 bytes hold 1 + (84 - 4) * 2 = 161 samples: the header's
    // predictor plus the 160 codes.
    format.samplesPerBlock = 161;
    TempDir dir;
    const auto path = dir.file("voice.wav");
    writeFile(path, makeWav(format, joinFrames(frames), 30 * 161));
    const std::vector<std::int16_t> theirs = ffmpegDecodeSound({}, path);
    ASSERT_EQ(theirs.size(), 30u * 161u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // ffmpeg opens each decoded block with the header's predictor as a sample of its own.
        EXPECT_EQ(theirs[i * 161], headerState(frames[i].bytes).predictor);
        // The block's other 160 samples must equal our own decoding of the frame exactly.
        const std::vector<std::int16_t> block(theirs.begin() + static_cast<long>(i * 161 + 1),
                                              theirs.begin() + static_cast<long>(i * 161 + 161));
        const std::vector<std::int16_t> mine(ours.begin() + static_cast<long>(i * 160),
                                             ours.begin() + static_cast<long>(i * 160 + 160));
        ASSERT_EQ(block, mine);
    }
}

TEST(ImaAdpcmTest, BlockHeaderCarriesTheGivenStateAndTracksTheSignal)
{
    // 256 samples at quarter scale fill one block of 4 + 128 bytes.
    const std::vector<std::int16_t> tone = sineTone({500.0, 0.25, 8000, 1}, 256);
    const ImaState start{-1000, 40};
    const Bytes block = imaEncodeBlock(tone, start);
    ASSERT_EQ(block.size(), 4u + 128u);
    // -1000 is 0xFC18 as int16, stored low byte first, followed by step index 40 and a zero byte.
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{0x18, 0xFC, 40, 0}));

    ImaState state = start;
    const std::vector<std::int16_t> decoded =
            imaDecodeNibbles(Bytes(block.begin() + 4, block.end()), 256, state);
    // After the coder has adapted the error stays a small part of the tone's peak (8192).
    for (std::size_t i = 16; i < decoded.size(); ++i) {
        // 800 is under a tenth of the tone's peak of 8192.
        EXPECT_NEAR(decoded[i], tone[i], 800) << "sample " << i;
    }

    // The high-nibble-first layout holds the same codes with the halves of each byte swapped.
    const Bytes high = imaEncodeBlock(tone, start, NibbleOrder::HighFirst);
    ASSERT_EQ(high.size(), block.size());
    for (std::size_t i = 4; i < block.size(); ++i) {
        // Each code byte has its halves swapped, so a low-first byte 0x3A must appear as 0xA3.
        EXPECT_EQ(high[i], static_cast<std::uint8_t>((block[i] << 4) | (block[i] >> 4)));
    }
    ImaState highState = start;
    // Decoding in the matching order must give the same samples as the low-first block.
    EXPECT_EQ(imaDecodeNibbles(Bytes(high.begin() + 4, high.end()), 256, highState,
                               NibbleOrder::HighFirst),
              decoded);

    // An odd count leaves the last byte's second code empty.
    ImaState oddState = start;
    const Bytes odd =
            imaEncodeNibbles(std::vector<std::int16_t>(tone.begin(), tone.begin() + 3), oddState);
    ASSERT_EQ(odd.size(), 2u);
    // In the default low-first order, the third code fills the low nibble of the second byte.
    EXPECT_EQ(odd[1] & 0xF0, 0);
}

TEST(ImaAdpcmTest, RefusesStatesOutsideTheStepTable)
{
    // Step index 89 is one past the last entry, 88, of the 89-step table.
    ImaState bad{0, 89};
    const std::vector<std::int16_t> samples(8, 0);
    EXPECT_THROW(imaEncodeNibbles(samples, bad), std::invalid_argument);
    EXPECT_THROW(imaEncodeBlock(samples, bad), std::invalid_argument);
    EXPECT_THROW(imaDecodeNibbles(Bytes(4), 8, bad), std::invalid_argument);
    ImaState good;
    // Four bytes hold only eight codes, so asking for nine is refused even from a default state.
    EXPECT_THROW(imaDecodeNibbles(Bytes(4), 9, good), std::invalid_argument);
}

} // namespace
} // namespace tsr::test
