// Row operations the display library's own picture scalers share.
#pragma once

#include <cstdint>

namespace tsr {

// The vectors the display library's row loops are made with: none (plain C++, as machines
// without the vector instructions make the rows), 128 bits (SSE2 and SSSE3) or 256 bits (AVX2).
// Every width makes the same rows.
enum class Vectors { Plain, Narrow, Wide };

// The widest this processor runs.
Vectors widestVectors();

// One row of BGRX pixels from luma at 64 times a level and chroma at 8 times a level, one chroma
// sample for each pair of pixels, or for each pixel with chromaPerPixel (limited-range BT.601, as
// libswscale converts). The rows are read in whole vectors: luma and per-pixel chroma up to 8
// samples past width, paired chroma up to 4 past (width + 1) / 2.
void convertRowToBgrx(const std::int16_t *luma, const std::int16_t *u, const std::int16_t *v,
                      int width, std::uint8_t *out, bool chromaPerPixel, Vectors vectors);

} // namespace tsr
