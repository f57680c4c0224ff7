// Names from outside (a card's folders and files, the command line) as one line of text. A name
// is a string of bytes: it may hold line breaks, terminal escape sequences and bytes that are not
// UTF-8, and written into a log or a message as it is it would start a line of its own, recolour
// a terminal or reshape a question. Escaped, it stays on its line and every byte can be read back.
#pragma once

#include <string>
#include <string_view>

namespace tsr {

// The bytes as UTF-8 text on one line. Text is kept as it is, except:
// - a backslash becomes "\\" (so an escape seen is always one that was made);
// - line feed, carriage return and tab become "\n", "\r" and "\t"; every other control
//   character (0x00-0x1F, 0x7F) becomes "\x" and two lower-case hexadecimal digits;
// - a byte that does not belong to a well-formed UTF-8 sequence (a stray continuation byte, a
//   cut or overlong sequence, a surrogate, a value past U+10FFFF) becomes "\x" and its two digits;
// - the characters that break or reorder a line in a window (C1 controls U+0080-U+009F, the line
//   and paragraph separators U+2028 and U+2029, the direction controls U+200E, U+200F,
//   U+202A-U+202E and U+2066-U+2069) become "\u" and four digits.
std::string escapeText(std::string_view bytes);

} // namespace tsr
