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

// ---- Playback handles -------------------------------------------------------------------------
// Every function that takes a handle answers 1 for a null handle or one already closed, and
// leaves its outputs alone (CORVANE_IsPause and CORVANE_SetDecCallBack answer 0). A channel is
// a slot 0..9 of the handle; a bad channel (outside 0..9 or an empty slot) gives 1. Functions
// may be called from any thread; callbacks must not call into the handle that calls them.

// Opens one channel per file in slots 0..count-1 (names: 260-byte texts; windows: the panes).
// The password list, its length and the check flag go to the plug-in unchanged. 0 and the
// handle when at least one file opened: a file that cannot be opened (gone, not readable,
// refused by its reader) leaves its slot empty, and the others play. 1 for count <= 0 or above
// 10; 2 (password missing or wrong) or 4 (the reader's key is missing: QUILLON_NO_KEY) when any
// file answers so; else, when no file opened, the first failing file's code. Without a handle
// everything is closed.
CORVANE_API int STDCALL CORVANE_OpenFile(const char *pluginName, const char names[][MAX_PATH],
                                         const int channels[], const HWND windows[], int count,
                                         const char *password, int passwordLength,
                                         int checkPassword, CMulPlay **handle);
// The same with three ';'-separated lists (file names; decimal channel numbers; decimal window
// ids) of at most 16 items and no password. Lists shorter than count: 1.
CORVANE_API int STDCALL CORVANE_OpenFileEx(const char *pluginName, const char *nameList,
                                           const char *channelList, const char *windowList,
                                           int count, CMulPlay **handle);
// Stops and closes every channel and frees the handle.
CORVANE_API int STDCALL CORVANE_CloseFile(CMulPlay *handle);
// The message posted to window (wParam = channel, lParam 0) when a channel's display is set up
// for a picture size; a null window posts nothing.
CORVANE_API int STDCALL CORVANE_SetMsgInitDraw(CMulPlay *handle, HWND window, UINT message);
// The channel's picture size: 0 x 0 before its first picture.
CORVANE_API int STDCALL CORVANE_GetVideoSize(CMulPlay *handle, int channel, int *width,
                                             int *height);
// Channel 0's file information with the set's begin, end and duration (ms).
CORVANE_API int STDCALL CORVANE_GetFileInfo(CMulPlay *handle, QUILLON_FILEINFO *info);
// The same as text: "YYYYMMDDhhmmss,duration,channel,alarm,begin,end" (at most 128 bytes with
// the terminator).
CORVANE_API int STDCALL CORVANE_GetFileInfoEx(CMulPlay *handle, char *text);
// The terminal block and input names of the first channel that opened: the plug-in's answers.
CORVANE_API int STDCALL CORVANE_GetTerminalInfo(CMulPlay *handle, QUILLON_TERMINALINFO *info);
CORVANE_API int STDCALL CORVANE_GetIOName(CMulPlay *handle, QUILLON_IONAME *names);
// Reads up to maxFrames frames from the channel's position for the first valid GPS block: 0
// found, 1 not. The position is not restored (CORVANE_Play starts from the begin).
CORVANE_API int STDCALL CORVANE_ReadFirstGPSInfo(CMulPlay *handle, int channel, int maxFrames,
                                                 QUILLON_GPSINFO *gps);
// Every channel reads its remaining side data and delivers it to the side-data callback.
CORVANE_API int STDCALL CORVANE_ReadInfoFrame(CMulPlay *handle);

// Starts every channel and the clock at rate 0, from the set's begin (or, after a seek or an
// earlier play, from the clock).
CORVANE_API int STDCALL CORVANE_Play(CMulPlay *handle);
// Ends every channel thread and the clock; the files stay open.
CORVANE_API int STDCALL CORVANE_Stop(CMulPlay *handle);
CORVANE_API int STDCALL CORVANE_Pause(CMulPlay *handle, int pause);
CORVANE_API int STDCALL CORVANE_IsPause(CMulPlay *handle);
// Rate 0 normal; r > 0 r + 1 times (11..19: r / 10 times); r < 0 1 / (1 - r) times. Rates
// above the minimum rate up to 6 read key frames only. Sound plays only at rate 0.
CORVANE_API int STDCALL CORVANE_SetPlayRate(CMulPlay *handle, int rate);
// The key-frame threshold, -6..6 (others: 1).
CORVANE_API int STDCALL CORVANE_SetMinPlayRate(CMulPlay *handle, int rate);
// The main channel; mode 1 lets only the main channel read every frame.
CORVANE_API int STDCALL CORVANE_SetPlayMode(CMulPlay *handle, int channel, int mode);
// Clock mode: 0 forward at the rate, 1 backward by key frames, 2 forward in real time, other
// values frozen.
CORVANE_API int STDCALL CORVANE_SetFrameMode(CMulPlay *handle, int mode);
// The clock in ms from the set's begin.
CORVANE_API int STDCALL CORVANE_GetPlayTime(CMulPlay *handle, int *ms);
// Seeks every channel to the set's begin + ms (shown on this thread) and places the clock there.
CORVANE_API int STDCALL CORVANE_SetPlayTime(CMulPlay *handle, int ms);
// Shows every channel's first picture, on this thread.
CORVANE_API int STDCALL CORVANE_PlayFirstFrame(CMulPlay *handle);
// Pauses and steps one picture forward (type 2) or back to the previous key frame (type 1):
// 0 when it stepped, else 1.
CORVANE_API int STDCALL CORVANE_PlayOneFrame(CMulPlay *handle, int channel, int type);
// No effect: 1 for value 0, else 0.
CORVANE_API int STDCALL CORVANE_PlayOneByOne(int value);

