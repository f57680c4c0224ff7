// What the reader learns from a recording once, at open: the recorder header, the information
// block, the first stream's audio description, the place of the "movi" list and the video and
// side-data indexes.
#pragma once

#include "des_ecb.h"
#include "ombra_records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tsr {
class ReadOnlyFile;
} // namespace tsr

namespace tsr::ombra {

// A video or side-data index entry. For side data, videoBefore counts the video entries that
// precede it in the index.
struct IndexItem {
    std::uint32_t flags = 0;  // video: non-zero = key frame
    std::uint32_t offset = 0; // file offset of the chunk header
    std::uint32_t size = 0;
    std::uint32_t videoBefore = 0;
};

class OmbraIndex {
public:
    // Parses the open file. pluginKey deciphers the recording password of an enciphered
    // recording; without it the password stays as stored. False when the file is not a
    // recording of this kind or is damaged: not RIFF AVI, an avih without a recorder header,
    // or no video entry at all. A damaged index entry (one whose chunk would lie outside the
    // file) does not cost the file: a video entry keeps its place with no offset (the frames
    // are read by their chunks, seeks pass it over), a side-data entry is left out.
    bool parse(const ReadOnlyFile &file, const std::optional<DesKey> &pluginKey);

    const RecorderHeader &recorderHeader() const { return m_recorder; }

    // The standard main header fields (all 0 without an avih).
    const MainHeader &mainHeader() const { return m_main; }

    // True for the program's own converted files: their side-data stream, or the layout they
    // had before it.
    bool converted() const { return m_converted; }

    const InfoBlock &infoBlock() const { return m_info; }

    // The first stream header's words at data offsets 4, 8 and 12 (audio type, sub-type and
    // frame bytes in the recorders' layout), present when a "strh" sits in its place.
    bool hasStreamHeader() const { return m_hasStreamHeader; }

    const std::uint32_t (&streamWords() const)[3] { return m_streamWords; }

    // The first stream format's first twelve bytes, present when a "strf" sits in its place.
    bool hasStreamFormat() const { return m_hasStreamFormat; }

    const std::uint8_t (&streamFormat() const)[12] { return m_streamFormat; }

    // The first stream format's bits per sample (its 16-bit field at offset 14), 0 when the
    // format does not reach it.
    std::uint16_t streamBitsPerSample() const { return m_streamBits; }

    // True when the recorder header marks the recording enciphered (any non-zero nibble).
    bool enciphered() const { return (m_recorder.bEncryption >> 4) != 0; }

    // True when the stored password was deciphered with the plug-in key.
    bool passwordDeciphered() const { return m_passwordDeciphered; }

    // Start and stop seconds; stop is after start once parse succeeded.
    std::int32_t startSeconds() const { return m_recorder.nStart; }

    std::int64_t stopSeconds() const { return m_stopSeconds; }

    bool hasMovi() const { return m_moviSize != 0 || m_moviOffset != 0; }

    // First byte after the "movi" list, bounded by the file.
    std::uint64_t moviEnd() const { return m_moviEnd; }

    const std::vector<IndexItem> &video() const { return m_video; }

    // True when the file had no index (a recording cut before its end) and the video and
    // side-data entries come from walking its data list up to the last whole chunk.
    bool walked() const { return m_walked; }

    // A walked file's stop: its pictures at this rate after the start. Nothing otherwise.
    void useFrameRate(int framesPerSecond);

    const std::vector<IndexItem> &sideData() const { return m_side; }

    // Whether the video entry at position leads to its own chunk: a key frame's "00dc" chunk of
    // the entry's size where the entry says. One that does not is passed over from then on.
    bool reachableKey(const ReadOnlyFile &file, std::size_t position);
    // Whether a side-data entry leads to a side-data chunk of its size.
    static bool leadsToSideData(const ReadOnlyFile &file, const IndexItem &item);

private:
    void handleHdrl(const std::uint8_t *chunk, std::size_t size);
    void handleInfo(const std::uint8_t *chunk, std::size_t size, std::uint32_t chunkSize);
    bool handleIdx1(const ReadOnlyFile &file, std::uint64_t dataOffset, std::uint32_t size);
    void walkMovi(const ReadOnlyFile &file);

    MainHeader m_main{};
    bool m_avihSeen = false;
    std::uint32_t m_avihSize = 0;
    bool m_converted = false;
    std::array<char, 4> m_videoCodec{}; // the video stream header's handler

    RecorderHeader m_recorder{};
    InfoBlock m_info{};
    bool m_hasStreamHeader = false;
    std::uint32_t m_streamWords[3] = {};
    bool m_hasStreamFormat = false;
    std::uint8_t m_streamFormat[12] = {};
    std::uint16_t m_streamBits = 0;
    bool m_passwordDeciphered = false;
    std::int64_t m_stopSeconds = 0;
    std::uint64_t m_moviOffset = 0;
    std::uint64_t m_moviSize = 0;
    std::uint64_t m_moviEnd = 0;
    std::vector<IndexItem> m_video;
    std::vector<IndexItem> m_side;
    bool m_walked = false;
};

} // namespace tsr::ombra
