/*
 * Reads one recording through a plug-in reader, two records at a time, and either feeds its
 * pictures to a decoder or keeps byte copies of its records for the owner to write. Open takes the
 * clock values from the file info and, when decoding, reads up to the first picture. ReadStep is
 * the one reading loop: Read, SeekMs and SyncTo all drive it, and it passes each record to
 * HandleRecord. Copies collect in m_copies until ClearCopies moves them to m_spare, whose buffers
 * KeepCopy reuses.
 */
#include "CSrcFile.h"

#include "CLogWriter.h"
#include "CQuillon.h"
#include "CQuillonMgr.h"
#include "CVDECH264.h"
#include "runtime_helpers.h"

#include <cstring>

namespace {

// How far the source may run ahead of the requested time, in microseconds (200 ms), before Read
// stops reading; SyncTo also stops once its gap falls below this.
constexpr std::int64_t kStepAheadUs = 200000;
// Reads that hand out nothing usable before the source counts as ended: a reader that keeps
// answering with empty records would otherwise hold the job forever.
constexpr int kMaxEmptyReads = 100000;

} // namespace

CSrcFile::CSrcFile() = default;

CSrcFile::~CSrcFile()
{
    Close();
}

// Closes the decoder before the file, and drops both the pending copies and the spare buffers; a
// second call finds nothing to close.
void CSrcFile::Close()
{
    if (m_pDecoder) {
        m_pDecoder->CloseDecoder();
        m_pDecoder.reset();
    }
    if (m_pFile) {
        m_pFile->Close();
        m_pFile.reset();
    }
    m_copies.clear();
    m_spare.clear();
}

int CSrcFile::Open(const char *pluginName, const char *fileName, int channel, int decode,
                   const char *passwords, int passwordCount)
{
    // Closing first means a reopened object starts with a new reader, a new decoder and empty copy
    // lists, and the per-open state below is reset with them.
    Close();
    m_bEnded = 0;
    m_bReachedEndTime = false;
    m_llTime = 0;
    m_llEndTime = 0;
    m_bDecode = decode ? 1 : 0;
    m_bNewPicture = false;

    // The result starts at 1, so a reader that fails without setting a code still yields a nonzero
    // answer; a failure that reports 0 is also turned into 1.
    int result = 1;
    m_pFile.reset(GetQuillonMgr()->OpenFile(pluginName, fileName, channel, passwords, passwordCount,
                                            1, &result));
    if (!m_pFile) {
        return result != 0 ? result : 1;
    }
    QUILLON_FILEINFO info{};
    m_pFile->GetFileInfo(&info);
    m_nFrameRate = info.nFrameRate > 0 ? info.nFrameRate : 25;
    m_llBeginTime = info.llBegin;
    m_nDuration = info.nDuration;
    // The start the file info names, against the begin on the file's own clock.
    static constexpr SYSTEMTIME kEpoch{1970, 1, 4, 1, 0, 0, 0, 0};
    m_llCalendarOffsetUs = 0;
    // Only a start in or after 1970 gives an offset; otherwise CalendarUs returns the file's time
    // unchanged. Example: if DiffSeconds answers 10 and the start has 250 ms, startUs is
    // 10,250,000; with llBegin 3,000,000 the offset is 7,250,000.
    if (info.stStart.wYear >= 1970) {
        const std::int64_t startUs = std::int64_t{DiffSeconds(info.stStart, kEpoch)} * 1000000 +
                                     std::int64_t{info.stStart.wMilliseconds % 1000} * 1000;
        m_llCalendarOffsetUs = startUs - info.llBegin;
    }

    if (m_bDecode) {
        m_pDecoder = std::make_unique<CVDECH264>();
        if (!m_pDecoder->OpenDecoder(0)) {
            Close();
            return 1;
        }
    }
    m_nLastKind = -1;
    m_pFile->SeekBegin();
    // A decoding source needs its first picture: it gives the source's size.
    if (m_bDecode) {
        // Steps until one produces something or the source ends, so a file without a picture ends
        // here while Open still answers 0.
        while (!m_bEnded && ReadStep() != 1) {
        }
    }
    return 0;
}

