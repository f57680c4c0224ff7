/*
 * Loads a plug-in library by path and binds its entry points into function pointers; each wrapper
 * below calls the bound function or answers with a fixed code when it is null. Load first unloads
 * any earlier library, so one object holds at most one library. A library lacking any required
 * name is freed again with every pointer cleared. Unload clears every pointer after freeing the
 * module, so calls made after it get the fixed answer instead of running freed code. Initialize
 * and UnInitialize answer 0 when the plug-in has no such entry.
 */
#include "CQuillonEntity.h"

#include "CLogWriter.h"
#include "text_fields.h"

#include <cerrno>
#include <cstring>

namespace {

// Binds one entry point; false when the library does not export the name.
template <class Fn>
bool bindEntry(HMODULE module, const char *name, Fn &out)
{
    // The pointer is stored even when null, so a missing name leaves its slot cleared.
    FARPROC address = GetProcAddress(module, name);
    out = reinterpret_cast<Fn>(address);
    return address != nullptr;
}

} // namespace

CQuillonEntity::~CQuillonEntity()
{
    Unload();
}

int CQuillonEntity::Load(const char *path)
{
    Unload();
    // A null path, or one copyFixed refuses, is logged with ENAMETOOLONG, and nothing is loaded.
    if (path == nullptr || !tsr::copyFixed(m_szPath, path)) {
        GetLogWriter()->WriteLog(2, "%s Load Fail lError:%d", path ? path : "(null)", ENAMETOOLONG);
        return 1;
    }
    // errno is cleared first, so a nonzero value logged after a failure comes from this load
    // attempt.
    errno = 0;
    m_hModule = LoadLibraryA(m_szPath);
    if (m_hModule == nullptr) {
        const int error = errno;
        GetLogWriter()->WriteLog(2, "%s Load Fail lError:%d", m_szPath, error);
        GetLogWriter()->WriteLog(2, "%s: %s", m_szPath, GetLastLoadError());
        return 1;
    }

    // Bound in the plug-in interface's order; the first missing name refuses the library.
    const char *missing = nullptr;
    // Every name is still bound after a miss, but only the first missing one is remembered for the
    // log.
    auto need = [&](const char *name, auto &slot) {
        if (!bindEntry(m_hModule, name, slot) && missing == nullptr) {
            missing = name;
        }
    };
    need("QUILLON_Initialize", m_pfnInitialize);
    // A plug-in with nothing to release may leave this one out.
    bindEntry(m_hModule, "QUILLON_UnInitialize", m_pfnUnInitialize);
    need("QUILLON_CheckFileName", m_pfnCheckFileName);
    need("QUILLON_CheckFolder", m_pfnCheckFolder);
    need("QUILLON_SearchDay", m_pfnSearchDay);
    need("QUILLON_SearchFile", m_pfnSearchFile);
    need("QUILLON_SearchEvent", m_pfnSearchEvent);
    need("QUILLON_FEOpenFile", m_pfnFEOpenFile);
    need("QUILLON_FECloseFile", m_pfnFECloseFile);
    need("QUILLON_FEGetWaveFormat", m_pfnFEGetWaveFormat);
    need("QUILLON_FEGetFileInfo", m_pfnFEGetFileInfo);
    need("QUILLON_FEGetIOName", m_pfnFEGetIOName);
    need("QUILLON_FEGetTerminalInfo", m_pfnFEGetTerminalInfo);
    need("QUILLON_FESeekBegin", m_pfnFESeekBegin);
    need("QUILLON_FEReadFrame", m_pfnFEReadFrame);
    need("QUILLON_FESeekIFrame", m_pfnFESeekIFrame);
    need("QUILLON_FEBackwardIFrame", m_pfnFEBackwardIFrame);
    need("QUILLON_FEForwardIFrame", m_pfnFEForwardIFrame);
    need("QUILLON_CheckWaterMark", m_pfnCheckWaterMark);
    if (missing != nullptr) {
        GetLogWriter()->WriteLog(2, "%s lacks %s, not loaded", m_szPath, missing);
        // Unload frees the library and clears the pointers already bound, so a refused plug-in
        // leaves this object as if no load had been tried.
        Unload();
        return 1;
    }
    return 0;
}

