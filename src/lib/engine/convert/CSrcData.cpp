/*
 * Opens a set of recordings, picks the time master and steps every source in time with it, writing
 * either the master's frames as copied or an MPEG-4 mosaic of each source's newest picture to an
 * AVI writer. Open fills m_sources and sizes the grid, mosaic buffer and encoder; Seek positions
 * the master, syncs the rest, sets the range end and resets the written-picture counters. Step
 * reads once per call and calls StepCopy or StepEncode, feeding the audio source's sound to
 * ConvertSound. CountWritten keeps the coverage figures that RealFrameRate and ShortOfRange read
 * afterwards.
 */
#include "CSrcData.h"

#include "AviWriter.h"
#include "CAutoLock.h"
#include "CLogWriter.h"
#include "CQuillon.h"
#include "CVDECH264.h"
#include "ConvertSound.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

struct Grid {
    int columns;
    int rows;
};

// Picks the grid from a fixed table: 1 gives 1x1, 2 gives 2x1, 3 or 4 give 2x2, 5 or 6 give 3x2,
// and anything larger gives 3x3; ComposeMosaic places no source whose index reaches the grid's
// cell count.
Grid gridFor(int count)
{
    if (count <= 1) {
        return {1, 1};
    }
    if (count == 2) {
        return {2, 1};
    }
    if (count <= 4) {
        return {2, 2};
    }
    if (count <= 6) {
        return {3, 2};
    }
    return {3, 3};
}

// A copied recording's pause longer than this is a jump of its clock, not a pause.
constexpr std::int64_t kCopyJumpUs = 1000000;
// A source that gives out this much before the range's end is reported.
constexpr std::int64_t kReportedShortUs = 1000000;

// Adds the low bit, so an odd size grows by one (351 becomes 352) and an even one stays, giving
// 4:2:0 chroma planes of exactly half the cell.
int evenUp(int size)
{
    return size + (size & 1);
}

// Copies a plane of width x height (rows width apart) into a cell of the mosaic, cut to the cell
// so that a picture of another size never reaches its neighbours.
void copyIntoCell(BYTE *cell, int mosaicStride, int cellWidth, int cellHeight, const BYTE *plane,
                  int planeStride, int width, int height)
{
    // Only the overlap of picture and cell is copied: a 720-wide plane in a 704-wide cell loses
    // its right 16 columns, and a smaller picture leaves the rest of the cell as it was.
    const int columns = std::min(width, cellWidth);
    const int rows = std::min(height, cellHeight);
    for (int row = 0; row < rows; ++row) {
        std::memcpy(cell + static_cast<std::ptrdiff_t>(row) * mosaicStride,
                    plane + static_cast<std::ptrdiff_t>(row) * planeStride,
                    static_cast<std::size_t>(columns));
    }
}

} // namespace

CSrcData::CSrcData() = default;

CSrcData::~CSrcData()
{
    Close();
}

CSrcFile *CSrcData::GetSource(int index) const
{
    return index >= 0 && index < kMaxSources ? m_sources[static_cast<std::size_t>(index)].get()
                                             : nullptr;
}

// Releases every source, the encoder and both buffers; shrink_to_fit hands back their memory, not
// just their contents.
void CSrcData::Close()
{
    for (auto &source : m_sources) {
        source.reset();
    }
    if (m_pEncoder) {
        m_pEncoder->Destroy();
        m_pEncoder.reset();
    }
    m_mosaic.clear();
    m_mosaic.shrink_to_fit();
    m_output.clear();
    m_output.shrink_to_fit();
    m_nCount = 0;
    m_nMaster = -1;
    m_nAudioSource = -1;
    m_pSound.reset();
    m_pWriter = nullptr;
}

