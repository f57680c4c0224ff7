// Single DES in electronic code book mode (8-byte blocks, no padding), as the recorders use it
// for the recording password and the enciphered key frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tsr::ombra {

using DesKey = std::array<std::uint8_t, 8>;

inline constexpr std::size_t kDesBlockBytes = 8;

// Deciphers blockCount blocks at data in place. The key's parity bits are ignored and weak keys
// are used as they are: the recorders do not avoid them.
void desDecipherBlocks(const DesKey &key, std::uint8_t *data, std::size_t blockCount);

} // namespace tsr::ombra