int CQuillonEntity::Unload()
{
    if (m_hModule != nullptr) {
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
    m_pfnInitialize = nullptr;
    m_pfnUnInitialize = nullptr;
    m_pfnCheckFileName = nullptr;
    m_pfnCheckFolder = nullptr;
    m_pfnSearchDay = nullptr;
    m_pfnSearchFile = nullptr;
    m_pfnSearchEvent = nullptr;
    m_pfnFEOpenFile = nullptr;
    m_pfnFECloseFile = nullptr;
    m_pfnFEGetWaveFormat = nullptr;
    m_pfnFEGetFileInfo = nullptr;
    m_pfnFEGetIOName = nullptr;
    m_pfnFEGetTerminalInfo = nullptr;
    m_pfnFESeekBegin = nullptr;
    m_pfnFEReadFrame = nullptr;
    m_pfnFESeekIFrame = nullptr;
    m_pfnFEBackwardIFrame = nullptr;
    m_pfnFEForwardIFrame = nullptr;
    m_pfnCheckWaterMark = nullptr;
    return 0;
}

int CQuillonEntity::Initialize()
{
    if (m_pfnInitialize != nullptr) {
        // The plug-in's own answer is dropped: Initialize answers 0 with or without the entry.
        m_pfnInitialize();
    }
    return 0;
}

int CQuillonEntity::UnInitialize()
{
    // Without this optional entry the answer is 0, not the 1 the other wrappers give for a missing
    // function.
    return m_pfnUnInitialize != nullptr ? m_pfnUnInitialize() : 0;
}

int CQuillonEntity::CheckFileName(const char *fileName)
{
    // Each wrapper from here on answers 1 when its pointer is null, which after a failed Load or
    // an Unload is the case for all of them.
    return m_pfnCheckFileName ? m_pfnCheckFileName(fileName) : 1;
}

int CQuillonEntity::CheckFolder(const char *folder, const char *password, int passwordLength,
                                int checkPassword, QUILLON_TERMINALINFO *terminal,
                                QUILLON_IONAME *ioNames)
{
    return m_pfnCheckFolder ? m_pfnCheckFolder(folder, password, passwordLength, checkPassword,
                                               terminal, ioNames)
                            : 1;
}

int CQuillonEntity::SearchDay(const char *folder, void *user, QUILLON_SearchDayCallBack fn)
{
    return m_pfnSearchDay ? m_pfnSearchDay(folder, user, fn) : 1;
}

int CQuillonEntity::SearchFile(const char *folder, void *user, QUILLON_SearchFileCallBack fn)
{
    return m_pfnSearchFile ? m_pfnSearchFile(folder, user, fn) : 1;
}

int CQuillonEntity::SearchEvent(const char *folder, void *user, QUILLON_SearchEventCallBack fn)
{
    return m_pfnSearchEvent ? m_pfnSearchEvent(folder, user, fn) : 1;
}

int CQuillonEntity::FEOpenFile(const char *fileName, int channel, const char *password,
                               int passwordLength, int checkPassword, void **handle)
{
    // Only the plug-in writes *handle; with no entry the answer is 1 and *handle is left as the
    // caller set it.
    return m_pfnFEOpenFile ? m_pfnFEOpenFile(fileName, channel, password, passwordLength,
                                             checkPassword, handle)
                           : 1;
}

int CQuillonEntity::FECloseFile(void *handle)
{
    // CQuillon::Close calls this with whatever handle it holds. A missing entry answers 1, but the
    // caller clears its handle anyway.
    return m_pfnFECloseFile ? m_pfnFECloseFile(handle) : 1;
}

int CQuillonEntity::FEGetWaveFormat(void *handle, WAVEFORMATEX *format, int *frameBytes,
                                    int *audioType, int *audioSubType)
{
    return m_pfnFEGetWaveFormat
                   ? m_pfnFEGetWaveFormat(handle, format, frameBytes, audioType, audioSubType)
                   : 1;
}

int CQuillonEntity::FEGetFileInfo(void *handle, QUILLON_FILEINFO *info)
{
    return m_pfnFEGetFileInfo ? m_pfnFEGetFileInfo(handle, info) : 1;
}

int CQuillonEntity::FEGetIOName(void *handle, QUILLON_IONAME *names)
{
    return m_pfnFEGetIOName ? m_pfnFEGetIOName(handle, names) : 1;
}

int CQuillonEntity::FEGetTerminalInfo(void *handle, QUILLON_TERMINALINFO *info)
{
    return m_pfnFEGetTerminalInfo ? m_pfnFEGetTerminalInfo(handle, info) : 1;
}

int CQuillonEntity::FESeekBegin(void *handle)
{
    return m_pfnFESeekBegin ? m_pfnFESeekBegin(handle) : 1;
}

int CQuillonEntity::FEReadFrame(void *handle, QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    // The plug-in fills frame and side. CQuillon zeroes their lengths before the call, so with no
    // entry they stay empty.
    return m_pfnFEReadFrame ? m_pfnFEReadFrame(handle, frame, side) : 1;
}

int CQuillonEntity::FESeekIFrame(void *handle, std::uint32_t tsLow, std::uint32_t tsHigh)
{
    return m_pfnFESeekIFrame ? m_pfnFESeekIFrame(handle, tsLow, tsHigh) : 1;
}

int CQuillonEntity::FEBackwardIFrame(void *handle, QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    return m_pfnFEBackwardIFrame ? m_pfnFEBackwardIFrame(handle, frame, side) : 1;
}

int CQuillonEntity::FEForwardIFrame(void *handle, QUILLON_FRAME *frame, QUILLON_FRAME *side)
{
    return m_pfnFEForwardIFrame ? m_pfnFEForwardIFrame(handle, frame, side) : 1;
}

int CQuillonEntity::CheckWaterMark(const BYTE *data, int length)
{
    // CQuillon::CheckWatermark takes 0 from here as a good watermark, so a missing entry counts as
    // a bad one.
    return m_pfnCheckWaterMark ? m_pfnCheckWaterMark(data, length) : 1;
}
