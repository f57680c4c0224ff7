/*
 * Appends little- or big-endian integers, doubles, raw bytes, zero padding and fixed-size text to
 * one growing vector, and overwrites ranges already written. Appends go through putLe, putBe or an
 * insert at the end. Every patch goes through patchArea, so a placeholder must be written before
 * it is patched. Each check runs before any byte is written, so a call refused by its checks
 * leaves the buffer unchanged.
 */
#include "ByteWriter.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tsr::test {

// Least significant byte first: byte i takes bits 8i to 8i+7, so 0x1234 with count 2 gives 34 12.
void ByteWriter::putLe(std::uint64_t value, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        m_data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void ByteWriter::putBe(std::uint64_t value, std::size_t count)
{
    // Counts down so the most significant byte comes first: 0x1234 with count 2 gives 12 34.
    for (std::size_t i = count; i > 0; --i) {
        m_data.push_back(static_cast<std::uint8_t>(value >> (8 * (i - 1))));
    }
}

void ByteWriter::u8(std::uint8_t value)
{
    m_data.push_back(value);
}

void ByteWriter::u16le(std::uint16_t value)
{
    putLe(value, 2);
}

void ByteWriter::u32le(std::uint32_t value)
{
    putLe(value, 4);
}

void ByteWriter::u64le(std::uint64_t value)
{
    putLe(value, 8);
}

void ByteWriter::f64le(double value)
{
    // Writes the double's bit pattern, not a converted integer: 1.0 gives 00 00 00 00 00 00 F0 3F.
    putLe(std::bit_cast<std::uint64_t>(value), 8);
}

void ByteWriter::u16be(std::uint16_t value)
{
    putBe(value, 2);
}

void ByteWriter::u32be(std::uint32_t value)
{
    putBe(value, 4);
}

void ByteWriter::bytes(std::span<const std::uint8_t> data)
{
    m_data.insert(m_data.end(), data.begin(), data.end());
}

void ByteWriter::bytes(const void *data, std::size_t size)
{
    // Returning before the null check lets an empty view with a null data() through, as text may
    // pass one.
    if (size == 0) {
        return;
    }
    if (data == nullptr) {
        throw std::invalid_argument("ByteWriter::bytes: null data");
    }
    bytes(std::span(static_cast<const std::uint8_t *>(data), size));
}

void ByteWriter::zeros(std::size_t count)
{
    m_data.insert(m_data.end(), count, 0);
}

void ByteWriter::align(std::size_t alignment)
{
    if (alignment == 0) {
        throw std::invalid_argument("ByteWriter::align: zero alignment");
    }
    // With 5 bytes and alignment 4 this adds (4 - 1) % 4 = 3 zeros; with 8 bytes the outer % 4
    // turns 4 into 0, so an aligned size stays as it is.
    zeros((alignment - m_data.size() % alignment) % alignment);
}

void ByteWriter::text(std::string_view value, std::size_t fieldSize)
{
    if (value.size() > fieldSize) {
        throw std::invalid_argument("ByteWriter::text: \"" + std::string(value) +
                                    "\" does not fit a field of " + std::to_string(fieldSize));
    }
    bytes(value.data(), value.size());
    zeros(fieldSize - value.size());
}

void ByteWriter::fourcc(std::string_view code)
{
    if (code.size() != 4) {
        throw std::invalid_argument("ByteWriter::fourcc: \"" + std::string(code) +
                                    "\" is not four characters");
    }
    bytes(code.data(), 4);
}

std::uint8_t *ByteWriter::patchArea(std::size_t offset, std::size_t count)
{
    // Two comparisons are used instead of offset + count, which could wrap around: offset SIZE_MAX
    // - 3 fails the first one. A range ending exactly at the end passes.
    if (offset > m_data.size() || count > m_data.size() - offset) {
        throw std::out_of_range("ByteWriter: patch of " + std::to_string(count) + " bytes at " +
                                std::to_string(offset) + " outside " +
                                std::to_string(m_data.size()) + " written bytes");
    }
    return m_data.data() + offset;
}

void ByteWriter::patchU8(std::size_t offset, std::uint8_t value)
{
    *patchArea(offset, 1) = value;
}

void ByteWriter::patchU16le(std::size_t offset, std::uint16_t value)
{
    std::uint8_t *p = patchArea(offset, 2);
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void ByteWriter::patchU32le(std::size_t offset, std::uint32_t value)
{
    std::uint8_t *p = patchArea(offset, 4);
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void ByteWriter::patchU64le(std::size_t offset, std::uint64_t value)
{
    std::uint8_t *p = patchArea(offset, 8);
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void ByteWriter::patchU16be(std::size_t offset, std::uint16_t value)
{
    std::uint8_t *p = patchArea(offset, 2);
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}

void ByteWriter::patchU32be(std::size_t offset, std::uint32_t value)
{
    std::uint8_t *p = patchArea(offset, 4);
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
    }
}

void ByteWriter::patchBytes(std::size_t offset, std::span<const std::uint8_t> data)
{
    // An empty patch still checks the offset, but memcpy never gets the empty span's pointer.
    if (data.empty()) {
        patchArea(offset, 0);
        return;
    }
    std::memcpy(patchArea(offset, data.size()), data.data(), data.size());
}

std::vector<std::uint8_t> ByteWriter::take()
{
    std::vector<std::uint8_t> out;
    // The swap leaves m_data empty, so offset() restarts at 0.
    out.swap(m_data);
    return out;
}

} // namespace tsr::test
