#include "OmbraIndex.h"

#include "ByteCursor.h"
#include "ReadOnlyFile.h"
#include "runtime_helpers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>

namespace tsr::ombra {

namespace {

constexpr std::size_t kIndexEntryBytes = sizeof(IndexEntry);
// idx1 is read in pieces of this many entries.
constexpr std::size_t kIndexReadEntries = 4096;

bool sameId(const std::uint8_t *bytes, const char *id, std::size_t count = 4)
{
    return std::memcmp(bytes, id, count) == 0;
}

// Bytes read at each chunk while walking the data list: the header and the payload's start.
constexpr std::size_t kWalkPeekBytes = 64;
// Pictures a second of a recording whose index was never written, until the reader knows its
// own rate (see useFrameRate).
constexpr int kWalkedFrameRate = 25;

// An H.264 access unit that opens a group of pictures: a sequence parameter set or an IDR slice
// among its first units (start codes of 3 or 4 bytes).
bool isKeyPicture(const std::uint8_t *data, std::size_t size)
{
    for (std::size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            const int type = data[i + 3] & 0x1f;
            if (type == 5 || type == 7) {
                return true;
            }
            if (type == 1) {
                return false;
            }
        }
    }
    return false;
}

// The stream handler of H.264 pictures, in either case.
bool isH264Code(const std::array<char, 4> &code)
{
    static constexpr char kH264[] = "h264";
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(code[i])) != kH264[i]) {
            return false;
        }
    }
    return true;
}

// The chunk that an index entry names lies wholly inside the file.
bool insideFile(std::uint64_t fileSize, std::uint32_t offset, std::uint32_t size)
{
    return static_cast<std::uint64_t>(offset) + 8u + size <= fileSize;
}

} // namespace

bool OmbraIndex::parse(const ReadOnlyFile &file, const std::optional<DesKey> &pluginKey)
{
    *this = OmbraIndex{};
    const std::uint64_t fileSize = file.size();
    std::array<std::uint8_t, kHeaderReadBytes> buffer{};

    const std::size_t headBytes = file.readAt(0, buffer.data(), 12);
    if (headBytes < 12 || !sameId(buffer.data(), "RIFF") || !sameId(buffer.data() + 8, "AVI", 3)) {
        DebugPrint("No RIFF chunck found!");
        return false;
    }

    // Top-level chunks follow each other by 8 + size (the recorders write no pad byte between
    // them); the index is the last one that matters.
    std::uint64_t pos = 12;
    while (pos <= fileSize && fileSize - pos >= 8) {
        const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderReadBytes, fileSize - pos));
        const std::size_t got = file.readAt(pos, buffer.data(), want);
        if (got < 8) {
            DebugPrint("file read failed");
            break;
        }
        ByteCursor c(buffer.data(), got);
        c.skip(4);
        const std::uint32_t size = c.u32le();
        // Only the bytes of this chunk are looked at, never those of the next one.
        const std::size_t inChunk =
                static_cast<std::size_t>(std::min<std::uint64_t>(got, 8u + std::uint64_t{size}));
        if (sameId(buffer.data(), "LIST") && inChunk >= 12) {
            if (sameId(buffer.data() + 8, "hdrl")) {
                handleHdrl(buffer.data(), inChunk);
            } else if (sameId(buffer.data() + 8, "INFO")) {
                handleInfo(buffer.data(), inChunk, size);
                // The program's converted files of before their side-data stream: a main header
                // with the recorder header but no extension, and an empty "ISFT" as information.
                if (m_avihSize == kAvihRecorderBytes && inChunk >= 16 &&
                    sameId(buffer.data() + 12, "ISFT")) {
                    m_converted = true;
                }
            } else if (sameId(buffer.data() + 8, "movi")) {
                m_moviOffset = pos;
                m_moviSize = size;
                m_moviEnd = std::min<std::uint64_t>(pos + 8u + size, fileSize);
            }
        } else if (sameId(buffer.data(), "idx1")) {
            if (!handleIdx1(file, pos + 8, size)) {
                return false;
            }
            break;
        }
        pos += 8u + std::uint64_t{size};
    }

    // A recorder whose power was cut wrote neither its index nor its stop: the chunks of the
    // data list, read in order up to the last whole one, stand for the index (also when the
    // cut left an index without a video entry).
    if (m_video.empty() && hasMovi()) {
        walkMovi(file);
        m_walked = true;
    }
    // The program's re-encoded copies hold MPEG-4 pictures, which the player does not decode:
    // such a file is no recording to list or play.
    if (m_converted && !isH264Code(m_videoCodec)) {
        DebugPrint("converted pictures of code %.4s", m_videoCodec.data());
        return false;
    }
    // A start not before the stop is damage the reader's times rule decides on (the name's start
    // and the pictures describe the file then): the pictures are still there.
    if (m_avihSeen && !m_walked && !(m_recorder.nStart < m_recorder.nStop)) {
        DebugPrint("avih start %d not before stop %d", m_recorder.nStart, m_recorder.nStop);
        if (m_avihSize < kAvihRecorderBytes) {
            return false; // no recorder header at all
        }
    }
    // Frame times and positions are taken from the video index; without it nothing can be read
    // (a walked file without a whole picture opens, and gives none).
    if (m_video.empty() && !m_walked) {
        DebugPrint("no video index entries");
        return false;
    }
    if (enciphered() && pluginKey) {
        desDecipherBlocks(*pluginKey, m_info.password, 1);
        m_passwordDeciphered = true;
    }
    m_stopSeconds = m_recorder.nStop;
    if (m_walked) {
        useFrameRate(kWalkedFrameRate);
    } else if (m_recorder.nStop <= m_recorder.nStart) {
        // No usable main header: the recorders run at about 30 frames a second.
        m_stopSeconds =
                std::int64_t{m_recorder.nStart} + static_cast<std::int64_t>(m_video.size() / 30);
    }
    return true;
}

