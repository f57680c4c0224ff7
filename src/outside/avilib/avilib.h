// avilib: the AVI reader the multi-channel AVI plug-in reads its recordings through. Seven
// operations (open, close, first key frame, key frame by time, read a chunk, next and previous
// key frame) plus accessors for the recording's header values. Our own implementation over the
// layout below; plain AVI files as other programs write them (ffmpeg, for example) are read as
// far as they carry what the layout needs.
//
// Layout (RIFF, little-endian, every chunk padded to an even size):
//
//   "RIFF" size "AVI "
//     "LIST" size "hdrl"
//       "avih" size>=40   the main header; a header of 56 bytes carries the recorder's four
//                         words where the reserved words stand:
//                           +0  microseconds per frame
//                           +40 start of the recording, seconds since 1970 (recorder's clock)
//                           +44 end of the recording, seconds since 1970
//                           +48 record type (0 normal, non-zero alarm)
//                           +52 frame rate, frames per second
//       "LIST" size "strl"   one per stream, in stream order: "strh" (fccType at +0, dwScale
//                            +20, dwRate +24, dwStart +28, dwSampleSize +44) and "strf"
//     "LIST" size "movi"
//       "0" d "dc" / "0" d "db"   a video frame of channel d ('0'..'9'), e.g. an H.264 access
//                                 unit; an empty chunk is a dropped frame
//       "0" d "wb"                a sound frame of channel d
//       "0" d "tx"                a side-data record of channel d
//       "LIST" size "rec "        a group of such chunks (descended into)
//     "idx1"  16-byte entries {chunk id, flags (0x10 = key frame), offset, size}; the offset
//             counts from the "movi" list type or from the start of the file (both are met)
//
// The stream digit of a chunk is its channel: a reader asks for one channel and gets that
// channel's video, sound and side-data chunks in file order. The one exception are the files
// the engine converts: a stream header "auds" whose handler word is kConvertedSoundHandler
// marks the decoded sound of the file's one picture stream, and its chunks are delivered on that
// stream's channel.
//
// Key frames are the video entries whose idx1 flags hold 0x10. A file without a usable idx1
// (a recording cut short before its index was written) is indexed by walking the movi list up
// to the last whole chunk; a video chunk is then a key frame when its first 4 KiB hold an
// H.264 IDR slice or sequence parameter set, or when it holds no H.264 start code at all.
//
// Time stamps are microseconds on the recorder's clock: base + elapsed, base = the start word
// x 1,000,000 (0 when the header carries no start). A video chunk's elapsed time is
// (its number among its channel's video chunks + the stream's dwStart) x the frame period: the
// channel's "vids" stream header (dwScale / dwRate), else the main header's microseconds per
// frame, else the frame-rate word, else 40 ms. A sound chunk of a channel whose stream header
// is "auds" is timed by the samples (dwSampleSize > 0) or blocks before it; every other sound
// or side-data chunk takes the time of the latest video chunk of its channel before it (the
// base when there is none).
//
// A header without recorder words (end 0) gives the end as start + the length of the longest
// channel, and a frame-rate word of 0 gives the rate of the main header's frame period.
//
// Thread safety: every operation on one handle takes the handle's own lock, so one handle may
// be read by one thread and repositioned by another; AVI_close must come last.
#pragma once

#include <cstdint>

struct avi_t;

// Results of the read and step operations.
inline constexpr int AVI_OK = 0;
// No further chunk of the channel (or, for a step, no further key frame in that direction).
inline constexpr int AVI_END = 1;
// The chunk is larger than the caller's buffer; it is passed over, the next call goes on.
inline constexpr int AVI_ERR_SIZE = 2;
// The file could not be read where the index points (shortened or damaged since the open).
inline constexpr int AVI_ERR_READ = 3;
// A null handle or out pointer, or a channel outside 0..9.
inline constexpr int AVI_ERR_ARGS = 4;

// Kinds of a chunk (*kind of AVI_read_chunk).
inline constexpr int AVI_KIND_VIDEO = 0;
inline constexpr int AVI_KIND_AUDIO = 1;
inline constexpr int AVI_KIND_SIDEDATA = 2;

