// The plug-in's own DES key, which deciphers the recording password stored in every enciphered
// recording. The recorders share one fixed key; it is not built into the plug-in but read from
// "ombra.ini" in the plug-in's folder:
//
//   [DES]
//   KEY=0123456789ABCDEF
//
// sixteen hexadecimal digits, the first two giving the first key byte.
#pragma once

#include "des_ecb.h"

#include <optional>
#include <string_view>

namespace tsr::ombra {

inline constexpr char kKeyFileName[] = "ombra.ini";
inline constexpr char kKeySection[] = "DES";
inline constexpr char kKeyName[] = "KEY";

// The key from the file beside this plug-in; nothing when the file, the section or the key is
// missing or the value is not sixteen hexadecimal digits (a malformed value is logged).
std::optional<DesKey> loadPluginKey();

// The key from its text form; nothing unless the text is exactly sixteen hexadecimal digits.
std::optional<DesKey> parseKeyText(std::string_view text);

} // namespace tsr::ombra
