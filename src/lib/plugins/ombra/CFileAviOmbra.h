// The reader of the recorders' AVI files: one camera channel per file, a recorder header in the
// main AVI header, an information block with the recording password, an idx1 index, and frame
// chunks of video ("00dc"), sound ("0<n>wb") and side data ("0<n>tx"). Frame times are
// interpolated from a frame's place in the video index between the recording's start and stop.
#pragma once

#include "CRecFile.h"
#include "OmbraChunkScanner.h"
#include "OmbraIndex.h"
#include "ReadOnlyFile.h"
#include "side_data.h"

#include <cstdint>
#include <memory>

class CFileAviOmbra : public CRecFile {
public:
    CFileAviOmbra();
    ~CFileAviOmbra() override;

    int Open(const char *path, int channel, const char *password, int passwordLength,
             int checkPassword) override;
    int Close() override;
    int SeekBegin() override;
    // With QUILLON_REQ_SIDEDATA_ONLY in side->nType: the next side-data record of the index
    // instead of the next frame.
    int ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    int SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved = 0) override;
    int BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    int ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;

private:
    int ReadNextFrame(QUILLON_FRAME *frame);
    int ReadSideDataOnly(QUILLON_FRAME *frame);
    int SeekToTime(std::int64_t timeUs);
    // Repositions at video entry position and reads it; 0 only when a video frame came out.
    int DeliverKeyFrame(std::size_t position, QUILLON_FRAME *frame);
    bool CheckPassword(const char *password, int passwordCount) const;
    void DetectAudio();
    // A converted file's header describes its sound as 16-bit PCM (QUILLON_AUDIO_PCM): takes
    // that description and answers true.
    bool DetectConvertedPcm();
    // begin + (end - begin) x position / video entries, without overflow.
    std::int64_t TimeOfPosition(std::size_t position) const;
    bool DecipherKeyFrame(std::uint8_t *payload, std::size_t size) const;

    // Immutable after Open:
    int m_nEncryption = 0; // the recorder header's encryption type, 0 = not enciphered
    std::int64_t m_llBegin = 0;
    std::int64_t m_llEnd = 0;

    // Guarded by m_lock:
    bool m_bOpen = false;
    tsr::ReadOnlyFile m_file;
    tsr::ombra::OmbraIndex m_index;
    tsr::ombra::OmbraChunkScanner m_scanner;
    std::unique_ptr<std::uint8_t[]> m_frameBuffer;
    tsr::SideDataBuilder m_sideData;
    std::int64_t m_llCurrentTime = 0;
    std::size_t m_videoPos = 0;
    std::uint64_t m_firstChunk = 0; // the chunk after the header list, where frames begin
    std::size_t m_sidePos = 0;
};
