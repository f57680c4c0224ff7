/*
 * Turns fuzz bytes into a sparse file image or a folder image, and writes those images back out as
 * bytes. decodeSparse reads {offset, length, bytes} segments laid over zeros. encodeSparse writes
 * the same layout and turns long zero runs into holes. decodeFolder and encodeFolder handle the
 * options byte and the entry list, with cleanName reducing each name to parts below the root. The
 * decoders clamp every length to the bytes left, so any input decodes to something. The encoders
 * write the layout the decoders read.
 */
#include "fuzz_input.h"

#include "ByteCursor.h"

#include <algorithm>

namespace tsr::fuzz {

// Low byte first: 0x01020304 appends 04 03 02 01.
void putU32(std::vector<std::uint8_t> *out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

SparseImage decodeSparse(std::span<const std::uint8_t> data, std::uint64_t capBytes)
{
    SparseImage image;
    ByteCursor cursor(data);
    while (cursor.ok() && cursor.remaining() >= 8) {
        const std::uint64_t offset = cursor.u32le();
        const std::uint32_t lengthField = cursor.u32le();
        // A length beyond the input takes what is left, so a cut input still means a file.
        const std::size_t length = std::min<std::size_t>(lengthField, cursor.remaining());
        const std::span<const std::uint8_t> bytes = cursor.bytes(length);
        // Testing offset > capBytes first keeps capBytes - offset from wrapping. A dropped
        // segment's bytes were already consumed, so the next header still lines up. For example,
        // with capBytes 1000, a segment at offset 990 of length 20 is dropped because 20 > 10.
        if (offset > capBytes || length > capBytes - offset) {
            continue;
        }
        image.segments.push_back({offset, {bytes.begin(), bytes.end()}});
        // Segments may overlap or come in any order; the size is the furthest end seen.
        image.sizeBytes = std::max(image.sizeBytes, offset + length);
    }
    return image;
}

std::vector<std::uint8_t> encodeSparse(std::span<const std::uint8_t> file, std::size_t minHole)
{
    std::vector<std::uint8_t> out;
    auto emit = [&](std::size_t begin, std::size_t end) {
        putU32(&out, static_cast<std::uint32_t>(begin));
        putU32(&out, static_cast<std::uint32_t>(end - begin));
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(begin),
                   file.begin() + static_cast<std::ptrdiff_t>(end));
    };
    std::size_t pos = 0;
    std::size_t segmentStart = 0;
    // With minHole 64, a 200-byte file that is zero at 10..99 gives the segments [0,10) and
    // [100,200). A zero run shorter than minHole stays inside its segment.
    while (pos < file.size()) {
        if (file[pos] != 0) {
            ++pos;
            continue;
        }
        std::size_t zeros = pos;
        while (zeros < file.size() && file[zeros] == 0) {
            ++zeros;
        }
        if (zeros - pos >= minHole) {
            if (pos > segmentStart) {
                emit(segmentStart, pos);
            }
            segmentStart = zeros;
        }
        pos = zeros;
    }
    if (segmentStart < file.size()) {
        emit(segmentStart, file.size());
    } else if (!file.empty()) {
        // The file ends in a hole: its last byte keeps the length.
        emit(file.size() - 1, file.size());
    }
    return out;
}

namespace {

// Keeps the path's parts that name something below the root.
std::string cleanName(std::span<const std::uint8_t> raw)
{
    std::string out;
    std::string part;
    auto flush = [&] {
        if (!part.empty() && part != "." && part != "..") {
            if (!out.empty()) {
                out += '/';
            }
            out += part;
        }
        part.clear();
    };
    // NUL bytes vanish and '/' ends a part, so "/a/../b//c" cleans to "a/b/c": ".." is dropped,
    // not resolved.
    for (std::uint8_t c : raw) {
        if (c == '/') {
            flush();
        } else if (c != 0) {
            part += static_cast<char>(c);
        }
    }
    flush();
    return out;
}

} // namespace

FolderImage decodeFolder(std::span<const std::uint8_t> data)
{
    FolderImage image;
    ByteCursor cursor(data);
    image.options = cursor.u8();
    // A read past the end stops the cursor for good, so the loop also ends on one.
    while (cursor.ok() && cursor.remaining() >= 2 && image.entries.size() < kMaxFolderEntries) {
        FolderEntry entry;
        // Only the low two bits choose the kind, so every byte maps to one of the four kinds.
        entry.kind = static_cast<EntryKind>(cursor.u8() & 3);
        const std::uint8_t nameField = cursor.u8();
        const std::size_t nameLength = std::min<std::size_t>(nameField, cursor.remaining());
        const std::span<const std::uint8_t> rawName =
                cursor.bytes(std::min(nameLength, kMaxNameBytes));
        // The one-byte field allows up to 255, so a name longer than kMaxNameBytes is cut. The
        // rest is skipped so that the content length is read from the right place.
        cursor.skip(nameLength - rawName.size());
        const std::size_t contentLength = std::min<std::size_t>(cursor.u32le(), cursor.remaining());
        const std::span<const std::uint8_t> content = cursor.bytes(contentLength);
        entry.name = cleanName(rawName);
        // The dropped entry has already consumed its bytes, so the next entry stays aligned.
        if (entry.name.empty()) {
            continue;
        }
        entry.content.assign(content.begin(), content.end());
        image.entries.push_back(std::move(entry));
    }
    return image;
}

std::vector<std::uint8_t> encodeFolder(const FolderImage &image)
{
    std::vector<std::uint8_t> out;
    out.push_back(image.options);
    for (const FolderEntry &entry : image.entries) {
        out.push_back(static_cast<std::uint8_t>(entry.kind));
        // Cutting at kMaxNameBytes also keeps the length within the one-byte field.
        const std::size_t nameLength = std::min(entry.name.size(), kMaxNameBytes);
        out.push_back(static_cast<std::uint8_t>(nameLength));
        out.insert(out.end(), entry.name.begin(),
                   entry.name.begin() + static_cast<std::ptrdiff_t>(nameLength));
        putU32(&out, static_cast<std::uint32_t>(entry.content.size()));
        out.insert(out.end(), entry.content.begin(), entry.content.end());
    }
    return out;
}

} // namespace tsr::fuzz
