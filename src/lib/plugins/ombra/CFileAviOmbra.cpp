#include "CFileAviOmbra.h"

#include "CAutoLock.h"
#include "CLogWriter.h"
#include "CRecSearch.h"
#include "des_ecb.h"
#include "ombra_side_data.h"
#include "plugin_key.h"
#include "recording_times.h"
#include "runtime_helpers.h"
#include "text_fields.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

using namespace tsr::ombra;

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr std::int64_t kEpochDeltaSeconds = 11'644'473'600;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

// Name frame rates up to this are not believed; the video standard decides then.
constexpr int kLowestNameFrameRate = 6;

constexpr int kNalSequenceParameterSet = 7;
constexpr int kNalAccessUnitDelimiter = 9;

// The recorder's seconds as a calendar time, without any time-zone change.
SYSTEMTIME secondsToCalendar(std::int64_t seconds)
{
    SYSTEMTIME out{};
    const std::int64_t ticks = (seconds + kEpochDeltaSeconds) * kTicksPerSecond;
    FILETIME ft{};
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    if (!FileTimeToSystemTime(&ft, &out)) {
        out = SYSTEMTIME{};
    }
    return out;
}

int nalType(const std::uint8_t *payload, std::size_t size, std::size_t at)
{
    return at < size ? (payload[at] & 0x1f) : -1;
}

// A key frame that opens with a sequence parameter set, directly or after an access unit
// delimiter (4-byte start codes): what the recorders write and encipher.
bool startsWithParameterSet(const std::uint8_t *payload, std::size_t size)
{
    const int first = nalType(payload, size, 4);
    return first == kNalSequenceParameterSet ||
           (first == kNalAccessUnitDelimiter &&
            nalType(payload, size, 10) == kNalSequenceParameterSet);
}

void fillFrame(QUILLON_FRAME *frame, std::int64_t stampUs, std::uint8_t *data, std::size_t size,
               std::int32_t kind)
{
    frame->llTimeStamp = stampUs;
    frame->pData = data;
    frame->nLength = static_cast<std::int32_t>(size);
    frame->nAuxLength = 0;
    frame->nAuxLength2 = 0;
    frame->nType = kind;
}

// The largest wave output buffer a converted file's header may ask for.
constexpr std::int32_t kMaxPcmFrameBytes = 65536;

} // namespace

CFileAviOmbra::CFileAviOmbra()
{
    // The sound of a recording whose first frame cannot be read.
    m_nFrameBytes = 4096;
    m_nAudioType = 5;
    m_nAudioSubType = 3;
}

CFileAviOmbra::~CFileAviOmbra()
{
    Close();
}

