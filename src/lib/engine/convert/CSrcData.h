#pragma once

#include "CSrcFile.h"
#include "CXvidEncore.h"
#include "corvane.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tsr {
class AviWriter;
class ConvertSound;
} // namespace tsr

// The sources of one conversion: up to ten recording files of one group. The source with the
// earliest begin (or, when it is slower, the first of the fastest) is the time master whose
// clock drives the job; the others are read in step with it. Each step either copies the
// master's frames into the AVI file (copy mode) or places every source's latest picture in a
// mosaic grid, encodes it as MPEG-4 and writes it as often as the elapsed time asks (encode
// mode). Open and Seek run on the caller's thread before the job's thread starts, Step on that
// thread, Close after it stopped; no locks.
class CSrcData {
public:
    static constexpr int kMaxSources = 10;
    // The longest pause between two master pictures that is filled with copies of the picture
    // when the caller gives none (microseconds).
    static constexpr int kDefaultMaxGapUs = 300000;

    CSrcData();
    virtual ~CSrcData();

    CSrcData(const CSrcData &) = delete;
    CSrcData &operator=(const CSrcData &) = delete;

    // Opens count sources (1 to 10) with the named plug-in. widths and heights (count entries,
    // may be null) receive each source's picture size (0 in copy mode and for a source left
    // out). The source at audioSource hands its audio and side-data frames to frameCallBack.
    // When several are mosaicked, a source that does not open (other than for its password) or
    // gives no picture is left out and its cell stays empty, so that one damaged file does not
    // cost the others; see MissingSources. 0, the failing open's code (2 = password; 1 also when
    // no source opens), or 1 when the sources do not fit together or the encoder cannot start.
    int Open(const char *pluginName, const char (*names)[MAX_PATH], const int *channels, int count,
             int encode, int audioSource, CORVANE_GPSDataFrameCallBack frameCallBack,
             void *frameUser, const char *passwords, int passwordCount, int *widths, int *heights);
    // Positions the master at start ms (from the set's begin) with end ms as the end of every
    // source (none when end ms reaches the set's length), and every other source at the
    // master's time.
    void Seek(int startMs, int endMs);
    // One conversion step; *positionMs receives the master's position from the set's begin.
    // 1 while a source has frames before the end, 0 once all have ended, -1 when the picture
    // could not be encoded or the file could not be written (the job must end). When the
    // master's file gives out before the end, the next source that still has frames takes over
    // its clock, so the set lasts as long as its longest source.
    int Step(int *positionMs);
    // The master's wave format (the plug-in's answer).
    int GetWaveFormat(WAVEFORMATEX *format, int *frameBytes, int *audioType, int *audioSubType);

    // The file gets a sound stream: the sound source (audioSource of Open) opened. Its decoded
    // sound's channels, rate and the wave output's buffer size (of its wave format) go into
    // the out values (any may be null).
    bool HasSound(int *channels = nullptr, int *sampleRate = nullptr,
                  int *frameBytes = nullptr) const;
    // Bytes of decoded sound written since the seek.
    std::uint64_t SoundBytes() const;

    // The writer the steps write to; the caller keeps it.
    void SetWriter(tsr::AviWriter *writer) { m_pWriter = writer; }

    // The longest pause (microseconds) filled with copies of the mosaic; 0 or less: the default.
    void SetMaxGap(int maxGapUs) { m_nMaxGapUs = maxGapUs > 0 ? maxGapUs : kDefaultMaxGapUs; }

    void Close();

    int GetSourceCount() const { return m_nCount; }

    int GetMasterIndex() const { return m_nMaster; }

    std::int64_t GetBeginTime() const { return m_llBeginTime; }

    double GetHighestFrameRate() const { return m_dHighestRate; }

    int GetOutputWidth() const { return m_nWidth; }

    int GetOutputHeight() const { return m_nHeight; }

    int GetRows() const { return m_nRows; }

    int GetColumns() const { return m_nColumns; }

    int GetFrameInterval() const { return m_nFrameInterval; }

