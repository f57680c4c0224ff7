#include "avilib.h"

#include "ByteCursor.h"
#include "ReadOnlyFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint32_t kKeyFrameFlag = 0x10;
constexpr int kChannels = 10; // stream digits '0'..'9'
// The header lists of real files are a few KiB (ffmpeg reserves some for its large-file
// indexes); anything beyond this is not a header worth reading.
constexpr std::size_t kMaxHeaderListBytes = 1u << 20;
// Top-level chunks of an AVI file: a handful (header, information, padding, movi, index).
constexpr int kMaxTopLevelChunks = 4096;
// Bytes of a video chunk examined for an H.264 key frame when the file has no index.
constexpr std::size_t kKeyProbeBytes = 4096;
// idx1 entries are read in blocks of this many bytes.
constexpr std::size_t kIndexBlockBytes = 64 * 1024;
constexpr double kMaxElapsedUs = 4.0e18;
// The longest file a recorder writes.
constexpr std::uint32_t kLongestFileSeconds = 86400;

std::uint32_t fourcc(const char (&text)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

char idChar(std::uint32_t id, int i)
{
    return static_cast<char>((id >> (8 * i)) & 0xff);
}

// The channel and kind of a delivered chunk id ("0" digit type), or false for any other id.
bool classifyId(std::uint32_t id, int *channel, int *kind)
{
    if (idChar(id, 0) != '0' || idChar(id, 1) < '0' || idChar(id, 1) > '9') {
        return false;
    }
    const char a = idChar(id, 2);
    const char b = idChar(id, 3);
    if (a == 'd' && (b == 'c' || b == 'b')) {
        *kind = AVI_KIND_VIDEO;
    } else if (a == 'w' && b == 'b') {
        *kind = AVI_KIND_AUDIO;
    } else if (a == 't' && b == 'x') {
        *kind = AVI_KIND_SIDEDATA;
    } else {
        return false;
    }
    *channel = idChar(id, 1) - '0';
    return true;
}

// An id that may stand in a movi list: "##xx" (stream number, type), "ix##", "LIST", "JUNK".
// A walk that meets anything else has left the chunks behind (garbage after a cut).
bool movieId(std::uint32_t id)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const char c0 = idChar(id, 0);
    const char c1 = idChar(id, 1);
    const char c2 = idChar(id, 2);
    const char c3 = idChar(id, 3);
    return (digit(c0) && digit(c1) && lower(c2) && lower(c3)) ||
           (c0 == 'i' && c1 == 'x' && digit(c2) && digit(c3)) || id == fourcc("LIST") ||
           id == fourcc("JUNK");
}

// True when an Annex-B H.264 payload head holds an IDR slice or a sequence parameter set, or
// holds no start code at all (not H.264: every picture stands alone).
bool looksLikeKeyFrame(const std::uint8_t *data, std::size_t size)
{
    bool sawStartCode = false;
    for (std::size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            sawStartCode = true;
            const int nalType = data[i + 3] & 0x1f;
            if (nalType == 5 || nalType == 7) {
                return true;
            }
            i += 2;
        }
    }
    return !sawStartCode;
}

struct StreamInfo {
    std::uint32_t type = 0; // "vids", "auds", ...
    std::uint32_t handler = 0;
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::uint32_t start = 0;
    std::uint32_t sampleSize = 0;
    // The format ("strf") of a sound stream: its first 16 bytes, when it has them.
    bool haveSoundFormat = false;
    tsr::avi::SoundFormat sound;
};

struct Entry {
    std::uint64_t offset = 0; // file offset of the chunk header
    std::uint64_t timeStamp = 0;
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    std::uint8_t channel = 0; // the channel it is delivered on
    std::uint8_t stream = 0;  // its id's stream digit
    std::uint8_t kind = 0;
    bool key = false;
};

enum class Delivery { Ok, TooLarge, ReadFailed, Damaged };

} // namespace

struct avi_t {
    tsr::ReadOnlyFile file;
    std::mutex lock;

    // Immutable after the open:
    std::uint32_t usPerFrame = 0;
    std::uint32_t startSeconds = 0;
    std::uint32_t endSeconds = 0;
    std::uint32_t recordType = 0;
    std::uint32_t frameRate = 0;
    std::vector<StreamInfo> streams;
    std::vector<Entry> entries;
    bool fromIdx1 = false;

