#include "voice_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

struct ContextFree {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};

struct FrameFree {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

struct PacketFree {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

enum class Family { None, G711, Ima, G726 };

struct CodecChoice {
    Family family = Family::None;
    AVCodecID id = AV_CODEC_ID_NONE;
    int bitsPerCode = 0;
};

CodecChoice choose(int codec)
{
    switch (codec) {
    case VOICE_CODEC_G711_ULAW:
        return {Family::G711, AV_CODEC_ID_PCM_MULAW, 8};
    case VOICE_CODEC_G711_ALAW:
        return {Family::G711, AV_CODEC_ID_PCM_ALAW, 8};
    case VOICE_CODEC_IMA_ADPCM:
    case VOICE_CODEC_IMA_ADPCM_ALT:
        return {Family::Ima, AV_CODEC_ID_ADPCM_IMA_WAV, 4};
    case VOICE_CODEC_G726_16K:
    case VOICE_CODEC_G726_24K:
    case VOICE_CODEC_G726_32K:
    case VOICE_CODEC_G726_40K:
        return {Family::G726, AV_CODEC_ID_ADPCM_G726LE, codec - VOICE_CODEC_G726_16K + 2};
    case VOICE_CODEC_G726_16K_MSB:
    case VOICE_CODEC_G726_24K_MSB:
    case VOICE_CODEC_G726_32K_MSB:
    case VOICE_CODEC_G726_40K_MSB:
        return {Family::G726, AV_CODEC_ID_ADPCM_G726, codec - VOICE_CODEC_G726_16K_MSB + 2};
    default:
        return {};
    }
}

// The IMA payload's leading state is the coder state, written as libavcodec's WAV block header.
constexpr int kImaStateBytes = 4;
// WAV blocks carry their codes in groups of four bytes per channel.
constexpr int kImaGroupBytes = 4;

} // namespace

struct VOICE_DECODER {
    CodecChoice choice;
    std::unique_ptr<AVCodecContext, ContextFree> context;
    std::unique_ptr<AVFrame, FrameFree> frame;
    std::unique_ptr<AVPacket, PacketFree> packet;
    // The payload copied with the zero padding libavcodec reads past the data.
    std::array<std::uint8_t,
               VOICE_MAX_PAYLOAD_BYTES + kImaGroupBytes + AV_INPUT_BUFFER_PADDING_SIZE>
            input{};
};

namespace {

bool openContext(VOICE_DECODER &d, const CodecChoice &choice)
{
    const AVCodec *codec = avcodec_find_decoder(choice.id);
    if (codec == nullptr) {
        return false;
    }
    std::unique_ptr<AVCodecContext, ContextFree> context(avcodec_alloc_context3(codec));
    if (!context) {
        return false;
    }
    context->sample_rate = 8000;
    av_channel_layout_default(&context->ch_layout, 1);
    context->bits_per_coded_sample = choice.bitsPerCode;
    // One frame in, its samples out at once.
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return false;
    }
    d.context = std::move(context);
    d.choice = choice;
    return true;
}

// Samples the payload gives, before decoding, so that a frame that does not fit is refused with
// the coder state untouched.
int expectedSamples(const CodecChoice &choice, int payloadBytes)
{
    switch (choice.family) {
    case Family::G711:
        return payloadBytes;
    case Family::Ima:
        return 2 * (payloadBytes - kImaStateBytes);
    case Family::G726:
        return payloadBytes * 8 / choice.bitsPerCode;
    case Family::None:
        break;
    }
    return 0;
}

// Copies the decoded samples of d.frame from sample skip on, at most want in all.
int takeSamples(const AVFrame &frame, int skip, int want, std::int16_t *out)
{
    if (frame.format != AV_SAMPLE_FMT_S16 && frame.format != AV_SAMPLE_FMT_S16P) {
        return -1;
    }
    const int available = std::max(0, frame.nb_samples - skip);
    const int n = std::min(available, want);
    // Mono: planar and packed layouts are the same bytes.
    std::memcpy(out, reinterpret_cast<const std::int16_t *>(frame.data[0]) + skip,
                static_cast<std::size_t>(n) * sizeof(std::int16_t));
    return n;
}

} // namespace

