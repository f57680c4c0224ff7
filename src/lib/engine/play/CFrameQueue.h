#pragma once

#include "CMutexLock.h"

#include <cstdint>
#include <vector>

// One queued frame.
struct FRAME_DESC {
    std::int32_t nType;   // frame kind as read (0 key video, 1 video, 2 audio, 3 side data, ...)
    std::int32_t nLength; // data length in bytes
    std::uint32_t dwTsLow;
    std::uint32_t dwTsHigh;
    FRAME_DESC *pNext; // the next descriptor of the ring

    std::int64_t TimeStamp() const
    {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(dwTsHigh) << 32) | dwTsLow);
    }
};

// Compressed frames between a channel's reader and its decoders, in two rings allocated once by
// Init: a ring of descriptors and a ring of bytes holding the frames' data back to back (a
// frame's data may wrap from the end of the byte ring to its start). Nothing is allocated per
// frame. One thread writes, others read; every operation holds the queue's own lock, which is
// re-entrant.
class CFrameQueue {
public:
    CFrameQueue() = default;
    virtual ~CFrameQueue() = default;

    CFrameQueue(const CFrameQueue &) = delete;
    CFrameQueue &operator=(const CFrameQueue &) = delete;

    // Replaces the rings with new empty ones for frameLimit frames and bytes of data; 1.
    int Init(int frameLimit, int bytes);
    // 1 queued; 0 refused (the frame limit is reached, the data does not fit in the free bytes,
    // or the descriptor is not valid). A refused frame leaves the queue unchanged.
    int WriteFrame(const FRAME_DESC *desc, const void *data);
    // Takes the oldest frame: its kind, length and time stamp into *desc and its data into
    // buffer (a null buffer only skips the data). 1 taken; 0 when empty; -1 when the frame is
    // longer than capacity: it is dropped (logged) and nothing is copied.
    int ReadFrame(FRAME_DESC *desc, void *buffer, int capacity);
    int Count();
    int FreeBytes();
    void Clear();
    // 1 and the oldest frame's time stamp; 0 when empty.
    int HeadTime(std::int64_t *ts);
    // 1 and the time stamp of the oldest frame whose kind is one of kinds[0..n-1]; 0 when none.
    int FindKindTime(std::int64_t *ts, const int *kinds, int n);
    // Drops frames from the head until at most n remain.
    void TrimTo(int n);
    // Drops the head frame, then goes on dropping while the frame just dropped is stamped at or
    // before ts and frames remain; so the first frame later than ts is dropped as well.
    void DropUntil(std::int64_t ts);
    // Drops the frames at the head stamped before ts; the first one at or after ts stays.
    void DropBefore(std::int64_t ts);

private:
    void CopyIn(const std::uint8_t *data, int length);
    void CopyOut(std::uint8_t *out, int length);
    void Skip(int length);

    CMutexLock m_lock;
    // Guarded by m_lock:
    std::vector<std::uint8_t> m_data;
    int m_nCapacity = 0;
    int m_nReadPos = 0;
    int m_nWritePos = 0;
    int m_nFreeBytes = 0;
    int m_nSlots = 0;
    std::vector<FRAME_DESC> m_descriptors;
    int m_nCount = 0;
    FRAME_DESC *m_pHead = nullptr;
    FRAME_DESC *m_pTail = nullptr;
};