// Sound on for the channel and off for every other one.
CORVANE_API int STDCALL CORVANE_PlaySound(CMulPlay *handle, int channel);
CORVANE_API int STDCALL CORVANE_StopSound(CMulPlay *handle);
CORVANE_API int STDCALL CORVANE_SetVolume(CMulPlay *handle, int percent);

// The displays take their windows' rectangles again.
CORVANE_API int STDCALL CORVANE_AdjustedWnd(CMulPlay *handle);
// On-screen text line 0..5 of one channel, or of every channel for channel -1.
CORVANE_API int STDCALL CORVANE_ShowOSDText(CMulPlay *handle, int channel, int line,
                                            const char *text, int x, int y, int anchor,
                                            COLORREF colour);
// The process-wide watermark switch (0 off): every handle shows the check of recordings that
// carry a watermark on line 5.
CORVANE_API int STDCALL CORVANE_SetVideoParam(int watermark);
// Ignored.
CORVANE_API int STDCALL CORVANE_SetDDrawParam(int value);
CORVANE_API int STDCALL CORVANE_SetDisplayCallBack(CMulPlay *handle, void *user,
                                                   CORVANE_DisplayCallBack callback);
// Accepted and ignored.
CORVANE_API int STDCALL CORVANE_SetDecCallBack(CMulPlay *handle, void *user,
                                               CORVANE_DecCallBack callback);
CORVANE_API int STDCALL CORVANE_SetPlayRect(CMulPlay *handle, int channel, const RECT *rect);
CORVANE_API int STDCALL CORVANE_SetMirrorMode(CMulPlay *handle, int channel, int mode);
CORVANE_API int STDCALL CORVANE_SetZoom(CMulPlay *handle, int channel, int x, int y, int factor);
CORVANE_API int STDCALL CORVANE_SetMosaics(CMulPlay *handle, int channel, int left, int top,
                                           int right, int bottom);
CORVANE_API int STDCALL CORVANE_SetRClickPt(CMulPlay *handle, int channel, int x, int y);
CORVANE_API int STDCALL CORVANE_UpdateMosaics(CMulPlay *handle, int channel, int add);
CORVANE_API int STDCALL CORVANE_SetOffsetStart(CMulPlay *handle, int channel, int flag, int x,
                                               int y);
CORVANE_API int STDCALL CORVANE_SetOffsetEnd(CMulPlay *handle, int channel, int x, int y);
// The channel's last picture as a 24-bit BMP or a JPEG file: 0 written, 1 not (no picture yet,
// or the file could not be written).
CORVANE_API int STDCALL CORVANE_CaptureBMP(CMulPlay *handle, int channel, const char *path);
CORVANE_API int STDCALL CORVANE_CaptureJPEG(CMulPlay *handle, int channel, const char *path);

// The side-data and end-of-set callbacks (a null function removes one).
CORVANE_API int STDCALL CORVANE_SetBFrameCallBack(CMulPlay *handle, void *user,
                                                  CORVANE_BFrameCallBack callback);
CORVANE_API int STDCALL CORVANE_SetEndCallBack(CMulPlay *handle, void *user,
                                               CORVANE_EndCallBack callback);

} // extern "C"

// ---- Conversion to AVI and GPS data separation ------------------------------------------------

// The types of the conversion callback (CORVANE_ConvertCallBack's first argument); the value is
// the position reached, in ms from the begin of the sources' set.
#define CORVANE_CONVERT_PROGRESS 0
// The file is complete (index and final header written).
#define CORVANE_CONVERT_FINISHED 1
// The job ended because a picture could not be encoded or the file could not be written or
// completed, or because the file holds fewer pictures than the range by more than a second's
// worth (the recording ended early, or its header claims more than its pictures hold); the file
// is not a finished conversion.
#define CORVANE_CONVERT_FAILED 2
// Sent once just before CORVANE_CONVERT_FINISHED or CORVANE_CONVERT_FAILED: the value is the
// number of pictures the file holds.
#define CORVANE_CONVERT_PICTURES 3
// Sent before the end, once for each file of the conversion that was left out because it does
// not open or gives no picture: the value is the file's index in the names given to the open.
#define CORVANE_CONVERT_SOURCE_MISSING 4
// Sent before the end, once for each file that gave out more than a second before the range's
// end (the others went on to theirs): the value is the file's index in the names given.
#define CORVANE_CONVERT_SOURCE_SHORT 5
// Sent just before a CORVANE_CONVERT_FAILED that is due to the shortfall of pictures (not to a
// write error): the value is the number of pictures the file holds.
#define CORVANE_CONVERT_SHORT_OF_RANGE 6

