/*
 * Turns negative libavcodec return codes into std::runtime_error with libavcodec's error text, and
 * allocates encoder contexts, frames and packets into owning pointers, throwing instead of
 * returning null.
 */
#include "av_support.h"

#include <stdexcept>

extern "C" {
#include <libavutil/error.h>
}

namespace tsr::test::av {

std::string errorText(const std::string &what, int code)
{
    // Sized by libavcodec's maximum error-text length and zero-filled, so the text is terminated
    // even if av_strerror writes nothing.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return what + ": " + text;
}

void check(int code, const std::string &what)
{
    if (code < 0) {
        throw std::runtime_error(errorText(what, code));
    }
}

CodecContextPtr encoderContext(const char *name, const AVCodec **codec)
{
    *codec = avcodec_find_encoder_by_name(name);
    if (*codec == nullptr) {
        throw std::runtime_error(std::string("libavcodec has no encoder ") + name);
    }
    // A failed allocation throws std::bad_alloc, the same as the frame and packet allocators
    // below.
    CodecContextPtr context{avcodec_alloc_context3(*codec)};
    if (!context) {
        throw std::bad_alloc();
    }
    return context;
}

FramePtr allocFrame()
{
    FramePtr frame{av_frame_alloc()};
    if (!frame) {
        throw std::bad_alloc();
    }
    return frame;
}

PacketPtr allocPacket()
{
    PacketPtr packet{av_packet_alloc()};
    if (!packet) {
        throw std::bad_alloc();
    }
    return packet;
}

} // namespace tsr::test::av
