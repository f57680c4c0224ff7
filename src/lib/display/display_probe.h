// What the system offers for drawing. It stands for the operating system's version, the DirectX
// registry values and the answers of the video hardware, so that the choice of the drawing mode
// and every fall-back can be driven by a caller (tests, or TESSARO_DISPLAY).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace tsr {

struct DisplayProbe {
    // Mode choice.
    int windowsVersion = 601; // major * 100 + minor
    bool directXKey = true;   // "InstalledVersion" could be read
    std::array<std::uint8_t, 8> directXVersion{0, 0, 0, 9, 0, 0, 0, 0};
    bool softwareOnlyKey = false; // "SoftwareOnly" could be read
    std::uint32_t softwareOnly = 0;

    // The Direct3D compositor's device.
    bool d3dCreate = true;
    bool d3dHardwareDevice = true; // hardware vertex processing
    bool d3dSoftwareDevice = true; // the second attempt
    bool d3dSurface = true;

    // The DirectDraw compositor's objects.
    bool ddCreate = true;
    bool ddCaps = true;
    bool ddBltFourCC = true; // conversion blits: YUV surfaces
    bool ddBlt = true;       // plain blits: RGB 5-6-5 surface when there is no conversion
    bool ddPrimary = true;
    bool ddYv12Surface = true;
    bool ddUyvySurface = true;
    bool ddRgb565Surface = true;
    bool ddRgbSurface = true;
    bool ddClipper = true;
    bool ddBlitImplemented = true;
    bool ddColorControl = true;

    // Asked at every draw; empty means "fine". Device state: 0 ready, 1 lost, 2 lost but ready
    // to be reset.
    std::function<int()> d3dDeviceState;
    // False makes the lock of the picture surface fail.
    std::function<bool()> surfaceLock;
};

// The probe in use: the one set last, else the default, which stands for a current system with
// working hardware. The environment variable TESSARO_DISPLAY changes the default: "ddraw" marks
// Direct3D as software-only (the DirectDraw compositor is chosen), "gdi" also takes DirectDraw
// away (its GDI path draws).
std::shared_ptr<const DisplayProbe> displayProbe();
// Replaces the probe for the whole process; null restores the default.
void setDisplayProbe(std::shared_ptr<const DisplayProbe> probe);

} // namespace tsr