void OmbraIndex::useFrameRate(int framesPerSecond)
{
    if (!m_walked || framesPerSecond <= 0) {
        return;
    }
    const auto count = static_cast<std::int64_t>(m_video.size());
    // Whole seconds, rounded up, so that the last picture lies inside the recording.
    m_stopSeconds =
            std::int64_t{m_recorder.nStart} + (count + framesPerSecond - 1) / framesPerSecond;
}

void OmbraIndex::walkMovi(const ReadOnlyFile &file)
{
    const std::uint64_t end = m_moviEnd;
    std::uint64_t pos = m_moviOffset + 12; // after "LIST", its size and "movi"
    std::uint8_t head[kWalkPeekBytes] = {};
    while (pos < end && end - pos >= 8) {
        const std::size_t got = file.readAt(
                pos, head,
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, end - pos)));
        if (got < 8) {
            break;
        }
        ByteCursor c(head, got);
        c.skip(4);
        const std::uint32_t size = c.u32le();
        const bool frameChunk = head[0] == '0' && head[1] >= '0' && head[1] <= '9';
        const bool known = frameChunk || sameId(head, "JUNK") || sameId(head, "LIST");
        if (!known || size > end - pos - 8) {
            break; // garbage after the cut, or the chunk the cut went through
        }
        IndexItem item;
        item.offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(pos, UINT32_MAX));
        item.size = size;
        if (pos > UINT32_MAX) {
            break; // the index entries hold 32-bit offsets
        }
        if (sameId(head, "00dc")) {
            item.flags = isKeyPicture(head + 8, got - 8) ? 0x10u : 0u;
            m_video.push_back(item);
        } else if (frameChunk && head[2] == 't') {
            item.videoBefore = static_cast<std::uint32_t>(m_video.size());
            m_side.push_back(item);
        }
        std::uint64_t next = pos + 8u + size;
        // Files that pad odd chunks to an even length have the next chunk one byte on.
        if ((size & 1u) != 0 && next < end) {
            std::uint8_t id = 0;
            if (file.readAt(next, &id, 1) == 1 && id != '0' && id != 'J' && id != 'L') {
                ++next;
            }
        }
        pos = next;
    }
    // Recorders open every file with a key frame, also where its bytes do not tell.
    const bool anyKey = std::any_of(m_video.begin(), m_video.end(),
                                    [](const IndexItem &item) { return item.flags != 0; });
    if (!anyKey && !m_video.empty()) {
        m_video.front().flags = 0x10u;
    }
    DebugPrint("no index: %zu pictures in the data list", m_video.size());
}

