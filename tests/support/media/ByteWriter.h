// Builds the bytes of a generated recording front to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tsr::test {

// An append-only byte buffer with little- and big-endian writes. Sizes and offsets that are only
// known later (chunk sizes, index offsets) are written as placeholders and patched afterwards.
// Misuse (a text that does not fit its field, a patch outside the data) throws
// std::invalid_argument or std::out_of_range so the test that made it fails loudly.
class ByteWriter {
public:
    void u8(std::uint8_t value);
    void u16le(std::uint16_t value);
    void u32le(std::uint32_t value);
    void u64le(std::uint64_t value);

    void s16le(std::int16_t value) { u16le(static_cast<std::uint16_t>(value)); }

    void s32le(std::int32_t value) { u32le(static_cast<std::uint32_t>(value)); }

    void s64le(std::int64_t value) { u64le(static_cast<std::uint64_t>(value)); }

    void f64le(double value);
    void u16be(std::uint16_t value);
    void u32be(std::uint32_t value);

    void bytes(std::span<const std::uint8_t> data);
    void bytes(const void *data, std::size_t size);
    void zeros(std::size_t count);
    // Appends zeros until the size is a multiple of alignment.
    void align(std::size_t alignment);
    // A text in a field of fieldSize bytes, zero-padded. A text of exactly fieldSize bytes is
    // written without terminator (recorders do that; readers must cope); a longer one throws.
    void text(std::string_view value, std::size_t fieldSize);
    // Exactly four characters (RIFF chunk ids, codec tags).
    void fourcc(std::string_view code);

    // Overwrite already written bytes at offset.
    void patchU8(std::size_t offset, std::uint8_t value);
    void patchU16le(std::size_t offset, std::uint16_t value);
    void patchU32le(std::size_t offset, std::uint32_t value);
    void patchU64le(std::size_t offset, std::uint64_t value);
    void patchU16be(std::size_t offset, std::uint16_t value);
    void patchU32be(std::size_t offset, std::uint32_t value);
    void patchBytes(std::size_t offset, std::span<const std::uint8_t> data);

    // The number of bytes written so far, i.e. the offset of the next write.
    std::size_t offset() const { return m_data.size(); }

    std::size_t size() const { return m_data.size(); }

    const std::vector<std::uint8_t> &data() const { return m_data; }

    std::span<const std::uint8_t> view() const { return m_data; }

    // Hands the bytes over and leaves the writer empty.
    std::vector<std::uint8_t> take();

private:
    void putLe(std::uint64_t value, std::size_t count);
    void putBe(std::uint64_t value, std::size_t count);
    std::uint8_t *patchArea(std::size_t offset, std::size_t count);

    std::vector<std::uint8_t> m_data;
};

} // namespace tsr::test
