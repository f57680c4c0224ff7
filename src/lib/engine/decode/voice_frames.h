// Voice-coded audio payloads: several voice frames back to back, each a 4-byte header (00 01,
// then the payload length in 16-bit words in byte 2) and its payload.
#pragma once

#include "ByteCursor.h"

#include <cstddef>
#include <cstdint>

namespace tsr {

inline constexpr std::size_t kVoiceHeaderBytes = 4;

// True when an audio payload holds voice frames: it starts with the bytes 00 01.
inline bool isVoicePayload(const std::uint8_t *data, std::size_t length)
{
    return data != nullptr && length >= 2 && data[0] == 0x00 && data[1] == 0x01;
}

// Calls fn(frame, size) for each voice frame front to back and answers how many there were. The
// walk ends at the first frame whose header is cut off or announces more bytes than are left,
// so nothing past the payload is ever handed on.
template <class Fn>
int forEachVoiceFrame(const std::uint8_t *data, std::size_t length, Fn &&fn)
{
    ByteCursor cursor(data, length);
    int count = 0;
    while (cursor.remaining() >= kVoiceHeaderBytes) {
        const std::uint8_t *frame = cursor.current();
        const std::size_t size = std::size_t{frame[2]} * 2 + kVoiceHeaderBytes;
        if (size > cursor.remaining()) {
            break;
        }
        fn(frame, size);
        cursor.skip(size);
        ++count;
    }
    return count;
}

} // namespace tsr
