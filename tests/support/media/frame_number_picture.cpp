/*
 * Draws and reads back YUV 4:2:0 test pictures whose top three eighths code a 16-bit frame number
 * as black and white cells. Both functions get the same cell grid from the picture size through
 * cellLayout, and cellBit gives the value of every cell, the check row included, so drawing and
 * reading agree. The reader averages the middle of each cell, gives up on any cell that is neither
 * clearly dark nor clearly light, then checks the third row against the number rebuilt from the
 * first two.
 */
#include "frame_number_picture.h"

#include <stdexcept>
#include <string>

namespace tsr::test {

namespace {

constexpr int kColumns = 8;
constexpr int kCodeRows = 3; // two rows of bits and one check row
constexpr std::uint8_t kBlack = 16;
constexpr std::uint8_t kWhite = 235;

struct CellLayout {
    int width;
    int height;
};

CellLayout cellLayout(int width, int height)
{
    // Cells are an eighth of the width and of the height. For example, 64x48 gives 8x6 cells, so
    // the code rows cover the top 18 lines.
    return {width / kColumns, height / 8};
}

// The value (0 or 1) cell (row, column) shows for a number.
int cellBit(int number, int row, int column)
{
    if (row < 2) {
        // Bit index row * 8 + column counts from the most significant end: row 0 column 0 shows
        // bit 15, row 1 column 7 shows bit 0.
        return (number >> (15 - (row * kColumns + column))) & 1;
    }
    // Check row: the high byte inverted. For example, number 0x1234 has high byte 00010010, so
    // this row shows 11101101.
    return ((number >> (15 - column)) & 1) ^ 1;
}

void checkSize(int width, int height)
{
    // Even sizes make the half-size chroma planes cover the luma plane exactly.
    if (width < kMinNumberedPictureWidth || height < kMinNumberedPictureHeight ||
        (width & 1) != 0 || (height & 1) != 0) {
        throw std::invalid_argument("numbered picture of " + std::to_string(width) + "x" +
                                    std::to_string(height) + " is too small or odd");
    }
}

// A triangle wave keeps the moving gradient free of hard edges that would cost bits.
std::uint8_t triangle(int phase, int low, int high)
{
    const int span = high - low;
    // The phase runs up from low to high and back. For example, with 40 and 216 (span 176) a phase
    // of 200 gives 40 + 352 - 200 = 192.
    const int p = phase % (2 * span);
    return static_cast<std::uint8_t>(low + (p < span ? p : 2 * span - p));
}

} // namespace

void drawNumberedPicture(std::uint8_t *y, int yStride, std::uint8_t *u, int uStride,
                         std::uint8_t *v, int vStride, int width, int height, int frameNumber)
{
    checkSize(width, height);
    // The mask also makes negative frame numbers wrap into 0..65535, so the gradient phases below
    // stay non-negative.
    const int number = frameNumber & 0xFFFF;
    const CellLayout cell = cellLayout(width, height);
    const int codeHeight = cell.height * kCodeRows;
    for (int row = 0; row < height; ++row) {
        std::uint8_t *line = y + static_cast<std::ptrdiff_t>(row) * yStride;
        for (int col = 0; col < width; ++col) {
            const int cellColumn = col / cell.width;
            // When the width is not a multiple of 8, the leftover columns on the right lie outside
            // the grid and get the gradient.
            if (row < codeHeight && cellColumn < kColumns) {
                line[col] = cellBit(number, row / cell.height, cellColumn) ? kWhite : kBlack;
            } else {
                line[col] = triangle(col + row + 3 * number, 40, 216);
            }
        }
    }
    for (int row = 0; row < height / 2; ++row) {
        std::uint8_t *uLine = u + static_cast<std::ptrdiff_t>(row) * uStride;
        std::uint8_t *vLine = v + static_cast<std::ptrdiff_t>(row) * vStride;
        for (int col = 0; col < width / 2; ++col) {
            // Chroma row r covers luma rows 2r and 2r+1. The code area keeps chroma at the neutral
            // 128, so its cells carry no colour.
            if (2 * row < codeHeight) {
                uLine[col] = 128;
                vLine[col] = 128;
            } else {
                uLine[col] = triangle(2 * col + number, 96, 160);
                vLine[col] = triangle(2 * row + 2 * number, 96, 160);
            }
        }
    }
}

std::optional<int> readFrameNumber(const std::uint8_t *y, int yStride, int width, int height)
{
    // Odd sizes are not rejected here; the grid is derived from the size as it is given.
    if (y == nullptr || width < kMinNumberedPictureWidth || height < kMinNumberedPictureHeight ||
        yStride < width) {
        return std::nullopt;
    }
    const CellLayout cell = cellLayout(width, height);
    int bits[kCodeRows][kColumns] = {};
    for (int row = 0; row < kCodeRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            // The middle half of the cell: its edges blur under compression.
            const int x0 = column * cell.width + cell.width / 4;
            const int x1 = column * cell.width + cell.width - cell.width / 4;
            const int y0 = row * cell.height + cell.height / 4;
            const int y1 = row * cell.height + cell.height - cell.height / 4;
            long sum = 0;
            for (int py = y0; py < y1; ++py) {
                const std::uint8_t *line = y + static_cast<std::ptrdiff_t>(py) * yStride;
                for (int px = x0; px < x1; ++px) {
                    sum += line[px];
                }
            }
            const long mean = sum / ((x1 - x0) * (y1 - y0));
            // Drawn cells are 16 or 235. A mean between 80 and 170 is treated as unreadable
            // instead of being guessed.
            if (mean < 80) {
                bits[row][column] = 0;
            } else if (mean > 170) {
                bits[row][column] = 1;
            } else {
                return std::nullopt;
            }
        }
    }
    int number = 0;
    for (int i = 0; i < 16; ++i) {
        // Rebuilds the number most significant bit first, in the same cell order cellBit uses.
        number = (number << 1) | bits[i / kColumns][i % kColumns];
    }
    for (int column = 0; column < kColumns; ++column) {
        if (bits[2][column] != cellBit(number, 2, column)) {
            return std::nullopt;
        }
    }
    return number;
}

} // namespace tsr::test
