#include "CVDECH264.h"

#include "CLogWriter.h"

#include <algorithm>
#include <cstring>

namespace {

// The input buffer's first size: most compressed pictures fit.
constexpr std::size_t kFirstInputBytes = 256 * 1024;

} // namespace

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

CVDECH264::~CVDECH264()
{
    CloseDecoder();
}

int CVDECH264::OpenDecoder(int)
{
    if (m_bDecoderReady || m_pContext != nullptr) {
        return m_bDecoderReady;
    }
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec != nullptr) {
        m_pContext = avcodec_alloc_context3(codec);
        m_pFrame = av_frame_alloc();
        m_pPacket = av_packet_alloc();
    }
    if (m_pContext != nullptr && m_pFrame != nullptr && m_pPacket != nullptr) {
        // No frame threading: one packet in gives its picture at once, on this thread.
        m_pContext->thread_count = 1;
        if (avcodec_open2(m_pContext, codec, nullptr) >= 0) {
            m_bCodecOpened = 1;
            m_bDecoderReady = 1;
            return 1;
        }
    }
    GetLogWriter()->WriteLog(2, "CVDECH264: the H.264 decoder could not be opened");
    // Keep the context so that later calls do not try again; the close frees it.
    if (m_pContext == nullptr) {
        CloseDecoder();
    }
    return 0;
}

int CVDECH264::CloseDecoder()
{
    if (m_pContext != nullptr) {
        avcodec_free_context(&m_pContext);
    }
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
    av_buffer_unref(&m_pInput);
    m_bCodecOpened = 0;
    m_bDecoderReady = 0;
    return 1;
}

int CVDECH264::DecoderFrame(int kind, const BYTE *data, int length, std::uint32_t tsLow,
                            std::uint32_t tsHigh)
{
    if (!OpenDecoder(0)) {
        return 0;
    }
    if (data == nullptr || length <= 0) {
        return 0;
    }
    if (length > kMaxFrameBytes) {
        GetLogWriter()->WriteLog(2, "CVDECH264: frame of %d bytes refused, at most %d are taken",
                                 length, kMaxFrameBytes);
        return 0;
    }
    if (m_bWaitKeyFrame) {
        if (kind != 0) {
            return 0;
        }
        m_bWaitKeyFrame = 0;
    }

    const std::size_t bytes = static_cast<std::size_t>(length);
    const std::size_t needed = bytes + AV_INPUT_BUFFER_PADDING_SIZE;
    if (m_pInput == nullptr || av_buffer_is_writable(m_pInput) == 0 ||
        static_cast<std::size_t>(m_pInput->size) < needed) {
        av_buffer_unref(&m_pInput);
        // Room for the frame sizes that follow; not zeroed, the padding is set below.
        m_pInput = av_buffer_alloc(std::max(needed, kFirstInputBytes));
        if (m_pInput == nullptr) {
            return 0;
        }
    }
    std::memcpy(m_pInput->data, data, bytes);
    std::memset(m_pInput->data + bytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // Only data and size: no time stamps or flags reach the decoder.
    m_pPacket->buf = av_buffer_ref(m_pInput);
    if (m_pPacket->buf == nullptr) {
        return 0;
    }
    m_pPacket->data = m_pInput->data;
    m_pPacket->size = length;

    bool picture = false;
    int sent = avcodec_send_packet(m_pContext, m_pPacket);
    if (sent == AVERROR(EAGAIN)) {
        // A picture is still waiting: take it, then hand the packet in behind it.
        picture = avcodec_receive_frame(m_pContext, m_pFrame) >= 0;
        sent = avcodec_send_packet(m_pContext, m_pPacket);
    }
    av_packet_unref(m_pPacket);
    if (!picture) {
        picture = avcodec_receive_frame(m_pContext, m_pFrame) >= 0;
    }
    if (!picture) {
        return 0;
    }

    const bool planar420 =
            m_pFrame->format == AV_PIX_FMT_YUV420P || m_pFrame->format == AV_PIX_FMT_YUVJ420P;
    if (planar420 && m_pFrame->width > 0 && m_pFrame->height > 0) {
        // The picture is kept by holding on to the decoder's frame: its buffers are reference
        // counted, and the decoder never writes into a picture it gave out, so the planes stay
        // as they are until the holder is released (also past the decoder's close).
        AVFrame *kept = av_frame_alloc();
        if (kept == nullptr) {
            av_frame_unref(m_pFrame);
            return 0;
        }
        av_frame_move_ref(kept, m_pFrame);
        const std::shared_ptr<const void> holder(kept,
                                                 [](AVFrame *frame) { av_frame_free(&frame); });
        OnPicture(kind == 0, kept->width, kept->height, kept->data[0], kept->linesize[0],
                  kept->data[1], kept->data[2], kept->linesize[1], tsLow, tsHigh, holder);
    }
    av_frame_unref(m_pFrame);
    return planar420 ? 1 : 0;
}
