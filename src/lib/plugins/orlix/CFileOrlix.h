// Reader of one channel of a multi-channel AVI recording ("f*.avi"), read entirely through
// avilib. The reader rebases avilib's time stamps on the recording's begin and turns the
// recorder's 92-byte side-data records into QUILLON_SIDEDATA records.
#pragma once

#include "CRecFile.h"

#include <cstdint>
#include <vector>

struct avi_t;

class CFileOrlix : public CRecFile {
public:
    CFileOrlix();
    ~CFileOrlix() override;

    int Open(const char *path, int channel, const char *password, int passwordLength,
             int checkPassword) override;
    int Close() override;
    int SeekBegin() override;
    int ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    int SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved = 0) override;
    // avilib's step to the next key frame.
    int BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    // avilib's step to the previous key frame.
    int ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;

private:
    using ChunkFn = int (*)(avi_t *, int, unsigned char *, int *, int *, int *, std::uint64_t *,
                            int *);
    // Calls avilib's read or step and, on success, fills the frame record.
    int ReadChunk(ChunkFn fn, QUILLON_FRAME *frame);
    void FillFrame(QUILLON_FRAME *frame, int kind, int key, std::uint64_t stampUs);

    // Guarded by m_lock:
    int m_nChannel = 0;
    avi_t *m_pAvi = nullptr;
    std::vector<BYTE> m_buffer;
    int m_nLength = 0;
    // avilib's stamp of the channel's first chunk, the one that maps to the begin.
    std::uint64_t m_llFirstStamp = 0;
    bool m_bFirstStampKnown = false;
    std::int64_t m_llCurTime = 0; // the rebased time of the latest chunk
};