    // Guarded by lock: the next entry to look at, and whether the next read first moves to
    // its channel's first key frame.
    std::size_t position = 0;
    bool pendingFirstKey = false;
};

namespace {

struct Layout {
    std::uint64_t moviType = 0; // file offset of the "movi" list type
    std::uint64_t moviEnd = 0;  // end of the movi list, within the file
    bool haveMovi = false;
    std::uint64_t idx1Data = 0;
    std::uint64_t idx1Size = 0;
    bool haveIdx1 = false;
};

void parseStreamList(tsr::ByteCursor list, StreamInfo *stream)
{
    while (list.remaining() >= 8) {
        const std::uint32_t id = list.u32le();
        const std::uint32_t size = list.u32le();
        tsr::ByteCursor data = list.sub(std::min<std::size_t>(size, list.remaining()));
        list.skip(std::min<std::size_t>(size & 1u, list.remaining()));
        if (id == fourcc("strh") && data.remaining() >= 48) {
            stream->type = data.u32le();
            stream->handler = data.u32le();
            data.seek(20);
            stream->scale = data.u32le();
            stream->rate = data.u32le();
            stream->start = data.u32le();
            data.seek(44);
            stream->sampleSize = data.u32le();
        } else if (id == fourcc("strf") && data.remaining() >= 16) {
            stream->sound.handler = stream->handler;
            stream->sound.formatTag = data.u16le();
            stream->sound.channels = data.u16le();
            stream->sound.sampleRate = data.u32le();
            data.skip(6); // bytes per second, block size
            stream->sound.bitsPerSample = data.u16le();
            stream->haveSoundFormat = true;
        }
    }
}

void parseHeaderList(avi_t *avi, tsr::ByteCursor list)
{
    while (list.remaining() >= 8) {
        const std::uint32_t id = list.u32le();
        const std::uint32_t size = list.u32le();
        tsr::ByteCursor data = list.sub(std::min<std::size_t>(size, list.remaining()));
        list.skip(std::min<std::size_t>(size & 1u, list.remaining()));
        if (id == fourcc("avih") && data.remaining() >= 40) {
            avi->usPerFrame = data.u32le();
            if (data.size() >= 56) {
                data.seek(40);
                avi->startSeconds = data.u32le();
                avi->endSeconds = data.u32le();
                avi->recordType = data.u32le();
                avi->frameRate = data.u32le();
            }
        } else if (id == fourcc("LIST") && data.remaining() >= 4 &&
                   data.u32le() == fourcc("strl") && avi->streams.size() < kChannels) {
            StreamInfo stream;
            parseStreamList(data.sub(data.remaining()), &stream);
            avi->streams.push_back(stream);
        }
    }
}

// Walks the top-level chunks: the header list is parsed, the movi list and idx1 are located.
bool walkTopLevel(avi_t *avi, Layout *layout)
{
    const tsr::ReadOnlyFile &file = avi->file;
    std::uint8_t head[12];
    if (!file.readExact(0, head, sizeof head)) {
        return false;
    }
    tsr::ByteCursor riff(head, sizeof head);
    if (riff.u32le() != fourcc("RIFF")) {
        return false;
    }
    riff.skip(4);
    if (std::memcmp(riff.current(), "AVI", 3) != 0) {
        return false;
    }
    std::uint64_t pos = 12;
    for (int n = 0; n < kMaxTopLevelChunks && file.size() - pos >= 8; ++n) {
        std::memset(head, 0, sizeof head);
        if (file.readAt(pos, head, sizeof head) < 8) {
            break;
        }
        tsr::ByteCursor c(head, sizeof head);
        const std::uint32_t id = c.u32le();
        const std::uint64_t size = c.u32le();
        const std::uint32_t listType = c.u32le();
        const std::uint64_t dataPos = pos + 8;
        const std::uint64_t available = std::min<std::uint64_t>(size, file.size() - dataPos);
        if (id == fourcc("LIST") && available >= 4 && listType == fourcc("hdrl")) {
            std::vector<std::uint8_t> list(std::min<std::uint64_t>(available, kMaxHeaderListBytes));
            const std::size_t got = file.readAt(dataPos, list.data(), list.size());
            tsr::ByteCursor data(list.data(), got);
            data.skip(4);
            parseHeaderList(avi, data.sub(data.remaining()));
        } else if (id == fourcc("LIST") && available >= 4 && listType == fourcc("movi") &&
                   !layout->haveMovi) {
            layout->haveMovi = true;
            layout->moviType = dataPos;
            layout->moviEnd = dataPos + available;
        } else if (id == fourcc("idx1") && !layout->haveIdx1 && available == size) {
            // A cut index is not trusted: the walk of the movi list finds more.
            layout->haveIdx1 = true;
            layout->idx1Data = dataPos;
            layout->idx1Size = available;
        }
        if (size > file.size() - dataPos) {
            break; // the file ends inside this chunk
        }
        pos = dataPos + size + (size & 1u);
        if (pos > file.size()) {
            break;
        }
    }
    return layout->haveMovi;
}

bool headerMatches(const tsr::ReadOnlyFile &file, std::uint64_t offset, std::uint32_t id,
                   std::uint32_t size)
{
    std::uint8_t head[8];
    if (!file.readExact(offset, head, sizeof head)) {
        return false;
    }
    tsr::ByteCursor c(head, sizeof head);
    return c.u32le() == id && c.u32le() == size;
}

// The index from idx1. False when it holds no entry that points at its chunk.
bool indexFromIdx1(avi_t *avi, const Layout &layout)
{
    struct RawEntry {
        std::uint32_t id, flags, offset, size;
    };

    std::vector<RawEntry> raw;
    std::vector<std::uint8_t> block(kIndexBlockBytes);
    const std::uint64_t count = layout.idx1Size / 16;
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(count - done, block.size() / 16));
        const std::size_t got =
                avi->file.readAt(layout.idx1Data + done * 16, block.data(), want * 16);
        tsr::ByteCursor c(block.data(), got);
        while (c.remaining() >= 16) {
            RawEntry e{c.u32le(), c.u32le(), c.u32le(), c.u32le()};
            int channel = 0;
            int kind = 0;
            if (classifyId(e.id, &channel, &kind)) {
                raw.push_back(e);
            }
        }
        if (got < want * 16) {
            break;
        }
        done += want;
    }
    if (raw.empty()) {
        return false;
    }
    // Writers count the offsets either from the movi list type or from the file start; the
    // first entry tells which.
    const std::uint64_t bases[] = {layout.moviType, 0};
    bool found = false;
    std::uint64_t base = 0;
    for (std::uint64_t candidate : bases) {
        if (headerMatches(avi->file, candidate + raw.front().offset, raw.front().id,
                          raw.front().size)) {
            base = candidate;
            found = true;
            break;
        }
    }
    if (!found) {
        return false;
    }
    const std::uint64_t first = layout.moviType + 4;
    avi->entries.reserve(raw.size());
    for (const RawEntry &e : raw) {
        const std::uint64_t offset = base + e.offset;
        // Only entries whose whole chunk lies inside the movi list.
        if (offset < first || offset > layout.moviEnd || layout.moviEnd - offset < 8 ||
            layout.moviEnd - offset - 8 < e.size) {
            continue;
        }
        Entry entry;
        int channel = 0;
        int kind = 0;
        classifyId(e.id, &channel, &kind);
        entry.offset = offset;
        entry.id = e.id;
        entry.size = e.size;
        entry.channel = static_cast<std::uint8_t>(channel);
        entry.kind = static_cast<std::uint8_t>(kind);
        entry.key = kind == AVI_KIND_VIDEO && (e.flags & kKeyFrameFlag) != 0;
        avi->entries.push_back(entry);
    }
    return !avi->entries.empty();
}