int CSrcData::Open(const char *pluginName, const char (*names)[MAX_PATH], const int *channels,
                   int count, int encode, int audioSource,
                   CORVANE_GPSDataFrameCallBack frameCallBack, void *frameUser,
                   const char *passwords, int passwordCount, int *widths, int *heights)
{
    // Close runs before the arguments are checked, so even a rejected call drops a set opened
    // before.
    Close();
    m_bEncode = encode ? 1 : 0;
    m_llBeginTime = 0;
    m_nMaster = -1;
    m_dHighestRate = 0.0;
    m_llLastEncodeTime = 0;
    m_llCarriedMs = 0;
    m_nWritten = 0;
    m_missing.fill(false);
    if (names == nullptr || channels == nullptr || count < 1 || count > kMaxSources) {
        return 1;
    }

    // fastest is the first source with the highest frame rate, firstOpened the source whose
    // decoder fixes the picture size, and firstFailure the first left-out source's code for when
    // none opens.
    int fastest = -1;
    int firstOpened = -1;
    int firstFailure = 0;
    for (int i = 0; i < count; ++i) {
        if (widths != nullptr && heights != nullptr) {
            widths[i] = 0;
            heights[i] = 0;
        }
        auto source = std::make_unique<CSrcFile>();
        const int result = source->Open(pluginName, names[i], channels[i], m_bEncode, passwords,
                                        passwordCount);
        // A password is asked for and the whole set opened again; without the key no file of
        // the set opens; one file alone is copied or nothing.
        if (result == QUILLON_BAD_PASSWORD || result == QUILLON_NO_KEY ||
            (result != 0 && (!m_bEncode || count == 1))) {
            return result;
        }
        CVDECH264 *decoder = source->GetDecoder();
        // A source with no decoder passes this check; one whose decoder reports a zero width or
        // height is treated like a source that failed to open.
        const bool picture =
                decoder == nullptr || (decoder->GetWidth() > 0 && decoder->GetHeight() > 0);
        if (result != 0 || !picture) {
            // A damaged channel file costs its own cell only.
            GetLogWriter()->WriteLog(2, "CSrcData: source %d (%s) %s, left out", i, names[i],
                                     result != 0 ? "does not open" : "gives no picture");
            m_missing[static_cast<std::size_t>(i)] = true;
            // Only the first failure's code is kept; a source that opened but gives no picture
            // records 1.
            firstFailure = firstFailure != 0 ? firstFailure : (result != 0 ? result : 1);
            continue;
        }
        if (widths != nullptr && heights != nullptr) {
            widths[i] = decoder != nullptr ? decoder->GetWidth() : 0;
            heights[i] = decoder != nullptr ? decoder->GetHeight() : 0;
        }
        // Rates 25, 30 and 30 make the second source the fastest; the third does not replace it,
        // as the test is strictly greater.
        if (fastest < 0 || source->GetFrameRate() > m_dHighestRate) {
            m_dHighestRate = source->GetFrameRate();
            fastest = i;
        }
        // Here the master is the source with the earliest begin time; on equal begins the lower
        // index stays.
        if (m_nMaster < 0 || source->GetBeginTime() < m_llBeginTime) {
            m_nMaster = i;
            m_llBeginTime = source->GetBeginTime();
        }
        if (firstOpened < 0) {
            firstOpened = i;
        }
        m_sources[static_cast<std::size_t>(i)] = std::move(source);
    }
    // m_nCount includes left-out sources, so every loop over the set skips null entries.
    m_nCount = count;
    if (firstOpened < 0) {
        return firstFailure != 0 ? firstFailure : 1;
    }

    CSrcFile *first = m_sources[static_cast<std::size_t>(firstOpened)].get();
    // In copy mode these sizes are not checked and may be 0; only encode mode uses them.
    const int width = first->GetDecoder() != nullptr ? first->GetDecoder()->GetWidth() : 0;
    const int height = first->GetDecoder() != nullptr ? first->GetDecoder()->GetHeight() : 0;
    if (m_bEncode) {
        // One picture size for every cell.
        for (int i = 0; i < count; ++i) {
            CSrcFile *source = m_sources[static_cast<std::size_t>(i)].get();
            if (source == nullptr) {
                continue;
            }
            CVDECH264 *decoder = source->GetDecoder();
            // In encode mode a source of another size fails the whole open, unlike a source that
            // does not open, which only loses its cell.
            if (decoder->GetWidth() != width || decoder->GetHeight() != height) {
                GetLogWriter()->WriteLog(2, "CSrcData: source %d is %d x %d, the first %d x %d", i,
                                         decoder->GetWidth(), decoder->GetHeight(), width, height);
                return 1;
            }
        }
        if (width <= 0 || height <= 0) {
            return 1;
        }
    }

    // An earliest source slower than the fastest gives up the clock: begins of 10 s and 12 s at 15
    // and 25 fps make the second source master, and the set's begin moves to 12 s.
    if (m_sources[static_cast<std::size_t>(m_nMaster)]->GetFrameRate() < m_dHighestRate) {
        m_nMaster = fastest;
        m_llBeginTime = m_sources[static_cast<std::size_t>(fastest)]->GetBeginTime();
    }
    // Only an opened source can carry the sound; an out-of-range or left-out index leaves
    // m_nAudioSource at -1 and the file without sound.
    if (audioSource >= 0 && audioSource < count &&
        m_sources[static_cast<std::size_t>(audioSource)]) {
        m_sources[static_cast<std::size_t>(audioSource)]->SetFrameCallBack(frameCallBack,
                                                                           frameUser);
        m_nAudioSource = audioSource;
    }
    // The master's picture interval in ms, e.g. 25 fps gives 40; it is never less than 1.
    m_nFrameInterval =
            std::max(1, 1000 / m_sources[static_cast<std::size_t>(m_nMaster)]->GetFrameRate());

    const Grid grid = gridFor(count);
    m_nColumns = grid.columns;
    m_nRows = grid.rows;
    if (!m_bEncode) {
        m_nWidth = 0;
        m_nHeight = 0;
        return 0;
    }
    // A 351 x 287 picture makes a 352 x 288 cell, so four sources in a 2x2 grid give a 704 x 576
    // mosaic.
    m_nCellWidth = evenUp(width);
    m_nCellHeight = evenUp(height);
    m_nWidth = m_nCellWidth * m_nColumns;
    m_nHeight = m_nCellHeight * m_nRows;
    const std::size_t pixels =
            static_cast<std::size_t>(m_nWidth) * static_cast<std::size_t>(m_nHeight);
    // An I420 picture needs W*H luma bytes plus two quarter-size chroma planes; the buffer is
    // zero-filled, so a cell that is never drawn keeps zero bytes.
    m_mosaic.assign(2 * pixels, 0);
    // An intra picture at a fine quantiser can outgrow the raw picture; the encoder does not
    // check its room, so it gets plenty.
    m_output.assign(6 * pixels + 65536, 0);
    m_pEncoder = std::make_unique<CXvidEncore>();
    if (!m_pEncoder->Create(m_nWidth, m_nHeight)) {
        GetLogWriter()->WriteLog(2, "CSrcData: no MPEG-4 encoder for %d x %d", m_nWidth, m_nHeight);
        return 1;
    }
    return 0;
}

