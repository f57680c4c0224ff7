/*
 * Draws UTF-8 text onto 32-bit canvases with FreeType. One FontLibrary for the whole process loads
 * a Latin font file and a CJK font file, derives pixel sizes from each face's metrics, and renders
 * glyphs, caching each one with its outline. Draw holds the library's mutex for the whole call and
 * decodes one code point at a time. It makes two passes over the text: the first blends every
 * glyph's dilated halo in the outline level, the second every glyph's coverage in the requested
 * colour. A cached glyph pointer is only good until the next glyph() call, because a full cache is
 * cleared.
 */
#include "TextPainter.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tsr {
namespace {

// Face 0 and face 1 of FontLibrary. Either file may fail to load; when only the CJK file loads,
// the constructor moves it into slot 0.
constexpr const char *kLatinFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char *kCjkFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// Sizes beyond this are no on-screen text; the cap also bounds the glyph bitmaps.
constexpr int kMaxPixels = 1024;
// When this count is reached, glyph() clears the whole cache instead of evicting single entries.
constexpr std::size_t kMaxCachedGlyphs = 8192;
// nextCodePoint answers this for malformed bytes, and Draw renders it like any other character.
constexpr char32_t kReplacement = 0xFFFD;
// Every text gets a one-pixel dark outline, so that it stays readable on a bright picture as on
// a dark one; the text itself keeps its colour.
constexpr std::uint8_t kOutlineLevel = 0;

// One rendered character at one size. Glyphs with no 8-bit grey bitmap keep width and rows at 0
// and have empty coverage and halo, but they still advance the pen.
struct Glyph {
    int left = 0; // from the pen position to the bitmap's first column
    int top = 0;  // from the baseline up to the bitmap's first row
    int width = 0;
    int rows = 0;
    // Draw adds this to a pen kept in 1/64 pixel, so an advance of 640 moves the next character 10
    // pixels right.
    long advance = 0; // 26.6 pixels
    std::vector<std::uint8_t> coverage;
    // The coverage grown by one pixel each way, (width + 2) x (rows + 2): the outline.
    std::vector<std::uint8_t> halo;
};

// The outline of a glyph's coverage: each pixel takes the strongest coverage around it.
void makeHalo(Glyph &g)
{
    // The halo is one pixel larger on each side so that dilation never needs bounds checks. A 3 x
    // 2 glyph gets a 5 x 4 halo.
    const int w = g.width + 2;
    const int h = g.rows + 2;
    g.halo.assign(static_cast<std::size_t>(w) * h, 0);
    for (int y = 0; y < g.rows; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const std::uint8_t c = g.coverage[static_cast<std::size_t>(y) * g.width + x];
            if (c == 0) {
                continue;
            }
            // Glyph pixel (x, y) is halo pixel (x + 1, y + 1); it reaches its eight neighbours.
            for (int dy = 0; dy < 3; ++dy) {
                // The row starts at halo column x, which is glyph column x - 1, so dx 0..2 covers
                // glyph columns x - 1..x + 1. For example, glyph pixel (0, 0) raises halo pixels
                // (0..2, 0..2).
                std::uint8_t *row = g.halo.data() + static_cast<std::size_t>(y + dy) * w + x;
                for (int dx = 0; dx < 3; ++dx) {
                    row[dx] = std::max(row[dx], c);
                }
            }
        }
    }
}

// The defaults of 1 stand for a face slot that never loaded, and they keep the divisions in
// pixelSizes and ascent away from zero.
struct FaceMetrics {
    double cellUnits = 1;    // ascent + descent in font units
    double ascentUnits = 1;  // ascent in font units
    double averageUnits = 1; // average character width in font units
    double unitsPerEm = 1;
};