// Where the chunk after one ending at end begins: chunks are padded to an even size, but some
// recorders leave the pad byte out; the id that follows tells which.
std::uint64_t nextChunk(const tsr::ReadOnlyFile &file, std::uint64_t end, std::uint32_t size)
{
    if ((size & 1u) == 0) {
        return end;
    }
    std::uint8_t id[4];
    const auto movieIdAt = [&](std::uint64_t at) {
        tsr::ByteCursor c(id, sizeof id);
        return file.readExact(at, id, sizeof id) && movieId(c.u32le());
    };
    return !movieIdAt(end + 1) && movieIdAt(end) ? end : end + 1;
}

// The index from the chunks of the movi list, up to the last whole chunk.
void indexFromMovi(avi_t *avi, const Layout &layout)
{
    std::vector<std::uint8_t> probe(kKeyProbeBytes);
    std::uint64_t pos = layout.moviType + 4;
    while (pos <= layout.moviEnd && layout.moviEnd - pos >= 8) {
        std::uint8_t head[12];
        if (!avi->file.readExact(pos, head, 8)) {
            break;
        }
        tsr::ByteCursor c(head, 8);
        const std::uint32_t id = c.u32le();
        const std::uint32_t size = c.u32le();
        if (!movieId(id)) {
            break;
        }
        if (id == fourcc("LIST") && size >= 4 && layout.moviEnd - pos - 8 >= 4 &&
            avi->file.readExact(pos + 8, head + 8, 4) && std::memcmp(head + 8, "rec ", 4) == 0) {
            pos += 12; // the chunks of a "rec " list follow as if they stood alone
            continue;
        }
        if (layout.moviEnd - pos - 8 < size) {
            break; // cut inside this chunk
        }
        int channel = 0;
        int kind = 0;
        if (classifyId(id, &channel, &kind)) {
            Entry entry;
            entry.offset = pos;
            entry.id = id;
            entry.size = size;
            entry.channel = static_cast<std::uint8_t>(channel);
            entry.kind = static_cast<std::uint8_t>(kind);
            if (kind == AVI_KIND_VIDEO && size > 0) {
                const std::size_t got = avi->file.readAt(pos + 8, probe.data(),
                                                         std::min<std::size_t>(size, probe.size()));
                entry.key = looksLikeKeyFrame(probe.data(), got);
            }
            avi->entries.push_back(entry);
        }
        pos = nextChunk(avi->file, pos + 8 + static_cast<std::uint64_t>(size), size);
    }
}

