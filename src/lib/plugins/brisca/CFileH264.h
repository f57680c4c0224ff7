// The reader of one ".grec" recording: a header, tagged chunks read through a block buffer that
// finds the tags again after damage, and an optional key-frame index at the end of the file.
#pragma once

#include "CRecFile.h"
#include "ReadOnlyFile.h"
#include "brisca_records.h"
#include "side_data.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class CFileH264 : public CRecFile {
public:
    CFileH264();
    ~CFileH264() override;

    // Passwords and the channel are not used: a file holds one camera channel.
    int Open(const char *path, int channel, const char *password, int passwordLength,
             int checkPassword) override;
    int Close() override;
    int SeekBegin() override;
    // Video, audio and side-data chunks in file order; side data goes out in *frame as its own
    // record (kind 3) with the time of the last video or audio frame. *side is not touched.
    int ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    // The next read starts at a key frame within about a second of the time: found in the
    // index, or without one by a proportional jump into the frame data and the key frames'
    // back-distance chain.
    int SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved = 0) override;
    // The engine's forward step: the next key frame.
    int BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    // The engine's backward step: the previous key frame.
    int ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;

    // Size of the block buffer; no chunk longer than it can be handed out.
    static constexpr std::size_t kBlockBytes = 512000;
    // Forward scans read the frame data in pieces of this size.
    static constexpr std::size_t kScanBytes = 32768;
    // Backward scans read pieces of this size, each overlapping the later one by a chunk
    // header less one byte, so that every header lies whole in one piece.
    static constexpr std::size_t kBackScanBytes = 4096;
    // The most index entries kept (64 MiB of index); a larger index is not trusted.
    static constexpr std::size_t kMaxIndexEntries = std::size_t{1} << 20;

private:
    // A key-frame chunk found in the frame data.
    struct KeyChunk {
        std::uint64_t position = 0; // file offset of its header
        std::uint32_t payloadBytes = 0;
        std::uint32_t backDistance = 0;
        std::int64_t stampUs = 0;
    };

    int openLocked(const char *path);
    void closeLocked();
    // The start the file's times agree on (the plug-in framework's rule for every time read).
    void findTimeWindow(const char *path);
    // True when the stamp is believable from that start (always when none is known).
    bool possibleStamp(std::int64_t stampUs) const;
    // Leaves out the index entries of times not believable, then checks the index's order.
    void keepPossibleEntries();
    void checkIndexOrder();
    // The time of the video chunk at the start of the frame data, if one is there.
    std::optional<std::int64_t> firstFrameStamp();
    void readIndex();
    bool findTimes(const char *path);
    void fillFileInfo(const char *path);
    void fillAudio();

    // True when a chunk of this header and payload length starting at position lies whole in
    // the frame data and fits the block buffer; anything else is taken for damage.
    bool chunkFits(std::uint64_t position, std::size_t headerBytes,
                   std::uint32_t payloadBytes) const;
    // Next reads start at position with an empty block buffer.
    void positionAt(std::uint64_t position);
    // Moves the unread bytes to the buffer start and reads on up to the end of the frame data;
    // answers the bytes read.
    std::size_t refill();
    // Hands out the whole chunk at the read offset.
    void handOut(const tsr::brisca::ChunkHeader &chunk, QUILLON_FRAME *frame);

    // The first key frame whose header starts at or after position.
    std::optional<KeyChunk> scanKeyForward(std::uint64_t position);
    // The last chunk (a key frame, or any video frame) whose header starts before limit.
    std::optional<KeyChunk> scanBackward(std::uint64_t limit, bool keyOnly);
    // The key frame whose header is at position, if one is.
    std::optional<KeyChunk> keyAt(std::uint64_t position);
    // Reads the key frame's payload into the block buffer and hands it out (kind 0); the next
    // read starts at its header.
    bool deliverKey(const KeyChunk &key, QUILLON_FRAME *frame);
    // The index entry nearest the time (the index must be in time order).
    std::size_t nearestEntry(std::int64_t stampUs) const;
    // The last index entry not after the time; the first one for a time before it.
    std::size_t entryAtOrBefore(std::int64_t stampUs) const;

    bool indexUsable() const { return !m_index.empty() && m_indexTrusted; }

    // Immutable after Open:
    tsr::ReadOnlyFile m_file;
    std::uint64_t m_fileSize = 0;
    tsr::brisca::GrecHeader m_header;
    std::vector<tsr::brisca::IndexEntry> m_index;
    // False when the index is out of time order or points outside the frame data.
    bool m_indexTrusted = false;
    std::uint64_t m_dataBegin = 0; // the first chunk
    std::uint64_t m_dataEnd = 0;   // the index, or the end of the file
    // Frame times not believable from this start are damage: left out of the index, the times
    // and reads.
    bool m_startKnown = false;
    std::int64_t m_startUs = 0;
    // How long the last picture is shown: the distance of the last two pictures' stamps.
    std::int64_t m_pictureUs = 0;
    // Index entries left out for an impossible time.
    std::size_t m_entriesLeftOut = 0;

    // Guarded by m_lock:
    std::vector<std::uint8_t> m_block;
    std::size_t m_blockFill = 0;
    std::size_t m_blockRead = 0;
    std::uint64_t m_blockFilePos = 0; // file offset of m_block[0]
    std::uint64_t m_filePos = 0;      // next byte to read; m_blockFilePos + m_blockFill
    std::vector<std::uint8_t> m_scan;
    tsr::SideDataBuilder m_sideData;
    std::int64_t m_currentUs = 0; // time of the last video or audio frame read
    std::uint64_t m_stepPos = 0;  // header of the last video or audio chunk read
    bool m_bStepBack = false;     // ForwardIFrame stepped, no ReadFrame since
    bool m_bStepForward = false;  // BackwardIFrame stepped, no ReadFrame since
    std::size_t m_stepIndex = 0;  // index entry of the last step
    KeyChunk m_stepKey;           // key frame of the last step
};
