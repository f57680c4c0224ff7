// Owners and error texts for the libavcodec objects the generators use (private to the kit).
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace tsr::test::av {

struct CodecContextFree {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};

struct FrameFree {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

struct PacketFree {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// "what: libavcodec's text for code".
std::string errorText(const std::string &what, int code);

// Throws std::runtime_error with errorText when code is negative.
void check(int code, const std::string &what);

// An encoder context by codec name; throws when this libavcodec has no such encoder.
CodecContextPtr encoderContext(const char *name, const AVCodec **codec);

FramePtr allocFrame();
PacketPtr allocPacket();

} // namespace tsr::test::av
