// The display objects' common base: window, picture size, text lines, font and mirror mode.
#pragma once

#include "OsdTextLines.h"
#include "YUV2RGB.h"
#include "winport.h"

#include <mutex>

// Interface base of the display objects; it has no operations of its own.
class IDisplayerF {
public:
    virtual ~IDisplayerF() = default;
};

// Picture planes given to a displayer belong to the caller and are read only during the call.
// U is the blue-difference and V the red-difference plane.
class BaseDisplayer : public IDisplayerF {
public:
    // Results of the drawing operations.
    static constexpr int kNotInitialized = 0x2001;
    static constexpr int kBadPath = 0x2002;
    static constexpr int kCreateFailed = 0x2004;
    static constexpr int kNotSupported = 0x2FFE;
    static constexpr int kDeviceFailed = 0x2FFF;

    BaseDisplayer() = default;
    ~BaseDisplayer() override = default;

    BaseDisplayer(const BaseDisplayer &) = delete;
    BaseDisplayer &operator=(const BaseDisplayer &) = delete;

    virtual int Init(HWND window, int width, int height) = 0;
    virtual int Release() = 0;
    virtual void Destroy();
    virtual bool IsInitialized() const;
    virtual int SetOptionA(int option) = 0;
    virtual void SetOptionB(int option) = 0;
    virtual int DrawYUV420(const BYTE *y, int yStride, const BYTE *u, int uStride, const BYTE *v,
                           int vStride) = 0;
    // One contiguous YV12 picture of the current size: Y, then V, then U.
    virtual int DrawYV12Buffer(const BYTE *buffer);
    // The planes of the current size as a 24-bit BMP file.
    virtual int SnapshotPlanes(const char *path, const BYTE *y, int yStride, const BYTE *u,
                               int uStride, const BYTE *v, int vStride);
    // The same for one contiguous YV12 picture of at least length bytes.
    virtual int SnapshotBuffer(const char *path, const BYTE *buffer, int length);
    virtual void SetExtraParams(int first, int second, int third);
    virtual void SetOSDFont(int height, int width, const char *face);
    // False for a line outside 0..5.
    virtual bool SetOSDText(int line, const char *text, int x, int y, int anchor, COLORREF colour);
    virtual void SetMirrorMode(int mode);

protected:
    int MirrorMode() const;

    // Immutable between Init calls, which the owner serialises with drawing:
    HWND m_hWnd = nullptr;
    bool m_bInitialized = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    YUV2RGB m_colorConverter;
    tsr::OsdTextLines m_osdText;
    int m_extraParams[3] = {0, 0, 0};
    char m_szFontFace[64] = {};
    int m_nFontHeight = 0;
    int m_nFontWidth = 0;

    // Written by callers on any thread, read by the drawing thread at the start of a draw.
    mutable std::mutex m_geometryLock;
    int m_nMirrorMode = 0; // guarded by m_geometryLock; 0 none, 1 left-right, 2 both axes
};
