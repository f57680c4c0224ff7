// Byte layouts of the recorders' AVI files: the recorder header in the main AVI header, the
// information block, and the idx1 entries. All numbers are little-endian.
#pragma once

#include "winport.h"

#include <cstddef>
#include <cstdint>

namespace tsr::ombra {

// Reads of the file's header area and of each top-level chunk.
inline constexpr std::size_t kHeaderReadBytes = 2048;
// The largest frame the reader hands out, and its side-data buffer.
inline constexpr std::size_t kFrameBufferBytes = 512000;
inline constexpr std::size_t kSideBufferBytes = 204800;

// Offsets inside the "LIST" "hdrl" chunk, counted from the "LIST" id.
inline constexpr std::size_t kHdrlAvihId = 12;
inline constexpr std::size_t kHdrlAvihSize = 16;
inline constexpr std::size_t kHdrlMainHeader = 20;
inline constexpr std::size_t kHdrlRecorderHeader = 60;
inline constexpr std::size_t kHdrlExtension = 76;
// The video stream's header and its handler (the picture code), where every writer puts them.
inline constexpr std::size_t kHdrlVideoStrhId = 88;
inline constexpr std::size_t kHdrlVideoHandler = 100;
inline constexpr std::size_t kHdrlStrhId = 212;
inline constexpr std::size_t kHdrlStrhData = 220;
inline constexpr std::size_t kHdrlStrfId = 276;
inline constexpr std::size_t kHdrlStrfData = 284;
// The stream type of the side-data stream of the program's converted files, whose stream lists
// (one video, up to eight sound, one side data) are 100 bytes each after the video's.
inline constexpr char kConvertedDataStream[] = "dats";
inline constexpr std::size_t kConvertedStreamListBytes = 100;
inline constexpr std::uint32_t kMaxConvertedStreams = 10;
// The avih sizes from which the main fields, the recorder header and its extension are there.
inline constexpr std::uint32_t kAvihMainBytes = 40;
inline constexpr std::uint32_t kAvihRecorderBytes = 56;
inline constexpr std::uint32_t kAvihExtensionBytes = 104;

// The standard main AVI header fields.
struct MainHeader {
    std::uint32_t microSecPerFrame;
    std::uint32_t maxBytesPerSec;
    std::uint32_t paddingGranularity;
    std::uint32_t flags;
    std::uint32_t totalFrames;
    std::uint32_t initialFrames;
    std::uint32_t streams;
    std::uint32_t suggestedBufferSize;
    std::uint32_t width;
    std::uint32_t height;
};

static_assert(sizeof(MainHeader) == kAvihMainBytes);

#pragma pack(push, 1)

// The recorder's 16 bytes in the reserved words of the main AVI header.
struct RecorderHeader {
    BYTE bIncomplete;     // 1 = the recorder did not finish the file
    std::int8_t cChannel; // video channel 0 to 7
    // Composite file: bit mask of the audio channels present; otherwise audio channel x 2.
    BYTE bAudio;
    std::int8_t cAlarm; // 1 = alarm recording
    BYTE bComposite;    // 1 = all channels in one file
    BYTE bFrameRate;
    BYTE bVideoStandard; // 1 PAL, 0 NTSC, other unknown
    BYTE bEncryption;    // high nibble: encryption type, 0 = not enciphered
    std::int32_t nStart; // seconds since 1970 of the recorder's wall clock
    std::int32_t nStop;
};

static_assert(sizeof(RecorderHeader) == 16);
static_assert(offsetof(RecorderHeader, bFrameRate) == 5);
static_assert(offsetof(RecorderHeader, bEncryption) == 7);
static_assert(offsetof(RecorderHeader, nStart) == 8);
static_assert(offsetof(RecorderHeader, nStop) == 12);

// The information block: recorder texts and the recording password (enciphered with the
// plug-in key while the recorder header's encryption nibble is not 0).
struct InfoBlock {
    BYTE bEncryption;
    BYTE password[8];
    BYTE unused;
    char szLicence[21];
    char szAppVersion[52];
    char szControllerVersion[52];
    char szCameraVersion[109];
};

static_assert(sizeof(InfoBlock) == 244);
static_assert(offsetof(InfoBlock, password) == 1);
static_assert(offsetof(InfoBlock, szLicence) == 10);
static_assert(offsetof(InfoBlock, szAppVersion) == 31);
static_assert(offsetof(InfoBlock, szControllerVersion) == 83);
static_assert(offsetof(InfoBlock, szCameraVersion) == 135);

#pragma pack(pop)

// Where the block lies in a "LIST" "INFO" chunk (after the list header and an 8-byte sub-chunk
// header), and the shorter block of older recorders.
inline constexpr std::size_t kInfoBlockOffset = 20;
inline constexpr std::uint32_t kInfoShortChunkBytes = 188;
inline constexpr std::size_t kInfoShortBlockBytes = 187;
// Places of the avih extension's bytes in the block it stands for.
inline constexpr std::size_t kExtensionPasswordBytes = 8;
inline constexpr std::size_t kExtensionInfoOffset = 84 - kHdrlExtension;
inline constexpr std::size_t kExtensionInfoBytes = 16;
inline constexpr std::size_t kInfoFromExtension = 94;

// One idx1 entry. The offset is the file offset of the chunk header; a video entry with
// non-zero flags is a key frame.
struct IndexEntry {
    char id[4];
    std::uint32_t flags;
    std::uint32_t offset;
    std::uint32_t size;
};

static_assert(sizeof(IndexEntry) == 16);

// Side-data chunks: a "$GPRMC" sentence at 0 and, in records of at least 417 bytes, ten
// acceleration samples of 16 bytes from offset 266 (x, y, z as int16).
inline constexpr std::size_t kSensorSampleOffset = 266;
inline constexpr std::size_t kSensorSampleStride = 16;
inline constexpr std::size_t kSensorSampleCount = 10;
inline constexpr std::size_t kSensorRecordMinBytes = 417;
inline constexpr std::int16_t kSensorScale = 1024;

// Enciphered key frames: 32 DES blocks from payload offset 24.
inline constexpr std::size_t kCipherOffset = 24;
inline constexpr std::size_t kCipherBlocks = 32;
inline constexpr std::size_t kCipherBytes = 256;

} // namespace tsr::ombra