int CFileAviOmbra::Open(const char *path, int channel, const char *password, int passwordLength,
                        int checkPassword)
{
    (void)channel; // one channel per file
    CAutoLock lock(&m_lock);
    Close();
    if (path == nullptr || !m_file.open(path)) {
        DebugPrint("file open failed!");
        return 1;
    }
    if (!m_index.parse(m_file, loadPluginKey())) {
        GetLogWriter()->WriteLog(2, "CFileAviOmbra: %s is not a readable recording", path);
        Close();
        return 1;
    }
    // Frames are scanned from the chunk after the header list, which recorders write first.
    std::uint8_t sizeBytes[4] = {};
    if (m_file.readAt(16, sizeBytes, sizeof sizeBytes) != sizeof sizeBytes) {
        Close();
        return 1;
    }
    const std::uint64_t hdrlSize = std::uint64_t{sizeBytes[0]} | std::uint64_t{sizeBytes[1]} << 8 |
                                   std::uint64_t{sizeBytes[2]} << 16 |
                                   std::uint64_t{sizeBytes[3]} << 24;
    m_firstChunk = 20 + hdrlSize;
    m_scanner.open(&m_file, m_firstChunk, m_index.moviEnd());
    m_frameBuffer = std::make_unique<std::uint8_t[]>(kFrameBufferBytes);
    m_bOpen = true;
    tsr::copyFixed(m_szName, path);

    const RecorderHeader &header = m_index.recorderHeader();
    int nameRate = 0;
    if (tsr::recSearch()->GetFrameRate(path, &nameRate) != 0 && nameRate > kLowestNameFrameRate) {
        m_fileInfo.nFrameRate = nameRate;
    } else {
        m_fileInfo.nFrameRate = header.bVideoStandard == 1 ? 25 : 30;
    }
    // The header's start and stop are held against the start in the name; the pictures, which
    // carry no time of their own, last their number at the frame rate.
    const auto pictures = static_cast<std::int64_t>(m_index.video().size());
    tsr::RecordingTimes times;
    SYSTEMTIME named{};
    if (tsr::recSearch()->GetStartTime(path, &named) != 0) {
        if (const std::optional<std::int64_t> us = tsr::calendarUs(named)) {
            times.start(tsr::TimeSource::Name, *us);
        }
    }
    times.start(tsr::TimeSource::Header, std::int64_t{header.nStart} * kMicrosPerSecond);
    if (m_index.walked()) {
        // Without its index the recording lasts as long as its pictures at its frame rate,
        // whatever stop its header holds.
        m_index.useFrameRate(m_fileInfo.nFrameRate);
    } else {
        times.end(tsr::TimeSource::Header, m_index.stopSeconds() * kMicrosPerSecond);
    }
    // The header's stop is believed only where the pictures agree with it: their number at the
    // frame rate (the converted files' own rate, the recorders' nominal one) lies within the
    // header's whole second, a picture and the 2 % a recorder's clock strays of it. A stop
    // further off would freeze or stretch the pictures over hours they were never recorded in.
    const std::int64_t mainPictureUs = m_index.mainHeader().microSecPerFrame;
    const std::int64_t pictureUs = m_index.converted() && mainPictureUs > 0
                                           ? mainPictureUs
                                           : kMicrosPerSecond / m_fileInfo.nFrameRate;
    const std::int64_t picturesUs = m_index.converted() && mainPictureUs > 0
                                            ? pictures * mainPictureUs
                                            : pictures * kMicrosPerSecond / m_fileInfo.nFrameRate;
    std::optional<tsr::BelievedTimes> believed = tsr::believeTimes(times);
    const std::int64_t slackUs = kMicrosPerSecond + pictureUs + picturesUs / 50;
    const auto agrees = [&](const tsr::BelievedTimes &b) {
        const std::int64_t headerUs = b.endUs - b.beginUs;
        return b.endBelieved && headerUs <= picturesUs + slackUs &&
               headerUs >= picturesUs - slackUs;
    };
    if (believed && !agrees(*believed)) {
        times.picturesUs = picturesUs;
        believed = tsr::believeTimes(times);
    }
    if (!believed) {
        Close();
        return 1;
    }
    m_llBegin = believed->beginUs;
    m_llEnd = believed->endUs;
    if (m_llBegin != std::int64_t{header.nStart} * kMicrosPerSecond || !believed->endBelieved) {
        DebugPrint("header start %d, stop %lld not believed: %lld to %lld", header.nStart,
                   static_cast<long long>(m_index.stopSeconds()),
                   static_cast<long long>(m_llBegin), static_cast<long long>(m_llEnd));
    }
    if (believed->endBelieved) {
        // The program's converted files keep their range in whole seconds, while their pictures
        // run at the rate their header declares: spread over the range, each picture (and the
        // side data after it) would be shown up to a second early. Their pictures take their
        // own time, unless the file holds pauses the range covers.
        const std::int64_t spanUs = pictures * mainPictureUs;
        const std::int64_t rangeUs = m_llEnd - m_llBegin;
        if (m_index.converted() && mainPictureUs > 0 && spanUs > 0 &&
            std::llabs(spanUs - rangeUs) < kMicrosPerSecond + mainPictureUs) {
            m_llEnd = m_llBegin + spanUs;
        }
    }
    m_fileInfo.stStart = tsr::calendarTime(m_llBegin);
    m_fileInfo.nDuration = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            (m_llEnd - m_llBegin) / 1000, 0, std::numeric_limits<std::int32_t>::max()));
    m_fileInfo.nChannel = header.cChannel;
    m_fileInfo.nAlarm = header.cAlarm;
    m_fileInfo.llBegin = m_llBegin;
    m_fileInfo.llEnd = m_llEnd;
    m_llCurrentTime = m_llBegin;

    m_nEncryption = static_cast<std::int8_t>(header.bEncryption) >> 4;
    if (m_nEncryption == 0) {
        DebugPrint("No Password");
    } else {
        // The stored password itself is never shown: it opens the recording.
        DebugPrint("enciphered recording, type %d", m_nEncryption);
    }
    if (m_nEncryption != 0 && checkPassword != 0 && !m_index.passwordDeciphered()) {
        // Without the key the stored password cannot be read, and whatever the user types
        // would be refused as wrong: the caller hears that the key is what is missing.
        GetLogWriter()->WriteLog(2,
                                 "CFileAviOmbra: %s is enciphered and the plug-in key is "
                                 "missing or malformed",
                                 path);
        Close();
        return QUILLON_NO_KEY;
    }
    if (m_nEncryption != 0 && checkPassword != 0 && !CheckPassword(password, passwordLength)) {
        GetLogWriter()->WriteLog(2, "CFileAviOmbra: %s needs its password", path);
        Close();
        return 2;
    }

    DetectAudio();
    SeekToTime(m_llBegin);
    return 0;
}

