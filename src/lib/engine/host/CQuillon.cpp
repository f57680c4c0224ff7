/*
 * Wraps one plug-in file handle: every call hands m_hFile to the entity's matching function. Close
 * clears the handle, so the destructor closes only a file still open. The begin-time, duration and
 * watermark getters read into a zeroed block and ignore the plug-in's answer, so a failed call
 * that writes nothing gives 0.
 */
#include "CQuillon.h"

#include "CQuillonEntity.h"

#include <cstring>

CQuillon::CQuillon(CQuillonEntity *entity, void *handle)
    : m_hFile(handle)
    , m_pEntity(entity)
{}

CQuillon::~CQuillon()
{
    if (m_hFile != nullptr) {
        Close();
    }
}

int CQuillon::Close()
{
    // The handle is cleared whatever the plug-in answers, so a failed close is never tried again
    // by the destructor.
    const int code = m_pEntity->FECloseFile(m_hFile);
    m_hFile = nullptr;
    return code;
}

int CQuillon::GetWaveFormat(WAVEFORMATEX *format, int *frameBytes, int *audioType,
                            int *audioSubType)
{
    return m_pEntity->FEGetWaveFormat(m_hFile, format, frameBytes, audioType, audioSubType);
}

int CQuillon::GetFileInfo(QUILLON_FILEINFO *info)
{
    return m_pEntity->FEGetFileInfo(m_hFile, info);
}

std::int64_t CQuillon::GetBeginTime()
{
    QUILLON_FILEINFO info{};
    m_pEntity->FEGetFileInfo(m_hFile, &info);
    return info.llBegin;
}

std::int32_t CQuillon::GetDuration()
{
    QUILLON_FILEINFO info{};
    m_pEntity->FEGetFileInfo(m_hFile, &info);
    return info.nDuration;
}

int CQuillon::GetIOName(QUILLON_IONAME *names)
{
    return m_pEntity->FEGetIOName(m_hFile, names);
}

int CQuillon::GetTerminalInfo(QUILLON_TERMINALINFO *info)
{
    return m_pEntity->FEGetTerminalInfo(m_hFile, info);
}

int CQuillon::SeekBegin()
{
    return m_pEntity->FESeekBegin(m_hFile);
}

int CQuillon::ReadFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    frame->nLength = 0;
    side->nLength = 0;
    return m_pEntity->FEReadFrame(m_hFile, frame, side);
}

int CQuillon::SeekIFrame(std::uint32_t tsLow, std::uint32_t tsHigh)
{
    return m_pEntity->FESeekIFrame(m_hFile, tsLow, tsHigh);
}

int CQuillon::BackwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    frame->nLength = 0;
    side->nLength = 0;
    return m_pEntity->FEBackwardIFrame(m_hFile, frame, side);
}

int CQuillon::ForwardIFrame(QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    frame->nLength = 0;
    side->nLength = 0;
    return m_pEntity->FEForwardIFrame(m_hFile, frame, side);
}

int CQuillon::HasWatermark()
{
    QUILLON_TERMINALINFO info{};
    m_pEntity->FEGetTerminalInfo(m_hFile, &info);
    // The byte is read as signed, so a stored 0xFF gives -1 rather than 255.
    return static_cast<signed char>(info.bWatermark);
}

int CQuillon::CheckWatermark(const BYTE *data, int length)
{
    // The plug-in answers 0 for a good watermark. The entity answers 1 when the plug-in lacks the
    // entry, which gives 0 here.
    return m_pEntity->CheckWaterMark(data, length) == 0 ? 1 : 0;
}
