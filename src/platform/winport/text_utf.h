// UTF-8 and UTF-16 conversions used inside libwinport.
#pragma once

#include <string>
#include <string_view>

namespace winport {

// Invalid sequences become U+FFFD; a conversion never fails.
std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);

} // namespace winport
