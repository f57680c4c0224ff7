// Reader of one channel of a ".264" / ".mdv" recording. One file holds up to eight channels; a
// reader plays the channel it was opened for and hands on the side data of every channel.
// Seeks use the key frames of the mix channel: the channel whose first key frame comes first in
// time (of channels starting together, the highest).
//
// The pictures are the truth: the file lasts from its first key picture to the end of its last
// picture, and every time handed out (pictures, sound, side data) lies on a steady line of time
// of its stream inside that span, whatever the summary, the index or a damaged stamp says.
#pragma once

#include "CRecFile.h"
#include "MdvStream.h"
#include "recording_times.h"
#include "side_data.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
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
    // The time of the first picture from the stream's position (of the channel, else of the
    // first picture found there, else of the first key picture found there when fromKey), as the
    // pictures after it place it; nothing when none is found within a few thousand frames. The
    // position moves.
    std::optional<std::int64_t> FirstPictureHere(std::optional<std::uint32_t> channel,
                                                 bool fromKey);
    // The time of the channel's first key picture, at the stream's position, as the channel's
    // pictures after it place it; nothing when none is there. The position moves.
    std::optional<std::int64_t> FirstKeyTime(std::uint32_t channel);
    // Places the index's frames on the lines of their streams (m_entryUs, m_listed) from the
    // begin on.
    void PlaceIndex(std::int64_t beginUs);
    // The index entry that lists the frame at the offset; kNone-like (SIZE_MAX) when none does.
    std::size_t ListedAt(std::uint64_t offset, const tsr::nyssa::FrameHead &head) const;
    // Sets line to go on from the stream's last listed frame before the index entry (from the
    // begin without one).
    void ContinueLine(tsr::TimeLine &line, int stream, std::size_t before) const;
    // The end of the file's last whole picture on its channel's line: the last picture the index
    // rightly lists and the frames after it up to where they stop being whole.
    std::optional<std::int64_t> LastPictureEnd();
    // Sets the reader's lines for reading on from the index entry the stream was positioned at
    // (from the begin without one).
    void RestartLines(std::optional<std::size_t> entry);
    // The time to hand out for a frame of the stream of line: on its line, inside the span.
    std::int64_t PlaceFrame(tsr::TimeLine &line, const tsr::nyssa::FrameHead &head);
    // Reads the payload of the peeked frame into the frame buffer and describes it in *frame.
    // TooLarge: passed over without delivering; End: it could not be read.
    tsr::nyssa::ReadStatus Deliver(const tsr::nyssa::FrameHead &head, std::int64_t stampUs,
                                   QUILLON_FRAME *frame);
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
    // One picture's time at the file's rate, and the span the file reports.
    std::int64_t m_periodUs = 40000;
    std::int64_t m_beginUs = 0;
    std::int64_t m_endUs = 0;
    // How far the summary lets a line run, where it can be believed.
    std::optional<std::int64_t> m_latestUs;
    // Each index entry's time on the line of its stream (an entry of no stream: that of the
    // entry before it): what reads hand out and seeks compare.
    std::vector<std::int64_t> m_entryUs;
    // The entries that may list a frame, by file offset: (offset, entry).
    std::vector<std::pair<std::uint64_t, std::size_t>> m_listed;
    bool m_hasPictures = false;
    // The lines of the reader's pictures and sound and of every channel's side data.
    tsr::TimeLine m_videoLine;
    tsr::TimeLine m_audioLine;
    tsr::TimeLine m_sideLine;
    bool m_mendLogged = false;
};
