/*
 * Encodes numbered test pictures with libx264 through libavcodec. The constructor checks the
 * options, then fixes the GOP, turns off B-frames, extra threads and look-ahead, and sets a
 * constant quantiser, so the same options give the same bytes. next draws the picture number into
 * one reused frame, sends it and expects its packet back in the same call. generateH264 collects
 * frameCount of these units, and joinAccessUnits concatenates them into one stream.
 */
#include "H264Generator.h"

#include "av_support.h"
#include "frame_number_picture.h"

#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/opt.h>
}

namespace tsr::test {

struct H264Generator::Context {
    av::CodecContextPtr codec;
    av::FramePtr frame;
    av::PacketPtr packet;
    // Counts the pictures sent so far; it becomes the pts and, through the numbering, the drawn
    // number.
    std::int64_t sent = 0;
};

namespace {

void checkOptions(const H264Options &o)
{
    // 51 is the largest H.264 quantiser. A zero frameCount is allowed and gives no units.
    if (o.frameRate <= 0 || o.gopFrames <= 0 || o.quantiser < 0 || o.quantiser > 51 ||
        o.frameCount < 0) {
        throw std::invalid_argument("H264Options: frame rate " + std::to_string(o.frameRate) +
                                    ", GOP " + std::to_string(o.gopFrames) + ", quantiser " +
                                    std::to_string(o.quantiser) + ", count " +
                                    std::to_string(o.frameCount));
    }
    // Even sizes keep the half-size chroma planes of 4:2:0 whole.
    if (o.width < kMinNumberedPictureWidth || o.height < kMinNumberedPictureHeight ||
        (o.width & 1) != 0 || (o.height & 1) != 0) {
        throw std::invalid_argument("H264Options: picture size " + std::to_string(o.width) + "x" +
                                    std::to_string(o.height));
    }
}

} // namespace

H264Generator::H264Generator(const H264Options &options)
    : m_options(options)
    , m_context(std::make_unique<Context>())
{
    checkOptions(options);
    const AVCodec *codec = nullptr;
    m_context->codec = av::encoderContext("libx264", &codec);
    AVCodecContext *c = m_context->codec.get();
    c->width = options.width;
    c->height = options.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // With a time base of one frame, pts counts pictures: the fifth picture has pts 4.
    c->time_base = AVRational{1, options.frameRate};
    c->framerate = AVRational{options.frameRate, 1};
    c->gop_size = options.gopFrames;
    c->keyint_min = options.gopFrames;
    c->max_b_frames = 0;
    c->thread_count = 1;
    // Without a global header libx264 repeats SPS and PPS before every IDR picture, as
    // recorders do, so that playback can start at any key frame.
    c->flags &= ~AV_CODEC_FLAG_GLOBAL_HEADER;

    av::check(av_opt_set(c->priv_data, "preset", "veryfast", 0), "libx264 preset");
    // zerolatency keeps the encoder from buffering pictures, which next relies on.
    av::check(av_opt_set(c->priv_data, "tune", "zerolatency", 0), "libx264 tune");
    av::check(av_opt_set_int(c->priv_data, "qp", options.quantiser, 0), "libx264 qp");
    av::check(av_opt_set_int(c->priv_data, "aud", options.accessUnitDelimiters ? 1 : 0, 0),
              "libx264 aud");
    // Key frames only on the GOP grid (no scene-cut IDRs), one thread and no look-ahead so the
    // bytes do not depend on timing; only errors are logged.
    const std::string params = "keyint=" + std::to_string(options.gopFrames) +
                               ":min-keyint=" + std::to_string(options.gopFrames) +
                               ":scenecut=0:bframes=0:threads=1:sliced-threads=0:rc-lookahead=0" +
                               ":sync-lookahead=0:open-gop=0:log=0";
    av::check(av_opt_set(c->priv_data, "x264-params", params.c_str(), 0), "libx264 x264-params");
    av::check(avcodec_open2(c, codec, nullptr), "open libx264");

    m_context->frame = av::allocFrame();
    AVFrame *f = m_context->frame.get();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = options.width;
    f->height = options.height;
    av::check(av_frame_get_buffer(f, 0), "picture buffer");
    m_context->packet = av::allocPacket();
}

H264Generator::~H264Generator() = default;

H264AccessUnit H264Generator::next()
{
    Context &ctx = *m_context;
    AVFrame *f = ctx.frame.get();
    // The encoder may still hold a reference to the buffer from the previous picture. Making it
    // writable first keeps that picture unchanged.
    av::check(av_frame_make_writable(f), "picture buffer");
    // The number wraps at 16 bits: firstFrameNumber 65534 gives 65534, 65535, 0 and 1 for the
    // first four pictures.
    const int number = (m_options.firstFrameNumber + static_cast<int>(ctx.sent % 65536)) & 0xFFFF;
    drawNumberedPicture(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                        f->linesize[2], m_options.width, m_options.height, number);
    f->pts = ctx.sent;
    // No picture type is forced, so key frames come only from the GOP settings.
    f->pict_type = AV_PICTURE_TYPE_NONE;
    av::check(avcodec_send_frame(ctx.codec.get(), f), "libx264 send_frame");
    ++ctx.sent;

    // Zero latency without B-frames: the picture just sent comes straight back.
    AVPacket *p = ctx.packet.get();
    const int rc = avcodec_receive_packet(ctx.codec.get(), p);
    if (rc == AVERROR(EAGAIN)) {
        throw std::logic_error("libx264 held a picture back despite zero latency");
    }
    av::check(rc, "libx264 receive_packet");
    H264AccessUnit unit;
    unit.bytes.assign(p->data, p->data + p->size);
    unit.key = (p->flags & AV_PKT_FLAG_KEY) != 0;
    // pts was set from sent before the increment, so index counts from 0, and the drawn number is
    // recomputed from it.
    unit.index = p->pts;
    unit.frameNumber = (m_options.firstFrameNumber + static_cast<int>(p->pts % 65536)) & 0xFFFF;
    av_packet_unref(p);
    return unit;
}

std::vector<H264AccessUnit> generateH264(const H264Options &options)
{
    H264Generator generator(options);
    std::vector<H264AccessUnit> units;
    // The generator built above has already refused a negative frameCount, so this cast cannot
    // wrap.
    units.reserve(static_cast<std::size_t>(options.frameCount));
    for (int i = 0; i < options.frameCount; ++i) {
        units.push_back(generator.next());
    }
    return units;
}

std::vector<std::uint8_t> joinAccessUnits(const std::vector<H264AccessUnit> &units)
{
    std::vector<std::uint8_t> stream;
    for (const H264AccessUnit &unit : units) {
        stream.insert(stream.end(), unit.bytes.begin(), unit.bytes.end());
    }
    return stream;
}

} // namespace tsr::test