const StreamInfo *streamOf(const avi_t *avi, int channel, std::uint32_t type)
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= avi->streams.size()) {
        return nullptr;
    }
    const StreamInfo &s = avi->streams[static_cast<std::size_t>(channel)];
    return s.type == type && s.scale > 0 && s.rate > 0 ? &s : nullptr;
}

double framePeriodUs(const avi_t *avi, int channel)
{
    if (const StreamInfo *s = streamOf(avi, channel, fourcc("vids"))) {
        return 1.0e6 * s->scale / s->rate;
    }
    if (avi->usPerFrame > 0) {
        return avi->usPerFrame;
    }
    if (avi->frameRate > 0) {
        return 1.0e6 / avi->frameRate;
    }
    return 40000.0;
}

std::uint64_t addElapsed(std::uint64_t base, double elapsedUs)
{
    const double clamped = std::clamp(elapsedUs, 0.0, kMaxElapsedUs);
    return base + static_cast<std::uint64_t>(std::llround(clamped));
}

// Gives every entry its time stamp, and fills the end and frame rate a plain header lacks.
void timeEntries(avi_t *avi)
{
    const std::uint64_t base = static_cast<std::uint64_t>(avi->startSeconds) * 1000000u;
    std::array<std::uint64_t, kChannels> videoCount{};
    std::array<std::uint64_t, kChannels> lastVideo{};
    std::array<std::uint64_t, kChannels> soundBytes{};
    std::array<std::uint64_t, kChannels> soundBlocks{};
    lastVideo.fill(base);
    double lengthUs = 0;
    for (Entry &e : avi->entries) {
        const int ch = e.channel;
        if (e.kind == AVI_KIND_VIDEO) {
            const StreamInfo *s = streamOf(avi, ch, fourcc("vids"));
            const double period = framePeriodUs(avi, ch);
            const double frames =
                    static_cast<double>(videoCount[ch]) + (s != nullptr ? s->start : 0);
            e.timeStamp = addElapsed(base, frames * period);
            lastVideo[ch] = e.timeStamp;
            ++videoCount[ch];
            lengthUs = std::max(lengthUs, (frames + 1) * period);
        } else if (const StreamInfo *s = e.kind == AVI_KIND_AUDIO
                                                 ? streamOf(avi, e.stream, fourcc("auds"))
                                                 : nullptr) {
            const int st = e.stream;
            const double units = s->sampleSize > 0
                                         ? static_cast<double>(soundBytes[st] / s->sampleSize)
                                         : static_cast<double>(soundBlocks[st]);
            e.timeStamp = addElapsed(base, (units + s->start) * 1.0e6 * s->scale / s->rate);
            soundBytes[st] += e.size;
            ++soundBlocks[st];
        } else {
            e.timeStamp = lastVideo[ch];
        }
    }
    const double seconds = std::ceil(std::min(lengthUs, kMaxElapsedUs) / 1.0e6);
    const auto picturesEnd =
            static_cast<std::uint32_t>(std::min<double>(avi->startSeconds + seconds, 0xffffffffu));
    // A recording cut before its index (its recorder lost power) has an end in its header that
    // its pictures never reach: it lasts as long as they do.
    // No recorder writes a file of more than a day: an end further on is damage, and the
    // pictures tell the length too.
    if (avi->endSeconds == 0 || avi->endSeconds < avi->startSeconds ||
        avi->endSeconds - avi->startSeconds > kLongestFileSeconds ||
        (!avi->fromIdx1 && avi->endSeconds > picturesEnd)) {
        avi->endSeconds = picturesEnd;
    }
    if (avi->frameRate == 0 && avi->usPerFrame > 0) {
        avi->frameRate = static_cast<std::uint32_t>(std::lround(1.0e6 / avi->usPerFrame));
    }
}

