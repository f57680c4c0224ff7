/*
 * Keeps compressed frames in two fixed rings: a circular list of descriptors and a byte ring
 * holding each frame's data right after the previous frame's, wrapping past the end. WriteFrame
 * fills the tail descriptor and copies data in at the write position; ReadFrame takes the head
 * descriptor and copies or skips its data from the read position, so bytes leave in the order they
 * came. Init must run first, since a null tail refuses every write. The trimming and dropping
 * methods call ReadFrame while already holding the re-entrant lock.
 */
#include "CFrameQueue.h"

#include "CAutoLock.h"
#include "CLogWriter.h"

#include <algorithm>
#include <cstring>

int CFrameQueue::Init(int frameLimit, int bytes)
{
    CAutoLock hold(&m_lock);
    frameLimit = std::max(frameLimit, 0);
    bytes = std::max(bytes, 0);
    m_data.assign(static_cast<std::size_t>(bytes), 0);
    m_nCapacity = bytes;
    // One slot more than the limit: WriteFrame refuses at m_nSlots - 1 queued frames, so the tail
    // never laps the head. For example, frameLimit 4 gives 5 descriptors and at most 4 frames.
    m_nSlots = frameLimit + 1;
    m_descriptors.assign(static_cast<std::size_t>(m_nSlots), FRAME_DESC{});
    for (int i = 0; i < m_nSlots; ++i) {
        m_descriptors[static_cast<std::size_t>(i)].pNext =
                &m_descriptors[static_cast<std::size_t>((i + 1) % m_nSlots)];
    }
    Clear();
    return 1;
}

int CFrameQueue::WriteFrame(const FRAME_DESC *desc, const void *data)
{
    CAutoLock hold(&m_lock);
    if (desc == nullptr || desc->nLength < 0 || (desc->nLength > 0 && data == nullptr) ||
        m_pTail == nullptr) {
        return 0;
    }
    // Data is stored back to back, so a frame fits whenever its length is at most the free bytes,
    // even if it has to wrap.
    if (m_nCount >= m_nSlots - 1 || m_nFreeBytes < desc->nLength) {
        return 0;
    }
    m_pTail->nType = desc->nType;
    m_pTail->nLength = desc->nLength;
    m_pTail->dwTsLow = desc->dwTsLow;
    m_pTail->dwTsHigh = desc->dwTsHigh;
    CopyIn(static_cast<const std::uint8_t *>(data), desc->nLength);
    m_pTail = m_pTail->pNext;
    ++m_nCount;
    return 1;
}

int CFrameQueue::ReadFrame(FRAME_DESC *desc, void *buffer, int capacity)
{
    CAutoLock hold(&m_lock);
    if (m_nCount == 0) {
        return 0;
    }
    FRAME_DESC *head = m_pHead;
    // A null buffer means skip only; fits is then true, so the frame counts as taken and ReadFrame
    // returns 1.
    const bool fits = buffer == nullptr || head->nLength <= capacity;
    if (desc != nullptr) {
        desc->nType = head->nType;
        desc->nLength = fits ? head->nLength : 0;
        desc->dwTsLow = head->dwTsLow;
        desc->dwTsHigh = head->dwTsHigh;
    }
    if (buffer != nullptr && fits) {
        CopyOut(static_cast<std::uint8_t *>(buffer), head->nLength);
    } else {
        // Skipping an unfitting frame still advances the read position, which keeps the byte ring
        // in step with the descriptors.
        Skip(head->nLength);
    }
    if (!fits) {
        GetLogWriter()->WriteLog(2, "frame of kind %d with %d bytes dropped: the reader takes %d",
                                 head->nType, head->nLength, capacity);
    }
    m_pHead = head->pNext;
    --m_nCount;
    return fits ? 1 : -1;
}

int CFrameQueue::Count()
{
    CAutoLock hold(&m_lock);
    return m_nCount;
}

int CFrameQueue::FreeBytes()
{
    CAutoLock hold(&m_lock);
    return m_nFreeBytes;
}