// Each source ends at its offset from the set's begin plus its duration; one that began before the
// set's begin counts from 0. A source beginning 2 s after the begin with 60 000 ms of duration
// ends at 62 000.
std::int64_t CSrcData::GetLengthMs() const
{
    std::int64_t lengthMs = 0;
    for (const auto &source : m_sources) {
        if (source) {
            const std::int64_t offsetMs =
                    std::max<std::int64_t>(source->GetBeginTime() - m_llBeginTime, 0) / 1000;
            lengthMs = std::max(lengthMs, offsetMs + std::max(source->GetDuration(), 0));
        }
    }
    return lengthMs;
}

void CSrcData::Seek(int startMs, int endMs)
{
    if (m_nMaster < 0) {
        return;
    }
    CSrcFile *master = m_sources[static_cast<std::size_t>(m_nMaster)].get();
    // Copy mode writes the master's frames only: several copied streams have no place in one
    // file.
    master->KeepCopies(!m_bEncode);
    for (int i = 0; i < m_nCount; ++i) {
        if (CSrcFile *source = m_sources[static_cast<std::size_t>(i)].get()) {
            // Only the sound source keeps its records for WriteSound.
            source->KeepSound(i == m_nAudioSource);
        }
    }
    // Each file's sound is decoded afresh from the seek on.
    m_pSound.reset();
    if (m_nAudioSource >= 0) {
        WAVEFORMATEX format{};
        int frameBytes = 0;
        int audioType = 0;
        int audioSubType = 0;
        m_sources[static_cast<std::size_t>(m_nAudioSource)]->GetFile()->GetWaveFormat(
                &format, &frameBytes, &audioType, &audioSubType);
        m_pSound = std::make_unique<tsr::ConvertSound>(format, audioType, audioSubType);
    }
    master->SeekMs(startMs);
    // The end holds for every source, as any of them may take over the clock: the last picture
    // written is the last one at or before it.
    const std::int64_t lengthMs = GetLengthMs();
    // 0 stands for no end: endMs 70 000 on a 62 000 ms set leaves every source unbounded, while 30
    // 000 sets the begin plus 30 000 000 us.
    const std::int64_t endUs = endMs >= lengthMs ? 0 : m_llBeginTime + std::int64_t{endMs} * 1000;
    master->SetEndTime(endUs);
    for (int i = 0; i < m_nCount; ++i) {
        CSrcFile *other = m_sources[static_cast<std::size_t>(i)].get();
        if (i != m_nMaster && other != nullptr) {
            other->SetEndTime(endUs);
            // The others sync to the master's time after its seek, not to startMs, so every source
            // starts at the picture the master stands on.
            other->SyncTo(master->GetTime());
        }
    }
    // The range end is clamped to the set's length for ShortOfRange, while the asked end,
    // unclamped, serves ShortSources.
    m_llRangeStartUs = m_llBeginTime + std::int64_t{startMs} * 1000;
    m_llRangeEndUs = m_llBeginTime + std::min<std::int64_t>(endMs, lengthMs) * 1000;
    m_llAskedEndUs = m_llBeginTime + std::int64_t{endMs} * 1000;
    // A zero last encode time makes the next Step encode the picture the seek stopped at before
    // reading on.
    m_llLastEncodeTime = 0;
    m_llCarriedMs = 0;
    m_nWritten = 0;
    m_nCoveredPictures = 0;
    m_llCoveredUs = 0;
    m_llSkippedUs = 0;
    m_llLastWrittenUs = 0;
    m_llFirstPictureUs = 0;
}

