// Fixed-size text fields of the shared records.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tsr {

// Copies text with its terminator into a field of size bytes and zero-fills the rest. A text
// that does not fit is refused: the field is left empty and false answered, never cut.
inline bool copyFixed(char *field, std::size_t size, std::string_view text)
{
    if (field == nullptr || size == 0) {
        return false;
    }
    if (text.size() >= size || text.find('\0') != std::string_view::npos) {
        std::memset(field, 0, size);
        return false;
    }
    if (!text.empty()) {
        std::memcpy(field, text.data(), text.size());
    }
    std::memset(field + text.size(), 0, size - text.size());
    return true;
}

template <std::size_t N>
bool copyFixed(char (&field)[N], std::string_view text)
{
    return copyFixed(field, N, text);
}

// The text of a field that a file may have left unterminated: up to the first zero or the
// field's end.
inline std::string_view fixedText(const char *field, std::size_t size)
{
    return std::string_view(field, strnlen(field, size));
}

template <std::size_t N>
std::string_view fixedText(const char (&field)[N])
{
    return fixedText(field, N);
}

} // namespace tsr