VOICE_DECODER *VOICE_DecCreate()
{
    auto *decoder = new (std::nothrow) VOICE_DECODER;
    if (decoder == nullptr) {
        return nullptr;
    }
    decoder->frame.reset(av_frame_alloc());
    decoder->packet.reset(av_packet_alloc());
    if (!decoder->frame || !decoder->packet) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

void VOICE_DecDestroy(VOICE_DECODER *decoder)
{
    delete decoder;
}

int VOICE_DecReset(VOICE_DECODER *decoder, int codec)
{
    if (decoder == nullptr) {
        return VOICE_ERROR;
    }
    decoder->context.reset();
    decoder->choice = {};
    const CodecChoice choice = choose(codec);
    if (choice.family == Family::None || !openContext(*decoder, choice)) {
        return VOICE_ERROR;
    }
    return VOICE_OK;
}

int VOICE_DecodeFrame(VOICE_DECODER *decoder, const std::uint8_t *frame, int frameBytes,
                      std::int16_t *out, std::uint16_t *count)
{
    if (count == nullptr) {
        return VOICE_ERROR;
    }
    const int room = *count;
    *count = 0;
    if (decoder == nullptr || !decoder->context || frame == nullptr || out == nullptr ||
        frameBytes < VOICE_HEADER_BYTES) {
        return VOICE_ERROR;
    }
    const int payloadBytes = frame[2] * 2;
    if (payloadBytes > frameBytes - VOICE_HEADER_BYTES) {
        return VOICE_ERROR; // the header lies about the frame
    }
    const CodecChoice &choice = decoder->choice;
    if (choice.family == Family::Ima && payloadBytes < kImaStateBytes) {
        return VOICE_ERROR;
    }
    const int want = expectedSamples(choice, payloadBytes);
    if (want > room) {
        return VOICE_ERROR;
    }
    if (want == 0) {
        return VOICE_OK;
    }

    // The WAV IMA decoder takes whole four-byte groups of codes and gives the state's predictor
    // as an extra first sample: pad the codes with zero codes and skip that sample.
    int inputBytes = payloadBytes;
    int skip = 0;
    if (choice.family == Family::Ima) {
        const int codeBytes = payloadBytes - kImaStateBytes;
        inputBytes =
                kImaStateBytes + (codeBytes + kImaGroupBytes - 1) / kImaGroupBytes * kImaGroupBytes;
        skip = 1;
    }
    std::memcpy(decoder->input.data(), frame + VOICE_HEADER_BYTES,
                static_cast<std::size_t>(payloadBytes));
    std::memset(decoder->input.data() + payloadBytes, 0,
                decoder->input.size() - static_cast<std::size_t>(payloadBytes));

    AVPacket *packet = decoder->packet.get();
    packet->data = decoder->input.data();
    packet->size = inputBytes;
    const int sent = avcodec_send_packet(decoder->context.get(), packet);
    packet->data = nullptr;
    packet->size = 0;
    if (sent < 0) {
        return VOICE_ERROR;
    }
    int written = 0;
    while (written < want) {
        if (avcodec_receive_frame(decoder->context.get(), decoder->frame.get()) < 0) {
            break;
        }
        const int n = takeSamples(*decoder->frame, skip, want - written, out + written);
        av_frame_unref(decoder->frame.get());
        if (n < 0) {
            return VOICE_ERROR;
        }
        written += n;
        skip = 0;
    }
    // Nothing may stay queued inside the decoder for the next frame.
    while (avcodec_receive_frame(decoder->context.get(), decoder->frame.get()) >= 0) {
        av_frame_unref(decoder->frame.get());
    }
    if (written != want) {
        return VOICE_ERROR;
    }
    *count = static_cast<std::uint16_t>(written);
    return VOICE_OK;
}
