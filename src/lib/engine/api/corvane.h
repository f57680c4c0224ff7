// The playback engine libcorvane: plain C functions with the prefix CORVANE_, the handles they
// give out and the callbacks they call. Every function answers 0 for success and 1 for failure
// or a null handle; codes of a reader plug-in pass through unchanged (2 = password missing or
// wrong, 3 = folder of the sibling player). Texts are narrow (UTF-8), paths at most 259
// characters. Time stamps are 64-bit microseconds handed on as low and high halves; positions
// and durations are milliseconds.
#pragma once

#include "quillon.h"
#include "winport.h"

#include <cstdint>

#ifndef CORVANE_API
#define CORVANE_API __attribute__((visibility("default")))
#endif

// The caller's buffer for the file name of the plug-in library that recognised a folder or a
// file (for example "libquillon_ombra.so"), zero-terminated. The searches and opens take it back
// and select the plug-in by an exact, case-sensitive match.
#define CORVANE_PLUGINNAME_BYTES 48
typedef char CORVANE_PLUGINNAME[CORVANE_PLUGINNAME_BYTES];

// Opaque handles: made only by the open functions, given out only on success, freed only by the
// close functions.
class CMulPlay;
class CAVConvert;
class CGPSDataSeparation;

// Callbacks receive the user value registered with them as their last argument.
//
// After each picture drawn by the display library's DirectDraw or GDI path, on the decoding
// thread: dc holds the finished picture (pictureWidth x pictureHeight) and may be drawn on during
// the call; the time stamp is the frame's (0 and 0 for a redraw of a kept picture); clientWidth
// and clientHeight are the size it is shown at. Handed to the display library unchanged.
typedef void(STDCALL *CORVANE_DisplayCallBack)(int channel, HDC dc, int pictureWidth,
                                               int pictureHeight, std::uint32_t tsLow,
                                               std::uint32_t tsHigh, int clientWidth,
                                               int clientHeight, int mirrorMode, void *user);
//
// Side data of a playback channel, newer than the last delivered; data valid only during the
// call. The result is ignored.
typedef int(STDCALL *CORVANE_BFrameCallBack)(int channel, const QUILLON_SIDEDATA *data, int length,
                                             std::uint32_t tsLow, std::uint32_t tsHigh, void *user);
// Once on the clock thread at the end of the set; reason is always 0. The result is ignored.
typedef int(STDCALL *CORVANE_EndCallBack)(int reason, void *user);
// Accepted and never called.
typedef void(STDCALL *CORVANE_DecCallBack)(void);
// Progress of a conversion, on its thread. The result is ignored.
typedef int(STDCALL *CORVANE_ConvertCallBack)(int type, int value, void *user);
// The search callbacks go to the plug-in unchanged.
typedef QUILLON_SearchDayCallBack CORVANE_SearchDayCallBack;
typedef QUILLON_SearchFileCallBack CORVANE_SearchFileCallBack;
typedef QUILLON_SearchEventCallBack CORVANE_SearchEventCallBack;

extern "C" {

// Loads and initialises every reader plug-in found in plugin/quillon_*/libquillon_*.so beside
// this library. Called once at program start; always 0.
CORVANE_API int STDCALL CORVANE_Initialize(void);
// Uninitialises and unloads every plug-in; 0.
CORVANE_API int STDCALL CORVANE_UnInitialize(void);

// The first plug-in (in the byte order of the library names) that knows the file's name puts
// its name into pluginName (a CORVANE_PLUGINNAME) and 0 is answered; none: 1.
CORVANE_API int STDCALL CORVANE_CheckFileName(const char *fileName, char *pluginName);
// The first plug-in answering 0 or 3 for the folder wins: its name goes into pluginName and its
// answer is returned; none: 1. Terminal block and input names are filled by the winner.
CORVANE_API int STDCALL CORVANE_CheckFolder(const char *folder, const char *password,
                                            int passwordLength, int checkPassword, char *pluginName,
                                            QUILLON_TERMINALINFO *terminal,
                                            QUILLON_IONAME *ioNames);

// The named plug-in's search, with the callback called on this thread; an unknown name: 1.
CORVANE_API int STDCALL CORVANE_SearchDay(const char *folder, const char *pluginName, void *user,
                                          CORVANE_SearchDayCallBack callback);
CORVANE_API int STDCALL CORVANE_SearchFile(const char *folder, const char *pluginName, void *user,
                                           CORVANE_SearchFileCallBack callback);
CORVANE_API int STDCALL CORVANE_SearchEvent(const char *folder, const char *pluginName, void *user,
                                            CORVANE_SearchEventCallBack callback);

} // extern "C"
