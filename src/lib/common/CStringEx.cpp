/*
 * Wraps a std::string with searching, slicing, trimming, replacing, case-blind comparing and
 * formatting in the style of the class library's string. Format first passes the format and a copy
 * of the arguments through estimateLength, which vets every conversion, sums an estimated length
 * and builds a C-ready format without far and near prefixes. vsnprintf then measures the exact
 * length on a second copy and writes on a third. Slicing methods clamp their indexes to the text,
 * so out-of-range counts give shorter or empty results rather than throwing.
 */
#include "CStringEx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include <strings.h>

namespace {

// Compares against the six C whitespace characters directly, so trimming does not depend on the
// current locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The class library's length estimate of a format. Consumes the arguments from a copy of the
// list. -1 for anything it refuses. Also builds the format handed to the C formatter, without
// the far/near size prefixes the C formatter does not know.
int estimateLength(const char *format, va_list args, std::string &cFormat)
{
    int total = 0;
    // Each format character is copied to cFormat as it is read, except the F and N prefixes, which
    // the modifier loop drops.
    for (const char *p = format; *p != '\0'; ++p) {
        cFormat.push_back(*p);
        if (*p != '%') {
            ++total;
            continue;
        }
        ++p;
        // %% counts as one character of output.
        if (*p == '%') {
            cFormat.push_back('%');
            ++total;
            continue;
        }
        int item = 0;
        int width = 0;
        int precision = -1;
        // Flags are copied through; only # adds to the estimate, two characters for a prefix such
        // as 0x.
        for (; *p == ' ' || *p == '+' || *p == '-' || *p == '0' || *p == '#'; ++p) {
            cFormat.push_back(*p);
            if (*p == '#') {
                item += 2;
            }
        }
        // A * width takes an int argument ahead of the value itself, in the order printf reads
        // them.
        if (*p == '*') {
            cFormat.push_back('*');
            width = va_arg(args, int);
            ++p;
            if (width < 0) {
                return -1;
            }
        } else {
            for (; *p >= '0' && *p <= '9'; ++p) {
                cFormat.push_back(*p);
                // Capping at 1 << 20 keeps a long digit run such as %99999999999d from overflowing
                // int.
                width = std::min(width * 10 + (*p - '0'), 1 << 20);
            }
        }
        if (*p == '.') {
            cFormat.push_back('.');
            ++p;
            precision = 0;
            if (*p == '*') {
                cFormat.push_back('*');
                precision = va_arg(args, int);
                ++p;
                if (precision < 0) {
                    return -1;
                }
            } else {
                for (; *p >= '0' && *p <= '9'; ++p) {
                    cFormat.push_back(*p);
                    precision = std::min(precision * 10 + (*p - '0'), 1 << 20);
                }
            }
        }
        int longs = 0;
        bool shortSize = false;
        bool longDouble = false;
        for (;; ++p) {
            // F is dropped only before s, S or p; any other F becomes the conversion and reaches
            // the default case.
            if (*p == 'F' && (p[1] == 's' || p[1] == 'S' || p[1] == 'p')) {
                continue; // far pointer: nothing on this platform
            }
            if (*p == 'N') {
                continue; // near pointer
            }
            if (*p == 'h') {
                shortSize = true;
            } else if (*p == 'l') {
                ++longs;
            } else if (*p == 'L') {
                longDouble = true;
            } else {
                break;
            }
            cFormat.push_back(*p);
        }
        const char conv = *p;
        if (conv == '\0') {
            return -1;
        }
        cFormat.push_back(conv);
        // Numeric conversions get at least 32 characters, or width plus precision when larger: %5d
        // estimates 32 and %40.10f estimates 50.
        const int numeric =
                width + std::max(precision, 0) < 32 ? 32 : width + std::max(precision, 0);
        switch (conv) {
        case 'c':
        case 'C':
            (void)va_arg(args, int);
            item = std::max(2, width);
            break;
        case 's': {
            const char *s = va_arg(args, const char *);
            // A null pointer counts as 6 and an empty string as 1, and the width pads: %-8s with
            // "ab" estimates 8, and %.3s with "hello" estimates 3.
            item = std::max(s ? std::max(static_cast<int>(std::strlen(s)), 1) : 6, width);
            if (precision >= 0) {
                item = std::min(item, precision);
            }
            break;
        }
        case 'S': {
            const wchar_t *s = va_arg(args, const wchar_t *);
            item = std::max(s ? std::max(static_cast<int>(std::wcslen(s)), 1) : 6, width);
            if (precision >= 0) {
                item = std::min(item, precision);
            }
            break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            // The argument is pulled at the size the l count names, so later arguments stay
            // aligned; h needs no separate read because short values arrive promoted to int.
            if (longs >= 2) {
                (void)va_arg(args, long long);
            } else if (longs == 1) {
                (void)va_arg(args, long);
            } else {
                (void)va_arg(args, int);
            }
            (void)shortSize;
            item += numeric;
            break;
        case 'p':
            (void)va_arg(args, void *);
            item += numeric;
            break;
        case 'e':
        case 'f':
        case 'g':
        case 'G':
            if (longDouble) {
                (void)va_arg(args, long double);
            } else {
                (void)va_arg(args, double);
            }
            item += numeric;
            break;
        default:
            // Unknown conversions, and %n: a format must never write through an argument.
            return -1;
        }
        // item may already hold 2 from a # flag before the numeric size was added.
        total += item;
    }
    return total;
}

} // namespace

CStringEx::CStringEx(const char *text)
    : m_string(text ? text : "")
{}

CStringEx::CStringEx(const std::string &text)
    : m_string(text)
{}

int CStringEx::Format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatV(format, args);
    va_end(args);
    return result;
}