bool CFileAviOmbra::CheckPassword(const char *password, int passwordCount) const
{
    // Without the plug-in key the stored password cannot be read, so no typed one can match.
    if (!m_index.passwordDeciphered() || password == nullptr) {
        return false;
    }
    const BYTE *stored = m_index.infoBlock().password;
    for (int i = 0; i < passwordCount; ++i) {
        if (std::memcmp(password + static_cast<std::size_t>(i) * QUILLON_PASSWORD_BYTES, stored,
                        sizeof m_index.infoBlock().password) == 0) {
            return true;
        }
    }
    return false;
}

void CFileAviOmbra::DetectAudio()
{
    // Recorders that write G.711 start the stream with a sequence parameter set, those that
    // write AAC with an access unit delimiter; converted files describe their sound in the
    // first stream header.
    SeekToTime(m_llBegin);
    QUILLON_FRAME first{};
    if (ReadNextFrame(&first) != 0) {
        return;
    }
    const std::uint8_t *payload = first.pData;
    const auto size = static_cast<std::size_t>(first.nLength);
    const int nal4 = nalType(payload, size, 4);
    if (DetectConvertedPcm()) {
        // A converted file's decoded sound, whatever its pictures begin with.
    } else if (nal4 == kNalSequenceParameterSet) {
        m_waveFormat.wFormatTag = WAVE_FORMAT_PCM;
        m_waveFormat.nChannels = 1;
        m_waveFormat.nSamplesPerSec = 8000;
        m_waveFormat.wBitsPerSample = 16;
        m_waveFormat.nBlockAlign = 2;
        m_waveFormat.nAvgBytesPerSec = 16000;
        m_nFrameBytes = 2000;
        m_nAudioType = 5;
        m_nAudioSubType = 3;
    } else if (nal4 == kNalAccessUnitDelimiter &&
               nalType(payload, size, 10) == kNalSequenceParameterSet) {
        m_waveFormat.wFormatTag = WAVE_FORMAT_PCM;
        m_waveFormat.nChannels = 2;
        m_waveFormat.nSamplesPerSec = 44100;
        m_waveFormat.wBitsPerSample = 16;
        m_waveFormat.nBlockAlign = 4;
        m_waveFormat.nAvgBytesPerSec = 176400;
        m_nFrameBytes = 8192;
        m_nAudioType = 4;
        m_nAudioSubType = 2;
    } else if (m_index.hasStreamHeader() && m_index.hasStreamFormat()) {
        const std::uint8_t(&format)[12] = m_index.streamFormat();
        const auto u16 = [&](std::size_t at) {
            return static_cast<WORD>(format[at] | format[at + 1] << 8);
        };
        const DWORD rate = static_cast<DWORD>(u16(4)) | static_cast<DWORD>(u16(6)) << 16;
        m_waveFormat.wFormatTag = u16(0);
        m_waveFormat.nChannels = u16(2);
        m_waveFormat.nSamplesPerSec = rate;
        m_waveFormat.wBitsPerSample = u16(8);
        m_waveFormat.nBlockAlign =
                static_cast<WORD>(m_waveFormat.nChannels * m_waveFormat.wBitsPerSample / 8);
        m_waveFormat.nAvgBytesPerSec = m_waveFormat.nBlockAlign * rate;
        const std::uint32_t(&words)[3] = m_index.streamWords();
        m_nAudioType = static_cast<std::int32_t>(words[0]);
        m_nAudioSubType = static_cast<std::int32_t>(words[1]);
        m_nFrameBytes = static_cast<std::int32_t>(words[2]);
    }
}