// The sound of a converted file belongs to its picture stream: its chunks move to that
// stream's channel. Every entry learns its stream digit first.
void assignSoundChannels(avi_t *avi)
{
    std::array<std::uint8_t, kChannels> channelOf{};
    for (std::size_t i = 0; i < channelOf.size(); ++i) {
        channelOf[i] = static_cast<std::uint8_t>(i);
    }
    std::size_t pictureStreams = 0;
    std::size_t picture = 0;
    for (std::size_t i = 0; i < avi->streams.size(); ++i) {
        if (avi->streams[i].type == fourcc("vids")) {
            ++pictureStreams;
            picture = i;
        }
    }
    for (std::size_t i = 0; i < avi->streams.size(); ++i) {
        const StreamInfo &s = avi->streams[i];
        if (pictureStreams == 1 && s.type == fourcc("auds") &&
            s.handler == tsr::avi::kConvertedSoundHandler) {
            channelOf[i] = static_cast<std::uint8_t>(picture);
        }
    }
    for (Entry &e : avi->entries) {
        e.stream = e.channel;
        if (e.kind == AVI_KIND_AUDIO) {
            e.channel = channelOf[e.stream];
        }
    }
}

bool validChannel(int channel)
{
    return channel >= 0 && channel < kChannels;
}

bool isKeyOf(const Entry &e, int channel)
{
    return e.channel == channel && e.kind == AVI_KIND_VIDEO && e.key;
}

// Moves a pending "first key frame" to the channel's first key frame (or the first chunk).
void resolvePending(avi_t *avi, int channel)
{
    if (!avi->pendingFirstKey) {
        return;
    }
    avi->pendingFirstKey = false;
    avi->position = 0;
    for (std::size_t i = 0; i < avi->entries.size(); ++i) {
        if (isKeyOf(avi->entries[i], channel)) {
            avi->position = i;
            return;
        }
    }
}

struct Outputs {
    unsigned char *buffer;
    int *length;
    int *kind;
    int *key;
    std::uint64_t *timeStamp;
    int *extra;
};

bool outputsValid(const Outputs &out)
{
    return out.buffer != nullptr && out.length != nullptr && *out.length >= 0 &&
           out.kind != nullptr && out.key != nullptr && out.timeStamp != nullptr &&
           out.extra != nullptr;
}

Delivery deliver(const avi_t *avi, const Entry &e, const Outputs &out)
{
    if (e.size > static_cast<std::uint32_t>(*out.length)) {
        return Delivery::TooLarge;
    }
    std::uint8_t head[8];
    if (!avi->file.readExact(e.offset, head, sizeof head)) {
        return Delivery::ReadFailed;
    }
    tsr::ByteCursor c(head, sizeof head);
    if (c.u32le() != e.id || c.u32le() != e.size) {
        return Delivery::Damaged;
    }
    if (!avi->file.readExact(e.offset + 8, out.buffer, e.size)) {
        return Delivery::ReadFailed;
    }
    *out.length = static_cast<int>(e.size);
    *out.kind = e.kind;
    *out.key = e.key ? 1 : 0;
    *out.timeStamp = e.timeStamp;
    *out.extra = e.channel;
    return Delivery::Ok;
}

