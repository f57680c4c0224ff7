// Test pictures that carry their frame number in the pixels, so a test can tell which picture a
// decoder, a reader or the display gave it after real compression.
#pragma once

#include <cstdint>
#include <optional>

namespace tsr::test {

// The smallest picture that carries a readable number.
inline constexpr int kMinNumberedPictureWidth = 64;
inline constexpr int kMinNumberedPictureHeight = 48;

// Draws the test picture for frameNumber (taken modulo 65536) into a YUV 4:2:0 picture of even
// width and height (at least the minimum above; smaller sizes throw std::invalid_argument).
// The top three eighths hold the number as big black and white cells: two rows of eight cells
// carry the 16 bits, most significant first, and a third row repeats the high byte inverted, so
// that a blank or grey picture is not read as a number. The rest is a gradient that moves with
// the frame number, so that consecutive pictures differ like camera pictures do.
void drawNumberedPicture(std::uint8_t *y, int yStride, std::uint8_t *u, int uStride,
                         std::uint8_t *v, int vStride, int width, int height, int frameNumber);

// Reads the number back from the luma plane of a picture made by drawNumberedPicture, after
// coding and decoding. Nothing when the cells are not clearly black or white or the check row
// disagrees (not a numbered picture, or too damaged to trust).
std::optional<int> readFrameNumber(const std::uint8_t *y, int yStride, int width, int height);

} // namespace tsr::test