void CSrcFile::SetFrameCallBack(CORVANE_GPSDataFrameCallBack callback, void *user)
{
    m_pFrameCallBack = callback;
    m_pFrameUser = user;
}

bool CSrcFile::TakeNewPicture()
{
    // Reading and clearing the flag in one call reports each decoded picture once.
    const bool fresh = m_bNewPicture;
    m_bNewPicture = false;
    return fresh;
}

void CSrcFile::ClearCopies()
{
    // Records move to m_spare together with their buffers, so that later copies reuse storage
    // already allocated.
    for (CopiedRecord &record : m_copies) {
        m_spare.push_back(std::move(record));
    }
    m_copies.clear();
}

void CSrcFile::KeepCopy(int kind, std::int64_t stampUs, const BYTE *data, int length)
{
    CopiedRecord record;
    if (!m_spare.empty()) {
        // Reusing the last spare keeps its vector, and assign then keeps that vector's capacity
        // when the new frame fits.
        record = std::move(m_spare.back());
        m_spare.pop_back();
    }
    record.kind = kind;
    record.stampUs = stampUs;
    record.data.assign(data, data + length);
    m_copies.push_back(std::move(record));
}

int CSrcFile::HandleRecord(const QUILLON_FRAME &record)
{
    const int kind = record.nType;
    const int length = record.nLength;
    // This is set before the kind check, so GetLastKind gives the kind of the record just seen, or
    // -1 when that kind was not recognised.
    m_nLastKind = kind;
    if (kind < QUILLON_FRAME_KEY || kind > QUILLON_FRAME_SIDEDATA) {
        m_nLastKind = -1;
        return -1;
    }
    // The callback and the decoder take the 64-bit stamp as two 32-bit halves: a stamp of
    // 0x100000005 gives low 5 and high 1.
    const auto stamp = static_cast<std::uint64_t>(record.llTimeStamp);
    const auto low = static_cast<std::uint32_t>(stamp & 0xffffffffu);
    const auto high = static_cast<std::uint32_t>(stamp >> 32);

    // A key frame only sets m_bKeySeen and then takes the common path. Audio goes to the callback
    // and then takes that path as well; side data returns early and never moves m_llTime.
    if (kind == QUILLON_FRAME_KEY) {
        m_bKeySeen = 1;
    } else if (kind == QUILLON_FRAME_AUDIO) {
        if (m_pFrameCallBack != nullptr) {
            m_pFrameCallBack(kind, record.pData, length, low, high, m_pFrameUser);
        }
        m_bAudioSeen = 1;
    } else if (kind == QUILLON_FRAME_SIDEDATA) {
        if (m_pFrameCallBack != nullptr) {
            m_pFrameCallBack(kind, record.pData, length, low, high, m_pFrameUser);
        }
        if (m_bDecode) {
            return 0;
        }
        if (m_bKeepCopies) {
            const tsr::SideDataText text =
                    tsr::buildSideDataText(record.pData, length, record.llTimeStamp);
            KeepCopy(kind, record.llTimeStamp, text.data(), tsr::kSideDataTextBytes);
        }
        return 1;
    }

    // A zero stamp leaves the last known time in place.
    if (record.llTimeStamp != 0) {
        m_llTime = record.llTimeStamp;
    }
    // The sound source keeps its audio here even when other records are not kept; with KeepCopies
    // on, the general copy below takes it instead, so it is never kept twice.
    if (kind == QUILLON_FRAME_AUDIO && m_bKeepSound && !m_bKeepCopies) {
        KeepCopyWithin(kind, record.llTimeStamp, record.pData, length);
        return m_bDecode ? 0 : 1;
    }
    if (m_bDecode) {
        // In decode mode, audio produces nothing, and only a decoder answer of 1 counts as a
        // picture.
        if (kind == QUILLON_FRAME_AUDIO || !m_pDecoder) {
            return 0;
        }
        if (m_pDecoder->DecoderFrame(kind, record.pData, length, low, high) != 1) {
            return 0;
        }
        m_bNewPicture = true;
        return 1;
    }
    if (m_bKeepCopies) {
        KeepCopyWithin(kind, record.llTimeStamp, record.pData, length);
    }
    return 1;
}

