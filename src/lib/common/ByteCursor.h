#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tsr {

// A bounded view of bytes already read from a file, parsed front to back. The first read past
// the end turns ok() false for good; such reads answer 0 (or an empty span) and do not move.
class ByteCursor {
public:
    ByteCursor() = default;

    ByteCursor(const void *data, std::size_t size)
        : m_data(static_cast<const std::uint8_t *>(data))
        , m_size(data ? size : 0)
    {}

    explicit ByteCursor(std::span<const std::uint8_t> bytes)
        : ByteCursor(bytes.data(), bytes.size())
    {}

    std::uint8_t u8();
    std::uint16_t u16le();
    std::uint32_t u32le();
    std::uint64_t u64le();
    std::uint16_t u16be();
    std::uint32_t u32be();

    std::int16_t s16le() { return static_cast<std::int16_t>(u16le()); }

    std::int32_t s32le() { return static_cast<std::int32_t>(u32le()); }

    std::int64_t s64le() { return static_cast<std::int64_t>(u64le()); }

    double f64le();

    bool skip(std::size_t count);
    // Moves to an absolute offset within the view.
    bool seek(std::size_t offset);
    std::span<const std::uint8_t> bytes(std::size_t count);
    // A cursor over the next count bytes; this cursor moves past them.
    ByteCursor sub(std::size_t count);
    // Copies count bytes out; false (and nothing copied) when fewer remain.
    bool copy(void *out, std::size_t count);

    std::size_t offset() const { return m_pos; }

    std::size_t size() const { return m_size; }

    std::size_t remaining() const { return m_size - m_pos; }

    bool ok() const { return m_ok; }

    const std::uint8_t *current() const { return m_data + m_pos; }

private:
    bool take(std::size_t count);

    const std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace tsr
