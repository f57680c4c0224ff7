// Decodes H.264 access units back to pictures, so tests can check what a reader handed on.
#pragma once

#include "H264Generator.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tsr::test {

// A decoded 4:2:0 picture with tightly packed planes (stride = width, chroma width / 2).
struct DecodedPicture {
    int width = 0;
    int height = 0;
    bool key = false;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> u;
    std::vector<std::uint8_t> v;

    // The number of a picture drawn by drawNumberedPicture, if it is one.
    std::optional<int> frameNumber() const;
};

// libavcodec's h264 decoder, one thread, low delay: for streams without B-frames each access
// unit gives its picture at once. Decoding errors throw std::runtime_error.
class H264Decoder {
public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder &) = delete;
    H264Decoder &operator=(const H264Decoder &) = delete;

    // Decodes one access unit (or any piece of an Annex-B stream) and returns the pictures that
    // came out.
    std::vector<DecodedPicture> decode(std::span<const std::uint8_t> accessUnit);
    // Returns the pictures still held back at the end of the stream.
    std::vector<DecodedPicture> flush();

private:
    std::vector<DecodedPicture> receive();

    struct Context;
    std::unique_ptr<Context> m_context;
};

// Decodes the units one after another and returns every picture.
std::vector<DecodedPicture> decodeH264(const std::vector<H264AccessUnit> &accessUnits);

} // namespace tsr::test
