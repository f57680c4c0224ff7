// liblumetra: puts decoded YV12 pictures into windows and plays PCM sound.
//
// Display handles are made by LUMETRA_DWOpenDraw and freed by LUMETRA_DWCloseDraw; wave handles
// by LUMETRA_WVOpenWave and LUMETRA_WVCloseWave. The library owns both; a handle must not be used
// after it was closed. Every function that takes a handle answers 1 for a null one.
//
// The display mode is chosen once for the process by LUMETRA_Initialize: 0 = the Direct3D
// compositor (zoom, pan and mosaics; pictures stretched to the window), 1 = the DirectDraw
// compositor (surface formats, crop, colour controls, display callbacks) with its GDI path. A
// handle is the object of the mode that held when it was opened.
#pragma once

#include "winport.h"

#ifndef LUMETRA_API
#define LUMETRA_API __attribute__((visibility("default")))
#endif

extern "C" {

// Called once per drawn picture in the DirectDraw mode, on the drawing thread: dc holds the
// finished picture (picture width x height) and may be drawn on; value1 and value2 are those
// given to LUMETRA_DWDrawYUV420; outWidth and outHeight the size the picture is shown at.
typedef void(STDCALL *LUMETRA_DisplayCallBack)(int index, HDC dc, int width, int height,
                                               unsigned int value1, unsigned int value2,
                                               int outWidth, int outHeight, int mirror, void *user);
// Called once per drawn picture in the DirectDraw surface path with the video surface's pixels
// and height x pitch bytes; format 3 = YUV surface, 2 = RGB 5-6-5 surface.
typedef void(STDCALL *LUMETRA_DecodeCallBack)(void *pixels, int sizeBytes, int width, int height,
                                              unsigned int value1, int format, void *user);
// Called on the sound device's thread whenever a sound buffer comes back: fill at most size
// bytes and answer the count written. Must return quickly.
typedef int(STDCALL *LUMETRA_WriteWaveCallBack)(char *buffer, int size, void *user);

LUMETRA_API int STDCALL LUMETRA_Initialize(void);
LUMETRA_API int STDCALL LUMETRA_UnInitialize(void);

LUMETRA_API int STDCALL LUMETRA_DWOpenDraw(void **handle);
LUMETRA_API int STDCALL LUMETRA_DWCloseDraw(void *handle);
LUMETRA_API int STDCALL LUMETRA_DWSetHwnd(void *handle, HWND window);
LUMETRA_API int STDCALL LUMETRA_DWSetHwndEx(void *handle, HWND window, const RECT *output,
                                            int drawEnabled);
LUMETRA_API int STDCALL LUMETRA_DWSetIndex(void *handle, int index);
LUMETRA_API int STDCALL LUMETRA_DWSetDisplayCB(void *handle, void *user,
                                               LUMETRA_DisplayCallBack callback);
LUMETRA_API int STDCALL LUMETRA_DWSetDecCB(void *handle, void *user,
                                           LUMETRA_DecodeCallBack callback);
LUMETRA_API int STDCALL LUMETRA_DWInitDraw(void *handle, int width, int height, int forceGdi);
LUMETRA_API int STDCALL LUMETRA_DWFreeDraw(void *handle);
LUMETRA_API int STDCALL LUMETRA_DWAdjustedWnd(void *handle);
// Direct3D mode: 0, 0x2001 (not initialised), 0x2004 (device could not be made) or 0x2FFF
// (device lost, or the window gone). DirectDraw mode: 0, -1 (no window, not initialised, drawing
// disabled, or the picture could not be shown), -3 (surface could not be locked) or -9 (no
// surfaces after LUMETRA_DWFreeDraw).
LUMETRA_API int STDCALL LUMETRA_DWDrawYUV420(void *handle, const BYTE *y, int yStride,
                                             const BYTE *u, const BYTE *v, int uvStride,
                                             int reserved, unsigned int value1,
                                             unsigned int value2);
// line 0..5 (others are refused with 1); anchor 1 counts y from the picture's bottom.
LUMETRA_API int STDCALL LUMETRA_DWSetOSDText(void *handle, int line, const char *text, int x, int y,
                                             int anchor, COLORREF colour);
LUMETRA_API int STDCALL LUMETRA_DWSetPlayRect(void *handle, const RECT *crop);
// Points and rectangles in view units: 0..1000 across and down what the window shows.
LUMETRA_API int STDCALL LUMETRA_DWSetZoom(void *handle, int x, int y, int factor);
LUMETRA_API int STDCALL LUMETRA_DWSetMirrorMode(void *handle, int mode);
LUMETRA_API int STDCALL LUMETRA_SetColorParams(void *handle, int brightness, int contrast,
                                               int saturation, int hue, int reset);
LUMETRA_API int STDCALL LUMETRA_GetColorParams(void *handle, int *brightness, int *contrast,
                                               int *saturation, int *hue);
LUMETRA_API int STDCALL LUMETRA_DWSetMosaics(void *handle, int left, int top, int right,
                                             int bottom);
LUMETRA_API int STDCALL LUMETRA_DWSetRClickPt(void *handle, int x, int y);
LUMETRA_API int STDCALL LUMETRA_DWUpdateMosaics(void *handle, int add);
LUMETRA_API int STDCALL LUMETRA_DWSetOffsetStart(void *handle, int flag, int x, int y);
LUMETRA_API int STDCALL LUMETRA_DWSetOffsetEnd(void *handle, int x, int y);

// Packed 24-bit pixels (blue, green, red); dstStride in pixels; a negative height writes the
// rows bottom-up.
LUMETRA_API int STDCALL LUMETRA_yv12_to_rgb24_c(BYTE *dst, int dstStride, const BYTE *y,
                                                const BYTE *u, const BYTE *v, int yStride,
                                                int uvStride, int width, int height);

LUMETRA_API int STDCALL LUMETRA_WVOpenWave(void **handle);
// bufferSize: bytes in each of the two rotating buffers; 0 (or beyond 4 MiB) is refused.
LUMETRA_API int STDCALL LUMETRA_WVSetWaveFormat(void *handle, const WAVEFORMATEX *format,
                                                int bufferSize);
LUMETRA_API int STDCALL LUMETRA_WVSetWriteWaveCB(void *handle, void *user,
                                                 LUMETRA_WriteWaveCallBack callback);
// 0 when playing (also when it already was), 1 when the output could not start.
LUMETRA_API int STDCALL LUMETRA_WVPlayWave(void *handle);
LUMETRA_API int STDCALL LUMETRA_WVStopWave(void *handle);
LUMETRA_API int STDCALL LUMETRA_WVPauseWave(void *handle, int pause);
// 0..100; the low 16 bits count, larger values are taken as 100.
LUMETRA_API int STDCALL LUMETRA_WVSetVolume(void *handle, int volume);
LUMETRA_API int STDCALL LUMETRA_WVCloseWave(void *handle);

} // extern "C"