// A temporary ConvertSound is built from the sound source's wave format only to read the decoded
// channels and rate; frameBytes is the plug-in's figure as given.
bool CSrcData::HasSound(int *channels, int *sampleRate, int *frameBytes) const
{
    if (m_nAudioSource < 0) {
        return false;
    }
    WAVEFORMATEX format{};
    int bytes = 0;
    int audioType = 0;
    int audioSubType = 0;
    m_sources[static_cast<std::size_t>(m_nAudioSource)]->GetFile()->GetWaveFormat(
            &format, &bytes, &audioType, &audioSubType);
    const tsr::ConvertSound sound(format, audioType, audioSubType);
    if (channels != nullptr) {
        *channels = sound.Channels();
    }
    if (sampleRate != nullptr) {
        *sampleRate = sound.SampleRate();
    }
    if (frameBytes != nullptr) {
        *frameBytes = bytes;
    }
    return true;
}

std::uint64_t CSrcData::SoundBytes() const
{
    return m_pSound ? m_pSound->BytesWritten() : 0;
}

// Audio records are written in the order they were copied; the first failing Write stops the rest
// and returns -1.
int CSrcData::WriteSound(const CSrcFile *source)
{
    if (!m_pSound) {
        return 0;
    }
    for (const CSrcFile::CopiedRecord &record : source->Copies()) {
        if (record.kind == QUILLON_FRAME_AUDIO &&
            m_pSound->Write(m_pWriter, record.data.data(), static_cast<int>(record.data.size()),
                            record.stampUs, FirstPictureUs()) != 0) {
            return -1;
        }
    }
    return 0;
}

// Asks the master, not the sound source; 1 before any source opened.
int CSrcData::GetWaveFormat(WAVEFORMATEX *format, int *frameBytes, int *audioType,
                            int *audioSubType)
{
    if (m_nMaster < 0) {
        return 1;
    }
    return m_sources[static_cast<std::size_t>(m_nMaster)]->GetFile()->GetWaveFormat(
            format, frameBytes, audioType, audioSubType);
}

// The master's time from the set's begin; a time before the begin reads 0, and a position past
// INT_MAX ms is held at INT_MAX.
int CSrcData::PositionMs() const
{
    const std::int64_t ms =
            (m_sources[static_cast<std::size_t>(m_nMaster)]->GetTime() - m_llBeginTime) / 1000;
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX));
}