    CSrcFile *GetSource(int index) const;
    // The set's length in ms from its begin: the end of the source that ends last.
    std::int64_t GetLengthMs() const;
    // The rate the written pictures stand for, so that the file lasts as long as the recording
    // they show: the pictures written over the time stamps they cover, leaving out the jumps of
    // the recording's clock (the nominal rate before two pictures were written).
    double RealFrameRate() const;

    // Video pictures written since the seek.
    int WrittenPictures() const { return m_nWritten; }

    // The recording's time of the first picture written since the seek (the key picture at or
    // before the range's start); 0 before one was written.
    std::int64_t FirstWrittenPictureUs() const { return FirstPictureUs(); }

    // A time of the set's clock as a calendar time (the time master's CSrcFile::CalendarUs).
    std::int64_t CalendarUs(std::int64_t timeUs) const;

    // The file holds fewer pictures than the range asked for by more than a second's worth at
    // RealFrameRate (the clock's jumps not counted): the sources ended early, or their headers
    // claim more than their pictures hold.
    bool ShortOfRange() const;
    // The sources, by index, that were left out at open.
    std::vector<int> MissingSources() const;
    // The sources, by index, whose file gave out more than a second before the range's end as
    // asked.
    std::vector<int> ShortSources() const;

    // The mosaic as last composed (I420, W x H).
    const std::vector<BYTE> &Mosaic() const { return m_mosaic; }

private:
    int StepCopy();
    // Writes the sound frames source copied during its read, in reading order.
    int WriteSound(const CSrcFile *source);

    // The file's first picture's time on the recording's clock (0 before it or when unknown).
    std::int64_t FirstPictureUs() const { return m_nWritten > 0 ? m_llFirstPictureUs : 0; }

    int StepEncode(bool freshPicture);
    // The master's file gave out before the end: the first source that still reads takes over.
    bool HandOverMaster();
    // Counts count pictures written at the recording's time stampUs, for the frame rate.
    void CountWritten(std::int64_t stampUs, int count, std::int64_t jumpUs);
    void ComposeMosaic();
    int WriteMosaic(int count);
    int PositionMs() const;

    std::array<std::unique_ptr<CSrcFile>, kMaxSources> m_sources;
    int m_nMaster = -1;
    int m_nCount = 0;
    std::int64_t m_llBeginTime = 0;
    double m_dHighestRate = 0.0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nRows = 1;
    int m_nColumns = 1;
    // The size of one cell: the first source's picture, rounded up to even sizes for 4:2:0.
    int m_nCellWidth = 0;
    int m_nCellHeight = 0;
    std::vector<BYTE> m_mosaic;
    std::vector<BYTE> m_output;
    std::unique_ptr<CXvidEncore> m_pEncoder;
    int m_bEncode = 0;
    std::int64_t m_llLastEncodeTime = 0;
    std::int64_t m_llCarriedMs = 0;
    int m_nFrameInterval = 40;
    int m_nMaxGapUs = kDefaultMaxGapUs;
    tsr::AviWriter *m_pWriter = nullptr;
    // The pictures written since the seek, and the time they cover: m_nCoveredPictures were
    // written over m_llCoveredUs of the recording; m_llSkippedUs are the clock's jumps between
    // pictures, which no picture stands for.
    int m_nWritten = 0;
    int m_nCoveredPictures = 0;
    std::int64_t m_llCoveredUs = 0;
    std::int64_t m_llSkippedUs = 0;
    std::int64_t m_llLastWrittenUs = 0;
    std::int64_t m_llFirstPictureUs = 0;
    // The source whose sound goes into the file (-1: none), and its sound since the seek.
    int m_nAudioSource = -1;
    std::unique_ptr<tsr::ConvertSound> m_pSound;
    // The range of the last seek, in microseconds on the set's clock: its end as asked, and
    // as far as the sources' own lengths reach.
    std::int64_t m_llRangeStartUs = 0;
    std::int64_t m_llRangeEndUs = 0;
    std::int64_t m_llAskedEndUs = 0;
    // The sources left out at open.
    std::array<bool, kMaxSources> m_missing{};
};
