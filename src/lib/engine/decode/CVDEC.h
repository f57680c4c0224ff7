#pragma once

#include "CMutexLock.h"
#include "winport.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDraw;

namespace tsr {
class ChannelLink;
}

// A channel's video decoder: one compressed frame in, at most one 4:2:0 picture out. It hands
// the picture to the channel's display with the frame's time stamp, keeps the last picture for
// redraws, still pictures and the conversion's mosaic, and has the channel tell the program when
// the display is set up for a new picture size.
//
// Decoding, OnPicture and Redraw run on the channel's player thread under the channel lock (or
// on the thread that seeks or shows a first picture); captures and the plane accessors run on
// any thread and meet the plane copying under the picture lock.
class CVDEC {
public:
    CVDEC() = default;
    virtual ~CVDEC() = default;

    CVDEC(const CVDEC &) = delete;
    CVDEC &operator=(const CVDEC &) = delete;

    // Opens the codec once; the answer says whether it is ready.
    virtual int OpenDecoder(int unused) = 0;
    // Decodes one frame (kind 0 key, 1 other); 1 when a picture came out.
    virtual int DecoderFrame(int kind, const BYTE *data, int length, std::uint32_t tsLow,
                             std::uint32_t tsHigh) = 0;

    virtual int CloseDecoder() { return 1; }

    // Set once after construction by the channel; both may stay null (conversion decoders).
    void SetDraw(CDraw *draw) { m_pDraw = draw; }

    void SetOwner(tsr::ChannelLink *owner) { m_pOwner = owner; }

    // The kept picture: width x height luma samples and chroma planes of ChromaSize(width) x
    // ChromaSize(height), rows the given strides apart. All null and 0 before the first picture.
    // Its size is the picture's own: GetWidth() may already tell the size of a newer picture.
    struct Planes {
        const BYTE *y = nullptr;
        const BYTE *u = nullptr;
        const BYTE *v = nullptr;
        int yStride = 0;
        int uvStride = 0;
        int width = 0;
        int height = 0;
    };

    // A picture decoded ahead of its time: its planes, kept by holder, and the picture made of
    // it for the window and held there (tag 0: none was made) under the display's settings
    // count drawSerial.
    struct Ahead {
        Planes planes;
        std::uint32_t tsLow = 0;
        std::uint32_t tsHigh = 0;
        std::shared_ptr<const void> holder;
        DWORD tag = 0;
        std::uint64_t drawSerial = 0;
    };
    // The next picture decoded goes into *ahead, made for the window but held there, instead of
    // being shown and kept; null shows pictures as they come.
    void SetAhead(Ahead *ahead) { m_pAhead = ahead; }
    // Shows a picture decoded ahead (the one held, or one drawn anew when the display's
    // settings changed since it was made) and keeps it.
    void ShowAhead(Ahead &ahead);

    // Draws the kept picture again (after a pause without decoding).
    void Redraw();
    // Still pictures of the kept picture: 0 written; 1 without a picture or when the file
    // could not be written (no file is left then).
    int CaptureBMP(const char *path);
    int CaptureJPEG(const char *path);

    // The size of the last picture (0 x 0 before the first).
    int GetWidth();
    int GetHeight();

    // True while the display is set up for the current picture size.
    bool IsReady() const { return m_bReady != 0; }

    // Take the picture lock while reading the kept planes: they stay valid until it is left.
    CMutexLock &PictureLock() { return m_pictureLock; }

    Planes KeptPlanes();

    // Chroma of an odd size keeps its last column and row, so nothing reads past a plane.
    static int ChromaSize(int size) { return (size + 1) / 2; }

protected:
    // A decoded picture: set the display up when needed, draw it, keep it. With a holder, the
    // planes themselves are kept, and the holder with them (it must keep them unchanged until it
    // is released); without one, a copy is kept.
    void OnPicture(bool isKey, int width, int height, const BYTE *y, int yStride, const BYTE *u,
                   const BYTE *v, int uvStride, std::uint32_t tsLow, std::uint32_t tsHigh,
                   std::shared_ptr<const void> holder = nullptr);

    int m_bWaitKeyFrame = 1;

private:
    void Prepare(bool isKey, int width, int height);
    // Under m_pictureLock: keeps the planes held by holder (or a copy when there is none).
    void Keep(int width, int height, const BYTE *y, int yStride, const BYTE *u, const BYTE *v,
              int uvStride, std::shared_ptr<const void> holder,
              std::shared_ptr<const void> &released);
    // Copies the planes into into, rows back to back: the copy's planes.
    static Planes compactCopy(const Planes &planes, std::vector<BYTE> &into);
    // Draws the planes; a failure sets the display up again at the next key-frame picture.
    void Draw(const BYTE *y, int yStride, const BYTE *u, const BYTE *v, int uvStride, int flag,
              std::uint32_t tsLow, std::uint32_t tsHigh);
    // 24-bit blue-green-red rows of 3 x width bytes, top row first; false without a picture.
    bool ToRgb24(std::vector<BYTE> &pixels, int &width, int &height);

    CDraw *m_pDraw = nullptr;
    int m_nRedrawFlag = 1;
    // Decoding thread only:
    int m_bReady = 0;
    Ahead *m_pAhead = nullptr;
    tsr::ChannelLink *m_pOwner = nullptr;
    CMutexLock m_pictureLock;
    // Guarded by m_pictureLock:
    int m_nWidth = 0;
    int m_nHeight = 0;
    Planes m_kept;
    std::shared_ptr<const void> m_keptHolder; // owns m_kept's planes unless they are m_copy's
    std::vector<BYTE> m_copy;                 // a picture that came without a holder
};
