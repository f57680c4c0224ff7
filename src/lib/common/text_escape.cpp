/*
 * Escapes a byte string so it stays readable on one line. escapeText walks the bytes; ASCII is
 * handled directly, and anything from 0x80 up goes through decodeSequence, which checks for a
 * well-formed UTF-8 sequence. A malformed byte is escaped on its own and scanning resumes at the
 * next byte. Valid characters that break or reorder a line are written as a code point escape; all
 * other valid sequences are copied unchanged.
 */
#include "text_escape.h"

#include <cstdint>

namespace tsr {

namespace {

// Lower-case digits, indexed by one 4-bit nibble.
constexpr char kHexDigits[] = "0123456789abcdef";

void appendByteEscape(std::string &out, unsigned char byte)
{
    out += "\\x";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
}

// The length of the well-formed UTF-8 sequence at the start of rest and its code point; 0 when
// the first byte does not start one.
std::size_t decodeSequence(std::string_view rest, char32_t *codePoint)
{
    // The caller guarantees rest is not empty.
    const auto lead = static_cast<unsigned char>(rest[0]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    // Starting at 0xC2 excludes the overlong two-byte leads 0xC0 and 0xC1; leads above 0xF4 could
    // only reach past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (rest.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(rest[i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates (ED A0 80 is U+D800)
    // and F4 90 80 80 (U+110000).
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *codePoint = value;
    return length;
}

bool breaksLine(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::string escapeText(std::string_view bytes)
{
    std::string out;
    // Output is usually at least as long as the input.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            switch (byte) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    appendByteEscape(out, byte);
                } else {
                    out += static_cast<char>(byte);
                }
            }
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = decodeSequence(bytes.substr(i), &codePoint);
        if (length == 0) {
            // Only the lead byte is escaped, so "\xC3(" becomes "\xc3(" and the "(" is kept.
            appendByteEscape(out, byte);
            ++i;
            continue;
        }
        if (breaksLine(codePoint)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += kHexDigits[(codePoint >> shift) & 0xF];
            }
        } else {
            out.append(bytes.substr(i, length));
        }
        i += length;
    }
    return out;
}

} // namespace tsr