bool CFileAviOmbra::DetectConvertedPcm()
{
    if (!m_index.hasStreamHeader() || !m_index.hasStreamFormat() ||
        m_index.streamWords()[0] != QUILLON_AUDIO_PCM) {
        return false;
    }
    const std::uint8_t(&format)[12] = m_index.streamFormat();
    const auto u16 = [&](std::size_t at) {
        return static_cast<WORD>(format[at] | format[at + 1] << 8);
    };
    const WORD tag = u16(0);
    const WORD channels = u16(2);
    const DWORD rate = static_cast<DWORD>(u16(4)) | static_cast<DWORD>(u16(6)) << 16;
    const std::int32_t frameBytes = static_cast<std::int32_t>(m_index.streamWords()[2]);
    // Only what a sound device takes: anything else is not the conversion's PCM.
    if (tag != WAVE_FORMAT_PCM || channels < 1 || channels > 8 || rate < 1 || rate > 384000 ||
        m_index.streamBitsPerSample() != 16 || frameBytes <= 0 || frameBytes > kMaxPcmFrameBytes) {
        return false;
    }
    m_waveFormat.wFormatTag = WAVE_FORMAT_PCM;
    m_waveFormat.nChannels = channels;
    m_waveFormat.nSamplesPerSec = rate;
    m_waveFormat.wBitsPerSample = 16;
    m_waveFormat.nBlockAlign = static_cast<WORD>(channels * 2);
    m_waveFormat.nAvgBytesPerSec = rate * channels * 2;
    m_nFrameBytes = frameBytes;
    m_nAudioType = QUILLON_AUDIO_PCM;
    m_nAudioSubType = static_cast<std::int32_t>(m_index.streamWords()[1]);
    return true;
}

int CFileAviOmbra::Close()
{
    CAutoLock lock(&m_lock);
    m_scanner.close();
    m_file.close();
    m_index = OmbraIndex{};
    m_bOpen = false;
    m_videoPos = 0;
    m_sidePos = 0;
    return 0;
}

int CFileAviOmbra::SeekBegin()
{
    CAutoLock lock(&m_lock);
    if (!m_bOpen) {
        return 1;
    }
    return SeekToTime(m_llBegin);
}

std::int64_t CFileAviOmbra::TimeOfPosition(std::size_t position) const
{
    const auto count = static_cast<std::int64_t>(m_index.video().size());
    if (count == 0) {
        return m_llBegin;
    }
    const std::int64_t span = m_llEnd - m_llBegin; // not negative once opened
    const auto pos = static_cast<std::int64_t>(position);
    // span x pos / count, split so that no product can overflow.
    return m_llBegin + span / count * pos + span % count * pos / count;
}

