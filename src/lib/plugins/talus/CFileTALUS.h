// Reader of one channel of a "DVSMEDIADATA" data file. A data file interleaves the video and
// sound of 4 or 8 channels with the vehicle's GPS records; the reader hands out the opened
// channel's frames and every GPS record, each in the first record. Times are microseconds
// since 1970 of the recorder's wall clock. A file lasts from its first key picture to the end of
// its last picture; every frame is handed out on its stream's steady line of time inside that
// span, so a damaged stamp never stops or reorders a channel.
#pragma once

#include "CRecFile.h"
#include "recording_times.h"
#include "side_data.h"
#include "talus_records.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

class CFileTALUS : public CRecFile {
public:
    CFileTALUS();
    ~CFileTALUS() override;

    // The password arguments are not used. A header with another magic or without its 'R' mark
    // does not open, nor a file without pictures whose header's end the markers cannot repair.
    int Open(const char *path, int channel, const char *password, int passwordLength,
             int checkPassword) override;
    int Close() override;
    int SeekBegin() override;
    // The next record of the opened channel or a GPS record, always into frame; side is never
    // written.
    int ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    // The opened channel's last key frame at or before the time (the first when the time lies
    // before it), by the times reading hands out; 1 when there is none.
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
    // The video stamps of each channel, in file order.
    using ChannelStamps = std::array<std::vector<std::int64_t>, 8>;

    // Reads the next record header; false at the end of the file. valid: "PH" and a length
    // below the frame buffer's size.
    bool nextHeader(tsr::talus::RecordHeader *header, bool *valid);
    // The first pictures of each channel, from its first key picture on.
    ChannelStamps headPictures();
    // The pictures of each channel in the records that end the file, read from up to a few
    // megabytes of its end: enough for two pictures of every channel the file starts with.
    ChannelStamps tailPictures(const ChannelStamps &head);
    ChannelStamps tailPictures(std::size_t window);
    // The end of the last picture as the channels' time lines place it, walking every record.
    std::optional<std::int64_t> walkedPicturesEnd(std::int64_t beginUs,
                                                  std::optional<std::int64_t> latestUs);
    // Moves the end of an unfinished file on along the chain of markers.
    std::uint64_t endFromMarkers(std::uint64_t end);
    // A line of the file's span, started at its begin.
    tsr::TimeLine freshLine() const;
    // Starts every stream's time line again at the file's begin.
    void restartLines();
    // The time handed out for a frame, placed on its stream's line and kept inside the span (a
    // picture starts no later than one picture's time before the span's end).
    std::int64_t lineTime(tsr::TimeLine &line, std::uint64_t stamp, bool picture) const;
    int stepToKeyFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side);
    // The header offset of the opened channel's last key frame before the offset, found by
    // walking the records from the start, and its video line just before it; -1 when there
    // is none.
    off_t keyFrameBefore(off_t limit, tsr::TimeLine *lineBefore);

    // Guarded by m_lock:
    std::FILE *m_file = nullptr;
    std::uint64_t m_fileBytes = 0;
    int m_nChannel = 0;
    std::unique_ptr<std::uint8_t[]> m_frameBuffer;
    tsr::SideDataBuilder m_sideData;
    int m_nChannelCount = 4;
    std::uint32_t m_channelMask = 0;
    // The span the file reports, and the lines of its opened channel's pictures and sound and of
    // its GPS records.
    std::int64_t m_beginUs = 0;
    std::int64_t m_endUs = 0;
    std::int64_t m_periodUs = 40000;
    tsr::TimeLine m_videoLine;
    tsr::TimeLine m_audioLine;
    tsr::TimeLine m_gpsLine;
    // Where the current frame's header lies: the last delivered video frame's, or where a seek
    // left the position. Steps back look for a key frame before it.
    off_t m_currentFrame = 0;
    // The last key frame read, its time and the video line before it: where a seek to a later
    // time starts looking.
    bool m_bHaveKey = false;
    off_t m_lastKeyFrame = 0;
    std::int64_t m_lastKeyTime = 0;
    tsr::TimeLine m_lastKeyLine;
};