// A master that stopped at the range's end ends the job; one whose file ran out gives the clock to
// the lowest-indexed other source still reading, dropping its own unwritten copies. The set's
// begin stays, so positions keep counting from it.
bool CSrcData::HandOverMaster()
{
    CSrcFile *master = m_sources[static_cast<std::size_t>(m_nMaster)].get();
    if (master->ReachedEndTime()) {
        return false; // the range is done
    }
    for (int i = 0; i < m_nCount; ++i) {
        CSrcFile *other = m_sources[static_cast<std::size_t>(i)].get();
        if (i != m_nMaster && other != nullptr && !other->IsEnded()) {
            GetLogWriter()->WriteLog(3, "CSrcData: source %d ended, source %d takes the clock",
                                     m_nMaster, i);
            master->ClearCopies();
            m_nMaster = i;
            return true;
        }
    }
    return false;
}

int CSrcData::Step(int *positionMs)
{
    if (m_nMaster < 0) {
        return 0;
    }
    CSrcFile *master = m_sources[static_cast<std::size_t>(m_nMaster)].get();
    // The picture the seek stopped at opens the encoded stream.
    if (m_bEncode && m_llLastEncodeTime == 0 && master->TakeNewPicture()) {
        if (StepEncode(true) < 0) {
            return -1;
        }
    }

    // The others read up to the master's time after its read, so they keep in step with it.
    master->Read(0);
    // The picture flag is taken once here and handed to StepEncode, as a second take would not see
    // it again.
    const bool freshPicture = master->TakeNewPicture();
    for (int i = 0; i < m_nCount; ++i) {
        CSrcFile *other = m_sources[static_cast<std::size_t>(i)].get();
        if (i == m_nMaster || other == nullptr) {
            continue;
        }
        if (!other->IsEnded()) {
            other->Read(master->GetTime());
        }
        const int written = i == m_nAudioSource ? WriteSound(other) : 0;
        // A non-master source's copies are cleared every step, written or not, so they never pile
        // up.
        other->ClearCopies();
        if (written < 0) {
            return -1;
        }
    }
    if (positionMs != nullptr) {
        *positionMs = PositionMs();
    }
    // Copy mode has one source, so only the mosaic goes on with another clock.
    if (master->IsEnded() && m_bEncode && HandOverMaster()) {
        return 1;
    }
    // A read that ended the range at a record past its end still wrote what came before it.
    int result = m_bEncode ? StepEncode(freshPicture) : StepCopy();
    if (m_bEncode) {
        // The master's sound, when it is the sound source, after its picture.
        if (result >= 0 && m_nMaster == m_nAudioSource) {
            result = WriteSound(master);
        }
        // In copy mode StepCopy has already cleared the copies.
        master->ClearCopies();
    }
    if (result < 0) {
        return -1;
    }
    return master->IsEnded() ? 0 : 1;
}

// With jumpUs 300 000, pictures at 1.00 s, 1.04 s and 5.00 s add 40 000 us and one picture to the
// covered figures, then 3 960 000 us to the skipped time. The first call only records its stamp; a
// stamp of 0 adds to m_nWritten without being measured or moving the last stamp.
void CSrcData::CountWritten(std::int64_t stampUs, int count, std::int64_t jumpUs)
{
    if (m_nWritten == 0) {
        m_llFirstPictureUs = stampUs;
    }
    if (m_nWritten > 0 && stampUs != 0) {
        const std::int64_t elapsedUs = stampUs - m_llLastWrittenUs;
        if (elapsedUs > 0 && elapsedUs <= jumpUs) {
            m_llCoveredUs += elapsedUs;
            m_nCoveredPictures += count;
        } else if (elapsedUs > 0) {
            m_llSkippedUs += elapsedUs;
        }
    }
    if (stampUs != 0) {
        m_llLastWrittenUs = stampUs;
    }
    m_nWritten += count;
}

