#pragma once

#include "winport.h"

// The MPEG-4 encoder of the conversion's mosaic pictures, on xvidcore with the engine's fixed
// settings: 25 frames a second, a key frame at least every 250 pictures, no B-frames, quantiser
// 3, planar I420 input, the motion search and frame flags of the engine's quality preset 4.
// One thread uses an encoder at a time.
class CXvidEncore {
public:
    // The xvidcore interface version the engine speaks.
    static constexpr int kXvidVersion = 0x10202;
    static constexpr double kFrameRate = 25.0;
    static constexpr int kMaxKeyInterval = 250;
    static constexpr int kQuantiser = 3;

    CXvidEncore() = default;
    virtual ~CXvidEncore();

    CXvidEncore(const CXvidEncore &) = delete;
    CXvidEncore &operator=(const CXvidEncore &) = delete;

    // xvidcore's global set-up; once per process (the engine does it when it is loaded, later
    // calls do nothing).
    static void GlobalInit();

    // Makes the encoder for pictures of width x height; 1 made, 0 when one exists already or
    // the library refused the settings.
    int Create(int width, int height);
    // Encodes the picture whose Y plane starts at plane, stride bytes a row, with U and V
    // following it at half the stride (I420); a null plane encodes no input. The frame goes
    // into output (room for outputBytes); *key receives 1 for a key frame, *length its bytes.
    // 0 without an encoder (outputs untouched), -1 when the library failed, else 1.
    int Encode(const BYTE *plane, int stride, BYTE *output, int outputBytes, int *key, int *length);
    // 1 when the library destroyed its encoder, else 0 (also without one).
    int Destroy();

    bool IsCreated() const { return m_hEncoder != nullptr; }

    // The settings handed to the library, for the record.
    static int MotionFlags();
    static int FrameFlags();

private:
    void *m_hEncoder = nullptr;
};
