// A small recording format made only for the framework's tests, read by the test plug-in
// libquillon_fake and written by the tests.
//
// Name: "<channels>_<YYYYMMDD>-<HHMMSS>_<type>.fake", e.g. "03_20150109-104929_1.fake": one
// hexadecimal digit per channel the file holds, the start, and the record type digit (non-zero =
// alarm). File (little-endian):
//   "FAKE", u32 flags (bit 0 enciphered), char[8] password, u16 year, month, day, hour, minute,
//   second (year 0: the name tells the start), u32 duration ms, char[20] vehicle,
//   u32 frame count, then per frame: s64 time stamp us, u32 kind, u32 length, payload.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fake {

inline constexpr char kMagic[4] = {'F', 'A', 'K', 'E'};
inline constexpr std::uint32_t kFlagEnciphered = 1;
inline constexpr std::size_t kHeaderBytes = 4 + 4 + 8 + 12 + 4 + 20 + 4;
inline constexpr std::size_t kFrameHeaderBytes = 16;

struct Frame {
    std::int64_t stampUs = 0;
    std::uint32_t kind = 0;
    std::vector<std::uint8_t> payload;
};

struct Recording {
    std::uint32_t flags = 0;
    std::string password; // at most 8 bytes
    std::uint16_t start[6] = {};
    std::uint32_t durationMs = 0;
    std::string vehicle; // at most 19 bytes
    std::vector<Frame> frames;
};

inline void putLe(std::vector<std::uint8_t> &out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline void putText(std::vector<std::uint8_t> &out, const std::string &text, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

inline std::vector<std::uint8_t> encode(const Recording &r)
{
    std::vector<std::uint8_t> out(kMagic, kMagic + 4);
    putLe(out, r.flags, 4);
    putText(out, r.password, 8);
    for (std::uint16_t v : r.start) {
        putLe(out, v, 2);
    }
    putLe(out, r.durationMs, 4);
    putText(out, r.vehicle, 20);
    putLe(out, r.frames.size(), 4);
    for (const Frame &f : r.frames) {
        putLe(out, static_cast<std::uint64_t>(f.stampUs), 8);
        putLe(out, f.kind, 4);
        putLe(out, f.payload.size(), 4);
        out.insert(out.end(), f.payload.begin(), f.payload.end());
    }
    return out;
}

inline bool writeBytes(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok =
            bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

} // namespace fake