int CSrcData::StepCopy()
{
    CSrcFile *master = m_sources[static_cast<std::size_t>(m_nMaster)].get();
    // Copied pictures are not repeated, so a pause longer than this is a jump of the clock.
    const std::int64_t jumpUs = std::max<std::int64_t>(m_nMaxGapUs, kCopyJumpUs);
    int result = 0;
    for (const CSrcFile::CopiedRecord &record : master->Copies()) {
        if (m_pWriter == nullptr) {
            break;
        }
        const int length = static_cast<int>(record.data.size());
        switch (record.kind) {
        case QUILLON_FRAME_KEY:
        case QUILLON_FRAME_VIDEO:
            // A failed write breaks only out of the switch; the result check after it ends the
            // loop.
            if (m_pWriter->WriteFrame(record.data.data(), length,
                                      record.kind == QUILLON_FRAME_KEY) != 0) {
                result = -1;
                break;
            }
            CountWritten(record.stampUs, 1, jumpUs);
            break;
        case QUILLON_FRAME_AUDIO:
            // Decoded, as the file's header says; only the sound source's.
            if (m_pSound && m_nMaster == m_nAudioSource) {
                result = m_pSound->Write(m_pWriter, record.data.data(), length, record.stampUs,
                                         FirstPictureUs());
            }
            break;
        case QUILLON_FRAME_SIDEDATA:
            // Side data is written as text; a nonzero result stops the loop as a failed picture
            // does.
            result = m_pWriter->WriteText(record.data.data(), length);
            break;
        default:
            break;
        }
        if (result != 0) {
            break;
        }
    }
    master->ClearCopies();
    return result;
}

// Source i sits at row i / columns, column i % columns, e.g. source 4 of a 3x2 grid at row 1,
// column 1. Its luma starts at row * cellHeight * W + column * cellWidth, and its chroma at the
// same place in half units, as both chroma planes are half size each way.
void CSrcData::ComposeMosaic()
{
    const std::size_t lumaBytes =
            static_cast<std::size_t>(m_nWidth) * static_cast<std::size_t>(m_nHeight);
    BYTE *planeY = m_mosaic.data();
    BYTE *planeU = planeY + lumaBytes;
    BYTE *planeV = planeU + lumaBytes / 4;
    const int cells = m_nRows * m_nColumns;
    for (int i = 0; i < m_nCount && i < cells; ++i) {
        const CSrcFile *source = m_sources[static_cast<std::size_t>(i)].get();
        CVDECH264 *decoder = source != nullptr ? source->GetDecoder() : nullptr;
        if (decoder == nullptr) {
            continue;
        }
        const int row = i / m_nColumns;
        const int column = i % m_nColumns;
        // The decoder's picture lock is held for the whole copy of its kept planes.
        CAutoLock hold(&decoder->PictureLock());
        const CVDEC::Planes kept = decoder->KeptPlanes();
        const int width = kept.width;
        const int height = kept.height;
        const int chromaWidth = CVDEC::ChromaSize(width);
        const int chromaHeight = CVDEC::ChromaSize(height);
        // A decoder with no kept picture yet leaves its cell as it was last composed.
        if (kept.y == nullptr || width <= 0 || height <= 0) {
            continue;
        }
        const std::size_t lumaAt = static_cast<std::size_t>(row) * m_nCellHeight * m_nWidth +
                                   static_cast<std::size_t>(column) * m_nCellWidth;
        const std::size_t chromaAt =
                static_cast<std::size_t>(row) * (m_nCellHeight / 2) * (m_nWidth / 2) +
                static_cast<std::size_t>(column) * (m_nCellWidth / 2);
        copyIntoCell(planeY + lumaAt, m_nWidth, m_nCellWidth, m_nCellHeight, kept.y, kept.yStride,
                     width, height);
        copyIntoCell(planeU + chromaAt, m_nWidth / 2, m_nCellWidth / 2, m_nCellHeight / 2, kept.u,
                     kept.uvStride, chromaWidth, chromaHeight);
        copyIntoCell(planeV + chromaAt, m_nWidth / 2, m_nCellWidth / 2, m_nCellHeight / 2, kept.v,
                     kept.uvStride, chromaWidth, chromaHeight);
    }
}

// Encodes the same mosaic count times, so a pause of the master is filled with repeats; each pass
// writes length bytes with the encoder's key flag, and with no writer set the pictures are still
// encoded.
int CSrcData::WriteMosaic(int count)
{
    for (int n = 0; n < count; ++n) {
        int key = 0;
        int length = 0;
        if (m_pEncoder->Encode(m_mosaic.data(), m_nWidth, m_output.data(),
                               static_cast<int>(m_output.size()), &key, &length) < 0) {
            GetLogWriter()->WriteLog(2, "CSrcData: the mosaic could not be encoded");
            return -1;
        }
        if (m_pWriter != nullptr && m_pWriter->WriteFrame(m_output.data(), length, key) != 0) {
            return -1;
        }
    }
    return 0;
}