bool CFileAviOmbra::DecipherKeyFrame(std::uint8_t *payload, std::size_t size) const
{
    if (!startsWithParameterSet(payload, size)) {
        return true;
    }
    if (size < kCipherOffset || size - kCipherOffset < kCipherBytes) {
        DebugPrint("enciphered key frame of %zu bytes is too short", size);
        return false;
    }
    DesKey key{};
    std::memcpy(key.data(), m_index.infoBlock().password, key.size());
    desDecipherBlocks(key, payload + kCipherOffset, kCipherBlocks);
    return true;
}

int CFileAviOmbra::ReadNextFrame(QUILLON_FRAME *frame)
{
    if (!m_bOpen) {
        return 1;
    }
    std::uint8_t *buffer = m_frameBuffer.get();
    ScannedChunk chunk;
    for (;;) {
        if (m_scanner.next(buffer, kFrameBufferBytes, &chunk) != ScanResult::Chunk) {
            return 1;
        }
        // Only the first two sound streams belong to this channel's file.
        if (chunk.kind == ChunkKind::Audio && chunk.stream > 1) {
            continue;
        }
        break;
    }
    switch (chunk.kind) {
    case ChunkKind::Video: {
        const auto &video = m_index.video();
        bool key = false;
        std::int64_t stamp = m_llEnd;
        // A video chunk after the last index entry has no place of its own: it is shown at the
        // end, as an ordinary frame.
        if (m_videoPos < video.size()) {
            key = video[m_videoPos].flags != 0;
            stamp = TimeOfPosition(m_videoPos);
            ++m_videoPos;
        }
        m_llCurrentTime = stamp;
        if (key && m_nEncryption != 0 && m_index.passwordDeciphered() &&
            !DecipherKeyFrame(buffer, chunk.sizeBytes)) {
            return 1;
        }
        fillFrame(frame, stamp, buffer, chunk.sizeBytes,
                  key ? QUILLON_FRAME_KEY : QUILLON_FRAME_VIDEO);
        return 0;
    }
    case ChunkKind::Audio:
        fillFrame(frame, m_llCurrentTime, buffer, chunk.sizeBytes, QUILLON_FRAME_AUDIO);
        frame->nAuxLength = frame->nLength;
        frame->nAuxLength2 = frame->nLength;
        DebugPrint("audio len %d", frame->nLength);
        return 0;
    case ChunkKind::SideData: {
        const bool parsed = parseRecorderSideData(buffer, chunk.sizeBytes, &m_sideData);
        fillFrame(frame, m_llCurrentTime, m_sideData.data(), parsed ? m_sideData.size() : 0,
                  QUILLON_FRAME_SIDEDATA);
        return 0;
    }
    }
    return 1;
}

int CFileAviOmbra::ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    CAutoLock lock(&m_lock);
    if (frame == nullptr) {
        return 1;
    }
    if (side != nullptr && side->nType == QUILLON_REQ_SIDEDATA_ONLY) {
        return ReadSideDataOnly(frame);
    }
    return ReadNextFrame(frame);
}

int CFileAviOmbra::ReadSideDataOnly(QUILLON_FRAME *frame)
{
    if (!m_bOpen) {
        return 1;
    }
    // An entry that does not lead to a side-data chunk is passed over.
    const auto &side = m_index.sideData();
    while (m_sidePos < side.size() && !OmbraIndex::leadsToSideData(m_file, side[m_sidePos])) {
        ++m_sidePos;
    }
    if (m_sidePos >= side.size()) {
        return 1;
    }
    const IndexItem item = side[m_sidePos++];
    m_scanner.reposition(item.offset);
    ScannedChunk chunk;
    if (m_scanner.next(m_frameBuffer.get(), kFrameBufferBytes, &chunk) != ScanResult::Chunk ||
        chunk.kind != ChunkKind::SideData) {
        return 1;
    }
    const bool parsed = parseRecorderSideData(m_frameBuffer.get(), chunk.sizeBytes, &m_sideData);
    std::int64_t stamp = m_llCurrentTime;
    if (parsed && !m_index.video().empty()) {
        stamp = TimeOfPosition(std::min<std::size_t>(item.videoBefore, m_index.video().size()));
    }
    fillFrame(frame, stamp, m_sideData.data(), parsed ? m_sideData.size() : 0,
              QUILLON_FRAME_SIDEDATA);
    return 0;
}