int CStringEx::FormatV(const char *format, va_list args)
{
    if (format == nullptr) {
        return -1;
    }
    std::string cFormat;
    va_list probe;
    va_copy(probe, args);
    // estimateLength consumes the probe copy, so args is left untouched for the two vsnprintf
    // passes.
    const int estimate = estimateLength(format, probe, cFormat);
    va_end(probe);
    if (estimate < 0) {
        return -1;
    }
    va_list measure;
    va_copy(measure, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A null buffer with size 0 makes vsnprintf return the full length without writing anything.
    const int needed = std::vsnprintf(nullptr, 0, cFormat.c_str(), measure);
    va_end(measure);
    if (needed < 0) {
        return -1;
    }
    std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
    va_list write;
    va_copy(write, args);
    std::vsnprintf(buffer.data(), buffer.size(), cFormat.c_str(), write);
    va_end(write);
#pragma GCC diagnostic pop
    m_string.assign(buffer.data(), static_cast<std::size_t>(needed));
    // Returns the estimate, not needed; the stored text holds exactly needed characters.
    return estimate;
}

int CStringEx::Find(const char *what, int start) const
{
    // A start equal to the length is allowed; from there only an empty needle can match.
    if (what == nullptr || start < 0 || static_cast<std::size_t>(start) > m_string.size()) {
        return -1;
    }
    const std::size_t at = m_string.find(what, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CStringEx::Find(char what, int start) const
{
    if (start < 0 || static_cast<std::size_t>(start) > m_string.size()) {
        return -1;
    }
    const std::size_t at = m_string.find(what, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CStringEx::ReverseFind(char what) const
{
    const std::size_t at = m_string.rfind(what);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

CStringEx CStringEx::Left(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CStringEx(m_string.substr(0, static_cast<std::size_t>(count)));
}

CStringEx CStringEx::Mid(int first, int count) const
{
    first = std::clamp(first, 0, GetLength());
    const int rest = GetLength() - first;
    // A negative count takes everything from first to the end: Mid(2) of "abcde" is "cde", and
    // Mid(2, 10) is "cde" as well.
    count = count < 0 ? rest : std::min(count, rest);
    return CStringEx(
            m_string.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CStringEx CStringEx::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    // Right(3) of "abcde" starts at 5 - 3 and gives "cde"; the clamp keeps this subtraction from
    // going below zero.
    return CStringEx(m_string.substr(m_string.size() - static_cast<std::size_t>(count)));
}

CStringEx &CStringEx::Trim()
{
    return TrimRight().TrimLeft();
}

CStringEx &CStringEx::TrimLeft()
{
    const auto first = std::find_if_not(m_string.begin(), m_string.end(), isSpace);
    m_string.erase(m_string.begin(), first);
    return *this;
}

CStringEx &CStringEx::TrimRight()
{
    while (!m_string.empty() && isSpace(m_string.back())) {
        m_string.pop_back();
    }
    return *this;
}

int CStringEx::Replace(const char *from, const char *to)
{
    // An empty pattern would match at every position without advancing, so nothing is replaced.
    if (from == nullptr || *from == '\0') {
        return 0;
    }
    const std::string replacement = to ? to : "";
    const std::size_t fromLength = std::strlen(from);
    int count = 0;
    for (std::size_t at = m_string.find(from); at != std::string::npos;
         at = m_string.find(from, at + replacement.size())) {
        m_string.replace(at, fromLength, replacement);
        ++count;
    }
    return count;
}

int CStringEx::CompareNoCase(const char *other) const
{
    // A null other compares as the empty string.
    return ::strcasecmp(m_string.c_str(), other ? other : "");
}

CStringEx &CStringEx::operator+=(const char *text)
{
    if (text != nullptr) {
        m_string += text;
    }
    return *this;
}

CStringEx &CStringEx::operator+=(char c)
{
    m_string.push_back(c);
    return *this;
}
