/*
 * Wraps a libavcodec sound encoder. The constructor opens the named encoder with the setup's rate,
 * channels, bit rate and integer options, and picks a sample format the encoder accepts. encode
 * converts interleaved 16-bit samples into one frame, sends it and collects each packet the
 * encoder returns. The frame and the packet are allocated once and reused on every call, and m_pts
 * counts samples per channel across calls. An empty span sends the end-of-stream signal and
 * returns the remaining packets.
 */
#include "av_audio_encoder.h"

#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace tsr::test::av {

namespace {

// Walks the encoder's list up to AV_SAMPLE_FMT_NONE; a null list, or one holding none of the three
// formats, ends in the exception.
AVSampleFormat pickFormat(const AVCodec *codec)
{
    // Interleaved 16-bit input is converted to whichever of these the encoder takes first.
    for (const AVSampleFormat *f = codec->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE;
         ++f) {
        if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P || *f == AV_SAMPLE_FMT_FLTP) {
            return *f;
        }
    }
    throw std::runtime_error(std::string("encoder ") + codec->name +
                             " takes no 16-bit or float samples");
}

} // namespace

AudioEncoder::AudioEncoder(const Setup &setup)
{
    const AVCodec *codec = nullptr;
    m_codec = encoderContext(setup.codecName, &codec);
    AVCodecContext *c = m_codec.get();
    // The fields are set before avcodec_open2, which opens the encoder with these values.
    c->sample_fmt = pickFormat(codec);
    c->sample_rate = setup.sampleRate;
    av_channel_layout_default(&c->ch_layout, setup.channels);
    c->bit_rate = setup.bitRate;
    // A time base of one sample makes pts a sample count. For example, at 8000 Hz a 160-sample
    // frame moves pts from 0 to 160.
    c->time_base = AVRational{1, setup.sampleRate};
    c->thread_count = 1;
    // The options go to the encoder's private data, so the names belong to that encoder; a name it
    // rejects fails check and throws.
    for (const auto &[name, value] : setup.options) {
        check(av_opt_set_int(c->priv_data, name, value, 0),
              std::string(setup.codecName) + " option " + name);
    }
    check(avcodec_open2(c, codec, nullptr), std::string("open ") + setup.codecName);
    m_frame = allocFrame();
    m_packet = allocPacket();
}

int AudioEncoder::frameSize() const
{
    return m_codec->frame_size;
}

std::vector<std::vector<std::uint8_t>>
AudioEncoder::encode(std::span<const std::int16_t> interleaved)
{
    AVCodecContext *c = m_codec.get();
    const int channels = c->ch_layout.nb_channels;
    if (interleaved.empty()) {
        const int rc = avcodec_send_frame(c, nullptr);
        // Draining an encoder that was already drained returns AVERROR_EOF, which is accepted
        // instead of thrown.
        if (rc != AVERROR_EOF) {
            check(rc, "drain encoder");
        }
    } else {
        if (interleaved.size() % static_cast<std::size_t>(channels) != 0) {
            throw std::invalid_argument("AudioEncoder: samples not a whole number per channel");
        }
        AVFrame *f = m_frame.get();
        // Releases the previous call's buffers before new sizes are set, so av_frame_get_buffer
        // allocates for this frame's nb_samples and format.
        av_frame_unref(f);
        f->format = c->sample_fmt;
        f->sample_rate = c->sample_rate;
        // For example, 320 stereo values give 160 samples per channel.
        f->nb_samples = static_cast<int>(interleaved.size() / static_cast<std::size_t>(channels));
        check(av_channel_layout_copy(&f->ch_layout, &c->ch_layout), "channel layout");
        check(av_frame_get_buffer(f, 0), "sound frame buffer");
        for (int i = 0; i < f->nb_samples; ++i) {
            for (int ch = 0; ch < channels; ++ch) {
                const std::int16_t s = interleaved[static_cast<std::size_t>(i * channels + ch)];
                switch (c->sample_fmt) {
                case AV_SAMPLE_FMT_S16:
                    reinterpret_cast<std::int16_t *>(f->data[0])[i * channels + ch] = s;
                    break;
                case AV_SAMPLE_FMT_S16P:
                    reinterpret_cast<std::int16_t *>(f->data[ch])[i] = s;
                    break;
                default: // AV_SAMPLE_FMT_FLTP
                    // Dividing by 32768 maps -32768..32767 onto -1.0 up to just below 1.0.
                    reinterpret_cast<float *>(f->data[ch])[i] = static_cast<float>(s) / 32768.0f;
                    break;
                }
            }
        }
        f->pts = m_pts;
        m_pts += f->nb_samples;
        check(avcodec_send_frame(c, f), std::string("send sound to ") + c->codec->name);
    }

    std::vector<std::vector<std::uint8_t>> packets;
    AVPacket *p = m_packet.get();
    for (;;) {
        const int rc = avcodec_receive_packet(c, p);
        // EAGAIN means the encoder needs more input, and EOF means draining is done; both end the
        // loop with the packets collected so far.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
            break;
        }
        check(rc, std::string("receive from ") + c->codec->name);
        // The bytes are copied out before av_packet_unref empties the packet for reuse.
        packets.emplace_back(p->data, p->data + p->size);
        av_packet_unref(p);
    }
    return packets;
}

} // namespace tsr::test::av
