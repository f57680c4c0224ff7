// The ".hdt" file library: open a recording, hand out its header information, read one frame
// at a time, seek by the header's index, close. Every operation is serialised on the file's own
// lock, so a reader and a seeking thread may share one file.
#pragma once

#include "ReadOnlyFile.h"
#include "ferro_records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tsr::ferro {

// Error codes of the file library (0 = success).
inline constexpr std::uint32_t kErrInvalidArgument = 0x80000001u; // or no frame buffer
inline constexpr std::uint32_t kErrOutOfMemory = 0x80000003u;
inline constexpr std::uint32_t kErrNoFile = 0x80000008u; // or a short header
inline constexpr std::uint32_t kErrCannotOpen = 0x80000012u;
inline constexpr std::uint32_t kErrShortFrame = 0x80000014u;
inline constexpr std::uint32_t kErrFrameTooLong = 0x80000015u;

// Where a recording's pictures lie on the recorder's clock (microseconds since midnight): from
// its first key picture, as the pictures after it place it, to the end of its last picture, each
// picture on one steady line of time.
struct PictureSpan {
    bool pictures = false; // the file holds a key picture; without one the times are the header's
    std::int64_t firstUs = 0;
    std::int64_t endUs = 0; // never before firstUs
};

// An index entry believed (or made from the frames), with its key picture's time on the
// pictures' line (microseconds since midnight).
struct SeekEntry {
    std::uint32_t offset = 0;
    std::uint32_t seconds = 0;
    std::int64_t pictureUs = 0;
};

// One frame as read: the payload lies in the file's frame buffer until the next read.
struct FrameRead {
    std::uint32_t timeMs = 0; // milliseconds since midnight
    const std::uint8_t *payload = nullptr;
    std::size_t payloadBytes = 0;
    std::int32_t frameType = 0; // kFrameTypeVideo or audio
    int pictureType = 0;        // kPictureKey for a key frame (video only)
    int textCount = 0;          // GPS texts copied to the caller's buffer (video only)
};

class HdtFile {
public:
    HdtFile() = default;
    ~HdtFile();
    HdtFile(const HdtFile &) = delete;
    HdtFile &operator=(const HdtFile &) = delete;

    // Opens a regular file for reading only (a write-protected card or a read-only copy opens
    // as well) and reads the whole header. The pictures tell where the recording lies (span):
    // the header's start and duration, and each index entry, are believed only where the
    // pictures agree. An index entry that does not lead to a key picture at its second is left
    // out; without one left, the index is made from the frames. periodUs is one picture's time
    // at the recording's frame rate.
    std::uint32_t open(const char *path, std::int64_t periodUs = 40000);
    // The first 40 bytes of the header, with the start and duration the pictures give.
    std::uint32_t information(HeaderInfo *out) const;
    PictureSpan span() const;
    // The stamp of the next frame of the same stream (video or sound) after the one the next
    // readFrame reads, where it lies within a few frames.
    std::optional<std::uint32_t> stampAfterNext() const;
    // Reads the next frame; up to kMaxTextRecords GPS texts of a video frame go to texts, which
    // holds kMaxTextRecords * kTextRecordBytes bytes.
    std::uint32_t readFrame(std::uint8_t *texts, FrameRead *out);
    // Positions at the first index entry whose second is at least seconds (at the first key
    // picture for a second before the first entry); without one the position stays and
    // kErrInvalidArgument is answered. pictureUs (may be null) gets the time of the picture
    // positioned at.
    std::uint32_t seekSecond(std::uint64_t seconds, std::int64_t *pictureUs = nullptr);
    // Positions at the first frame after the header.
    std::uint32_t seekFirstFrame();
    void close();

    bool isOpen() const;

    // The index entries before the first one with offset 0.
    std::size_t indexCount() const;

private:
    // Reads the next count bytes at the position into out and moves the position past the
    // bytes read; answers their number (fewer only at the end of the file).
    std::size_t readOn(void *out, std::size_t count);

    mutable std::mutex m_lock;
    // Guarded by m_lock:
    tsr::ReadOnlyFile m_file;
    std::uint64_t m_position = 0; // where the next frame read starts
    std::uint64_t m_firstKeyOffset = kHeaderBytes;
    HeaderInfo m_info{};
    PictureSpan m_span;
    std::vector<SeekEntry> m_index;
    std::unique_ptr<std::uint8_t[]> m_frameBuffer;
};

} // namespace tsr::ferro
