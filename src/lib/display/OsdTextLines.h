// The six on-screen text lines of a display object.
#pragma once

#include "CMutexLock.h"
#include "winport.h"

namespace tsr {

struct OSD_TEXT_LINE {
    char text[512]; // up to 511 bytes and a terminator; empty = line not shown
    int anchor;     // 1: y counts from the picture's bottom
    int x;
    int y;
    COLORREF colour;
};

class OsdTextLines {
public:
    static constexpr int kLineCount = 6;

    OsdTextLines();

    // Stores a line under the text lock. A text longer than 511 bytes keeps its first 511 (cut
    // before a character that would not fit whole); a null text empties the line. False for a
    // line outside 0..5, which changes nothing.
    bool Set(int line, const char *text, int x, int y, int anchor, COLORREF colour);

    // Held while lines are read for drawing.
    CMutexLock &Lock() { return m_textLock; }

    // Read under Lock().
    const OSD_TEXT_LINE &Line(int index) const { return m_lines[index]; }

    bool AnyText() const;

private:
    mutable CMutexLock m_textLock;
    OSD_TEXT_LINE m_lines[kLineCount]; // guarded by m_textLock
};

} // namespace tsr
