// How a fuzz input becomes recording files. Every target of fuzz/ reads its input through these
// decoders, and the seed writer encodes valid recordings with their counterparts, so the two
// always agree.
//
// Reader input:   u8 options, then the file image.
// File image:     the file's bytes as they stand (raw), or for formats with large fixed areas
//                 (sparse) a run of segments {u32le offset, u32le length, bytes} laid over
//                 zeros, so a recording of several MiB with holes fits in a few KiB.
// Folder input:   u8 options, then entries {u8 kind, u8 name length, name, u32le content
//                 length, content}. The name is a path below the searched folder ('/'
//                 separates); kind 0 is a file whose content is a raw image, 1 a file whose
//                 content is a sparse image, 2 a folder, 3 a symbolic link whose content is its
//                 target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tsr::fuzz {

// One piece of a sparse image.
struct Segment {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

struct SparseImage {
    std::vector<Segment> segments;
    std::uint64_t sizeBytes = 0; // the file's length: the end of the last segment
};

// Decodes a sparse image; segments that would end beyond capBytes are dropped.
SparseImage decodeSparse(std::span<const std::uint8_t> data, std::uint64_t capBytes);
// Encodes a file as a sparse image: runs of at least minHole zero bytes become holes (the
// file's end is kept by a last segment, so the length survives).
std::vector<std::uint8_t> encodeSparse(std::span<const std::uint8_t> file,
                                       std::size_t minHole = 64);

enum class EntryKind : std::uint8_t {
    RawFile = 0,
    SparseFile = 1,
    Folder = 2,
    Link = 3,
};

struct FolderEntry {
    EntryKind kind = EntryKind::RawFile;
    std::string name; // cleaned: no empty, "." or ".." parts, no leading '/'
    std::vector<std::uint8_t> content;
};

struct FolderImage {
    std::uint8_t options = 0;
    std::vector<FolderEntry> entries;
};

inline constexpr std::size_t kMaxFolderEntries = 32;
inline constexpr std::size_t kMaxNameBytes = 200;

// Decodes a folder input; entries beyond kMaxFolderEntries and names that clean to nothing are
// dropped.
FolderImage decodeFolder(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> encodeFolder(const FolderImage &image);

// Appends little-endian values (for the encoders and the seed writer).
void putU32(std::vector<std::uint8_t> *out, std::uint32_t value);

} // namespace tsr::fuzz