extern "C" {

// Opens and indexes the file. Null when it cannot be read or is no AVI file with a movi list.
// The first read starts at the first chunk.
avi_t *AVI_open_input_file(const char *path);

// Closes the file and frees the handle (null is ignored). The two further arguments are part of
// the reader's calling convention and change nothing. Answers 0.
int AVI_close(avi_t *avi, int unused1, int unused2);

// The next read or step starts at the first key frame of the channel it asks for (at the first
// chunk when that channel has none). AVI_OK, or AVI_ERR_ARGS for a null handle.
int AVI_Seek_FirstIFrame(avi_t *avi);

// The next read or step starts at the channel's last key frame at or before seconds after the
// start (its first key frame for an earlier time). AVI_END, position unchanged, when the
// channel has no key frame.
int AVI_Seek_IFrame(avi_t *avi, int seconds, int channel);

// Reads the channel's next chunk into buffer. On entry *length is the buffer's capacity in
// bytes; on AVI_OK it is the chunk's length, *kind its AVI_KIND_, *key non-zero for a video key
// frame (0 for other kinds), *timeStamp its time in microseconds and *extra its stream digit.
// AVI_END after the channel's last chunk; AVI_ERR_SIZE / AVI_ERR_READ for a chunk that could not
// be delivered (the next call goes on after it). Damaged chunks (header not as indexed) are
// passed over.
int AVI_read_chunk(avi_t *avi, int channel, unsigned char *buffer, int *length, int *kind, int *key,
                   std::uint64_t *timeStamp, int *extra);

// Reads on to the channel's next key frame and delivers it as AVI_read_chunk does; the next
// read goes on after it. AVI_END when there is none.
int AVI_BackwardIFrame(avi_t *avi, int channel, unsigned char *buffer, int *length, int *kind,
                       int *key, std::uint64_t *timeStamp, int *extra);

// Steps back to the channel's key frame before the last video frame delivered (so repeated
// calls walk back one key frame at a time) and delivers it as AVI_read_chunk does; the next
// read goes on after it. AVI_END when there is none.
int AVI_ForwardIFrame(avi_t *avi, int channel, unsigned char *buffer, int *length, int *kind,
                      int *key, std::uint64_t *timeStamp, int *extra);

} // extern "C"

namespace tsr::avi {

// The handler word of the sound stream header of a converted file (the engine's audio type of
// 16-bit PCM).
inline constexpr std::uint32_t kConvertedSoundHandler = 16;

// A sound stream as its header describes it.
struct SoundFormat {
    std::uint32_t handler = 0; // the stream header's handler word
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
};

// The described sound stream whose chunks are delivered on channel; false (out left alone) when
// there is none or the handle is null.
bool soundFormat(const avi_t *avi, int channel, SoundFormat *out);

// The recording's header values (0 for a null handle).
// Start and end in seconds since 1970 on the recorder's clock.
std::uint32_t startSeconds(const avi_t *avi);
std::uint32_t endSeconds(const avi_t *avi);
// 0 normal, non-zero alarm recording.
std::uint32_t recordType(const avi_t *avi);
// Frames per second; 0 when the file tells none.
std::uint32_t frameRate(const avi_t *avi);

// The time stamp of the channel's first chunk in the file, whatever the position; false (out
// left alone) when the channel has none or the handle is null.
bool firstTimeStamp(const avi_t *avi, int channel, std::uint64_t *out);

// The time stamps of the channel's first and last picture chunks and how many it has; false
// (out left alone) when the channel has no picture or the handle is null.
struct PictureSpan {
    std::uint64_t firstStamp = 0;
    std::uint64_t lastStamp = 0;
    std::uint32_t pictures = 0;
};
bool pictureSpan(const avi_t *avi, int channel, PictureSpan *out);

// What the index holds, for diagnostics and tests.
struct IndexSummary {
    std::uint32_t chunks = 0;    // delivered chunks of every channel
    std::uint32_t keyFrames = 0; // video key frames of every channel
    bool fromIdx1 = false;       // false: built by walking the movi list
};

IndexSummary indexSummary(const avi_t *avi);

} // namespace tsr::avi