int answerOf(Delivery d)
{
    switch (d) {
    case Delivery::Ok:
        return AVI_OK;
    case Delivery::TooLarge:
        return AVI_ERR_SIZE;
    default:
        return AVI_ERR_READ;
    }
}

// Delivers entries from index i on that pass the filter, passing over damaged ones.
template <class Filter>
int deliverFrom(avi_t *avi, std::size_t i, const Outputs &out, Filter &&accept)
{
    for (; i < avi->entries.size(); ++i) {
        const Entry &e = avi->entries[i];
        if (!accept(e)) {
            continue;
        }
        const Delivery d = deliver(avi, e, out);
        if (d == Delivery::Damaged) {
            continue;
        }
        avi->position = i + 1;
        return answerOf(d);
    }
    avi->position = avi->entries.size();
    return AVI_END;
}

} // namespace

extern "C" {

avi_t *AVI_open_input_file(const char *path)
{
    if (path == nullptr) {
        return nullptr;
    }
    auto *avi = new avi_t;
    Layout layout;
    if (!avi->file.open(path) || !walkTopLevel(avi, &layout)) {
        delete avi;
        return nullptr;
    }
    avi->fromIdx1 = layout.haveIdx1 && indexFromIdx1(avi, layout);
    if (!avi->fromIdx1) {
        avi->entries.clear();
        indexFromMovi(avi, layout);
    }
    assignSoundChannels(avi);
    timeEntries(avi);
    // An empty chunk holds a place in time (a dropped frame) but nothing to deliver.
    std::erase_if(avi->entries, [](const Entry &e) { return e.size == 0; });
    avi->entries.shrink_to_fit();
    return avi;
}

int AVI_close(avi_t *avi, int unused1, int unused2)
{
    (void)unused1;
    (void)unused2;
    delete avi;
    return 0;
}

int AVI_Seek_FirstIFrame(avi_t *avi)
{
    if (avi == nullptr) {
        return AVI_ERR_ARGS;
    }
    std::lock_guard<std::mutex> guard(avi->lock);
    avi->position = 0;
    avi->pendingFirstKey = true;
    return AVI_OK;
}

int AVI_Seek_IFrame(avi_t *avi, int seconds, int channel)
{
    if (avi == nullptr || !validChannel(channel)) {
        return AVI_ERR_ARGS;
    }
    std::lock_guard<std::mutex> guard(avi->lock);
    const std::uint64_t base = static_cast<std::uint64_t>(avi->startSeconds) * 1000000u;
    const std::uint64_t target =
            seconds <= 0 ? base : base + static_cast<std::uint64_t>(seconds) * 1000000u;
    std::size_t chosen = avi->entries.size();
    for (std::size_t i = 0; i < avi->entries.size(); ++i) {
        const Entry &e = avi->entries[i];
        if (!isKeyOf(e, channel)) {
            continue;
        }
        if (chosen == avi->entries.size() || e.timeStamp <= target) {
            chosen = i;
        }
        if (e.timeStamp > target) {
            break;
        }
    }
    if (chosen == avi->entries.size()) {
        return AVI_END;
    }
    avi->position = chosen;
    avi->pendingFirstKey = false;
    return AVI_OK;
}

int AVI_read_chunk(avi_t *avi, int channel, unsigned char *buffer, int *length, int *kind, int *key,
                   std::uint64_t *timeStamp, int *extra)
{
    const Outputs out{buffer, length, kind, key, timeStamp, extra};
    if (avi == nullptr || !validChannel(channel) || !outputsValid(out)) {
        return AVI_ERR_ARGS;
    }
    std::lock_guard<std::mutex> guard(avi->lock);
    resolvePending(avi, channel);
    return deliverFrom(avi, avi->position, out,
                       [channel](const Entry &e) { return e.channel == channel; });
}

int AVI_BackwardIFrame(avi_t *avi, int channel, unsigned char *buffer, int *length, int *kind,
                       int *key, std::uint64_t *timeStamp, int *extra)
{
    const Outputs out{buffer, length, kind, key, timeStamp, extra};
    if (avi == nullptr || !validChannel(channel) || !outputsValid(out)) {
        return AVI_ERR_ARGS;
    }
    std::lock_guard<std::mutex> guard(avi->lock);
    resolvePending(avi, channel);
    const std::size_t before = avi->position;
    const int answer = deliverFrom(avi, avi->position, out,
                                   [channel](const Entry &e) { return isKeyOf(e, channel); });
    if (answer == AVI_END) {
        avi->position = before;
    }
    return answer;
}

int AVI_ForwardIFrame(avi_t *avi, int channel, unsigned char *buffer, int *length, int *kind,
                      int *key, std::uint64_t *timeStamp, int *extra)
{
    const Outputs out{buffer, length, kind, key, timeStamp, extra};
    if (avi == nullptr || !validChannel(channel) || !outputsValid(out)) {
        return AVI_ERR_ARGS;
    }
    std::lock_guard<std::mutex> guard(avi->lock);
    resolvePending(avi, channel);
    const auto &entries = avi->entries;
    // The last video frame of the channel before the position is the one on screen; the step
    // goes to the key frame before it.
    std::size_t i = std::min(avi->position, entries.size());
    while (i > 0 && !(entries[i - 1].channel == channel && entries[i - 1].kind == AVI_KIND_VIDEO)) {
        --i;
    }
    if (i == 0) {
        return AVI_END;
    }
    --i; // the frame on screen
    while (i > 0) {
        --i;
        if (!isKeyOf(entries[i], channel)) {
            continue;
        }
        const Delivery d = deliver(avi, entries[i], out);
        if (d == Delivery::Damaged) {
            continue;
        }
        avi->position = i + 1;
        return answerOf(d);
    }
    return AVI_END;
}

} // extern "C"

