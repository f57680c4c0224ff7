// A libavcodec sound encoder fed with interleaved 16-bit samples (private to the kit).
#pragma once

#include "av_support.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tsr::test::av {

class AudioEncoder {
public:
    struct Setup {
        const char *codecName = nullptr;
        int sampleRate = 8000;
        int channels = 1;
        std::int64_t bitRate = 0;
        // Private options of the encoder ("block_size" ...), integers only.
        std::vector<std::pair<const char *, std::int64_t>> options;
    };

    explicit AudioEncoder(const Setup &setup);

    // The encoder's fixed frame length in samples per channel; 0 when any length is taken.
    int frameSize() const;

    const AVCodecContext *context() const { return m_codec.get(); }

    // Encodes one frame (samples interleaved, a whole number per channel) and returns the
    // packets that came out; an empty span drains the encoder at the end.
    std::vector<std::vector<std::uint8_t>> encode(std::span<const std::int16_t> interleaved);

private:
    CodecContextPtr m_codec;
    FramePtr m_frame;
    PacketPtr m_packet;
    std::int64_t m_pts = 0;
};

} // namespace tsr::test::av
