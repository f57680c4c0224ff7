#pragma once

#include "quillon.h"
#include "winport.h"

// One loaded reader plug-in library with its nineteen entry points. The forwarders pass the
// caller's arguments unchanged; an unbound entry point (after Unload) answers 1.
class CQuillonEntity {
public:
    CQuillonEntity() = default;
    // Unloads the library when it is still loaded.
    virtual ~CQuillonEntity();

    CQuillonEntity(const CQuillonEntity &) = delete;
    CQuillonEntity &operator=(const CQuillonEntity &) = delete;

    // Loads the library and binds its entry points: 0 loaded, 1 not (logged). A library without
    // one of the entry points is refused and unloaded; only QUILLON_UnInitialize may be missing.
    int Load(const char *path);
    // Frees the library and clears the entry points; 0.
    int Unload();

    // Ignores the plug-in's answer; 0.
    int Initialize();
    // Calls the plug-in only when the entry point is bound.
    int UnInitialize();
    int CheckFileName(const char *fileName);
    int CheckFolder(const char *folder, const char *password, int passwordLength, int checkPassword,
                    QUILLON_TERMINALINFO *terminal, QUILLON_IONAME *ioNames);
    int SearchDay(const char *folder, void *user, QUILLON_SearchDayCallBack fn);
    int SearchFile(const char *folder, void *user, QUILLON_SearchFileCallBack fn);
    int SearchEvent(const char *folder, void *user, QUILLON_SearchEventCallBack fn);
    int FEOpenFile(const char *fileName, int channel, const char *password, int passwordLength,
                   int checkPassword, void **handle);
    int FECloseFile(void *handle);
    int FEGetWaveFormat(void *handle, WAVEFORMATEX *format, int *frameBytes, int *audioType,
                        int *audioSubType);
    int FEGetFileInfo(void *handle, QUILLON_FILEINFO *info);
    int FEGetIOName(void *handle, QUILLON_IONAME *names);
    int FEGetTerminalInfo(void *handle, QUILLON_TERMINALINFO *info);
    int FESeekBegin(void *handle);
    int FEReadFrame(void *handle, QUILLON_FRAME *frame, QUILLON_FRAME *side);
    int FESeekIFrame(void *handle, std::uint32_t tsLow, std::uint32_t tsHigh);
    int FEBackwardIFrame(void *handle, QUILLON_FRAME *frame, QUILLON_FRAME *side);
    int FEForwardIFrame(void *handle, QUILLON_FRAME *frame, QUILLON_FRAME *side);
    int CheckWaterMark(const BYTE *data, int length);

    HMODULE GetModule() const { return m_hModule; }

    const char *GetPath() const { return m_szPath; }

private:
    // Immutable between Load and Unload; in the binding order.
    QUILLON_PFN_Initialize m_pfnInitialize = nullptr;
    QUILLON_PFN_UnInitialize m_pfnUnInitialize = nullptr;
    QUILLON_PFN_CheckFileName m_pfnCheckFileName = nullptr;
    QUILLON_PFN_CheckFolder m_pfnCheckFolder = nullptr;
    QUILLON_PFN_SearchDay m_pfnSearchDay = nullptr;
    QUILLON_PFN_SearchFile m_pfnSearchFile = nullptr;
    QUILLON_PFN_SearchEvent m_pfnSearchEvent = nullptr;
    QUILLON_PFN_FEOpenFile m_pfnFEOpenFile = nullptr;
    QUILLON_PFN_FECloseFile m_pfnFECloseFile = nullptr;
    QUILLON_PFN_FEGetWaveFormat m_pfnFEGetWaveFormat = nullptr;
    QUILLON_PFN_FEGetFileInfo m_pfnFEGetFileInfo = nullptr;
    QUILLON_PFN_FEGetIOName m_pfnFEGetIOName = nullptr;
    QUILLON_PFN_FEGetTerminalInfo m_pfnFEGetTerminalInfo = nullptr;
    QUILLON_PFN_FESeekBegin m_pfnFESeekBegin = nullptr;
    QUILLON_PFN_FEReadFrame m_pfnFEReadFrame = nullptr;
    QUILLON_PFN_FESeekIFrame m_pfnFESeekIFrame = nullptr;
    QUILLON_PFN_FEBackwardIFrame m_pfnFEBackwardIFrame = nullptr;
    QUILLON_PFN_FEForwardIFrame m_pfnFEForwardIFrame = nullptr;
    QUILLON_PFN_CheckWaterMark m_pfnCheckWaterMark = nullptr;
    HMODULE m_hModule = nullptr;
    char m_szPath[MAX_PATH] = {};
};
