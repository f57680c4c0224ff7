#pragma once

#include <cstdarg>
#include <string>

// A narrow (UTF-8) text in the manner of the class library's string.
class CStringEx {
public:
    CStringEx() = default;
    CStringEx(const char *text);
    CStringEx(const std::string &text);

    operator const char *() const { return m_string.c_str(); }

    const char *GetString() const { return m_string.c_str(); }

    const std::string &str() const { return m_string; }

    int GetLength() const { return static_cast<int>(m_string.size()); }

    bool IsEmpty() const { return m_string.empty(); }

    void Empty() { m_string.clear(); }

    // Replaces the text with the formatted arguments. Answers the length estimate made before
    // formatting, or -1 (text unchanged) for a null format, a negative width or precision, an
    // unknown conversion or %n. The result is measured before it is written, so a long
    // conversion is never cut or written past its buffer.
    int Format(const char *format, ...) __attribute__((format(printf, 2, 3)));
    int FormatV(const char *format, va_list args);

    // Index of the first match at or after start, or -1.
    int Find(const char *what, int start = 0) const;
    int Find(char what, int start = 0) const;
    int ReverseFind(char what) const;
    CStringEx Left(int count) const;
    CStringEx Mid(int first, int count = -1) const;
    CStringEx Right(int count) const;
    CStringEx &Trim();
    CStringEx &TrimLeft();
    CStringEx &TrimRight();
    int Replace(const char *from, const char *to);
    int CompareNoCase(const char *other) const;

    CStringEx &operator+=(const char *text);
    CStringEx &operator+=(char c);

    friend bool operator==(const CStringEx &a, const CStringEx &b)
    {
        return a.m_string == b.m_string;
    }

    friend bool operator==(const CStringEx &a, const char *b) { return a.m_string == b; }

    friend auto operator<=>(const CStringEx &a, const CStringEx &b)
    {
        return a.m_string <=> b.m_string;
    }

    friend CStringEx operator+(const CStringEx &a, const char *b)
    {
        CStringEx r(a);
        r += b;
        return r;
    }

private:
    std::string m_string;
};