namespace tsr::avi {

std::uint32_t startSeconds(const avi_t *avi)
{
    return avi != nullptr ? avi->startSeconds : 0;
}

std::uint32_t endSeconds(const avi_t *avi)
{
    return avi != nullptr ? avi->endSeconds : 0;
}

std::uint32_t recordType(const avi_t *avi)
{
    return avi != nullptr ? avi->recordType : 0;
}

std::uint32_t frameRate(const avi_t *avi)
{
    return avi != nullptr ? avi->frameRate : 0;
}

bool firstTimeStamp(const avi_t *avi, int channel, std::uint64_t *out)
{
    if (avi == nullptr || out == nullptr) {
        return false;
    }
    // The entries do not change after the open, so no lock is needed.
    const auto first = std::find_if(avi->entries.begin(), avi->entries.end(),
                                    [channel](const Entry &e) { return e.channel == channel; });
    if (first == avi->entries.end()) {
        return false;
    }
    *out = first->timeStamp;
    return true;
}

bool pictureSpan(const avi_t *avi, int channel, PictureSpan *out)
{
    if (avi == nullptr || out == nullptr) {
        return false;
    }
    PictureSpan span;
    for (const Entry &e : avi->entries) {
        if (e.channel != channel || e.kind != AVI_KIND_VIDEO) {
            continue;
        }
        if (span.pictures == 0) {
            span.firstStamp = e.timeStamp;
        }
        span.lastStamp = e.timeStamp;
        ++span.pictures;
    }
    if (span.pictures == 0) {
        return false;
    }
    *out = span;
    return true;
}

bool soundFormat(const avi_t *avi, int channel, SoundFormat *out)
{
    if (avi == nullptr || out == nullptr) {
        return false;
    }
    // The first sound chunk delivered on the channel names its stream.
    const auto first =
            std::find_if(avi->entries.begin(), avi->entries.end(), [channel](const Entry &e) {
                return e.channel == channel && e.kind == AVI_KIND_AUDIO;
            });
    if (first == avi->entries.end() || first->stream >= avi->streams.size()) {
        return false;
    }
    const StreamInfo &s = avi->streams[first->stream];
    if (s.type != fourcc("auds") || !s.haveSoundFormat) {
        return false;
    }
    *out = s.sound;
    return true;
}

IndexSummary indexSummary(const avi_t *avi)
{
    IndexSummary summary;
    if (avi == nullptr) {
        return summary;
    }
    summary.chunks = static_cast<std::uint32_t>(avi->entries.size());
    summary.keyFrames = static_cast<std::uint32_t>(std::count_if(
            avi->entries.begin(), avi->entries.end(), [](const Entry &e) { return e.key; }));
    summary.fromIdx1 = avi->fromIdx1;
    return summary;
}

} // namespace tsr::avi