void CFrameQueue::Clear()
{
    CAutoLock hold(&m_lock);
    m_nReadPos = 0;
    m_nWritePos = 0;
    m_nCount = 0;
    m_nFreeBytes = m_nCapacity;
    m_pHead = m_descriptors.empty() ? nullptr : m_descriptors.data();
    m_pTail = m_pHead;
}

int CFrameQueue::HeadTime(std::int64_t *ts)
{
    CAutoLock hold(&m_lock);
    if (m_nCount == 0) {
        return 0;
    }
    if (ts != nullptr) {
        *ts = m_pHead->TimeStamp();
    }
    return 1;
}

int CFrameQueue::FindKindTime(std::int64_t *ts, const int *kinds, int n)
{
    CAutoLock hold(&m_lock);
    const FRAME_DESC *frame = m_pHead;
    for (int i = 0; i < m_nCount; ++i, frame = frame->pNext) {
        if (kinds != nullptr &&
            std::find(kinds, kinds + std::max(n, 0), frame->nType) != kinds + std::max(n, 0)) {
            if (ts != nullptr) {
                *ts = frame->TimeStamp();
            }
            return 1;
        }
    }
    return 0;
}

void CFrameQueue::TrimTo(int n)
{
    CAutoLock hold(&m_lock);
    while (m_nCount > std::max(n, 0)) {
        ReadFrame(nullptr, nullptr, 0);
    }
}

void CFrameQueue::DropUntil(std::int64_t ts)
{
    CAutoLock hold(&m_lock);
    FRAME_DESC dropped{};
    while (ReadFrame(&dropped, nullptr, 0) != 0) {
        // The dropped frame is tested after it is gone, so the first frame later than ts is also
        // removed.
        if (dropped.TimeStamp() > ts || m_nCount == 0) {
            break;
        }
    }
}

void CFrameQueue::DropBefore(std::int64_t ts)
{
    CAutoLock hold(&m_lock);
    while (m_nCount > 0 && m_pHead->TimeStamp() < ts) {
        ReadFrame(nullptr, nullptr, 0);
    }
}

void CFrameQueue::CopyIn(const std::uint8_t *data, int length)
{
    // For example, with capacity 100, write position 90 and length 25, 10 bytes go to 90..99 and
    // 15 bytes to 0..14, leaving the write position at 15.
    const int toEnd = m_nCapacity - m_nWritePos;
    if (toEnd < length) {
        std::memcpy(m_data.data() + m_nWritePos, data, static_cast<std::size_t>(toEnd));
        std::memcpy(m_data.data(), data + toEnd, static_cast<std::size_t>(length - toEnd));
        m_nWritePos = length - toEnd;
    } else if (length > 0) {
        std::memcpy(m_data.data() + m_nWritePos, data, static_cast<std::size_t>(length));
        m_nWritePos += length;
    }
    // A write ending exactly at the end restarts at 0, matching Skip's modulo on the read side.
    if (m_nWritePos == m_nCapacity) {
        m_nWritePos = 0;
    }
    m_nFreeBytes -= length;
}

void CFrameQueue::CopyOut(std::uint8_t *out, int length)
{
    const int toEnd = m_nCapacity - m_nReadPos;
    if (toEnd < length) {
        std::memcpy(out, m_data.data() + m_nReadPos, static_cast<std::size_t>(toEnd));
        std::memcpy(out + toEnd, m_data.data(), static_cast<std::size_t>(length - toEnd));
    } else if (length > 0) {
        std::memcpy(out, m_data.data() + m_nReadPos, static_cast<std::size_t>(length));
    }
    Skip(length);
}

void CFrameQueue::Skip(int length)
{
    if (m_nCapacity > 0) {
        // The 64-bit sum cannot overflow, and the modulo keeps the position inside 0..capacity-1.
        // With capacity 0, only empty frames pass WriteFrame, so the position stays 0.
        m_nReadPos = static_cast<int>((static_cast<long long>(m_nReadPos) + length) % m_nCapacity);
    }
    m_nFreeBytes += length;
}
