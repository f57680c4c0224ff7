/*
 * Wraps libavcodec's H.264 decoder. decode copies an access unit into a padded packet and sends
 * it, and receive then drains every picture that is ready, copying its three planes into tightly
 * packed vectors. flush sends the end-of-stream signal and drains what is left. Context keeps the
 * codec context with one frame and one packet reused across calls. decodeH264 runs a new decoder
 * over all units and ends with flush.
 */
#include "H264Decoder.h"

#include "av_support.h"
#include "frame_number_picture.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace tsr::test {

struct H264Decoder::Context {
    av::CodecContextPtr codec;
    av::FramePtr frame;
    av::PacketPtr packet;
};

std::optional<int> DecodedPicture::frameNumber() const
{
    // A picture whose luma plane is smaller than width × height cannot hold a number. Otherwise
    // the plane is read with its width as stride.
    if (y.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return std::nullopt;
    }
    return readFrameNumber(y.data(), width, width, height);
}

H264Decoder::H264Decoder()
    : m_context(std::make_unique<Context>())
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) {
        throw std::runtime_error("libavcodec has no H.264 decoder");
    }
    m_context->codec.reset(avcodec_alloc_context3(codec));
    if (!m_context->codec) {
        throw std::bad_alloc();
    }
    // One thread with low delay makes each access unit give its picture in the same decode call,
    // as the tests expect.
    m_context->codec->thread_count = 1;
    m_context->codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    av::check(avcodec_open2(m_context->codec.get(), codec, nullptr), "open h264 decoder");
    m_context->frame = av::allocFrame();
    m_context->packet = av::allocPacket();
}

H264Decoder::~H264Decoder() = default;

std::vector<DecodedPicture> H264Decoder::decode(std::span<const std::uint8_t> accessUnit)
{
    if (accessUnit.empty()) {
        return {};
    }
    AVPacket *p = m_context->packet.get();
    // av_new_packet adds the zero padding the bitstream reader needs after the data.
    av::check(av_new_packet(p, static_cast<int>(accessUnit.size())), "packet");
    std::memcpy(p->data, accessUnit.data(), accessUnit.size());
    const int rc = avcodec_send_packet(m_context->codec.get(), p);
    // The packet is released before the result is checked, so a failed send leaves no data in it.
    av_packet_unref(p);
    av::check(rc, "h264 send_packet");
    return receive();
}

std::vector<DecodedPicture> H264Decoder::flush()
{
    const int rc = avcodec_send_packet(m_context->codec.get(), nullptr);
    // AVERROR_EOF here means the decoder is already draining, as after an earlier flush; that is
    // not treated as an error.
    if (rc != AVERROR_EOF) {
        av::check(rc, "h264 flush");
    }
    return receive();
}

std::vector<DecodedPicture> H264Decoder::receive()
{
    std::vector<DecodedPicture> pictures;
    AVFrame *f = m_context->frame.get();
    for (;;) {
        const int rc = avcodec_receive_frame(m_context->codec.get(), f);
        // EAGAIN means more input is needed and AVERROR_EOF that the decoder is fully drained;
        // either one ends this round.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
            break;
        }
        av::check(rc, "h264 receive_frame");
        if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) {
            av_frame_unref(f);
            throw std::runtime_error("h264 decoder gave pixel format " + std::to_string(f->format));
        }
        DecodedPicture picture;
        picture.width = f->width;
        picture.height = f->height;
        picture.key = f->key_frame != 0;
        auto copyPlane = [&](std::vector<std::uint8_t> &out, int plane, int w, int h) {
            // Copies row by row because linesize may be larger than the visible width. Chroma
            // planes are half size rounded up, so a 176 × 144 picture gives 88 × 72 chroma.
            out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            for (int row = 0; row < h; ++row) {
                std::memcpy(out.data() + static_cast<std::size_t>(row) * w,
                            f->data[plane] + static_cast<std::ptrdiff_t>(row) * f->linesize[plane],
                            static_cast<std::size_t>(w));
            }
        };
        copyPlane(picture.y, 0, f->width, f->height);
        copyPlane(picture.u, 1, (f->width + 1) / 2, (f->height + 1) / 2);
        copyPlane(picture.v, 2, (f->width + 1) / 2, (f->height + 1) / 2);
        // Unreferencing frees the frame so the next avcodec_receive_frame can reuse it.
        av_frame_unref(f);
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

std::vector<DecodedPicture> decodeH264(const std::vector<H264AccessUnit> &accessUnits)
{
    H264Decoder decoder;
    std::vector<DecodedPicture> pictures;
    for (const H264AccessUnit &unit : accessUnits) {
        for (DecodedPicture &picture : decoder.decode(unit.bytes)) {
            pictures.push_back(std::move(picture));
        }
    }
    for (DecodedPicture &picture : decoder.flush()) {
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

} // namespace tsr::test