int CSrcData::StepEncode(bool freshPicture)
{
    // Only a new master picture is written: an audio or side-data frame of the master moves
    // no time on and would only repeat the picture before.
    if (!freshPicture) {
        return 0;
    }
    ComposeMosaic();

    const std::int64_t now = m_sources[static_cast<std::size_t>(m_nMaster)]->GetTime();
    std::int64_t elapsedMs = 0;
    // The first picture after a seek has no earlier time and counts as zero elapsed, so it is
    // written once.
    if (m_llLastEncodeTime != 0 && now > m_llLastEncodeTime) {
        elapsedMs = (now - m_llLastEncodeTime) / 1000 + m_llCarriedMs;
    }
    int count = 1;
    m_llCarriedMs = 0;
    // With a 40 ms interval and 12 ms carried, 95 ms elapsed becomes 107, written as 2 pictures
    // with 27 ms carried. A gap over m_nMaxGapUs writes one picture and drops the carry, as does
    // anything up to one interval.
    if (elapsedMs * 1000 > m_nMaxGapUs) {
        // A jump in the recording's clock, not a pause to fill: one picture, nothing carried.
        count = 1;
    } else if (elapsedMs > m_nFrameInterval) {
        count = static_cast<int>(elapsedMs / m_nFrameInterval);
        m_llCarriedMs = elapsedMs % m_nFrameInterval;
    }
    m_llLastEncodeTime = now;
    // The same gap is the jump limit for the rate, so a filled pause counts as covered time and a
    // jump as skipped time.
    CountWritten(now, count, m_nMaxGapUs);
    return WriteMosaic(count);
}

// 250 pictures covering 10 000 000 us give 25.0. Before any time was covered, encode mode falls
// back to 1000 / interval (40 ms gives 25) and copy mode to the highest source rate, or 25 when
// none is known.
double CSrcData::RealFrameRate() const
{
    if (m_nCoveredPictures > 0 && m_llCoveredUs > 0) {
        return m_nCoveredPictures * 1000000.0 / static_cast<double>(m_llCoveredUs);
    }
    if (m_bEncode) {
        return 1000.0 / m_nFrameInterval;
    }
    return m_dHighestRate > 0 ? m_dHighestRate : 25.0;
}

// With no master the time comes back unchanged.
std::int64_t CSrcData::CalendarUs(std::int64_t timeUs) const
{
    if (m_nMaster < 0 || !m_sources[static_cast<std::size_t>(m_nMaster)]) {
        return timeUs;
    }
    return m_sources[static_cast<std::size_t>(m_nMaster)]->CalendarUs(timeUs);
}

// Compares the pictures written with what the range, less its skipped jumps, holds at
// RealFrameRate, allowing one second's worth: 60 s at 25 fps expects 1500, so 1474 written is
// short and 1475 is not.
bool CSrcData::ShortOfRange() const
{
    const double rate = RealFrameRate();
    const std::int64_t heldUs = m_llRangeEndUs - m_llRangeStartUs - m_llSkippedUs;
    const double expected = rate * static_cast<double>(heldUs) / 1000000.0;
    return m_nWritten + rate < expected;
}

std::vector<int> CSrcData::MissingSources() const
{
    std::vector<int> missing;
    for (int i = 0; i < m_nCount; ++i) {
        if (m_missing[static_cast<std::size_t>(i)]) {
            missing.push_back(i);
        }
    }
    return missing;
}

// A source is reported when it ran out of file rather than reaching its end time, more than
// kReportedShortUs before the asked end: with 60 s asked, one ending at 58.5 s is reported and one
// at 59.5 s is not.
std::vector<int> CSrcData::ShortSources() const
{
    std::vector<int> early;
    for (int i = 0; i < m_nCount; ++i) {
        const CSrcFile *source = m_sources[static_cast<std::size_t>(i)].get();
        if (source != nullptr && source->IsEnded() && !source->ReachedEndTime() &&
            source->GetTime() + kReportedShortUs < m_llAskedEndUs) {
            early.push_back(i);
        }
    }
    return early;
}
