/*
 * Keeps six on-screen text lines behind one mutex. Set copies a line in under the lock and AnyText
 * scans all lines under it, while drawing code takes Lock() itself before reading Line().
 */
#include "OsdTextLines.h"

#include "CAutoLock.h"

#include <cstring>

namespace tsr {

OsdTextLines::OsdTextLines()
{
    // Zeroed lines start empty, so AnyText is false until a Set stores some text.
    std::memset(m_lines, 0, sizeof m_lines);
}

bool OsdTextLines::Set(int line, const char *text, int x, int y, int anchor, COLORREF colour)
{
    if (line < 0 || line >= kLineCount) {
        return false;
    }
    // strnlen stops at the buffer size, so a result of 512 means the text does not fit, and
    // nothing past 512 bytes of the source is read.
    std::size_t length = text != nullptr ? strnlen(text, sizeof m_lines[0].text) : 0;
    if (length >= sizeof m_lines[0].text) {
        // Example: for a 600-byte text, the cut starts at 511; if byte 511 is a continuation byte
        // (10xxxxxx), the loop steps back to the lead byte of that character, and the cut drops
        // the whole character.
        length = sizeof m_lines[0].text - 1;
        // Back off to the start of a UTF-8 sequence so the kept text stays whole characters.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    CAutoLock guard(&m_textLock);
    OSD_TEXT_LINE &target = m_lines[line];
    // Clearing the whole buffer leaves a terminator after the copied bytes and wipes any longer
    // earlier text.
    std::memset(target.text, 0, sizeof target.text);
    if (length > 0) {
        std::memcpy(target.text, text, length);
    }
    target.anchor = anchor;
    target.x = x;
    target.y = y;
    target.colour = colour;
    return true;
}

bool OsdTextLines::AnyText() const
{
    CAutoLock guard(&m_textLock);
    for (const OSD_TEXT_LINE &line : m_lines) {
        if (line.text[0] != '\0') {
            return true;
        }
    }
    return false;
}

} // namespace tsr
