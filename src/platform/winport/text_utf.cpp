/*
 * Converts between UTF-8 and UTF-16 without ever failing: malformed or truncated input becomes
 * U+FFFD. utf16ToUtf8 joins surrogate pairs into code points and encodes each one with appendUtf8.
 * utf8ToUtf16 decodes one sequence at a time and splits code points above U+FFFF into surrogates.
 * MultiByteToWideChar and WideCharToMultiByte ignore their code page, flags and default-character
 * arguments and wrap these two functions. With outSize 0 they return the size needed.
 */
#include "text_utf.h"

#include <cstdint>

namespace winport {

namespace {

// Encodes in one to four bytes by range. For example, U+00E9 gives 0xC0|3 = C3, then 0x80|0x29 =
// A9.
void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // A high surrogate followed by a low one forms one code point. For example, D83D
                // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<std::uint8_t>(text[i]);
        char32_t cp = kReplacement;
        std::size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2;
            cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
            cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
            cp = b0 & 0x07;
        } else {
            // A stray continuation byte or an invalid lead byte is not a start.
            len = 0;
        }
        // A sequence running past the end of the text counts as invalid.
        bool valid = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<std::uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                valid = false;
            } else {
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        // Indexed by length, the smallest code point each length may carry. This rejects overlong
        // forms: C0 80 decodes to 0, below 0x80, so it gives U+FFFD. len is reset to 1, so the
        // next byte is examined again. len 0 never indexes, because !valid short-circuits.
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = kReplacement;
            len = 1;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

} // namespace winport

#include "winport.h"

#include <algorithm>
#include <cstring>

extern "C" {

int MultiByteToWideChar(UINT, DWORD, LPCSTR text, int length, LPWSTR out, int outSize)
{
    if (text == nullptr || outSize < 0) {
        return 0;
    }
    // A negative length takes the string with its terminator, so the count returned includes the
    // zero unit.
    const std::size_t n = length < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    const std::u16string wide = winport::utf8ToUtf16(std::string_view(text, n));
    if (outSize == 0) {
        return static_cast<int>(wide.size());
    }
    // When the buffer is too small, nothing is written and 0 is returned.
    if (out == nullptr || wide.size() > static_cast<std::size_t>(outSize)) {
        return 0;
    }
    std::copy(wide.begin(), wide.end(), out);
    return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT, DWORD, LPCWSTR text, int length, LPSTR out, int outSize, LPCSTR,
                        BOOL *usedDefault)
{
    if (usedDefault != nullptr) {
        *usedDefault = FALSE;
    }
    if (text == nullptr || outSize < 0) {
        return 0;
    }
    std::size_t n = 0;
    if (length < 0) {
        // A negative length counts the units up to the zero and then includes the zero itself.
        while (text[n] != u'\0') {
            ++n;
        }
        ++n;
    } else {
        n = static_cast<std::size_t>(length);
    }
    const std::string narrow = winport::utf16ToUtf8(std::u16string_view(text, n));
    if (outSize == 0) {
        return static_cast<int>(narrow.size());
    }
    if (out == nullptr || narrow.size() > static_cast<std::size_t>(outSize)) {
        return 0;
    }
    std::memcpy(out, narrow.data(), narrow.size());
    return static_cast<int>(narrow.size());
}

} // extern "C"