void CSrcFile::KeepCopyWithin(int kind, std::int64_t stampUs, const BYTE *data, int length)
{
    if (length > kMaxCopyBytes) {
        // Read and handled; only its copy is missing.
        GetLogWriter()->WriteLog(2, "CSrcFile: frame of %d bytes (kind %d) left out", length, kind);
        return;
    }
    KeepCopy(kind, stampUs, data, length);
}

int CSrcFile::ReadStep()
{
    // Without a file the source counts as ended, and the loop never calls the reader.
    if (!m_pFile) {
        m_bEnded = 1;
    }
    // A pass that handles nothing counts toward kMaxEmptyReads, whether both of its records were
    // empty or of an unknown kind.
    for (int emptyReads = 0; !m_bEnded; ++emptyReads) {
        QUILLON_FRAME records[2];
        std::memset(records, 0, sizeof records);
        // A nonzero answer from the reader ends the source; later calls return 0 at once.
        if (m_pFile->ReadFrame(&records[0], &records[1]) != 0) {
            m_bEnded = 1;
            return 0;
        }
        bool handled = false;
        int produced = 0;
        for (const QUILLON_FRAME &record : records) {
            if (record.nLength <= 0 || record.pData == nullptr) {
                continue;
            }
            if (m_llEndTime != 0 && record.llTimeStamp > m_llEndTime) {
                // The first record past the end is neither handled nor kept: the range ends
                // with what lies at or before its end.
                m_bEnded = 1;
                m_bReachedEndTime = true;
                return produced;
            }
            const int answer = HandleRecord(record);
            if (answer >= 0) {
                handled = true;
                // The answers are ORed, so a pair gives 1 when either of its records produced a
                // picture or a copy.
                produced |= answer;
            }
        }
        if (handled) {
            return produced;
        }
        if (emptyReads >= kMaxEmptyReads) {
            GetLogWriter()->WriteLog(2, "CSrcFile: %d reads without a frame, the source ends",
                                     emptyReads);
            m_bEnded = 1;
        }
    }
    return 0;
}

int CSrcFile::Read(std::int64_t t)
{
    // Example: with m_llTime at 1,000,000 and t at 900,000, the source is 100 ms ahead and one
    // step is read; with t at 700,000 it is 300 ms ahead and nothing is read.
    if (t == 0 || m_llTime - t <= kStepAheadUs) {
        ReadStep();
    }
    return m_bEnded;
}

void CSrcFile::SeekMs(int ms)
{
    ClearCopies();
    if (!m_pFile) {
        m_bEnded = 1;
        return;
    }
    if (ms <= 0) {
        // A reader that stands behind the first key frame already (the open read the first
        // picture) may look for the key frame at the begin from where it stands.
        m_pFile->SeekBegin();
    }
    // The target is begin plus ms in microseconds, split into 32-bit halves for the reader. Copies
    // were dropped first so that they do not mix with records from the new position.
    const auto target = static_cast<std::uint64_t>(m_llBeginTime + std::int64_t{ms} * 1000);
    m_pFile->SeekIFrame(static_cast<std::uint32_t>(target & 0xffffffffu),
                        static_cast<std::uint32_t>(target >> 32));
    while (!m_bEnded && ReadStep() != 1) {
    }
}

void CSrcFile::SetEndTime(std::int64_t endUs)
{
    m_llEndTime = endUs;
}

void CSrcFile::SyncTo(std::int64_t t)
{
    // A time before the begin seeks to 0 ms, and offsets beyond the int range are clamped.
    // Example: a begin of 5,000,000 and a t of 8,250,000 give 3250 ms.
    const std::int64_t offsetMs = t >= m_llBeginTime ? (t - m_llBeginTime) / 1000 : 0;
    SeekMs(offsetMs > 0x7fffffff ? 0x7fffffff : static_cast<int>(offsetMs));
    // After the key-frame seek, the source steps forward until it is less than 200 ms behind t; a
    // source already at or past t reads nothing more.
    while (!m_bEnded && m_llTime < t && t - m_llTime >= kStepAheadUs) {
        ReadStep();
    }
}