int CFileAviOmbra::SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved)
{
    (void)reserved;
    CAutoLock lock(&m_lock);
    const auto stamp = static_cast<std::int64_t>(std::uint64_t{timeHigh} << 32 | timeLow);
    return SeekToTime(stamp);
}

int CFileAviOmbra::SeekToTime(std::int64_t timeUs)
{
    if (!m_bOpen) {
        return 1;
    }
    const std::int64_t second = timeUs / kMicrosPerSecond;
    // The range the recording's times were believed for, in whole seconds.
    const std::int64_t start = m_llBegin / kMicrosPerSecond;
    const std::int64_t stop = (m_llEnd + kMicrosPerSecond - 1) / kMicrosPerSecond;
    if (second < start || second > stop) {
        return 1;
    }
    const auto &video = m_index.video();
    const auto count = static_cast<std::int64_t>(video.size());
    if (count == 0) {
        // A file cut before its first whole picture: what it holds is read from its start.
        m_videoPos = 0;
        m_scanner.reposition(m_firstChunk);
        m_llCurrentTime = m_llBegin;
        return 0;
    }
    // The place is estimated from the whole second; the recorders' frame rate is steady enough.
    std::size_t estimate = 0;
    if (stop > start) {
        estimate = static_cast<std::size_t>((second - start) * count / (stop - start));
    }
    estimate = std::min(estimate, video.size() - 1);
    const auto isKey = [&](std::size_t i) { return m_index.reachableKey(m_file, i); };
    // The pictures shown from there on are those of the last key frame at or before it; only
    // when none lies before, those of the first key frame after it.
    std::size_t pos = estimate + 1;
    while (pos > 0 && !isKey(pos - 1)) {
        --pos;
    }
    if (pos > 0) {
        --pos;
    } else if (video.front().flags != 0 && video.front().offset == 0) {
        // The first key frame's entry leads nowhere: its frames are read from the file's first
        // chunk, where the pictures begin.
        m_videoPos = 0;
        m_scanner.reposition(m_firstChunk);
        m_llCurrentTime = timeUs;
        return 0;
    } else {
        pos = estimate;
        while (pos < video.size() && !isKey(pos)) {
            ++pos;
        }
        if (pos >= video.size()) {
            return 1; // no key frame at all: nothing could be shown from here
        }
    }
    m_videoPos = pos;
    m_scanner.reposition(video[pos].offset);
    m_llCurrentTime = timeUs;
    DebugPrint("SeekIFrame[%s]", DateTimeToText(secondsToCalendar(second)).GetString());
    return 0;
}

int CFileAviOmbra::DeliverKeyFrame(std::size_t position, QUILLON_FRAME *frame)
{
    m_videoPos = position;
    m_scanner.reposition(m_index.video()[position].offset);
    if (ReadNextFrame(frame) != 0) {
        return 1;
    }
    // An index entry that does not lead to its video chunk belongs to a damaged file.
    return frame->nType == QUILLON_FRAME_KEY ? 0 : 1;
}

int CFileAviOmbra::BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)side;
    CAutoLock lock(&m_lock);
    if (!m_bOpen || frame == nullptr) {
        return 1;
    }
    for (std::size_t pos = m_videoPos; pos < m_index.video().size(); ++pos) {
        if (m_index.reachableKey(m_file, pos)) {
            return DeliverKeyFrame(pos, frame);
        }
    }
    return 1;
}

int CFileAviOmbra::ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    (void)side;
    CAutoLock lock(&m_lock);
    if (!m_bOpen || frame == nullptr) {
        return 1;
    }
    // The frame before the current position is the one on screen; the step goes before it.
    for (std::size_t pos = std::min(m_videoPos, m_index.video().size()); pos >= 2; --pos) {
        if (m_index.reachableKey(m_file, pos - 2)) {
            return DeliverKeyFrame(pos - 2, frame);
        }
    }
    return 1;
}
