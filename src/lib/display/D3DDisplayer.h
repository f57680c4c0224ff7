// The display object of the Direct3D mode: a CPU compositor standing for one windowed device per
// handle. A picture to be mirrored, zoomed or masked is copied into a YV12 surface of the picture
// size (mirrored or zoomed as asked) and its privacy rectangles (mosaics) are pixelated in the
// luma plane; the surface, or a plain picture's own planes, are stretched bilinearly onto the
// window's client area and the text lines are drawn at the picture's scale; the result goes to
// the window's present mailbox.
//
// Zoom, pan and mosaics are given in view units (0..1000 across and down what the window shows)
// and kept in picture units.
#pragma once

#include "BaseDisplayer.h"
#include "CMutexLock.h"
#include "PictureScaler.h"
#include "TextPainter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct MOSAIC_RECT {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

class D3DDisplayer : public BaseDisplayer {
public:
    D3DDisplayer();
    ~D3DDisplayer() override;

    // With a window only: stores it. With a size: (re)creates the device for the stored window;
    // 0, or kCreateFailed (the object is then not initialised). Sizes of 0 or 16, and the current
    // size, change nothing.
    int Init(HWND window, int width, int height) override;
    int Release() override;
    int SetOptionA(int option) override;
    void SetOptionB(int option) override;
    // 0, kNotInitialized, kCreateFailed (re-creation after a reset failed) or kDeviceFailed
    // (device lost, surface not lockable, or the window is gone).
    int DrawYUV420(const BYTE *y, int yStride, const BYTE *u, int uStride, const BYTE *v,
                   int vStride) override;

    // 0 done, 1 refused (a factor below 1).
    virtual int SetZoom(int x, int y, int factor);
    // 0 valid rectangle, 1 invalid.
    virtual int SetMosaics(int left, int top, int right, int bottom);
    // 0 a stored mosaic was hit, 1 none.
    virtual int SetRClickPt(int x, int y);
    virtual int UpdateMosaics(int add);
    int SetOffsetStart(int flag, int x, int y);
    int SetOffsetEnd(int x, int y);

private:
    struct SoftDevice;
    struct Geometry;

    int CreateDevice();
    // View point to picture units with the current zoom; false with an unknown mirror mode.
    bool ViewToPicture(int x, int y, int *px, int *py) const;
    Geometry TakeGeometry() const;
    void CopyPlanes(const Geometry &g, const BYTE *y, int yStride, const BYTE *u, int uStride,
                    const BYTE *v, int vStride);
    void Pixelate(const Geometry &g, const MOSAIC_RECT &mosaic, const BYTE *y, int yStride);
    void DrawTexts(HDC__ &canvas);

    // Serialises Init, Release and drawing (the engine's player and seek threads share a handle).
    CMutexLock m_drawLock;
    // Guarded by m_drawLock:
    std::unique_ptr<SoftDevice> m_pDevice; // Direct3D object, device, surface and back buffer
    std::optional<tsr::FontSize> m_font;   // made at the first draw that finds none

    // Guarded by m_geometryLock:
    MOSAIC_RECT m_currentMosaic{};
    std::vector<MOSAIC_RECT> m_mosaics;
    int m_bMosaicValid = 0;
    int m_nRClickX = 0;
    int m_nRClickY = 0;
    int m_nPicked = -1;
    int m_nZoomX = 0;
    int m_nZoomY = 0;
    int m_nZoom = 1;
    int m_bPanActive = 0;
    int m_nPanStartX = 0;
    int m_nPanStartY = 0;
    int m_nPanCurX = 0;
    int m_nPanCurY = 0;
};
