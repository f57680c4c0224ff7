// Real H.264 video for generated recordings, made with libx264 through libavcodec.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tsr::test {

struct H264Options {
    int width = 176;  // even, at least kMinNumberedPictureWidth
    int height = 144; // even, at least kMinNumberedPictureHeight
    int frameRate = 25;
    // A key frame (IDR with SPS and PPS before it) every gopFrames pictures, starting with the
    // first; no other key frames.
    int gopFrames = 25;
    // Pictures made by generateH264 (the generator itself has no end).
    int frameCount = 25;
    // Each access unit starts with an access unit delimiter (00 00 00 01 09 ...), as some
    // recorders write them.
    bool accessUnitDelimiters = false;
    // Constant quantiser; the numbered cells stay readable up to about 40.
    int quantiser = 26;
    // The number drawn into the first picture; each picture after it counts up by one (modulo
    // 65536).
    int firstFrameNumber = 0;
};

// One coded picture as a recorder stores it: an Annex-B byte stream of its NAL units.
struct H264AccessUnit {
    std::vector<std::uint8_t> bytes;
    bool key = false;
    int frameNumber = 0;    // the number drawn into the picture
    std::int64_t index = 0; // position in the stream, from 0
};

// Encodes numbered test pictures one at a time, without B-frames and without delay (each call
// gives the picture it was asked for). The same options give the same bytes.
class H264Generator {
public:
    explicit H264Generator(const H264Options &options);
    ~H264Generator();
    H264Generator(const H264Generator &) = delete;
    H264Generator &operator=(const H264Generator &) = delete;

    H264AccessUnit next();

    const H264Options &options() const { return m_options; }

private:
    struct Context;
    H264Options m_options;
    std::unique_ptr<Context> m_context;
};

// options.frameCount access units from a new generator.
std::vector<H264AccessUnit> generateH264(const H264Options &options);

// The access units one after another: a raw .h264 elementary stream.
std::vector<std::uint8_t> joinAccessUnits(const std::vector<H264AccessUnit> &units);

} // namespace tsr::test
