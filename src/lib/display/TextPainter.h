// On-screen text drawn with FreeType onto 32-bit canvases.
#pragma once

#include "winport.h"

#include <string_view>

namespace tsr {

// A font as a device context asks for it: the height of a text line (ascent plus descent) and
// the average character width in pixels; a width of 0 keeps the font's own proportions.
struct FontSize {
    int cellHeight = 16;
    int averageWidth = 0;
};

// Draws UTF-8 text with DejaVu Sans, falling back to a CJK font (WenQuanYi Micro Hei) for each
// character DejaVu Sans lacks. Thread-safe; glyphs are cached per size for the process.
class TextPainter {
public:
    // Draws text with the top of its first line at (x, y); a line feed starts a new line one
    // line height lower at x. Anti-aliased in the colour (COLORREF), with a one-pixel black
    // outline round every character; everything outside the canvas is clipped. False when no font
    // could be loaded (nothing drawn).
    static bool Draw(HDC__ &canvas, std::string_view text, int x, int y, const FontSize &size,
                     COLORREF colour);

    // The pixel height of one text line (what the drawing advances by per line feed).
    static int LineHeight(const FontSize &size);
};

} // namespace tsr