void OmbraIndex::handleHdrl(const std::uint8_t *chunk, std::size_t size)
{
    ByteCursor c(chunk, size);
    if (size >= kHdrlMainHeader && sameId(chunk + kHdrlAvihId, "avih")) {
        c.seek(kHdrlAvihSize);
        const std::uint32_t avihSize = c.u32le();
        m_avihSize = avihSize;
        if (avihSize >= kAvihMainBytes) {
            m_avihSeen = true;
            std::uint32_t fields[10] = {};
            for (std::uint32_t &field : fields) {
                field = c.u32le();
            }
            if (c.ok()) {
                std::memcpy(&m_main, fields, sizeof m_main);
            }
        }
        if (avihSize >= kAvihRecorderBytes && c.seek(kHdrlRecorderHeader)) {
            RecorderHeader header{};
            if (c.copy(&header, sizeof header)) {
                m_recorder = header;
            }
        }
        if (avihSize >= kAvihExtensionBytes && c.seek(kHdrlExtension) &&
            c.remaining() >= kAvihExtensionBytes - kAvihRecorderBytes) {
            // The extension stands for the information block of the file.
            const std::uint8_t *ext = c.current();
            m_info = InfoBlock{};
            m_info.bEncryption =
                    static_cast<BYTE>(static_cast<std::int8_t>(m_recorder.bEncryption) >> 4);
            std::memcpy(m_info.password, ext, kExtensionPasswordBytes);
            std::memcpy(m_info.szLicence, "ID :", 4);
            std::memcpy(reinterpret_cast<BYTE *>(&m_info) + kInfoFromExtension,
                        ext + kExtensionInfoOffset, kExtensionInfoBytes);
        }
    }
    if (size >= kHdrlVideoHandler + 4 && sameId(chunk + kHdrlVideoStrhId, "strh")) {
        std::memcpy(m_videoCodec.data(), chunk + kHdrlVideoHandler, m_videoCodec.size());
    }
    // The program's converted files list their side-data stream after the sound streams; in a
    // file without sound it stands where the sound's description would, and describes none.
    if (m_main.streams >= 2 && m_main.streams <= kMaxConvertedStreams) {
        const std::size_t at = kHdrlStrhData + kConvertedStreamListBytes * (m_main.streams - 2);
        if (size >= at + 4 && sameId(chunk + at, kConvertedDataStream)) {
            m_converted = true;
            if (m_main.streams == 2) {
                return;
            }
        }
    }
    if (size >= kHdrlStrhData + 16 && sameId(chunk + kHdrlStrhId, "strh")) {
        c.seek(kHdrlStrhData + 4);
        for (std::uint32_t &word : m_streamWords) {
            word = c.u32le();
        }
        m_hasStreamHeader = c.ok();
    }
    if (size >= kHdrlStrfData + sizeof m_streamFormat && sameId(chunk + kHdrlStrfId, "strf")) {
        std::memcpy(m_streamFormat, chunk + kHdrlStrfData, sizeof m_streamFormat);
        m_hasStreamFormat = true;
        if (size >= kHdrlStrfData + 16) {
            m_streamBits = static_cast<std::uint16_t>(chunk[kHdrlStrfData + 14] |
                                                      chunk[kHdrlStrfData + 15] << 8);
        }
    }
}

