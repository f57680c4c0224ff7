// The reader of one ".grec" recording: a header, tagged chunks read through a block buffer that
// finds the tags again after damage, and an optional key-frame index at the end of the file.
#pragma once

#include "CRecFile.h"
#include "ReadOnlyFile.h"
#include "brisca_records.h"
#include "recording_times.h"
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
    void readIndex();
    // True when the frame data starts with a video chunk.
    bool videoAtDataBegin();
    // The first key frame and the pictures and sound blocks after it: where reading from the
    // start begins, and one picture's and one sound block's time.
    bool readHead();
    // The recording's begin: its first key frame as the pictures after it place it, else where
    // its index, name and header agree.
    void findTimeWindow(const char *path);
    // Seeks and steps use the index only where it points into the frame data.
    void checkIndexInside();
    // Without a usable index: the key frames, from their distances back to each other.
    void chainKeyFrames();
    // Places the key frames' times on one steady line and moves them onto the pictures' clock.
    void placeKeyTimes(std::vector<tsr::brisca::IndexEntry> *keys);
    // The end of the last picture, from the last key frame and the pictures after it.
    bool findEnd();
    void fillFileInfo(const char *path);
    void fillAudio();

    // A chunk found in the frame data: where its header starts, and the header.
    struct FoundChunk {
        std::uint64_t position = 0;
        tsr::brisca::ChunkHeader header;
    };

    // Calls visit for every whole chunk from position on, in file order, finding the tags
    // again behind damage, until visit answers false, the frame data ends or scanning has gone
    // maxBytes past position.
    template <typename Visit>
    void walkChunks(std::uint64_t position, std::uint64_t maxBytes, Visit visit);
    // The own stamp of the next video (or sound) chunk behind position, where the chunks that
    // follow tell it.
    std::optional<std::int64_t> nextStampAfter(std::uint64_t position, bool video);
    // The time of a key frame on the recording's line of time: its index entry's, its own stamp
    // where that lies in the recording, else as far into it as its place in the file.
    std::int64_t keyTime(const KeyChunk &key) const;
    // The time of the index entry (or chained key frame) at position, if it has one.
    std::optional<std::int64_t> indexTimeAt(std::uint64_t position) const;
    std::optional<std::size_t> entryAt(std::uint64_t position) const;
    // The time of the index entry's key frame: its own stamp where that agrees with the index.
    std::int64_t entryTime(std::size_t entry, const KeyChunk &key) const;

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
    // Reads the key frame's payload into the block buffer and hands it out (kind 0) at the time
    // given; the next read starts at its header and hands it out at that time again.
    bool deliverKey(const KeyChunk &key, std::int64_t timeUs, QUILLON_FRAME *frame);
    // The next read starts at the key frame at position, shown at timeUs.
    void startAtKey(std::uint64_t position, std::int64_t timeUs);
    // The index entry nearest the time (the index must be in time order).
    std::size_t nearestEntry(std::int64_t stampUs) const;
    // The last index entry not after the time; the first one for a time before it.
    std::size_t entryAtOrBefore(std::int64_t stampUs) const;

    bool indexUsable() const { return !m_index.empty() && m_indexTrusted; }

    // Immutable after Open:
    tsr::ReadOnlyFile m_file;
    std::uint64_t m_fileSize = 0;
    tsr::brisca::GrecHeader m_header;
    // The key frames of the index, their times placed on the pictures' line of time.
    std::vector<tsr::brisca::IndexEntry> m_index;
    // Without a usable index: the key frames found along their back-distances, first to last,
    // their times placed the same way (they place the key frames in time; seeks and steps keep
    // to the file's own ways).
    std::vector<tsr::brisca::IndexEntry> m_chain;
    // False when the index points outside the frame data.
    bool m_indexTrusted = false;
    std::uint64_t m_dataBegin = 0; // the first chunk
    std::uint64_t m_dataEnd = 0;   // the index, or the end of the file
    // The first key frame: reading from the start begins here (the pictures before it cannot be
    // shown).
    std::uint64_t m_firstKeyPos = 0;
    // The first pictures' own stamps, from the first key frame on.
    std::vector<std::int64_t> m_headPictures;
    // One picture's time and one sound block's, from the recording's first stamps.
    std::int64_t m_pictureUs = 0;
    std::int64_t m_soundUs = 0;
    // The last picture's time on the recording's line of time (its end is a picture later).
    std::int64_t m_lastPictureUs = 0;

    // Guarded by m_lock:
    std::vector<std::uint8_t> m_block;
    std::size_t m_blockFill = 0;
    std::size_t m_blockRead = 0;
    std::uint64_t m_blockFilePos = 0; // file offset of m_block[0]
    std::uint64_t m_filePos = 0;      // next byte to read; m_blockFilePos + m_blockFill
    std::vector<std::uint8_t> m_scan;
    tsr::SideDataBuilder m_sideData;
    // Every time handed out lies on these lines: one for the pictures, one for the sound.
    tsr::TimeLine m_pictureLine;
    tsr::TimeLine m_soundLine;
    // The time of the key frame the next read starts at, where a seek or step knows it.
    std::optional<std::int64_t> m_pendingKeyUs;
    std::int64_t m_currentUs = 0; // time of the last video or audio frame read
    std::uint64_t m_stepPos = 0;  // header of the last video or audio chunk read
    bool m_bStepBack = false;     // ForwardIFrame stepped, no ReadFrame since
    bool m_bStepForward = false;  // BackwardIFrame stepped, no ReadFrame since
    std::size_t m_stepIndex = 0;  // index entry of the last step
    KeyChunk m_stepKey;           // key frame of the last step
};