FaceMetrics metricsOf(FT_Face face)
{
    FaceMetrics m;
    // Some faces report 0 units per em; 2048 is then assumed so that the size arithmetic still has
    // a scale.
    m.unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Prefers the OS/2 table's Windows ascent and descent for the line cell, and only when their
    // sum is positive.
    if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
        m.ascentUnits = os2->usWinAscent;
        m.cellUnits = os2->usWinAscent + os2->usWinDescent;
    } else {
        // FreeType's descender is negative, so subtracting it adds the descent to the ascent.
        m.ascentUnits = face->ascender;
        m.cellUnits = face->ascender - face->descender;
    }
    // Without a usable OS/2 average width, half an em is taken as the average character width.
    m.averageUnits =
            os2 != nullptr && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : m.unitsPerEm / 2;
    // If the cell is still not positive, it becomes one em, with 80% of it above the baseline.
    if (m.cellUnits <= 0) {
        m.cellUnits = m.unitsPerEm;
        m.ascentUnits = m.unitsPerEm * 0.8;
    }
    return m;
}

// Decodes one UTF-8 character; invalid or cut sequences give U+FFFD and move one byte.
char32_t nextCodePoint(std::string_view text, std::size_t &pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    int extra = 0;
    char32_t cp = 0;
    // A lead byte below 0x80 is a complete one-byte character.
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        ++pos;
        return kReplacement;
    }
    // Counts the bytes after the lead byte; the caller keeps pos below text.size(). With size 3
    // and pos 1, a four-byte lead needs 3 more bytes but finds 1, so it gives U+FFFD.
    if (extra > static_cast<int>(text.size() - pos - 1)) {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        // Each continuation byte must have the form 10xxxxxx and adds 6 bits to the code point.
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 decodes to
    // 0, which is below 0x80, so it gives U+FFFD. Only one byte is consumed, so the 80 then gives
    // a second U+FFFD.
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += static_cast<std::size_t>(extra) + 1;
    return cp;
}

class FontLibrary {
public:
    // The function-local static is initialised once even when several threads make the first call
    // together.
    static FontLibrary &instance()
    {
        static FontLibrary *library = new FontLibrary; // glyphs may be drawn during exit
        return *library;
    }

    std::mutex &lock() { return m_lock; }

    // After the constructor's swap, slot 0 is empty only when neither font file loaded.
    bool loaded() const { return m_faces[0] != nullptr; }

    // Under lock(). Pixel sizes of a face for the requested font.
    void pixelSizes(int face, const FontSize &size, int *emWidth, int *emHeight) const
    {
        // Scales the requested cell height to an em. With a 16-pixel cell, 2048 units per em and a
        // 2400-unit cell: em = 16 * 2048 / 2400 = 13.65, which rounds to 14. A width of 0 or below
        // keeps that em; a width of 8 over a 1024-unit average gives an em 16 pixels wide.
        const FaceMetrics &m = m_metrics[face];
        const int height = std::clamp(size.cellHeight, 1, kMaxPixels);
        const double em = height * m.unitsPerEm / m.cellUnits;
        const double emW = size.averageWidth > 0 ? std::min(size.averageWidth, kMaxPixels) *
                                                           m.unitsPerEm / m.averageUnits
                                                 : em;
        *emHeight = std::clamp(static_cast<int>(std::lround(em)), 1, kMaxPixels);
        *emWidth = std::clamp(static_cast<int>(std::lround(emW)), 1, kMaxPixels);
    }

    // Under lock(). Pixels from the top of a text line to its baseline.
    int ascent(const FontSize &size) const
    {
        // Always uses face 0's metrics, so characters drawn from the fallback face sit on the same
        // baseline.
        const FaceMetrics &m = m_metrics[0];
        const int height = std::clamp(size.cellHeight, 1, kMaxPixels);
        return static_cast<int>(std::lround(height * m.ascentUnits / m.cellUnits));
    }

