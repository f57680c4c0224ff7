// Reader of one ".hdt" recording. Frame times are microseconds since midnight of the recording
// day; every video frame brings the side data of its first GPS text in the second record. The
// recording lasts from its first key picture to the end of its last picture, and every frame is
// handed out on its stream's steady line of time within that span.
#pragma once

#include "CRecFile.h"
#include "HdtFile.h"
#include "ferro_records.h"
#include "recording_times.h"
#include "side_data.h"

#include <array>
#include <cstdint>
#include <memory>

class CFileFerro : public CRecFile {
public:
    CFileFerro();
    ~CFileFerro() override;

    // The password arguments are not used: the recorders do not encipher.
    int Open(const char *path, int channel, const char *password, int passwordLength,
             int checkPassword) override;
    int Close() override;
    int SeekBegin() override;
    int ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    // Positions at the index entry of the second (time - begin) / 1,000,000; answers 0 also
    // when the index has no such second (the position then stays).
    int SeekIFrame(std::uint32_t timeLow, std::uint32_t timeHigh, int reserved = 0) override;
    int BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;
    // The format cannot step back: 1.
    int ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side) override;

private:
    int readFrameLocked(QUILLON_FRAME *frame, QUILLON_FRAME *side);
    // After a seek the next frames start their lines afresh.
    void restartLines();
    // The calendar start of pictures that begin at firstUs past midnight, by the name's day.
    static SYSTEMTIME startOfPictures(const char *path, std::int64_t firstUs);

    // Guarded by m_lock:
    std::unique_ptr<tsr::ferro::HdtFile> m_pFile;
    std::array<std::uint8_t, tsr::ferro::kMaxTextRecords * tsr::ferro::kTextRecordBytes> m_texts{};
    tsr::SideDataBuilder m_sideData;
    tsr::TimeLine m_pictures;
    tsr::TimeLine m_sound;
};
