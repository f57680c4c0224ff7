#pragma once

#include "CVDEC.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// H.264 through libavcodec's decoder, on one thread: each frame is sent as one packet and at
// most one picture is taken back, sized from the decoded frame.
class CVDECH264 : public CVDEC {
public:
    // The largest compressed frame taken: the most a channel's video queue can hold. Longer
    // frames are refused (logged).
    static constexpr int kMaxFrameBytes = 1536000;

    CVDECH264() = default;
    ~CVDECH264() override;

    int OpenDecoder(int unused) override;
    // 1 when a picture came out. Frames before the first key frame are refused.
    int DecoderFrame(int kind, const BYTE *data, int length, std::uint32_t tsLow,
                     std::uint32_t tsHigh) override;
    // Closes and frees the codec; 1.
    int CloseDecoder() override;

private:
    int m_bCodecOpened = 0;
    AVCodecContext *m_pContext = nullptr;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    int m_bDecoderReady = 0;
    // The frame copied with the zero padding libavcodec's bitstream reader needs past its end.
    // Reference counted, so the decoder takes a reference instead of a copy of its own; used
    // again for the next frame once the decoder let go of it.
    AVBufferRef *m_pInput = nullptr;
};
