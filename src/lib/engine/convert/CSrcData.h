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
}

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

    CSrcData() = default;
    virtual ~CSrcData();

    CSrcData(const CSrcData &) = delete;
    CSrcData &operator=(const CSrcData &) = delete;

    // Opens count sources (1 to 10) with the named plug-in. widths and heights (count entries,
    // may be null) receive each source's picture size (0 in copy mode). The source at
    // audioSource hands its audio and side-data frames to frameCallBack. 0, the first failing
    // open's code (2 = password), or 1 when the sources do not fit together or the encoder
    // cannot start.
    int Open(const char *pluginName, const char (*names)[MAX_PATH], const int *channels, int count,
             int encode, int audioSource, CORVANE_GPSDataFrameCallBack frameCallBack,
             void *frameUser, const char *passwords, int passwordCount, int *widths, int *heights);
    // Positions the master at start ms (from the set's begin) with end ms as its end, and every
    // other source at the master's time.
    void Seek(int startMs, int endMs);
    // One conversion step; *positionMs receives the master's position from the set's begin.
    // 1 while the master has frames, 0 once it has ended, -1 when the picture could not be
    // encoded or the file could not be written (the job must end).
    int Step(int *positionMs);
    // The master's wave format (the plug-in's answer).
    int GetWaveFormat(WAVEFORMATEX *format, int *frameBytes, int *audioType, int *audioSubType);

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
    // The rate the written pictures stand for: in encode mode one picture per frame interval,
    // in copy mode the master's pictures over the time they span (the nominal rate when that
    // is not plausible).
    double RealFrameRate() const;

    // The mosaic as last composed (I420, W x H).
    const std::vector<BYTE> &Mosaic() const { return m_mosaic; }

private:
    int StepCopy();
    int StepEncode(bool freshPicture);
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
    // Copy mode: the span of the written video, for the declared frame rate.
    int m_nCopiedVideo = 0;
    std::int64_t m_llFirstVideoUs = 0;
    std::int64_t m_llLastVideoUs = 0;
};
