// A small writer of animated GIF files: frames of palette indices sharing one palette, looping
// for ever. Enough for the theme's loading animation.
#pragma once

#include <QByteArray>
#include <QRgb>
#include <QVector>

#include <cstdint>
#include <vector>

namespace tsr::theme {

struct GifFrame {
    std::vector<std::uint8_t> indices; // width x height palette indices, top row first
    int delayCs = 8;                   // hundredths of a second
};

// The GIF file; an empty array when the frames do not match the size or a colour index lies
// outside the palette (at most 256 colours).
QByteArray EncodeGif(int width, int height, const QVector<QRgb> &palette,
                     const std::vector<GifFrame> &frames);

} // namespace tsr::theme
