// Reader of one channel of a ".264" / ".mdv" recording. One file holds up to eight channels; a
// reader plays the channel it was opened for and hands on the side data of every channel.
// Seeks use the key frames of the mix channel: the channel whose first key frame comes first in
// time (of channels starting together, the highest).
#pragma once

#include "CRecFile.h"
#include "MdvStream.h"
#include "side_data.h"

#include <cstdint>
#include <vector>

class CFileMdv : public CRecFile {
public:
    CFileMdv();
    ~CFileMdv() override;

    int Open(const char *path, int channel, const char *password, int passwordLength,
             int checkPassword) override;
    int Close() override;
    int SeekBegin() override;
    int ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    int SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved = 0) override;
    int BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    // The format keeps no way back: always 1.
    int ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;

    int GetMixChannel() const { return m_nMixChannel; }

private:
    // Fills the file information's times and chooses the mix channel.
    void ComputeTimes(const char *path);
    // The time stamp of the first video frame from the stream's position; false when none is
    // found within a few thousand frames.
    bool FirstVideoTime(std::uint64_t *stampUs);
    // Reads the payload of the peeked frame into the frame buffer and describes it in *frame.
    // TooLarge: passed over without delivering; End: it could not be read.
    tsr::nyssa::ReadStatus Deliver(const tsr::nyssa::FrameHead &head, QUILLON_FRAME *frame);
    // Delivers the next frame of the reader's channel from the stream's position (with every
    // channel's side data, or only key frames), passing over the rest and frames too large for
    // the buffer. 0, or 1 at the end or on a damaged frame.
    int DeliverNext(QUILLON_FRAME *frame, bool keyFramesOnly);

    // Guarded by m_lock:
    tsr::nyssa::MdvStream m_stream;
    std::vector<BYTE> m_frameBuffer;
    tsr::SideDataBuilder m_sideData;
    int m_nChannel = 0;
    int m_nMixChannel = 0;
    // Frame times outside this window are damage: left out of the times and the reads.
    std::uint64_t m_earliestUs = 0;
    std::uint64_t m_latestUs = 0;
};