void OmbraIndex::handleInfo(const std::uint8_t *chunk, std::size_t size, std::uint32_t chunkSize)
{
    std::size_t blockBytes = 0;
    if (chunkSize >= sizeof(InfoBlock)) {
        blockBytes = sizeof(InfoBlock);
    } else if (chunkSize >= kInfoShortChunkBytes) {
        blockBytes = kInfoShortBlockBytes;
    } else {
        return;
    }
    const std::size_t available = size > kInfoBlockOffset ? size - kInfoBlockOffset : 0;
    m_info = InfoBlock{};
    std::memcpy(&m_info, chunk + kInfoBlockOffset, std::min(blockBytes, available));
}

namespace {

// The header of the chunk an index entry names: its id and its size as the entry gives them.
bool chunkAt(const ReadOnlyFile &file, const IndexItem &item, std::array<std::uint8_t, 4> *id)
{
    if (item.offset == 0) {
        return false;
    }
    std::uint8_t head[8] = {};
    if (file.readAt(item.offset, head, sizeof head) != sizeof head) {
        return false;
    }
    std::memcpy(id->data(), head, id->size());
    ByteCursor c(head + 4, 4);
    return c.u32le() == item.size;
}

} // namespace

bool OmbraIndex::reachableKey(const ReadOnlyFile &file, std::size_t position)
{
    if (position >= m_video.size()) {
        return false;
    }
    IndexItem &item = m_video[position];
    if (item.flags == 0 || item.offset == 0) {
        return false;
    }
    std::array<std::uint8_t, 4> id{};
    if (chunkAt(file, item, &id) && sameId(id.data(), "00dc")) {
        return true;
    }
    DebugPrint("index entry of picture %zu does not lead to its chunk (offset %u)", position,
               item.offset);
    item.offset = 0;
    return false;
}

bool OmbraIndex::leadsToSideData(const ReadOnlyFile &file, const IndexItem &item)
{
    std::array<std::uint8_t, 4> id{};
    return chunkAt(file, item, &id) && id[0] == '0' && id[2] == 't' && id[3] == 'x';
}

bool OmbraIndex::handleIdx1(const ReadOnlyFile &file, std::uint64_t dataOffset, std::uint32_t size)
{
    const std::uint64_t fileSize = file.size();
    if (dataOffset > fileSize) {
        return true;
    }
    // A file cut inside the index keeps the entries that are whole.
    const std::uint64_t entries =
            std::min<std::uint64_t>(size, fileSize - dataOffset) / kIndexEntryBytes;
    std::vector<std::uint8_t> piece(kIndexReadEntries * kIndexEntryBytes);
    for (std::uint64_t first = 0; first < entries; first += kIndexReadEntries) {
        const std::size_t count = static_cast<std::size_t>(
                std::min<std::uint64_t>(kIndexReadEntries, entries - first));
        const std::size_t want = count * kIndexEntryBytes;
        if (file.readAt(dataOffset + first * kIndexEntryBytes, piece.data(), want) != want) {
            DebugPrint("file read failed");
            return false;
        }
        ByteCursor c(piece.data(), want);
        for (std::size_t i = 0; i < count; ++i) {
            const auto id = c.bytes(4);
            IndexItem item;
            item.flags = c.u32le();
            item.offset = c.u32le();
            item.size = c.u32le();
            const bool video = std::memcmp(id.data(), "00dc", 4) == 0;
            const bool side = !video && id[2] == 't';
            if (!video && !side) {
                continue; // sound is read from the data list, not through the index
            }
            if (!insideFile(fileSize, item.offset, item.size) || item.offset == 0) {
                // Passed over: the frame is still read by its chunk in the data list.
                DebugPrint("index entry %llu beyond the file: offset %u size %u",
                           static_cast<unsigned long long>(first + i), item.offset, item.size);
                if (!video) {
                    continue;
                }
                item.offset = 0;
            }
            if (video) {
                m_video.push_back(item);
            } else {
                item.videoBefore = static_cast<std::uint32_t>(m_video.size());
                m_side.push_back(item);
            }
        }
    }
    return true;
}

} // namespace tsr::ombra