// Each audio frame (kind 2) and side-data frame (kind 3) of a separation, or of a conversion's
// audio source, on the job's thread; data valid only during the call. The result is ignored.
typedef int(STDCALL *CORVANE_GPSDataFrameCallBack)(int kind, const void *data, int length,
                                                   std::uint32_t tsLow, std::uint32_t tsHigh,
                                                   void *user);
// The separation's notices on its thread; the only one is (1, 0): the file was read to its end.
typedef void(STDCALL *CORVANE_GPSDataMsgCallBack)(int message, int value, void *user);

extern "C" {

// Opens a conversion of count (1 to 10) files of one group with the named plug-in: encode 0
// copies the first file's H.264 stream with its sound and side data, encode 1 decodes every file
// and re-encodes a mosaic of them as MPEG-4 (a file of several that does not open or gives no
// picture is left out, its size 0, and reported at the end). The password list holds passwordLength
// entries of 40 bytes. widths and heights (16 entries) receive each file's picture size (0 when
// copying). 0 and the handle; otherwise the failing code (2 = password missing or wrong, 4 = the
// reader's key is missing) and no handle.
CORVANE_API int STDCALL CORVANE_OpenConvert(const char *pluginName, const char names[][MAX_PATH],
                                            const int channels[], int count, int encode,
                                            int audioSource, const char *password,
                                            int passwordLength, int widths[16], int heights[16],
                                            CAVConvert **handle);
// The text form: ';'-separated lists (the plug-in name first in its list; up to 16 file names
// and decimal channel numbers; with a non-zero password flag up to 16 passwords of up to 39
// characters). A null list, an item that does not fit, or fewer files or channels than count:
// 1.
CORVANE_API int STDCALL CORVANE_OpenConvertEx(const char *pluginList, const char *nameList,
                                              const char *channelList, int count, int encode,
                                              int audioSource, const char *passwordList,
                                              int passwordFlag, int *widths, int *heights,
                                              CAVConvert **handle);
// The progress callback, called on the conversion's thread: (CORVANE_CONVERT_PROGRESS, position)
// every 20 steps, then, unless stopped, the notices of the files left out or short, the number
// of pictures, and once CORVANE_CONVERT_FINISHED or CORVANE_CONVERT_FAILED.
CORVANE_API int STDCALL CORVANE_SetConvertCallBack(CAVConvert *handle, void *user,
                                                   CORVANE_ConvertCallBack callback);
// Converts startMs to endMs (from the set's begin; at least one whole second apart) into the
// AVI file at aviPath. maxGap (microseconds; 0 or less: 300,000) is the longest pause between
// two pictures that the mosaic fills with copies. 0 started; 1 while a conversion is started,
// for a bad range, or when the file cannot be made.
CORVANE_API int STDCALL CORVANE_StartConvert(CAVConvert *handle, int startMs, int endMs,
                                             const char *aviPath, int maxGap);
// Stops the conversion's thread (waiting for it) and completes the file. 0 when the file is
// complete or nothing was started; 1 when the conversion failed or the file could not be
// completed.
CORVANE_API int STDCALL CORVANE_StopConvert(CAVConvert *handle);
// As CORVANE_StopConvert, then closes every file and frees the handle.
CORVANE_API int STDCALL CORVANE_CloseConvert(CAVConvert *handle);

// Opens one recording for a GPS data separation (password: one entry of up to 39 characters, or
// null). 0 and the handle; otherwise the plug-in's code and no handle.
CORVANE_API int STDCALL CORVANE_OpenGPSDataSeparation(const char *pluginName, const char *fileName,
                                                      int channel, const char *password,
                                                      CGPSDataSeparation **handle);
CORVANE_API int STDCALL CORVANE_SetGPSDataMsgCallBack(CGPSDataSeparation *handle, void *user,
                                                      CORVANE_GPSDataMsgCallBack callback);
CORVANE_API int STDCALL CORVANE_SetGPSDataFrameCallBack(CGPSDataSeparation *handle, void *user,
                                                        CORVANE_GPSDataFrameCallBack callback);
// Reads on from where the recording stands to its end on the separation's thread. 0 started;
// 1 while running.
CORVANE_API int STDCALL CORVANE_StartSeparation(CGPSDataSeparation *handle);
// Stops a running separation and waits for it; 0.
CORVANE_API int STDCALL CORVANE_StopSeparation(CGPSDataSeparation *handle);
// Stops, closes the recording and frees the handle; 0.
CORVANE_API int STDCALL CORVANE_CloseSeparation(CGPSDataSeparation *handle);

} // extern "C"
