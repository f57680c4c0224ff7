#pragma once

#include "quillon.h"
#include "winport.h"

#include <cstdint>

class CQuillonEntity;

// One recording opened by a plug-in: forwards the per-file calls to the plug-in with the file
// handle first. Calls on one object come from its channel (see the channel player for which
// threads); the plug-in serialises its own handle.
class CQuillon {
public:
    // The entity must outlive this object (the plug-ins are unloaded only at engine shut-down,
    // after every file was closed).
    CQuillon(CQuillonEntity *entity, void *handle);
    // Closes the file when the owner has not.
    virtual ~CQuillon();

    CQuillon(const CQuillon &) = delete;
    CQuillon &operator=(const CQuillon &) = delete;

    // Closes the file and clears the handle; the plug-in's code.
    int Close();
    int GetWaveFormat(WAVEFORMATEX *format, int *frameBytes, int *audioType, int *audioSubType);
    int GetFileInfo(QUILLON_FILEINFO *info);
    // The file information's first time stamp (microseconds) and duration (ms).
    std::int64_t GetBeginTime();
    std::int32_t GetDuration();
    int GetIOName(QUILLON_IONAME *names);
    int GetTerminalInfo(QUILLON_TERMINALINFO *info);
    int SeekBegin();
    // The data length of both records is set to 0 first, so a failed read leaves them empty.
    int ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side);
    int SeekIFrame(std::uint32_t tsLow, std::uint32_t tsHigh);
    int BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side);
    int ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side);
    // The recording's watermark byte (signed), read from a fresh terminal block whatever the
    // plug-in answered.
    int HasWatermark();
    // 1 when the plug-in finds the frame's watermark good, else 0.
    int CheckWatermark(const BYTE *data, int length);

    void *GetHandle() const { return m_hFile; }

    CQuillonEntity *GetEntity() const { return m_pEntity; }

private:
    void *m_hFile;
    CQuillonEntity *m_pEntity;
};
