/*
 * Keeps the whole index file in memory and parses records from it on demand. load takes the first
 * readable regular file listed under the index names. record slices out the 44-byte record of a
 * file number. validRecord adds checks on that record's mark and times. Only the byte buffer is
 * stored, and every call parses its record afresh.
 */
#include "BlockIndex.h"

#include "CLogWriter.h"
#include "ReadOnlyFile.h"
#include "folder_listing.h"
#include "recording_times.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tsr::talus {

namespace {

// Reads up to limit bytes of a regular file; false when it cannot be read.
bool readRegularFile(const std::string &path, std::size_t limit, std::vector<std::uint8_t> *out)
{
    ReadOnlyFile file;
    if (!file.open(path.c_str())) {
        return false;
    }
    // The buffer is sized to the smaller of the file size and the limit, then trimmed to what
    // readAt returned, so a short read keeps only the bytes actually read.
    std::vector<std::uint8_t> bytes(std::min<std::uint64_t>(file.size(), limit));
    bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
    *out = std::move(bytes);
    return true;
}

} // namespace

bool BlockIndex::load(const std::string &folder)
{
    // Names are tried in the order of kBlockIndexNames and the first readable file wins; a failed
    // listing returns false at once without trying the next name.
    for (const char *name : kBlockIndexNames) {
        std::vector<FolderEntry> entries;
        if (!listFolder(folder + name, &entries)) {
            return false;
        }
        for (const FolderEntry &entry : entries) {
            std::vector<std::uint8_t> bytes;
            if (!entry.isFolder &&
                readRegularFile(folder + entry.name, kMaxBlockIndexBytes, &bytes)) {
                // m_bytes is replaced only here, so every failed load keeps the previous index.
                m_bytes = std::move(bytes);
                return true;
            }
        }
    }
    return false;
}

void BlockIndex::clear()
{
    m_bytes.clear();
    // shrink_to_fit gives back the storage, which clear alone keeps.
    m_bytes.shrink_to_fit();
}

std::optional<HeaderFields> BlockIndex::record(int fileNumber) const
{
    if (fileNumber < 0) {
        return std::nullopt;
    }
    // Record n follows the 44-byte header, so file number 2 gives 44 + 88 = 132.
    const std::size_t offset = kHeaderBytes + static_cast<std::size_t>(fileNumber) * kHeaderBytes;
    // The size check is written as a subtraction so that it cannot overflow, and a partial last
    // record is refused.
    if (offset > m_bytes.size() || m_bytes.size() - offset < kHeaderBytes) {
        return std::nullopt;
    }
    return parseHeader(m_bytes.data() + offset, kHeaderBytes);
}

std::optional<HeaderFields> BlockIndex::validRecord(int fileNumber) const
{
    // The seconds are widened to 64 bits before the multiplication by 1000000 below, so the
    // microsecond values are computed in 64 bits.
    std::optional<HeaderFields> fields = record(fileNumber);
    // A record whose end cannot be believed from its start is damage, and the data file tells
    // its times instead.
    if (!fields || fields->raw.valid != kValidMark ||
        fields->raw.startSeconds >= fields->raw.endSeconds ||
        !tsr::believable(std::int64_t{fields->raw.endSeconds} * 1000000,
                         std::int64_t{fields->raw.startSeconds} * 1000000)) {
        return std::nullopt;
    }
    return fields;
}

} // namespace tsr::talus
