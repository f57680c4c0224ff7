// Reader of one channel of a "DVSMEDIADATA" data file. A data file interleaves the video and
// sound of 4 or 8 channels with the vehicle's GPS records; the reader hands out the opened
// channel's frames and every GPS record, each in the first record. Times are microseconds
// since 1970 of the recorder's wall clock.
#pragma once

#include "CRecFile.h"
#include "side_data.h"
#include "talus_records.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include <sys/types.h>

class CFileTALUS : public CRecFile {
public:
    CFileTALUS();
    ~CFileTALUS() override;

    // The password arguments are not used. A header with another magic, without its 'R' mark
    // or with an end that the markers cannot repair does not open.
    int Open(const char *path, int channel, const char *password, int passwordLength,
             int checkPassword) override;
    int Close() override;
    int SeekBegin() override;
    // The next record of the opened channel or a GPS record, always into frame; side is never
    // written.
    int ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    // The first key frame of the opened channel at or after the time; 1 when there is none.
    int SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved = 0) override;
    // Up to 25 reads for a key frame.
    int BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    // Steps back: the opened channel's last key frame before the current frame (the last
    // delivered video frame, or the frame a seek stopped at), read and delivered; reading goes
    // on after it. 1, with the position unchanged, when there is none before.
    int ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;

    // 4 or 8 by the header's magic (valid after a successful Open).
    int channelCount() const;

private:
    // Reads the next record header; false at the end of the file. valid: "PH" and a length
    // below the frame buffer's size.
    bool nextHeader(tsr::talus::RecordHeader *header, bool *valid);
    // The stamp of the first picture among the first records, of any channel.
    std::optional<std::int64_t> firstPictureUs();
    // The seconds of the marker that starts the records, when one does.
    std::optional<std::uint64_t> firstMarkerSeconds();
    // Moves the end of an unfinished file on along the chain of markers.
    std::uint64_t endFromMarkers(std::uint64_t end);
    int stepToKeyFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side);
    // The header offset of the opened channel's last key frame before the offset, found by
    // walking the records from the start; -1 when there is none.
    off_t keyFrameBefore(off_t limit);

    // Guarded by m_lock:
    std::FILE *m_file = nullptr;
    int m_nChannel = 0;
    std::unique_ptr<std::uint8_t[]> m_frameBuffer;
    tsr::SideDataBuilder m_sideData;
    int m_nChannelCount = 4;
    std::uint32_t m_channelMask = 0;
    // Where the current frame's header lies: the last delivered video frame's, or where a seek
    // left the position. Steps back look for a key frame before it.
    off_t m_currentFrame = 0;
    // The last key frame read: where a seek to a later time starts looking.
    bool m_bHaveKey = false;
    off_t m_lastKeyFrame = 0;
    std::uint64_t m_lastKeyStamp = 0;
};