    // Under lock(). Null when the character cannot be drawn at all.
    const Glyph *glyph(char32_t cp, const FontSize &size)
    {
        // The height (at most 1024, 11 bits) goes from bit 42, the width from bit 21 and the code
        // point in the low 21 bits. A negative width clamps to 0 and shares the key with 0, just
        // as pixelSizes treats both alike.
        const std::uint64_t key =
                (static_cast<std::uint64_t>(std::clamp(size.cellHeight, 1, kMaxPixels)) << 42) |
                (static_cast<std::uint64_t>(std::clamp(size.averageWidth, 0, kMaxPixels)) << 21) |
                static_cast<std::uint64_t>(cp & 0x1FFFFF);
        const auto found = m_cache.find(key);
        if (found != m_cache.end()) {
            return found->second.get();
        }
        // Clearing frees every Glyph handed out before, so no caller may keep a pointer across a
        // later call.
        if (m_cache.size() >= kMaxCachedGlyphs) {
            m_cache.clear();
        }
        // Takes face 1 only when face 0 lacks the character and face 1 has it; otherwise face 0
        // draws its own missing-character glyph.
        int face = 0;
        if (FT_Get_Char_Index(m_faces[0], cp) == 0 && m_faces[1] != nullptr &&
            FT_Get_Char_Index(m_faces[1], cp) != 0) {
            face = 1;
        }
        int emWidth = 0;
        int emHeight = 0;
        pixelSizes(face, size, &emWidth, &emHeight);
        FT_Face f = m_faces[face];
        // The faces are shared by every size, so the pixel size is set again before each render. A
        // failure is not cached, so the character is tried again on its next use.
        if (FT_Set_Pixel_Sizes(f, static_cast<FT_UInt>(emWidth), static_cast<FT_UInt>(emHeight)) !=
                    0 ||
            FT_Load_Char(f, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
            return nullptr;
        }
        auto g = std::make_unique<Glyph>();
        const FT_Bitmap &bitmap = f->glyph->bitmap;
        g->left = f->glyph->bitmap_left;
        g->top = f->glyph->bitmap_top;
        g->advance = f->glyph->advance.x;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.buffer != nullptr) {
            g->width = static_cast<int>(bitmap.width);
            g->rows = static_cast<int>(bitmap.rows);
            g->coverage.resize(static_cast<std::size_t>(g->width) * g->rows);
            // Copies row by row because FreeType's pitch may differ from the bitmap width.
            for (int r = 0; r < g->rows; ++r) {
                const unsigned char *src =
                        bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
                std::copy(src, src + g->width,
                          g->coverage.begin() + static_cast<std::ptrdiff_t>(r) * g->width);
            }
            makeHalo(*g);
        }
        const Glyph *result = g.get();
        m_cache.emplace(key, std::move(g));
        return result;
    }

private:
    // Any failure here leaves the face slots empty, so loaded() answers false and Draw draws
    // nothing.
    FontLibrary()
    {
        if (FT_Init_FreeType(&m_library) != 0) {
            m_library = nullptr;
            return;
        }
        const char *paths[2] = {kLatinFontPath, kCjkFontPath};
        for (int i = 0; i < 2; ++i) {
            if (FT_New_Face(m_library, paths[i], 0, &m_faces[i]) != 0) {
                m_faces[i] = nullptr;
                continue;
            }
            m_metrics[i] = metricsOf(m_faces[i]);
        }
        if (m_faces[0] == nullptr && m_faces[1] != nullptr) {
            // Without DejaVu Sans the CJK font draws everything.
            m_faces[0] = m_faces[1];
            m_faces[1] = nullptr;
            m_metrics[0] = m_metrics[1];
        }
    }

    std::mutex m_lock;
    // Guarded by m_lock:
    FT_Library m_library = nullptr;
    FT_Face m_faces[2] = {nullptr, nullptr};
    FaceMetrics m_metrics[2];
    std::unordered_map<std::uint64_t, std::unique_ptr<Glyph>> m_cache;
};

