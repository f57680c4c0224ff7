/*
 * Encodes frames of palette indices as a looping animated GIF89a. EncodeGif checks the input, then
 * writes the header, the global colour table and the looping block, and then for each frame a
 * control block, an image descriptor and its LZW data. encodeLzw turns one frame's indices into
 * codes of growing width with a fresh dictionary per frame. It passes them to BitWriter, which
 * packs them from the lowest bit up and, on flushTo, cuts the bytes into length-prefixed
 * sub-blocks closed by a zero byte.
 */
#include "gif_writer.h"

#include <algorithm>

namespace tsr::theme {
namespace {

void putWord(QByteArray &out, int value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

// Codes packed from the lowest bit up, cut into sub-blocks of at most 255 bytes.
class BitWriter {
public:
    void write(int code, int bits)
    {
        // m_count stays below 8 between calls, so a code of up to 12 bits ends by bit 19 and fits
        // the 32-bit accumulator.
        m_accumulator |= static_cast<std::uint32_t>(code) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_bytes.push_back(static_cast<char>(m_accumulator & 0xFF));
            m_accumulator >>= 8;
            m_count -= 8;
        }
    }

    void flushTo(QByteArray &out)
    {
        if (m_count > 0) {
            m_bytes.push_back(static_cast<char>(m_accumulator & 0xFF));
        }
        for (std::size_t at = 0; at < m_bytes.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, m_bytes.size() - at);
            out.append(static_cast<char>(n));
            out.append(m_bytes.data() + at, static_cast<qsizetype>(n));
        }
        out.append('\0');
    }

private:
    std::vector<char> m_bytes;
    std::uint32_t m_accumulator = 0;
    int m_count = 0;
};

void encodeLzw(QByteArray &out, const std::vector<std::uint8_t> &indices, int minCodeSize)
{
    // With minCodeSize 5, clear is 32, end is 33 and new strings take codes from 34, written 6
    // bits wide until code 64 is assigned.
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    // next[code * 256 + byte]: the code of the string `code` followed by `byte`, 0 when none.
    std::vector<std::uint16_t> next(4096 * 256, 0);
    int codeSize = minCodeSize + 1;
    int maxCode = endCode;
    BitWriter bits;
    bits.write(clearCode, codeSize);
    int current = -1;
    for (const std::uint8_t value : indices) {
        if (current < 0) {
            current = value;
            continue;
        }
        const std::uint16_t known = next[static_cast<std::size_t>(current) * 256 + value];
        if (known != 0) {
            current = known;
            continue;
        }
        // On a miss, emit the longest known string, record it extended by this byte, and start
        // again from the byte alone.
        bits.write(current, codeSize);
        next[static_cast<std::size_t>(current) * 256 + value] =
                static_cast<std::uint16_t>(++maxCode);
        if (maxCode >= (1 << codeSize)) {
            ++codeSize;
        }
        // 4095 is the last 12-bit code, so the table is full; a clear code resets the dictionary
        // and the width.
        if (maxCode == 4095) {
            bits.write(clearCode, codeSize);
            std::fill(next.begin(), next.end(), 0);
            codeSize = minCodeSize + 1;
            maxCode = endCode;
        }
        current = value;
    }
    if (current >= 0) {
        bits.write(current, codeSize);
    }
    // A clear code before the end code spares the reader the question of the code size.
    bits.write(clearCode, codeSize);
    // The end code goes out at the starting width, because the clear code just before it resets
    // the reader's width.
    bits.write(endCode, minCodeSize + 1);
    bits.flushTo(out);
}

} // namespace

QByteArray EncodeGif(int width, int height, const QVector<QRgb> &palette,
                     const std::vector<GifFrame> &frames)
{
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || palette.isEmpty() ||
        palette.size() > 256 || frames.empty()) {
        return {};
    }
    for (const GifFrame &frame : frames) {
        if (frame.indices.size() != static_cast<std::size_t>(width) * height) {
            return {};
        }
        for (const std::uint8_t index : frame.indices) {
            if (index >= palette.size()) {
                return {};
            }
        }
    }
    // Smallest bit count whose power of two holds the palette: 32 colours give 5 and 2 colours
    // give 1, which minCodeSize then raises to 2.
    int tableBits = 1;
    while ((1 << tableBits) < palette.size()) {
        ++tableBits;
    }
    const int minCodeSize = std::max(2, tableBits);

    QByteArray out("GIF89a");
    putWord(out, width);
    putWord(out, height);
    // Global table flag, colour resolution and table size as bit count minus one: 5 bits give 0x80
    // | 0x40 | 0x04 = 0xC4.
    out.append(static_cast<char>(0x80 | ((tableBits - 1) << 4) | (tableBits - 1)));
    out.append('\0'); // background colour index
    out.append('\0'); // square pixels
    // The table holds 1 << tableBits entries, and slots beyond the palette are black.
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QRgb c = i < palette.size() ? palette[i] : 0;
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    // Loop for ever.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    putWord(out, 0);
    out.append('\0');
    for (const GifFrame &frame : frames) {
        out.append("\x21\xF9\x04", 3);
        out.append(static_cast<char>(1 << 2)); // keep the frame in place
        putWord(out, frame.delayCs);
        out.append('\0');
        out.append('\0');
        // Image descriptor covering the whole screen; the packed byte 0 means no local colour
        // table and no interlacing.
        out.append('\x2C');
        putWord(out, 0);
        putWord(out, 0);
        putWord(out, width);
        putWord(out, height);
        out.append('\0');
        out.append(static_cast<char>(minCodeSize));
        encodeLzw(out, frame.indices, minCodeSize);
    }
    out.append('\x3B');
    return out;
}

} // namespace tsr::theme