// Blends a width x rows coverage map with its top-left corner at (originX, originY).
void blendCoverage(HDC__ &canvas, const std::uint8_t *coverage, int width, int rows, int originX,
                   int originY, std::uint8_t b, std::uint8_t gr, std::uint8_t r)
{
    // Clips the map to the canvas. cov is offset by -originX so that cov[x] reads the coverage for
    // canvas column x. Each pixel is 4 bytes in blue, green, red order, and the fourth byte is
    // left alone.
    const int x0 = std::max(originX, 0);
    const int y0 = std::max(originY, 0);
    const int x1 = std::min(originX + width, canvas.width);
    const int y1 = std::min(originY + rows, canvas.height);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *cov =
                coverage + static_cast<std::ptrdiff_t>(y - originY) * width - originX;
        BYTE *row = canvas.bits + static_cast<std::ptrdiff_t>(y) * canvas.stride;
        for (int x = x0; x < x1; ++x) {
            const int a = cov[x];
            if (a == 0) {
                continue;
            }
            BYTE *p = row + x * 4;
            if (a == 255) {
                p[0] = b;
                p[1] = gr;
                p[2] = r;
            } else {
                // Moves each channel toward the colour by a / 255, with the division truncating
                // toward zero. For p = 200, colour 0 and a = 128: 200 + (-25600 / 255) = 200 - 100
                // = 100.
                p[0] = static_cast<BYTE>(p[0] + (b - p[0]) * a / 255);
                p[1] = static_cast<BYTE>(p[1] + (gr - p[1]) * a / 255);
                p[2] = static_cast<BYTE>(p[2] + (r - p[2]) * a / 255);
            }
        }
    }
}

} // namespace

bool TextPainter::Draw(HDC__ &canvas, std::string_view text, int x, int y, const FontSize &size,
                       COLORREF colour)
{
    FontLibrary &fonts = FontLibrary::instance();
    std::lock_guard<std::mutex> guard(fonts.lock());
    if (!fonts.loaded()) {
        return false;
    }
    // Matches LineHeight, so callers can measure text exactly as it is drawn.
    const int lineHeight = std::clamp(size.cellHeight, 1, kMaxPixels);
    const int ascent = fonts.ascent(size);
    const std::uint8_t r = GetRValue(colour);
    const std::uint8_t g = GetGValue(colour);
    const std::uint8_t b = GetBValue(colour);
    // The outlines of all characters first, then the characters: no outline covers a
    // neighbouring character's edge.
    for (const bool outline : {true, false}) {
        // The pen is in 26.6 fixed point, the same unit as Glyph::advance.
        long penX = static_cast<long>(x) * 64;
        long lineTop = y;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const char32_t cp = nextCodePoint(text, pos);
            if (cp == U'\n') {
                penX = static_cast<long>(x) * 64;
                lineTop += lineHeight;
                continue;
            }
            // Other control characters are skipped without advancing the pen.
            if (cp < 0x20) {
                continue;
            }
            // The -1 allows for the outline one pixel above a line. The break ends only the
            // current pass; the colour pass still runs.
            if (lineTop - 1 >= canvas.height) {
                break;
            }
            const Glyph *glyph = fonts.glyph(cp, size);
            if (glyph == nullptr) {
                continue;
            }
            // The shift floors the 26.6 pen to a whole pixel, and bitmap_left adds the glyph's
            // bearing.
            const long left = (penX >> 6) + glyph->left;
            const long top = lineTop + ascent - glyph->top;
            // Skips glyphs that start right of or below the canvas, or more than 2048 pixels left
            // of or above it. These bounds keep the casts to int below in range.
            if (left - 1 < canvas.width && top - 1 < canvas.height && left > -kMaxPixels * 2 &&
                top > -kMaxPixels * 2) {
                if (outline && !glyph->halo.empty()) {
                    blendCoverage(canvas, glyph->halo.data(), glyph->width + 2, glyph->rows + 2,
                                  static_cast<int>(left) - 1, static_cast<int>(top) - 1,
                                  kOutlineLevel, kOutlineLevel, kOutlineLevel);
                } else if (!outline) {
                    blendCoverage(canvas, glyph->coverage.data(), glyph->width, glyph->rows,
                                  static_cast<int>(left), static_cast<int>(top), b, g, r);
                }
            }
            // The pen advances even for skipped glyphs, so the characters after them keep their
            // positions.
            penX += glyph->advance;
        }
    }
    // True whenever a font is loaded, even if every character fell outside the canvas.
    return true;
}

int TextPainter::LineHeight(const FontSize &size)
{
    return std::clamp(size.cellHeight, 1, kMaxPixels);
}

} // namespace tsr
